#!/usr/bin/env bash
# Opening a large zip archive on Mendral's zip page (entry list, folder tree with counts, the
# first folder's file index) against listing it with "7zz l". The archive holds FILES members in
# FOLDERS folders (50 top folders with the rest below them), made by Debian's python3 zipfile.
# Reports seconds (best of REPEATS), the ratio, the peak resident memory, and the time of
# toggling one lowest folder.
#   FILES (100000)  FOLDERS (5000)  REPEATS (3)  ZIPPAGE_BENCH (build/bin/zippage-bench)  TMPDIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FILES="${FILES:-100000}"
FOLDERS="${FOLDERS:-5000}"
REPEATS="${REPEATS:-3}"
ZIPPAGE_BENCH="${ZIPPAGE_BENCH:-$ROOT/build/bin/zippage-bench}"
[ -x "$ZIPPAGE_BENCH" ] || { echo "zippage-bench not found: $ZIPPAGE_BENCH (build it first)" >&2; exit 1; }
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

# shellcheck source=bench/benchlib.sh
source "$ROOT/bench/benchlib.sh"

read -r ours oursRss < <(measure "$ZIPPAGE_BENCH" "$WORK/big.zip")
cat "$WORK/out.txt"
read -r theirs theirsRss < <(measure 7zz l "$WORK/big.zip")
grep -q "$FILES files" "$WORK/out.txt" || { echo "7zz l did not list $FILES files" >&2; exit 1; }

printf 'zip page open: %6.2f s  peak %7d KiB\n' "$ours" "$oursRss"
printf '7zz l:         %6.2f s  peak %7d KiB\n' "$theirs" "$theirsRss"
awk "BEGIN{printf \"ratio zip page / 7zz l: %.2f\n\", $ours / $theirs}"
"$ZIPPAGE_BENCH" "$WORK/big.zip" 100 | tail -2
