/*
 * Converts the values of the end, suspend and prompt options between text and their enums, and
 * picks the list entry that best stands for a run end. Parsing accepts any non-empty prefix in any
 * case and takes the first table entry it abbreviates, so table order settles short abbreviations.
 * The name functions read the same tables in reverse.
 */
#include "core/endoptions.h"

#include "core/quillory.h"
#include "core/strings.h"

#include <iterator>

namespace {

// Order settles abbreviations: "s" gives shutdown, "l" and "lo" give lockdown, and only "log"
// reaches logoff.
const struct {
  const char *Name;
  TEndValue Value;
} EndValues[] = {{"shutdown", {dmShutdown, false}}, {"lockdown", {dmShutdown, true}},
                 {"logoff", {dmLogOff, false}},     {"restart", {dmRestart, false}},
                 {"poweroff", {dmPowerOff, false}}, {"hybrid", {dmHybrid, false}}};

const struct {
  const char *Name;
  TSuspendMode Mode;
} SuspendValues[] = {{"standby", smStandby}, {"hibernate", smHibernate}};

// In the order of TQyPrompt.
const char *const PromptValues[] = {"wait", "delay", "quiet", "error", "silent"};

// Text abbreviates Name: a leading part of it, in any case, not empty.
bool Abbreviates(const QString &Text, const char *Name)
{
  return !Text.isEmpty() && QLatin1String(Name).startsWith(Text, Qt::CaseInsensitive);
}

}  // namespace

bool ParseEndValue(const QString &Text, TEndValue &Value)
{
  for (const auto &e : EndValues)
    if (Abbreviates(Text, e.Name)) {
      Value = e.Value;
      return true;
    }
  return false;
}

bool ParseSuspendValue(const QString &Text, TSuspendMode &Mode)
{
  for (const auto &s : SuspendValues)
    if (Abbreviates(Text, s.Name)) {
      Mode = s.Mode;
      return true;
    }
  return false;
}

QString EndValueName(const TEndValue &Value)
{
  for (const auto &e : EndValues)
    if (e.Value.Mode == Value.Mode &&
        e.Value.LockScreen == (Value.LockScreen && Value.Mode == dmShutdown))
      return QLatin1String(e.Name);
  return QString();
}

QString SuspendValueName(TSuspendMode Mode)
{
  for (const auto &s : SuspendValues)
    if (s.Mode == Mode)
      return QLatin1String(s.Name);
  return QString();
}

bool ParsePromptValue(const QString &Text, TQyPrompt &Prompt)
{
  for (int i = 0; i < int(std::size(PromptValues)); ++i)
    if (Abbreviates(Text, PromptValues[i])) {
      Prompt = TQyPrompt(i);
      return true;
    }
  return false;
}

QString PromptValueName(TQyPrompt Prompt)
{
  // The range check guards the array index, and values outside it give empty text.
  return Prompt >= qpWait && Prompt <= qpSilent ? QLatin1String(PromptValues[Prompt]) : QString();
}

bool ReadRunEndOption(const QString &Option, TRunEnd &Result)
{
  if (Option.startsWith(u':'))
    return false;  // no name
  QString value = Option;
  // A recognised end or suspend option returns true even when its value does not parse; Result is
  // then left unchanged.
  if (ReadOptionValue(value, QStringLiteral("end"))) {
    if (TEndValue end; ParseEndValue(value, end))
      Result = {end, smNone};
    return true;
  }
  if (ReadOptionValue(value, QStringLiteral("suspend"))) {
    if (TSuspendMode mode = smNone; ParseSuspendValue(value, mode))
      Result = {{}, mode};
    return true;
  }
  return false;
}

QString RunEndOption(const TRunEnd &End)
{
  // When Suspend is set, it wins over End.
  if (End.Suspend != smNone)
    return CmdOption(QStringLiteral("suspend"), SuspendValueName(End.Suspend));
  const QString name = EndValueName(End.End);
  return name.isEmpty() ? QString() : CmdOption(QStringLiteral("end"), name);
}

// The search falls back in steps. It tries the exact entry first. A run end without suspend then
// tries the entry with the same mode and no lock. Power off, hybrid and shutdown finally fall back
// to plain shutdown. For example, {dmShutdown, locked} with only a plain shutdown entry picks that
// entry. A suspend without an exact entry gives -1.
int RunEndItem(const TRunEnd &End, std::span<const TRunEnd> Items)
{
  if (End == TRunEnd{})
    return -1;  // asks for nothing: no entry stands for it
  auto find = [&](auto Matches) -> int {
    for (size_t i = 0; i < Items.size(); ++i)
      if (Matches(Items[i]))
        return int(i);
    return -1;
  };
  if (const int exact = find([&](const TRunEnd &Item) { return Item == End; }); exact >= 0)
    return exact;
  if (End.Suspend != smNone)
    return -1;
  const auto plain = [](TDownMode Mode) { return TRunEnd{{Mode, false}, smNone}; };
  if (const int sameMode = find([&](const TRunEnd &Item) { return Item == plain(End.End.Mode); });
      sameMode >= 0)
    return sameMode;
  if (End.End.Mode == dmPowerOff || End.End.Mode == dmHybrid || End.End.Mode == dmShutdown)
    return find([&](const TRunEnd &Item) { return Item == plain(dmShutdown); });
  return -1;
}
