// The start options of the main backup program as the wizard's settings page edits them: the
// task files a scheduled task hands to the program and the options that follow them. Parse
// turns an action's argument text into the values, Build and Arguments write them back. Options
// the page does not know stay in UserOptions as they were written. No widgets.
//
// The argument text is read and written by the command-line rules the task runner splits it by
// (platform::SplitCommandLine, platform::QuoteCommandLineArg), so that every value reaches the
// program as the one argument it was. A token is an option when IsOptionArg says so ("-x", or
// "/x" that is no path); anything else is a task file.
#pragma once

#include "scheduling/gui/taskkinds.h"

#include <QString>

// The items of the page's lists, in their order.
enum TStatusWindow { swWait, swDelay, swQuiet, swError, swSilent };
enum TEndItem { enNone, enStandby, enHibernate, enLogoff, enShutdown, enRestart };
enum TPriorityItem { prNormal, prLow, prHigh };

struct TProgramOptions {
  TQyAction Kind = paBackup;
  QString Tasks;        // task files, comma-separated, relative to the task folder when below it
  QString UserOptions;  // the options the page does not know, each " /" + name, quoted as needed
  QString IniFile;
  int Prompt = swDelay;
  int Wait = 3;  // seconds, 1 to 99
  bool Hide = true;
  int End = enNone;
  int ErrorActions = 0;
  int LogMode = 0;  // 0 as in task, 1 short, 2 long, 3 verbose
  bool Parallel = false;
  int Priority = prNormal;

  // Reads every token of Args on top of the current values; Tasks and UserOptions start
  // empty. TaskFolder is the folder task files are written relative to.
  void Parse(const QString &Args, const QString &TaskFolder);
  void ParseOption(const QString &Token, const QString &TaskFolder);
  // The options by kind and values, each piece beginning with a blank; with WithIni the
  // settings file too.
  QString Build(bool WithIni) const;
  // The action's argument text: the task files (made absolute, quoted when needed; for
  // paSchedule the schedule's name), Build(true) and the user options.
  QString Arguments(const QString &TaskFolder) const;
  // Empty when the task list can be used, else the message that refuses it ("No tasks
  // specified!", or "File not found:" and the first missing file).
  QString CheckTasks(const QString &TaskFolder) const;
  // Empty when the task stores these values exactly: the argument text they build reads back
  // as the same task files, options and settings file, and a task file can hold all of it.
  // Else the message that refuses the first value that would change (a parameter that would
  // be read as a task file or sets one of the page's own options, a character no task file
  // holds: UnstorableTaskText).
  QString CheckStoredForm(const QString &TaskFolder) const;
  // True when the close-after seconds apply (status window "Close automatically" or "Wait only
  // on errors").
  bool WaitApplies() const { return Prompt == swDelay || Prompt == swError; }
};

// Appends File (relative to TaskFolder when below it, quoted when it holds a blank, comma or
// quote) to the comma-separated list Tasks.
void AppendTaskFile(QString &Tasks, const QString &File, const QString &TaskFolder);

// The arguments of a stored argument text, as the task runner splits it.
QStringList SplitArgumentsOf(const QString &Stored);
// The callers hand the options of a starter or mail task as an argument text of their own
// (doubled quotes, backslashes literal: core/shellutils.h); the task stores them by the
// command-line rules its runner splits them by. Both ways keep every argument as it was.
QString StoredArguments(const QString &ArgumentText);
QString ArgumentTextOf(const QString &Stored);
