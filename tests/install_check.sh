#!/bin/sh
# cmake --install puts the programs, the manual page under each program's
# name and the copyright file where they belong:
#   install_check.sh BUILD_DIR MAN1_DIR MANUAL_NAME SOURCE_MANUAL LICENSE COPYRIGHT PROGRAM...
# MAN1_DIR is the manual's folder under the prefix (share/man/man1),
# MANUAL_NAME the page's name there (quintaro.1, or compressed quintaro.1.gz),
# which must be SOURCE_MANUAL; every other PROGRAM's page is a link to it.
# COPYRIGHT is the copyright file's path under the prefix, which must hold
# LICENSE's text.
set -eu
build=$1 man1=$2 manual_name=$3 source_manual=$4 licence=$5 copyright=$6
shift 6
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "install_check: $*"
  exit 1
}
cmake --install "$build" --prefix "$stage/usr" >/dev/null

page() {
  case $1 in
  *.gz) gzip -dc "$1" ;;
  *) cat "$1" ;;
  esac
}
for program in "$@"; do
  test -x "$stage/usr/bin/$program" || fail "no program at usr/bin/$program"
  manual=$man1/$program.${manual_name#quintaro.}
  test -f "$stage/usr/$manual" || fail "no manual page at usr/$manual"
  if [ "$program" != quintaro ]; then
    test "$(readlink "$stage/usr/$manual")" = "$manual_name" || fail "usr/$manual is not a link to $manual_name"
  fi
  page "$stage/usr/$manual" | cmp -s - "$source_manual" || fail "usr/$manual is not $source_manual"
  grep -q "^\.Nm $program\( ,\)\?\$" "$source_manual" || fail "the manual does not name $program"
done

# Each program converts a line: the plain one with LF line ends and no UID,
# the rfc5545 one with CR LF and a UID.
line='A\t1.2.2024\t10:00\n'
printf "$line" | "$stage/usr/bin/quintaro" >"$stage/plain.ics"
grep -qx 'DTEND:20240201T130000' "$stage/plain.ics" || fail "the installed quintaro does not convert a line"
! grep -q 'UID:' "$stage/plain.ics" || fail "the installed quintaro writes a UID"
for program in "$@"; do
  case $program in
  quintaro-rfc5545)
    printf "$line" | "$stage/usr/bin/$program" >"$stage/rfc5545.ics"
    grep -q "DTEND:20240201T130000$(printf '\r')\$" "$stage/rfc5545.ics" && grep -q '^UID:' "$stage/rfc5545.ics" ||
      fail "the installed $program does not write a line's event in the rfc5545 profile"
    ;;
  esac
done
# quintaro-vdir and its own page are installed, and it writes an event's
# file from a calendar.
test -x "$stage/usr/bin/quintaro-vdir" || fail "no program at usr/bin/quintaro-vdir"
vdir_manual=$man1/quintaro-vdir.${manual_name#quintaro.}
test -f "$stage/usr/$vdir_manual" || fail "no manual page at usr/$vdir_manual"
for program in "$@"; do
  case $program in
  quintaro-rfc5545)
    "$stage/usr/bin/quintaro-vdir" "$stage/vdir" <"$stage/rfc5545.ics" || fail "the installed quintaro-vdir failed"
    uid=$(sed -n 's/^UID:\([0-9a-f-]*\).*/\1/p' "$stage/rfc5545.ics")
    test -f "$stage/vdir/$uid.ics" || fail "the installed quintaro-vdir wrote no $uid.ics"
    ;;
  esac
done

# The copyright file is Debian's machine-readable format, with the licence's
# text as its ISC licence: each line one space in, an empty line a full stop.
test -f "$stage/usr/$copyright" || fail "no copyright file at usr/$copyright"
head -n 1 "$stage/usr/$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "usr/$copyright is not in Debian's machine-readable format"
sed -n '/^Permission to use/,$p' "$licence" >"$stage/licence"
sed -n '/^ Permission to use/,$p' "$stage/usr/$copyright" | sed -e 's/^ //' -e 's/^\.$//' | cmp -s - "$stage/licence" ||
  fail "usr/$copyright does not hold the text of $licence"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")" "$stage/usr/$copyright" ||
  fail "usr/$copyright does not name the copyright holder of $licence"
