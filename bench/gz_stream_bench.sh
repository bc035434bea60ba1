#!/usr/bin/env bash
# Times the engine's .gz restore against `gzip -dc` and `igzip -dc`, and its .gz writer at level
# 6 against `gzip -6` and `pigz -6`, on one large file of mixed text and binary data (a tar of
# /usr/share/doc and shared libraries cut to SIZE_MB). Each pair of commands runs alternately
# (ours, peer, ours, peer, ...) ROUNDS times; the median counts. The load average stands beside
# every figure, since the machine may be shared.
#
#   bench/gz_stream_bench.sh
#
# Environment:
#   ENGINE_CLI   the engine-cli executable (default: $BUILD_DIR/bin/engine-cli)
#   BUILD_DIR    build folder (default: <tree>/build)
#   SIZE_MB      size of the data in MB of 10^6 bytes (default 180)
#   ROUNDS       runs of each command (default 3)
#   DATA         a file to use instead of the tar (then SIZE_MB is its size)
#   TMPDIR       where the temporary folder goes; it needs about 4 x SIZE_MB
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CLI="${ENGINE_CLI:-$BUILD_DIR/bin/engine-cli}"
SIZE_MB="${SIZE_MB:-180}"
ROUNDS="${ROUNDS:-3}"

for tool in "$CLI" gzip igzip pigz tar /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing: $tool (engine-cli: build it; the tools: scripts/install-deps)" >&2
    exit 2
  fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/gz-stream-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

SRC="$WORK/data.tar"
if [ -n "${DATA:-}" ]; then
  cp "$DATA" "$SRC"
else
  # Text first (the documentation), then the largest shared libraries, cut to the size.
  mapfile -t libs < <(ls -S /usr/lib/x86_64-linux-gnu/*.so* 2>/dev/null | head -n 300)
  tar cf "$SRC" --ignore-failed-read /usr/share/doc "${libs[@]}" 2>/dev/null || true
  truncate -s "$((SIZE_MB * 1000000))" "$SRC"
fi
# The restore's input: our own .gz at level 6, read by all three.
"$CLI" gzip "$SRC" "$WORK/data.gz" --level 6 >/dev/null

# timed VAR CPUVAR FUNCTION: runs one of the functions below in a shell of its own; VAR gets the
# wall time in seconds, CPUVAR user + system time.
timed() {
  local var=$1 cpuvar=$2 t0 t1 u s
  shift 2
  t0=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$WORK/cpu.txt" bash -c "$1" >/dev/null 2>"$WORK/err.txt" ||
    { cat "$WORK/err.txt" >&2; exit 1; }
  t1=$(date +%s%N)
  printf -v "$var" '%s' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
  read -r u s <"$WORK/cpu.txt"
  printf -v "$cpuvar" '%s' "$(awk -v a="$u" -v b="$s" 'BEGIN { printf "%.2f", a + b }')"
}
load() { cut -d' ' -f1 /proc/loadavg; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

restore_ours() { rm -rf "$WORK/r"; "$CLI" restore "$WORK/data.gz" "$WORK/r"; }
restore_gzip() { gzip -dc "$WORK/data.gz" >"$WORK/peer.out"; }
restore_igzip() { igzip -dc "$WORK/data.gz" >"$WORK/peer.out"; }
write_ours() { rm -f "$WORK/ours.gz"; "$CLI" gzip "$SRC" "$WORK/ours.gz" --level 6; }
write_gzip() { gzip -6 -c "$SRC" >"$WORK/peer.gz"; }
write_pigz() { pigz -6 -c "$SRC" >"$WORK/peer.gz"; }
export CLI WORK SRC
export -f restore_ours restore_gzip restore_igzip write_ours write_gzip write_pigz

# pair LABEL OURS PEER: ROUNDS alternate runs; prints the medians of wall and CPU time (user +
# system, all threads), the single runs' wall times, the loads and the ratios.
pair() {
  local label=$1 ours=$2 peer=$3 a b ca cb r
  local -a ta=() tb=() ua=() ub=() la=() lb=()
  for ((r = 1; r <= ROUNDS; r++)); do
    la+=("$(load)"); timed a ca "$ours"; ta+=("$a"); ua+=("$ca")
    lb+=("$(load)"); timed b cb "$peer"; tb+=("$b"); ub+=("$cb")
  done
  a=$(median "${ta[@]}"); ca=$(median "${ua[@]}")
  b=$(median "${tb[@]}"); cb=$(median "${ub[@]}")
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
  printf '%s\n  ours %6s s, cpu %6s s (%s)\n  peer %6s s, cpu %6s s (%s)\n' "$label" "$a" "$ca" \
    "${ta[*]}" "$b" "$cb" "${tb[*]}"
  printf '  ratio %s, cpu ratio %s; load ours %s, peer %s\n' "$(ratio "$a" "$b")" \
    "$(ratio "$ca" "$cb")" "${la[*]}" "${lb[*]}"
}

echo "machine: $(nproc) cores; data $(stat -c %s "$SRC") bytes, .gz $(stat -c %s "$WORK/data.gz") bytes"
echo "median of $ROUNDS alternate runs; loads: the 1-minute load average before each run"
pair "restore .gz / gzip -dc" restore_ours restore_gzip
pair "restore .gz / igzip -dc" restore_ours restore_igzip
cmp -s "$SRC" "$WORK/r/data.tar" || { echo "MISMATCH: restored data differ" >&2; exit 1; }
pair "write .gz -6 / gzip -6" write_ours write_gzip
pair "write .gz -6 / pigz -6" write_ours write_pigz
gzip -t "$WORK/ours.gz"
echo "sizes: ours $(stat -c %s "$WORK/ours.gz"), pigz -6 $(stat -c %s "$WORK/peer.gz")"
