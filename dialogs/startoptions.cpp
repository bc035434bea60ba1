#include "dialogs/startoptions.h"

#include "core/endoptions.h"
#include "core/quillory.h"
#include "core/strings.h"

#include <limits>

namespace {

// The value of an option as an int; Default when it is no number or does not fit.
int OptionInt(const QString &Value, int Default)
{
  qint64 number = 0;
  if (!TryStrToInt64(Value, number) || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max())
    return Default;
  return int(number);
}

// What follows the run for each action, in the order of TEndAction (eaNone and eaPrompt ask for
// no end).
const TRunEnd ActionEnds[] = {{},
                              {},
                              {{}, smStandby},
                              {{}, smHibernate},
                              {{dmLogOff, false}, smNone},
                              {{dmShutdown, false}, smNone},
                              {{dmRestart, false}, smNone}};

}  // namespace

void TStartOptions::Parse(const QString &CmdLine)
{
  QString rest = CmdLine;
  while (!rest.isEmpty())
    ParseOption(rest);
}

void TStartOptions::ParseOption(QString &Rest)
{
  const QString token = ReadNextQuotedStr(Rest, QLatin1Char(' '), QLatin1Char('"')).trimmed();
  if (token.isEmpty())
    return;
  // Group names never begin with a sign (CanPassGroupName), so no file system lookup decides
  // between an option and a name here.
  if (!token.startsWith(QLatin1Char('/')) && !token.startsWith(QLatin1Char('-'))) {
    Groups << token;
    return;
  }
  const QString option = StripOptionPrefix(token);
  if (option.isEmpty() || option.startsWith(QLatin1Char(':')))
    return;
  QString value = option;
  TRunEnd end;
  if (OptionMatches(option, QStringLiteral("prompt"))) {
    Action = eaPrompt;
  } else if (ReadRunEndOption(option, end)) {
    // A power-off and a hybrid shutdown are shutdowns here; a lockdown also locks the screen.
    if (const int item = RunEndItem(end, ActionEnds); item >= 0) {
      Action = TEndAction(item);
      LockDown = end.End.LockScreen;
      LockScreen = LockScreen || LockDown;
    }
  } else if (ReadOptionValue(value, QStringLiteral("erractions"))) {
    ErrorActions = OptionInt(value, 0);
  } else if (OptionMatches(option, QStringLiteral("term"))) {
    Terminate = true;
  } else if (OptionMatches(option, QStringLiteral("lockscreen"))) {
    LockScreen = true;
  } else if (ReadOptionValue(value, QStringLiteral("ini"))) {
    IniPath = value;
  } else if (ReadOptionValue(value, QStringLiteral("logmode"))) {
    WriteLog = OptionInt(value, 1) != 0;
  }
}

QString TStartOptions::BuildOptions() const
{
  QString options = CmdSwitchArg(QStringLiteral("force"));
  if (!IniPath.isEmpty())
    options += CmdOption(QStringLiteral("ini"), IniPath);
  if (WriteLog)
    options += CmdOptionInt(QStringLiteral("logmode"), 1);
  const bool lockDown = LockDown && LockScreen && Action == eaShutdown;
  if (LockScreen && !lockDown)
    options += CmdSwitch(QStringLiteral("lockscreen"));
  if (Action == eaPrompt) {
    options += CmdSwitch(QStringLiteral("prompt"));
  } else if (Action >= eaNone && Action <= eaRestart) {
    TRunEnd end = ActionEnds[Action];
    end.End.LockScreen = lockDown;
    options += RunEndOption(end);
    // The box is offered from "Standby" on, and Trovik reads "term" with any end of the run.
    if (Terminate && (end.End.Mode != dmNone || end.Suspend != smNone))
      options += CmdSwitch(QStringLiteral("term"));
  }
  if (ErrorActions > 0)
    options += CmdOptionInt(QStringLiteral("erractions"), ErrorActions);
  return options;
}

QString TStartOptions::CommandLine() const
{
  QString line;
  for (const QString &group : Groups)
    if (CanPassGroupName(group))
      line += GroupArgument(group) + QLatin1Char(' ');
  return line + BuildOptions();
}

bool TStartOptions::CanPassGroupName(const QString &Name)
{
  // The parser trims each token: blanks at either end would be lost.
  if (Name.isEmpty() || Name != Name.trimmed() || Name.startsWith(QLatin1Char('-')) ||
      Name.startsWith(QLatin1Char('/')))
    return false;
  for (const QChar c : Name)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      return false;
  return true;
}

QString TStartOptions::GroupArgument(const QString &Name)
{
  return QuoteIfNeeded(Name, QStringLiteral(" \t\""));
}
