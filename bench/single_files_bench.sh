#!/usr/bin/env bash
# Times the engine's single-file writers and restore workers (through engine-cli) on mixed data
# against the gzip tool, and the encrypted forms against the plain ones; reports seconds,
# ratios and peak memory (maximum resident set size from /usr/bin/time).
#
#   bench/single_files_bench.sh
#
# Environment:
#   ENGINE_CLI   the engine-cli executable (default: $BUILD_DIR/bin/engine-cli)
#   BUILD_DIR    build folder, best a Release build (default: <tree>/build-cli-rel)
#   SIZE_MIB     size of the test file in MiB (default 256)
#   REPEATS      rounds of all timed commands; the fastest run of each counts (default 3)
#   RSS_SIZES    further file sizes in MiB for the peak-memory table (default "16 64")
#   TMPDIR       where the temporary folder goes (default /tmp); it needs about 5 x SIZE_MIB
#
# The data: 1 MiB blocks in a fixed random order, about 60 % text (C headers of the system, or
# generated words when there are too few), 25 % random bytes and 15 % zero bytes.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-cli-rel}"
CLI="${ENGINE_CLI:-$BUILD_DIR/bin/engine-cli}"
SIZE_MIB="${SIZE_MIB:-256}"
REPEATS="${REPEATS:-3}"
RSS_SIZES="${RSS_SIZES:-16 64}"
PASSWORD="benchmark password"
TIME=/usr/bin/time
PYTHON=/usr/bin/python3

for tool in "$CLI" "$TIME" "$PYTHON" "$(command -v gzip || true)"; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "missing: ${tool:-gzip} (engine-cli: build it; /usr/bin/time: scripts/install-deps)" >&2
    exit 2
  fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/single-files-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# make_data MiB FILE
make_data() {
  "$PYTHON" - "$1" "$2" <<'EOF'
import glob, random, sys
mib, path = int(sys.argv[1]), sys.argv[2]
block = 1 << 20
rng = random.Random(20240601)
pool = bytearray()
for name in sorted(glob.glob('/usr/include/**/*.h', recursive=True)):
    try:
        with open(name, 'rb') as f:
            pool += f.read()
    except OSError:
        pass
    if len(pool) >= 16 * block:
        break
if len(pool) < 4 * block:
    words = [bytes(rng.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
             for _ in range(5000)]
    while len(pool) < 8 * block:
        line = b' '.join(rng.choice(words) for _ in range(rng.randint(4, 14)))
        pool += line + b'.\n'
pool = bytes(pool) * 2  # slices may wrap
size = len(pool) // 2
with open(path, 'wb') as out:
    for _ in range(mib):
        kind = rng.random()
        if kind < 0.60:
            start = rng.randrange(size)
            out.write(pool[start:start + block])
        elif kind < 0.85:
            out.write(rng.randbytes(block))
        else:
            out.write(bytes(block))
EOF
}

# run_timed OUTVAR command...: one run; OUTVAR gets "<elapsed s> <user+sys s> <max RSS KiB>".
run_timed() {
  local var=$1; shift
  local e u s m t0 t1
  # Wall clock in nanoseconds here (time's %e has 10 ms steps); CPU time and peak memory from time.
  t0=$(date +%s%N)
  if ! "$TIME" -f "%e %U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt"; then
    echo "failed: $*" >&2
    cat "$WORK/err.txt" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  read -r e u s m <<<"$(tail -n 1 "$WORK/time.txt")"
  e=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  printf -v "$var" '%s %s %s' "$e" "$(awk -v a="$u" -v b="$s" 'BEGIN { printf "%.2f", a + b }')" "$m"
}

field() { echo "$1" | cut -d' ' -f"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mib_of_kib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
mbps() { awk -v s="$1" -v m="$SIZE_MIB" 'BEGIN { if (s > 0) printf "%.0f", m * 1.048576 / s; else print "n/a" }'; }
check_same() {
  if ! cmp -s "$1" "$2"; then
    echo "MISMATCH: $2 differs from $1" >&2
    exit 1
  fi
}

SRC="$WORK/data.bin"
echo "engine-cli: $CLI"
echo "machine:    $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(gzip --version | head -n 1)"
echo "data:       $SIZE_MIB MiB of mixed blocks, best of $REPEATS rounds"
make_data "$SIZE_MIB" "$SRC"

# The timed commands, run in rounds: every round runs each once, so a slow spell of a shared
# machine hits all of them alike. Per command the fastest run counts (with its CPU time), and
# the largest peak memory of all its runs.
KEYS=()
declare -A CMD CLEANUP R
# add KEY CLEANUP command...: CLEANUP (shell text, may be empty) runs before each timed run.
add() {
  local key=$1 cleanup=$2; shift 2
  KEYS+=("$key")
  CLEANUP[$key]=$cleanup
  CMD[$key]=$(printf '%q ' "$@")
}
q() { printf '%q' "$1"; }

add gz_ours      "rm -f $(q "$WORK/ours.gz")"     "$CLI" gzip "$SRC" "$WORK/ours.gz" --level 6
add gz_progress  "rm -f $(q "$WORK/ours.gz")"     "$CLI" gzip "$SRC" "$WORK/ours.gz" --level 6 --progress
add gz_tool      "rm -f $(q "$WORK/tool.gz")"     bash -c 'exec gzip -6 -c "$1" > "$2"' _ "$SRC" "$WORK/tool.gz"
add gunz_ours    "rm -rf $(q "$WORK/r-gz")"       "$CLI" restore "$WORK/ours.gz" "$WORK/r-gz"
add gunz_tool    "rm -f $(q "$WORK/tool.out")"    bash -c 'exec gzip -dc "$1" > "$2"' _ "$WORK/ours.gz" "$WORK/tool.out"
add gze          "rm -f $(q "$WORK/ours.gze")"    "$CLI" gzip "$SRC" "$WORK/ours.gze" --password "$PASSWORD"
add ungze        "rm -rf $(q "$WORK/r-gze")"      "$CLI" restore "$WORK/ours.gze" "$WORK/r-gze" --password "$PASSWORD"
add zip          "rm -f $(q "$WORK/plain.zip")"   "$CLI" zip "$SRC" "$WORK/plain.zip"
add unzip        "rm -rf $(q "$WORK/r-zip")"      "$CLI" restore "$WORK/plain.zip" "$WORK/r-zip"
add zipaes       "rm -f $(q "$WORK/aes.zip")"     "$CLI" zip "$SRC" "$WORK/aes.zip" --password "$PASSWORD"
add unzipaes     "rm -rf $(q "$WORK/r-zipaes")"   "$CLI" restore "$WORK/aes.zip" "$WORK/r-zipaes" --password "$PASSWORD"
# The plain form of an encrypted single file is a plain copy: the engine's (the restore of a
# plain file copies it through the same worker) and cp.
add copy         "rm -rf $(q "$WORK/r-copy")"     "$CLI" restore "$SRC" "$WORK/r-copy"
add cp           "rm -f $(q "$WORK/cp.bin")"      cp "$SRC" "$WORK/cp.bin"
add enc          "rm -f $(q "$WORK/data.bin.enc")" "$CLI" encrypt "$SRC" "$WORK/data.bin.enc" --password "$PASSWORD"
add unenc        "rm -rf $(q "$WORK/r-enc")"      "$CLI" restore "$WORK/data.bin.enc" "$WORK/r-enc" --password "$PASSWORD"

# Odd rounds run the list forwards, even rounds backwards (each restore finds its input: the
# first round wrote it), so a machine that slows down or speeds up during the run favours no
# command by its place in the list.
REVERSED=()
for ((i = ${#KEYS[@]} - 1; i >= 0; i--)); do REVERSED+=("${KEYS[i]}"); done
for ((round = 1; round <= REPEATS; round++)); do
  echo "round $round of $REPEATS"
  if ((round % 2)); then ORDER=("${KEYS[@]}"); else ORDER=("${REVERSED[@]}"); fi
  for key in "${ORDER[@]}"; do
    eval "${CLEANUP[$key]}"
    sync
    eval "run_timed t ${CMD[$key]}"
    if [ -z "${R[$key]:-}" ]; then
      R[$key]=$t
    else
      read -r be bc bm <<<"${R[$key]}"
      read -r e c m <<<"$t"
      [ "$m" -gt "$bm" ] && bm=$m
      if awk -v a="$e" -v b="$be" 'BEGIN { exit !(a < b) }'; then be=$e; bc=$c; fi
      R[$key]="$be $bc $bm"
    fi
  done
done

check_same "$SRC" "$WORK/r-gz/data.bin"
check_same "$SRC" "$WORK/tool.out"
check_same "$SRC" "$WORK/r-gze/data.bin"
check_same "$SRC" "$WORK/r-zip/data.bin"
check_same "$SRC" "$WORK/r-zipaes/data.bin"
check_same "$SRC" "$WORK/r-copy/data.bin"
check_same "$SRC" "$WORK/cp.bin"
check_same "$SRC" "$WORK/r-enc/data.bin"
rm -rf "$WORK"/r-* "$WORK/tool.out" "$WORK/cp.bin"

# ---- report -----------------------------------------------------------------------------------
line() {  # label key
  local v=${R[$2]}
  printf '  %-44s %8s s  %7s MB/s  cpu %7s s  peak %7s MiB\n' "$1" "$(field "$v" 1)" \
    "$(mbps "$(field "$v" 1)")" "$(field "$v" 2)" "$(mib_of_kib "$(field "$v" 3)")"
}
sec() { field "${R[$1]}" 1; }

echo
echo "Times (wall clock, best of $REPEATS rounds; MB/s of the $SIZE_MIB MiB of plain data):"
line "engine-cli gzip --level 6"                 gz_ours
line "engine-cli gzip --level 6 --progress"      gz_progress
line "gzip -6 -c"                                gz_tool
line "engine-cli restore .gz"                    gunz_ours
line "gzip -dc (same file)"                      gunz_tool
line "engine-cli gzip --password (.gze)"         gze
line "engine-cli restore .gze"                   ungze
line "engine-cli zip"                            zip
line "engine-cli restore .zip"                   unzip
line "engine-cli zip --password (AES)"           zipaes
line "engine-cli restore AES .zip"               unzipaes
line "engine-cli encrypt (.enc)"                 enc
line "engine-cli restore .enc"                   unenc
line "engine-cli restore of a plain file (copy)" copy
line "cp"                                        cp
echo
echo "Sizes: source $(stat -c %s "$SRC"), engine .gz $(stat -c %s "$WORK/ours.gz"), gzip -6 $(stat -c %s "$WORK/tool.gz"), .gze $(stat -c %s "$WORK/ours.gze"), .zip $(stat -c %s "$WORK/plain.zip"), AES .zip $(stat -c %s "$WORK/aes.zip")"
echo
echo "Ratios (goal):"
printf '  gzip writer / gzip -6                 %s  (<= 1.10)\n' "$(ratio "$(sec gz_ours)" "$(sec gz_tool)")"
printf '  gunzip worker / gzip -dc              %s  (<= 1.10)\n' "$(ratio "$(sec gunz_ours)" "$(sec gunz_tool)")"
printf '  gzip writer with progress / without   %s\n' "$(ratio "$(sec gz_progress)" "$(sec gz_ours)")"
printf '  .gze / .gz write                      %s  (< 1.25)\n' "$(ratio "$(sec gze)" "$(sec gz_ours)")"
printf '  .gze / .gz restore                    %s  (< 1.25)\n' "$(ratio "$(sec ungze)" "$(sec gunz_ours)")"
printf '  AES zip / zip write                   %s  (< 1.25)\n' "$(ratio "$(sec zipaes)" "$(sec zip)")"
printf '  AES zip / zip restore                 %s  (< 1.25)\n' "$(ratio "$(sec unzipaes)" "$(sec unzip)")"
printf '  .enc write / engine copy              %s  (plain data: encryption is all the work)\n' "$(ratio "$(sec enc)" "$(sec copy)")"
printf '  .enc restore / engine copy            %s\n' "$(ratio "$(sec unenc)" "$(sec copy)")"

# ---- peak memory against the file size ---------------------------------------------------------
rm -f "$WORK"/*.gz "$WORK"/*.gze "$WORK"/*.zip "$WORK"/*.enc
echo
echo "Peak memory (max RSS, MiB) by file size:"
SIZES="$RSS_SIZES $SIZE_MIB"
printf '  %-30s' "command"
for s in $SIZES; do printf ' %8s' "${s}MiB"; done
echo
declare -A M
for s in $SIZES; do
  if [ "$s" = "$SIZE_MIB" ]; then
    f="$SRC"
  else
    f="$WORK/small-$s.bin"
    make_data "$s" "$f"
  fi
  d="$WORK/rss-$s"
  mkdir -p "$d"
  base="$(basename "$f")"
  run_timed t "$CLI" gzip "$f" "$d/$base.gz";                                M[gz,$s]=$(field "$t" 3)
  run_timed t "$CLI" restore "$d/$base.gz" "$d/gz";                           M[ungz,$s]=$(field "$t" 3)
  run_timed t "$CLI" gzip "$f" "$d/$base.gze" --password "$PASSWORD";         M[gze,$s]=$(field "$t" 3)
  run_timed t "$CLI" restore "$d/$base.gze" "$d/gze" --password "$PASSWORD";  M[ungze,$s]=$(field "$t" 3)
  run_timed t "$CLI" zip "$f" "$d/$base.zip" --password "$PASSWORD";          M[zip,$s]=$(field "$t" 3)
  run_timed t "$CLI" restore "$d/$base.zip" "$d/zip" --password "$PASSWORD";  M[unzip,$s]=$(field "$t" 3)
  run_timed t "$CLI" encrypt "$f" "$d/$base.enc" --password "$PASSWORD";      M[enc,$s]=$(field "$t" 3)
  run_timed t "$CLI" restore "$d/$base.enc" "$d/enc" --password "$PASSWORD";  M[unenc,$s]=$(field "$t" 3)
  run_timed t bash -c 'exec gzip -6 -c "$1" > "$2"' _ "$f" "$d/tool.gz";      M[tool,$s]=$(field "$t" 3)
  rm -rf "$d"
  if [ "$f" != "$SRC" ]; then rm -f "$f"; fi
done
for k in gz:"gzip" ungz:"restore .gz" gze:"gzip --password" ungze:"restore .gze" \
         zip:"zip --password" unzip:"restore AES .zip" enc:"encrypt" unenc:"restore .enc" \
         tool:"gzip -6 -c (the tool)"; do
  key=${k%%:*}
  printf '  %-30s' "${k#*:}"
  for s in $SIZES; do printf ' %8s' "$(mib_of_kib "${M[$key,$s]}")"; done
  echo
done
