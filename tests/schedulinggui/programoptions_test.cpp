// The main program's start options on the wizard's settings page: reading an action's
// arguments into the values and writing them back.
#include "scheduling/gui/programoptions.h"

#include "core/shellutils.h"

#include "schedguitest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString Folder = QStringLiteral("/srv/tasks/");

TProgramOptions Parsed(const QString &Args, TQyAction Kind = paBackup)
{
  TProgramOptions options;
  options.Kind = Kind;
  options.Parse(Args, Folder);
  return options;
}

}  // namespace

TEST(WizardProgramOptions, ParsesEveryOption)
{
  const struct {
    const char *Args;
    std::function<void(const TProgramOptions &)> Check;
  } cases[] = {
      {"/srv/tasks/a.buj /force /startapp:scheduler /prompt:error /wait:9 /speed:fast "
       "/logdir:/var/log",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.Tasks, QStringLiteral("a.buj"));
         EXPECT_EQ(O.Kind, paBackup);
         EXPECT_EQ(O.Prompt, swError);
         EXPECT_EQ(O.Wait, 9);
         EXPECT_EQ(O.Priority, prHigh);
         EXPECT_EQ(O.UserOptions, QStringLiteral("/logdir:/var/log"));
       }},
      {"-hide -x --par",
       [](const TProgramOptions &O) {
         EXPECT_TRUE(O.Hide);
         EXPECT_TRUE(O.Parallel);
         EXPECT_EQ(O.UserOptions, QStringLiteral("-x"));
       }},
      {"/par", [](const TProgramOptions &O) { EXPECT_TRUE(O.Parallel); }},
      {"/prompt:sil", [](const TProgramOptions &O) { EXPECT_EQ(O.Prompt, swSilent); }},
      {"/e:log", [](const TProgramOptions &O) { EXPECT_EQ(O.End, enLogoff); }},
      {"/end:poweroff", [](const TProgramOptions &O) { EXPECT_EQ(O.End, enShutdown); }},
      {"/suspend:hib", [](const TProgramOptions &O) { EXPECT_EQ(O.End, enHibernate); }},
      {"/end:nonsense /speed:warp /prompt:what",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.End, enNone);
         EXPECT_EQ(O.Priority, prNormal);
         EXPECT_EQ(O.Prompt, swDelay);
         EXPECT_EQ(O.UserOptions, QString());
       }},
      {"/wait:abc /logmode:x",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.Wait, 5);
         EXPECT_EQ(O.LogMode, 0);
       }},
      {"/logmode:2 /erractions:12 /ini:/etc/q.ini",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.LogMode, 2);
         EXPECT_EQ(O.ErrorActions, 12);
         EXPECT_EQ(O.IniFile, QStringLiteral("/etc/q.ini"));
       }},
      {"/quiet /sched",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.Prompt, swQuiet);
         EXPECT_EQ(O.UserOptions, QString());
       }},
      {"/restore", [](const TProgramOptions &O) { EXPECT_EQ(O.Kind, paRestore); }},
      {"/clean", [](const TProgramOptions &O) { EXPECT_EQ(O.Kind, paCleanup); }},
      {"/verify", [](const TProgramOptions &O) { EXPECT_EQ(O.Kind, paVerify); }},
      {"/mode", [](const TProgramOptions &O) { EXPECT_EQ(O.Kind, paSchedule); }},
      // Quotes inside a word and escaped quotes as the task runner reads them.
      {R"(/ini:"/x y/q.ini" /logdir:"my logs" /x:"a\"b" "q\"uote.buj")",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.IniFile, QStringLiteral("/x y/q.ini"));
         EXPECT_EQ(O.UserOptions, QStringLiteral(R"("/logdir:my logs" "/x:a\"b")"));
         EXPECT_EQ(O.Tasks, QStringLiteral(R"("q""uote.buj")"));
       }},
      {"\"/srv/tasks/my task.buj\" /other/b.buj",
       [](const TProgramOptions &O) {
         EXPECT_EQ(O.Tasks, QStringLiteral("\"my task.buj\",/other/b.buj"));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args);
    c.Check(Parsed(QString::fromUtf8(c.Args)));
  }
}

TEST(WizardProgramOptions, BuildsTheArguments)
{
  const struct {
    TQyAction Kind;
    const char *Args, *Written;
  } cases[] = {
      // The page always checks "No splash screen", so an edited task gains /hide.
      {paBackup,
       "/srv/tasks/a.buj /force /startapp:scheduler /prompt:error /wait:9 /speed:fast "
       "/logdir:/var/log",
       "/srv/tasks/a.buj  /force /startapp:scheduler /hide /prompt:error /wait:9 /speed:fast "
       "/logdir:/var/log"},
      {paBackup, "a.buj",
       "/srv/tasks/a.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3"},
      {paRestore, "r.rsj /restore", "/srv/tasks/r.rsj  /restore /hide /prompt:delay /wait:3"},
      {paSchedule, "\"Week plan\" /mode", "\"Week plan\"  /hide /prompt:delay /wait:3"},
      {paBackup,
       "\"my task.buj\" /prompt:wait /parallel /speed:slow /logmode:3 /suspend:standby "
       "/erractions:5 /ini:/etc/q.ini",
       "\"/srv/tasks/my task.buj\"  /force /startapp:scheduler /hide /parallel /prompt:wait "
       "/erractions:5 /speed:slow /ini:/etc/q.ini /logmode:3 /suspend:standby"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args);
    TProgramOptions options = Parsed(QString::fromUtf8(c.Args), c.Kind);
    EXPECT_EQ(options.Arguments(Folder), QString::fromUtf8(c.Written));
  }
  // The fixed options of a new backup task.
  TProgramOptions defaults;
  EXPECT_EQ(defaults.Build(false),
            QStringLiteral(" /force /startapp:scheduler /hide /prompt:delay /wait:3"));
  defaults.IniFile = QStringLiteral("/my settings.ini");
  EXPECT_TRUE(defaults.Build(true).endsWith(QStringLiteral(" \"/ini:/my settings.ini\"")))
      << defaults.Build(true).toStdString();
  EXPECT_FALSE(defaults.Build(false).contains(QStringLiteral("ini")));
}

// What was built reads back as what was built: task files that look like options stay task
// files, options the page does not know stay options, and the stored form is built again.
TEST(WizardProgramOptions, ParsingWhatWasBuiltGivesItBack)
{
  const struct {
    const char *Folder, *Args, *Tasks, *UserOptions;
  } cases[] = {
      // A doubled slash after the task folder: the file, never the option /end:restart.
      {"/t/", "/t//end:restart", "end:restart", ""},
      {"/t", "/t/./end:restart /t//x/../y.buj", "end:restart,x/../y.buj", ""},
      // A file at the root whose name reads like an option, and one beginning with "-".
      {"/srv/tasks/", "/./end:restart", "/end:restart", ""},
      {"", "./-x.buj", "-x.buj", ""},
      // Unknown options keep their form: "-/x" read back as "//x" would be a file.
      {"/t/", "-/x \"-/y z\" /k:v", "", "-/x \"-/y z\" /k:v"},
      {"/srv/tasks/", "/srv/tasks/", ".", ""},
      // The current folder with no task folder, a file named by a line end, an option that
      // ends with one: none of them lost.
      {"", ".", ".", ""},
      {"/srv/tasks/", "\r /x\r", "\r", "/x\r"},
      {"", "\n", "\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args);
    const QString folder = QString::fromUtf8(c.Folder);
    TProgramOptions first;
    first.Parse(QString::fromUtf8(c.Args), folder);
    EXPECT_EQ(first.Tasks, QString::fromUtf8(c.Tasks));
    EXPECT_EQ(first.UserOptions, QString::fromUtf8(c.UserOptions));
    const QString built = first.Arguments(folder);
    TProgramOptions again;
    again.Parse(built, folder);
    EXPECT_EQ(again.Tasks, first.Tasks) << built.toStdString();
    EXPECT_EQ(again.UserOptions, first.UserOptions) << built.toStdString();
    EXPECT_EQ(again.Arguments(folder), built);
  }
  // The argument text of a starter or mail task and its stored form.
  for (const char *text :
       {"/prompt \"\"\"quoted\"\" name\" a\\\" b", "-/x \"\" c:\\d\\", "/./\"", "\n"}) {
    SCOPED_TRACE(text);
    const QString stored = StoredArguments(QString::fromUtf8(text));
    EXPECT_EQ(SplitArgumentText(ArgumentTextOf(stored)),
              SplitArgumentText(QString::fromUtf8(text)));
    EXPECT_EQ(StoredArguments(ArgumentTextOf(stored)), stored);
  }
}

// What the page's fields hold is stored exactly or refused with the value at fault; what a
// task held is never refused.
TEST(WizardProgramOptions, RefusesWhatItCannotStoreAsEntered)
{
  const struct {
    const char *Tasks, *UserOptions, *IniFile, *Message;
  } cases[] = {
      {"a.buj,\"b c.buj\"", " -/x  \"/k:v w\" --y", "/etc/q.ini", ""},
      {"a.buj", "/k:\"v w", "", ""},
      {"a.buj", "foo", "", "This parameter is no option and would be read as a task file:\r\nfoo"},
      {"a.buj", "/x \"\"", "", "An empty parameter (\"\") cannot be stored."},
      {"a.buj", "/hide", "", "This option is set by the fields of this page:\r\n/hide"},
      {"a.buj", "/startapp:me", "",
       "This option is set by the fields of this page:\r\n/startapp:me"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Tasks) + " | " + c.UserOptions);
    TProgramOptions page;
    page.Tasks = QString::fromUtf8(c.Tasks);
    page.UserOptions = QString::fromUtf8(c.UserOptions);
    page.IniFile = QString::fromUtf8(c.IniFile);
    EXPECT_EQ(page.CheckStoredForm(Folder), QString::fromUtf8(c.Message));
  }
  // A character no task file holds: refused naming the field's text.
  for (QString TProgramOptions::*field :
       {&TProgramOptions::Tasks, &TProgramOptions::UserOptions, &TProgramOptions::IniFile}) {
    TProgramOptions page;
    page.Tasks = QStringLiteral("a.buj");
    page.*field = QStringLiteral("/a\x01.buj");
    EXPECT_EQ(page.CheckStoredForm(Folder), UnstorableTaskText({page.*field}));
  }
  EXPECT_EQ(Parsed(QStringLiteral("/./end:restart -/x \"/k:v w\" /ini:/q.ini \r\n"))
                .CheckStoredForm(Folder),
            QString());
}

TEST(WizardProgramOptions, ChecksTheTaskFiles)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + u'/';
  QFile(folder + QStringLiteral("a.buj")).open(QIODevice::WriteOnly);
  TProgramOptions options;
  EXPECT_EQ(options.CheckTasks(folder), QStringLiteral("No tasks specified!"));
  options.Tasks = QStringLiteral("a");
  EXPECT_EQ(options.CheckTasks(folder), QString());
  options.Tasks = QStringLiteral("a.buj,\"b c\"");
  EXPECT_EQ(options.CheckTasks(folder),
            QStringLiteral("File not found:\r\n") + folder + QStringLiteral("b c.buj"));
  options.Kind = paSchedule;
  EXPECT_EQ(options.CheckTasks(folder), QString());
}
