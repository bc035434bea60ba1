#!/usr/bin/env bash
# WinZip AES (AES-256-CTR + HMAC-SHA1) in memory through TEncryption against SHA-1 alone over
# the same data in the same process (crypt-bench, key mode 3). Runs crypt-bench ROUNDS times
# (with COMPARE_BENCH, an earlier build, alternately beside it) and reports the median of each
# rate with the load average seen at the runs (the machine may be shared).
#
#   bench/crypt_bench.sh
#
# Environment:
#   CRYPT_BENCH    the crypt-bench executable (default: $BUILD_DIR/bin/crypt-bench)
#   BUILD_DIR      build folder (default: <tree>/build)
#   COMPARE_BENCH  another crypt-bench executable (an earlier build), run as a second side
#   MIB (256)  BUFFER (524288)  ROUNDS (3)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CRYPT_BENCH="${CRYPT_BENCH:-$BUILD_DIR/bin/crypt-bench}"
COMPARE_BENCH="${COMPARE_BENCH:-}"
MIB="${MIB:-256}"
BUFFER="${BUFFER:-524288}"
ROUNDS="${ROUNDS:-3}"
[ -x "$CRYPT_BENCH" ] || { echo "crypt-bench not found: $CRYPT_BENCH (build it first)" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/cryptbench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# One run of crypt-bench $2: appends "ENCRYPT DECRYPT SHA1 LOAD" to the file $1.
run_one() {
  local load
  load="$(cut -d' ' -f1 /proc/loadavg)"
  "$2" "$MIB" "$BUFFER" 3 >"$WORK/out.txt" || { cat "$WORK/out.txt" >&2; exit 1; }
  awk -v load="$load" '$1 == "summary" {print $3, $5, $7, load}' "$WORK/out.txt" >>"$1"
}

# The median of column $2 of the file $1.
median() { cut -d' ' -f"$2" "$1" | sort -g | sed -n "$((($(wc -l <"$1") + 1) / 2))p"; }

report() {
  local e d s
  e="$(median "$2" 1)" d="$(median "$2" 2)" s="$(median "$2" 3)"
  printf '%s: AES-256 encrypt %7.1f MB/s, decrypt %7.1f MB/s; SHA-1 alone %7.1f MB/s; ' "$1" "$e" "$d" "$s"
  awk "BEGIN{printf \"against SHA-1: encrypt %.2f, decrypt %.2f\", $e / $s, $d / $s}"
  echo "  (load $(cut -d' ' -f4 "$2" | paste -sd/))"
}

: >"$WORK/ours" && : >"$WORK/compare"
for _ in $(seq "$ROUNDS"); do
  run_one "$WORK/ours" "$CRYPT_BENCH"
  [ -z "$COMPARE_BENCH" ] || run_one "$WORK/compare" "$COMPARE_BENCH"
done
report "this build" "$WORK/ours"
[ -z "$COMPARE_BENCH" ] || report "compared  " "$WORK/compare"
