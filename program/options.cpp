#include "program/options.h"

#include "core/strings.h"

namespace {

// Whether Text names Names: exactly (Exact) or as a leading part of the name or an alias.
bool NamedBy(const TOptionName &Names, const QString &Text, bool Exact)
{
  auto matches = [&](const QString &Name) {
    return Exact ? Text == Name : OptionMatches(Text, Name);
  };
  if (matches(Names.Name))
    return true;
  for (const QString &alias : Names.Aliases)
    if (matches(alias))
      return true;
  return false;
}

}  // namespace

bool IsCommandLineOption(const QString &Param) { return IsOptionArg(Param); }

int FindOption(const std::vector<TOptionName> &Names, const QString &Arg, QString &Value)
{
  const QString option = StripOptionPrefix(Arg);
  qsizetype cut = -1;
  for (qsizetype i = 0; i < option.size() && cut < 0; ++i)
    if (option[i] == u':' || option[i] == u'=')
      cut = i;
  const bool hasValue = cut >= 0;
  const QString name = (hasValue ? option.left(cut) : option).toLower();
  // "-", "--" and "-:x" name no option (an empty text would abbreviate every name).
  if (name.isEmpty())
    return -1;
  int found = -1;
  for (bool exact : {true, false}) {
    for (size_t i = 0; i < Names.size() && found < 0; ++i)
      if (Names[i].TakesValue == hasValue && NamedBy(Names[i], name, exact))
        found = int(i);
    if (found >= 0)
      break;
  }
  if (found >= 0)
    Value = hasValue ? option.mid(cut + 1) : QString();
  return found;
}

std::vector<TOptionName> StartupOptionNames()
{
  return {{QStringLiteral("lang"), {}, true},
          {QStringLiteral("ini"), {}, true},
          {QStringLiteral("portable"), {}, false}};
}
