/*
 * Tests the helper layer of the companion programs: exit-code and program-end texts, command-line
 * option pieces, finding the program file and its INI file, user folders, copying settings files,
 * the log folder, opening help pages, captions and other texts, label-based volume paths and drive
 * folder names. Each test swaps the process-wide state it depends on and restores it on the way
 * out. ScopedGlobal handles plain globals, TempHome and ScopedEnv handle the home folder and the
 * environment, SetErrorMessageEvent and SetOpener capture messages and opened pages, and
 * SetDriveSystemRoots points mount lookup at a mount table and label links written into a
 * temporary folder. Restoring happens in destructors or TearDown, so later tests see the old
 * values again.
 */
#include "core/quillory.h"

#include "core/inifile.h"
#include "core/processes.h"
#include "core/qysettings.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/winutils.h"
#include "platform/mounts.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

// Sets a global for the lifetime of the object.
template <typename T>
class ScopedGlobal {
 public:
  // std::exchange writes Value into the global and hands back its old value in one step, and FOld
  // keeps that old value. FRef is declared before FOld, so the reference is already bound when
  // FOld is initialised.
  ScopedGlobal(T &Ref, T Value) : FRef(Ref), FOld(std::exchange(Ref, std::move(Value))) {}
  // Locals are destroyed in reverse order, so nested guards on one global unwind correctly. For
  // example, the inner Is64BitProgram guard in CaptionTitleAndAbout puts back true, which the
  // fixture's guard later replaces with the original value.
  ~ScopedGlobal() { FRef = std::move(FOld); }

 private:
  // A reference to the global, so a guard must not outlive the variable it guards.
  T &FRef;
  T FOld;
};

QString StandinScript()
{
  return SupportFile(QStringLiteral("quillory-standin.sh"));
}

// Makes an executable copy of the stand-in under Path.
void InstallStandin(const QString &Path)
{
  // QFile::copy refuses to overwrite an existing file, so each Path must be new, and its folder is
  // created first so the copy can land. A failed ASSERT in this helper returns only from the
  // helper, not from the calling test.
  QDir().mkpath(QFileInfo(Path).absolutePath());
  ASSERT_TRUE(QFile::copy(StandinScript(), Path)) << Path.toStdString();
  // Adds the owner's execute bit so the copied script can be started as a program.
  QFile::setPermissions(Path, QFile::permissions(Path) | QFile::ExeOwner);
}

QByteArray ReadAll(const QString &Path)
{
  QFile f(Path);
  // A file that cannot be opened reads as an empty array, so a missing record fails the later size
  // check instead of crashing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the error messages instead of showing them.
struct ErrorRecorder {
  // Each report in arrival order, with the place it was meant to be shown.
  std::vector<std::pair<QString, TMessagePlace>> Messages;
  TErrorMessageEvent FPrevious;
  ErrorRecorder()
  {
    // SetErrorMessageEvent returns the handler it replaces. That handler is kept so the destructor
    // can reinstate it, which means the recorder must stay alive as long as messages may arrive.
    FPrevious = SetErrorMessageEvent(
        [this](const QString &Text, TMessagePlace Place) { Messages.emplace_back(Text, Place); });
  }
  ~ErrorRecorder() { SetErrorMessageEvent(std::move(FPrevious)); }
};

}  // namespace

// ---- Exit codes and command lines -----------------------------------------------------------

TEST(QuilloryTexts, ExitCodeTexts)
{
  // Only codes 1 to 6 have their own texts. Code 7, a negative code and a value with higher bits
  // set all get the generic text.
  const std::pair<int, const char *> cases[] = {
      {1, "Task not found!"},
      {2, "Destination path not found!"},
      {3, "Source directory not found!"},
      {4, "Errors during backup!"},
      {5, "The backup was aborted by the user or due to an error!"},
      {6, "Invalid task configuration!"},
      {7, "Unexpected error!"},
      {-1, "Unexpected error!"},
      {0x20000004, "Unexpected error!"},
  };
  for (const auto &[code, text] : cases)
    EXPECT_EQ(BackupErrorText(code), QString::fromUtf8(text)) << code;
}

// What a program's end says where Quillory's exit code has no text of its own: a code it
// returned, or the signal that ended it, as a child's exit status gives them.
TEST(QuilloryTexts, ProgramEndTexts)
{
  const struct {
    const char *Script;
    const char *Text;
  } cases[] = {
      {"exit 7", "The program ended with exit code 7."},
      {"exit 1", "The program ended with exit code 1."},
      {"kill -KILL $$", "The program was ended by signal 9 (Killed)."},
      {"kill -TERM $$", "The program was ended by signal 15 (Terminated)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Script);
    uint32_t error = 0;
    // Each case runs a real shell, so ProgramEndText sees a genuine exit status, both for a normal
    // exit and for death by a signal. The error argument receives the failure code if spawning
    // fails.
    auto child = platform::SpawnProcess("/bin/sh", {"sh", "-c", c.Script}, {}, error);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait(-1));
    // The raw status distinguishes a returned code from a signal. For signals the text carries the
    // number and its name, for example 9 (Killed) and 15 (Terminated).
    EXPECT_EQ(ProgramEndText(child->ExitCode()), QString::fromUtf8(c.Text));
  }
}

TEST(QuilloryCommandLine, OptionPiecesAndArguments)
{
  // Each piece starts with a blank. A value containing a blank or a tab is quoted as a whole
  // together with its option name, an embedded quote is doubled, and an empty value stays
  // unquoted.
  const struct {
    QString piece, arg, expected;
  } cases[] = {
      {CmdSwitch("hide"), CmdSwitchArg("hide"), " /hide"},
      {CmdOption("prompt", "quiet"), CmdOptionArg("prompt", "quiet"), " /prompt:quiet"},
      {CmdOption("ini", "/home/u/My Files/a.ini"), CmdOptionArg("ini", "/home/u/My Files/a.ini"),
       " \"/ini:/home/u/My Files/a.ini\""},
      {CmdOption("logdir", "/logs\tnew"), CmdOptionArg("logdir", "/logs\tnew"),
       " \"/logdir:/logs\tnew\""},
      {CmdOption("ini", "/a\"b.ini"), CmdOptionArg("ini", "/a\"b.ini"), " \"/ini:/a\"\"b.ini\""},
      {CmdOption("ini", ""), CmdOptionArg("ini", ""), " /ini:"},
      {CmdOptionInt("wait", 30), CmdOptionIntArg("wait", 30), " /wait:30"},
      {CmdOptionInt("erractions", 31), CmdOptionIntArg("erractions", 31), " /erractions:31"},
      {CmdOptionInt("delay", -5), CmdOptionIntArg("delay", -5), " /delay:-5"},
  };
  // SplitArgumentText undoes the quoting. For example, " \"/ini:/a\"\"b.ini\"" splits back to the
  // single argument /ini:/a"b.ini.
  for (const auto &c : cases) {
    EXPECT_EQ(c.piece, c.expected);
    // The text form reads back as the very argument that a started program receives.
    EXPECT_EQ(SplitArgumentText(c.piece), QStringList{c.arg}) << c.expected.toStdString();
  }
  // The Arg forms give the bare argument, with neither the leading blank nor quotes, because they
  // go straight into an argument vector.
  EXPECT_EQ(CmdOptionArg("ini", "/home/u/My Files/a.ini"), "/ini:/home/u/My Files/a.ini");
}

// ---- Locating Quillory ----------------------------------------------------------------------

class QuilloryProgram : public ::testing::Test {
 protected:
  // PrgPath is pointed at the fixture's own bin folder, with a trailing slash so PrgPath +
  // "Quillory" is a file path. The guard sits in a unique_ptr so it is created only after FOwn has
  // been checked. It is declared last, so it restores PrgPath before FOwn deletes the folder.
  void SetUp() override
  {
    ASSERT_TRUE(FOwn.isValid());
    FPrg = std::make_unique<ScopedGlobal<QString>>(PrgPath, FOwn.path() + "/bin/");
    QDir().mkpath(PrgPath);
  }

  // Stores the Program value under QuilloryRegistryKey at LocalMachine. A return of 0 is what the
  // test takes as success.
  void SetRegistryProgram(const QString &Path)
  {
    ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, QuilloryRegistryKey,
                                       "Program", Path),
              0u);
  }

  TempHome FHome;
  QTemporaryDir FOwn;
  std::unique_ptr<ScopedGlobal<QString>> FPrg;
};

// Nothing is installed at first, so the result is empty. Next the registry value is used. A file
// beside the program folder then wins over the registry value.
TEST_F(QuilloryProgram, FoundBesideTheProgramThenThroughTheRegistry)
{
  EXPECT_EQ(FindQuilloryProgram(), QString());

  const QString installed = FOwn.path() + "/opt/quillory/Quillory";
  InstallStandin(installed);
  SetRegistryProgram(installed);
  EXPECT_EQ(FindQuilloryProgram(), installed);

  const QString beside = PrgPath + "Quillory";
  InstallStandin(beside);
  EXPECT_EQ(FindQuilloryProgram(), beside);
}

TEST_F(QuilloryProgram, NeverTakenFromTheCurrentFolderWhereAnyFileOfThatNameWouldRun)
{
  // A program file of that name in the current folder, and a relative registry value that
  // would lead to it.
  QTemporaryDir current;
  InstallStandin(current.path() + "/Quillory");
  // The working folder is restored before any expectation runs and before current is deleted, so
  // the process never stays inside a removed folder.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(current.path()));
  // Both a bare name and a "./" name would resolve to the file in the current folder, and both
  // must be refused.
  SetRegistryProgram("Quillory");
  const QString found = FindQuilloryProgram();
  SetRegistryProgram("./Quillory");
  const QString foundDotted = FindQuilloryProgram();
  QDir::setCurrent(previous);
  EXPECT_EQ(found, QString());
  EXPECT_EQ(foundDotted, QString());

  // An absolute value naming a missing file or a folder is not used either.
  SetRegistryProgram(FOwn.path() + "/missing/Quillory");
  EXPECT_EQ(FindQuilloryProgram(), QString());
  // A folder carrying the program's name is not accepted as the program.
  QDir().mkpath(FOwn.path() + "/folder/Quillory");
  SetRegistryProgram(FOwn.path() + "/folder/Quillory");
  EXPECT_EQ(FindQuilloryProgram(), QString());
}

// Quillory's INI file is the one named after its program file where the configuration folder
// holds that one, else "Quillory.ini", whatever the program file is called; without a
// configuration folder there is none.
TEST_F(QuilloryProgram, IniFileNamedAfterTheProgramOnlyWhenThatFileIsThere)
{
  const QString cfg = FOwn.path() + "/cfg";
  QDir().mkpath(cfg);
  // Only quillory6.ini exists in cfg, so only a program file named quillory6.* gets its own INI
  // name.
  WriteFileBytes(cfg + "/quillory6.ini", "[Config]\n");
  // The lookup uses the program file's base name with ".ini". For example, /opt/qy/quillory6.bin
  // gives quillory6.ini, which exists and is used, while /opt/qy/quillory would give quillory.ini,
  // which is missing, so Quillory.ini is used. An empty configuration folder always gives an empty
  // result.
  const struct {
    QString ConfigFolder, ProgramFile, Expected;
  } cases[] = {
      {cfg + "/", "", cfg + "/Quillory.ini"},  // not installed: the file is still read
      {cfg, "/opt/qy/Quillory", cfg + "/Quillory.ini"},
      {cfg, "/opt/qy/quillory", cfg + "/Quillory.ini"},  // no "quillory.ini" there
      {cfg, "/opt/qy/quillory6.bin", cfg + "/quillory6.ini"},
      {"", "/opt/qy/Quillory", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(QuilloryIniFile(c.ConfigFolder, c.ProgramFile), c.Expected)
        << c.ConfigFolder.toStdString() << " " << c.ProgramFile.toStdString();

  // The program found is the one that counts.
  const QString installed = FOwn.path() + "/opt/quillory/quillory6";
  InstallStandin(installed);
  SetRegistryProgram(installed);
  // The one-argument form takes the program from FindQuilloryProgram, here the registry value
  // quillory6. FOwn holds no quillory6.ini, so that folder falls back to Quillory.ini.
  EXPECT_EQ(QuilloryIniFile(cfg), cfg + "/quillory6.ini");
  EXPECT_EQ(QuilloryIniFile(FOwn.path()), FOwn.path() + "/Quillory.ini");
}

// The stand-in receives the argument vector built from the option routines unchanged, runs in
// the given folder and ends with the exit code the test chooses.
TEST_F(QuilloryProgram, StandinRecordsArgumentsFolderAndExitCode)
{
  InstallStandin(PrgPath + "Quillory");
  const QString program = FindQuilloryProgram();
  ASSERT_FALSE(program.isEmpty());

  QTemporaryDir work;
  const QString record = FOwn.path() + "/record.txt";
  // The record file and the exit code reach the script through these variables. Each ScopedEnv
  // restores its variable when it is destroyed.
  ScopedEnv recordEnv("QY_STANDIN_RECORD", QFile::encodeName(record));
  ScopedEnv exitEnv("QY_STANDIN_EXIT", "4");

  // The task path contains blanks and quotes, so any change made while passing it on would show up
  // in the record.
  const QString task = work.path() + "/My Tasks/daily \"copy\".buj";
  const QStringList argv = {program,
                            task,
                            CmdSwitchArg("force"),
                            CmdOptionArg("startapp", "trovik"),
                            CmdOptionArg("ini", FOwn.path() + "/My Settings/Trovik.ini"),
                            CmdOptionIntArg("erractions", 24),
                            CmdSwitchArg("hide")};
  TProcessHandle process = StartProcess(argv, work.path());
  const uint32_t result = WaitForProcess(process, 20000);
  // The wait result combines the child's code with PROCESS_EXIT_CODE_BIT. Masking that bit off
  // leaves 4, which BackupErrorText maps to its text.
  EXPECT_EQ(result, 4u | PROCESS_EXIT_CODE_BIT);
  EXPECT_EQ(BackupErrorText(int(result & ~PROCESS_EXIT_CODE_BIT)), "Errors during backup!");

  // The record holds the working folder on the first line, then one argument per line. Index 0 of
  // argv, the program itself, is not recorded.
  const QStringList lines = QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), argv.size());
  // The canonical form is compared because the temporary path may pass through links that the
  // child resolves.
  EXPECT_EQ(lines[0], QFileInfo(work.path()).canonicalFilePath());
  EXPECT_EQ(lines.mid(1), argv.mid(1));
}

TEST(QuilloryFolders, ApplicationDataDocumentsAndProgramFiles)
{
  TempHome home;
  // $HOME in user-dirs.dirs is expanded to the temporary home, so documents becomes <home>/Docs/.
  WriteFileBytes(home.ConfigHome() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  QString appData, documents, programs;
  GetQuilloryFolders(appData, documents, programs);
  EXPECT_EQ(appData, home.ConfigHome() + "/Quillory6/");
  EXPECT_EQ(documents, home.Path() + "/Docs/");
  EXPECT_EQ(programs, "/opt/");

  // Starting from non-empty values shows that both outputs are overwritten, not appended to.
  QString userAppData = QStringLiteral("x"), userDocuments = QStringLiteral("y");
  GetQuilloryUserFolders(userAppData, userDocuments);
  EXPECT_EQ(userAppData, appData);
  EXPECT_EQ(userDocuments, documents);
}

// ---- Settings files from the application-data folder ----------------------------------------

class QuillorySettingsCopy : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FOther.isValid());
    // The same folder GetQuilloryFolders reports, with its trailing slash, so file names can be
    // appended directly.
    FAppData = FHome.ConfigHome() + "/Quillory6/";
  }

  TempHome FHome;
  QTemporaryDir FOther;
  QString FAppData;
};

TEST_F(QuillorySettingsCopy, CopiedFromTheApplicationDataFolderOnlyWhenMissing)
{
  WriteFileBytes(FAppData + "Trovik.ini", "from app data");
  // Unusual owner-only permissions, so the check below can tell whether the copy carries them
  // over.
  QFile::setPermissions(FAppData + "Trovik.ini", QFile::ReadOwner | QFile::WriteOwner);

  const QString target = FOther.path() + "/Trovik.ini";
  EXPECT_TRUE(CopyFromAppDataFolder(target));
  EXPECT_EQ(ReadAll(target), "from app data");
  EXPECT_EQ(QFile::permissions(target), QFile::permissions(FAppData + "Trovik.ini"));

  WriteFileBytes(target, "own");
  // An existing target is never overwritten, and the result is false.
  EXPECT_FALSE(CopyFromAppDataFolder(target));
  EXPECT_EQ(ReadAll(target), "own");

  // When the application-data folder has no file of that name, nothing is created.
  EXPECT_FALSE(CopyFromAppDataFolder(FOther.path() + "/Nothing.ini"));
  EXPECT_FALSE(QFileInfo::exists(FOther.path() + "/Nothing.ini"));

  // A file in the application-data folder itself needs no copy, whether it exists or not.
  EXPECT_TRUE(CopyFromAppDataFolder(FAppData + "Trovik.ini"));
  // Inside the application-data folder the answer is true without any copy being made, even when
  // the file is missing.
  EXPECT_TRUE(CopyFromAppDataFolder(FAppData + "New.ini"));
  EXPECT_FALSE(QFileInfo::exists(FAppData + "New.ini"));

  // A failed copy (the target's folder is missing) is no copy and raises nothing.
  EXPECT_FALSE(CopyFromAppDataFolder(FOther.path() + "/missing/Trovik.ini"));
}

TEST_F(QuillorySettingsCopy, PreviousVersionIsImportedOnlyWhenMissing)
{
  const QString base = FHome.ConfigHome();
  // The previous version's folder sits beside the current one under the same base, and the file
  // name is taken from the target.
  WriteFileBytes(base + "/Quillory5/Zelvane.ini", "old version");
  const QString target = FAppData + "Zelvane.ini";
  QDir().mkpath(FAppData);

  // The main windows' sequence on a first start.
  EXPECT_FALSE(CopyFromAppDataFolder(FOther.path() + "/Zelvane.ini"));
  EXPECT_TRUE(ImportFromOldVersion(base, FOther.path() + "/Zelvane.ini"));
  EXPECT_EQ(ReadAll(FOther.path() + "/Zelvane.ini"), "old version");

  // A trailing slash on the base gives the same result.
  EXPECT_TRUE(ImportFromOldVersion(base + "/", target));
  EXPECT_EQ(ReadAll(target), "old version");
  WriteFileBytes(target, "current");
  // An existing target is left as it is, and the result is false. A name with no old file also
  // gives false.
  EXPECT_FALSE(ImportFromOldVersion(base, target));
  EXPECT_EQ(ReadAll(target), "current");
  EXPECT_FALSE(ImportFromOldVersion(base, FAppData + "Other.ini"));
}

TEST(QuilloryLogFolder, LogDirThenConfigurationFolderThenApplicationData)
{
  TempHome home;
  // ResetQySettings clears the settings, so LogDir is empty and the fallbacks show. It is called
  // again at the end so the LogDir set here does not reach later tests.
  ResetQySettings();
  // With neither LogDir nor IniPath set, the configuration home is used. IniPath wins next, and
  // LogDir wins over both. Each result ends with a slash.
  EXPECT_EQ(GetLogFolder(), home.ConfigHome() + "/");
  IniPath = "/cfg/Quillory";
  EXPECT_EQ(GetLogFolder(), "/cfg/Quillory/");
  QySettings.Directories.LogDir = "/logs/";
  EXPECT_EQ(GetLogFolder(), "/logs/");
  ResetQySettings();
}

// ---- Help -----------------------------------------------------------------------------------

namespace {

// Records every target passed to Open and answers with Result. Missing reports the NotInstalled
// list, which the error text quotes.
class OpenRecorder : public platform::Opener {
 public:
  bool Open(const QString &Target) override
  {
    Targets << Target;
    return Result;
  }
  QStringList Missing() const override { return NotInstalled; }
  QStringList Targets, NotInstalled;
  bool Result = true;
};

}  // namespace

TEST(QuilloryHelp, PagesOpenInTheBrowserOrReportThatHelpIsMissing)
{
  QTemporaryDir dir;
  // The program folder name contains a blank, so the file URL below must encode it as %20.
  ScopedGlobal<QString> prg(PrgPath, dir.path() + "/my bin/");
  OpenRecorder opener;
  // SetOpener returns the opener it replaces, which is put back at the end of the test.
  platform::Opener *previous = platform::SetOpener(&opener);
  ErrorRecorder errors;

  // beside the program's folder, as in an installed prefix or the build folder
  const QString help = dir.path() + "/share/quillory-companions/help";
  // The help folder lies beside the program folder's parent: "<dir>/my bin/" leads to
  // "<dir>/share/quillory-companions/help".
  EXPECT_EQ(GetHelpFileName(), help);
  // Without the page file, false is returned and exactly one message goes to mpMainForm.
  EXPECT_FALSE(ShowHelp("qy-restore.html#zip"));
  ASSERT_EQ(errors.Messages.size(), 1u);
  EXPECT_EQ(errors.Messages[0].first, "Help is not available on this system!");
  EXPECT_EQ(errors.Messages[0].second, mpMainForm);

  WriteFileBytes(help + "/qy-restore.html", "<html></html>");
  WriteFileBytes(help + "/index.html", "<html></html>");
  // The anchor after "#" is kept in the URL, and an empty page name opens index.html.
  EXPECT_TRUE(ShowHelp("qy-restore.html#zip"));
  EXPECT_TRUE(ShowHelp(""));
  const QString folder = "file://" + QString(help).replace(" ", "%20") + "/";
  EXPECT_EQ(opener.Targets, QStringList({folder + "qy-restore.html#zip", folder + "index.html"}));
  EXPECT_EQ(errors.Messages.size(), 1u);

  // No browser starts: the message says where the page is.
  opener.Result = false;
  // When Open fails, the message gives the page's URL and lists the missing openers, with lines
  // joined by CRLF.
  opener.NotInstalled = {"xdg-open", "sensible-browser"};
  EXPECT_FALSE(ShowHelp("qy-restore.html"));
  ASSERT_EQ(errors.Messages.size(), 2u);
  EXPECT_EQ(errors.Messages[1].first,
            "No web browser could be started to show the help page. It is here:\r\n" + folder +
                "qy-restore.html\r\nNot installed: xdg-open, sensible-browser");
  platform::SetOpener(previous);
}

// ---- Texts ----------------------------------------------------------------------------------

class QuilloryCaptions : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Every caption below is built from this name and four-part version.
    TFileVersionInfo info;
    info.InternalName = "Trovik";
    info.Version = "4.4.1.7";
    FInfo = std::make_unique<ScopedGlobal<TFileVersionInfo>>(ProgramVersionInfo, info);
  }
  std::unique_ptr<ScopedGlobal<TFileVersionInfo>> FInfo;
  // A default member initialiser, so each test in the fixture starts with the 64-bit setting.
  ScopedGlobal<bool> FBits{Is64BitProgram, true};
};

TEST_F(QuilloryCaptions, CaptionTitleAndAbout)
{
  // The caption is the internal name, then " - " and the title when one is given, then the file
  // name only, in brackets.
  EXPECT_EQ(MakeCaption("", ""), "Trovik");
  EXPECT_EQ(MakeCaption("Edit", "/home/u/groups/daily.ini"), "Trovik - Edit [daily.ini]");
  EXPECT_EQ(MakeCaption("", "/x/a.buj"), "Trovik [a.buj]");
  EXPECT_EQ(BitnessText(), " - 64-bit");
  EXPECT_EQ(ProgramTitle(0), "Trovik - 64-bit");
  // The argument is the number of version parts shown: 3 gives 4.4.1, and 0 leaves the version
  // out.
  EXPECT_EQ(ProgramTitle(3), "Trovik - 64-bit (Version 4.4.1)");
  {
    ScopedGlobal<bool> bits(Is64BitProgram, false);
    EXPECT_EQ(BitnessText(), " - 32-bit");
  }

  // A date makes the first line end with " - " and the date. A file without version data adds no
  // package lines.
  const QString first = "Trovik - 64-bit (Version 4.4.1.7) - 2026-01-05";
  EXPECT_EQ(AboutText("/no/such/file", "2026-01-05", 3), first + "\n" + CopyrightText());
  // Without a date the version ends the line.
  EXPECT_EQ(AboutText("", "", 3), "Trovik - 64-bit (Version 4.4.1.7)\n" + CopyrightText());
  // A program file of this tree carries version data, as Quillory's does.
  const QString about = AboutText(QY_VERSION_PROBE, "2026-01-05", 2);
  // The probe's version is cut to its first two parts, to match the count of 2 passed to
  // AboutText.
  const QString version = QString(QY_PROBE_VERSION).section('.', 0, 1);
  EXPECT_EQ(about, first + "\n" + CopyrightText() + "\nPart of program package:\nVersion probe - 64-bit (Version " +
                       version + ")");
  EXPECT_TRUE(CopyrightWithAddress().startsWith(CopyrightText() + "\n"));
}

TEST(QuilloryTexts, OrdinalsAndUserName)
{
  const std::pair<int, const char *> cases[] = {
      {0, "no "}, {1, "1st "}, {2, "2nd "}, {3, "3rd "}, {4, "4th "}, {11, "11th "}, {21, "21th "}};
  for (const auto &[n, text] : cases)
    EXPECT_EQ(OrdinalText(n), QString::fromUtf8(text));
  {
    ScopedGlobal<QString> user(UserName, QStringLiteral("anna"));
    EXPECT_EQ(UserNameText(), "User name: anna");
  }
  // Unset, and nothing in the environment: the account as the system knows it.
  ScopedGlobal<QString> none(UserName, QString());
  // A null QByteArray removes USER and LOGNAME, so GetCurrentUserName cannot read either variable.
  ScopedEnv noUser("USER", QByteArray());
  ScopedEnv noLogName("LOGNAME", QByteArray());
  EXPECT_FALSE(GetCurrentUserName().isEmpty());
  EXPECT_EQ(UserNameText(), "User name: " + GetCurrentUserName());
}

TEST(QuilloryTexts, DateTimeTextsCompareAsDates)
{
  ScopedGlobal<QString> date(DefDateFormat, QStringLiteral("dd.MM.yyyy"));
  ScopedGlobal<QString> time(LongTimeFormat, QStringLiteral("hh:nn:ss"));
  ScopedGlobal<QString> shortTime(ShortTimeFormat, QStringLiteral("hh:nn"));
  // The texts are parsed with the format globals and compared as dates, not as text. For example,
  // 02.01.2025 sorts after 01.02.2024 even though it is smaller as text. A time without seconds
  // equals the same time with :00. Unreadable text counts as the zero date, which is earlier than
  // 01.01.1900, and two unreadable texts compare equal.
  const struct {
    const char *a, *b;
    int result;
  } cases[] = {
      {"02.01.2025 10:00:00", "01.02.2024 23:59:59", 1},  // not text order
      {"01.02.2024 09:05:00", "01.02.2024 09:05", 0},
      {"01.02.2024", "01.02.2024 00:00:01", -1},
      {"", "01.01.1900", -1},  // unreadable text counts as the zero date
      {"garbage", "", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CompareDateTimeText(c.a, c.b), c.result) << c.a << " / " << c.b;

  ScopedGlobal<QString> iso(DefDateFormat, QStringLiteral("yyyy-mm-dd"));
  ScopedGlobal<QString> twelve(LongTimeFormat, QStringLiteral("hh:nn:ss am/pm"));
  // With a 12-hour format, 01:00:00 PM comes after 11:00:00 AM and gives 1.
  EXPECT_EQ(CompareDateTimeText("2024-03-01 01:00:00 PM", "2024-03-01 11:00:00 AM"), 1);
}

// ---- Volume paths ---------------------------------------------------------------------------

// A machine with a fake mount table and label links: the root file system, a stick labelled
// "Backup" (and a folder of it mounted elsewhere), a disk without label and one labelled "A:B".
class VolumePaths : public ::testing::Test {
 protected:
  // Mount lookup is pointed at a mountinfo file, a sys folder and a by-label folder under FBase.
  // The old roots and prompt event are kept for TearDown. The prompt is cleared, so no test asks
  // unless it installs its own handler.
  void SetUp() override
  {
    ASSERT_TRUE(FTemp.isValid());
    // The canonical form keeps links in the temporary path out of the mount points written to the
    // table.
    FBase = QFileInfo(FTemp.path()).canonicalFilePath();
    FOldRoots = platform::CurrentDriveSystemRoots();
    platform::SetDriveSystemRoots({FBase + "/mountinfo", FBase + "/sys", FBase + "/by-label"});
    QDir().mkpath(FBase + "/sys");
    Label("Backup", "qyb1");
    Label("A:B", "qyd1");
    // "Gone" links to a device with no mount yet. The retry test adds one.
    Label("Gone", "qye1");
    AddMount("/", "/", "/dev/qya1");
    // This bind entry mounts the device's /photos folder, not its root. The stick line mounts the
    // same device's root.
    AddMount(Point("bind"), "/photos", "/dev/qyb1");
    AddMount(Point("stick"), "/", "/dev/qyb1");
    AddMount(Point("plain"), "/", "/dev/qyc1");
    AddMount(Point("colon"), "/", "/dev/qyd1");
    WriteMountTable();
    FOldPrompt = SetVolumePromptEvent({});
  }

  void TearDown() override
  {
    SetVolumePromptEvent(std::move(FOldPrompt));
    platform::SetDriveSystemRoots(FOldRoots);
  }

  QString Point(const QString &name) const { return FBase + "/mnt/" + name; }

  // The link target is relative to the by-label folder, "../../qyb1" for example, as label links
  // usually are.
  void Label(const QString &name, const QString &device)
  {
    QDir().mkpath(FBase + "/by-label");
    ASSERT_TRUE(QFile::link("../../" + device, FBase + "/by-label/" + name));
  }
  void AddMount(const QString &point, const QString &root, const QString &source)
  {
    QDir().mkpath(point);
    // One mountinfo line per call. ++FNextId fills both %1 fields, and blanks in the mount point
    // become \040. The first call gives "21 1 0:21 / <point> rw - ext4 /dev/qya1 rw".
    FMountInfo += QStringLiteral("%1 1 0:%1 %2 %3 rw - ext4 %4 rw\n")
                      .arg(++FNextId)
                      .arg(root, QString(point).replace(" ", "\\040"), source);
  }
  // Changes from AddMount are visible only once the table has been written again.
  void WriteMountTable() { WriteFileBytes(FBase + "/mountinfo", FMountInfo.toUtf8()); }

  QTemporaryDir FTemp;
  QString FBase, FMountInfo;
  int FNextId = 20;
  platform::DriveSystemRoots FOldRoots;
  TVolumePromptEvent FOldPrompt;
};

// A volume path is ":" label ":" rest. Inside the label, "::" stands for one colon, the label is
// trimmed, and one leading slash is dropped from the rest. For example, ":a:: :/x" gives the label
// "a: " trimmed to "a:" and the rest "x". An empty or blank label, or no closing colon, fails.
TEST(VolumePathLabel, TrimmedAndSplitOnce)
{
  struct {
    QString Path;
    bool Result;
    QString Label, Rest;
  } cases[] = {
      {":BACKUP:/Docs", true, "BACKUP", "Docs"},
      {": My Stick :/Docs", true, "My Stick", "Docs"},
      {":\tStick\t:/x", true, "Stick", "x"},
      {":a::b:/x", true, "a:b", "x"},
      {":a:: :/x", true, "a:", "x"},
      {":Stick:", true, "Stick", ""},
      {":Stick:Docs/x", true, "Stick", "Docs/x"},
      {":Stick://x", true, "Stick", "/x"},
      {"/Docs", false, "", ""},
      {"", false, "", ""},
      {"::/Docs", false, "", ""},
      {":   :/Docs", false, "", ""},
      {":unterminated", false, "", ""},
      {":Stick/Docs", false, "", ""},
  };
  for (const auto &c : cases) {
    // Starting from "stale" shows that a failed split still clears both outputs.
    QString label = "stale", rest = "stale";
    EXPECT_EQ(SplitVolumePath(c.Path, label, rest), c.Result) << c.Path.toStdString();
    EXPECT_EQ(label, c.Label) << c.Path.toStdString();
    EXPECT_EQ(rest, c.Rest) << c.Path.toStdString();
    label = "stale";
    EXPECT_EQ(GetVolumePathLabel(c.Path, label), c.Result) << c.Path.toStdString();
    EXPECT_EQ(label, c.Label) << c.Path.toStdString();
  }
}

TEST_F(VolumePaths, ResolvedByLabel)
{
  const struct {
    QString path;
    int result;
    QString resolved, volume;
  } cases[] = {
      {":Backup:/data/x", vpResolved, Point("stick") + "/data/x", "Backup"},
      {":backup:/data", vpResolved, Point("stick") + "/data", "backup"},
      {":Backup:/", vpResolved, Point("stick") + "/", "Backup"},
      {":A::B:/y", vpResolved, Point("colon") + "/y", "A:B"},
      // Blanks around the label are no part of it, as in the labels of the media.
      {": Backup :/data/x", vpResolved, Point("stick") + "/data/x", "Backup"},
      {":Gone:/data", vpNotFound, ":Gone:/data", ""},
      {":Backup/data", vpNotFound, ":Backup/data", ""},
      {"", vpNotFound, "", ""},
      {"/home/u/data", vpNoVolumePath, "/home/u/data", ""},
      {"relative/:x:", vpNoVolumePath, "relative/:x:", ""},
  };
  // ResolveVolumePath rewrites path in place and returns the label as written, so ":backup:"
  // matches "Backup". On failure the path is unchanged and the volume is empty. IsVolumePathUsable
  // is false only for vpNotFound.
  for (const auto &c : cases) {
    QString path = c.path;
    QString volume = "old";
    EXPECT_EQ(ResolveVolumePath(path, volume, true), c.result) << c.path.toStdString();
    EXPECT_EQ(path, c.resolved);
    EXPECT_EQ(volume, c.volume);
    EXPECT_EQ(ExpandVolumePath(c.path, false), c.resolved);
    EXPECT_EQ(IsVolumePathUsable(c.path), c.result != vpNotFound);
  }
}

TEST_F(VolumePaths, PromptRetriesUntilTheMediumIsThereOrCancelled)
{
  QStringList questions;
  // Returning true means retry. The medium appears during the second question, so the loop asks
  // twice and then resolves.
  SetVolumePromptEvent([&](const QString &Text) {
    questions << Text;
    if (questions.size() == 2) {  // the user inserts the medium and presses Retry
      AddMount(Point("gone"), "/", "/dev/qye1");
      WriteMountTable();
    }
    return true;
  });
  QString path = ":Gone:/data";
  QString volume;
  EXPECT_EQ(ResolveVolumePath(path, volume, true), vpResolved);
  EXPECT_EQ(path, Point("gone") + "/data");
  EXPECT_EQ(questions, QStringList(2, "Volume \"Gone\" not found!\r\nPlease insert medium!"));

  // Without prompting nobody is asked.
  questions.clear();
  path = ":Other:/x";
  // With prompting off nobody is asked, even when a prompt is installed.
  EXPECT_EQ(ResolveVolumePath(path, volume, false), vpNotFound);
  EXPECT_TRUE(questions.isEmpty());

  // Cancel gives up.
  SetVolumePromptEvent([&](const QString &Text) {
    questions << Text;
    return false;
  });
  // Cancel stops after one question and leaves the path unchanged.
  EXPECT_EQ(ResolveVolumePath(path, volume, true), vpNotFound);
  EXPECT_EQ(path, ":Other:/x");
  EXPECT_EQ(questions.size(), 1);

  // With no prompt installed (an unattended run) the answer is Cancel at once.
  SetVolumePromptEvent({});
  // An empty event counts as Cancel, so the path comes back as it was.
  EXPECT_EQ(ExpandVolumePath(":Other:/x", true), ":Other:/x");
}

TEST_F(VolumePaths, MadeFromDrivePathsWithLabels)
{
  ErrorRecorder errors;
  // The part below the mount point becomes the rest. The mount point itself becomes ":Backup:/",
  // and a colon in a label is written doubled.
  EXPECT_EQ(MakeVolumePath(Point("stick") + "/data/x"), ":Backup:/data/x");
  EXPECT_EQ(MakeVolumePath(Point("stick")), ":Backup:/");
  EXPECT_EQ(MakeVolumePath(Point("colon") + "/y"), ":A::B:/y");
  // A volume path goes the other way: to the path on its medium.
  EXPECT_EQ(MakeVolumePath(":Backup:/data"), Point("stick") + "/data");
  EXPECT_EQ(MakeVolumePath(MakeVolumePath(Point("colon") + "/y")), Point("colon") + "/y");
  EXPECT_EQ(MakeVolumePath(":Gone:/x"), ":Gone:/x");  // the medium stays missing
  for (const QString &path : {Point("stick") + "/data/x", Point("colon") + "/y"})
    EXPECT_EQ(ExpandVolumePath(MakeVolumePath(path), false), path);
  EXPECT_TRUE(errors.Messages.empty());

  // No label; a folder mounted apart from its medium (the label would lead elsewhere); no drive.
  EXPECT_EQ(MakeVolumePath(Point("plain") + "/x"), QString());
  EXPECT_EQ(MakeVolumePath(Point("bind") + "/x"), QString());
  EXPECT_EQ(MakeVolumePath("relative/x"), QString());
  ASSERT_EQ(errors.Messages.size(), 3u);
  EXPECT_EQ(errors.Messages[0].first, "No volume name available for " + Point("plain"));
  EXPECT_EQ(errors.Messages[0].second, mpMousePointer);
  EXPECT_EQ(errors.Messages[1].first, "No volume name available for " + Point("bind"));
  EXPECT_EQ(errors.Messages[2].first, "No volume name available for relative/x");
}

TEST(DriveFolders, PatternAndDriveFolderNames)
{
  {
    // The pattern follows LanguageCode, and "DE" in upper case selects the German pattern.
    ScopedGlobal<QString> language(LanguageCode, QStringLiteral("DE"));
    EXPECT_EQ(DefaultDriveDirPattern(), "Lw?");
  }
  {
    ScopedGlobal<QString> language(LanguageCode, QStringLiteral("en"));
    EXPECT_EQ(DefaultDriveDirPattern(), "Drv?");
  }
  // "?" becomes the upper-case drive letter wherever it appears, and a pattern without "?" gets
  // the letter appended. A UNC path gives server/share. Paths that name no drive, including volume
  // and empty paths, give an empty string. Every other result ends with a slash.
  const struct {
    const char *pattern, *path, *expected;
  } cases[] = {
      {"Drv?", "C:\\data", "DrvC/"},
      {"Lw?", "d:", "LwD/"},
      {"?-?", "e:\\", "E-E/"},
      {"Drive", "f:\\x", "DriveF/"},
      {"Lw?", "\\\\srv\\share", "srv/share/"},
      {"Drv?", "/home/u/data", ""},
      {"Drv?", ":Backup:/data", ""},
      {"Drv?", "", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DriveDirName(c.pattern, c.path), QString::fromUtf8(c.expected)) << c.path;
}
