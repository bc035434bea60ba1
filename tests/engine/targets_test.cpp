// Targets made from names below a destination folder (engine/targetplace.h, TWriteFileStream):
// symbolic links below the folder are never written through, also when another account owns the
// folder; interrupted runs of engine-cli leave nothing in the target folder nor in the temporary
// folder; a failed overwrite leaves the target's mode; stale private folders go at start-up.
#include "engine/copyerrors.h"
#include "engine/files/targetplace.h"
#include "engine/streams/writefilestream.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/readthreads.h"
#include "engine/workers/targetstream.h"
#include "engine/workers/zipread.h"
#include "engine_testutil.h"
#include "platform/filestatus.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <QFileInfo>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ENGINE_CLI_PATH
#error "ENGINE_CLI_PATH must name the engine-cli executable"
#endif

using namespace enginetest;

namespace {

QByteArray Native(const QString &Path)
{
  return QFile::encodeName(Path);
}

struct stat LStat(const QString &Path)
{
  struct stat st {};
  if (::lstat(Native(Path).constData(), &st) != 0)
    st.st_mode = 0;
  return st;
}

bool IsRegular(const QString &Path)
{
  return S_ISREG(LStat(Path).st_mode);
}

bool Exists(const QString &Path)
{
  struct stat st;
  return ::lstat(Native(Path).constData(), &st) == 0;
}

void MakeLink(const QString &Target, const QString &Link)
{
  ASSERT_EQ(::symlink(Native(Target).constData(), Native(Link).constData()), 0) << Link.toStdString();
}

// A gzip file of Data with the stored name Name, as any writer makes it.
QByteArray GzipWithName(const QByteArray &Name, const QByteArray &Data)
{
  QByteArray gz("\x1f\x8b\x08\x08", 4);
  Add32(gz, 1400000000);
  gz += QByteArray("\x00\x03", 2);
  gz += Name + '\0';
  gz += Deflate(Data);
  Add32(gz, Crc(Data));
  Add32(gz, uint32_t(Data.size()));
  return gz;
}

QString Cli()
{
  return QStringLiteral(ENGINE_CLI_PATH);
}

// The temporary folders of both kinds in the environment of one test.
class TempFilesMode {
 public:
  explicit TempFilesMode(bool Named)
      : FEnv("QY_NAMED_TEMP_FILES", Named ? QByteArray("1") : QByteArray())
  {
  }

 private:
  ScopedEnv FEnv;
};

}  // namespace

// ---- The place of a target ----------------------------------------------------------------------

TEST(TargetPlace, FoldersOnThePathAreOpenedWithoutFollowingLinks)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString dest = dir.filePath(QStringLiteral("dest"));
  const QString outside = dir.filePath(QStringLiteral("outside"));
  ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/real")));
  ASSERT_TRUE(QDir().mkpath(outside));
  WriteFileBytes(dest + QStringLiteral("/file"), "x");
  MakeLink(outside, dest + QStringLiteral("/lnk"));
  MakeLink(QStringLiteral("../outside"), dest + QStringLiteral("/real/rel"));

  struct Case {
    const char *Name;
    bool Create, IsFolder;
    uint32_t Code;
    const char *Leaf;     // on success
    const char *Message;  // a part of the message on failure
  };
  const Case cases[] = {
      {"a.txt", false, false, 0, "a.txt", ""},
      {"real/a.txt", false, false, 0, "a.txt", ""},
      {"new/deeper/a.txt", false, false, platform::ERROR_PATH_NOT_FOUND, "", ""},
      {"new/deeper/a.txt", true, false, 0, "a.txt", ""},
      {"made/folder", true, true, 0, "", ""},
      // The link itself as the target's name is not the routine's to judge (the writer
      // replaces it).
      {"lnk", false, false, 0, "lnk", ""},
      {"lnk/evil.txt", false, false, platform::ERROR_CANT_RESOLVE_FILENAME, "", "/lnk\" is a symbolic link"},
      {"lnk/new/evil.txt", true, false, platform::ERROR_CANT_RESOLVE_FILENAME, "", "/lnk\" is a symbolic link"},
      {"lnk", true, true, platform::ERROR_CANT_RESOLVE_FILENAME, "", "symbolic link"},
      {"real/rel/evil.txt", true, false, platform::ERROR_CANT_RESOLVE_FILENAME, "", "/real/rel\" is a symbolic link"},
      {"file/a.txt", true, false, platform::ERROR_PATH_NOT_FOUND, "", "/file\" is not a folder"},
      {"../a.txt", true, false, platform::ERROR_INVALID_NAME, "", "Unsafe name"},
      {"real/./a.txt", true, false, platform::ERROR_INVALID_NAME, "", "Unsafe name"},
      {"/etc/a.txt", true, false, platform::ERROR_INVALID_NAME, "", "Unsafe name"},
      {"", true, false, platform::ERROR_INVALID_NAME, "", "Unsafe name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.Create ? " create" : "") + (c.IsFolder ? " folder" : ""));
    TTargetPlace place;
    QString message;
    const uint32_t code = OpenTargetPlace(dest, QString::fromUtf8(c.Name), c.Create, c.IsFolder, place, message);
    EXPECT_EQ(code, c.Code) << message.toStdString();
    if (c.Code == 0) {
      EXPECT_GE(place.FolderFd(), 0);
      EXPECT_EQ(place.Leaf(), QByteArray(c.Leaf));
      EXPECT_EQ(place.Path(), dest + QLatin1Char('/') + QString::fromUtf8(c.Name));
    } else {
      EXPECT_EQ(place.FolderFd(), -1);
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.Message))) << message.toStdString();
    }
  }
  EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/new/deeper")).isDir());
  EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/made/folder")).isDir());
  EXPECT_EQ(TreeEntries(outside), QStringList());  // nothing was made through a link
}

// What stands at a place's name is read and changed as itself: a link there is described as a link
// and gives nothing of the file it leads to; the folder itself is reached through the place.
TEST(TargetPlace, TheEntryAtTheNameIsNeverFollowed)
{
  QTemporaryDir dir;
  const QString dest = dir.filePath(QStringLiteral("dest"));
  const QString victim = dir.filePath(QStringLiteral("victim.txt"));
  ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/sub")));
  WriteFileBytes(victim, "victim's data");
  WriteFileBytes(dest + QStringLiteral("/own.txt"), "own data");
  MakeLink(victim, dest + QStringLiteral("/lnk"));
  for (const QString &file : {victim, dest + QStringLiteral("/own.txt")})
    ASSERT_EQ(::chmod(Native(file).constData(), 0444), 0);
  SetMTime(dest + QStringLiteral("/sub"), 1300000000);

  struct Case {
    const char *Name;
    bool IsFolder;
    mode_t Type;       // of the entry (0: nothing there)
    mode_t ModeAfter;  // of the entry after ClearEntryReadOnly (regular files)
  };
  const Case cases[] = {
      {"own.txt", false, S_IFREG, 0644},
      {"lnk", false, S_IFLNK, 0},
      {"missing.txt", false, 0, 0},
      {"sub", true, S_IFDIR, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TTargetPlace place;
    QString message;
    ASSERT_EQ(OpenTargetPlace(dest, QString::fromUtf8(c.Name), false, c.IsFolder, place, message),
              0u);
    platform::FileStatus status;
    if (c.Type == 0) {
      EXPECT_NE(place.ReadEntryStatus(status), 0);
      EXPECT_EQ(errno, ENOENT);
      continue;
    }
    ASSERT_EQ(place.ReadEntryStatus(status), 0);
    EXPECT_EQ(status.Mode & S_IFMT, c.Type);
    if (c.IsFolder) {
      // A path to exactly the folder that was opened.
      EXPECT_EQ(QFileInfo(place.FolderPath()).canonicalFilePath(),
                QFileInfo(dest + QStringLiteral("/sub")).canonicalFilePath());
      EXPECT_EQ(status.WriteTime.tv_sec, 1300000000);
      continue;
    }
    EXPECT_EQ(place.ClearEntryReadOnly(), 0u);
    if (c.ModeAfter != 0) {
      EXPECT_EQ(LStat(dest + QLatin1Char('/') + QLatin1String(c.Name)).st_mode & 07777,
                c.ModeAfter);
    }
  }
  // The link's file kept its read-only mode and its data.
  EXPECT_EQ(LStat(victim).st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(victim), QByteArray("victim's data"));
}

// A restore below a destination folder judges "the target is the source" by what stands at the
// name: a link there that leads to the source is replaced (the source stays as it is), the source
// itself under the name is refused, and a path through a linked folder is refused as such.
TEST(TargetWriter, TheSourceBehindALinkAtTheNameIsNotTheTarget)
{
  const QByteArray data = NumberedLines(20000, "\n");
  enum TAtName { LinkToSource, HardLinkOfSource, FolderLinkToSourceFolder };
  struct Case {
    const char *Label;
    TAtName At;
    const char *Target;  // below dest
    int Code;
  };
  const Case cases[] = {
      {"link at the name leads to the source", LinkToSource, "t.bin.gz", 0},
      {"the source itself at the name", HardLinkOfSource, "t.bin.gz",
       eaGunzip | ecError | ceFileExists},
      {"a linked folder leads to the source's folder", FolderLinkToSourceFolder, "in/t.bin.gz",
       eaGunzip | ecError | ceCreateFile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src/t.bin.gz"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QString target = dest + QLatin1Char('/') + QLatin1String(c.Target);
    const QByteArray gz = GzipWithName("t.bin", data);
    WriteFileBytes(source, gz);
    ASSERT_TRUE(QDir().mkpath(dest));
    switch (c.At) {
      case LinkToSource:
        MakeLink(source, target);
        break;
      case HardLinkOfSource:
        ASSERT_EQ(::link(Native(source).constData(), Native(target).constData()), 0);
        break;
      case FolderLinkToSourceFolder:
        MakeLink(dir.filePath(QStringLiteral("src")), dest + QStringLiteral("/in"));
        break;
    }
    TGUnZipThread worker(source, target, nullptr);
    worker.SetOverwrite(true);
    worker.SetDestinationFolder(dest);
    EXPECT_EQ(StartAndWait(worker), c.Code) << worker.SysErrorMsg().toStdString();
    EXPECT_EQ(ReadFile(source), gz);
    if (c.Code == 0) {
      EXPECT_TRUE(IsRegular(target));
      EXPECT_EQ(ReadFile(target), data);
    } else if (c.At == FolderLinkToSourceFolder) {
      EXPECT_TRUE(worker.SysErrorMsg().contains(QStringLiteral("is a symbolic link")))
          << worker.SysErrorMsg().toStdString();
    }
  }
}

// ---- The writer below a destination folder --------------------------------------------------------

TEST(TargetWriter, ALinkOrSpecialFileAtTheNameIsReplacedNeverWrittenThrough)
{
  enum TAtName { Nothing, FileRO, LinkToVictim, DanglingLink, LinkToFolder, Fifo, Folder };
  struct Case {
    const char *Label;
    TAtName At;
    bool Overwrite;
    int Code;         // 0 or the EWriteFileStreamError code
    mode_t Mode;      // of the target afterwards (0: the default of a new file)
  };
  const Case cases[] = {
      {"new name", Nothing, false, 0, 0},
      {"read-only file passes its mode on", FileRO, true, 0, 0444},
      {"read-only file kept without overwrite", FileRO, false, 80, 0444},
      {"link to a victim's file", LinkToVictim, true, 0, 0},
      {"link kept without overwrite", LinkToVictim, false, 80, 0},
      {"dangling link", DanglingLink, true, 0, 0},
      {"link to an outside folder", LinkToFolder, true, 0, 0},
      {"pipe", Fifo, true, 0, 0},
      {"folder", Folder, true, 5, 0},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const bool named : {false, true}) {
    TempFilesMode mode(named);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (named ? " (named temporary file)" : " (unnamed file)"));
      QTemporaryDir dir;
      const QString dest = dir.filePath(QStringLiteral("dest"));
      const QString victim = dir.filePath(QStringLiteral("victim.txt"));
      const QString outside = dir.filePath(QStringLiteral("outside"));
      const QString target = dest + QStringLiteral("/t.bin");
      ASSERT_TRUE(QDir().mkpath(dest));
      ASSERT_TRUE(QDir().mkpath(outside));
      WriteFileBytes(victim, "victim's data");
      switch (c.At) {
        case Nothing: break;
        case FileRO:
          WriteFileBytes(target, "old");
          ASSERT_EQ(::chmod(Native(target).constData(), 0444), 0);
          break;
        case LinkToVictim: MakeLink(victim, target); break;
        case DanglingLink: MakeLink(outside + QStringLiteral("/created.bin"), target); break;
        case LinkToFolder: MakeLink(outside, target); break;
        case Fifo: ASSERT_EQ(::mkfifo(Native(target).constData(), 0666), 0); break;
        case Folder: ASSERT_TRUE(QDir().mkpath(target)); break;
      }
      const struct stat before = LStat(target);
      int code = 0;
      try {
        const auto stream = NewWriteStreamBelow(dest, QStringLiteral("t.bin"), {c.Overwrite});
        EXPECT_EQ(stream->Unnamed(), !named);
        stream->Write("restored", 8);
        stream->Commit();
      } catch (const copythread::EWriteFileStreamError &e) {
        code = e.ErrorCode();
      }
      EXPECT_EQ(code, c.Code);
      EXPECT_EQ(ReadFile(victim), QByteArray("victim's data"));
      EXPECT_EQ(TreeEntries(outside), QStringList());
      if (c.Code == 0) {
        EXPECT_TRUE(IsRegular(target));
        EXPECT_EQ(ReadFile(target), QByteArray("restored"));
        EXPECT_EQ(LStat(target).st_mode & 07777, c.Mode ? c.Mode : (0666 & ~mask));
      } else {
        // Untouched: the same entry with the same mode.
        EXPECT_EQ(LStat(target).st_ino, before.st_ino);
        EXPECT_EQ(LStat(target).st_mode, before.st_mode);
      }
      EXPECT_EQ(Entries(dest), QStringList{QStringLiteral("t.bin")});  // no temporary file
    }
  }
}

// A restore that fails keeps the existing target exactly as it was: its content and its
// read-only mode (the mode was once cleared before the data were written).
TEST(TargetWriter, AFailedOverwriteLeavesContentAndMode)
{
  QTemporaryDir dir;
  const QByteArray data = NumberedLines(200000, "\n");
  QByteArray gz = GzipWithName("t.bin", data);
  gz[gz.size() - 6] = char(gz[gz.size() - 6] ^ 0x55);  // a wrong CRC-32
  const QString source = dir.filePath(QStringLiteral("t.bin.gz"));
  WriteFileBytes(source, gz);
  for (const bool below : {false, true}) {
    SCOPED_TRACE(below ? "below a destination folder" : "full name");
    const QString target = dir.filePath(QStringLiteral("out/t.bin"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    WriteFileBytes(target, "old");
    ASSERT_EQ(::chmod(Native(target).constData(), 0440), 0);
    TGUnZipThread worker(source, target, nullptr);
    worker.SetOverwrite(true);
    if (below)
      worker.SetDestinationFolder(dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(StartAndWait(worker), eaGunzip | ecError | ceCorruptFile);
    EXPECT_EQ(ReadFile(target), QByteArray("old"));
    EXPECT_EQ(LStat(target).st_mode & 07777, 0440u);
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("t.bin")});
  }
}

// ---- Time stamps and mode of a committed target -------------------------------------------------------

// The time stamps and the mode of a target are set through the new file before it takes its name.
// Someone who may write into the destination folder and puts a symbolic link at the name right
// after the commit gets nothing applied through it to the file the link leads to.
TEST(TargetWriter, ALinkPutAtTheNameAfterTheCommitReceivesNoTimesOrMode)
{
  QTemporaryDir dir;
  const QString dest = dir.filePath(QStringLiteral("dest"));
  const QString target = dest + QStringLiteral("/t.bin");
  const QString victim = dir.filePath(QStringLiteral("victim.txt"));
  ASSERT_TRUE(QDir().mkpath(dest));
  // the sources: read-only, with times of their own
  const QByteArray data = QByteArray("restored data\n").repeated(1000);
  const QString plain = dir.filePath(QStringLiteral("t.bin"));
  WriteFileBytes(plain, data);
  SetMTime(plain, 1300000000);
  const QString gz = dir.filePath(QStringLiteral("t.bin.gz"));
  WriteFileBytes(gz, GzipWithName("t.bin", data));  // gzip time 1400000000
  for (const QString &source : {plain, gz})
    ASSERT_EQ(::chmod(Native(source).constData(), 0444), 0);
  const QString zip = dir.filePath(QStringLiteral("t.zip"));  // the member and the file read-only
  ASSERT_EQ(StartAndWait(*std::make_unique<TWinCopyThread>(
                plain, zip, nullptr, TCopyOptions{coZipCompress, coCompress, coAttributes, coTimeStamp})),
            0);
  const auto restore = [&](TCopyThread *Worker) {
    std::unique_ptr<TCopyThread> worker(Worker);
    worker->SetOverwrite(true);
    worker->SetDestinationFolder(dest);
    return StartAndWait(*worker);
  };
  struct Case {
    const char *Label;
    std::function<int()> Run;
    int64_t MTime;
  };
  const Case cases[] = {
      {"copy", [&] { return restore(new TCopyThread(plain, target)); }, 1300000000},
      {"gzip restore", [&] { return restore(new TGUnZipThread(gz, target, nullptr)); }, 1400000000},
      {"zip restore", [&] { return restore(new TUnZipThread(zip, target, nullptr)); }, 1300000000},
      {"zip extraction",
       [&] {
         TZipRead reader(zip);
         reader.ReadDirectory();
         try {
           reader.ExtractBelow(0, dest, QStringLiteral("t.bin"), false);
         } catch (const EZipError &e) {
           return e.ZipError();
         }
         return 0;
       },
       1300000000},
  };
  for (const bool named : {false, true}) {
    TempFilesMode mode(named);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (named ? " (named temporary file)" : " (unnamed file)"));
      QFile::remove(target);
      WriteFileBytes(victim, "victim's data");
      ASSERT_EQ(::chmod(Native(victim).constData(), 0644), 0);
      SetMTime(victim, 1500000000);
      // what the target had when it took its name; then the link takes its place
      struct stat committed {};
      int linked = -1;
      copythread::SetCommitHook([&](const QString &Name) {
        if (QFileInfo(Name).fileName() != QLatin1String("t.bin"))
          return;
        committed = LStat(target);
        linked = ::unlink(Native(target).constData()) == 0 &&
                         ::symlink(Native(victim).constData(), Native(target).constData()) == 0
                     ? 0
                     : errno;
      });
      const int code = c.Run();
      copythread::SetCommitHook({});
      EXPECT_EQ(code, 0);
      ASSERT_EQ(linked, 0);
      EXPECT_TRUE(S_ISREG(committed.st_mode));
      EXPECT_EQ(committed.st_mtime, c.MTime);
      EXPECT_EQ(committed.st_mode & 0222, 0u);  // read-only as its source
      // the link's file kept its own
      const struct stat after = LStat(victim);
      EXPECT_EQ(after.st_mode & 07777, 0644u);
      EXPECT_EQ(after.st_mtime, 1500000000);
      EXPECT_EQ(ReadFile(victim), QByteArray("victim's data"));
      EXPECT_TRUE(S_ISLNK(LStat(target).st_mode));
    }
  }
}

// ---- Another account owns the destination folder ----------------------------------------------------

class ForeignFolder : public ::testing::Test {
 protected:
  void SetUp() override
  {
    QY_MAKE_TEST_ACCOUNT(FAccount, QStringLiteral("qyl"));
    ASSERT_TRUE(HaveTool(Cli())) << Cli().toStdString();
    const passwd *pw = ::getpwnam(FAccount.Name().toLocal8Bit().constData());
    ASSERT_NE(pw, nullptr);

    ASSERT_TRUE(FDir.isValid());
    ASSERT_EQ(::chmod(Native(FDir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(Path("victim")));
    ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    ASSERT_TRUE(QDir().mkpath(Path("d")));
    // The destination folder belongs to the other account, which places its links there.
    ASSERT_EQ(::chown(Native(Path("d")).constData(), pw->pw_uid, pw->pw_gid), 0);
    WriteFileBytes(Path("victim/victim.txt"), "root's own data");
  }

  QString Path(const char *Relative) const { return FDir.filePath(QLatin1String(Relative)); }

  // A symbolic link made by the other account.
  void LinkAsOther(const QString &Target, const char *Link)
  {
    ASSERT_EQ(FAccount.Run({QStringLiteral("/bin/ln"), QStringLiteral("-s"), Target, Path(Link)}), 0);
    ASSERT_TRUE(QFileInfo(Path(Link)).isSymLink());
  }

  TTestAccount FAccount;
  QTemporaryDir FDir;
};

TEST_F(ForeignFolder, RestoresNeverWriteThroughTheOtherAccountsLinks)
{
  const QByteArray data = NumberedLines(100000, " of the backup\n");
  WriteFileBytes(Path("in/small.bin.gz"), GzipWithName("small.bin", data));
  WriteFileBytes(Path("in/inner.gz"), GzipWithName("lnk/inner.txt", data));
  // A zip archive of an outside writer: a folder entry, a member below it, one at the top.
  ASSERT_TRUE(Python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('a.txt', sys.argv[2])\n"
      "    z.writestr('sub/', '')\n"
      "    z.writestr('sub/evil.txt', sys.argv[2])\n",
      {Path("in/archive.zip"), QString::fromLatin1(data)}));

  struct Case {
    const char *Label;
    const char *LinkTarget;  // relative to d
    const char *LinkName;    // below the test folder
    QStringList Command;     // the file and the folder follow
    const char *Input;
    int Exit;
    const char *ErrorPart;   // in standard error when the run fails
    const char *Restored;    // a regular file with the data afterwards (or nothing)
    const char *Absent;      // never made
  };
  const Case cases[] = {
      {"link at the restored file's name", "../victim/victim.txt", "d/small.bin",
       {QStringLiteral("restore")}, "in/small.bin.gz", 0, "", "d/small.bin", ""},
      {"dangling link at the restored file's name", "../elsewhere/made.bin", "d/small.bin",
       {QStringLiteral("restore")}, "in/small.bin.gz", 0, "", "d/small.bin", "elsewhere/made.bin"},
      // a stored name's folders are dropped (its last component is the name): never followed
      {"stored name through a link to a folder", "../elsewhere", "d/lnk",
       {QStringLiteral("restore")}, "in/inner.gz", 0, "", "d/inner.txt", "elsewhere/inner.txt"},
      {"member folder that is a link", "../elsewhere", "d/sub",
       {QStringLiteral("extract")}, "in/archive.zip", 1, "d/sub\" is a symbolic link", "d/a.txt", "elsewhere/evil.txt"},
      {"link at a member's name", "../victim/victim.txt", "d/a.txt",
       {QStringLiteral("extract")}, "in/archive.zip", 0, "", "d/a.txt", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    for (const QString &entry : TreeEntries(Path("d")))
      QFile::remove(Path("d") + QLatin1Char('/') + entry);
    QDir(Path("d/sub")).removeRecursively();
    LinkAsOther(QLatin1String(c.LinkTarget), c.LinkName);

    const ToolResult r = RunProgram(Cli(), c.Command + QStringList{Path(c.Input), Path("d")});
    ASSERT_TRUE(r.Started);
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Err.toStdString();
    if (c.Exit != 0) {
      EXPECT_TRUE(r.Err.contains(c.ErrorPart)) << r.Err.toStdString();
    }
    EXPECT_EQ(ReadFile(Path("victim/victim.txt")), QByteArray("root's own data"));
    EXPECT_EQ(TreeEntries(Path("elsewhere")), QStringList());
    if (*c.Absent) {
      EXPECT_FALSE(Exists(Path(c.Absent)));
    }
    if (*c.Restored) {
      EXPECT_TRUE(IsRegular(Path(c.Restored)));
      EXPECT_EQ(ReadFile(Path(c.Restored)), data);
    }
    for (const QString &entry : TreeEntries(Path("d")))
      EXPECT_FALSE(entry.contains(QStringLiteral(".cpy-"))) << entry.toStdString();
  }
}

// ---- Interrupted runs ---------------------------------------------------------------------------------

namespace {

// A sparse file of Size bytes (all zeros): long work for a writer without using the disk.
void MakeSparse(const QString &Path, qint64 Size)
{
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_TRUE(f.resize(Size));
}

}  // namespace

class InterruptedRun : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(HaveTool(Cli()));
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    ASSERT_TRUE(QDir().mkpath(Path("tmp")));
  }

  QString Path(const char *Relative) const { return FDir.filePath(QLatin1String(Relative)); }

  // Starts engine-cli with --progress and TMPDIR in the test's folder; the temporary files are
  // named ones when Named.
  void Start(QProcess &P, const QStringList &Args, bool Named)
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), Path("tmp"));
    if (Named)
      env.insert(QStringLiteral("QY_NAMED_TEMP_FILES"), QStringLiteral("1"));
    else
      env.remove(QStringLiteral("QY_NAMED_TEMP_FILES"));
    P.setProcessEnvironment(env);
    P.start(Cli(), Args + QStringList{QStringLiteral("--progress")});
    ASSERT_TRUE(P.waitForStarted(10000));
  }

  // Waits until the run reports progress (its target exists by then); false when it ended or
  // two minutes passed first.
  static bool WaitForProgress(QProcess &P, QByteArray &Err)
  {
    P.setReadChannel(QProcess::StandardError);  // what waitForReadyRead waits for
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000) {
      Err += P.readAllStandardError();
      if (Err.contains('%'))
        return true;
      if (P.state() == QProcess::NotRunning)
        return false;
      P.waitForReadyRead(1000);
    }
    return false;
  }

  QTemporaryDir FDir;
};

TEST_F(InterruptedRun, ASignalLeavesNoTemporaryFiles)
{
  MakeSparse(Path("in/big.bin"), qint64(2) << 30);
  // The restore's source: 2 GiB of zeros, compressed fast.
  MakeSparse(Path("in/zeros.bin"), qint64(2) << 30);
  {
    const ToolResult r = RunProgram(Cli(), {QStringLiteral("gzip"), Path("in/zeros.bin"), Path("in/zeros.bin.gz"),
                                            QStringLiteral("--level"), QStringLiteral("1")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  }
  struct Case {
    const char *Label;
    int Signal;
    bool Named;
    QStringList Args;
  };
  const QStringList restore{QStringLiteral("restore"), Path("in/zeros.bin.gz"), Path("out")};
  const QStringList write{QStringLiteral("gzip"), Path("in/big.bin"), Path("out/big.bin.gz")};
  const Case cases[] = {
      {"restore, SIGTERM", SIGTERM, false, restore},
      {"restore, SIGINT", SIGINT, false, restore},
      {"restore, SIGKILL", SIGKILL, false, restore},
      {"restore, named temporary file, SIGTERM", SIGTERM, true, restore},
      {"restore, named temporary file, SIGINT", SIGINT, true, restore},
      {"write, SIGTERM", SIGTERM, false, write},
      {"write, SIGINT", SIGINT, false, write},
      {"write, SIGKILL", SIGKILL, false, write},
      {"write, named temporary file, SIGTERM", SIGTERM, true, write},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    for (const QString &entry : Entries(Path("out")))  // what an earlier row may have left
      QFile::remove(Path("out") + QLatin1Char('/') + entry);
    QProcess p;
    Start(p, c.Args, c.Named);
    QByteArray err;
    ASSERT_TRUE(WaitForProgress(p, err)) << err.toStdString();
    if (c.Named) {
      // The named temporary file is there while the run goes on.
      bool seen = false;
      for (const QString &entry : Entries(Path("out")))
        seen = seen || entry.startsWith(QStringLiteral(".cpy-"));
      EXPECT_TRUE(seen);
    }
    ASSERT_EQ(::kill(pid_t(p.processId()), c.Signal), 0);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Entries(Path("out")), QStringList());
    // A private folder a killed run may have left goes with the next start.
    const ToolResult next = RunProgram(Cli(), {QStringLiteral("help")});
    EXPECT_EQ(next.ExitCode, 0);
    EXPECT_EQ(Entries(Path("tmp")), QStringList());
  }
}

// Start-up removes exactly the private folders of ended runs of the same program: by name, owner,
// kind and whether the process in the name still runs.
TEST_F(InterruptedRun, StartUpRemovesOnlyStalePrivateFoldersOfTheProgram)
{
  // A process id that is no longer in use: a child that has ended.
  QProcess ended;
  ended.start(QStringLiteral("/bin/true"));
  ASSERT_TRUE(ended.waitForStarted());
  const qint64 gonePid = ended.processId();
  ASSERT_TRUE(ended.waitForFinished());
  const QString gone = QString::number(gonePid);
  const QString live = QString::number(::getpid());
  const QString program = QFileInfo(Cli()).fileName();
  const QString keptTarget = Path("kept-target");
  ASSERT_TRUE(QDir().mkpath(keptTarget));
  WriteFileBytes(keptTarget + QStringLiteral("/precious"), "keep");

  struct Entry {
    QString Name;
    enum { Folder, FileEntry, LinkToFolder } Kind;
    bool Removed;
  };
  const Entry entries[] = {
      {program + QStringLiteral("-private-") + gone + QStringLiteral("-abc123"), Entry::Folder, true},
      {program + QStringLiteral("-private-") + live + QStringLiteral("-abc123"), Entry::Folder, false},
      {program + QStringLiteral("-private-") + gone + QStringLiteral("-lnk123"), Entry::LinkToFolder, false},
      {program + QStringLiteral("-private-") + gone + QStringLiteral("-file12"), Entry::FileEntry, false},
      {QStringLiteral("other-private-") + gone + QStringLiteral("-abc123"), Entry::Folder, false},
      {program + QStringLiteral("-private-") + gone + QStringLiteral("-toolong7"), Entry::Folder, false},
      {program + QStringLiteral("-private-abc123"), Entry::Folder, false},
  };
  for (const Entry &e : entries) {
    const QString path = Path("tmp") + QLatin1Char('/') + e.Name;
    switch (e.Kind) {
      case Entry::Folder:
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
        WriteFileBytes(path + QStringLiteral("/inner/data.tmp"), "left");
        // A link inside a stale folder is removed, not followed.
        MakeLink(keptTarget, path + QStringLiteral("/inner/link"));
        break;
      case Entry::FileEntry: WriteFileBytes(path, "a file"); break;
      case Entry::LinkToFolder: MakeLink(keptTarget, path); break;
    }
  }
  QProcess p;
  Start(p, {QStringLiteral("help")}, false);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.Name.toStdString());
    EXPECT_EQ(Exists(Path("tmp") + QLatin1Char('/') + e.Name), !e.Removed);
  }
  EXPECT_EQ(TreeEntries(keptTarget), QStringList{QStringLiteral("precious")});
}

// A program may note each named temporary file a stream makes beside its destination (to remove
// it after a SIGKILL): the hook names it before it is there, so that a kill right after the
// file is made (a create on FUSE, the link of a replacing copy before its rename) never leaves
// a name that no one noted; an unnamed file gets no name and is not named, but the name it
// takes on its way to replace a file is.
TEST(WorkFileHook, NamesEachNamedTemporaryFileBeforeItIsMade)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList seen;
  bool wasThere = false;
  copythread::SetWorkFileHook([&](const QString &Path) {
    seen << Path;
    wasThere = wasThere || QFileInfo::exists(Path) || QFileInfo(Path).isSymLink();
  });
  const auto write = [&](const QString &Name, bool Named) {
    std::unique_ptr<ScopedEnv> env;
    if (Named)
      env = std::make_unique<ScopedEnv>("QY_NAMED_TEMP_FILES", "1");
    TWriteFileStream stream(dir.path() + u'/' + Name, true);
    stream.Write("data", 4);
    stream.Commit();
    const QStringList names = seen;
    seen.clear();
    return names;
  };
  const QStringList named = write(QStringLiteral("a.bin"), true);
  ASSERT_EQ(named.size(), 1);
  EXPECT_EQ(QFileInfo(named[0]).path(), dir.path());
  EXPECT_TRUE(QFileInfo(named[0]).fileName().startsWith(QStringLiteral(".cpy-")));
  if (platform::UnnamedFilesAvailable()) {
    EXPECT_TRUE(write(QStringLiteral("b.bin"), false).isEmpty());
    const QStringList replacing = write(QStringLiteral("b.bin"), false);
    ASSERT_EQ(replacing.size(), 1);
    EXPECT_TRUE(QFileInfo(replacing[0]).fileName().startsWith(QStringLiteral(".cpy-")));
  }
  copythread::SetWorkFileHook({});
  EXPECT_FALSE(wasThere);
  EXPECT_EQ(ReadFile(dir.path() + QStringLiteral("/a.bin")), QByteArray("data"));
  // Without a hook nothing is called.
  EXPECT_TRUE(write(QStringLiteral("c.bin"), true).isEmpty());
}
