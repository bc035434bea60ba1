#!/bin/sh
# Fails when a test, script or CMake file starts an X server on a display number of its own
# choosing: every X server of the tests is started through PrivateDesktop (tests/support/xvfb.h),
# which lets the server pick its number and report it. A wrapper or a command line that guesses
# a free number races with another test started at the same moment.
#
#   guessed-display.sh FOLDER...   lists the lines that guess a number; exit 1 when there are any
#   guessed-display.sh --self-test shows that each form is caught and a private server is not
#
# The patterns are written so that this file does not match them.
set -eu
here=$(dirname "$0")
patterns="$here/guessed-display.patterns"
if [ "${1-}" = "--self-test" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  x=X
  # Each line a form that guesses a number; none may pass.
  for line in "${x}vfb :99 -screen 0 640x480x24 &" \
      "QProcess::startDetached(\"${x}vfb\", {\":42\"});" \
      "${x}ephyr -ac :3 &" "exec ${x}vnc :1" "xvfb""-run -a ./tests" \
      "add_test(NAME t COMMAND ${x}vfb :7)"; do
    printf '%s\n' "$line" >"$dir/planted"
    if ! grep -qrIE -f "$patterns" "$dir"; then
      echo "not caught: $line" >&2
      exit 1
    fi
  done
  # A server that picks its own number, and texts that only name a server, pass.
  printf '%s\n' "${x}vfb -displayfd 5 -nolisten tcp" "\"${x}vfb did not start: \" + error" \
      "${x}vfb gave no display: none" >"$dir/planted"
  if grep -rIE -f "$patterns" "$dir"; then
    echo "a private server was taken for a guess" >&2
    exit 1
  fi
  exit 0
fi
! grep -rnIE -f "$patterns" "$@"
