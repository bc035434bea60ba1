#!/usr/bin/env bash
# Times the mailer (through mail-cli) building and sending messages with one attachment of
# random bytes to the test SMTP server (tests/support/smtp_peer.py, python3-aiosmtpd) on
# 127.0.0.1; reports seconds and peak memory (maximum resident set size from /usr/bin/time) for
# saving the message and for sending it.
#
#   bench/mail_bench.sh
#
# Environment:
#   MAIL_CLI    the mail-cli executable (default: $BUILD_DIR/bin/mail-cli)
#   BUILD_DIR   build folder (default: <tree>/build)
#   SIZES       attachment sizes in MiB (default "1 4 16"; the server takes messages up to 4 GiB,
#               holding each in its memory)
#   TMPDIR      where the temporary folder goes (default /tmp)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CLI="${MAIL_CLI:-$BUILD_DIR/bin/mail-cli}"
SIZES="${SIZES:-1 4 16}"
TIME=/usr/bin/time
PYTHON=/usr/bin/python3

for tool in "$CLI" "$TIME" "$PYTHON"; do
  if [ ! -x "$tool" ]; then
    echo "missing: $tool (mail-cli: build it; /usr/bin/time: scripts/install-deps)" >&2
    exit 2
  fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/mail-bench.XXXXXX")"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$PYTHON" "$ROOT/tests/support/smtp_peer.py" --out "$WORK/received" --size-limit 4294967296 >"$WORK/port" 2>"$WORK/server.err" &
SERVER_PID=$!
for _ in $(seq 300); do
  grep -q '^PORT ' "$WORK/port" 2>/dev/null && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.err" >&2; exit 1; }
  sleep 0.1
done
PORT="$(awk '/^PORT /{print $2}' "$WORK/port")"
[ -n "$PORT" ] || { echo "the test server gave no port" >&2; exit 1; }

# run LABEL ARGS...: one timed mail-cli run; prints seconds and peak KiB
run() {
  local label=$1
  shift
  "$TIME" -f '%e %M' -o "$WORK/time" "$CLI" "$@" >/dev/null
  read -r seconds kib <"$WORK/time"
  printf '%-8s %8s MiB %8s s %10s KiB\n' "$label" "$size" "$seconds" "$kib"
}

printf '%-8s %12s %10s %14s\n' "step" "attachment" "time" "peak memory"
for size in $SIZES; do
  head -c "$((size * 1048576))" /dev/urandom >"$WORK/data-$size.bin"
  common=(--from bench@example.org --to sink@example.org --subject "Benchmark $size MiB"
          --body "Attached: $size MiB" --attach "$WORK/data-$size.bin")
  run save "${common[@]}" --save "$WORK/message-$size.eml"
  run send "${common[@]}" --host 127.0.0.1 --port "$PORT" --timeout 60000
done
