#!/usr/bin/env bash
# Times Pholix's backup run (devicebackup-bench) on a folder device of many small files, once
# as plain copies against "rsync -a" and "cp -a" of the same tree and once as ".gz" files against
# a gzip loop (gzip -c of every file into a mirrored tree); reports the best wall time of REPEATS
# runs, the ratio to each peer and the peak memory (maximum resident set size from /usr/bin/time).
# The plain run is timed for FILES and for twice as many files, so that memory that grows with
# the number of files shows.
#
#   bench/devicebackup_bench.sh
#
# Environment:
#   DEVICEBACKUP_BENCH  the executable (default: $BUILD_DIR/bin/devicebackup-bench)
#   BUILD_DIR           build folder (default: <tree>/build)
#   FILES               number of files (default 10000), FOLDERS folders they are spread over (500)
#   REPEATS             runs per measurement (default 3)
#   TMPDIR              where the temporary folder goes (default /tmp)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BENCH="${DEVICEBACKUP_BENCH:-$BUILD_DIR/bin/devicebackup-bench}"
FILES="${FILES:-10000}"
FOLDERS="${FOLDERS:-500}"
REPEATS="${REPEATS:-3}"

for tool in "$BENCH" /usr/bin/time /usr/bin/python3 "$(command -v rsync || true)" \
  "$(command -v gzip || true)"; do
  [[ -n "$tool" && -x "$tool" ]] || { echo "missing: ${tool:-rsync or gzip}" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/devicebackup-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"

echo "making $FILES files in $FOLDERS folders ..."
/usr/bin/python3 - "$WORK/devices" "$FILES" "$FOLDERS" <<'PY'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# Text-like data that compresses, so the gzip comparison does real work.
rnd = random.Random(1)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
         for _ in range(4000)]
pool = b" ".join(rnd.choice(words) for _ in range(400000))
for d in range(folders):
    os.makedirs(f"{root}/Tree/Storage/d{d:03}", exist_ok=True)
for i in range(files):
    size = 512 + (i * 7919) % 65536
    start = (i * 4099) % (len(pool) - size)
    with open(f"{root}/Tree/Storage/d{i % folders:03}/f{i:05}.txt", "wb") as f:
        f.write(pool[start:start + size])
PY
export QY_DEVICE_DIRS="$WORK/devices"
SRC="$WORK/devices/Tree/Storage"
TOTAL=$(find "$SRC" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "tree: $(find "$SRC" -type f | wc -l) files, $TOTAL bytes"
# Warm the page cache once, so every run reads the same way.
find "$SRC" -type f -exec cat {} + > /dev/null

before_each() { rm -rf "$WORK/out"; mkdir -p "$WORK/out"; }

row() {  # NAME COMMAND...: prints the line, the seconds in $SECS
  local result
  result="$(measure "${@:2}")"
  SECS="${result%% *}"
  printf "%-36s %8s s  %8s KiB peak\n" "$1" "$SECS" "${result##* }"
}

ratio() {  # SECS PEER_SECS PEER_NAME
  awk "BEGIN { printf \"    ratio to $3: %.2f\\n\", $1 / ($2 > 0 ? $2 : 0.01) }"
}

row "rsync -a, $FILES files" rsync -a "$SRC/" "$WORK/out/Storage/"
RSYNC=$SECS
row "cp -a, $FILES files" cp -a "$SRC" "$WORK/out/Storage"
CP=$SECS
row "devicebackup-bench plain" "$BENCH" Tree "$WORK/out" plain
echo "    ($(cat "$WORK/out.txt"))"
ratio "$SECS" "$RSYNC" "rsync -a"
ratio "$SECS" "$CP" "cp -a"
[[ "$(find "$WORK/out" -type f | wc -l)" == "$FILES" ]] || { echo "wrong file count" >&2; exit 1; }

# Twice the files: the peak memory stays where it was.
/usr/bin/python3 - "$SRC" "$FILES" "$FOLDERS" <<'PY'
import os, sys
src, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(files, 2 * files):
    with open(f"{src}/d{i % folders:03}/g{i:05}.txt", "wb") as f:
        f.write(b"x" * (512 + (i * 7919) % 65536))
PY
find "$SRC" -type f -exec cat {} + > /dev/null
row "rsync -a, $((2 * FILES)) files" rsync -a "$SRC/" "$WORK/out/Storage/"
RSYNC=$SECS
row "devicebackup-bench plain, twice" "$BENCH" Tree "$WORK/out" plain
ratio "$SECS" "$RSYNC" "rsync -a"
find "$SRC" -name 'g*.txt' -delete

cat > "$WORK/gzloop.sh" <<'SH'
#!/usr/bin/env bash
# gzip -c of every file of $1 into the same place below $2.
set -euo pipefail
cd "$1"
find . -type d -exec mkdir -p "$2/{}" \;
find . -type f -print0 | while IFS= read -r -d '' f; do gzip -c "$f" > "$2/$f.gz"; done
SH
chmod +x "$WORK/gzloop.sh"
row "gzip loop, $FILES files" "$WORK/gzloop.sh" "$SRC" "$WORK/out/Storage"
PEER=$SECS
row "devicebackup-bench .gz" "$BENCH" Tree "$WORK/out" gz
echo "    ($(cat "$WORK/out.txt"))"
ratio "$SECS" "$PEER" "the gzip loop"
gzip -t $(find "$WORK/out" -name '*.gz' | head -50)
