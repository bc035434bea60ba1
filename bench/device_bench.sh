#!/usr/bin/env bash
# Times the portable-device layer on a folder device (device-cli read: listing the whole tree,
# then reading every file object through its stream in the device's block size) against
# "find" plus "cat" of the same tree, and once more on a device that holds one large file, to
# show that memory does not grow with file size. Reports the best wall time of REPEATS runs and
# the peak memory (maximum resident set size from /usr/bin/time) of that run.
#
#   bench/device_bench.sh
#
# Environment:
#   DEVICE_CLI  the device-cli executable (default: $BUILD_DIR/bin/device-cli)
#   BUILD_DIR   build folder (default: <tree>/build)
#   FILES       number of files (default 10000), FOLDERS folders they are spread over (500)
#   BIG_MIB     size of the large file in MiB (default 512)
#   REPEATS     runs per measurement (default 3)
#   TMPDIR      where the temporary folder goes (default /tmp)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CLI="${DEVICE_CLI:-$BUILD_DIR/bin/device-cli}"
FILES="${FILES:-10000}"
FOLDERS="${FOLDERS:-500}"
BIG_MIB="${BIG_MIB:-512}"
REPEATS="${REPEATS:-3}"

for tool in "$CLI" /usr/bin/time /usr/bin/python3; do
  [[ -x "$tool" ]] || { echo "missing: $tool" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/device-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"

echo "making $FILES files in $FOLDERS folders and one file of $BIG_MIB MiB ..."
/usr/bin/python3 - "$WORK/devices" "$FILES" "$FOLDERS" "$BIG_MIB" <<'PY'
import os, sys
root, files, folders, big = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
pool = os.urandom(1 << 20)
for d in range(folders):
    os.makedirs(f"{root}/Tree/Storage/d{d:03}", exist_ok=True)
for i in range(files):
    size = 512 + (i * 7919) % 65536
    start = (i * 4099) % (len(pool) - size)
    with open(f"{root}/Tree/Storage/d{i % folders:03}/f{i:05}.jpg", "wb") as f:
        f.write(pool[start:start + size])
os.makedirs(f"{root}/Big/Storage", exist_ok=True)
with open(f"{root}/Big/Storage/large.mp4", "wb") as f:
    for _ in range(big):
        f.write(pool)
PY
export QY_DEVICE_DIRS="$WORK/devices"
TOTAL=$(find "$WORK/devices/Tree/Storage" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "tree: $(find "$WORK/devices/Tree/Storage" -type f | wc -l) files, $TOTAL bytes"

row() {  # NAME COMMAND...
  local result
  result="$(measure "${@:2}")"
  printf "%-40s %8s s  %8s KiB peak\n" "$1" "${result%% *}" "${result##* }"
}

# Warm the page cache once, so every run reads the same way.
find "$WORK/devices" -type f -exec cat {} + > /dev/null

row "find + cat, $FILES files" bash -c "find '$WORK/devices/Tree/Storage' -type f -exec cat {} + > /dev/null"
row "device-cli read, $FILES files" "$CLI" read dir:Tree
echo "    ($(cat "$WORK/out.txt"))"
row "cat, one $BIG_MIB MiB file" cat "$WORK/devices/Big/Storage/large.mp4"
row "device-cli read, one $BIG_MIB MiB file" "$CLI" read dir:Big
echo "    ($(cat "$WORK/out.txt"))"
