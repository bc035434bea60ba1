// Restoring from inside zip archives: whole folders and selected members of an archive, the zip
// page's list and the extraction for viewing. Archives are made by the outside tools (7zz,
// Info-ZIP zip, python's zipfile) and what is restored is compared with what 7zz extracts.
#include "core/safename.h"
#include "engine/copyerrors.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/workerwait.h"
#include "engine/workers/zipread.h"
#include "program/recordingprompts.h"
#include "restore/filelist.h"
#include "restore/restorerunner.h"
#include "restore/zippage.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {

const QByteArray kZipPassword = "zip secret 1";

// The window's side of a run: the program layer's recorder (questions answered Yes), with the
// password answers scripted here ("skip" answers Skip, a missing answer cancels, the first line
// of each question kept); run states are kept.
class TScriptedPrompts : public TRecordingPrompts, public TRestoreView {
 public:
  TScriptedPrompts() { SetDefaultConfirm(true); }
  QList<QByteArray> Answers;
  QStringList Asked;
  QList<bool> States;
  std::function<void()> DuringWork;

  TPasswordAnswer AskPassword(const QString &Prompt, bool Skip, TArchivePassword &Password) override
  {
    Asked << Prompt.section(u'\r', 0, 0);
    if (Answers.isEmpty())
      return paCancel;
    const QByteArray answer = Answers.takeFirst();
    if (Skip && answer == "skip")
      return paSkip;
    Password = TArchivePassword(answer);
    return paOk;
  }
  using TRecordingPrompts::ShowProgress;
  void ShowProgress(int, int64_t Count) override
  {
    if (DuringWork && Count > 0)
      DuringWork();
  }
  void RunStateChanged(bool Running) override { States << Running; }
  QStringList Counts;  // the count label's texts
  void ShowCount(const QString &Text) override { Counts << Text; }
};

QByteArray ReadAll(const QString &Path)
{
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

int64_t MTime(const QString &Path)
{
  return ToolOutput(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), Path})
      .trimmed()
      .toLongLong();
}

void Touch(const QString &Path, int64_t Time)
{
  struct utimbuf times {};
  times.actime = time_t(Time);
  times.modtime = time_t(Time);
  ASSERT_EQ(utime(QFile::encodeName(Path).constData(), &times), 0) << Path.toStdString();
}

// Every file below Root, relative, sorted.
QStringList FilesBelow(const QString &Root)
{
  QStringList files;
  QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(Root).relativeFilePath(it.next());
  files.sort();
  return files;
}

// A small tree of originals (times in even seconds, as DOS times keep them) and archives of it.
class ZipRestoreTest : public testing::Test {
 protected:
  void SetUp() override
  {
    for (const char *tool : {"7zz", "zip", "stat"})
      if (!HaveTool(QString::fromLatin1(tool)))
        QY_MISSING_PEER(tool);
    Tree = Dir.path() + QStringLiteral("/tree/");
    Target = Dir.path() + QStringLiteral("/target/");
    QByteArray noise;
    uint32_t x = 12345;
    for (int i = 0; i < 400000; ++i) {
      x = x * 1103515245u + 12345u;
      noise.append(char(x >> 24));
    }
    Put("docs/2020/a.txt", "letter a\n", 1600000000);
    Put("docs/b.bin", noise, 1600000100);
    Put("other/b.txt", "other\n", 1600000200);
    Put("docs2/c.txt", "docs2\n", 1600000300);
    Put("docs.txt", "not inside docs\n", 1600000400);
    QDir().mkpath(Tree + "docs/empty");
    Touch(Tree + "docs/empty", 1500000000);
    Touch(Tree + "docs/2020", 1500000100);
    Touch(Tree + "docs", 1500000200);
    Runner.LogName = Dir.path() + QStringLiteral("/restore.log");
  }
  void Put(const char *Name, const QByteArray &Data, int64_t Time)
  {
    const QString path = Tree + QString::fromLatin1(Name);
    WriteFileBytes(path, Data);
    Touch(path, Time);
  }
  // An archive of the tree by 7zz with extra switches (-mm=Copy, -mem=AES256 -p...).
  QString SevenZip(const QString &Name, const QStringList &Switches)
  {
    const QString archive = Dir.path() + QStringLiteral("/") + Name;
    EXPECT_TRUE(RunTool(QStringLiteral("7zz"),
                        QStringList{"a", "-tzip", "-bd", "-bb0", archive, "."} + Switches, Tree));
    return archive;
  }
  // An archive of the tree by Info-ZIP zip (extra switches: -s for segments).
  QString InfoZip(const QString &Name, const QStringList &Switches)
  {
    const QString archive = Dir.path() + QStringLiteral("/") + Name;
    EXPECT_TRUE(RunTool(QStringLiteral("zip"),
                        QStringList{"-q", "-r"} + Switches +
                            QStringList{archive, "docs", "other", "docs2", "docs.txt"},
                        Tree));
    return archive;
  }
  // What 7zz extracts from Archive (password given when set).
  QString Reference(const QString &Archive, const QByteArray &Password = QByteArray())
  {
    const QString out = Dir.path() + QStringLiteral("/reference-") + QFileInfo(Archive).baseName();
    QStringList args{"x", "-bd", "-y", "-o" + out, Archive};
    if (!Password.isEmpty())
      args << "-p" + QString::fromLatin1(Password);
    EXPECT_TRUE(RunTool(QStringLiteral("7zz"), args));
    return out + QStringLiteral("/");
  }
  // The index of Name in the archive's directory as our reader lists it.
  static int IndexIn(const QString &Archive, const QString &Name)
  {
    TZipRead zip(Archive);
    zip.ReadDirectory();
    return zip.Directory().IndexOf(Name);
  }
  bool RunDir(const QString &Folder)
  {
    return Runner.RunDirectory(Target, Folder, DirOptions, Filter);
  }
  QStringList LogLines() const
  {
    QFile file(Runner.LogName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }

  QTemporaryDir Dir;
  QString Tree, Target;
  TScriptedPrompts Prompts;
  TRestoreRunner Runner{Prompts, &Prompts};
  TDirectoryOptions DirOptions;
  TTextFilter Filter{true, true};
};

// ---- The whole folder inside an archive, from every writer --------------------------------------

struct TArchiveCase {
  const char *Name;
  std::function<QString(ZipRestoreTest &)> Make;
  QByteArray Password;
  bool Segmented;
  friend std::ostream &operator<<(std::ostream &Out, const TArchiveCase &Case)
  {
    return Out << Case.Name;
  }
};

class ZipFolderKinds : public ZipRestoreTest, public testing::WithParamInterface<TArchiveCase> {
 public:
  // Public for the case table.
  using ZipRestoreTest::InfoZip;
  using ZipRestoreTest::SevenZip;
};

TEST_P(ZipFolderKinds, InnerFolderIsRestoredWithFullNamesTimesAndNothingElse)
{
  const TArchiveCase &c = GetParam();
  const QString archive = c.Make(*this);
  ASSERT_FALSE(HasFailure());
  if (c.Segmented) {
    ASSERT_TRUE(QFileInfo::exists(ZipSegmentName(archive, 0))) << "no segments were made";
  }
  Prompts.Answers = {c.Password};
  DirOptions.EmptyDirs = true;
  ASSERT_TRUE(RunDir(archive + QStringLiteral("/docs")));
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
  EXPECT_EQ(Prompts.Asked.size(), c.Password.isEmpty() ? 0 : 1);
  // Members keep their full names; other/, docs2/ and docs.txt lie outside "docs".
  EXPECT_EQ(FilesBelow(Target), QStringList({"docs/2020/a.txt", "docs/b.bin"}));
  EXPECT_EQ(Runner.RestoredCount(), 2);
  EXPECT_EQ(Runner.AttemptedCount(), 2);
  for (const char *name : {"docs/2020/a.txt", "docs/b.bin"}) {
    EXPECT_EQ(ReadAll(Target + name), ReadAll(Tree + name)) << name;
    EXPECT_EQ(MTime(Target + name), MTime(Tree + name)) << name;
  }
  if (!c.Segmented) {
    const QString reference = Reference(archive, c.Password);
    EXPECT_TRUE(RunTool(QStringLiteral("diff"), {"-r", reference + "docs", Target + "docs"}));
  }
  // Folder entries after their content: their own times.
  for (const char *folder : {"docs", "docs/2020", "docs/empty"})
    EXPECT_EQ(MTime(Target + folder), MTime(Tree + folder)) << folder;
  const QStringList log = LogLines();
  ASSERT_GE(log.size(), 4);
  EXPECT_EQ(log[2], QStringLiteral("Restore files from zip archive: ") + archive);
  // Each line names the folder its file went to.
  EXPECT_TRUE(log.contains(QStringLiteral("  ->  Restore: docs/b.bin to ") + Target + "docs/"));
  EXPECT_TRUE(
      log.contains(QStringLiteral("  ->  Restore: docs/2020/a.txt to ") + Target + "docs/2020/"));
  EXPECT_EQ(log.last(), QStringLiteral("2 of 2 files restored (No errors)"));
  EXPECT_EQ(Prompts.States, QList<bool>({true, false}));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ZipFolderKinds,
    testing::Values(
        TArchiveCase{
            "infozip deflate",
            [](ZipRestoreTest &T) { return static_cast<ZipFolderKinds &>(T).InfoZip("a.zip", {}); },
            {},
            false},
        TArchiveCase{"infozip segments",
                     [](ZipRestoreTest &T) {
                       return static_cast<ZipFolderKinds &>(T).InfoZip("s.zip", {"-s", "100k"});
                     },
                     {},
                     true},
        TArchiveCase{"7zz deflate",
                     [](ZipRestoreTest &T) {
                       return static_cast<ZipFolderKinds &>(T).SevenZip("d.zip", {});
                     },
                     {},
                     false},
        TArchiveCase{"7zz store",
                     [](ZipRestoreTest &T) {
                       return static_cast<ZipFolderKinds &>(T).SevenZip("c.zip", {"-mm=Copy"});
                     },
                     {},
                     false},
        TArchiveCase{"7zz aes256",
                     [](ZipRestoreTest &T) {
                       return static_cast<ZipFolderKinds &>(T).SevenZip(
                           "e.zip", {"-mem=AES256", "-p" + QString::fromLatin1(kZipPassword)});
                     },
                     kZipPassword, false}),
    PrintedCaseName());

TEST_F(ZipRestoreTest, EmptyFoldersOfTheArchiveGoUnlessKept)
{
  const QString archive = InfoZip("a.zip", {});
  ASSERT_TRUE(RunDir(archive));
  EXPECT_EQ(Runner.RestoredCount(), 5);
  EXPECT_FALSE(QFileInfo::exists(Target + "docs/empty"));
  EXPECT_TRUE(QFileInfo(Target + "docs/2020/a.txt").isFile());
}

// ---- Hostile names -----------------------------------------------------------------------------

TEST_F(ZipRestoreTest, NamesLeadingOutOrThroughLinksLandNowhereOutside)
{
  const QString archive = Dir.path() + QStringLiteral("/evil.zip");
  ASSERT_TRUE(
      Python("import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
             "for n in ['../evil.txt', '/abs.txt', 'sub\\\\back.txt', 'good.txt',\n"
             "          'a/../../up.txt', 'link/through.txt']:\n"
             "    i = zipfile.ZipInfo('x', (2020, 1, 2, 3, 4, 6)); i.filename = n\n"
             "    z.writestr(i, n)\n"
             "z.close()\n",
             {archive}));
  // A link inside the chosen folder that leads elsewhere is not followed.
  const QString outside = Dir.path() + QStringLiteral("/outside");
  QDir().mkpath(outside);
  QDir().mkpath(Target);
  ASSERT_TRUE(QFile::link(outside, Target + "link"));
  ASSERT_TRUE(RunDir(archive));
  EXPECT_EQ(ReadAll(Target + "good.txt"), QByteArray("good.txt"));
  EXPECT_EQ(ReadAll(Target + "sub/back.txt"), QByteArray("sub\\back.txt"));
  EXPECT_TRUE(QDir(outside).isEmpty());
  // Nothing beside the target's own content appeared in the sandbox.
  QStringList sandbox = QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  sandbox.sort();
  EXPECT_EQ(sandbox, QStringList({"evil.zip", "outside", "restore.log", "target", "tree"}));
  EXPECT_FALSE(QFileInfo::exists("/abs.txt") && ReadAll("/abs.txt") == "/abs.txt");
  EXPECT_EQ(Runner.RestoredCount(), 2);
  EXPECT_EQ(Runner.ErrorCount(), 4) << Runner.ErrorList().join(u'\n').toStdString();
  EXPECT_TRUE(Runner.ErrorList().join(u'\n').contains(archive + ":link/through.txt"));
}

// ---- Selected members --------------------------------------------------------------------------

TEST_F(ZipRestoreTest, SelectedMembersOfAnInnerFolder)
{
  const QString archive = InfoZip("a.zip", {});
  ASSERT_TRUE(
      Runner.RunSelectedFiles(Target, archive + "/docs", {archive + "/docs/b.bin", "missing.txt"}));
  EXPECT_EQ(FilesBelow(Target), QStringList({"docs/b.bin"}));
  EXPECT_EQ(ReadAll(Target + "docs/b.bin"),
            ToolOutput(QStringLiteral("unzip"), {"-p", archive, "docs/b.bin"}));
  EXPECT_EQ(Runner.ErrorCount(), 1);
  EXPECT_EQ(Prompts.Texts(pkDetails).size(),
            1);  // two items: the errors wait for the detail dialog
  const QStringList log = LogLines();
  EXPECT_TRUE(
      log.contains(QStringLiteral("  ->  Restore: docs/missing.txt to ") + Target + "docs/"));
  // The failure names its file.
  EXPECT_TRUE(
      log.contains(QStringLiteral("  *** ") + GetCopyErrorText(ceFileNotFound, "docs/missing.txt")))
      << log.join('\n').toStdString();
  EXPECT_EQ(log.last(), QStringLiteral("1 of 2 files restored (1 error)"));

  // The archive itself missing: its own message, nothing restored.
  ASSERT_TRUE(Runner.RunSelectedFiles(Target, Dir.path() + "/gone.zip/docs", {"a.txt"}));
  EXPECT_EQ(Prompts.Texts(pkError).last(), "File\r\n\"" + Dir.path() + "/gone.zip\"\r\nnot found!");
}

// ---- Versions of one file in one archive ------------------------------------------------------

// Quillory's per-folder archives keep the versions of a file under one name: a whole extraction
// takes the newest by time stamp (the later when equal) and logs the older ones it left, a member
// chosen by its index or its name is restored whatever its place.
TEST_F(ZipRestoreTest, VersionsOfOneFileTheNewestOrTheOneChosen)
{
  const QString archive = Dir.path() + QStringLiteral("/versions.zip");
  ASSERT_TRUE(RunPython(R"(
import sys, warnings, zipfile
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, time, data in [('docs/v.txt', (2021, 1, 1, 10, 0, 0), b'middle'),
                             ('docs/v.txt', (2023, 1, 1, 10, 0, 0), b'newest'),
                             ('docs/v.txt', (2020, 1, 1, 10, 0, 0), b'oldest'),
                             ('docs/tie.txt', (2022, 5, 5, 5, 5, 6), b'first'),
                             ('docs/tie.txt', (2022, 5, 5, 5, 5, 6), b'second')]:
        z.writestr(zipfile.ZipInfo(name, time), data)
)",
                        {archive})
                  .Ok());
  // python's zipfile itself reads the last of one name
  EXPECT_EQ(RunPython("import sys, zipfile; "
                      "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('docs/v.txt').decode())",
                      {archive})
                .Out,
            "oldest");

  ASSERT_TRUE(RunDir(archive + "/docs"));
  EXPECT_EQ(FilesBelow(Target), QStringList({"docs/tie.txt", "docs/v.txt"}));
  EXPECT_EQ(ReadAll(Target + "docs/v.txt"), "newest");
  EXPECT_EQ(ReadAll(Target + "docs/tie.txt"), "second");
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
  const QStringList log = LogLines();
  EXPECT_EQ(
      log.filter(QStringLiteral("Older version of \"docs/v.txt\" (2021-01-01 10:00:00)")).size(),
      1);
  EXPECT_EQ(
      log.filter(QStringLiteral("Older version of \"docs/v.txt\" (2020-01-01 10:00:00)")).size(),
      1);
  EXPECT_EQ(log.filter(QStringLiteral("Older version of \"docs/tie.txt\"")).size(), 1);
  EXPECT_TRUE(log.last().startsWith(QStringLiteral("2 of 2 files restored")))
      << log.last().toStdString();
  // the count label follows the files of the archive's folder
  EXPECT_EQ(Prompts.Counts.last(), QStringLiteral("2 files restored"));

  // selected by name: the newest
  QDir(Target).removeRecursively();
  ASSERT_TRUE(Runner.RunSelectedFiles(Target, archive + "/docs", {archive + "/docs/v.txt"}));
  EXPECT_EQ(ReadAll(Target + "docs/v.txt"), "newest");

  // chosen on the zip page: the one checked, wherever it lies
  QDir(Target).removeRecursively();
  TFileTransferList list;
  list.AddItem(QStringLiteral("versions.zip"), ftZipName, archive, QString(), QDateTime(), 0);
  list.AddItem(QStringLiteral("v.txt"), ftFile, QStringLiteral("docs/v.txt"),
               QStringLiteral("v.txt"), QDateTime(), 0, 2, 0, 0, false, true, false, true);
  TArchivePassword password;
  ASSERT_TRUE(Runner.RunZipList(Target, list, false, password));
  EXPECT_EQ(ReadAll(Target + "v.txt"), "oldest");
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
}

// ---- Names as they are -----------------------------------------------------------------------

// The first bytes of the file Folder/Name, Name given as bytes (no Qt file class takes it).
QByteArray ReadAt(const QString &Folder, const QByteArray &Name)
{
  const int fd = ::open((QFile::encodeName(Folder) + '/' + Name).constData(), O_RDONLY);
  if (fd < 0)
    return "<missing>";
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return QByteArray(buffer, int(std::max<ssize_t>(n, 0)));
}

// Members whose names hold a line break, a tab or a leading byte-order mark (python's zipfile
// writes such names with the UTF-8 flag where they are not ASCII) are restored under their own
// names, whole folder and zip page alike, with "Never" into an empty folder: no member is an
// existing file for another. Two members whose names read alike ("\" is a folder too) never
// share a target: the second is an error, named readably in the log.
TEST_F(ZipRestoreTest, NamesWithLineBreaksTabsAndTheMarkAreRestoredAsTheyAre)
{
  const QString archive = Dir.path() + QStringLiteral("/marks.zip");
  ASSERT_TRUE(RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data in [('docs/a.txt', b'plain'), ('docs/\ufeffa.txt', b'marked'),
                       ('docs/x\ny.txt', b'line break'), ('docs/x\ty.txt', b'tab'),
                       ('docs/\ufeffx\ny\u00e9.txt', b'all'),
                       ('docs/f/g.txt', b'folder'), ('docs/f\\g.txt', b'backslash')]:
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 1, 10, 0, 0)), data)
)",
                        {archive})
                  .Ok());
  const QString mark = QString(QChar(0xFEFF));
  const QStringList restored = {
      "docs/a.txt",    "docs/f/g.txt",           "docs/x\ty.txt",
      "docs/x\ny.txt", "docs/" + mark + "a.txt", "docs/" + mark + QString::fromUtf8("x\nyé.txt")};
  const auto expectRestored = [&](const QString &Root) {
    QStringList names = restored;
    names.sort();
    EXPECT_EQ(FilesBelow(Root), names);
    EXPECT_EQ(ReadAll(Root + "docs/a.txt"), "plain");
    EXPECT_EQ(ReadAll(Root + "docs/" + mark + "a.txt"), "marked");
    EXPECT_EQ(ReadAll(Root + "docs/x\ny.txt"), "line break");
    EXPECT_EQ(ReadAll(Root + "docs/x\ty.txt"), "tab");
    EXPECT_EQ(ReadAll(Root + "docs/f/g.txt"), "folder");
    EXPECT_EQ(Runner.NotOverwrittenCount(), 0);
  };
  Runner.Options.Overwrite = omNever;

  ASSERT_TRUE(RunDir(archive + "/docs"));
  expectRestored(Target);
  EXPECT_EQ(Runner.RestoredCount(), 6);
  EXPECT_EQ(Runner.ErrorCount(), 1);
  ASSERT_EQ(Runner.ErrorList().size(), 2);
  EXPECT_EQ(Runner.ErrorList()[0], "Error restoring file: " + archive + ":docs/f/g.txt");
  EXPECT_TRUE(Runner.ErrorList()[1].contains(
      QLatin1String("Member name \"docs/f/g.txt\" occurs more than once")))
      << Runner.ErrorList()[1].toStdString();
  const QStringList log = LogLines();  // CRLF lines: a name's line break would split one
  for (const char *shown : {"docs/x\\x0ay.txt", "docs/x\\x09y.txt", "docs/\\ufeffa.txt",
                            "docs/\\ufeffx\\x0ay\xC3\xA9.txt"})
    EXPECT_EQ(log.filter(QString::fromLatin1(shown)).size(), 1) << shown;
  EXPECT_TRUE(log.filter(QStringLiteral("existing file")).isEmpty());
  EXPECT_TRUE(log.last().startsWith(QStringLiteral("6 of 7 files restored")))
      << log.last().toStdString();

  // The zip page: the archive as it lists it, every file checked.
  const QString pageTarget = Dir.path() + QStringLiteral("/page/");
  TZipPage page(Prompts);
  ASSERT_TRUE(page.OpenZipArchive(archive, false));
  TArchivePassword password;
  ASSERT_TRUE(Runner.RunZipList(pageTarget, page.List(), false, password));
  expectRestored(pageTarget);
  EXPECT_EQ(Runner.RestoredCount(), 6);
  EXPECT_EQ(Runner.ErrorCount(), 1) << Runner.ErrorList().join(u'\n').toStdString();
}

// Names that are not UTF-8 (Latin-1 names of a Unix system): an archive of a Unix zip tool
// and the single-member copies of the writers restore each member under the same bytes, and two
// names that differ only in such a byte stay two files.
TEST_F(ZipRestoreTest, NamesThatAreNotUtf8KeepTheirBytes)
{
  const QByteArray names[] = {"x\xE8.txt", "x\xE9.txt"};
  const QString source = Dir.path() + QStringLiteral("/latin1");
  ASSERT_TRUE(RunPython(R"(
import os, sys
folder = os.fsencode(sys.argv[1])
os.makedirs(folder + b'/src')
for name in (b'x\xe8.txt', b'x\xe9.txt'):
    with open(folder + b'/src/' + name, 'wb') as f:
        f.write(b'data of ' + name)
)",
                        {source})
                  .Ok());
  const QString archive = Dir.path() + QStringLiteral("/unix.zip");
  ASSERT_TRUE(RunTool(QStringLiteral("zip"), {"-q", "-r", archive, "src"}, source));

  ASSERT_TRUE(RunDir(archive + "/src"));
  EXPECT_EQ(NativeNamesIn(Target + "src"), QList<QByteArray>({names[0], names[1]}));
  for (const QByteArray &name : names)
    EXPECT_EQ(ReadAt(Target + "src", name), "data of " + name);
  EXPECT_EQ(Runner.RestoredCount(), 2);
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
  // the log shows the byte
  EXPECT_EQ(LogLines().filter(QStringLiteral("src/x\\xe9.txt")).size(), 1);

  // the writers' copies ("compress as zip"), restored one by one by the member's name
  QStringList copies;
  for (int k = 0; k < 2; ++k) {
    const QString copy = Dir.path() + QStringLiteral("/copies/copy%1.zip").arg(k);
    QDir().mkpath(Dir.path() + QStringLiteral("/copies"));
    TWinCopyThread worker(NameFromNative(QFile::encodeName(source) + "/src/" + names[k]), copy,
                          nullptr, TCopyOptions{coZipCompress, coCompress, coTimeStamp}, 65536);
    RunWorkerAndWait(worker);
    ASSERT_EQ(worker.ErrorCode(), 0) << worker.SysErrorMsg().toStdString();
    copies << copy;
  }
  const QString copyTarget = Dir.path() + QStringLiteral("/fromcopies/");
  Runner.Options.ZipUnpack = true;
  ASSERT_TRUE(Runner.RunSelectedFiles(copyTarget, Dir.path() + QStringLiteral("/copies"), copies));
  EXPECT_EQ(NativeNamesIn(copyTarget), QList<QByteArray>({names[0], names[1]}));
  for (const QByteArray &name : names)
    EXPECT_EQ(ReadAt(copyTarget, name), "data of " + name);
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
  // Qt's file classes cannot remove these names
  RunProgram(QStringLiteral("rm"), {"-rf", source, Target, copyTarget});
}

// ---- Passwords -------------------------------------------------------------------------------

struct TPasswordCase {
  const char *Name;
  QList<QByteArray> Answers;
  QStringList Asked;     // first lines of the prompts
  QStringList Restored;  // files below the target afterwards
  int Errors;
  friend std::ostream &operator<<(std::ostream &Out, const TPasswordCase &Case)
  {
    return Out << Case.Name;
  }
};

class ZipPasswords : public ZipRestoreTest, public testing::WithParamInterface<TPasswordCase> {};

TEST_P(ZipPasswords, AskedAgainOnlyForAWrongPassword)
{
  const TPasswordCase &c = GetParam();
  const QString archive =
      SevenZip("e.zip", {"-mem=AES256", "-p" + QString::fromLatin1(kZipPassword)});
  Prompts.Answers = c.Answers;
  ASSERT_TRUE(RunDir(archive + "/docs"));
  EXPECT_EQ(Prompts.Asked, c.Asked);
  EXPECT_EQ(FilesBelow(Target), c.Restored);
  EXPECT_EQ(Runner.ErrorCount(), c.Errors) << Runner.ErrorList().join(u'\n').toStdString();
  EXPECT_EQ(Runner.RestoredCount(), c.Restored.size());
  EXPECT_FALSE(Runner.Running());
}

const QString kAsk = QStringLiteral("To restore encrypted file:");
const QString kAgain = QStringLiteral("The password entered for");

// Members in directory order: docs/2020/a.txt, then docs/b.bin.
INSTANTIATE_TEST_SUITE_P(
    Answers, ZipPasswords,
    testing::Values(
        TPasswordCase{"wrong then right",
                      {"wrong", kZipPassword},
                      {kAsk, kAgain},
                      {"docs/2020/a.txt", "docs/b.bin"},
                      0},
        // Skip: no file, no error, no count, and the next encrypted member asks again.
        TPasswordCase{"skip then right", {"skip", kZipPassword}, {kAsk, kAsk}, {"docs/b.bin"}, 0},
        // An empty password is one error per member, never a bypass and never an empty file.
        TPasswordCase{"empty", {"", ""}, {kAsk, kAsk}, {}, 2},
        // Cancel ends the files; the folders pass still runs.
        TPasswordCase{"cancel", {}, {kAsk}, {}, 0}),
    PrintedCaseName());

TEST_F(ZipRestoreTest, DamagedEncryptedDataIsOneErrorAndTheOverwriteRuleHolds)
{
  const QString archive =
      SevenZip("e.zip", {"-mm=Copy", "-mem=AES256", "-p" + QString::fromLatin1(kZipPassword)});
  // Flip a byte inside the stored data of the large member.
  QFile file(archive);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray data = file.readAll();
  const qsizetype at = data.size() / 2;
  data[at] = char(data[at] ^ 0x5A);
  file.seek(0);
  file.write(data);
  file.close();
  Prompts.Answers = {kZipPassword};
  ASSERT_TRUE(RunDir(archive + "/docs"));
  EXPECT_EQ(Prompts.Asked.size(), 1);
  EXPECT_EQ(Runner.ErrorCount(), 1) << Runner.ErrorList().join(u'\n').toStdString();
  EXPECT_EQ(FilesBelow(Target), QStringList({"docs/2020/a.txt"}));

  // "Never" with the file present: no prompt, no change, the "not overwritten" line.
  Runner.Options.Overwrite = omNever;
  WriteFileBytes(Target + "docs/2020/a.txt", "mine");
  Prompts.Answers = {""};
  Prompts.Asked.clear();
  ASSERT_TRUE(Runner.RunSelectedFiles(Target, archive + "/docs/2020", {"a.txt"}));
  EXPECT_TRUE(Prompts.Asked.isEmpty());
  EXPECT_EQ(ReadAll(Target + "docs/2020/a.txt"), QByteArray("mine"));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("   => An existing file was not overwritten")));
}

// ---- An archive that cannot be read ends the run --------------------------------------------

TEST_F(ZipRestoreTest, UnreadableArchiveEndsEveryWayWithItsError)
{
  const QString archive = Dir.path() + QStringLiteral("/broken.zip");
  WriteFileBytes(archive, QByteArray(5000, 'z'));
  TFileTransferList list;
  list.AddItem("broken.zip", ftZipName, archive, QString(), QDateTime(), 0);
  list.AddItem("a.txt", ftFile, "a.txt", "a.txt", QDateTime(), 0, 0, 1, 1, true, true, false, true);
  TArchivePassword password("kept");
  const std::function<bool()> ways[] = {
      [&] { return RunDir(archive + "/docs"); },
      [&] { return Runner.RunSelectedFiles(Target, archive, {"a.txt"}); },
      [&] { return Runner.RunZipList(Target, list, false, password); }};
  // Nothing is made before the archive is known to be readable.
  QDir(Target).removeRecursively();
  Prompts.SetDefaultConfirm(true);
  for (const auto &way : ways) {
    Prompts.ClearRecord();
    Prompts.States.clear();
    ASSERT_TRUE(way());
    ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
    EXPECT_TRUE(Prompts.Texts(pkError)[0].startsWith("Error reading from \"" + archive + "\""))
        << Prompts.Texts(pkError)[0].toStdString();
    // ... with the reason.
    const QStringList lines = Prompts.Texts(pkError)[0].split("\r\n");
    ASSERT_EQ(lines.size(), 2) << Prompts.Texts(pkError)[0].toStdString();
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Target));
    EXPECT_EQ(Prompts.States, QList<bool>({true, false}));
    EXPECT_FALSE(Runner.Running());
    EXPECT_TRUE(Prompts.Texts(pkInfo).isEmpty());
    EXPECT_TRUE(LogLines().last().startsWith(QLatin1String("  *** Error reading from")));
  }
  EXPECT_EQ(password.Password(), QByteArray("kept"));
  EXPECT_FALSE(QFileInfo::exists(Target + "a.txt"));
}

// ---- The zip page's list ---------------------------------------------------------------------

class ZipListTest : public ZipRestoreTest {
 protected:
  // An archive entry, then file items (checked) with their destinations below the target.
  void AddArchive(const QString &Archive)
  {
    List.AddItem(QFileInfo(Archive).fileName(), ftZipName, Archive, QString(), QDateTime(), 0);
  }
  void AddFile(const QString &Archive, const QString &Member, const QString &Dest, bool Enc)
  {
    List.AddItem(QFileInfo(Member).fileName(), ftFile, Member, Dest, QDateTime(), 0,
                 IndexIn(Archive, Member), 0, 0, true, true, Enc, true);
  }
  TFileTransferList List;
  TArchivePassword Password;
};

TEST_F(ZipListTest, OnlyACheckedFolderIsCreated)
{
  const QString archive = InfoZip("a.zip", {});
  AddArchive(archive);
  List.AddItem("empty", ftDir, "docs/empty/", "docs/empty", QDateTime(), 0, 0, 0, 0, false, true,
               false, true);
  List.AddItem("b.bin", ftFile, "docs/b.bin", "docs/b.bin", QDateTime(), 0,
               IndexIn(archive, "docs/b.bin"), 0, 0, true, true, false, false);
  ASSERT_TRUE(Runner.RunZipList(Target, List, false, Password));
  EXPECT_TRUE(QFileInfo(Target + "docs/empty").isDir());
  EXPECT_TRUE(FilesBelow(Target).isEmpty());
  EXPECT_EQ(Prompts.Texts(pkInfo), QStringList({"No files copied"}));
}

TEST_F(ZipListTest, CheckedFilesOfTwoArchivesAndTheirErrors)
{
  const QString plain = InfoZip("a.zip", {});
  const QString stored = SevenZip("c.zip", {"-mm=Copy"});
  // A stored member with a damaged byte fails its CRC check: the system message is listed.
  {
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    const qsizetype at = data.indexOf("not inside docs");
    ASSERT_GE(at, 0);
    data[at] = 'N';
    file.seek(0);
    file.write(data);
  }
  AddArchive(plain);
  AddFile(plain, "docs/b.bin", "restored/b.bin", false);
  AddArchive(stored);
  AddFile(stored, "docs.txt", "docs.txt", false);
  AddFile(stored, "other/b.txt", "o.txt", false);
  ASSERT_TRUE(Runner.RunZipList(Target, List, false, Password));
  EXPECT_EQ(ReadAll(Target + "restored/b.bin"),
            ToolOutput(QStringLiteral("unzip"), {"-p", plain, "docs/b.bin"}));
  EXPECT_EQ(MTime(Target + "restored/b.bin"), MTime(Tree + "docs/b.bin"));
  EXPECT_EQ(ReadAll(Target + "o.txt"), QByteArray("other\n"));
  EXPECT_FALSE(QFileInfo::exists(Target + "docs.txt"));
  EXPECT_EQ(Runner.RestoredCount(), 2);
  ASSERT_EQ(Runner.ErrorList().size(), 2);
  EXPECT_EQ(Runner.ErrorList()[0], QStringLiteral("Error restoring file: docs.txt"));
  EXPECT_TRUE(Runner.ErrorList()[1].startsWith(QLatin1String("   ")));
  EXPECT_TRUE(Runner.ErrorList()[1].contains(QLatin1String("CRC")))
      << Runner.ErrorList()[1].toStdString();
  EXPECT_EQ(Prompts.Texts(pkDetails), QStringList({"2 files copied - 1 error"}));
  const QStringList log = LogLines();
  EXPECT_EQ(log.filter(QStringLiteral("Restore files from zip archive: ")).size(), 2);
  EXPECT_FALSE(log.last().contains(QLatin1String("files restored")));  // no summary line here
}

TEST_F(ZipListTest, SkipAsksAgainAndThePasswordIsKept)
{
  const QString archive =
      SevenZip("e.zip", {"-mem=AES256", "-p" + QString::fromLatin1(kZipPassword)});
  AddArchive(archive);
  AddFile(archive, "docs/2020/a.txt", "a.txt", true);
  AddFile(archive, "docs/b.bin", "b.bin", true);
  Prompts.Answers = {"skip", "wrong", kZipPassword};
  ASSERT_TRUE(Runner.RunZipList(Target, List, false, Password));
  EXPECT_EQ(Prompts.Asked, QStringList({kAsk, kAsk, kAgain}));
  EXPECT_EQ(FilesBelow(Target), QStringList({"b.bin"}));
  EXPECT_EQ(Runner.ErrorCount(), 0);
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_EQ(Password.Password(), kZipPassword);

  // The known password is used without asking.
  QDir(Target).removeRecursively();
  Prompts.Asked.clear();
  ASSERT_TRUE(Runner.RunZipList(Target, List, false, Password));
  EXPECT_TRUE(Prompts.Asked.isEmpty());
  EXPECT_EQ(FilesBelow(Target), QStringList({"a.txt", "b.bin"}));
}

TEST_F(ZipListTest, StopDuringAnExtractionEndsTheRun)
{
  // A member of several blocks, stored, so that the extraction reports progress on its way.
  QByteArray big;
  for (int i = 0; i < 8; ++i)
    big += ReadAll(Tree + "docs/b.bin");
  WriteFileBytes(Tree + "big.bin", big);
  const QString archive = Dir.path() + QStringLiteral("/big.zip");
  ASSERT_TRUE(RunTool(QStringLiteral("zip"), {"-q", "-0", archive, "big.bin", "docs.txt"}, Tree));
  AddArchive(archive);
  AddFile(archive, "big.bin", "big.bin", false);
  AddFile(archive, "docs.txt", "docs.txt", false);
  Prompts.DuringWork = [&] { Runner.Stop(); };
  ASSERT_TRUE(Runner.RunZipList(Target, List, false, Password));
  EXPECT_FALSE(Runner.Running());
  EXPECT_TRUE(FilesBelow(Target).isEmpty());
  EXPECT_EQ(Runner.RestoredCount(), 0);
  EXPECT_EQ(Runner.ErrorCount(), 0);
  EXPECT_EQ(Prompts.States, QList<bool>({true, false}));

  // The whole archive as a folder: the same, and the summary follows.
  ASSERT_TRUE(RunDir(archive));
  EXPECT_FALSE(Runner.Running());
  EXPECT_TRUE(FilesBelow(Target).isEmpty());
  EXPECT_EQ(LogLines().last(), QStringLiteral("0 of 1 file restored (No errors)"));
}

// A split archive that another account owns: after the zip page read it, or while an earlier
// member is restored, the account swaps the segment that holds b.txt and the start of a.bin.
// Neither the zip page's list nor the whole archive as a folder waits on it or reads through
// it: each member read from it afterwards is one counted error whose line names the member, the
// segment and why, and nothing stands under its name; a.bin, read before a swap during the run,
// is restored.
TEST_F(ZipListTest, ASegmentSwappedByAnotherAccountIsOneErrorLineAndNeverRead)
{
  for (const char *tool : {"sh", "ln", "mkfifo", "python3"})
    if (!HaveTool(QString::fromLatin1(tool)))
      QY_MISSING_PEER(tool);
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qyzseg"));
  ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
  const QString secret = Dir.path() + QStringLiteral("/secret.txt");
  WriteFileBytes(secret, "only root may read this\n");
  ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
  const QString source = Dir.path() + QStringLiteral("/segsrc/");
  QByteArray a, b;
  uint32_t x = 99;
  for (int i = 0; i < 150000; ++i) {
    x = x * 1103515245u + 12345u;
    a.append(char(x >> 24));
    if (i < 20000)
      b.append(char(x >> 16));
  }
  WriteFileBytes(source + "a.bin", a);
  WriteFileBytes(source + "b.txt", b);

  const struct {
    const char *Name;
    const char *Script;  // $1 the segment, $2 the secret
    const char *Reason;  // as the run finds it after either moment
  } swaps[] = {
      {"link to a root-only file", "ln -sfn \"$2\" \"$1\"", "it is a symbolic link"},
      {"link to /dev/zero", "ln -sfn /dev/zero \"$1\"", "it is a symbolic link"},
      {"link to a pipe", "mkfifo \"$1.p\" && ln -sfn \"$1.p\" \"$1\"", "it is a symbolic link"},
      {"named pipe", "rm -f \"$1\" && mkfifo \"$1\"", "it is a named pipe"},
      {"folder", "rm -f \"$1\" && mkdir \"$1\"", "it is a folder"},
      {"socket",
       "rm -f \"$1\" && python3 -c 'import socket, sys; "
       "socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \"$1\"",
       "it is a socket"},
  };
  int number = 0;
  for (const bool zipPage : {true, false})
    for (const bool duringRun : {false, true})
      for (const auto &swap : swaps) {
        SCOPED_TRACE(std::string(zipPage ? "zip page, " : "archive as a folder, ") +
                     (duringRun ? "during the run, " : "before the run, ") + swap.Name);
        const QString folder = Dir.path() + QStringLiteral("/seg%1/").arg(++number);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString archive = folder + QStringLiteral("sp.zip");
        ASSERT_TRUE(
            RunTool(QStringLiteral("zip"), {"-q", "-s", "64k", archive, "b.txt", "a.bin"}, source));
        ASSERT_TRUE(QFileInfo::exists(folder + "sp.z02"));
        ASSERT_TRUE(RunTool(QStringLiteral("chown"), {"-R", account.Name(), folder}));
        List.Clear();
        AddArchive(archive);
        AddFile(archive, "a.bin", "a.bin", false);
        AddFile(archive, "b.txt", "b.txt", false);
        const QStringList args{QStringLiteral("sh"),
                               QStringLiteral("-c"),
                               QString::fromLatin1(swap.Script),
                               QStringLiteral("sh"),
                               folder + QStringLiteral("sp.z01"),
                               secret};
        bool swapped = false;
        const auto doSwap = [&] {
          if (swapped)
            return;
          swapped = true;
          EXPECT_EQ(account.Run(args), 0);
        };
        if (!duringRun)
          doSwap();
        Prompts.DuringWork = doSwap;
        Target = Dir.path() + QStringLiteral("/seg%1-restored/").arg(number);
        QFile::remove(Runner.LogName);
        ASSERT_TRUE(zipPage ? Runner.RunZipList(Target, List, false, Password) : RunDir(archive));
        Prompts.DuringWork = nullptr;
        EXPECT_TRUE(swapped);
        // Each member is restored as it was, or has its error line and nothing under its name.
        // Swapped before the run both fail (both start in the segment); during the run the one
        // read first is restored (the zip page's list reads a.bin first, the folder way b.txt).
        const QStringList failures = LogLines().filter(QStringLiteral("  *** "));
        int failed = 0;
        for (const auto &[name, data] :
             {std::pair{QStringLiteral("a.bin"), a}, {QStringLiteral("b.txt"), b}}) {
          const QStringList lines = failures.filter(name + u'"');
          struct stat st;
          if (::lstat(QFile::encodeName(Target + name).constData(), &st) == 0) {
            EXPECT_TRUE(lines.isEmpty() && ReadAll(Target + name) == data) << name.toStdString();
            continue;
          }
          ++failed;
          ASSERT_EQ(lines.size(), 1) << name.toStdString() << LogLines().join('\n').toStdString();
          EXPECT_TRUE(lines[0].contains(folder + QStringLiteral("sp.z01")) &&
                      lines[0].contains(QLatin1String(swap.Reason)))
              << lines[0].toStdString();
        }
        EXPECT_EQ(failed, duringRun ? 1 : 2);
        EXPECT_EQ(failures.size(), failed);
        EXPECT_EQ(Runner.ErrorCount(), failed);
        EXPECT_EQ(Runner.RestoredCount(), 2 - failed);
      }
}

// ---- Viewing -------------------------------------------------------------------------------

// A cancelled password dialog in each way that reads an archive: the result says so and counts
// the members it left out, and the log names each of them.
TEST_F(ZipListTest, CancelledPasswordSaysWhatWasLeftOut)
{
  const QString archive =
      SevenZip("e.zip", {"-mem=AES256", "-p" + QString::fromLatin1(kZipPassword)});
  AddArchive(archive);
  AddFile(archive, "docs/2020/a.txt", "a.txt", true);
  AddFile(archive, "docs/b.bin", "b.bin", true);
  const struct {
    const char *Way;
    std::function<bool()> Run;
    QString Result;
    int LeftOut;
  } ways[] = {
      {"folder", [&] { return RunDir(archive + "/docs"); }, "0 of 2 files restored", 2},
      {"selected members",
       [&] {
         return Runner.RunSelectedFiles(Target, archive + "/docs",
                                        {archive + "/docs/b.bin", archive + "/docs/other.txt"});
       },
       "0 of 2 files restored", 2},
      {"zip page", [&] { return Runner.RunZipList(Target, List, false, Password); },
       "No files copied", 2},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.Way);
    Prompts.ClearRecord();
    Prompts.Asked.clear();
    ASSERT_TRUE(way.Run());
    EXPECT_EQ(Prompts.Asked, QStringList{kAsk});
    EXPECT_TRUE(FilesBelow(Target).isEmpty());
    EXPECT_EQ(Prompts.Texts(pkInfo),
              QStringList{way.Result + "\r\nThe password entry was cancelled: " +
                          QString::number(way.LeftOut) + " files were left out"});
    EXPECT_EQ(Runner.LeftOutCount(), way.LeftOut);
    EXPECT_EQ(LogLines().filter(QStringLiteral("   => Left out: ")).size(), way.LeftOut);
  }
}

TEST_F(ZipListTest, ViewingCopiesAreFreshAndNeverPrograms)
{
  QTemporaryDir temp;
  const QString archive = Dir.path() + QStringLiteral("/view.zip");
  ASSERT_TRUE(
      Python("import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
             "z.writestr('dir/note.txt', 'plain note')\n"
             "z.writestr('start.desktop', '[Desktop Entry]\\nExec=true\\n')\n"
             "z.writestr('script.txt', '#!/bin/sh\\necho hi\\n')\n"
             "i = zipfile.ZipInfo('tool'); i.external_attr = 0o100755 << 16\n"
             "z.writestr(i, b'\\x7fELF\\x02\\x01\\x01')\n"
             "z.close()\n",
             {archive}));
  const QString encrypted =
      SevenZip("e.zip", {"-mem=AES256", "-p" + QString::fromLatin1(kZipPassword)});
  AddArchive(archive);
  for (const char *name : {"dir/note.txt", "start.desktop", "script.txt", "tool"})
    AddFile(archive, name, QString::fromLatin1(name), false);
  AddArchive(encrypted);
  AddFile(encrypted, "docs/2020/a.txt", "a.txt", true);

  QString fileName;
  EXPECT_FALSE(Runner.ExtractForViewing(List, 0, temp.path(), Password, fileName));
  ASSERT_TRUE(Runner.ExtractForViewing(List, 1, temp.path(), Password, fileName));
  EXPECT_EQ(fileName, temp.path() + "/note.txt");
  EXPECT_EQ(ReadAll(fileName), QByteArray("plain note"));
  for (int index : {2, 3, 4}) {
    Prompts.ClearRecord();
    EXPECT_FALSE(Runner.ExtractForViewing(List, index, temp.path(), Password, fileName));
    ASSERT_EQ(Prompts.Texts(pkError).size(), 1) << index;
    EXPECT_TRUE(Prompts.Texts(pkError)[0].contains(QLatin1String("is a program or script")));
  }
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList({"note.txt"}));

  // The password dialog cancelled: nothing is extracted.
  EXPECT_FALSE(Runner.ExtractForViewing(List, 6, temp.path(), Password, fileName));
  EXPECT_EQ(Prompts.Asked, QStringList({"To view encrypted file:"}));
  EXPECT_FALSE(QFileInfo::exists(temp.path() + "/a.txt"));

  // An earlier copy of a.txt is removed before a wrong password fails the extraction.
  WriteFileBytes(temp.path() + "/a.txt", "stale copy");
  Prompts.Answers = {"wrong"};
  EXPECT_FALSE(Runner.ExtractForViewing(List, 6, temp.path(), Password, fileName));
  EXPECT_FALSE(QFileInfo::exists(temp.path() + "/a.txt"));
  EXPECT_TRUE(
      Prompts.Texts(pkError).last().startsWith(QLatin1String("The password entered for file:")));
  EXPECT_TRUE(Password.IsEmpty());
  Prompts.Answers = {kZipPassword};
  ASSERT_TRUE(Runner.ExtractForViewing(List, 6, temp.path(), Password, fileName));
  EXPECT_EQ(ReadAll(fileName), QByteArray("letter a\n"));
  EXPECT_EQ(Password.Password(), kZipPassword);
  // An unencrypted entry forgets the password.
  ASSERT_TRUE(Runner.ExtractForViewing(List, 1, temp.path(), Password, fileName));
  EXPECT_TRUE(Password.IsEmpty());

  // The archive gone: the reading error is shown, nothing thrown, no copy.
  QFile::remove(archive);
  QFile::remove(temp.path() + "/note.txt");
  Prompts.ClearRecord();
  EXPECT_FALSE(Runner.ExtractForViewing(List, 1, temp.path(), Password, fileName));
  EXPECT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(temp.path() + "/note.txt"));
}

// ---- Folder times and their errors ----------------------------------------------------------

TEST_F(ZipRestoreTest, FolderTimeThatCannotBeSetIsAFolderError)
{
  // A folder member whose DOS date names no day: its time cannot be set.
  const QString archive = Dir.path() + QStringLiteral("/dates.zip");
  ASSERT_TRUE(
      Python("import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
             "z.writestr(zipfile.ZipInfo('good/', (2021, 3, 4, 5, 6, 8)), '')\n"
             "z.writestr(zipfile.ZipInfo('bad/', (1980, 0, 0, 0, 0, 0)), '')\n"
             "z.close()\n",
             {archive}));
  DirOptions.EmptyDirs = true;
  ASSERT_TRUE(RunDir(archive));
  EXPECT_TRUE(QFileInfo(Target + "good").isDir());
  EXPECT_EQ(MTime(Target + "good"),
            QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)).toSecsSinceEpoch());
  EXPECT_EQ(Runner.ErrorList(), QStringList({"Error restoring directory: " + archive + ":bad/",
                                             "   " + GetCopyErrorText(ecError | ceSetTimestamp)}));

  // On disk: a destination folder that cannot be changed keeps its time and is reported.
  if (!HaveTool(QStringLiteral("chattr")))
    QY_MISSING_PEER("chattr");
  QDir(Target).removeRecursively();
  QDir().mkpath(Target + "docs/empty");
  if (!RunTool(QStringLiteral("chattr"), {"+i", Target + "docs/empty"}))
    QY_MISSING_PEER("chattr +i (the immutable attribute needs CAP_LINUX_IMMUTABLE)");
  struct TMutable {
    QString Path;
    ~TMutable() { RunProgram(QStringLiteral("chattr"), {"-i", Path}); }
  } undo{Target + "docs/empty"};
  DirOptions.EmptyDirs = true;
  ASSERT_TRUE(RunDir(Tree));
  EXPECT_EQ(MTime(Target + "docs/2020"), MTime(Tree + "docs/2020"));
  EXPECT_EQ(MTime(Target + "docs"), MTime(Tree + "docs"));
  EXPECT_NE(MTime(Target + "docs/empty"), MTime(Tree + "docs/empty"));
  const QString text = GetCopyErrorText(ecError | ceSetTimestamp);
  EXPECT_EQ(Runner.ErrorList(),
            QStringList({"Error restoring directory: docs/empty", "   " + text}));
  // The log's line names the folder and the reason.
  const QStringList failures = LogLines().filter(QStringLiteral("  *** ") + text + ": ");
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].contains(Target + "docs/empty")) << failures[0].toStdString();
}

}  // namespace
