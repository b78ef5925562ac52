#!/bin/sh
# The manual renders without a warning: mandoc's lint and man(1) with
# groff's warnings, whichever are installed. Exits 77 (skipped) with
# neither.
page=$1
status=77
if command -v mandoc >/dev/null 2>&1; then
  mandoc -T lint -W warning "$page" && status=0 || status=1
fi
if command -v man >/dev/null 2>&1; then
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    status=1
  elif [ "$status" = 77 ]; then
    status=0
  fi
fi
[ "$status" = 77 ] && echo "SKIPPED: neither mandoc nor man is installed"
exit "$status"
