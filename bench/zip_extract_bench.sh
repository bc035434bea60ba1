#!/usr/bin/env bash
# Extracting an AES-256 zip archive made by 7zz: engine-cli extract against 7zz x on the same
# file. Reports seconds (best of REPEATS), the ratio and the peak resident memory.
#   SIZE_MIB (256)  REPEATS (3)  ENGINE_CLI (build-cli-rel/bin/engine-cli)  TMPDIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SIZE_MIB="${SIZE_MIB:-256}"
REPEATS="${REPEATS:-3}"
ENGINE_CLI="${ENGINE_CLI:-$ROOT/build-cli-rel/bin/engine-cli}"
PASSWORD="bench-password"
[ -x "$ENGINE_CLI" ] || { echo "engine-cli not found: $ENGINE_CLI (build Release first)" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "7zz is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/zipbench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src"

# Mixed data in 1 MiB blocks: text-like, random and zero blocks (60/25/15).
python3 - "$WORK/src/data.bin" "$SIZE_MIB" <<'PY'
import os, random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
words = [b"backup", b"restore", b"archive", b"folder", b"segment", b"profile", b"device", b"task"]
with open(path, "wb") as f:
    for i in range(mib):
        r = rng.random()
        if r < 0.60:
            block = b" ".join(rng.choice(words) for _ in range(200000))[: 1 << 20]
            block = block.ljust(1 << 20, b".")
        elif r < 0.85:
            block = os.urandom(1 << 20)
        else:
            block = bytes(1 << 20)
        f.write(block)
PY

( cd "$WORK/src" && 7zz a -tzip -mem=AES256 -p"$PASSWORD" "$WORK/data.zip" data.bin >/dev/null )
echo "archive: $(stat -c %s "$WORK/data.zip") bytes from ${SIZE_MIB} MiB"

# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"
before_each() { rm -rf "$WORK/out"; }

read -r ours oursRss < <(measure "$ENGINE_CLI" extract "$WORK/data.zip" "$WORK/out" --password "$PASSWORD")
cmp "$WORK/src/data.bin" "$WORK/out/data.bin"
read -r theirs theirsRss < <(measure 7zz x -y -p"$PASSWORD" -o"$WORK/out" "$WORK/data.zip")
cmp "$WORK/src/data.bin" "$WORK/out/data.bin"

printf 'engine-cli extract: %6.2f s  peak %6d KiB\n' "$ours" "$oursRss"
printf '7zz x:              %6.2f s  peak %6d KiB\n' "$theirs" "$theirsRss"
awk "BEGIN{printf \"ratio engine-cli / 7zz: %.2f\n\", $ours / $theirs}"
