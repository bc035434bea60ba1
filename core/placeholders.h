// Placeholders: words enclosed in "%" in paths, log names and texts, replaced by the date and
// time, rotating counters, user and computer names, folders, environment variables, the
// destination or a volume label. Quillory knows the same words: the programs offer them in the
// placeholder picker, expand those they need and leave the rest in the texts they hand on.
//
// Matching is without regard to case, and every occurrence is replaced. Words that a routine
// does not know stay in the text, so a text can pass through several expansions. The order of
// each list is fixed: the picker and the expansion routines work with positions.
#pragma once

#include <QDateTime>
#include <QLatin1String>
#include <QString>

#include <array>
#include <functional>

// Date placeholders (ExpandDatePlaceholders), in this order: today as yyyy-mm-dd; the ISO 8601
// week-based year, "-" and the ISO week with 2 digits (2024-12-30 gives 2025-01); the short and
// the long day name; the day of the week (Monday = 1); the day of the year (3 digits); the ISO
// week (2 digits); the day of the month (2 digits); the week of the month (weeks begin on
// Monday, the first one holds day 1: 1 .. 6); the month (2 digits); the long month name; the
// year (4 digits); the user's log-on name; the computer's name. Day and month names are the
// stand-alone names of the default locale (QLocale()) with every "." removed.
inline constexpr std::array<QLatin1String, 14> DatePlaceholders{{
    QLatin1String("%date%"), QLatin1String("%yaw%"), QLatin1String("%dow%"),
    QLatin1String("%ldow%"), QLatin1String("%dnw%"), QLatin1String("%day%"),
    QLatin1String("%week%"), QLatin1String("%dom%"), QLatin1String("%wom%"),
    QLatin1String("%month%"), QLatin1String("%lmonth%"), QLatin1String("%year%"),
    QLatin1String("%user%"), QLatin1String("%computer%"),
}};

// Time and counter placeholders (ExpandDatePlaceholders, after the date list): the time as
// hhnnss, hour and minute (2 digits), the day, week, month and version counters in the form the
// picker inserts (the "?" is replaced by the number of the rotation), user and computer name;
// "%volume%" and "%mode%" are Quillory's to fill and are removed.
inline constexpr std::array<QLatin1String, 11> TimePlaceholders{{
    QLatin1String("%time%"), QLatin1String("%hour%"), QLatin1String("%minute%"),
    QLatin1String("%d#?%"), QLatin1String("%w#?%"), QLatin1String("%m#?%"),
    QLatin1String("%v#?%"), QLatin1String("%username%"), QLatin1String("%computername%"),
    QLatin1String("%volume%"), QLatin1String("%mode%"),
}};

// Folder placeholders (ExpandPathPlaceholders): documents, application data, home, desktop,
// favorites (no counterpart: empty), program files, the running program's folder, then user and
// computer names twice.
inline constexpr std::array<QLatin1String, 11> PathPlaceholders{{
    QLatin1String("%perspath%"), QLatin1String("%apppath%"), QLatin1String("%profile%"),
    QLatin1String("%desktop%"), QLatin1String("%favorites%"), QLatin1String("%progfiles%"),
    QLatin1String("%progpath%"), QLatin1String("%username%"), QLatin1String("%computername%"),
    QLatin1String("%user%"), QLatin1String("%computer%"),
}};

// System-folder placeholders (ExpandPathPlaceholders, after the folder list): application data,
// local application data, the all-users folder, the public folder, the program-files folders
// (64-bit, common 64-bit, 32-bit, common 32-bit: from the environment values ProgramW6432,
// CommonProgramW6432, ProgramFiles(x86), CommonProgramFiles(x86) when set), the all-users
// folder again and the home folder.
inline constexpr std::array<QLatin1String, 10> EnvPlaceholders{{
    QLatin1String("%appdata%"), QLatin1String("%localappdata%"),
    QLatin1String("%allusersprofile%"), QLatin1String("%public%"),
    QLatin1String("%programfiles%"), QLatin1String("%commonprogramfiles%"),
    QLatin1String("%programfiles(x86)%"), QLatin1String("%commonprogramfiles(x86)%"),
    QLatin1String("%programdata%"), QLatin1String("%userprofile%"),
}};

// Log-name placeholders (ExpandLogNamePlaceholders): date, time, year and week, year and month
// (yyyy-mm), year, user and computer name, the destination, its drive (the mount point without
// trailing "/") and its volume label.
inline constexpr std::array<QLatin1String, 10> LogNamePlaceholders{{
    QLatin1String("%date%"), QLatin1String("%time%"), QLatin1String("%yaw%"),
    QLatin1String("%yam%"), QLatin1String("%year%"), QLatin1String("%username%"),
    QLatin1String("%computername%"), QLatin1String("%dest%"), QLatin1String("%drive%"),
    QLatin1String("%volume%"),
}};

// Words for mail subjects; Quillory fills them, the programs only insert them.
inline constexpr std::array<QLatin1String, 8> MailPlaceholders{{
    QLatin1String("%taskname%"), QLatin1String("%username%"), QLatin1String("%computername%"),
    QLatin1String("%start%"), QLatin1String("%end%"), QLatin1String("%duration%"),
    QLatin1String("%status%"), QLatin1String("%computer%"),
}};

// Words for programs that Quillory runs before or after a backup; Quillory fills them, the
// programs only insert them (none of them, "%password%" least of all, is ever expanded here).
inline constexpr std::array<QLatin1String, 10> ExecPlaceholders{{
    QLatin1String("%taskname%"), QLatin1String("%dest%"), QLatin1String("%zipname%"),
    QLatin1String("%sysdir%"), QLatin1String("%taskdir%"), QLatin1String("%progpath%"),
    QLatin1String("%username%"), QLatin1String("%password%"), QLatin1String("%logfile%"),
    QLatin1String("%status%"),
}};

// Device placeholders: the device's name, then the date list up to "%year%"; the device backup
// expands them itself.
inline constexpr std::array<QLatin1String, 13> DevicePlaceholders{{
    QLatin1String("%device%"), QLatin1String("%date%"), QLatin1String("%yaw%"),
    QLatin1String("%dow%"), QLatin1String("%ldow%"), QLatin1String("%dnw%"),
    QLatin1String("%day%"), QLatin1String("%week%"), QLatin1String("%dom%"),
    QLatin1String("%wom%"), QLatin1String("%month%"), QLatin1String("%lmonth%"),
    QLatin1String("%year%"),
}};

// The clock of the expansions: the current local date and time. Tests install their own;
// an empty function restores the system clock. Returns the function set before.
using TPlaceholderClock = std::function<QDateTime()>;
TPlaceholderClock SetPlaceholderClock(TPlaceholderClock Clock);

// Text with the date list, the counters and the time list expanded, all for one moment. Count
// is the backup count of the version counter; 0 or less switches the counters off.
//
// Counters: the first "%d#" (day), "%w#" (week), "%m#" (month) and "%v#" (version) each, up to
// the next "%", is evaluated: with a number N >= 1 between, the value is (X - 1) mod N + 1, X
// being the day of the year, the ISO week, the month or Count, with 1 digit for N < 10, 2 for
// N < 100, else 3 (leading zeros); with no number, a number below 1 or anything else between,
// the value is empty. That exact placeholder is then replaced everywhere; a second one of the
// same kind with another N stays.
QString ExpandDatePlaceholders(const QString &Text, int Count);

// Text with the folder list and then the system-folder list expanded (folders without trailing
// "/"; a folder that is not known gives empty text).
QString ExpandPathPlaceholders(const QString &Text);

// The leading components of Path before the first one that holds a "%", each followed by "/"
// ("/backup/%date%/x" gives "/backup/", "%appdata%/x" empty text); Path itself when it holds no
// "%".
QString RemovePlaceholderDirs(const QString &Path);

// A task's destination: every "%volume%" replaced by Volume; every "%evar(NAME)%" replaced by
// the value of the environment variable NAME when that is not empty (else it stays); then
// ExpandDatePlaceholders with Count. Values taken from the environment are not searched for
// further "%evar" placeholders.
QString ExpandTaskPlaceholders(const QString &Path, const QString &Volume, int Count);

// The value of the environment variable named between the first "(" and the next ")" of Text;
// empty when there is no such pair.
QString GetEvarValue(const QString &Text);

// Text with the log-name list expanded for the destination Dest. "%volume%" is the label of a
// volume path that can be resolved (without prompt), else the label of Dest's local or
// removable drive, else empty text.
QString ExpandLogNamePlaceholders(const QString &Text, const QString &Dest);

// Keys of a backup task file that the log lookup reads.
inline constexpr char TaskGlobalSection[] = "Global";
inline constexpr char TaskFirstDirSection[] = "Dir000";

// The full name of the log file that the Quillory backup task TaskFile writes: its [Global]
// LogName with "%taskname%" replaced by the task file's name without folder and extension and
// the log-name placeholders filled from [Global] Destination (resolved and expanded with
// [Global] BackupCount and [Dir000] Volume when the name begins with "%dest%" and the
// destination's medium is there); a relative name is placed in GetLogFolder(). Empty text when
// TaskFile is empty or missing or has no LogName.
QString GetTaskLogName(const QString &TaskFile);
