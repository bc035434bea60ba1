#!/usr/bin/env bash
# Opening a large zip archive on Mendral's zip page (entry list, folder tree with counts, the
# first folder's file index) against listing it with "7zz l". The archive holds FILES members in
# FOLDERS folders (50 top folders with the rest below them), made by Debian's python3 zipfile.
# The two (three with COMPARE_BENCH) commands run alternately REPEATS times; the median wall
# time and the peak resident memory of each are reported with the load average seen at its runs
# (the machine may be shared), then the time of toggling one lowest folder and the root.
#
#   bench/zippage_bench.sh
#
# Environment:
#   FILES (100000)  FOLDERS (5000)  REPEATS (3)
#   ZIPPAGE_BENCH   the zippage-bench executable (default: $BUILD_DIR/bin/zippage-bench)
#   BUILD_DIR       build folder (default: <tree>/build)
#   COMPARE_BENCH   another zippage-bench executable (an earlier build), timed as a third side
#   TMPDIR          where the archive is made
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
FILES="${FILES:-100000}"
FOLDERS="${FOLDERS:-5000}"
REPEATS="${REPEATS:-3}"
ZIPPAGE_BENCH="${ZIPPAGE_BENCH:-$BUILD_DIR/bin/zippage-bench}"
COMPARE_BENCH="${COMPARE_BENCH:-}"
[ -x "$ZIPPAGE_BENCH" ] || { echo "zippage-bench not found: $ZIPPAGE_BENCH (build it first)" >&2; exit 1; }
[ -z "$COMPARE_BENCH" ] || [ -x "$COMPARE_BENCH" ] || { echo "not executable: $COMPARE_BENCH" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "7zz is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/zippagebench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 - "$WORK/big.zip" "$FILES" "$FOLDERS" <<'PY'
import sys, zipfile
path, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tops = 50
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(files):
        f = i * folders // files
        name = "top%02d/folder%05d/file%06d.txt" % (f % tops, f, i)
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 1 + i % 28, 12, 0, 0)),
                   ("line %d\n" % i) * (1 + i % 7))
PY
echo "archive: $(stat -c %s "$WORK/big.zip") bytes, $FILES members in $FOLDERS folders"

# One run: appends "SECONDS KIB LOAD" to the file $1; the command's output goes to $WORK/out.txt.
run_one() {
  local into="$1" load
  shift
  load="$(cut -d' ' -f1 /proc/loadavg)"
  /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || {
    cat "$WORK/err.txt" >&2; exit 1; }
  echo "$(cat "$WORK/time.txt") $load" >>"$into"
}

# "MEDIAN_SECONDS KIB_OF_THAT_RUN LOADS" of the runs in file $1.
median() {
  local n
  n="$(wc -l <"$1")"
  sort -n -k1,1 "$1" | sed -n "$(((n + 1) / 2))p" | {
    read -r t k _
    echo "$t $k $(cut -d' ' -f3 "$1" | paste -sd/)"
  }
}

: >"$WORK/ours" && : >"$WORK/7zz" && : >"$WORK/compare"
for _ in $(seq "$REPEATS"); do
  run_one "$WORK/ours" "$ZIPPAGE_BENCH" "$WORK/big.zip"
  cp "$WORK/out.txt" "$WORK/ours.txt"
  run_one "$WORK/7zz" 7zz l "$WORK/big.zip"
  grep -q "$FILES files" "$WORK/out.txt" || { echo "7zz l did not list $FILES files" >&2; exit 1; }
  [ -z "$COMPARE_BENCH" ] || run_one "$WORK/compare" "$COMPARE_BENCH" "$WORK/big.zip"
done
cat "$WORK/ours.txt"

read -r ours oursRss oursLoad < <(median "$WORK/ours")
read -r theirs theirsRss theirsLoad < <(median "$WORK/7zz")
printf 'zip page open: %6.2f s  peak %7d KiB  (load %s)\n' "$ours" "$oursRss" "$oursLoad"
printf '7zz l:         %6.2f s  peak %7d KiB  (load %s)\n' "$theirs" "$theirsRss" "$theirsLoad"
if [ -n "$COMPARE_BENCH" ]; then
  read -r other otherRss otherLoad < <(median "$WORK/compare")
  printf 'compared:      %6.2f s  peak %7d KiB  (load %s)\n' "$other" "$otherRss" "$otherLoad"
fi
awk "BEGIN{printf \"zip page / 7zz l: time %.2f, memory %.2f\n\", $ours / $theirs, $oursRss / $theirsRss}"
"$ZIPPAGE_BENCH" "$WORK/big.zip" 100 | tail -2
