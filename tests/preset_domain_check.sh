#!/bin/sh
# The publisher domain is set once, in the environment, for every preset
# that builds the program, and a build folder keeps a domain given with -D
# when a preset configures it again without one:
#   preset_domain_check.sh CMAKE SOURCE_DIR WORK_DIR PRESET...
# Each PRESET is configured (not built) into a folder of WORK_DIR, and the
# domain read from the plain profile's generated settings. Exits 77
# (skipped) without Ninja, which the presets use.
set -eu
cmake=$1 source_dir=$2 work=$3
shift 3
command -v ninja >/dev/null || { echo "SKIPPED: ninja not installed"; exit 77; }
fail() {
  echo "preset_domain_check: $*"
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
cd "$source_dir"

# configure PRESET FOLDER DOMAIN|- [ARGUMENT...]: configures PRESET into
# FOLDER, with QUINTARO_PUBLISHER_DOMAIN=DOMAIN in the environment, or
# without it for -.
configure() {
  preset=$1 folder=$2 domain=$3
  shift 3
  if [ "$domain" = - ]; then
    env -u QUINTARO_PUBLISHER_DOMAIN "$cmake" --preset "$preset" -B "$work/$folder" "$@" >"$work/$folder.log" 2>&1 ||
      { cat "$work/$folder.log"; fail "cmake --preset $preset failed"; }
  else
    QUINTARO_PUBLISHER_DOMAIN=$domain "$cmake" --preset "$preset" -B "$work/$folder" "$@" >"$work/$folder.log" 2>&1 ||
      { cat "$work/$folder.log"; fail "cmake --preset $preset failed"; }
  fi
}
# expect FOLDER DOMAIN WHEN: the folder's program is built with DOMAIN.
expect() {
  found=$(sed -n 's/.*publisher_domain = "\([^"]*\)".*/\1/p' "$work/$1/generated/plain/build_settings.h")
  test "$found" = "$2" || fail "$3: the domain is \"$found\", not \"$2\""
}

for preset in "$@"; do
  configure "$preset" "$preset" calendar.example.org
  expect "$preset" calendar.example.org "cmake --preset $preset with the domain in the environment"
done

preset=$1
configure "$preset" fresh -
expect fresh quintaro.example "a new folder, no domain given"
configure "$preset" fresh - -DQUINTARO_PUBLISHER_DOMAIN=example.org
expect fresh example.org "-DQUINTARO_PUBLISHER_DOMAIN=example.org"
configure "$preset" fresh -
expect fresh example.org "the preset again after -DQUINTARO_PUBLISHER_DOMAIN=example.org"
configure "$preset" fresh calendar.example.org
expect fresh calendar.example.org "the domain in the environment after -D"
rm -rf "$work"
