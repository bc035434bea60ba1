#!/usr/bin/env bash
# Times Mendral's whole-folder restore (restore-bench) beside the tools a user would pick instead:
# a tree of many small plain files against "cp -a", the same tree as ".gz" files against "cp -a"
# followed by ONE "gzip -d -N -r" over the copy, and one large file against "cp -a". Each pair runs
# alternately REPEATS times; the median of each side is reported with the load average seen at
# its runs and the peak memory (maximum resident set size from /usr/bin/time).
#
#   bench/restore_bench.sh
#
# Environment:
#   RESTORE_BENCH  the restore-bench executable (default: $BUILD_DIR/bin/restore-bench)
#   BUILD_DIR      build folder (default: <tree>/build)
#   FILES          number of small files (default 20000)
#   BIG_MIB        size of the large file in MiB (default 1024; 0 leaves the large file out)
#   REPEATS        runs of each side of a pair (default 3)
#   COMPARE_BENCH  another restore-bench executable (an earlier build), timed in the same
#                  alternation as a third side of each restore pair
#   PROFILE        1: also counts the system calls (strace -c -f) and context switches
#                  (/usr/bin/time -v) of one restore and one "cp -a" of the plain tree
#   TMPDIR         where the temporary folder goes (default /tmp); it needs about 3 x BIG_MIB
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BENCH="${RESTORE_BENCH:-$BUILD_DIR/bin/restore-bench}"
FILES="${FILES:-20000}"
BIG_MIB="${BIG_MIB:-1024}"
REPEATS="${REPEATS:-3}"
PROFILE="${PROFILE:-0}"
TIME=/usr/bin/time

for tool in "$BENCH" "$TIME" "$(command -v gzip || true)" /usr/bin/python3 \
  ${COMPARE_BENCH:+"$COMPARE_BENCH"}; do
  [[ -n "$tool" && -x "$tool" ]] || { echo "missing: ${tool:-gzip}" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/restore-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

echo "making $FILES small files in 100 folders ..."
mkdir -p "$WORK/plain"
for ((d = 0; d < 100; d++)); do
  mkdir -p "$WORK/plain/d$d"
done
# Text files of 500 to 3,499 bytes, cut from one random pool.
/usr/bin/python3 - "$WORK/plain" "$FILES" <<'PY'
import base64, os, sys
root, count = sys.argv[1], int(sys.argv[2])
pool = base64.b64encode(os.urandom(count * 1536 + 4096))
for i in range(count):
    with open(f"{root}/d{i % 100}/f{i}.txt", "wb") as out:
        out.write(pool[i * 1000:i * 1000 + 500 + i % 3000])
PY
cp -a "$WORK/plain" "$WORK/gz"
find "$WORK/gz" -type f -exec gzip -N {} +
if ((BIG_MIB > 0)); then
  mkdir -p "$WORK/big"
  head -c $((BIG_MIB * 1048576)) /dev/urandom > "$WORK/big/large.bin"
fi
sync

# The peer of the .gz restore: one copy of the tree, then one gzip over all of it.
copy_and_gunzip() {
  cp -a "$WORK/gz" "$WORK/out" && gzip -d -N -r "$WORK/out"
}
export -f copy_and_gunzip
export WORK

# One run of a command into an empty $WORK/out: "SECONDS KIB LOAD" in $RESULT.
run_once() {
  rm -rf "$WORK/out"
  sync
  local load
  load="$(cut -d' ' -f1 /proc/loadavg)"
  "$TIME" -f "%e %M" -o "$WORK/time.txt" "$@" > /dev/null 2> "$WORK/err.txt" ||
    { cat "$WORK/err.txt" >&2; exit 1; }
  RESULT="$(cat "$WORK/time.txt") $load"
}

# The median (of an odd count; the lower middle of an even one) of the first field of lines.
median_line() { sort -n | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'; }

# NAME_1 CMD_1... [-- NAME_2 CMD_2... ...]: runs the sides alternately REPEATS times and prints
# the median of each; the medians' seconds are left in SECS[0], SECS[1], ...
pair() {
  local sides=0 names=() cmds=() arg r i new=1
  for arg in "$@"; do
    if [[ $arg == "--" ]]; then new=1; continue; fi
    if ((new)); then names+=("$arg"); cmds+=(""); sides=${#names[@]}; new=0; continue; fi
    cmds[sides - 1]+="$(printf '%q ' "$arg")"
  done
  for ((i = 0; i < sides; i++)); do : > "$WORK/side$i.txt"; done
  for ((r = 0; r < REPEATS; r++)); do
    for ((i = 0; i < sides; i++)); do
      eval "run_once ${cmds[i]}"
      echo "$RESULT" >> "$WORK/side$i.txt"
    done
  done
  SECS=()
  for ((i = 0; i < sides; i++)); do
    local m
    m="$(median_line < "$WORK/side$i.txt")"
    printf "%-40s %8s s  %8s KiB peak  load %s\n" "${names[i]}" $m
    SECS+=("${m%% *}")
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "medians of $REPEATS alternating runs; load: 1-minute load average at the start of the run"
# The restore sides of a pair: this build, and the earlier one when given.
restore_sides() {  # LABEL SOURCE
  printf '%s\0' -- "restore, $1" "$BENCH" "$2" "$WORK/out"
  if [[ -n "${COMPARE_BENCH:-}" ]]; then
    printf '%s\0' -- "restore (compared build), $1" "$COMPARE_BENCH" "$2" "$WORK/out"
  fi
}
ratios() {  # LABEL PEER: the ratio of each restore side to the peer
  local line="$1:" i
  for ((i = 1; i < ${#SECS[@]}; i++)); do line+=" $(ratio "${SECS[i]}" "${SECS[0]}")"; done
  echo "$line x $2"
}
summary=()

mapfile -d '' sides < <(restore_sides "$FILES plain files" "$WORK/plain")
pair "cp -a, $FILES files" cp -a "$WORK/plain" "$WORK/out" "${sides[@]}"
summary+=("$(ratios "plain tree" "cp -a")")
mapfile -d '' sides < <(restore_sides "$FILES .gz files" "$WORK/gz")
pair "cp -a + gzip -d -r, $FILES files" bash -c copy_and_gunzip "${sides[@]}"
summary+=("$(ratios ".gz tree" "cp -a + gzip -d -r")")
if ((BIG_MIB > 0)); then
  mapfile -d '' sides < <(restore_sides "$BIG_MIB MiB file" "$WORK/big")
  pair "cp -a, $BIG_MIB MiB file" cp -a "$WORK/big" "$WORK/out" "${sides[@]}"
  summary+=("$(ratios "large file" "cp -a")")
fi
echo "ratios (this build[, compared build]):"
printf '  %s\n' "${summary[@]}"

if [[ $PROFILE == 1 ]]; then
  command -v strace > /dev/null || { echo "PROFILE=1 needs strace" >&2; exit 2; }
  for side in cp restore; do
    rm -rf "$WORK/out"
    if [[ $side == cp ]]; then cmd=(cp -a "$WORK/plain" "$WORK/out"); else
      cmd=("$BENCH" "$WORK/plain" "$WORK/out"); fi
    strace -c -f -o "$WORK/strace.txt" "${cmd[@]}" > /dev/null 2>&1
    calls="$(awk '$NF == "total" { print $4 }' "$WORK/strace.txt")"
    rm -rf "$WORK/out"
    "$TIME" -v -o "$WORK/timev.txt" "${cmd[@]}" > /dev/null 2>&1
    switches="$(awk -F': ' '/context switches/ { s += $2 } END { print s }' "$WORK/timev.txt")"
    echo "$side: $calls system calls ($(awk -v c="$calls" -v f="$FILES" \
      'BEGIN { printf "%.1f", c / f }') per file), $switches context switches"
    sort -k4 -n -r "$WORK/strace.txt" | awk 'NF >= 5 && $NF != "total" && $NF != "syscall"' |
      head -8 | sed 's/^/    /'
  done
fi
