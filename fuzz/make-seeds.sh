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
mkdir -p "$OUT"/{zip_fuzzer,single_fuzzer,ini_fuzzer,pwcipher_fuzzer,filter_fuzzer,cmdline_fuzzer,argquote_fuzzer,textfile_fuzzer,taskxml_fuzzer,mime_fuzzer,cronblock_fuzzer,smtpreply_fuzzer,pxj_fuzzer,trovikini_fuzzer,tbprofiles_fuzzer,zelvaneini_fuzzer}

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
# One folder 24,000 levels deep.
with zipfile.ZipFile(w + "/deep.zip", "w") as z:
    z.writestr("a/" * 24000, b"")
PY
seed zip_fuzzer ours 00 "$WORK/ours.zip"
seed zip_fuzzer ours-aes 00 "$WORK/ours-aes.zip"
seed zip_fuzzer infozip 00 "$WORK/infozip.zip"
seed zip_fuzzer python 00 "$WORK/python.zip"
seed zip_fuzzer deep 00 "$WORK/deep.zip"

# INI files: UTF-16LE with byte-order mark as the programs write them, and 8-bit text.
printf '[Unicode]\r\nEncoding=UTF-16LE\r\n[Global]\r\nLogName=backup\r\nDestination=/mnt/backup\r\n[Dir000]\r\nVolume=:label:\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$OUT/ini_fuzzer/utf16"
printf '[Config]\nJobDir=/home/user/jobs\nBufferSize=512\n; comment\n[History]\nHistory0=a\n' \
  > "$OUT/ini_fuzzer/plain"
# Kavrin's pending names in the percent form: control characters, line breaks, bytes that are
# not UTF-8.
printf '[Monitor00]\r\nCount=3\r\nFile000=/ctl%%01name.txt\r\nFile001=/caf%%E9%%0A.txt\r\nFile002=/sub/%%FF%%FE\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$OUT/ini_fuzzer/kavrin-names"
# A value holding the lone units U+DCC3 U+DCA4 (the bytes of the UTF-8 of "ae" with dots), the
# escaped and the older escaped form, and paths with "%XX" as users write them.
{ printf '\xff\xfe'; printf '[G]\r\nA=' | iconv -f UTF-8 -t UTF-16LE; printf '\xc3\xdc\xa4\xdc'
  printf '\r\nB=%%//x/%%C3%%A4%%FF\r\nC=//home/m%%FCller\r\nD=/data/ctrl/caf%%E9.buj\r\n' |
    iconv -f UTF-8 -t UTF-16LE; } > "$OUT/ini_fuzzer/escaped-units"

# Settings texts: Ascii85 and hexadecimal forms.
printf '9jqo^BlbD-BleB1DJ+*+F(f,q' > "$OUT/pwcipher_fuzzer/ascii85"
printf '00112233445566778899aabbccddeeff' > "$OUT/pwcipher_fuzzer/hex"

# Filters: expression NUL name, after the control byte.
printf '\x01*.txt|+sub*\0dir/sub/readme.txt' > "$OUT/filter_fuzzer/masks"
printf '\x05\\d{4}-\\d\\d|^log\0log-2024-05.txt' > "$OUT/filter_fuzzer/regex"

printf '"C:\\Program Files\\prog.exe" /a:"b c" d\\\\"e f" ""x' > "$OUT/cmdline_fuzzer/quotes"
# Arguments separated by NUL bytes: quotes, blanks and backslashes before quotes and at the end.
printf 'z\\" /end:restart \\"w.qyj\0my set\\\0/ini:/x y/q.ini\0\0a""b\\\\"' \
  > "$OUT/argquote_fuzzer/quotes"
# The wizard's stored arguments after the byte that chooses kind and folder: files that look
# like options, unknown options in every form.
printf '\x00/srv/tasks//end:restart "/srv/tasks/my task.buj" -/x --par /prompt:error /wait:9 /k:"v w"' \
  > "$OUT/argquote_fuzzer/wizard"
printf '\x05/t/./a.buj ./-b.buj /end:log /suspend:hib /ini:"/x y/q.ini" /logmode:2 /erractions:3' \
  > "$OUT/argquote_fuzzer/wizard-end"
# Short texts that once came back changed: a root file with an unclosed quote, a lone line end.
printf '\x00/./"' > "$OUT/argquote_fuzzer/wizard-quote"
printf '\x04\n' > "$OUT/argquote_fuzzer/wizard-lineend"
# The page's fields as typed (task list, parameters, settings file, split at U+001F).
printf '\x01a.buj,"b c.buj"\x1f-/x "/k:v w" --y\x1f/etc/q.ini' \
  > "$OUT/argquote_fuzzer/wizard-page"

# Text files of the viewer: control byte (code page, end, limit), then the file.
printf '\x00Trovik - run 1\r\n  *** error\r\n' > "$OUT/textfile_fuzzer/ansi"
{ printf '\x38\xff\xfe'; printf 'line 1\r\nline 2 \xc3\xa4\r\nline 3\r\n' | iconv -f UTF-8 -t UTF-16LE; } \
  > "$OUT/textfile_fuzzer/utf16-end"
printf '\x22\xef\xbb\xbfZ\xc3\xbcrich\nzwei\n' > "$OUT/textfile_fuzzer/utf8"
printf '\x03\x8f\xe0\xa8\xa2\xa5\xe2\r\n\xa0\r\n' > "$OUT/textfile_fuzzer/cp866"
# Task XML: a definition with the calendar triggers, a repetition and a program action.
cat > "$OUT/taskxml_fuzzer/calendar" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Task version="1.4" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo><Date>2024-03-05T08:30:00</Date><Author>anna</Author></RegistrationInfo>
  <Triggers>
    <CalendarTrigger><StartBoundary>2024-03-05T08:30:00+01:00</StartBoundary>
      <Repetition><Interval>PT30M</Interval><Duration>P1DT6H</Duration></Repetition>
      <ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay></CalendarTrigger>
    <CalendarTrigger><StartBoundary>2024-03-05T08:30:00</StartBoundary>
      <ScheduleByMonth><DaysOfMonth><Day>1</Day><Day>Last</Day></DaysOfMonth><Months><May/></Months></ScheduleByMonth></CalendarTrigger>
    <CalendarTrigger><StartBoundary>2024-03-05T08:30:00Z</StartBoundary>
      <ScheduleByMonthDayOfWeek><Weeks><Week>2</Week><Week>Last</Week></Weeks><DaysOfWeek><Friday/></DaysOfWeek></ScheduleByMonthDayOfWeek></CalendarTrigger>
    <TimeTrigger><StartBoundary>2027-03-05T08:30:00</StartBoundary></TimeTrigger>
    <LogonTrigger><UserId>anna</UserId></LogonTrigger>
  </Triggers>
  <Settings><ExecutionTimeLimit>PT72H</ExecutionTimeLimit><MultipleInstancesPolicy>Queue</MultipleInstancesPolicy></Settings>
  <Actions Context="Author"><Exec><Command>"/usr/bin/zelvane"</Command><Arguments>/force "a b"</Arguments></Exec></Actions>
</Task>
XML
# The cron block: task XML, a NUL byte, the user's crontab. A table with the user's own lines
# (one not UTF-8, blank lines at the end) and our block with another task's line; a trigger
# without months beside a daily one, into a table with a stray "# BEGIN" line after our block.
{ cat "$OUT/taskxml_fuzzer/calendar"; printf '\0'
  printf 'MAILTO=me\n# caf\xe9\n*/5 * * * * /usr/bin/true\n\n'
  printf '# BEGIN QuilloryCompanions tasks\n0 1 * * * true # qytask-0123456789abcdef\n'
  printf '# END QuilloryCompanions tasks\n\n\n'; } > "$OUT/cronblock_fuzzer/table"
{ cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Task version="1.4" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Triggers>
    <CalendarTrigger><StartBoundary>2024-03-05T08:30:00</StartBoundary>
      <ScheduleByMonthDayOfWeek><Weeks><Week>1</Week></Weeks><DaysOfWeek><Friday/></DaysOfWeek></ScheduleByMonthDayOfWeek></CalendarTrigger>
    <CalendarTrigger><StartBoundary>2024-03-05T06:30:00</StartBoundary>
      <ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>
  </Triggers>
  <Actions Context="Author"><Exec><Command>/usr/bin/zelvane</Command></Exec></Actions>
</Task>
XML
  printf '\0# BEGIN QuilloryCompanions tasks\n# END QuilloryCompanions tasks\n'
  printf '# BEGIN QuilloryCompanions tasks\n5 5 * * * echo mine'; } > "$OUT/cronblock_fuzzer/stray"
# Mail texts one a line: subject, sender name, recipients, a header value, reply addresses, body.
printf '%s\n' 'Bericht über die Sicherung' 'Jürgen "J" Müller' 'a@x.org, "Doe, Jane" <j@x.org>' \
  'value =?UTF-8?B?eA==?=' 'Anna <anna@x.org>' '.line' 'Grüße' > "$OUT/mime_fuzzer/mail"
# An SMTP session's trace: greeting, capabilities, an AUTH exchange, a refused recipient.
printf '%s\n' 'S220 mail.example.org ESMTP' 'CEHLO host' 'S250-mail.example.org' \
  'S250-AUTH LOGIN PLAIN CRAM-SHA1' 'S250 SIZE 1000' 'CAUTH LOGIN' 'S334 VXNlcm5hbWU6' \
  'CdXNlcg==' 'S334 UGFzc3dvcmQ6' 'CUGE1NS13b3Jk' 'S235 2.7.0 ok' 'CMAIL FROM:<a@x.org>' \
  'S250 ok' 'CRCPT TO:<b@x.org>' 'S550 5.1.1 no such user' '*  Connected' \
  > "$OUT/smtpreply_fuzzer/session"

# The programs' own files, UTF-16LE with byte-order mark as they write them (utf16 FILE < TEXT).
utf16() { iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$1"; }
# A Pholix task: a device, two folders, a time slot and a filter.
printf '%s\r\n' '[Unicode]' 'Encoding=UTF-16LE' 'Program=Pholix' '[Config]' 'DeviceName=Camera' \
  'DeviceSerial=0123' 'Destination=/backup/%device%/%date%' 'Overwrite=1' 'Compress=1' \
  'CompressAsZip=1' 'NoCompTypes=jpg;zip;7z' 'DirCount=2' '[Directories]' 'Dir00=Card\DCIM' \
  'Dir01=Card\DCIM\100\deep' '[TimeSlot]' 'TimeMode=3' 'DateFrom=2025-03-14' 'DateTo=2025-04-01' \
  'DayTime=06:00:00' 'Days=127' '[FileFilter]' 'FilterMode=1' 'Filter=*.jpg' \
  | utf16 "$OUT/pxj_fuzzer/camera"
# Trovik's groups: one with three task files (one switched off), one without a name.
printf '%s\r\n' '[Config]' 'TaskCount=3' 'LastTask=Daily' '[Task00]' 'Description=Daily' \
  'Username=corp\ann' 'Parallel=1' 'StartDelay=10' 'Count=3' 'TaskFile00=/home/ann/a.buj' \
  'TaskFile01=#/home/ann/b b.buj' 'TaskFile02=/home/ann/gone.buj' '[Task02]' 'StatusWindow=2' \
  '[Mail]' 'SMTP=mail.example.org' 'Port=587' 'Recipients=ann@example.org' 'UseTLS=1' 'Enabled=1' \
  | utf16 "$OUT/trovikini_fuzzer/groups"
# Thunderbird's registry: profiles.ini, NUL, installs.ini.
{ printf '[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/b.work\n\n'
  printf '[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/a.default\nDefault=1\n\n'
  printf '[InstallABC]\nDefault=Profiles/a.default\nLocked=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n'
  printf '\0[ABC]\nDefault=Profiles/a.default\nLocked=1\n'; } > "$OUT/tbprofiles_fuzzer/two-profiles"
{ printf '\xef\xbb\xbf[Profile0]\nName=\xc3\x84rger\nIsRelative=0\nPath=%s\nDefault=1\n' /tmp/x
  printf '\0[ABC]\nDefault=/tmp/x\n'; } > "$OUT/tbprofiles_fuzzer/utf8-absolute"
# Zelvane's settings.
printf '%s\r\n' '[Unicode]' 'Encoding=UTF-16LE' '[Config]' 'Top=10' 'Left=20' \
  'BackupDirectory=/backup/mail/%date%' 'MailProfile=default' 'BackupCalendar=1' 'WaitTime=5' \
  'StatusWindow=2' 'ExcludedFiles=lock,.parentlock' 'ExcludedTypes=tmp' \
  | utf16 "$OUT/zelvaneini_fuzzer/config"
