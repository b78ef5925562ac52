#!/bin/sh
# The manual renders without a warning: mandoc's lint where mandoc is
# installed, else man(1) with groff's warnings. Exits 77 (skipped) with
# neither.
page=$1
if command -v mandoc >/dev/null 2>&1; then
  exec mandoc -T lint -W warning "$page"
fi
if command -v man >/dev/null 2>&1; then
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] && exit 0
  printf '%s\n' "$warnings"
  exit 1
fi
echo "SKIPPED: neither mandoc nor man is installed"
exit 77
