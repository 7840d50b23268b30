#!/bin/sh
# What help2man reads of a program: its --version as it is, and its --help with the heading
# "Exit codes:" marked as a section of its own (help2man has no name for EXIT STATUS).
#   ManualHelp.sh PROGRAM --help|--version
program=$1
shift
if [ "$1" = --help ]; then
  help=$("$program" --help) || exit 1
  printf '%s\n' "$help" | sed 's/^Exit codes:$/*Exit status*/'
else
  exec "$program" "$@"
fi
