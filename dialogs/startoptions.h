// The start options of a Quillory command line that a desktop shortcut runs: which backup
// groups, what to do after the backups, whether to write a log, lock the screen, and after which
// errors the end action is left out. The shortcut form (shortcutdlg.h) shows a TStartOptions in
// its controls; this value type reads such a command line and writes it back, without widgets.
//
// A command line is one text: the group names, each followed by a blank, then the options.
// Tokens are separated by blanks; a token enclosed in double quotes may hold blanks, and a
// doubled quote inside it is one quote (ReadNextQuotedStr, core/strings.h). A token that begins
// with "/" or "-" is an option: the sign, a name that any leading part abbreviates, and for some
// names ":" and a value.
#pragma once

#include <QString>
#include <QStringList>

// What Quillory does after the backups; the order of the shortcut form's action items.
enum TEndAction { eaNone, eaPrompt, eaStandby, eaHibernate, eaLogoff, eaShutdown, eaRestart };

struct TStartOptions {
  QStringList Groups{};  // the group names in the order they stand
  TEndAction Action = eaNone;
  bool Terminate = false;   // "term": end running programs first (only with standby and later)
  bool LockScreen = false;  // "lockscreen"
  // "end:lockdown" was read: shutdown with the screen locked, written back in that one option
  // while Action is eaShutdown and LockScreen holds.
  bool LockDown = false;
  bool WriteLog = false;    // "logmode" with a value other than 0
  int ErrorActions = 0;     // "erractions": the error-action mask (errors that skip Action)
  QString IniPath{};        // "ini": the settings file

  bool operator==(const TStartOptions &) const = default;

  // Reads every token of CmdLine (ParseOption until nothing is left).
  void Parse(const QString &CmdLine);
  // Reads the next token of Rest and removes it there. An empty token does nothing. An option is
  // tried against these names in this order, the first match wins:
  //   prompt                Action := eaPrompt
  //   suspend:standby|hibernate        Action := eaStandby or eaHibernate
  //   end:logoff|restart|poweroff|shutdown|hybrid   Action := eaLogoff, eaRestart or eaShutdown
  //   end:lockdown          Action := eaShutdown, LockScreen := LockDown := true
  // (the values of "suspend" and "end" as core/endoptions.h reads them, abbreviations too)
  //   erractions:N          ErrorActions := N (0 when N is no number)
  //   term                  Terminate := true
  //   lockscreen            LockScreen := true
  //   ini:PATH              IniPath := PATH
  //   logmode:N             WriteLog := N != 0 (N that is no number counts as 1)
  // A matched name with a value it does not know, and every other option, change nothing; a lone
  // "/" or "-" is no abbreviation of anything. Any other token is appended to Groups.
  void ParseOption(QString &Rest);

  // The options: "/force", then " /ini:PATH" when IniPath is set, " /logmode:1" with WriteLog,
  // " /lockscreen" with LockScreen, by Action " /prompt", " /suspend:standby" or
  // " /suspend:hibernate", " /end:logoff", " /end:shutdown" or " /end:restart" (each of these
  // followed by " /term" with Terminate), and finally " /erractions:N" when ErrorActions > 0.
  // With LockDown, LockScreen and eaShutdown the lock and the action are " /end:lockdown" in the
  // place of the action.
  // A piece with a blank, tab or quote is quoted (CmdOption, core/quillory.h).
  QString BuildOptions() const;

  // The whole command line: GroupArgument of each group that CanPassGroupName accepts, each
  // followed by a blank, then BuildOptions. Groups that cannot be passed are left out.
  QString CommandLine() const;

  // True when Name reads back as the same group from a command line: not empty, no blank at
  // either end, no line break or other control character, and not beginning with "-" or "/"
  // (it would be read as an option, quoted or not).
  static bool CanPassGroupName(const QString &Name);
  // Name as one token: enclosed in double quotes (inner quotes doubled) when it holds a blank,
  // a tab or a quote, else as it is.
  static QString GroupArgument(const QString &Name);
};
