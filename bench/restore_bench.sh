#!/usr/bin/env bash
# Times Mendral's whole-folder restore (restore-bench) on a tree of many small files, once as
# plain copies against "cp -a" and once as ".gz" files against a "gzip -dc" loop, and on one
# large file against "cp -a"; reports seconds, ratios and peak memory (maximum resident set
# size from /usr/bin/time).
#
#   bench/restore_bench.sh
#
# Environment:
#   RESTORE_BENCH  the restore-bench executable (default: $BUILD_DIR/bin/restore-bench)
#   BUILD_DIR      build folder (default: <tree>/build)
#   FILES          number of small files (default 20000)
#   BIG_MIB        size of the large file in MiB (default 1024)
#   TMPDIR         where the temporary folder goes (default /tmp); it needs about 3 x BIG_MIB
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BENCH="${RESTORE_BENCH:-$BUILD_DIR/bin/restore-bench}"
FILES="${FILES:-20000}"
BIG_MIB="${BIG_MIB:-1024}"
TIME=/usr/bin/time

for tool in "$BENCH" "$TIME" "$(command -v gzip || true)"; do
  [[ -n "$tool" && -x "$tool" ]] || { echo "missing: ${tool:-gzip}" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/restore-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# Seconds and peak memory (KiB) of a command: "SECONDS KIB".
measure() {
  "$TIME" -f "%e %M" -o "$WORK/time.txt" "$@" > /dev/null
  cat "$WORK/time.txt"
}

echo "making $FILES small files in 100 folders ..."
mkdir -p "$WORK/plain"
for ((d = 0; d < 100; d++)); do
  mkdir -p "$WORK/plain/d$d"
done
head -c $((FILES * 2048)) /dev/urandom | base64 -w 0 > "$WORK/pool"
for ((i = 0; i < FILES; i++)); do
  dd if="$WORK/pool" of="$WORK/plain/d$((i % 100))/f$i.txt" bs=1 skip=$((i * 1000)) \
    count=$((500 + i % 3000)) status=none
done
cp -a "$WORK/plain" "$WORK/gz"
find "$WORK/gz" -type f -exec gzip -N {} +
mkdir -p "$WORK/big"
head -c $((BIG_MIB * 1048576)) /dev/urandom > "$WORK/big/large.bin"
sync

run() {  # NAME COMMAND...: prints the line, returns the seconds in $SECS
  local result
  rm -rf "$WORK/out"
  sync
  result="$(measure "${@:2}")"
  SECS="${result%% *}"
  printf "%-34s %8s s  %8s KiB peak\n" "$1" "$SECS" "${result##* }"
}

gunzip_loop() {
  mkdir -p "$WORK/out"
  for dir in "$WORK"/gz/*; do
    mkdir -p "$WORK/out/${dir##*/}"
    for f in "$dir"/*.gz; do
      name="${f##*/}"
      gzip -dc "$f" > "$WORK/out/${dir##*/}/${name%.gz}"
    done
  done
}
export -f gunzip_loop
export WORK

run "cp -a, $FILES files" cp -a "$WORK/plain" "$WORK/out"; cp_small=$SECS
run "restore, $FILES plain files" "$BENCH" "$WORK/plain" "$WORK/out"; rs_small=$SECS
run "gzip -dc loop, $FILES files" bash -c gunzip_loop; gz_loop=$SECS
run "restore, $FILES .gz files" "$BENCH" "$WORK/gz" "$WORK/out"; rs_gz=$SECS
run "cp -a, $BIG_MIB MiB file" cp -a "$WORK/big" "$WORK/out"; cp_big=$SECS
run "restore, $BIG_MIB MiB file" "$BENCH" "$WORK/big" "$WORK/out"; rs_big=$SECS

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
echo "ratios: plain tree $(ratio "$rs_small" "$cp_small") x cp -a;" \
  ".gz tree $(ratio "$rs_gz" "$gz_loop") x gzip -dc loop;" \
  "large file $(ratio "$rs_big" "$cp_big") x cp -a"
