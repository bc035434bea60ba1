#!/usr/bin/env bash
# Makes the small seed inputs of the fuzz targets: OUT/<target>/<seed>.
# Usage: fuzz/make-seeds.sh OUT [ENGINE_CLI]
# ENGINE_CLI (default build/bin/engine-cli) writes our own .gz, .gze, .enc and zip files; the
# others come from gzip, zip and /usr/bin/python3's zipfile, as users' archives do.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$1"
CLI="${2:-$ROOT/build/bin/engine-cli}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

rm -rf "$OUT"
mkdir -p "$OUT"/{zip_fuzzer,single_fuzzer,ini_fuzzer,pwcipher_fuzzer,filter_fuzzer,cmdline_fuzzer,mime_fuzzer}

printf 'hello hello hello, a small file to restore\n' > "$WORK/small.txt"
head -c 3000 /dev/urandom > "$WORK/random.bin"

# A seed file with a leading control byte (see the target's comment).
seed() { local target="$1" name="$2" control="$3" file="$4"
  { printf "\\x$control"; cat "$file"; } > "$OUT/$target/$name"; }

# Single files: gzip and ours, plain and encrypted (password "fuzz").
gzip -c -n "$WORK/small.txt" > "$WORK/gnu.gz"
cat "$WORK/gnu.gz" "$WORK/gnu.gz" > "$WORK/twomembers.gz"
"$CLI" gzip "$WORK/small.txt" "$WORK/ours.gz" >/dev/null
"$CLI" gzip "$WORK/small.txt" "$WORK/ours.gze" --password fuzz --keymode 1 >/dev/null
"$CLI" encrypt "$WORK/small.txt" "$WORK/ours.enc" --password fuzz --keymode 1 >/dev/null
seed single_fuzzer gnu 00 "$WORK/gnu.gz"
seed single_fuzzer two-members 00 "$WORK/twomembers.gz"
seed single_fuzzer ours-gz 00 "$WORK/ours.gz"
seed single_fuzzer ours-gze 00 "$WORK/ours.gze"
seed single_fuzzer ours-enc 01 "$WORK/ours.enc"

# Zip archives: ours (plain and AES), Info-ZIP's, and python's with zip64 records and a comment.
"$CLI" zip "$WORK/small.txt" "$WORK/ours.zip" >/dev/null
"$CLI" zip "$WORK/small.txt" "$WORK/ours-aes.zip" --password fuzz --keymode 1 >/dev/null
(cd "$WORK" && mkdir -p sub && cp small.txt sub/inner.txt && zip -q -r infozip.zip small.txt sub)
/usr/bin/python3 - "$WORK" <<'PY'
import sys, zipfile
w = sys.argv[1]
with zipfile.ZipFile(w + "/python.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.comment = b"archive comment"
    with z.open("big/zip64.txt", "w", force_zip64=True) as f:
        f.write(b"zip64 member\n" * 20)
    z.writestr("stored.bin", b"\x00\x01\x02" * 10, compress_type=zipfile.ZIP_STORED)
    z.writestr("folder/", b"")
PY
seed zip_fuzzer ours 00 "$WORK/ours.zip"
seed zip_fuzzer ours-aes 00 "$WORK/ours-aes.zip"
seed zip_fuzzer infozip 00 "$WORK/infozip.zip"
seed zip_fuzzer python 00 "$WORK/python.zip"

# INI files: UTF-16LE with byte-order mark as the programs write them, and 8-bit text.
printf '[Unicode]\r\nEncoding=UTF-16LE\r\n[Global]\r\nLogName=backup\r\nDestination=/mnt/backup\r\n[Dir000]\r\nVolume=:label:\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$OUT/ini_fuzzer/utf16"
printf '[Config]\nJobDir=/home/user/jobs\nBufferSize=512\n; comment\n[History]\nHistory0=a\n' \
  > "$OUT/ini_fuzzer/plain"

# Settings texts: Ascii85 and hexadecimal forms.
printf '9jqo^BlbD-BleB1DJ+*+F(f,q' > "$OUT/pwcipher_fuzzer/ascii85"
printf '00112233445566778899aabbccddeeff' > "$OUT/pwcipher_fuzzer/hex"

# Filters: expression NUL name, after the control byte.
printf '\x01*.txt|+sub*\0dir/sub/readme.txt' > "$OUT/filter_fuzzer/masks"
printf '\x05\\d{4}-\\d\\d|^log\0log-2024-05.txt' > "$OUT/filter_fuzzer/regex"

printf '"C:\\Program Files\\prog.exe" /a:"b c" d\\\\"e f" ""x' > "$OUT/cmdline_fuzzer/quotes"

# Mail texts one a line: subject, sender name, recipients, a header value, reply addresses, body.
printf '%s\n' 'Bericht über die Sicherung' 'Jürgen "J" Müller' 'a@x.org, "Doe, Jane" <j@x.org>' \
  'value =?UTF-8?B?eA==?=' 'Anna <anna@x.org>' '.line' 'Grüße' > "$OUT/mime_fuzzer/mail"
