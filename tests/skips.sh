#!/bin/sh
# The record of the tests that could not run on this machine, and why:
#   skips.sh run DIR NAME LINE -- COMMAND...   run a test; if it is skipped
#                                              (exit status 77), record LINE
#   skips.sh clear DIR                         forget the records (before a run)
#   skips.sh report DIR [FILE]                 print each recorded line once,
#                                              with FILE's lines (what the
#                                              configuration found missing)
# CTest clears the records before its tests and reports them after.
set -u
mode=$1
dir=$2
case $mode in
run)
  name=$3 line=$4
  shift 5
  rm -f "$dir/$name"
  "$@"
  status=$?
  if [ "$status" -eq 77 ]; then
    mkdir -p "$dir" && printf '%s\n' "$line" > "$dir/$name"
  fi
  exit "$status"
  ;;
clear)
  rm -rf "$dir"
  ;;
report)
  lines=$({
    [ $# -ge 3 ] && [ -f "$3" ] && cat "$3" && echo
    [ -d "$dir" ] && cat "$dir"/* 2> /dev/null
  } | sed '/^$/d' | sort -u)
  if [ -n "$lines" ]; then
    echo
    echo "Skipped on this machine, and why:"
    printf '%s\n' "$lines"
  fi
  ;;
*)
  echo "usage: skips.sh run DIR NAME LINE -- COMMAND... | clear DIR | report DIR [FILE]" >&2
  exit 2
  ;;
esac
