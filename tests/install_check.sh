#!/bin/sh
# cmake --install puts the program and its manual page where they belong.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
test -x "$stage/usr/bin/quintaro"
test -f "$stage/usr/share/man/man1/quintaro.1"
printf 'A\t1.2.2024\t10:00\n' | "$stage/usr/bin/quintaro" | grep -qx 'DTEND:20240201T130000'
