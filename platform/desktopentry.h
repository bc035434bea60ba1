// Desktop entries (freedesktop ".desktop" files): the launchers that stand in for shell links on
// the desktop, in the autostart folder and in the application menus.
//
// Writing follows the Desktop Entry rules: the file is UTF-8; values of the string kinds have
// backslash, newline, tab and carriage return escaped ("\\", "\n", "\t", "\r") and leading or
// trailing blanks written as "\s". The command line of Exec= is built from an argument vector:
// an argument that is empty or holds a reserved character (blank, tab, newline, " ' \ > < ~ | & ;
// $ * ? # ( ) ` or any other control character) is enclosed in double quotes, inside which
// " ` $ and \ get a backslash; every "%" is doubled ("%%"), so no argument can act as a field
// code. That quoting is applied before the string escaping, so a literal backslash inside a
// quoted argument reaches the file as four backslashes.
//
// Reading inverts both steps. It accepts a little more than it writes, as the common launchers
// do: single quotes and backslash escapes outside double quotes. Field codes (%f %F %u %U %i %c
// %k and the deprecated %d %D %n %N %v %m) expand to nothing, "%%" to "%"; an argument that
// consisted of field codes only is dropped.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform {

// The command line of an Exec= key (before string escaping) for an argument vector whose first
// element is the program. An empty vector gives empty text.
QString DesktopExecFromArgv(const QStringList &argv);

// The argument vector of an Exec= command line (after string unescaping). False, with argv
// emptied, when a quote is not closed.
bool DesktopArgvFromExec(const QString &exec, QStringList &argv);

// The escapes of the string kinds (string, localestring, iconstring).
QString EscapeDesktopString(const QString &value);
QString UnescapeDesktopString(const QString &value);

// The keys of the [Desktop Entry] group that launchers of ours use.
struct DesktopEntry {
  QString Type = QStringLiteral("Application");  // "Application" or "Link"
  QString Name;                                  // shown name (required)
  QString Comment;                               // tooltip, the shell link's description
  QString Icon;                                  // icon name of the theme or absolute image path
  QString Path;                                  // working folder of the program
  QStringList Exec;                              // program and arguments (Type=Application)
  QString Url;                                   // target of a Type=Link entry
  bool Terminal = false;
  // Further keys of the group in file order (such as "X-..." keys); read back as they stand,
  // localised keys ("Name[de]") included.
  QList<QPair<QString, QString>> Extra;
};

// Writes the entry to fileName through a temporary file in the same folder that is renamed over
// the target only when complete; the file gets the mode 0755 (desktops start only executable
// launchers). The folder must exist. Result: a Windows error code; ERROR_INVALID_PARAMETER for an
// entry without a name, for an Application without a program or a Link without a URL, and for a
// key of Extra that is not a valid key name.
uint32_t WriteDesktopEntry(const QString &fileName, const DesktopEntry &entry);

// The desktop entry as text, as WriteDesktopEntry stores it.
QByteArray FormatDesktopEntry(const DesktopEntry &entry);

// Reads the [Desktop Entry] group of a file. Result: a Windows error code; ERROR_FILE_NOT_FOUND
// for a missing file, ERROR_OPEN_FAILED for something other than a regular file (a pipe, a
// device), ERROR_INVALID_DATA when the group is missing, the Exec= line cannot be parsed or the
// file is larger than 1 MiB. Keys outside the group are ignored; of a key given twice the first
// counts.
uint32_t ReadDesktopEntry(const QString &fileName, DesktopEntry &entry);

// ReadDesktopEntry for text in memory.
uint32_t ParseDesktopEntry(const QByteArray &text, DesktopEntry &entry);

}  // namespace platform
