#!/bin/sh
# Fails when a test, script or CMake file starts an X server on a display number of its own
# choosing: every X server of the tests is started through PrivateDesktop (tests/support/xvfb.h),
# which lets the server pick its number and report it. A wrapper or a command line that guesses
# a free number races with another test started at the same moment.
#
#   guessed-display.sh FOLDER...   lists the lines that guess a number; exit 1 when there are any,
#                                  2 when a folder is missing or a file in it cannot be read (a
#                                  check that did not read everything has not passed)
#   guessed-display.sh --self-test shows that each form is caught, a private server is not, and
#                                  what the check cannot read fails it
#
# The patterns are written so that this file does not match them.
set -eu
self=$0
here=$(dirname "$0")
patterns="$here/guessed-display.patterns"
if [ "${1-}" = "--self-test" ]; then
  dir=$(mktemp -d)
  trap 'chmod -R u+rwx "$dir"; rm -rf "$dir"' EXIT
  mkdir "$dir/tree"
  as=
  # expect CODE WHAT FOLDER...: the check over the folders ends with CODE.
  expect() {
    want=$1 what=$2
    shift 2
    got=0
    $as sh "$self" "$@" >"$dir/out" 2>&1 || got=$?
    if [ "$got" != "$want" ]; then
      echo "$what: the check ended with $got, not $want:" >&2
      cat "$dir/out" >&2
      exit 1
    fi
  }
  x=X
  # Each line a form that guesses a number; none may pass.
  for line in "${x}vfb :99 -screen 0 640x480x24 &" \
      "QProcess::startDetached(\"${x}vfb\", {\":42\"});" \
      "${x}ephyr -ac :3 &" "exec ${x}vnc :1" "xvfb""-run -a ./tests" \
      "add_test(NAME t COMMAND ${x}vfb :7)"; do
    printf '%s\n' "$line" >"$dir/tree/planted"
    expect 1 "not caught: $line" "$dir/tree"
  done
  # A server that picks its own number, and texts that only name a server, pass.
  printf '%s\n' "${x}vfb -displayfd 5 -nolisten tcp" "\"${x}vfb did not start: \" + error" \
      "${x}vfb gave no display: none" >"$dir/tree/planted"
  expect 0 "a private server was taken for a guess" "$dir/tree"
  # What the check cannot read fails it, beside a folder it reads.
  expect 2 "no folder given"
  expect 2 "a missing folder" "$dir/tree" "$dir/missing"
  expect 2 "an empty folder name" ""
  mkdir "$dir/closed"
  printf 'int x;\n' >"$dir/closed/source.cpp"
  chmod 000 "$dir/closed/source.cpp"
  # Root reads any file; without the capabilities that let it, it reads as anyone else.
  if [ "$(id -u)" = 0 ]; then
    as="setpriv --bounding-set=-dac_override,-dac_read_search --"
  fi
  if $as cat "$dir/closed/source.cpp" >/dev/null 2>&1; then
    echo "cannot make a file this check cannot read" >&2
    exit 1
  fi
  expect 2 "an unreadable file" "$dir/tree" "$dir/closed"
  chmod 000 "$dir/closed"
  expect 2 "an unreadable folder" "$dir/tree" "$dir/closed"
  exit 0
fi
if [ $# = 0 ]; then
  echo "usage: $self FOLDER..." >&2
  exit 2
fi
for folder in "$@"; do
  if [ ! -d "$folder" ]; then
    echo "$self: no folder: '$folder'" >&2
    exit 2
  fi
done
# grep ends with 0 when it found a line, 1 when it found none in all it read, 2 when it could not
# read something (whatever it found elsewhere).
status=0
grep -rnIE -f "$patterns" -- "$@" || status=$?
case $status in
  0) exit 1 ;;
  1) exit 0 ;;
  *)
    echo "$self: not every file could be read, so the check is not complete" >&2
    exit 2
    ;;
esac
