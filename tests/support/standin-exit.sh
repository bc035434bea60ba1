#!/bin/sh
# Stand-in program for the process tests: runs for SECONDS when given, then ends with exit code
# CODE. A TERM signal ends it at once, together with the sleep it started.
# Usage: standin-exit.sh CODE [SECONDS]
code=${1:-0}
if [ -n "$2" ]; then
  trap 'kill "$pid" 2>/dev/null; exit 143' TERM
  sleep "$2" &
  pid=$!
  wait "$pid"
fi
exit "$code"
