// Zelvane as a user meets it: a Thunderbird profile backed up through Quillory from the window,
// and a failed unattended backup of it in the log.
#include "e2e.h"

#include "core/inifile.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The "Start backup" button, from the window's bottom left corner.
constexpr int kBackupX = 62, kBackupY = -67;

// Thunderbird's folder with the default profile "my mail" and another one, "work"; set up in an
// earlier session: the profile "my mail" and the backup folder "mail backup" of the home. The
// settings folder.
QString SetUpProfiles(E2eSession &Session)
{
  const QString tb = Session.Home() + "/.thunderbird/";
  WriteFileBytes(tb + "Profiles/b.mail/prefs.js", "// prefs\n");
  WriteFileBytes(tb + "Profiles/c.work/prefs.js", "// prefs\n");
  WriteFileBytes(tb + "profiles.ini",
                 "[Profile0]\nName=my mail\nIsRelative=1\nPath=Profiles/b.mail\nDefault=1\n\n"
                 "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/c.work\n\n"
                 "[General]\nStartWithLastProfile=1\nVersion=2\n");
  Session.Environment().insert("QY_THUNDERBIRD_DIR", tb);
  const QString settingsFolder = Session.ConfigHome() + "/Quillory6";
  QDir().mkpath(settingsFolder);
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(settingsFolder + "/Zelvane.ini", true);
  ini.WriteString("Config", "BackupDirectory", Session.Home() + "/mail backup");
  ini.WriteString("Config", "MailProfile", "my mail");
  ini.UpdateFile();
  return settingsFolder;
}

}  // namespace

TEST(EndToEnd, ZelvaneBacksUpAThunderbirdProfileThroughQuillory)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  // Quillory as its installation registers it: the stand-in, which records its arguments.
  ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
  const QString settingsFolder = SetUpProfiles(session);
  const QString profile = session.Home() + "/.thunderbird/Profiles/b.mail";
  const QString backup = session.Home() + "/mail backup";

  ASSERT_TRUE(session.Start("zelvane")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Backup and restore Thunderbird mail data");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Click(window, kBackupX, kBackupY)) << session.Error().toStdString();
  // The backup is over once Zelvane has reaped the stand-in after it recorded its arguments.
  ASSERT_TRUE(session.WaitFor([&] {
    return !session.QuilloryArguments().isEmpty() && session.ChildProcesses().isEmpty();
  })) << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();

  // Quillory ran the profile's backup task, which Zelvane wrote for the profile's folder.
  const QStringList args = session.QuilloryArguments();
  ASSERT_FALSE(args.isEmpty());
  const QString task = args.first();
  EXPECT_TRUE(task.endsWith("/tb-my mail.buj")) << task.toStdString();
  EXPECT_EQ(args.mid(1), QStringList({"/startapp:zelvane", "/prompt:delay", "/wait:5",
                                      "/status:normal", "/hide", "/force"}));
  const TUnicodeIniFile taskIni = TUnicodeIniFile::CreateForRead(task);
  EXPECT_EQ(taskIni.ReadString("Global", "Destination", ""), backup);
  EXPECT_EQ(QDir::cleanPath(taskIni.ReadString("Dir000", "Source", "")), profile);
  // Beside the backup, where the mail came from.
  const TUnicodeIniFile buProfiles = TUnicodeIniFile::CreateForRead(backup + "/bu-profiles.ini");
  EXPECT_EQ(QDir::cleanPath(buProfiles.ReadString("my mail", "Path", "")), profile);
  const QString logName = settingsFolder + "/Zelvane.log";
  EXPECT_FALSE(QFileInfo::exists(logName));

  // The same backup as a desktop shortcut runs it, without the window: Quillory's failure goes
  // to the log and ends Zelvane with 1.
  session.Environment().insert("QY_STANDIN_EXIT", "2");
  ASSERT_TRUE(session.Start("zelvane", {"my mail", "/force", "/prompt:quiet"}))
      << session.Error().toStdString();
  EXPECT_EQ(session.WaitForEnd(), 1) << session.ProgramOutput().toStdString();
  const QString log = QString::fromUtf8(ReadWholeFile(logName));
  EXPECT_TRUE(log.contains("Error reported by Quillory: ")) << log.toStdString();
}

// The session ends (SIGTERM) while an error box waits for its OK: the box and the program end.
TEST(EndToEnd, ZelvaneEndsOnATermSignalWhileAnErrorBoxWaits)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
  // No Thunderbird profile at all: the start says so in a box.
  session.Environment().insert("QY_THUNDERBIRD_DIR", session.Home() + "/no-thunderbird");
  ASSERT_TRUE(session.Start("zelvane")) << session.Error().toStdString();
  ASSERT_NE(session.WaitForDialog(0), 0u)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_NE(session.WaitForEnd(), -1) << session.Error().toStdString();
}

// Second starts while the window is open (it holds the settings file): a profile named is
// selected in the window; one that does not exist, and an option the open window cannot take,
// are refused in one line with exit 1; a forced backup runs beside the window.
TEST(EndToEnd, ZelvaneSecondStartSelectsItsProfileInTheOpenWindow)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
  const QString settingsFolder = SetUpProfiles(session);
  ASSERT_TRUE(session.Start("zelvane")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Backup and restore Thunderbird mail data");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();

  const ToolResult named = session.RunAgain("zelvane", {"work"});
  EXPECT_EQ(named.ExitCode, 0) << named.Err.toStdString();
  const ToolResult unknown = session.RunAgain("zelvane", {"nobody"});
  EXPECT_EQ(unknown.ExitCode, 1);
  EXPECT_EQ(unknown.Err, "zelvane: Profile \"nobody\" not found!\n");
  const ToolResult option = session.RunAgain("zelvane", {"work", "-taskdir=" + session.Home()});
  EXPECT_EQ(option.ExitCode, 1);
  EXPECT_EQ(option.Err,
            "zelvane: The open window cannot take the option \"taskdir\": close it, "
            "then start again.\n");

  const ToolResult forced = session.RunAgain("zelvane", {"my mail", "/force", "/prompt:quiet"});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Err.toStdString();
  EXPECT_TRUE(session.QuilloryArguments().value(0).endsWith("/tb-my mail.buj"))
      << session.QuilloryArguments().join(' ').toStdString();

  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(settingsFolder + "/Zelvane.ini")
                .ReadString("Config", "MailProfile", ""),
            "work");
}
