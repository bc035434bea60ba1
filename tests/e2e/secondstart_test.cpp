// A second start on the settings file of an open window, from another environment than the
// window's: a start from a desktop session has a runtime folder, one from a scheduler, su or ssh
// often none. Either way the second start finds the window and hands its command line over (or
// is refused), and never runs beside it on the same file.
#include "e2e.h"

#include "starter/groups.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <pwd.h>

#include <gtest/gtest.h>

TEST(EndToEnd, ASecondStartFindsTheWindowWithOrWithoutARuntimeFolder)
{
  for (const bool windowHasRuntime : {true, false}) {
    SCOPED_TRACE(windowHasRuntime ? "window with a runtime folder, second start without"
                                  : "window without a runtime folder, second start with");
    E2eSession session;
    QY_START_E2E_DESKTOP(session);
    ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
    const QString settingsFolder = session.ConfigHome() + "/Quillory6";
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    const QString ini = settingsFolder + "/Trovik.ini";
    {
      trovik::TStarterSettings settings;
      settings.Groups.push_back(std::make_unique<trovik::TTaskProperties>("Daily"));
      settings.Groups.push_back(std::make_unique<trovik::TTaskProperties>("Weekly"));
      settings.LastTask = "Daily";
      trovik::SaveStarterSettings(ini, settings, "Trovik", "0.1.0");
    }
    const QString runtime = session.Environment().value("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    if (!windowHasRuntime)
      session.Environment().remove("XDG_RUNTIME_DIR");

    ASSERT_TRUE(session.Start("trovik")) << session.Error().toStdString();
    const QString title = "^Start Quillory under different user account";
    const quint32 window = session.WaitForMainWindow(title);
    ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();

    if (windowHasRuntime)
      session.Environment().remove("XDG_RUNTIME_DIR");
    else
      session.Environment().insert("XDG_RUNTIME_DIR", runtime);
    const ToolResult named = session.RunAgain("trovik", {"Weekly"});
    EXPECT_EQ(named.ExitCode, 0) << named.Err.toStdString();
    const ToolResult unknown = session.RunAgain("trovik", {"Monthly"});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_EQ(unknown.Err, "trovik: Unknown group: Monthly\n");
    EXPECT_EQ(session.WaitForWindow(title), window);

    EXPECT_EQ(session.CloseAndWait(window), 0)
        << session.Error().toStdString() << session.ProgramOutput().toStdString();
    trovik::TStarterSettings saved;
    trovik::ReadStarterSettings(ini, saved, false);
    EXPECT_EQ(saved.LastTask, "Weekly");
    // The window's socket lay in the runtime folder only when it had one.
    EXPECT_EQ(QDir(runtime + "/qy-settings").exists(), windowHasRuntime);
  }
}

namespace {

// The home the account database names for the account Name, moved by usermod -d and given back
// at the end.
class SecondStartMovedHome {
 public:
  SecondStartMovedHome(const QString &Name, const QString &Home) : FName(Name)
  {
    const passwd *account = ::getpwnam(QFile::encodeName(Name).constData());
    FOld = account ? QFile::decodeName(account->pw_dir) : QString();
    FMoved = Move(Home);
  }
  ~SecondStartMovedHome()
  {
    if (FMoved)
      Move(FOld);
  }
  bool Moved() const { return FMoved; }

 private:
  bool Move(const QString &Home) const { return MoveAccountHome(FName, Home); }
  QString FName, FOld;
  bool FMoved = false;
};

}  // namespace

// A user starts a program with sudo that keeps the user's HOME: the start runs as root on the
// user's files. Without a window of the user's to hand over to, it refuses with one line, and it
// leaves nothing in the user's home (no settings folder, no cache, no store owned by root).
TEST(EndToEnd, ASudoStartWithTheUsersHomeRefusesAndLeavesNothingThere)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  if (!HaveTool("sudo") || !HaveTool("usermod"))
    QY_MISSING_PEER("sudo and usermod are needed for a start through sudo");
  TTestAccount user;
  QY_MAKE_TEST_ACCOUNT(user, "qysudo");
  const QString home = session.Home();
  const SecondStartMovedHome moved(user.Name(), home);
  ASSERT_TRUE(moved.Moved());
  const QString ini = session.ConfigHome() + "/Quillory6/Trovik.ini";
  ASSERT_TRUE(QDir().mkpath(session.ConfigHome() + "/Quillory6"));
  {
    trovik::TStarterSettings settings;
    settings.Groups.push_back(std::make_unique<trovik::TTaskProperties>("Daily"));
    trovik::SaveStarterSettings(ini, settings, "Trovik", "0.1.0");
  }
  // What the account's Kavrin left after an end that was not clean: its own, for its next start.
  const QString journal = session.ConfigHome() + "/Quillory6/Kavrin.changes";
  WriteFileBytes(journal, "left by the account's own Kavrin\n");
  ASSERT_TRUE(RunProgram(FindTool("chown"), {"-R", user.Name() + ":", home}).Ok());
  const QByteArray before = ReadWholeFile(ini);

  ToolRun how;
  how.Environment = session.Environment();
  how.Environment->insert("DISPLAY", QString::fromLatin1(session.Display()));
  how.WorkDir = home;
  struct Case {
    QString Program, Name, SettingsFile;
    QStringList Args;
  } cases[] = {
      {"trovik", "Trovik", ini, {}},
      {"trovik", "Trovik", ini, {"/force", "Daily"}},  // a run beside the window
      {"kavrin", "Kavrin", session.ConfigHome() + "/Quillory6/Kavrin.ini", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((c.Program + ' ' + c.Args.join(' ')).toStdString());
    const ToolResult run = RunProgram(
        FindTool("sudo"), QStringList{"-E", QStringLiteral(QY_BIN_DIR) + '/' + c.Program} + c.Args,
        how);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, c.Program + ": " + c.Name + " does not run as root on the files of the "
                       "account " + user.Name() + " (the settings file " + c.SettingsFile +
                       "); start it as " + user.Name() + ".\n");
  }
  EXPECT_EQ(ReadWholeFile(ini), before);
  EXPECT_EQ(ReadWholeFile(journal), QByteArray("left by the account's own Kavrin\n"));
  EXPECT_EQ(QDir(session.ConfigHome() + "/Quillory6")
                .entryList({"Kavrin.changes.*"}, QDir::AllEntries | QDir::Hidden),
            QStringList());
  QStringList rootOwned;
  QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileInfo().ownerId() == 0)
      rootOwned << it.filePath();
  }
  EXPECT_EQ(rootOwned, QStringList()) << rootOwned.join(u'\n').toStdString();

  // A home without the settings folder: the same one line, and the folder is not made.
  ASSERT_TRUE(QDir(session.ConfigHome() + "/Quillory6").removeRecursively());
  for (const QStringList &args : {QStringList{}, QStringList{"/force", "Daily"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ToolResult run = RunProgram(
        FindTool("sudo"), QStringList{"-E", QStringLiteral(QY_BIN_DIR) + "/trovik"} + args, how);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "trovik: Trovik does not run as root on the files of the account " +
                           user.Name() + " (the settings file " + ini + "); start it as " +
                           user.Name() + ".\n");
    EXPECT_FALSE(QFileInfo::exists(session.ConfigHome() + "/Quillory6"));
  }
}
