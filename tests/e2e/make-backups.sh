#!/usr/bin/env bash
# Builds, in a given folder, one backup of every kind that Quillory writes and Mendral restores,
# each with the tree a restore of it must give, for a trial of Mendral through its window.
#
#   make-backups.sh OUTDIR [ENGINE_CLI]
#
# ENGINE_CLI defaults to build/bin/engine-cli of this tree. Needs 7zz, zip, touch -d and
# /usr/bin/python3 with python3-cryptography. Every time below is UTC: run Mendral with TZ=UTC
# so that the DOS times of zip members read back as written. OUTDIR gets, per case NAME:
#   NAME/backup/...    the backup as Quillory lays it out
#   NAME/expected/...  the tree the restore gives (contents and modification times)
# and OUTDIR/cases.tsv, one line per case: name, way, source (relative to OUTDIR), settings,
# password ("-" for none; the settings too). The settings are words: gz, zip (the unpack boxes checked),
# bak=ignore|exclude|use, date=YYYY-MM-DD (the backup-copy date, or the schedule's date),
# drive=ID, select=NAME,NAME (files chosen in the list; for the zip page the members left
# checked; "newest" keeps the page's own choice of the newest versions), perdir (zip archives
# per directory).
#
# | case             | the backup                                                     | restored by                                      | expected                                                      |
# |------------------|----------------------------------------------------------------|--------------------------------------------------|---------------------------------------------------------------|
# | dir-plain        | folder copy: nested folders, blanks, non-ASCII names, empty file | whole directory                                  | the same tree and times                                       |
# | dir-bak-ignore   | folder copy with backup copies a.txt.bak-1, .bak-2             | whole directory, backup copies ignored           | every file under its own name                                 |
# | dir-bak-exclude  | the same                                                       | whole directory, backup copies excluded          | no .bak-N file                                                |
# | dir-bak-use      | a.txt (7 May) with copies of 4 and 2 May, b.txt               | whole directory, backup copies up to 5 May       | a.txt = the copy of 4 May, with its time                      |
# | dir-gz           | compressed folder copy (.gz)                                   | whole directory, gz/gze                          | the files unpacked                                            |
# | dir-gze          | compressed and encrypted folder copy (.gze)                    | whole directory, gz/gze, password                | the files unpacked                                            |
# | dir-enc          | encrypted folder copy (.enc)                                   | whole directory, password                        | the files decrypted                                           |
# | dir-zip1         | folder copy of single-member zip files                         | whole directory, zip files                       | the files unpacked                                            |
# | dir-zip1-aes     | the same, AES-encrypted members                                | whole directory, zip files, password             | the files unpacked                                            |
# | dir-gz-bak-use   | .gz copy with compressed backup copies a.txt.bak-N.gz          | whole directory, gz/gze, backup copies to 5 May  | a.txt = the newest version up to 5 May                        |
# | dir-gz-asis      | .gz folder copy                                                | whole directory, gz/gze unchecked                | the .gz files copied as they are                              |
# | sel-plain        | folder copy of three files                                     | selected files: two of them                      | the two chosen files                                          |
# | sel-gz           | a .gz file beside others                                       | selected files: the .gz, gz/gze                  | the file unpacked                                             |
# | sel-gze          | a .gze file                                                    | selected files, gz/gze, password                 | the file unpacked                                             |
# | sel-enc          | an .enc file                                                   | selected files, password                         | the file decrypted                                            |
# | sel-zip1-aes     | a single-member AES zip file                                   | selected files, zip files, password              | the file unpacked                                             |
# | sched-latest     | dated folders of three scheduled runs                          | files from schedule, date after the last run     | the newest version of every file                              |
# | sched-upto       | the same                                                       | files from schedule up to the second run's day   | the versions of the first two runs; a later file left out     |
# | sched-drive      | dated folders with drive folders DrvE and DrvF                 | files from schedule, drive id DrvE               | DrvE's files only                                             |
# | sched-gz         | dated folders of compressed runs (.gz)                         | files from schedule, gz/gze                      | the newest version of every file, unpacked                    |
# | zip-single       | one zip archive (7zz) with folders, blanks and non-ASCII names | zip page, single archive, all checked            | the archive's tree                                            |
# | zip-aes          | one AES-256 zip archive (7zz)                                  | zip page, password                               | the archive's tree                                            |
# | zip-encnames     | AES archive with encrypted member names                        | zip page, password (asked on opening)            | the archive's tree under the real names                       |
# | zip-segments     | a segmented archive (zip -s: .z01, .z02, .zip)                 | zip page, single archive                         | the archive's tree                                            |
# | zip-perdir       | an archive per folder (backup.zip; one folder without), versions of one file in one archive | zip page, archives per directory, newest checked | the tree with the newest version of each file |
# | arc-whole        | one zip archive holding two versions of one file               | whole directory, the archive as the folder       | the archive's tree with the newest version                    |
# | arc-folder       | one zip archive (7zz)                                          | whole directory, a folder inside the archive     | that folder's members under their full paths                  |
set -euo pipefail

out=${1:?usage: make-backups.sh OUTDIR [ENGINE_CLI]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli=${2:-$here/../../build/bin/engine-cli}
mkzip="$here/make_zip.py"
export TZ=UTC
pw=sesame-42
mkdir -p "$out"
out=$(cd "$out" && pwd)
: >"$out/cases.tsv"

# put FILE TIME TEXT: writes TEXT (with a newline) into FILE and gives it TIME.
put() {
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$3" >"$1"
  touch -d "$2" "$1"
}
# same FROM TO: copies a file with its time.
same() { mkdir -p "$(dirname "$2")"; cp -p "$1" "$2"; }
# case NAME WAY SOURCE SETTINGS PASSWORD
case_line() { printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${4:--}" "$5" >>"$out/cases.tsv"; }
# pack KIND SRC DST [password]: a single-file backup by the engine's writer, with the source's
# time on the written file as Quillory leaves it.
pack() {
  local kind=$1 src=$2 dst=$3
  mkdir -p "$(dirname "$dst")"
  case $kind in
    gz) "$cli" gzip "$src" "$dst" >/dev/null ;;
    gze) "$cli" gzip "$src" "$dst" --password "$pw" >/dev/null ;;
    enc) "$cli" encrypt "$src" "$dst" --password "$pw" >/dev/null ;;
    zip) "$cli" zip "$src" "$dst" >/dev/null ;;
    zip-aes) "$cli" zip "$src" "$dst" --password "$pw" >/dev/null ;;
  esac
  touch -r "$src" "$dst"
}
# A small tree of plain files with blanks and non-ASCII names: the originals of most cases.
originals() {
  local d=$1
  put "$d/top.txt" "2024-04-01 08:00:00" "top level"
  put "$d/Übersicht März.txt" "2024-04-02 09:30:00" "Ωmega und Größe"
  put "$d/docs/letter 1.txt" "2024-04-03 10:00:00" "a letter"
  put "$d/docs/deep/ñandú.dat" "2024-04-04 11:00:00" "$(head -c 3000 /dev/zero | tr '\0' 'q')"
  mkdir -p "$d/docs/deep"
  : >"$d/docs/empty.txt"
  touch -d "2024-04-05 12:00:00" "$d/docs/empty.txt"
}
# packed_tree KIND FROM TO EXT: every file of FROM written as KIND into TO with EXT appended.
packed_tree() {
  local kind=$1 from=$2 to=$3 ext=$4 f
  (cd "$from" && find . -type f -printf '%P\n') | while IFS= read -r f; do
    pack "$kind" "$from/$f" "$to/$f$ext"
  done
}

# ---- whole directory ----
c=$out/dir-plain
originals "$c/backup"
cp -a "$c/backup" "$c/expected"
case_line dir-plain dir dir-plain/backup "" -

for mode in ignore exclude; do
  c=$out/dir-bak-$mode
  put "$c/backup/a.txt" "2024-05-07 10:00:00" "a, current"
  put "$c/backup/a.txt.bak-1" "2024-05-04 10:00:00" "a, copy 1"
  put "$c/backup/a.txt.bak-2" "2024-05-02 10:00:00" "a, copy 2"
  put "$c/backup/sub dir/b.txt" "2024-05-01 10:00:00" "b"
  put "$c/backup/sub dir/b.txt.bak-1" "2024-04-30 10:00:00" "b, copy 1"
  cp -a "$c/backup" "$c/expected"
  [ $mode = exclude ] && rm "$c/expected/a.txt.bak-1" "$c/expected/a.txt.bak-2" \
    "$c/expected/sub dir/b.txt.bak-1"
  case_line dir-bak-$mode dir dir-bak-$mode/backup "bak=$mode" -
done

c=$out/dir-bak-use
put "$c/backup/a.txt" "2024-05-07 10:00:00" "a, current (too new)"
put "$c/backup/a.txt.bak-1" "2024-05-04 10:00:00" "a, copy of 4 May"
put "$c/backup/a.txt.bak-2" "2024-05-02 10:00:00" "a, copy of 2 May"
put "$c/backup/b.txt" "2024-05-01 10:00:00" "b, only version"
put "$c/backup/late.txt" "2024-05-06 00:00:00" "made after the date"
put "$c/backup/sub/c.txt" "2024-05-05 23:59:58" "c, on the day itself"
put "$c/backup/sub/c.txt.bak-1" "2024-05-03 10:00:00" "c, older copy"
same "$c/backup/a.txt.bak-1" "$c/expected/a.txt"
same "$c/backup/b.txt" "$c/expected/b.txt"
same "$c/backup/sub/c.txt" "$c/expected/sub/c.txt"
case_line dir-bak-use dir dir-bak-use/backup "bak=use date=2024-05-05" -

for kind in gz gze enc zip1 zip1-aes; do
  c=$out/dir-$kind
  originals "$c/expected"
  case $kind in
    gz) packed_tree gz "$c/expected" "$c/backup" .gz; set="gz" ;;
    gze) packed_tree gze "$c/expected" "$c/backup" .gze; set="gz" ;;
    enc) packed_tree enc "$c/expected" "$c/backup" .enc; set="" ;;
    zip1) packed_tree zip "$c/expected" "$c/backup" .zip; set="zip" ;;
    zip1-aes) packed_tree zip-aes "$c/expected" "$c/backup" .zip; set="zip" ;;
  esac
  case $kind in gze | enc | zip1-aes) p=$pw ;; *) p=- ;; esac
  case_line "dir-$kind" dir "dir-$kind/backup" "$set" "$p"
done

c=$out/dir-gz-bak-use
t=$(mktemp -d)
put "$t/a.txt" "2024-05-07 10:00:00" "a, current (too new)"
put "$t/a.txt.bak-1" "2024-05-04 10:00:00" "a, copy of 4 May"
put "$t/a.txt.bak-2" "2024-05-02 10:00:00" "a, copy of 2 May"
put "$t/Köln/b.txt" "2024-05-01 10:00:00" "b, only version"
packed_tree gz "$t" "$c/backup" .gz
same "$t/a.txt.bak-1" "$c/expected/a.txt"
same "$t/Köln/b.txt" "$c/expected/Köln/b.txt"
rm -rf "$t"
case_line dir-gz-bak-use dir dir-gz-bak-use/backup "gz bak=use date=2024-05-05" -

c=$out/dir-gz-asis
t=$(mktemp -d)
originals "$t"
packed_tree gz "$t" "$c/backup" .gz
rm -rf "$t"
cp -a "$c/backup" "$c/expected"
case_line dir-gz-asis dir dir-gz-asis/backup "" -

# ---- selected files ----
c=$out/sel-plain
put "$c/backup/one file.txt" "2024-04-01 08:00:00" "one"
put "$c/backup/zwei ß.txt" "2024-04-02 08:00:00" "two"
put "$c/backup/three.txt" "2024-04-03 08:00:00" "three"
same "$c/backup/one file.txt" "$c/expected/one file.txt"
same "$c/backup/zwei ß.txt" "$c/expected/zwei ß.txt"
case_line sel-plain files sel-plain/backup "select=one file.txt,zwei ß.txt" -

for kind in gz gze enc zip1-aes; do
  c=$out/sel-$kind
  put "$c/expected/Bericht Ä.txt" "2024-04-10 14:00:00" "the report, $kind"
  put "$c/backup/other.txt" "2024-04-09 14:00:00" "not chosen"
  case $kind in
    gz) e=.gz; w=gz; set=gz; p=- ;;
    gze) e=.gze; w=gze; set=gz; p=$pw ;;
    enc) e=.enc; w=enc; set=""; p=$pw ;;
    zip1-aes) e=.zip; w=zip-aes; set=zip; p=$pw ;;
  esac
  pack $w "$c/expected/Bericht Ä.txt" "$c/backup/Bericht Ä.txt$e"
  case_line "sel-$kind" files "sel-$kind/backup" "$set select=Bericht Ä.txt$e" "$p"
done

# ---- files from schedule: Source\Run\[Drive\]Tree ----
# sched_runs DIR [EXT]: three runs; with EXT ".gz" the files are compressed.
sched_runs() {
  local d=$1 ext=${2:-} t
  t=$(mktemp -d)
  put "$t/R1/a.txt" "2024-05-01 10:00:00" "a, run 1"
  put "$t/R1/docs/b ö.txt" "2024-05-01 10:00:00" "b, run 1"
  put "$t/R2/a.txt" "2024-05-03 10:00:00" "a, run 2"
  put "$t/R3/a.txt" "2024-05-08 10:00:00" "a, run 3"
  put "$t/R3/docs/b ö.txt" "2024-05-08 10:00:00" "b, run 3"
  put "$t/R3/new.txt" "2024-05-08 10:00:00" "new in run 3"
  local run f
  for run in R1 R2 R3; do
    local name=$run
    case $run in R1) name=20240501 ;; R2) name=20240503 ;; R3) name=20240508 ;; esac
    if [ -n "$ext" ]; then
      packed_tree gz "$t/$run" "$d/$name" "$ext"
    else
      mkdir -p "$d/$name"
      cp -a "$t/$run/." "$d/$name/"
    fi
  done
  mv "$t" "$d.versions"
}
c=$out/sched-latest
sched_runs "$c/backup"
same "$c/backup.versions/R3/a.txt" "$c/expected/a.txt"
same "$c/backup.versions/R3/docs/b ö.txt" "$c/expected/docs/b ö.txt"
same "$c/backup.versions/R3/new.txt" "$c/expected/new.txt"
rm -rf "$c/backup.versions"
case_line sched-latest sched sched-latest/backup "date=2024-05-10" -

c=$out/sched-upto
sched_runs "$c/backup"
same "$c/backup.versions/R2/a.txt" "$c/expected/a.txt"
same "$c/backup.versions/R1/docs/b ö.txt" "$c/expected/docs/b ö.txt"
rm -rf "$c/backup.versions"
case_line sched-upto sched sched-upto/backup "date=2024-05-03" -

c=$out/sched-drive
put "$c/backup/20240501/DrvE/e.txt" "2024-05-01 10:00:00" "e, run 1"
put "$c/backup/20240501/DrvF/f.txt" "2024-05-01 10:00:00" "f, run 1"
put "$c/backup/20240502/DrvE/e.txt" "2024-05-02 10:00:00" "e, run 2"
put "$c/backup/20240502/DrvE/sub/g.txt" "2024-05-02 10:00:00" "g, run 2"
put "$c/backup/20240502/DrvF/f.txt" "2024-05-02 10:00:00" "f, run 2"
same "$c/backup/20240502/DrvE/e.txt" "$c/expected/e.txt"
same "$c/backup/20240502/DrvE/sub/g.txt" "$c/expected/sub/g.txt"
case_line sched-drive sched sched-drive/backup "date=2024-05-10 drive=DrvE" -

c=$out/sched-gz
sched_runs "$c/backup" .gz
same "$c/backup.versions/R3/a.txt" "$c/expected/a.txt"
same "$c/backup.versions/R3/docs/b ö.txt" "$c/expected/docs/b ö.txt"
same "$c/backup.versions/R3/new.txt" "$c/expected/new.txt"
rm -rf "$c/backup.versions"
case_line sched-gz sched sched-gz/backup "gz date=2024-05-10" -

# ---- zip page ----
# sevenzip ARCHIVE DIR [password]: an archive of DIR's contents written by 7zz (UTF-8 names).
sevenzip() {
  local zip=$1 dir=$2
  shift 2
  (cd "$dir" && 7zz a -tzip -mcu=on "$@" "$zip" . >/dev/null)
}
c=$out/zip-single
originals "$c/expected"
mkdir -p "$c/backup"
sevenzip "$c/backup/backup 1.zip" "$c/expected"
case_line zip-single zip "zip-single/backup/backup 1.zip" "" -

c=$out/zip-aes
originals "$c/expected"
mkdir -p "$c/backup"
sevenzip "$c/backup/secret.zip" "$c/expected" -mem=AES256 "-p$pw"
case_line zip-aes zip zip-aes/backup/secret.zip "" "$pw"

c=$out/zip-encnames
put "$c/expected/Geheim/Brief an Jörg.txt" "2024-04-20 10:00:00" "Lieber Jörg"
put "$c/expected/Liste.txt" "2024-04-21 10:00:00" "eins zwei drei"
mkdir -p "$c/backup"
python3 "$mkzip" "$c/backup/names.zip" --password "$pw" --encrypt-names \
  "Geheim/=@2024-04-20 10:00:00" \
  "Geheim/Brief an Jörg.txt=$c/expected/Geheim/Brief an Jörg.txt@2024-04-20 10:00:00" \
  "Liste.txt=$c/expected/Liste.txt@2024-04-21 10:00:00"
case_line zip-encnames zip zip-encnames/backup/names.zip "" "$pw"

c=$out/zip-segments
originals "$c/expected"
head -c 300000 /dev/urandom >"$c/expected/docs/noise.bin"
touch -d "2024-04-06 12:00:00" "$c/expected/docs/noise.bin"
mkdir -p "$c/backup"
(cd "$c/expected" && zip -q -r -s 100k "$c/backup/split.zip" .)
case_line zip-segments zip zip-segments/backup/split.zip "" -

# Per directory: every folder holds backup.zip with the versions of its own files.
c=$out/zip-perdir
t=$(mktemp -d)
put "$t/a1" "2024-05-01 10:00:00" "a, 1 May"
put "$t/a2" "2024-05-05 10:00:00" "a, 5 May"
put "$t/a3" "2024-05-03 10:00:00" "a, 3 May"
put "$t/b" "2024-05-02 10:00:00" "b"
put "$t/c1" "2024-05-02 10:00:00" "c in Unterordner, 2 May"
put "$t/c2" "2024-05-04 10:00:00" "c in Unterordner, 4 May"
put "$t/d" "2024-05-03 10:00:00" "d, below a folder without an archive"
mkdir -p "$c/backup/Unterordner ü" "$c/backup/no archive/deeper"
python3 "$mkzip" "$c/backup/backup.zip" "a.txt=$t/a1@2024-05-01 10:00:00" \
  "a.txt=$t/a2@2024-05-05 10:00:00" "a.txt=$t/a3@2024-05-03 10:00:00" "b.txt=$t/b@2024-05-02 10:00:00"
python3 "$mkzip" "$c/backup/Unterordner ü/backup.zip" "c.txt=$t/c2@2024-05-04 10:00:00" \
  "c.txt=$t/c1@2024-05-02 10:00:00"
same "$t/a2" "$c/expected/a.txt"
same "$t/b" "$c/expected/b.txt"
python3 "$mkzip" "$c/backup/no archive/deeper/backup.zip" "d.txt=$t/d@2024-05-03 10:00:00"
same "$t/c2" "$c/expected/Unterordner ü/c.txt"
same "$t/d" "$c/expected/no archive/deeper/d.txt"
rm -rf "$t"
case_line zip-perdir zip zip-perdir/backup/backup.zip "perdir select=newest" -

# ---- whole directory inside an archive ----
c=$out/arc-whole
t=$(mktemp -d)
put "$t/v1" "2024-05-01 10:00:00" "report, 1 May"
put "$t/v2" "2024-05-06 10:00:00" "report, 6 May"
put "$t/x" "2024-05-02 10:00:00" "x in Ordner"
mkdir -p "$c/backup"
python3 "$mkzip" "$c/backup/versions.zip" "Ordner/=@2024-05-02 10:00:00" \
  "Ordner/x ä.txt=$t/x@2024-05-02 10:00:00" "report.txt=$t/v2@2024-05-06 10:00:00" \
  "report.txt=$t/v1@2024-05-01 10:00:00"
same "$t/v2" "$c/expected/report.txt"
same "$t/x" "$c/expected/Ordner/x ä.txt"
rm -rf "$t"
case_line arc-whole dir arc-whole/backup/versions.zip "" -

c=$out/arc-folder
t=$(mktemp -d)
originals "$t"
mkdir -p "$c/backup"
sevenzip "$c/backup/archive.zip" "$t"
mkdir -p "$c/expected"
cp -a "$t/docs" "$c/expected/docs"
rm -rf "$t"
case_line arc-folder dir arc-folder/backup/archive.zip/docs "" -

echo "$(wc -l <"$out/cases.tsv") cases in $out"
