#include "scheduling/gui/programoptions.h"

#include "core/endoptions.h"
#include "core/fileutils.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/shellutils.h"
#include "core/strings.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/process.h"

#include <QFileInfo>

namespace {

// Items of the task list that need quotes there; on the command line a comma is quoted too.
const QString ListQuoteChars = QStringLiteral(" ,\"");
const QString Comma = QStringLiteral(",");

// " /Name:Value" as one argument of the command line.
QString Option(const QString &Name, const QString &Value)
{
  return u' ' + platform::QuoteCommandLineArg(CmdOptionArg(Name, Value));
}

QString OptionInt(const QString &Name, int Value) { return Option(Name, QString::number(Value)); }

static_assert(int(swWait) == qpWait && int(swDelay) == qpDelay && int(swQuiet) == qpQuiet &&
              int(swError) == qpError && int(swSilent) == qpSilent);

// What follows the run for each item of the end list, in the order of TEndItem.
const TRunEnd EndItemEnds[] = {{},
                               {{}, smStandby},
                               {{}, smHibernate},
                               {{dmLogOff, false}, smNone},
                               {{dmShutdown, false}, smNone},
                               {{dmRestart, false}, smNone}};

int NumberOr(const QString &Text, int Default)
{
  bool ok = false;
  const int value = Text.trimmed().toInt(&ok);
  return ok ? value : Default;
}

// The same file, written the one way the task list compares and shortens it ("/t//a" and
// "/t/./a" are "/t/a"; ".." stays, since a link may stand before it).
QString SameFileName(const QString &Path) { return LexicalPath(Path, false); }

// A task file's path on the command line, in a form that never reads as an option (IsOptionArg):
// "./" before a relative path that begins with "-", "/." after the leading "/" of one whose
// text up to its first ":" holds no further "/". Both name the same file; the current folder is
// "." (an empty argument would be no file).
QString TaskFileArg(const QString &Path)
{
  if (Path.isEmpty())
    return QStringLiteral(".");
  if (Path.startsWith(u'-'))
    return QStringLiteral("./") + Path;
  if (Path.startsWith(u'/')) {
    const qsizetype colon = Path.indexOf(u':');
    if (QStringView(Path).left(colon < 0 ? Path.size() : colon).indexOf(u'/', 1) < 0)
      return QStringLiteral("/.") + Path;
  }
  return Path;
}

// The files of a task list as the argument text names them.
QStringList TaskPaths(QString List, const QString &TaskFolder)
{
  QStringList paths;
  while (!List.isEmpty()) {
    const QString entry = ReadNextQuotedStr(List, u',', u'"');
    if (!entry.isEmpty())
      paths << SameFileName(MakeAbsolutePath(TaskFolder, entry));
  }
  return paths;
}

}  // namespace

void AppendTaskFile(QString &Tasks, const QString &File, const QString &TaskFolder)
{
  if (!Tasks.isEmpty())
    Tasks += QLatin1Char(',');
  // Below the task folder the name is written relative to it; the folder itself stays ".".
  QString relative = GetRelativePath(SameFileName(TaskFolder), SameFileName(File));
  if (relative.isEmpty())
    relative = QStringLiteral(".");
  Tasks += QuoteIfNeeded(relative, ListQuoteChars);
}

QStringList SplitArgumentsOf(const QString &Stored)
{
  // The runner splits the stored arguments with the program's name before them.
  return platform::SplitCommandLine(QStringLiteral("x ") + Stored).mid(1);
}

QString StoredArguments(const QString &ArgumentText)
{
  return platform::JoinCommandLine(SplitArgumentText(ArgumentText));
}

QString ArgumentTextOf(const QString &Stored) { return JoinArgumentText(SplitArgumentsOf(Stored)); }

void TProgramOptions::Parse(const QString &Args, const QString &TaskFolder)
{
  Tasks.clear();
  UserOptions.clear();
  for (const QString &token : SplitArgumentsOf(Args))
    ParseOption(token, TaskFolder);
  // Each option was added after a blank; an option's own white space (a line end) stays.
  if (UserOptions.startsWith(u' '))
    UserOptions.remove(0, 1);
}

void TProgramOptions::ParseOption(const QString &Token, const QString &TaskFolder)
{
  if (Token.isEmpty())
    return;
  if (!IsOptionArg(Token)) {
    AppendTaskFile(Tasks, Token, TaskFolder);
    return;
  }
  const QString p = StripOptionPrefix(Token);
  QString value = p;
  TRunEnd end;
  if (ReadRunEndOption(p, end)) {
    // A power-off, a lockdown and a hybrid shutdown are shutdowns here.
    if (const int item = RunEndItem(end, EndItemEnds); item >= 0)
      End = item;
  } else if (ReadOptionValue(value, QStringLiteral("erractions"))) {
    ErrorActions = qMax(0, int(ReadNextInt(value, u' ', 0)));
  } else if (ReadOptionValue(value, QStringLiteral("speed"))) {
    if (OptionMatches(value, QStringLiteral("fast")))
      Priority = prHigh;
    else if (OptionMatches(value, QStringLiteral("slow")))
      Priority = prLow;
  } else if (ReadOptionValue(value, QStringLiteral("ini"))) {
    IniFile = value;
  } else if (ReadOptionValue(value, QStringLiteral("wait"))) {
    Wait = qBound(1, NumberOr(value, 5), 99);
  } else if (ReadOptionValue(value, QStringLiteral("logmode"))) {
    LogMode = qBound(0, NumberOr(value, 0), 3);
  } else if (ReadOptionValue(value, QStringLiteral("prompt"))) {
    // The status-window items are in the order of Quillory's values.
    TQyPrompt prompt = qpDelay;
    if (ParsePromptValue(value, prompt))
      Prompt = prompt;
  } else if (OptionMatches(p, QStringLiteral("quiet"))) {
    Prompt = swQuiet;
  } else if (OptionMatches(p, QStringLiteral("hide"))) {
    Hide = true;
  } else if (OptionMatches(p, QStringLiteral("parallel"))) {
    Parallel = true;
  } else if (OptionMatches(p, QStringLiteral("force"))) {
    Kind = paBackup;
  } else if (OptionMatches(p, QStringLiteral("clean"))) {
    Kind = paCleanup;
  } else if (OptionMatches(p, QStringLiteral("restore"))) {
    Kind = paRestore;
  } else if (OptionMatches(p, QStringLiteral("verify"))) {
    Kind = paVerify;
  } else if (OptionMatches(p, QStringLiteral("mode"))) {
    Kind = paSchedule;
  } else if (OptionMatches(p, QStringLiteral("sched")) ||
             ReadOptionValue(value, QStringLiteral("startapp"))) {
    // the wizard writes its own
  } else {
    // Kept as written: "-/x" read back as "//x" would be a task file.
    UserOptions += u' ' + platform::QuoteCommandLineArg(Token);
  }
}

QString TProgramOptions::Build(bool WithIni) const
{
  QString s;
  switch (Kind) {
    case paRestore:
      s = CmdSwitch(QStringLiteral("restore"));
      break;
    case paCleanup:
      s = CmdSwitch(QStringLiteral("clean"));
      break;
    case paVerify:
      s = CmdSwitch(QStringLiteral("verify"));
      break;
    case paSchedule:
    case paStarter:
      s = QStringLiteral(" ");
      break;
    case paBackup:
    case paZelvane:
      s = CmdSwitch(QStringLiteral("force")) +
          Option(QStringLiteral("startapp"), QStringLiteral("scheduler"));
      break;
  }
  if (Hide)
    s += CmdSwitch(QStringLiteral("hide"));
  if (Parallel)
    s += CmdSwitch(QStringLiteral("parallel"));
  if (Prompt >= swWait && Prompt <= swSilent)
    s += Option(QStringLiteral("prompt"), PromptValueName(TQyPrompt(Prompt)));
  if (WaitApplies())
    s += OptionInt(QStringLiteral("wait"), Wait);
  if (ErrorActions > 0)
    s += OptionInt(QStringLiteral("erractions"), ErrorActions);
  if (Priority == prLow)
    s += Option(QStringLiteral("speed"), QStringLiteral("slow"));
  else if (Priority == prHigh)
    s += Option(QStringLiteral("speed"), QStringLiteral("fast"));
  if (WithIni && !IniFile.isEmpty())
    s += Option(QStringLiteral("ini"), IniFile);
  if (LogMode > 0)
    s += OptionInt(QStringLiteral("logmode"), LogMode);
  if (End >= enNone && End <= enRestart)
    s += RunEndOption(EndItemEnds[End]);
  return s;
}

QString TProgramOptions::Arguments(const QString &TaskFolder) const
{
  QString args;
  QString list = Tasks;
  if (Kind == paSchedule) {
    // The schedule's name, one argument even with a blank in it.
    args = platform::QuoteCommandLineArg(ReadNextQuotedStr(list, u',', u'"'));
  } else {
    for (const QString &path : TaskPaths(list, TaskFolder))
      args += platform::QuoteCommandLineArg(TaskFileArg(path), Comma) + QLatin1Char(' ');
  }
  args += Build(true);
  if (!UserOptions.isEmpty())
    args += QLatin1Char(' ') + UserOptions;
  return args;
}

QString TProgramOptions::CheckTasks(const QString &TaskFolder) const
{
  if (Tasks.trimmed().isEmpty())
    return _("No tasks specified!");
  if (Kind == paSchedule || Kind == paZelvane)
    return QString();
  QString list = Tasks;
  const QString ext = KindTaskFileExtension(Kind).mid(1);
  while (!list.isEmpty()) {
    const QString entry = ReadNextQuotedStr(list, u',', u'"');
    if (entry.isEmpty())
      continue;
    const QString file = IsAbsolutePath(entry) ? entry : MakeFullPath(TaskFolder, entry, ext);
    if (!platform::IsFile(file))
      return _("File not found:") + QStringLiteral("\r\n") + file;
  }
  return QString();
}

QString TProgramOptions::CheckStoredForm(const QString &TaskFolder) const
{
  if (const QString unstorable = UnstorableTaskText({Tasks, UserOptions, IniFile});
      !unstorable.isEmpty())
    return unstorable;
  // Each parameter on its own: an empty one, one that is no option, one of the page's own.
  const QStringList options = SplitArgumentsOf(UserOptions);
  for (const QString &token : options) {
    if (token.isEmpty())
      return _("An empty parameter (\"\") cannot be stored.");
    TProgramOptions alone;
    alone.Parse(platform::QuoteCommandLineArg(token), TaskFolder);
    if (!alone.Tasks.isEmpty())
      return _("This parameter is no option and would be read as a task file:") +
             QStringLiteral("\r\n") + token;
    if (alone.UserOptions.isEmpty())
      return _("This option is set by the fields of this page:") + QStringLiteral("\r\n") + token;
  }
  TProgramOptions again;
  again.Kind = Kind;
  again.Parse(Arguments(TaskFolder), TaskFolder);
  if (Kind != paSchedule && TaskPaths(again.Tasks, TaskFolder) != TaskPaths(Tasks, TaskFolder))
    return _("The task list cannot be stored as entered:") + QStringLiteral("\r\n") + Tasks;
  if (SplitArgumentsOf(again.UserOptions) != options)
    return _("The user defined parameters cannot be stored as entered:") + QStringLiteral("\r\n") +
           UserOptions;
  if (again.IniFile != IniFile)
    return _("The settings file cannot be stored as entered:") + QStringLiteral("\r\n") + IniFile;
  return QString();
}
