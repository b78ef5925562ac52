#!/bin/sh
# cmake --install puts the program and its manual page where they belong:
#   install_check.sh BUILD_DIR MANUAL_PATH SOURCE_MANUAL
# MANUAL_PATH is the page's path under the prefix (share/man/man1/quintaro.1
# or, compressed, quintaro.1.gz); the page installed must be SOURCE_MANUAL.
set -eu
build=$1 manual=$2 source_manual=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "install_check: $*"
  exit 1
}
cmake --install "$build" --prefix "$stage/usr" >/dev/null
test -x "$stage/usr/bin/quintaro" || fail "no program at usr/bin/quintaro"
test -f "$stage/usr/$manual" || fail "no manual page at usr/$manual"
case $manual in
*.gz) gzip -dc "$stage/usr/$manual" | cmp -s - "$source_manual" || fail "usr/$manual is not $source_manual compressed" ;;
*) cmp -s "$stage/usr/$manual" "$source_manual" || fail "usr/$manual is not $source_manual" ;;
esac
# Either profile: the rfc5545 one ends its lines in CR LF.
printf 'A\t1.2.2024\t10:00\n' | "$stage/usr/bin/quintaro" | tr -d '\r' | grep -qx 'DTEND:20240201T130000' ||
  fail "the installed program does not convert a line"
