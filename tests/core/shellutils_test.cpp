/*
 * Tests the shell helper layer that gives Windows-shell style calls a Linux meaning. CSIDL numbers
 * and ProgramFiles kinds resolve to XDG folders and /opt, and argument texts split and join with
 * doubled-quote quoting. Shell links named .lnk become freedesktop .desktop files. Move, copy and
 * delete work on whole trees and report Win32 codes or HRESULTs, and targets are opened through a
 * replaceable Opener or the system's opener programs. TempHome keeps each test's home, desktop,
 * autostart folder and trash inside a temporary folder. Launched programs are observed through
 * small shell scripts that append their arguments to a file, which the test polls.
 */
#include "core/shellutils.h"
#include "platform/opener.h"
#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace platform;

namespace {

QString ReadAll(const QString &path)
{
  QFile f(path);
  // A file that cannot be opened reads as an empty string, so a missing file compares equal to "".
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct stat StatOf(const QString &path)
{
  struct stat st {};
  // lstat reports a symbolic link itself rather than its target; on failure the zeroed struct is
  // returned.
  lstat(QFile::encodeName(path).constData(), &st);
  return st;
}

// A script that records its arguments (each ended by a NUL) and then its working folder.
QString WriteArgumentRecorder(const QString &folder, const QString &outFile)
{
  const QString script = folder + QStringLiteral("/record.sh");
  const QByteArray out = QFile::encodeName(outFile);
  // The output goes to a ".tmp" file and is renamed at the end, so WaitForRecord, which waits only
  // for the final name to exist, never reads half a record.
  WriteFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + out +
                             ".tmp\"\npwd >> \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
  // Owner execute permission lets the launcher start the script directly through its first line.
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return script;
}

bool WaitForRecord(const QString &outFile, QStringList &args, QString &workDir)
{
  // Polls every 20 ms for up to 20000 ms; false means the record never appeared and could not be
  // opened.
  QDeadlineTimer deadline(20000);
  while (!QFile::exists(outFile) && !deadline.hasExpired())
    QThread::msleep(20);
  QFile f(outFile);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QByteArray data = f.readAll();
  // Everything after the last NUL is the working folder printed by pwd. For "a\0b\0/tmp\n", last
  // is 3, workDir becomes "/tmp", and left(3) splits into "a" and "b". With no arguments, last is
  // -1 and the whole text is the folder. A single empty argument gives "\0", which splits into one
  // empty string.
  const qsizetype last = data.lastIndexOf('\0');
  workDir = QString::fromUtf8(data.mid(last + 1)).trimmed();
  args.clear();
  if (last >= 0)
    for (const QByteArray &a : data.left(last).split('\0'))
      args << QString::fromUtf8(a);
  return true;
}

}  // namespace

// ---- Known folders -----------------------------------------------------------------------------

TEST(ShellFolders, XdgFoldersStandForTheShellFolders)
{
  TempHome home;
  const QString h = home.Path();
  // The common startup folder comes from the first entry of XDG_CONFIG_DIRS, giving
  // /etc/one/autostart.
  ScopedEnv dirs("XDG_CONFIG_DIRS", "/etc/one:/etc/two");
  struct Case {
    int csidl;
    QString folder;
  };
  // Program Files Common and an unknown number such as 99 have no folder and give an empty string.
  const Case cases[] = {
      {CSIDL_DESKTOPDIRECTORY, h + "/Desktop"},
      {CSIDL_DESKTOPDIRECTORY | 0x8000, h + "/Desktop"},  // flag bits are ignored
      {CSIDL_PERSONAL, h + "/Documents"},
      {CSIDL_STARTUP, h + "/.config/autostart"},
      {CSIDL_COMMON_STARTUP, "/etc/one/autostart"},
      {CSIDL_APPDATA, h + "/.config"},
      {CSIDL_LOCAL_APPDATA, h + "/.local/share"},
      {CSIDL_PROGRAMS, h + "/.local/share/applications"},
      {CSIDL_PROFILE, h},
      {CSIDL_PROGRAM_FILES, "/opt"},
      {CSIDL_WINDOWS, "/"},
      {CSIDL_PROGRAM_FILES_COMMON, {}},
      {99, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(GetShellFolder(c.csidl), c.folder) << c.csidl;

  // the user's own names of the XDG user folders count
  WriteFileBytes(home.ConfigHome() + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(GetShellFolder(CSIDL_DESKTOP), h + "/Schreibtisch");
}

TEST(ShellFolders, ProgramFilesKinds)
{
  ScopedEnv x86("ProgramFiles(x86)", QByteArray());
  ScopedEnv w6432("ProgramW6432", "/opt/w64");
  ScopedEnv common("CommonProgramW6432", QByteArray());
  // With ProgramFiles(x86) and CommonProgramW6432 given no value and ProgramW6432 set, kinds 0 and
  // 2 give /opt, kind 4 gives the ProgramW6432 value, and 1, 5, 6 and -1 give nothing.
  EXPECT_EQ(GetProgramFilesDir(0), QStringLiteral("/opt"));
  EXPECT_EQ(GetProgramFilesDir(1), QString());
  EXPECT_EQ(GetProgramFilesDir(2), QStringLiteral("/opt"));
  EXPECT_EQ(GetProgramFilesDir(4), QStringLiteral("/opt/w64"));
  EXPECT_EQ(GetProgramFilesDir(5), QString());
  EXPECT_EQ(GetProgramFilesDir(6), QString());
  EXPECT_EQ(GetProgramFilesDir(-1), QString());
}

// ---- Argument texts and shell links ----------------------------------------------------------

TEST(ArgumentText, SplitsAsTheProgramsQuoteAndJoinsBack)
{
  struct Case {
    QString text;
    QStringList args;
    QString joined;  // JoinArgumentText(args)
  };
  // Splitting rules shown by the rows: double quotes group spaces; a doubled quote inside quotes
  // is one literal quote; quotes in mid-argument join with the text around them; "" is an empty
  // argument; tabs separate; a backslash is literal; an unclosed quote runs to the end. Joining
  // quotes only arguments that need it, so "plain.pxj" loses its quotes.
  const Case cases[] = {
      {" /hide /force", {"/hide", "/force"}, "/hide /force"},
      {"\"/home/u/my task.pxj\" /f", {"/home/u/my task.pxj", "/f"}, "\"/home/u/my task.pxj\" /f"},
      {"\"plain.pxj\" /f", {"plain.pxj", "/f"}, "plain.pxj /f"},
      {"group \"/ini:/a b/c.ini\" /logmode:1", {"group", "/ini:/a b/c.ini", "/logmode:1"}, "group \"/ini:/a b/c.ini\" /logmode:1"},
      {"/ini:\"/a b\"x", {"/ini:/a bx"}, "\"/ini:/a bx\""},
      {"\"say \"\"hi\"\"\" back\\slash", {"say \"hi\"", "back\\slash"}, "\"say \"\"hi\"\"\" back\\slash"},
      {"a \"\" b\t c", {"a", "", "b", "c"}, "a \"\" b c"},
      {"my mail /status /force", {"my", "mail", "/status", "/force"}, "my mail /status /force"},
      {"", {}, ""},
      {"\"open quote", {"open quote"}, "\"open quote\""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SplitArgumentText(c.text), c.args) << c.text.toStdString();
    EXPECT_EQ(JoinArgumentText(c.args), c.joined) << c.text.toStdString();
    // Joining and then splitting again must give back the same list.
    EXPECT_EQ(SplitArgumentText(JoinArgumentText(c.args)), c.args) << c.text.toStdString();
  }
}

TEST(ShellLinkName, LnkBecomesDesktop)
{
  // A ".lnk" ending is replaced whatever its case, ".desktop" is kept, and any other ending, such
  // as ".2" in v1.2, gets ".desktop" appended.
  EXPECT_EQ(ShellLinkFileName(QStringLiteral("/d/Kavrin.lnk")), QStringLiteral("/d/Kavrin.desktop"));
  EXPECT_EQ(ShellLinkFileName(QStringLiteral("/d/Backup x.LNK")), QStringLiteral("/d/Backup x.desktop"));
  EXPECT_EQ(ShellLinkFileName(QStringLiteral("/d/a.desktop")), QStringLiteral("/d/a.desktop"));
  EXPECT_EQ(ShellLinkFileName(QStringLiteral("/d/v1.2")), QStringLiteral("/d/v1.2.desktop"));
}

class ShellLinks : public ::testing::Test {
 protected:
  TempHome home;
  QString Desktop() const { return GetShellFolder(CSIDL_DESKTOPDIRECTORY); }

  void TearDown() override
  {
    // A missing validator is reported once per test through QY_MISSING_PEER instead of failing
    // each ExpectValid call.
    if (FNotValidated)
      QY_MISSING_PEER("desktop-file-validate is not installed: the links were not validated");
  }

  void ExpectValid(const QString &file)
  {
    if (!HaveTool(QStringLiteral("desktop-file-validate"))) {
      FNotValidated = true;
      return;
    }
    QString output;
    // Validation needs exit code 0 and no output at all, so warnings count as failures too.
    EXPECT_EQ(RunWithOutput(QStringLiteral("desktop-file-validate"), {file}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
  }

  bool FNotValidated = false;

  // Launches the link with a real launcher; false when none is installed.
  bool Launch(const QString &file)
  {
    if (!HaveTool(QStringLiteral("gio")))
      return false;
    QString output;
    EXPECT_EQ(RunWithOutput(QStringLiteral("gio"), {QStringLiteral("launch"), file}, &output), 0) << output.toStdString();
    return true;
  }
};

TEST_F(ShellLinks, DesktopShortcutRoundTripsAndStartsTheTaskAsWritten)
{
  // The test program is the recording script, so the launch below shows exactly which arguments
  // and working folder the .desktop file produces.
  const QString record = home.Path() + QStringLiteral("/record.out");
  const QString program = WriteArgumentRecorder(home.Path(), record);
  const QString taskDir = home.Path() + QStringLiteral("/my tasks");
  ASSERT_TRUE(QDir().mkpath(taskDir));
  // The arguments hold doubled quotes, $HOME, a percent sign and a backslash. The Exec key of a
  // .desktop file treats all of these specially, so they must come back unchanged from both the
  // file and a real launch.
  const QString arguments = QStringLiteral("\"/home/u/my \"\"task\"\".pxj\" /f $HOME 100% back\\slash");
  const QString link = Desktop() + QStringLiteral("/Qy-Pholix-phone.lnk");

  // Asked for a ".lnk", CreateShellLink writes only the ".desktop" file beside it.
  ASSERT_EQ(CreateShellLink(link, program, arguments, taskDir, QStringLiteral("Backup of phone"), false), 0);
  const QString file = Desktop() + QStringLiteral("/Qy-Pholix-phone.desktop");
  ASSERT_TRUE(QFileInfo::exists(file));
  EXPECT_FALSE(QFileInfo::exists(link));
  ExpectValid(file);
  // Name= comes from the file's base name, not from the description, and Icon= from the program's
  // base name without ".sh".
  EXPECT_TRUE(ReadAll(file).contains(QStringLiteral("\nName=Qy-Pholix-phone\n")));
  EXPECT_TRUE(ReadAll(file).contains(QStringLiteral("\nIcon=record\n")));

  QString target, args, workDir, description;
  // runAs starts true so that the check below shows ReadShellLink writes false rather than leaving
  // it unchanged.
  bool runAs = true;
  // The ".lnk" name is accepted for reading as well and resolves to the ".desktop" file.
  ASSERT_EQ(ReadShellLink(link, target, args, workDir, description, runAs), 0);
  EXPECT_EQ(target, program);
  EXPECT_EQ(args, arguments);
  EXPECT_EQ(workDir, taskDir);
  EXPECT_EQ(description, QStringLiteral("Backup of phone"));
  EXPECT_FALSE(runAs);
  EXPECT_TRUE(GetShellLinkData(file, target, args, workDir, description));

  if (!Launch(file))
    QY_MISSING_PEER("gio is not installed");
  QStringList launched;
  QString launchedIn;
  ASSERT_TRUE(WaitForRecord(record, launched, launchedIn));
  // The launched program must receive the same list that SplitArgumentText makes of the text, and
  // run in the Path= folder.
  EXPECT_EQ(launched, SplitArgumentText(arguments));
  EXPECT_EQ(launchedIn, taskDir);
}

TEST_F(ShellLinks, LogonShortcutMakesTheAutostartFolder)
{
  const QString startup = GetShellFolder(CSIDL_STARTUP);
  // The autostart folder does not exist yet; creating the link must create it.
  ASSERT_FALSE(QFileInfo::exists(startup));
  const QString link = startup + QStringLiteral("/Kavrin.lnk");
  ASSERT_EQ(CreateShellLink(link, QStringLiteral("/opt/qy/kavrin"), QStringLiteral(" /hide /force"), QString(),
                            QStringLiteral("Kavrin 1.0"), false),
            0);
  const QString file = startup + QStringLiteral("/Kavrin.desktop");
  ExpectValid(file);
  const QString text = ReadAll(file);
  // The leading space of the arguments does not appear in Exec.
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/opt/qy/kavrin /hide /force\n"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("\nPath="))) << "no working folder given";

  // written again over the old one
  ASSERT_EQ(CreateShellLinkEx(link, QStringLiteral("/opt/qy/kavrin"), QStringLiteral("/opt/qy/icons/kavrin.png"),
                              QStringLiteral("/hide"), QStringLiteral("/tmp"), QString(), 4, false),
            0);
  ExpectValid(file);
  EXPECT_TRUE(ReadAll(file).contains(QStringLiteral("\nIcon=/opt/qy/icons/kavrin.png\n")));
  QString target, args, workDir, description;
  ASSERT_TRUE(GetShellLinkData(link, target, args, workDir, description));
  EXPECT_EQ(args, QStringLiteral("/hide"));
  EXPECT_EQ(workDir, QStringLiteral("/tmp"));
  EXPECT_TRUE(description.isEmpty());
  // Exactly one entry remains, so writing again leaves no second file and no temporary file
  // behind.
  EXPECT_EQ(QDir(startup).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ShellLinks, FailuresAreReportedAndAMissingLinkIsNoSuccess)
{
  const QString link = Desktop() + QStringLiteral("/Elevated.lnk");
  // A link that would run elevated is refused with ERROR_NOT_SUPPORTED as an HRESULT, and no file
  // is written.
  EXPECT_EQ(CreateShellLink(link, QStringLiteral("/bin/true"), QString(), QString(), QString(), true),
            HResultFromWin32(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(QFileInfo::exists(ShellLinkFileName(link)));
  EXPECT_LT(CreateShellLink(link, QString(), QString(), QString(), QString(), false), 0);
  EXPECT_LT(CreateShellLink(QString(), QStringLiteral("/bin/true"), QString(), QString(), QString(), false), 0);

  QString target = "t", args = "a", workDir = "w", description = "d";
  bool runAs = true;
  // A missing link gives this plain code rather than an HRESULT, and every output is emptied and
  // runAs set false even though the read failed.
  EXPECT_EQ(ReadShellLink(link, target, args, workDir, description, runAs), 2);
  EXPECT_TRUE(target.isEmpty() && args.isEmpty() && workDir.isEmpty() && description.isEmpty());
  EXPECT_FALSE(runAs);
  EXPECT_FALSE(GetShellLinkData(link, target, args, workDir, description));

  const QString notALink = Desktop() + QStringLiteral("/other.desktop");
  WriteFileBytes(notALink, "[Other]\nExec=x\n");
  // A .desktop file without a [Desktop Entry] group is rejected as invalid data.
  EXPECT_EQ(ReadShellLink(notALink, target, args, workDir, description, runAs), HResultFromWin32(ERROR_INVALID_DATA));
  EXPECT_FALSE(GetShellLinkData(notALink, target, args, workDir, description));

  const QString webLink = Desktop() + QStringLiteral("/web.desktop");
  WriteFileBytes(webLink, "[Desktop Entry]\nType=Link\nName=web\nURL=file:///srv/a%20b.txt\n");
  ASSERT_EQ(ReadShellLink(webLink, target, args, workDir, description, runAs), 0);
  // A Type=Link entry with a file URL gives the local path, with %20 decoded to a space.
  EXPECT_EQ(target, QStringLiteral("/srv/a b.txt"));
}

// ---- File operations -------------------------------------------------------------------------

class FileOps : public ::testing::Test {
 protected:
  TempHome home;
  // All test files live under "w/" in the temporary home, so the trash checks elsewhere in the
  // home do not mix with them.
  QString P(const QString &relative) const { return home.Path() + QStringLiteral("/w/") + relative; }
  void Make(const QString &relative, const QByteArray &data) { WriteFileBytes(P(relative), data); }
  // QFileInfo::exists follows links, so a dangling link would count as absent; isSymLink makes it
  // count.
  bool Exists(const QString &relative) const { return QFileInfo::exists(P(relative)) || QFileInfo(P(relative)).isSymLink(); }
};

TEST_F(FileOps, MoveMergesIntoAnExistingFolder)
{
  // the mail folder of a profile moved to a new, existing folder
  Make(QStringLiteral("Mail/Inbox"), "in");
  Make(QStringLiteral("Mail/Local Folders/Sent"), "sent");
  ASSERT_TRUE(QFile::link(QStringLiteral("Inbox"), P(QStringLiteral("Mail/inbox-link"))));
  Make(QStringLiteral("New/Mail/keep.txt"), "keep");
  ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("New/Mail/Local Folders"))));

  // The destination folder already exists with its own file and a Local Folders subfolder, so the
  // move must merge into it instead of failing or replacing it.
  ASSERT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("Mail")), P(QStringLiteral("New/Mail")), true), 0);
  EXPECT_FALSE(Exists(QStringLiteral("Mail")));
  EXPECT_EQ(ReadAll(P(QStringLiteral("New/Mail/Inbox"))), QStringLiteral("in"));
  EXPECT_EQ(ReadAll(P(QStringLiteral("New/Mail/Local Folders/Sent"))), QStringLiteral("sent"));
  EXPECT_EQ(ReadAll(P(QStringLiteral("New/Mail/keep.txt"))), QStringLiteral("keep"));
  // The relative link is moved as a link and now resolves to Inbox at its new place; symLinkTarget
  // gives the absolute resolved path.
  EXPECT_EQ(QFileInfo(P(QStringLiteral("New/Mail/inbox-link"))).symLinkTarget(), P(QStringLiteral("New/Mail/Inbox")));
}

TEST_F(FileOps, ConflictsStopTheMoveBeforeAnythingMoves)
{
  Make(QStringLiteral("src/a.txt"), "new a");
  Make(QStringLiteral("src/b.txt"), "new b");
  Make(QStringLiteral("dst/b.txt"), "old b");

  // without "no confirmation" an existing file is not replaced, and nothing moves
  EXPECT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("src")), P(QStringLiteral("dst")), false),
            HResultFromWin32(ERROR_FILE_EXISTS));
  // a.txt has no conflict but still stays where it was, so the conflict check covers the whole
  // tree before anything moves.
  EXPECT_EQ(ReadAll(P(QStringLiteral("src/a.txt"))), QStringLiteral("new a"));
  EXPECT_FALSE(Exists(QStringLiteral("dst/a.txt")));
  // ShFileMove reports the same conflict as a plain Win32 code, not as an HRESULT.
  EXPECT_EQ(ShFileMove(nullptr, P(QStringLiteral("src")), P(QStringLiteral("dst")), QString(), false),
            int(ERROR_FILE_EXISTS));

  // a folder where a file is, whatever the flags
  Make(QStringLiteral("other/src"), "file");
  // A folder cannot replace a file of the same name even with the no-confirmation flag.
  EXPECT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("src")), P(QStringLiteral("other/src")), true),
            HResultFromWin32(ERROR_ALREADY_EXISTS));

  // silent: replaced
  ASSERT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("src")), P(QStringLiteral("dst")), true), 0);
  EXPECT_EQ(ReadAll(P(QStringLiteral("dst/b.txt"))), QStringLiteral("new b"));
  EXPECT_EQ(ReadAll(P(QStringLiteral("dst/a.txt"))), QStringLiteral("new a"));
  EXPECT_FALSE(Exists(QStringLiteral("src")));
}

TEST_F(FileOps, WhereTheTargetLies)
{
  Make(QStringLiteral("tree/f.txt"), "f");
  Make(QStringLiteral("single.txt"), "s");
  ASSERT_TRUE(QDir().mkpath(P(QStringLiteral("box"))));
  const HRESULT invalid = HResultFromWin32(ERROR_INVALID_PARAMETER);
  // Moving a folder into itself or onto itself is refused as an invalid parameter.
  EXPECT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("tree")), P(QStringLiteral("tree/inner")), true), invalid);
  EXPECT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("tree")), P(QStringLiteral("tree")), true), invalid);
  EXPECT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("gone")), P(QStringLiteral("x")), true),
            HResultFromWin32(ERROR_FILE_NOT_FOUND));
  // ShellMoveItem does not create missing destination folders.
  EXPECT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("single.txt")), P(QStringLiteral("no/such/x.txt")), true),
            HResultFromWin32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(ShellMoveItem(nullptr, QString(), P(QStringLiteral("x")), true), invalid);

  // a destination ending in "/" receives the source under its own name
  ASSERT_EQ(ShellMoveItem(nullptr, P(QStringLiteral("single.txt")), P(QStringLiteral("box/")), true), 0);
  EXPECT_EQ(ReadAll(P(QStringLiteral("box/single.txt"))), QStringLiteral("s"));
  // the older form creates the missing folders; without FOF_MULTIDESTFILES an existing folder
  // receives the source
  ASSERT_EQ(ShFileMove(nullptr, P(QStringLiteral("box/single.txt")), P(QStringLiteral("no/such/x.txt")), QString(), true), 0);
  EXPECT_EQ(ReadAll(P(QStringLiteral("no/such/x.txt"))), QStringLiteral("s"));
  // FO_MOVE onto an existing folder without FOF_MULTIDESTFILES puts the file inside that folder.
  ASSERT_EQ(ShFileOperation(nullptr, P(QStringLiteral("no/such/x.txt")), P(QStringLiteral("box")), QString(), FO_MOVE,
                            FOF_NOCONFIRMATION),
            0);
  EXPECT_EQ(ReadAll(P(QStringLiteral("box/x.txt"))), QStringLiteral("s"));
  // rename
  EXPECT_EQ(ShFileOperation(nullptr, P(QStringLiteral("box/x.txt")), P(QStringLiteral("tree/f.txt")), QString(), FO_RENAME, 0),
            int(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(ShFileOperation(nullptr, P(QStringLiteral("box/x.txt")), P(QStringLiteral("box/y.txt")), QString(), FO_RENAME, 0), 0);
  EXPECT_EQ(ReadAll(P(QStringLiteral("box/y.txt"))), QStringLiteral("s"));
}

TEST_F(FileOps, CopyKeepsModeTimesAndLinks)
{
  Make(QStringLiteral("src/sub/data.bin"), "data");
  const QString data = P(QStringLiteral("src/sub/data.bin"));
  ASSERT_EQ(chmod(QFile::encodeName(data).constData(), 0640), 0);
  // In utimensat the first entry is the access time and the second the modification time, so the
  // copy must keep 123456789 ns of the latter.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(data).constData(), old, 0), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("sub/data.bin"), P(QStringLiteral("src/link"))));

  ASSERT_EQ(ShellFileOperation(nullptr, P(QStringLiteral("src")), P(QStringLiteral("copy")), FO_COPY, 0), 0);
  EXPECT_EQ(ReadAll(data), QStringLiteral("data"));
  const struct stat copied = StatOf(P(QStringLiteral("copy/sub/data.bin")));
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 123456789);
  // The relative link is copied as a link, so it resolves to the copied data.bin and not to the
  // original.
  EXPECT_EQ(QFileInfo(P(QStringLiteral("copy/link"))).symLinkTarget(), P(QStringLiteral("copy/sub/data.bin")));
  // Only src and copy remain, so no temporary entries are left.
  EXPECT_TRUE(QDir(P(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 2)
      << "no temporary entries left";
}

TEST_F(FileOps, AWholeCopyIsBuiltUnderItsHiddenNameAndAppearsComplete)
{
  Make(QStringLiteral("src/sub/data.bin"), "data");
  const QByteArray odd = QFile::encodeName(P(QStringLiteral("src/sub/"))) + "caf\xe9";
  // The name ending in byte 0xE9 is created with open() on raw bytes, so it is not valid UTF-8.
  // The copy must keep those bytes and mode 0600.
  const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(QFile::link(QStringLiteral("sub/data.bin"), P(QStringLiteral("src/link"))));
  const QString target = P(QStringLiteral("copy"));
  const QString prefix = WholeCopyPrefix(target);
  const QString leaf = prefix.mid(prefix.lastIndexOf(u'/') + 1);
  // The folder being built is named as the prefix's last part followed by twelve lowercase letters
  // or digits.
  const QRegularExpression hiddenName(
      QRegularExpression::anchoredPattern(QRegularExpression::escape(leaf) + "[a-z0-9]{12}"));
  // Each file is told while the copy is still hidden: only its folder beside the target, whose
  // name is the prefix and twelve letters and digits, is there.
  QStringList told;
  const auto copied = [&](const QString &File) {
    told << File;
    const QStringList hidden =
        QDir(P(QString())).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // During each callback, exactly two folders exist under w: src and the hidden folder being
    // built. The final name appears only after the last file, which proves the copy is renamed
    // into place whole.
    EXPECT_EQ(hidden.size(), 2) << hidden.join(u' ').toStdString();
    EXPECT_EQ(hidden.filter(hiddenName).size(), 1) << hidden.join(u' ').toStdString();
    EXPECT_FALSE(Exists(QStringLiteral("copy")));
    return true;
  };
  ASSERT_EQ(CopyFolderWhole(P(QStringLiteral("src")), target, copied), 0u);
  // Three files are reported: data.bin, the file with the raw name, and the link.
  EXPECT_EQ(told.size(), 3) << told.join(u' ').toStdString();
  EXPECT_EQ(ReadAll(P(QStringLiteral("copy/sub/data.bin"))), QStringLiteral("data"));
  struct stat oddCopy {};
  ASSERT_EQ(::lstat((QFile::encodeName(target) + "/sub/caf\xe9").constData(), &oddCopy), 0);
  EXPECT_EQ(oddCopy.st_mode & 07777, 0600u);
  EXPECT_EQ(QFileInfo(P(QStringLiteral("copy/link"))).symLinkTarget(),
            P(QStringLiteral("copy/sub/data.bin")));
  // After the rename, no hidden folder is left.
  EXPECT_EQ(QDir(P(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("copy"), QStringLiteral("src")}));

  // Stopped, it leaves nothing; onto a file or from a file it starts nothing.
  EXPECT_EQ(CopyFolderWhole(P(QStringLiteral("src")), P(QStringLiteral("again")),
                            [](const QString &) { return false; }),
            uint32_t(ERROR_CANCELLED));
  Make(QStringLiteral("file"), "x");
  // An existing file as target gives ERROR_ALREADY_EXISTS, and a file as source gives
  // ERROR_DIRECTORY; both are checked before anything is written.
  EXPECT_EQ(CopyFolderWhole(P(QStringLiteral("src")), P(QStringLiteral("file"))),
            uint32_t(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(CopyFolderWhole(P(QStringLiteral("file")), P(QStringLiteral("again"))),
            uint32_t(ERROR_DIRECTORY));
  EXPECT_EQ(QDir(P(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QStringLiteral("copy"), QStringLiteral("file"), QStringLiteral("src")}));
}

TEST_F(FileOps, DeleteNeverFollowsLinksAndTheBinIsTheTrash)
{
  Make(QStringLiteral("outside/precious.txt"), "keep");
  Make(QStringLiteral("tree/sub/f.txt"), "f");
  // Both links are absolute and point outside the tree being deleted.
  ASSERT_TRUE(QFile::link(P(QStringLiteral("outside")), P(QStringLiteral("tree/dirlink"))));
  ASSERT_TRUE(QFile::link(P(QStringLiteral("outside/precious.txt")), P(QStringLiteral("tree/sub/filelink"))));

  // Deleting the tree removes the links themselves; the file they point to must survive.
  ASSERT_EQ(ShellDeleteItem(nullptr, P(QStringLiteral("tree")), false, true), 0);
  EXPECT_FALSE(Exists(QStringLiteral("tree")));
  EXPECT_EQ(ReadAll(P(QStringLiteral("outside/precious.txt"))), QStringLiteral("keep"));

  // a link to a folder given with "/" is removed itself
  ASSERT_TRUE(QFile::link(P(QStringLiteral("outside")), P(QStringLiteral("link"))));
  // Even with a trailing "/", which would normally make the path resolve through the link to its
  // folder, only the link is removed.
  ASSERT_EQ(ShFileDelete(nullptr, P(QStringLiteral("link/")), QString(), false, true), 0);
  EXPECT_FALSE(Exists(QStringLiteral("link")));
  EXPECT_EQ(ReadAll(P(QStringLiteral("outside/precious.txt"))), QStringLiteral("keep"));

  // With the third argument true, the item goes to the freedesktop trash in the temporary home:
  // its contents are under files and a .trashinfo record is under info.
  ASSERT_EQ(ShellDeleteItem(nullptr, P(QStringLiteral("outside")), true, true), 0);
  EXPECT_FALSE(Exists(QStringLiteral("outside")));
  const QString trash = home.Path() + QStringLiteral("/.local/share/Trash");
  EXPECT_EQ(ReadAll(trash + QStringLiteral("/files/outside/precious.txt")), QStringLiteral("keep"));
  EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/outside.trashinfo")));

  Make(QStringLiteral("file.txt"), "x");
  ASSERT_EQ(ShFileDelete(nullptr, P(QStringLiteral("file.txt")), QStringLiteral("Deleting"), true, false), 0);
  EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/file.txt")));
  // A second delete of the same file fails with a plain Win32 code.
  EXPECT_EQ(ShFileDelete(nullptr, P(QStringLiteral("file.txt")), QString(), false, true), int(ERROR_FILE_NOT_FOUND));
  // The root folder is refused as access denied.
  EXPECT_EQ(ShFileDelete(nullptr, QStringLiteral("/"), QString(), false, true), int(ERROR_ACCESS_DENIED));
}

// A move between file systems copies and then removes the source (here from /dev/shm, a tmpfs).
TEST_F(FileOps, MoveAcrossFileSystems)
{
  struct stat shm, here;
  // The test needs /dev/shm to be writable and on another device than the home, compared through
  // st_dev; otherwise the move would be a rename and prove nothing.
  if (stat("/dev/shm", &shm) != 0 || access("/dev/shm", W_OK) != 0 ||
      stat(QFile::encodeName(home.Path()).constData(), &here) != 0 || shm.st_dev == here.st_dev)
    QY_MISSING_PEER("no writable second file system at /dev/shm");
  QTemporaryDir other(QStringLiteral("/dev/shm/qy-move-test-XXXXXX"));
  ASSERT_TRUE(other.isValid());
  const QString src = other.path() + QStringLiteral("/Mail");
  WriteFileBytes(src + QStringLiteral("/Inbox"), "in");
  WriteFileBytes(src + QStringLiteral("/sub/Sent"), "sent");
  ASSERT_EQ(chmod(QFile::encodeName(src + QStringLiteral("/Inbox")).constData(), 0600), 0);
  const struct timespec old[2] = {{1200000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(src + QStringLiteral("/Inbox")).constData(), old, 0), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("Inbox"), src + QStringLiteral("/link")));
  // A tmpfs may refuse user extended attributes, so the attribute check below runs only when
  // setting one succeeded.
  const bool attributes = setxattr(QFile::encodeName(src + QStringLiteral("/Inbox")).constData(), "user.note", "n", 1, 0) == 0;

  // into a new folder: built under a temporary name, then renamed
  ASSERT_TRUE(QDir().mkpath(P(QString())));
  ASSERT_EQ(ShellMoveItem(nullptr, src, P(QStringLiteral("Mail")), true), 0);
  EXPECT_FALSE(QFileInfo::exists(src));
  EXPECT_EQ(ReadAll(P(QStringLiteral("Mail/Inbox"))), QStringLiteral("in"));
  EXPECT_EQ(ReadAll(P(QStringLiteral("Mail/sub/Sent"))), QStringLiteral("sent"));
  EXPECT_EQ(StatOf(P(QStringLiteral("Mail/Inbox"))).st_mode & 07777, 0600u);
  EXPECT_EQ(StatOf(P(QStringLiteral("Mail/Inbox"))).st_mtim.tv_sec, 1200000000);
  // Mode, modification time, links and, where possible, the attribute survive the copy that
  // replaces the rename.
  EXPECT_TRUE(QFileInfo(P(QStringLiteral("Mail/link"))).isSymLink());
  if (attributes) {
    char value[4] = {};
    EXPECT_EQ(getxattr(QFile::encodeName(P(QStringLiteral("Mail/Inbox"))).constData(), "user.note", value, sizeof value), 1);
  }

  // into an existing folder: merged file by file
  WriteFileBytes(src + QStringLiteral("/Inbox"), "newer");
  WriteFileBytes(src + QStringLiteral("/sub/Drafts"), "drafts");
  ASSERT_EQ(ShellMoveItem(nullptr, src, P(QStringLiteral("Mail")), true), 0);
  EXPECT_FALSE(QFileInfo::exists(src));
  EXPECT_EQ(ReadAll(P(QStringLiteral("Mail/Inbox"))), QStringLiteral("newer"));
  EXPECT_EQ(ReadAll(P(QStringLiteral("Mail/sub/Drafts"))), QStringLiteral("drafts"));
  EXPECT_EQ(ReadAll(P(QStringLiteral("Mail/sub/Sent"))), QStringLiteral("sent"));
  // Only Mail is left, so neither move leaves a temporary folder.
  EXPECT_EQ(QDir(P(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Mail")});
}

// ---- Opening ---------------------------------------------------------------------------------

namespace {

class RecordingOpener : public Opener {
 public:
  bool Open(const QString &target) override
  {
    // Records each target in call order and answers with Result, which the test can switch.
    Targets << target;
    return Result;
  }
  QStringList Targets;
  bool Result = true;
};

class ScopedOpener {
 public:
  // SetOpener returns the opener it replaces; the destructor restores that one, so other tests
  // keep the previous opener.
  explicit ScopedOpener(Opener *opener) : FPrevious(SetOpener(opener)) {}
  ~ScopedOpener() { SetOpener(FPrevious); }

 private:
  Opener *FPrevious;
};

}  // namespace

TEST(ShellOpen, PathsBecomeAbsoluteAndUrlsStay)
{
  QTemporaryDir dir;
  const QString oldCurrent = QDir::currentPath();
  // The current folder is changed so that the relative names below resolve inside the temporary
  // folder; it is restored before the folder is removed.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  WriteFileBytes(dir.path() + QStringLiteral("/ab:c"), "x");
  RecordingOpener opener;
  {
    ScopedOpener scoped(&opener);
    EXPECT_TRUE(ShellExecuteOpen(QStringLiteral("-rf report.pdf")));
    EXPECT_TRUE(ShellExecuteOpen(QStringLiteral("https://example.invalid/help.html#top")));
    EXPECT_TRUE(ShellExecuteOpen(QStringLiteral("mailto:someone@example.invalid")));
    // "ab:c" looks like a URL scheme, but because a file of that name exists it is treated as a
    // path and made absolute.
    EXPECT_TRUE(ShellExecuteOpen(QStringLiteral("ab:c")));  // an existing file, no URL
    // An empty target returns false without calling the opener, which is why five targets are
    // recorded for six calls.
    EXPECT_FALSE(ShellExecuteOpen(QString()));
    opener.Result = false;
    // The opener's false result is passed on to the caller.
    EXPECT_FALSE(ShellExecuteOpen(QStringLiteral("/x")));
  }
  QDir::setCurrent(oldCurrent);
  // The folder is made absolute the same way as the expected targets, so the comparison does not
  // depend on how the temporary path was given.
  const QString base = QFileInfo(dir.path()).absoluteFilePath();
  EXPECT_EQ(opener.Targets, (QStringList{base + QStringLiteral("/-rf report.pdf"),
                                         QStringLiteral("https://example.invalid/help.html#top"),
                                         QStringLiteral("mailto:someone@example.invalid"),
                                         base + QStringLiteral("/ab:c"), QStringLiteral("/x")}));
}

// The system's openers are tried in turn: one that is not installed or ends with an error hands
// the target on, one that ends well or still runs when the wait is over takes it. Browsers are
// tried for pages only. Each opener gets the target as one argument, without a shell.
TEST(ShellOpen, SystemOpenersAreTriedInTurn)
{
  // The target holds a space, a quote, $, ; and backquotes, which a shell would interpret; the
  // recorded arguments show that it arrives as one unchanged argument.
  const QString target = QStringLiteral("/tmp/a b/it's $HOME; `x`.html");
  const struct {
    const char *What;
    QMap<QString, QString> Installed;  // name -> exit code, or "stay" for one that keeps running
    const char *Browser;               // $BROWSER
    bool Page, Opened;
    QStringList Calls, Missing, Failed;
  } cases[] = {
      {"xdg-open",
       {{"xdg-open", "0"}, {"gio", "0"}},
       "",
       false,
       true,
       {"xdg-open|" + target},
       {},
       {}},
      {"gio without xdg-open", {{"gio", "0"}}, "", false, true, {"gio|open|" + target}, {}, {}},
      {"both fail",
       {{"xdg-open", "4"}, {"gio", "2"}, {"sensible-browser", "0"}},
       "",
       false,
       false,
       {"xdg-open|" + target, "gio|open|" + target},
       {},
       {"xdg-open", "gio"}},
      {"none installed", {}, "", false, false, {}, {"xdg-open", "gio"}, {}},
      {"a browser in the foreground",
       {{"xdg-open", "3"}, {"x-www-browser", "stay"}},
       "",
       true,
       true,
       {"xdg-open|" + target, "x-www-browser|" + target},
       {},
       {}},
      {"$BROWSER",
       {{"my-browser", "0"}},
       "no-such-browser:my-browser --new-window=%s",
       true,
       true,
       {"my-browser|--new-window=" + target},
       {},
       {}},
      {"no browser at all",
       {{"gio", "1"}},
       "no-such-browser",
       true,
       false,
       {"gio|open|" + target},
       {"xdg-open", "sensible-browser", "x-www-browser", "no-such-browser"},
       {"gio"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    QTemporaryDir bin;
    const QString calls = bin.path() + QStringLiteral("/calls");
    for (auto it = c.Installed.begin(); it != c.Installed.end(); ++it) {
      const QByteArray end =
          it.value() == "stay" ? "exec /bin/sleep 30\n" : "exit " + it.value().toLatin1() + "\n";
      // Each fake tool appends one line to the calls file: its base name, then each argument after
      // a "|".
      WriteFileBytes(bin.path() + u'/' + it.key(),
                     "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; printf '|%s' \"$@\"; echo; } >> \"" +
                         QFile::encodeName(calls) + "\"\n" + end);
      QFile::setPermissions(bin.path() + u'/' + it.key(),
                            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // PATH holds only the fake tools, so no real opener can be found; the scripts therefore name
    // /bin/sh and /bin/sleep by full path.
    ScopedEnv path("PATH", QFile::encodeName(bin.path()));
    ScopedEnv browser("BROWSER", c.Browser);
    SystemOpener opener(1000);
    // In the "both fail" row, sensible-browser is installed but never called, because browsers are
    // tried only for pages.
    EXPECT_EQ(c.Page ? opener.Browse(target) : opener.Open(target), c.Opened);
    QStringList seen;
    // Calls come from child processes that may still be running, so the file is polled until it
    // holds as many lines as expected or 20000 ms have passed.
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(20)) {
      seen = ReadAll(calls).split(u'\n', Qt::SkipEmptyParts);
      if (seen.size() >= c.Calls.size())
        break;
    }
    EXPECT_EQ(seen, c.Calls);
    // The lists of missing and failed openers are compared only when nothing opened the target.
    // They include $BROWSER's entries; "no-such-browser" is missing, and in the $BROWSER row "%s"
    // becomes the target inside the argument.
    if (!c.Opened) {
      EXPECT_EQ(opener.Missing(), c.Missing);
      EXPECT_EQ(opener.Failed(), c.Failed);
    }
  }
}

TEST(ShellCopies, ShellCopiesReplaceOnlyWhenSilent)
{
  QTemporaryDir Dir;
  const QString source = WriteFileIn(Dir, "source.txt", "new content");
  const QString target = WriteFileIn(Dir, "target.txt", "old");
  auto content = [](const QString &Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  // Without the silent flag an existing target is kept and the HRESULT form of ERROR_FILE_EXISTS
  // is returned.
  EXPECT_EQ(ShellCopyItem(nullptr, source, target, false),
            HResultFromWin32(platform::ERROR_FILE_EXISTS));
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(ShellCopyItem(nullptr, source, target, true), 0);
  EXPECT_EQ(content(target), "new content");
  EXPECT_EQ(content(source), "new content");

  const QString deep = Dir.filePath("made/below/copy.txt");
  // ShFileCopy creates the missing folders "made" and "below" on the way to the target.
  EXPECT_EQ(ShFileCopy(nullptr, source, deep, "Copy", false), 0);
  EXPECT_EQ(content(deep), "new content");
  WriteFileIn(Dir, "source.txt", "third");
  // ShFileCopy reports the same conflict as a plain Win32 code, and with the silent flag it
  // replaces the target.
  EXPECT_EQ(ShFileCopy(nullptr, source, deep, "Copy", false), int(platform::ERROR_FILE_EXISTS));
  EXPECT_EQ(ShFileCopy(nullptr, source, deep, "Copy", true), 0);
  EXPECT_EQ(content(deep), "third");
}
