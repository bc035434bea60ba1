#!/bin/sh
# Stand-in program for the process tests: writes the account it runs as, its working folder
# (symbolic links resolved) and its arguments, each argument followed by a NUL byte, to
# OUTFILE; then ends with exit code CODE.
# Usage: standin-report.sh OUTFILE CODE [ARG...]
out=$1
code=$2
shift 2
{
  id -un
  pwd -P
  for a in "$@"; do printf '%s\0' "$a"; done
} >"$out"
exit "$code"
