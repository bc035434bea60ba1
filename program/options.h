// Option tables: a program describes its command-line options once (name, aliases, whether the
// option takes a value, where the result goes) and gets the parsed result, the positional
// arguments and the options it does not know.
//
// The project's one option rule decides what is an option (IsOptionArg, core/strings.h): an
// argument that begins with "-" is one ("-x" and "--x" alike), one that begins with "/" only
// when the text before its first ":" holds no further "/" and it is not an existing path.
// Everything else is positional. Names are case-insensitive and may be abbreviated to any
// leading part; a name typed in full wins, else the first entry of the table that the text
// abbreviates. A value follows the name after the first ":" or "=" ("/path:/home/x",
// "--path=/home/x"). An option that takes a value matches only with a value, a switch only
// without one; anything else is an unknown option.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// The names of one option, in lower case.
struct TOptionName {
  QString Name;
  QStringList Aliases;
  bool TakesValue = false;
};

// The arguments of a command line that went to no option.
struct TCommandLineRest {
  QStringList Positional;  // in their order; empty arguments are left out
  QStringList Unknown;     // options no entry takes, as they were given
};

// The index in Names of the option that Arg (a whole argument that IsOptionArg accepts) names,
// with its value in Value; -1 when none does.
int FindOption(const std::vector<TOptionName> &Names, const QString &Arg, QString &Value);

// Whether Param is an option by the rule above (IsOptionArg).
bool IsCommandLineOption(const QString &Param);

// The options of the start-up that every program accepts and leaves to it ("lang", "ini" with
// a value, "portable"; see ReadLanguageOption in core/startup.h).
std::vector<TOptionName> StartupOptionNames();

// The table of a program's options, filling an aggregate T.
template <class T>
class TOptionTable {
 public:
  using TAction = std::function<void(T &Result, const QString &Value)>;

  // A switch that sets Field to true.
  TOptionTable &Switch(const QString &Name, bool T::*Field, const QStringList &Aliases = {})
  {
    return Add(Name, Aliases, false, [Field](T &Result, const QString &) { Result.*Field = true; });
  }
  // A switch that sets an integer (or enumeration) Field to Value.
  template <class F>
  TOptionTable &Set(const QString &Name, F T::*Field, F Value, const QStringList &Aliases = {})
  {
    return Add(Name, Aliases, false,
               [Field, Value](T &Result, const QString &) { Result.*Field = Value; });
  }
  // An option whose value goes to Field (the last one given wins).
  TOptionTable &Text(const QString &Name, QString T::*Field, const QStringList &Aliases = {})
  {
    return Add(Name, Aliases, true,
               [Field](T &Result, const QString &Value) { Result.*Field = Value; });
  }
  // An option that may be given several times; each value is appended to Field.
  TOptionTable &List(const QString &Name, QStringList T::*Field, const QStringList &Aliases = {})
  {
    return Add(Name, Aliases, true,
               [Field](T &Result, const QString &Value) { (Result.*Field) << Value; });
  }
  // Any other effect: Action gets the value (empty for a switch).
  TOptionTable &Add(const QString &Name, const QStringList &Aliases, bool TakesValue,
                    TAction Action)
  {
    TOptionName names{Name.toLower(), {}, TakesValue};
    for (const QString &alias : Aliases)
      names.Aliases << alias.toLower();
    FNames.push_back(std::move(names));
    FActions.push_back(std::move(Action));
    return *this;
  }
  // Accepts the start-up options (StartupOptionNames) without any effect here.
  TOptionTable &StartupOptions()
  {
    for (TOptionName &names : StartupOptionNames()) {
      FNames.push_back(std::move(names));
      FActions.push_back([](T &, const QString &) {});
    }
    return *this;
  }

  // Applies the options of Params to Result in their order and returns the other arguments.
  TCommandLineRest Parse(const QStringList &Params, T &Result) const
  {
    TCommandLineRest rest;
    for (const QString &param : Params) {
      if (param.isEmpty())
        continue;
      if (!IsCommandLineOption(param)) {
        rest.Positional << param;
        continue;
      }
      QString value;
      const int index = FindOption(FNames, param, value);
      if (index < 0)
        rest.Unknown << param;
      else
        FActions[size_t(index)](Result, value);
    }
    return rest;
  }

  const std::vector<TOptionName> &Names() const { return FNames; }

 private:
  std::vector<TOptionName> FNames;
  std::vector<TAction> FActions;
};
