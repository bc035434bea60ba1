// The real program as a user starts it: its window under an X server, its unattended run from a
// shortcut's command line, and what cmake --install puts in place.
#include "support/xvfb.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "zelvane_testutil.h"

#include "core/inifile.h"
#include "core/quillory.h"
#include "platform/desktopentry.h"
#include "platform/registry.h"
#include "program/recordingprompts.h"
#include "thunderbird/profileruns.h"
#include "thunderbird/profileshortcut.h"
#include "thunderbird/zelvanemodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A home folder with a Thunderbird folder of one profile "my mail", Zelvane's settings naming it
// and a backup folder, and (with Quillory) the stand-in registered as Quillory's program.
class ZelvaneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Tb = Home.Path() + "/.thunderbird/";
    WriteFileBytes(Tb + "Profiles/b.mail/prefs.js", "// prefs\n");
    // As Thunderbird makes its folder: the user's alone, whatever the umask.
    QFile::setPermissions(Tb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteFileBytes(Tb + "profiles.ini",
                   "[Profile0]\nName=my mail\nIsRelative=1\nPath=Profiles/b.mail\nDefault=1\n");
    IniName = Home.ConfigHome() + "/Quillory6/Zelvane.ini";
    Backup = Home.Path() + "/backup";
    QDir().mkpath(QFileInfo(IniName).path());
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, true);
    ini.WriteString("Config", "BackupDirectory", Backup);
    ini.WriteString("Config", "MailProfile", "my mail");
    ini.UpdateFile();
  }
  void RegisterQuillory()
  {
    ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, QuilloryRegistryKey,
                                       "Program", SupportFile("quillory-standin.sh")),
              0u);
  }
  QProcessEnvironment Env() const
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QY_THUNDERBIRD_DIR", Tb);
    env.insert("QY_STANDIN_RECORD", Record);
    return env;
  }

  TempHome Home;
  QString Tb, IniName, Backup;
  QString Record = Home.Path() + "/argv.txt";
};

}  // namespace

TEST_F(ZelvaneProgramTest, StartsShowsItsWindowAndSavesOnTermination)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  RegisterQuillory();
  const XvfbProgramRun run = RunUnderXvfb(QY_ZELVANE_PROGRAM, {}, Home.Path() + "/run", Env());
  ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
  ASSERT_FALSE(run.Picture.isNull());
  EXPECT_GE(run.Picture.width(), 400);
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(run.Picture.save(QStringLiteral(QY_ARTEFACT_DIR "/zelvane-xvfb.png")));
  QFile tree(Home.Path() + "/run/tree");
  ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
  EXPECT_TRUE(
      QString::fromUtf8(tree.readAll()).contains("\"Backup and restore Thunderbird mail data\""));
  // SIGTERM closed the window as a user's close does: the settings carry the program's name.
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(IniName).ReadString("Unicode", "Program", ""),
            "Zelvane");
}

// The run a shortcut or a scheduled task starts: never a window or a box, the program ends by
// itself; its errors go to standard error and Zelvane.log, a profile name it does not know
// escaped as the log writes names (an escape sequence in it reaches neither).
TEST_F(ZelvaneProgramTest, UnattendedRunEndsByItselfWithItsErrorsInTheLog)
{
  const struct {
    const char *Description;
    QString Profile;
    bool Quillory;
    int ExitCode;
    QString Error;
  } cases[] = {
      {"backup through the stand-in", "my mail", true, 0, ""},
      {"no Quillory", "my mail", false, 1, "\"Quillory\" not found on this system!"},
      {"unknown profile", "no\x1b]0;owned\abody\x1b[2J", true, 1,
       "Profile \"no\\x1b]0;owned\\x07body\\x1b[2J\" not found!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Description);
    QFile::remove(Record);
    if (c.Quillory)
      RegisterQuillory();
    else
      platform::RegDeleteValue(platform::RegRoot::LocalMachine, QuilloryRegistryKey, "Program");
    QProcessEnvironment env = Env();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QY_ZELVANE_PROGRAM, {c.Profile, "/force", "/prompt:quiet"});
    // A box that waited for an answer would keep it running: this deadline ends such a test.
    ASSERT_TRUE(process.waitForFinished(120000)) << "the unattended run waits";
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), c.ExitCode) << err.toStdString();
    const QString log =
        QString::fromUtf8(ReadWholeFile(Home.ConfigHome() + "/Quillory6/Zelvane.log"));
    if (c.Error.isEmpty()) {
      EXPECT_TRUE(QFileInfo::exists(Record));
      EXPECT_TRUE(QFileInfo::exists(Backup + "/bu-profiles.ini"));
    } else {
      EXPECT_TRUE(err.contains(c.Error)) << err.toStdString();
      EXPECT_TRUE(log.contains(c.Error)) << log.toStdString();
      EXPECT_FALSE(err.contains(QChar(0x1b)) || log.contains(QChar(0x1b)));
      EXPECT_FALSE(QFileInfo::exists(Record));
    }
  }
}

// A profile whose key holds a blank is backed up by the command line of its desktop shortcut as
// the desktop splits it: the whole key reaches the program.
TEST_F(ZelvaneProgramTest, ShortcutRunsTheWholeProfileKeyUnattended)
{
  RegisterQuillory();
  zelvane::TZelvaneStart start;
  start.SettingsFolder = Home.ConfigHome() + "/Quillory6/";
  start.IniName = IniName;
  start.UserPath = Home.Path() + "/Documents/";
  start.QyPath = SupportFile("quillory-standin.sh");
  start.TbFolder = Tb;
  TRecordingPrompts prompts;
  zelvane::TZelvaneModel model(start, prompts);
  model.Init();
  ASSERT_TRUE(model.CheckPrerequisites());
  model.UseProfile("my mail");
  model.PrepareRuns(false);
  zelvane::TProfileShortcut shortcut =
      zelvane::ProposedShortcut(model.BuTaskName, "my mail", model.Runs.StatusOptions());
  shortcut.Options = "/prompt:quiet /hide /force";
  ASSERT_EQ(
      zelvane::MakeProfileShortcut(model.Runs, prompts, QY_ZELVANE_PROGRAM, model.JobDir, shortcut),
      zelvane::srMade);
  const QString entry =
      QString::fromUtf8(ReadWholeFile(zelvane::ProfileShortcutFile(shortcut.Name)));
  const QRegularExpressionMatch exec =
      QRegularExpression("^Exec=(.*)$", QRegularExpression::MultilineOption).match(entry);
  ASSERT_TRUE(exec.hasMatch()) << entry.toStdString();
  QStringList argv;
  ASSERT_TRUE(platform::DesktopArgvFromExec(exec.captured(1), argv)) << entry.toStdString();
  ASSERT_GE(argv.size(), 2);
  EXPECT_EQ(argv[1], "my mail");

  QProcessEnvironment env = Env();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(argv[0], argv.mid(1));
  ASSERT_TRUE(process.waitForFinished(120000)) << "the unattended run waits";
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  const QStringList recorded = QString::fromUtf8(ReadWholeFile(Record)).split('\n');
  ASSERT_GE(recorded.size(), 2);
  EXPECT_TRUE(recorded[1].endsWith("/tb-my mail.buj")) << recorded[1].toStdString();
  EXPECT_TRUE(recorded.contains("/prompt:quiet"));
}

// The run a timer starts (the program, unattended) while the window restores the profile: it
// ends at once with one line and a non-zero exit code, and Quillory never runs for it; once the
// restore has ended it backs the profile up. The restore's stand-in starts it meanwhile.
TEST_F(ZelvaneProgramTest, AnUnattendedBackupCopiesNothingWhileTheProfileIsRestored)
{
  RegisterQuillory();
  zelvane::TThunderbirdProfiles profiles(Tb);
  ASSERT_TRUE(profiles.GetProfiles());
  TRecordingPrompts prompts;
  zelvane::TProfileRuns runs(profiles, prompts);
  const QString quillory = Home.Path() + "/restore.sh";
  WriteFileBytes(quillory,
                 "#!/bin/sh\n"
                 "QT_QPA_PLATFORM=offscreen \"$QY_ZELVANE\" \"my mail\" /force /prompt:quiet "
                 ">\"$QY_OUT\" 2>&1\n"
                 "echo $? >\"$QY_CODE\"\n");
  ASSERT_TRUE(QFile::setPermissions(quillory, QFile::ReadOwner | QFile::ExeOwner));
  runs.Settings.QyPath = quillory;
  runs.Settings.RealDir = Backup;
  runs.Settings.ReTaskName = Home.Path() + "/tb-my mail.rsj";
  runs.Settings.UserPath = Home.Path() + "/";
  runs.MailProfile = "my mail";
  runs.MailDir = profiles.ProfileList.GetFullPath("my mail");
  runs.ThunderbirdRunning = [] { return false; };
  runs.SaveRestoreTask = [&](const QString &Source, const QString &Target, int Kind, bool Clear,
                             const QString &FileName) {
    return zelvanetest::SaveTestRestoreTask(
        FileName.isEmpty() ? runs.Settings.ReTaskName : FileName, Source, Target, Kind, Clear);
  };
  ASSERT_TRUE(QDir().mkpath(Backup));
  ASSERT_TRUE(runs.WriteBuProfiles(Backup));
  WriteFileBytes(runs.BackupSourceOf(Backup, runs.MailDir) + "/prefs.js", "// prefs\n");
  const QString out = Home.Path() + "/out.txt", code = Home.Path() + "/code.txt";
  ScopedEnv program("QY_ZELVANE", QY_ZELVANE_PROGRAM);
  ScopedEnv outEnv("QY_OUT", out.toUtf8());
  ScopedEnv codeEnv("QY_CODE", code.toUtf8());
  ScopedEnv tbEnv("QY_THUNDERBIRD_DIR", Tb.toUtf8());
  ScopedEnv recordEnv("QY_STANDIN_RECORD", Record.toUtf8());
  prompts.QueueChoice(1);  // Continue
  ASSERT_TRUE(runs.Restore()) << prompts.Texts(pkError).join('\n').toStdString();
  const QString said = QString::fromUtf8(ReadWholeFile(out));
  EXPECT_EQ(ReadWholeFile(code), "1\n") << said.toStdString();
  EXPECT_TRUE(
      said.contains("The mail profile \"my mail (Default user)\" is being restored or "
                    "moved by another run of Zelvane: it was not backed up.\n"))
      << said.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Record));

  QProcessEnvironment env = Env();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QY_ZELVANE_PROGRAM, {"my mail", "/force", "/prompt:quiet"});
  ASSERT_TRUE(process.waitForFinished(120000)) << "the unattended run waits";
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(Record));
}

// What a restore left beside the profile without a record: the run a scheduler starts decides
// about it in one way with a display and without one - it keeps it, says so in its log, and
// backs the profile up.
TEST_F(ZelvaneProgramTest, AnUnattendedRunKeepsWhatARestoreLeftWithAndWithoutADisplay)
{
  RegisterQuillory();
  const QString leftover = Tb + "Profiles/.b.mail.restore-Ab12Cd";
  WriteFileBytes(leftover + "/prefs.js", "// restored prefs\n");
  const QString logName = Home.ConfigHome() + "/Quillory6/Zelvane.log";
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display ? "a display" : "no display");
    QFile::remove(Record);
    QFile::remove(logName);
    QProcessEnvironment env = Env();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      env.remove(name);
    if (display)
      env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QY_ZELVANE_PROGRAM, {"my mail", "/force", "/prompt:quiet"});
    ASSERT_TRUE(process.waitForFinished(120000)) << "the unattended run waits";
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Record));
    EXPECT_EQ(ReadWholeFile(leftover + "/prefs.js"), "// restored prefs\n");
    const QString log = QString::fromUtf8(ReadWholeFile(logName));
    EXPECT_TRUE(log.contains(leftover) && log.contains("What is left over stays where it is"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("not asked")) << log.toStdString();
  }
}

TEST(ZelvaneInstall, ProgramEntryAndIcon)
{
  for (const char *tool : {"cmake", "desktop-file-validate"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  CheckInstall(
      QY_BINARY_DIR,
      {"bin/zelvane", "share/applications/zelvane.desktop",
       "share/icons/hicolor/scalable/apps/zelvane.svg", "share/locale/de/LC_MESSAGES/zelvane.mo"},
      "share/applications/zelvane.desktop");
}
