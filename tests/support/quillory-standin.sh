#!/bin/sh
# Stand-in for the main backup program in tests: writes its working folder (symbolic links
# resolved) as the first line and then each argument on a line of its own to the file named by
# QY_STANDIN_RECORD (nothing is written when it is not set), then ends with the exit code
# QY_STANDIN_EXIT (0 when not set).
if [ -n "$QY_STANDIN_RECORD" ]; then
  {
    pwd -P
    for a in "$@"; do printf '%s\n' "$a"; done
  } >"$QY_STANDIN_RECORD"
fi
exit "${QY_STANDIN_EXIT:-0}"
