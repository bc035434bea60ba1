#include "program/options.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

struct TOpts {
  bool Force = false, Hide = false, HideMore = false, Dark = false;
  int Mode = 0;
  QString Path;
  QStringList Exclude;
  bool operator==(const TOpts &) const = default;
};

TOptionTable<TOpts> Table()
{
  TOptionTable<TOpts> table;
  table.Set(QStringLiteral("dir"), &TOpts::Mode, 1)
      .Set(QStringLiteral("sched"), &TOpts::Mode, 2)
      .Switch(QStringLiteral("force"), &TOpts::Force)
      .Switch(QStringLiteral("hidemore"), &TOpts::HideMore)
      .Switch(QStringLiteral("hide"), &TOpts::Hide, {QStringLiteral("Background")})
      .Switch(QStringLiteral("dark"), &TOpts::Dark)
      .Text(QStringLiteral("path"), &TOpts::Path)
      .List(QStringLiteral("exclude"), &TOpts::Exclude)
      .StartupOptions();
  return table;
}

struct TCase {
  const char *Arg;
  TOpts Expected;           // after parsing Arg alone
  bool Positional = false;  // Arg is a positional argument
  bool Unknown = false;     // Arg is an unknown option
};

// The options with one switch set.
TOpts With(bool TOpts::*Field)
{
  TOpts o;
  o.*Field = true;
  return o;
}
TOpts Mode(int M)
{
  TOpts o;
  o.Mode = M;
  return o;
}
TOpts Path(const char *P)
{
  TOpts o;
  o.Path = QString::fromUtf8(P);
  return o;
}

}  // namespace

TEST(ProgramOptions, EachArgumentByTheOneRule)
{
  const TCase cases[] = {
      {"--force", With(&TOpts::Force)},
      {"-FORCE", With(&TOpts::Force)},
      {"/force", With(&TOpts::Force)},
      {"/Force", With(&TOpts::Force)},
      {"-f", With(&TOpts::Force)},  // any leading part
      {"-d", Mode(1)},              // the first entry it abbreviates
      {"-da", With(&TOpts::Dark)},
      {"-hide", With(&TOpts::Hide)},  // typed in full wins over the earlier "hidemore"
      {"-hid", With(&TOpts::HideMore)},
      {"--BACKGROUND", With(&TOpts::Hide)},  // an alias, in any case
      {"-back", With(&TOpts::Hide)},
      {"/sched", Mode(2)},
      {"/path:/home/x", Path("/home/x")},
      {"--path=/home/x", Path("/home/x")},
      {"-pa:a=b:c", Path("a=b:c")},  // the value starts after the first ":" or "="
      {"-path:", Path("")},          // an empty value is a value
      {"-lang:de", TOpts()},         // the start-up's options are known, without effect here
      {"/portable", TOpts()},
      {"/home/x", TOpts(), true},  // a path: a further "/" before any ":"
      {"/a/b:c", TOpts(), true},
      {"file.zip", TOpts(), true},
      {"C:x", TOpts(), true},
      {"-path", TOpts(), false, true},     // a value option without a value
      {"-force:1", TOpts(), false, true},  // a switch with a value
      {"-forced", TOpts(), false, true},   // longer than the name
      {"-bogus", TOpts(), false, true},
      {"/nosuchoption", TOpts(), false, true},
      {"-", TOpts(), false, true},
      {"--", TOpts(), false, true},
      {"-:x", TOpts(), false, true},
  };
  const TOptionTable<TOpts> table = Table();
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Arg);
    const QString arg = QString::fromUtf8(c.Arg);
    TOpts result;
    const TCommandLineRest rest = table.Parse({arg}, result);
    EXPECT_EQ(result, c.Expected);
    EXPECT_EQ(rest.Positional, c.Positional ? QStringList{arg} : QStringList());
    EXPECT_EQ(rest.Unknown, c.Unknown ? QStringList{arg} : QStringList());
  }
}

TEST(ProgramOptions, AnExistingPathIsNoOption)
{
  ASSERT_TRUE(QDir(QStringLiteral("/tmp")).exists());
  // "/tmp" exists: a name, whatever an option "tmp" would be.
  TOptionTable<TOpts> table = Table();
  table.Switch(QStringLiteral("tmp"), &TOpts::Dark);
  TOpts result;
  const TCommandLineRest rest =
      table.Parse({QStringLiteral("/tmp"), QStringLiteral("-tmp")}, result);
  EXPECT_EQ(rest.Positional, QStringList{QStringLiteral("/tmp")});
  EXPECT_TRUE(result.Dark);
}

TEST(ProgramOptions, ALineInOrder)
{
  TOpts result;
  const TCommandLineRest rest = Table().Parse(
      {QStringLiteral("a.txt"), QStringLiteral("-exclude:*.tmp"), QString(), QStringLiteral("/dir"),
       QStringLiteral("-x"), QStringLiteral("b.txt"), QStringLiteral("--exclude=*.bak"),
       QStringLiteral("/path:/one"), QStringLiteral("/path:/two"), QStringLiteral("/sched")},
      result);
  EXPECT_EQ(rest.Positional, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
  EXPECT_EQ(rest.Unknown, QStringList{QStringLiteral("-x")});
  EXPECT_EQ(result.Exclude, (QStringList{QStringLiteral("*.tmp"), QStringLiteral("*.bak")}));
  EXPECT_EQ(result.Path, QStringLiteral("/two"));  // the last one given
  EXPECT_EQ(result.Mode, 2);
}

TEST(ProgramOptions, AnActionGetsTheValue)
{
  struct TLang {
    QString Code;
  };
  TOptionTable<TLang> table;
  table.Add(QStringLiteral("lang"), {}, true,
            [](TLang &Result, const QString &Value) { Result.Code = Value.left(2); });
  TLang result;
  table.Parse({QStringLiteral("/LANG:deu")}, result);
  EXPECT_EQ(result.Code, QStringLiteral("de"));
}
