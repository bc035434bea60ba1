#!/bin/sh
# Stand-in for su in the logon tests. Takes the options that the start passes, asks for the
# password with echo off as su does, and runs the command with /bin/sh when the password is
# right. Controlled by the environment:
#   FAKE_SU_USER      the only account that exists
#   FAKE_SU_PASSWORD  its password
#   FAKE_SU_MODE      "normal" (default); "expired": asks a second hidden question after the
#                     right password; "silent": never asks and never ends
#   FAKE_SU_LOG       when set, receives the arguments and the environment of this program
#                     (without the variables above)
if [ -n "$FAKE_SU_LOG" ]; then
  { printf '%s\n' "$@"; env | grep -v '^FAKE_SU_'; } >"$FAKE_SU_LOG"
fi
cmd=
while [ $# -gt 0 ]; do
  case $1 in
    --command=*) cmd=${1#--command=} ;;
    --) shift; break ;;
  esac
  shift
done
if [ "$1" != "$FAKE_SU_USER" ]; then
  echo "su: user $1 does not exist"
  exit 1
fi
if [ "$FAKE_SU_MODE" = silent ]; then
  exec sleep 60
fi
printf 'Password: '
stty -echo
IFS= read -r pw
stty echo
printf '\n'
if [ "$pw" != "$FAKE_SU_PASSWORD" ]; then
  sleep 0.2
  echo "su: Authentication failure"
  exit 1
fi
if [ "$FAKE_SU_MODE" = expired ]; then
  printf 'You are required to change your password immediately.\nCurrent password: '
  stty -echo
  IFS= read -r pw
  exit 1
fi
exec /bin/sh -c "$cmd"
