#include "restore/restorerunner.h"

#include "core/crypt.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "engine/copyerrors.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/readthreads.h"
#include "platform/filenames.h"
#include "program/recordingprompts.h"
#include "support/killedcopy.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <utime.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

const QByteArray kPassword = "restore secret";

// The window's part of a run: the prompts recorded (program layer's recorder, questions answered
// Yes unless set), the run's view with hooks into its progress and count label.
struct TRecorder : TRecordingPrompts, TRestoreView {
  TRecorder() { SetDefaultConfirm(true); }
  std::function<void()> OnProgress;
  std::function<void(const QString &Text)> OnCount;
  std::function<void(const QString &Name)> OnFile;

  // The next password questions: "skip" answers with the Skip button.
  void QueuePasswords(const QList<QByteArray> &Answers)
  {
    for (const QByteArray &answer : Answers)
      if (answer == "skip")
        QueuePassword(paSkip);
      else
        QueuePassword(paOk, TArchivePassword(answer));
  }
  // The bar's positions in percent (a reset is 0) and the count label's texts, in order.
  QList<int64_t> Bar;
  QStringList Counts;

  using TRecordingPrompts::ShowProgress;
  void ShowProgress(int Action, int64_t Count) override
  {
    if (Action < 0 || (Action == 0 && Count == 0))
      Bar << Count;
    if (OnProgress && Count != 0)
      OnProgress();
  }
  void ShowFile(const QString &Name) override
  {
    if (OnFile)
      OnFile(Name);
  }
  void ShowCount(const QString &Text) override
  {
    Counts << Text;
    if (OnCount)
      OnCount(Text);
  }
};

void SetTimes(const QString &Path, int64_t UnixTime)
{
  struct utimbuf times {};
  times.actime = time_t(UnixTime);
  times.modtime = time_t(UnixTime);
  ASSERT_EQ(utime(QFile::encodeName(Path).constData(), &times), 0) << Path.toStdString();
}

int64_t StatTime(const QString &Path)
{
  return ToolOutput(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), Path})
      .trimmed()
      .toLongLong();
}

bool IsReadOnly(const QString &Path)
{
  return !(QFileInfo(Path).permissions() & QFileDevice::WriteOwner);
}

// The originals of a backup and the backup trees made from them in the layouts the restore
// reads: plain copies, gzip files, encrypted gzip files, encrypted single files and
// single-member zip files, by the engine's writers or by the outside tools.
class TBackupFixture {
 public:
  struct TOriginal {
    QString Name;
    QByteArray Data;
    int64_t Time;
    bool ReadOnly;
  };

  TBackupFixture()
  {
    QByteArray binary;
    for (int i = 0; i < 300000; ++i)
      binary.append(char((uint32_t(i) * 7919u) >> 3));
    // Times from 2001 to 2025 (the workers replace times in the future by the present); a
    // read-only file; an empty file.
    Originals = {{QStringLiteral("notes.txt"), "a few words\n", 1000000000, false},
                 {QStringLiteral("photo.bin"), binary, 1700000000, false},
                 {QStringLiteral("locked.txt"), "read only\n", 1750000000, true},
                 {QStringLiteral("empty.dat"), QByteArray(), 1234567890, false}};
    QDir().mkpath(Source());
    for (const TOriginal &original : std::as_const(Originals)) {
      const QString path = Source() + original.Name;
      WriteFileBytes(path, original.Data);
      SetTimes(path, original.Time);
      if (original.ReadOnly)
        QFile::setPermissions(
            path, QFile::permissions(path) & ~QFileDevice::WriteOwner & ~QFileDevice::WriteUser);
    }
  }

  QString Source() const { return FDir.path() + QStringLiteral("/originals/"); }
  QString Backup() const { return FDir.path() + QStringLiteral("/backup/"); }
  QString Restored() const { return FDir.path() + QStringLiteral("/restored/"); }

  // The backup by the engine's writer: Options decide the form, Ext is the backup's extension.
  QStringList EngineBackup(TCopyOptions Options, const QString &Ext, bool Encrypt)
  {
    QDir().mkpath(Backup());
    QStringList files;
    const auto encryption = TEncryption::FromText(QString::fromLatin1(kPassword), 1, 0x10000);
    Options.Include(coTimeStamp).Include(coAttributes).Include(coOverwrite);
    for (const TOriginal &original : std::as_const(Originals)) {
      const QString dest = Backup() + original.Name + Ext;
      TWinCopyThread worker(Source() + original.Name, dest, Encrypt ? encryption.get() : nullptr,
                            Options);
      worker.Start();
      EXPECT_TRUE(ProcessEventsUntil([&] { return worker.Done(); }));
      EXPECT_EQ(worker.ErrorCode() & 0xFF, 0) << GetCopyErrorText(worker.ErrorCode()).toStdString();
      files << dest;
    }
    return files;
  }

  // Plain copies by "cp -a".
  QStringList CopyBackup()
  {
    QDir().mkpath(Backup());
    QStringList files;
    for (const TOriginal &original : std::as_const(Originals)) {
      EXPECT_TRUE(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), Source() + original.Name,
                                                 Backup() + original.Name}));
      files << Backup() + original.Name;
    }
    return files;
  }

  // A backup file larger than one copy block: only such a file reports its progress (a file
  // read in one block is restored without progress calls).
  QString LargeBackupFile()
  {
    QDir().mkpath(Backup());
    const QString name = Backup() + QStringLiteral("large.bin");
    WriteFileBytes(name, QByteArray(0x80000 + 1, 'L'));
    return name;
  }

  // Gzip files by "gzip -N" (name and time stored); each gets the original's read-only bit.
  QStringList GzipBackup()
  {
    QDir().mkpath(Backup());
    QStringList files;
    for (const TOriginal &original : std::as_const(Originals)) {
      const ToolResult run =
          RunProgram(QStringLiteral("gzip"),
                     {QStringLiteral("-N"), QStringLiteral("-c"), Source() + original.Name});
      EXPECT_TRUE(run.Ok());
      const QString dest = Backup() + original.Name + QStringLiteral(".gz");
      WriteFileBytes(dest, run.Out);
      CopyMode(original, dest);
      files << dest;
    }
    return files;
  }

  // Encrypted files by the independent AES implementation: "gze" or "encfile" jobs.
  QStringList PeerEncrypted(bool Gzip)
  {
    QDir().mkpath(Backup());
    QStringList files;
    QByteArray jobs;
    for (const TOriginal &original : std::as_const(Originals)) {
      const QString dest = Backup() + original.Name + (Gzip ? ".gze" : ".enc");
      const QStringList job = Gzip ? QStringList{"gze",
                                                 "1",
                                                 kPassword.toHex(),
                                                 Source() + original.Name,
                                                 dest,
                                                 original.Name.toUtf8().toHex(),
                                                 "11",
                                                 QString::number(original.Time),
                                                 "1"}
                                   : QStringList{"encfile",
                                                 "3",
                                                 kPassword.toHex(),
                                                 Source() + original.Name,
                                                 dest,
                                                 "full",
                                                 QString::number(original.Time),
                                                 original.ReadOnly ? "33" : "32"};
      jobs += job.join(QLatin1Char(' ')).toUtf8() + "\n";
      files << dest;
    }
    const ToolResult run = RunAesPeer({QStringLiteral("jobs")}, jobs);
    EXPECT_TRUE(run.Ok()) << run.Err.toStdString();
    EXPECT_FALSE(run.Out.contains("fail")) << run.Out.toStdString();
    for (int i = 0; i < Originals.size(); ++i) {
      SetTimes(files[i], Originals[i].Time);
      if (Gzip)
        CopyMode(Originals[i], files[i]);
    }
    return files;
  }

  // The restored tree equals the originals: "diff -r" for the content, "stat" for the
  // modification times, and the read-only bit.
  void ExpectRestored() const
  {
    const ToolResult diff =
        RunProgram(QStringLiteral("diff"), {QStringLiteral("-r"), Source(), Restored()});
    EXPECT_TRUE(diff.Ok()) << diff.Out.toStdString();
    for (const TOriginal &original : Originals) {
      const QString path = Restored() + original.Name;
      EXPECT_EQ(StatTime(path), original.Time) << path.toStdString();
      EXPECT_EQ(IsReadOnly(path), original.ReadOnly) << path.toStdString();
    }
  }

  QList<TOriginal> Originals;

 private:
  static void CopyMode(const TOriginal &Original, const QString &Path)
  {
    SetTimes(Path, Original.Time);
    if (Original.ReadOnly)
      QFile::setPermissions(
          Path, QFile::permissions(Path) & ~QFileDevice::WriteOwner & ~QFileDevice::WriteUser);
  }
  QTemporaryDir FDir;
};

class RestoreRunnerTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(Fixture.Originals.size() > 0);
    Runner.LogName = LogDir.path() + QStringLiteral("/restore.log");
  }
  QStringList LogLines() const
  {
    QFile file(Runner.LogName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.endsWith("\r\n"));
    return QString::fromUtf8(data).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  bool Run(const QStringList &Files)
  {
    return Runner.RunSelectedFiles(Fixture.Restored(), Fixture.Backup(), Files);
  }

  TBackupFixture Fixture;
  QTemporaryDir LogDir;
  TRecorder Prompts;
  TRestoreRunner Runner{Prompts, &Prompts};
};

// ---- Every kind of single file, end to end ----------------------------------------------------

struct TKindCase {
  const char *Name;
  std::function<QStringList(TBackupFixture &)> Make;
  bool Encrypted;
  bool Zip;
  friend std::ostream &operator<<(std::ostream &Out, const TKindCase &Case)
  {
    return Out << Case.Name;
  }
};

class RestoreKinds : public RestoreRunnerTest, public testing::WithParamInterface<TKindCase> {};

TEST_P(RestoreKinds, RestoresTheOriginalTree)
{
  const TKindCase &kind = GetParam();
  if (QString::fromLatin1(kind.Name).startsWith(QLatin1String("peer")) && !HaveAesPeer())
    QY_MISSING_PEER("python3-cryptography for the independent AES implementation");
  for (const char *tool : {"gzip", "diff", "stat", "cp"})
    if (!HaveTool(QString::fromLatin1(tool)))
      QY_MISSING_PEER(tool);
  const QStringList files = kind.Make(Fixture);
  ASSERT_FALSE(HasFailure());
  Runner.Options.ZipUnpack = kind.Zip;
  Prompts.QueuePasswords({kPassword});
  ASSERT_TRUE(Run(files));
  EXPECT_EQ(Runner.RestoredCount(), files.size()) << Runner.Log().join("\n").toStdString();
  EXPECT_EQ(Runner.ErrorCount(), 0);
  // The password is asked once per run, and only for encrypted files.
  EXPECT_EQ(Prompts.Texts(pkPassword).size(), kind.Encrypted ? 1 : 0);
  EXPECT_TRUE(Prompts.Texts(pkError).isEmpty()) << Prompts.Texts(pkError).join("\n").toStdString();
  Fixture.ExpectRestored();
  const QStringList log = LogLines();
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log[0], ProgramTitle(4));
  EXPECT_TRUE(log[1].startsWith(QLatin1String("  ==> Start: ")));
  EXPECT_EQ(log[2],
            QStringLiteral("Restore: ") + files[0] + QStringLiteral(" to ") + Fixture.Restored());
  EXPECT_EQ(log.last(), QStringLiteral("4 of 4 files restored (No errors)"));
  EXPECT_FALSE(Runner.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RestoreKinds,
    testing::Values(
        TKindCase{"plain cp -a", [](TBackupFixture &F) { return F.CopyBackup(); }, false, false},
        TKindCase{"gz by gzip -N", [](TBackupFixture &F) { return F.GzipBackup(); }, false, false},
        TKindCase{"gz by the engine",
                  [](TBackupFixture &F) { return F.EngineBackup({coCompress}, ".gz", false); },
                  false, false},
        TKindCase{"gze by the engine",
                  [](TBackupFixture &F) { return F.EngineBackup({coCompress}, ".gze", true); },
                  true, false},
        TKindCase{"enc by the engine",
                  [](TBackupFixture &F) { return F.EngineBackup({}, ".enc", true); }, true, false},
        TKindCase{"zip by the engine",
                  [](TBackupFixture &F) {
                    return F.EngineBackup({coCompress, coZipCompress}, ".zip", false);
                  },
                  false, true},
        TKindCase{"encrypted zip by the engine",
                  [](TBackupFixture &F) {
                    return F.EngineBackup({coCompress, coZipCompress}, ".zip", true);
                  },
                  true, true},
        TKindCase{"peer gze", [](TBackupFixture &F) { return F.PeerEncrypted(true); }, true, false},
        TKindCase{"peer enc", [](TBackupFixture &F) { return F.PeerEncrypted(false); }, true,
                  false}),
    PrintedCaseName());

// ---- The overwrite rule -----------------------------------------------------------------------

struct TOverwriteCase {
  TOverwriteMode Mode;
  bool DstIgnore;
  int64_t SourceNewerBy;  // seconds; negative: older
  bool DestExists;
  bool Expected;
  friend std::ostream &operator<<(std::ostream &Out, const TOverwriteCase &Case)
  {
    return Out << "mode " << Case.Mode << (Case.DstIgnore ? " dst" : "") << " newer by "
               << Case.SourceNewerBy << (Case.DestExists ? "" : " missing");
  }
};

class OverwriteRule : public RestoreRunnerTest,
                      public testing::WithParamInterface<TOverwriteCase> {};

TEST_P(OverwriteRule, DecidesByModeAndTime)
{
  const TOverwriteCase &c = GetParam();
  const QString dest = LogDir.path() + QStringLiteral("/dest.txt");
  // Far beyond 2038, so that a 32-bit difference would wrap.
  const int64_t destTime = 4102444800LL;
  if (c.DestExists) {
    WriteFileBytes(dest, "old");
    SetTimes(dest, destTime);
  }
  Runner.Options.Overwrite = c.Mode;
  Runner.Options.DstIgnore = c.DstIgnore;
  Runner.Options.DeltaTime = 2;
  EXPECT_EQ(Runner.CheckOverwrite(dest, destTime + c.SourceNewerBy), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteRule,
                         testing::Values(TOverwriteCase{omOlder, false, 2, true, false},
                                         TOverwriteCase{omOlder, false, 3, true, true},
                                         TOverwriteCase{omOlder, false, -100000, true, false},
                                         TOverwriteCase{omOlder, false, -5000000000LL, true, false},
                                         TOverwriteCase{omOlder, true, 3600, true, false},
                                         TOverwriteCase{omOlder, true, 3603, true, true},
                                         TOverwriteCase{omOlder, true, 3597, true, true},
                                         TOverwriteCase{omOlder, false, 3600, true, true},
                                         TOverwriteCase{omOlder, false, -3, false, true},
                                         TOverwriteCase{omNever, false, 100, true, false},
                                         TOverwriteCase{omNever, false, 100, false, true},
                                         TOverwriteCase{omAlways, false, -100, true, true}),
                         PrintedCaseName());

TEST_F(RestoreRunnerTest, ReadOnlyTargetLosesItsBitOnlyWhenOverwriteIsAllowed)
{
  const QString dest = LogDir.path() + QStringLiteral("/.hidden");
  WriteFileBytes(dest, "old");
  SetTimes(dest, 1000);
  QFile::setPermissions(dest, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  Runner.Options.OverwriteProtected = true;
  Runner.Options.Overwrite = omNever;
  EXPECT_FALSE(Runner.CheckOverwrite(dest, 5000));
  EXPECT_TRUE(IsReadOnly(dest));  // refused: nothing changed
  Runner.Options.Overwrite = omOlder;
  EXPECT_TRUE(Runner.CheckOverwrite(dest, 5000));
  EXPECT_EQ(QFile::permissions(dest), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser |
                                          QFileDevice::ReadGroup);
  EXPECT_TRUE(QFileInfo(dest).fileName().startsWith(QLatin1Char('.')));
}

TEST_F(RestoreRunnerTest, NeverKeepsAnExistingFileAndLogsIt)
{
  const QStringList files = Fixture.CopyBackup();
  QDir().mkpath(Fixture.Restored());
  WriteFileBytes(Fixture.Restored() + QStringLiteral("notes.txt"), "keep me");
  Runner.Options.Overwrite = omNever;
  ASSERT_TRUE(Run({files[0], files[1]}));
  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains(QStringLiteral("   => An existing file was not overwritten")));
  EXPECT_EQ(log.last(), QStringLiteral("1 of 2 files restored (No errors)"));
  QFile kept(Fixture.Restored() + QStringLiteral("notes.txt"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

// The log is UTF-8 with CRLF line ends and no byte order mark: names outside any 8-bit code
// page are kept as they are.
TEST_F(RestoreRunnerTest, WritesTheLogInUtf8)
{
  QDir().mkpath(Fixture.Backup());
  const QString name = QStringLiteral("\u03A9mega \u65E5\u672C.dat");
  WriteFileBytes(Fixture.Backup() + name, "omega");
  ASSERT_TRUE(Run({Fixture.Backup() + name}));
  EXPECT_EQ(Runner.RestoredCount(), 1);
  QFile file(Runner.LogName);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  EXPECT_FALSE(data.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(data.contains((Fixture.Backup() + name).toUtf8())) << data.toStdString();
  EXPECT_FALSE(data.contains('?')) << data.toStdString();
}

// ---- Unpack switches and names from headers --------------------------------------------------

TEST_F(RestoreRunnerTest, UnpackSwitchesOffCopyFilesUnderTheirOwnNames)
{
  const QStringList gz = Fixture.EngineBackup({coCompress}, ".gz", false);
  Runner.Options.GzUnpack = false;
  ASSERT_TRUE(Run({gz[0]}));
  EXPECT_TRUE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("notes.txt.gz")));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("notes.txt")));
}

TEST_F(RestoreRunnerTest, ZipOfSeveralMembersIsCopiedAsAFile)
{
  if (!HaveTool(QStringLiteral("zip")))
    QY_MISSING_PEER("zip");
  Fixture.CopyBackup();
  const QString archive = Fixture.Backup() + QStringLiteral("photos.zip");
  ASSERT_TRUE(RunTool(
      QStringLiteral("zip"),
      {QStringLiteral("-q"), archive, QStringLiteral("notes.txt"), QStringLiteral("photo.bin")},
      Fixture.Backup()));
  Runner.Options.ZipUnpack = true;
  ASSERT_TRUE(Run({archive}));
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_TRUE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("photos.zip")));
}

TEST_F(RestoreRunnerTest, StoredNameLeadingOutOfTheTargetIsNotUsed)
{
  QDir().mkpath(Fixture.Backup());
  const QString dest = Fixture.Backup() + QStringLiteral("evil.gz");
  TWinCopyThread worker(Fixture.Source() + QStringLiteral("notes.txt"), dest, nullptr,
                        {coCompress, coOverwrite});
  worker.SetFilename(QStringLiteral("../../escaped.txt"));
  worker.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return worker.Done(); }));
  ASSERT_TRUE(Run({dest}));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("../escaped.txt")));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("../../escaped.txt")));
  // Unpacked under the file's own name, as the whole directory way does.
  EXPECT_EQ(ReadWholeFile(Fixture.Restored() + QStringLiteral("evil")), "a few words\n");
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("evil.gz")));
}

// ---- Passwords ------------------------------------------------------------------------------

TEST_F(RestoreRunnerTest, WrongPasswordIsAskedAgainAndCancelEndsTheRun)
{
  const QStringList files = Fixture.EngineBackup({}, ".enc", true);
  Prompts.QueuePasswords({"wrong", "also wrong"});  // then Cancel
  ASSERT_TRUE(Run(files));
  ASSERT_EQ(Prompts.Texts(pkPassword).size(), 3);
  EXPECT_TRUE(Prompts.Texts(pkPassword)[0].startsWith(QLatin1String("To restore encrypted file:")));
  EXPECT_TRUE(Prompts.Texts(pkPassword)[1].startsWith(QLatin1String("The password entered for")));
  EXPECT_TRUE(Prompts.Texts(pkPassword)[2].startsWith(QLatin1String("The password entered for")));
  EXPECT_EQ(Runner.AttemptedCount(), 4);
  EXPECT_EQ(LogLines().last(), QStringLiteral("0 of 4 files restored (No errors)"));
  EXPECT_TRUE(QDir(Fixture.Restored()).isEmpty());
}

// A cancelled password dialog in each way on disk: the result says so and counts the files it
// left out (the one asked for and those the way then passes over), the log names each of them,
// and the files of other folders of a whole directory are still restored.
TEST_F(RestoreRunnerTest, CancelledPasswordSaysWhatWasLeftOut)
{
  const QString backup = Fixture.Backup() + "sched/";
  const QString run = backup + "BD1/";
  const auto encryption = TEncryption::FromText(QString::fromLatin1(kPassword), 1, 0x10000);
  WriteFileBytes(Fixture.Source() + "x.txt", "secret\n");
  ASSERT_TRUE(QDir().mkpath(run + "enc"));
  TWinCopyThread worker(Fixture.Source() + "x.txt", run + "enc/x.txt.gze", encryption.get(),
                        {coCompress, coTimeStamp, coOverwrite});
  worker.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return worker.Done(); }));
  ASSERT_EQ(worker.ErrorCode() & 0xFF, 0);
  WriteFileBytes(run + "enc/y.txt", "y");
  WriteFileBytes(run + "enc/sub/z.txt", "z");
  WriteFileBytes(run + "plain/p.txt", "p");
  const TTextFilter filter(true, true);
  const struct {
    const char *Way;
    std::function<bool(const QString &Target)> Run;
    int Restored, Attempted;
    QStringList LeftOut;
  } ways[] = {
      {"selected files",
       [&](const QString &Target) {
         return Runner.RunSelectedFiles(Target, run + "enc",
                                        {run + "enc/x.txt.gze", run + "enc/y.txt"});
       },
       0,
       2,
       {run + "enc/x.txt.gze", run + "enc/y.txt"}},
      // The folder of the cancelled file ends with its subfolders; the walk goes on.
      {"whole directory",
       [&](const QString &Target) { return Runner.RunDirectory(Target, run, {}, filter); },
       1,
       4,
       {run + "enc/x.txt.gze", run + "enc/y.txt", run + "enc/sub/z.txt"}},
      {"schedule",
       [&](const QString &Target) { return Runner.RunSchedule(Target, backup, {}, filter); },
       0,
       4,
       {"enc/x.txt.gze", "enc/y.txt", "enc/sub/z.txt", "plain/p.txt"}},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.Way);
    Prompts.ClearRecord();
    const QString target = Fixture.Restored() + QString::fromLatin1(way.Way) + "/";
    ASSERT_TRUE(way.Run(target));
    EXPECT_EQ(Prompts.Count(pkPassword), 1);
    EXPECT_TRUE(Runner.PasswordCancelled());
    EXPECT_EQ(Runner.RestoredCount(), way.Restored);
    EXPECT_EQ(Runner.AttemptedCount(), way.Attempted);
    EXPECT_EQ(Runner.LeftOutCount(), way.LeftOut.size());
    ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
    const QStringList result = Prompts.Texts(pkInfo)[0].split("\r\n");
    EXPECT_TRUE(result[0].startsWith(
        QString("%1 of %2 files restored").arg(way.Restored).arg(way.Attempted)))
        << result[0].toStdString();
    EXPECT_EQ(result.mid(1), QStringList(QString("The password entry was cancelled: %1 files were "
                                                 "left out")
                                             .arg(way.LeftOut.size())));
    QStringList logged = LogLines().filter(QRegularExpression("^   => Left out: "));
    logged.replaceInStrings("   => Left out: ", "");
    EXPECT_EQ(logged, way.LeftOut);
    EXPECT_TRUE(LogLines().contains("  ==> " + result[1]));
    EXPECT_EQ(QFileInfo::exists(target + "plain/p.txt"), way.Restored == 1);
  }
}

TEST_F(RestoreRunnerTest, DamagedDataIsAnErrorNotANewPrompt)
{
  const QStringList files = Fixture.EngineBackup({coCompress}, ".gze", true);
  QFile file(files[1]);  // photo.bin: flip a byte in the middle of the encrypted data
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray data = file.readAll();
  data[data.size() / 2] = char(data[data.size() / 2] ^ 0x55);
  file.seek(0);
  file.write(data);
  file.close();
  Prompts.QueuePasswords({kPassword});
  ASSERT_TRUE(Run({files[1], files[0]}));
  EXPECT_EQ(Prompts.Texts(pkPassword).size(), 1);
  EXPECT_EQ(Runner.ErrorCount(), 1);
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("photo.bin")));
  EXPECT_EQ(Prompts.Texts(pkDetails).size(), 1);
  EXPECT_EQ(LogLines().last(), QStringLiteral("1 of 2 files restored (1 error)"));
}

TEST_F(RestoreRunnerTest, EmptyPasswordCopiesTheEncFileUnchangedUnderTheOverwriteRule)
{
  const QStringList files = Fixture.EngineBackup({}, ".enc", true);
  Prompts.QueuePasswords({QByteArray()});
  ASSERT_TRUE(Run({files[0]}));
  const QString copy = Fixture.Restored() + QStringLiteral("notes.txt.enc");
  ASSERT_TRUE(QFileInfo::exists(copy));
  EXPECT_TRUE(RunTool(QStringLiteral("cmp"), {files[0], copy}));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("notes.txt")));

  // Again with "never": the existing copy stays as it is, nothing empty appears.
  WriteFileBytes(copy, "existing");
  Runner.Options.Overwrite = omNever;
  Prompts.QueuePasswords({QByteArray()});
  ASSERT_TRUE(Run({files[0]}));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("   => An existing file was not overwritten")));
  QFile kept(copy);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("existing"));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("notes.txt")));
}

TEST_F(RestoreRunnerTest, EmptyPasswordForAnEncryptedGzipIsOneErrorWithoutPartialFile)
{
  const QStringList files = Fixture.EngineBackup({coCompress}, ".gze", true);
  Prompts.QueuePasswords({QByteArray()});
  ASSERT_TRUE(Run({files[0]}));
  EXPECT_EQ(Prompts.Texts(pkPassword).size(), 1);
  EXPECT_EQ(Runner.ErrorCount(), 1);
  EXPECT_EQ(Prompts.Texts(pkError).size(), 1);  // one item: shown at once
  EXPECT_TRUE(QDir(Fixture.Restored()).isEmpty());
}

// ---- Failures and the run frame -------------------------------------------------------------

TEST_F(RestoreRunnerTest, MissingSourceIsAnErrorAlsoForOneItem)
{
  Fixture.CopyBackup();
  ASSERT_TRUE(Run({Fixture.Backup() + QStringLiteral("gone.txt")}));
  EXPECT_EQ(Runner.ErrorCount(), 1);
  ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].contains(QLatin1String("File not found")));
  EXPECT_TRUE(Prompts.Texts(pkInfo).isEmpty());
  const QStringList log = LogLines();
  // The failure line names the file.
  EXPECT_TRUE(log.contains(
      QStringLiteral("  *** ") +
      GetCopyErrorText(ecError | ceFileNotFound, Fixture.Backup() + QStringLiteral("gone.txt"))))
      << log.join('\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("   => An existing file was not overwritten")));
  EXPECT_EQ(log.last(), QStringLiteral("0 of 1 file restored (1 error)"));
}

TEST_F(RestoreRunnerTest, MissingTargetIsCreatedOnlyWhenConfirmed)
{
  const QStringList files = Fixture.CopyBackup();
  Prompts.SetDefaultConfirm(false);
  ASSERT_TRUE(Run(files));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored()));
  EXPECT_EQ(LogLines().size(), 2);  // the two header lines
  Prompts.SetDefaultConfirm(true);
  ASSERT_TRUE(Run(files));
  EXPECT_EQ(Runner.RestoredCount(), files.size());
}

// A target that cannot be made (below a regular file, below /proc) ends the run with the
// system's reason and the folder's name, for files and for whole folders alike.
TEST_F(RestoreRunnerTest, TargetThatCannotBeMadeIsReported)
{
  const QStringList files = Fixture.CopyBackup();
  const QString blocker = LogDir.path() + QStringLiteral("/plain.txt");
  WriteFileBytes(blocker, "not a folder");
  const struct {
    QString Target;
    bool Tree;
  } cases[] = {{blocker + QStringLiteral("/below/"), false},
               {blocker + QStringLiteral("/below/"), true},
               {QStringLiteral("/proc/no-such-process/restored/"), false},
               {QStringLiteral("/proc/no-such-process/restored/"), true}};
  const TTextFilter filter{true, true};
  for (const auto &item : cases) {
    SCOPED_TRACE(item.Target.toStdString() + (item.Tree ? " (folder)" : " (files)"));
    Prompts.ClearRecord();
    ASSERT_TRUE(
        item.Tree ? Runner.RunDirectory(item.Target, Fixture.Backup(), TDirectoryOptions(), filter)
                  : Runner.RunSelectedFiles(item.Target, Fixture.Backup(), files));
    EXPECT_FALSE(Runner.Running());
    EXPECT_EQ(Runner.RestoredCount(), 0);
    ASSERT_EQ(Prompts.Texts(pkError).size(), 1);
    const QString folder = item.Target.chopped(1);
    EXPECT_TRUE(Prompts.Texts(pkError)[0].contains(QLatin1Char('"') + folder + QLatin1Char('"')))
        << Prompts.Texts(pkError)[0].toStdString();
    // The system's text follows on its own line.
    const QStringList parts = Prompts.Texts(pkError)[0].split(QStringLiteral("\r\n"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_FALSE(parts[1].trimmed().isEmpty());
    EXPECT_TRUE(Prompts.Texts(pkInfo).isEmpty());
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[2].startsWith(QLatin1String("  *** ")));
    EXPECT_TRUE(log[2].contains(folder));
    EXPECT_FALSE(QFileInfo::exists(item.Target));
  }
}

TEST_F(RestoreRunnerTest, MissingSourceFolderAndEmptySelectionEndTheRun)
{
  Fixture.CopyBackup();
  ASSERT_TRUE(Runner.RunSelectedFiles(Fixture.Restored(), Fixture.Backup() + "nowhere", {"x"}));
  ASSERT_TRUE(Run({}));
  ASSERT_EQ(Prompts.Texts(pkError).size(), 2);
  EXPECT_TRUE(Prompts.Texts(pkError)[0].startsWith(QLatin1String("Directory \"")));
  EXPECT_EQ(Prompts.Texts(pkError)[1], QStringLiteral("No files selected!"));
  EXPECT_FALSE(Runner.Running());
}

TEST_F(RestoreRunnerTest, StopEndsTheRunAfterTheCurrentFileAndNoSecondRunStarts)
{
  const QStringList files = QStringList{Fixture.LargeBackupFile()} + Fixture.CopyBackup();
  bool secondStarted = true;
  Prompts.OnProgress = [&] {
    if (!Runner.Restoring())
      return;
    // A click while the run is going stops it; a run cannot start inside it.
    secondStarted = Runner.RunSelectedFiles(Fixture.Restored(), Fixture.Backup(), files);
    Runner.Stop();
  };
  ASSERT_TRUE(Run(files));
  EXPECT_FALSE(secondStarted);
  EXPECT_FALSE(Runner.Running());
  EXPECT_EQ(Runner.AttemptedCount(), 1);
  const QStringList log = LogLines();
  // No line for the stopped file, then that the run was stopped and the summary.
  ASSERT_EQ(log.size(), 5);
  EXPECT_EQ(log[3], QStringLiteral("  ==> The restore was stopped by the user."));
  EXPECT_TRUE(log[4].endsWith(QLatin1String("(No errors)")));
  EXPECT_EQ(Prompts.Texts(pkInfo).last(),
            QStringLiteral("0 of 1 file restored\r\nThe restore was stopped by the user."));
  EXPECT_NE(Prompts.Bar.value(Prompts.Bar.size() - 1, -1),
            100);  // a stopped run is no complete one
}

// Every run starts with an empty count label and an empty bar and ends, when it was not stopped,
// with a full bar; a run the overwrite rule kept from writing says so.
TEST_F(RestoreRunnerTest, CountsAndBarFromTheStartToTheEndOfEachRun)
{
  const QStringList files = Fixture.CopyBackup();
  ASSERT_TRUE(Run({files[0]}));
  EXPECT_EQ(Prompts.Counts, QStringList({QString(), QStringLiteral("1 of 1 file restored")}));
  EXPECT_EQ(Prompts.Bar.value(0, -1), 0);
  EXPECT_EQ(Prompts.Bar.value(Prompts.Bar.size() - 1, -1), 100);
  EXPECT_EQ(Prompts.Texts(pkInfo).last(), QStringLiteral("1 of 1 file restored"));

  Prompts.Counts.clear();
  Prompts.Bar.clear();
  Runner.Options.Overwrite = omNever;
  ASSERT_TRUE(Run({files[0], files[1]}));
  EXPECT_EQ(Prompts.Counts, QStringList({QString(), QStringLiteral("1 of 2 files restored")}));
  EXPECT_EQ(Prompts.Bar.value(0, -1), 0);
  EXPECT_EQ(Prompts.Bar.value(Prompts.Bar.size() - 1, -1), 100);
  EXPECT_EQ(Prompts.Texts(pkInfo).last(),
            QStringLiteral("1 of 2 files restored\r\n"
                           "1 existing file was not overwritten (overwrite rule)"));

  Prompts.Counts.clear();
  ASSERT_TRUE(Run({files[0], files[1]}));
  EXPECT_EQ(Prompts.Counts, QStringList({QString()}));
  EXPECT_EQ(Prompts.Texts(pkInfo).last(),
            QStringLiteral("0 of 2 files restored\r\n"
                           "2 existing files were not overwritten (overwrite rule)"));
  const QStringList log = LogLines();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[log.size() - 2],
            QStringLiteral("  ==> 2 existing files were not overwritten (overwrite rule)"));
}

// A pause pressed after a file ends holds the run before the next one while the window stays
// live; Resume goes on with the next file, Stop ends the run there.
TEST_F(RestoreRunnerTest, PauseBetweenFilesHoldsTheRunUntilResumeOrStop)
{
  struct TCase {
    const char *What;
    bool Resume;
    int Restored;
  } cases[] = {{"resume", true, 4}, {"stop", false, 1}};
  const QStringList files = Fixture.CopyBackup();
  ASSERT_EQ(files.size(), 4);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    QDir(Fixture.Restored()).removeRecursively();
    bool held = false;
    Prompts.OnCount = [&](const QString &) {
      if (Runner.RestoredCount() != 1 || Runner.Paused())
        return;
      Runner.SetPaused(true);
      // Runs in the wait of the paused run, which handles the window's events meanwhile.
      QTimer::singleShot(0, [&] {
        held = Runner.Paused() && Runner.RestoredCount() == 1 &&
               !QFileInfo::exists(Fixture.Restored() + Fixture.Originals[1].Name);
        if (c.Resume)
          Runner.SetPaused(false);
        else
          Runner.Stop();
      });
    };
    ASSERT_TRUE(Run(files));
    Prompts.OnCount = nullptr;
    EXPECT_TRUE(held);
    EXPECT_FALSE(Runner.Running());
    EXPECT_FALSE(Runner.Paused());
    EXPECT_EQ(Runner.RestoredCount(), c.Restored);
    EXPECT_EQ(QFileInfo::exists(Fixture.Restored() + Fixture.Originals[3].Name), c.Resume);
  }
}

// A window that starts a worker of its own from a progress call (the run's worker waits in that
// call): both end, neither waits for the other.
TEST_F(RestoreRunnerTest, WorkerStartedInsideAProgressCallRunsBesideTheRunsWorker)
{
  const QStringList files = QStringList{Fixture.LargeBackupFile()} + Fixture.CopyBackup();
  const QString extra = LogDir.path() + QStringLiteral("/extra.txt");
  int nested = -1;
  Prompts.OnProgress = [&] {
    if (nested != -1)
      return;
    nested = -2;
    nested = Runner.RunCopyThread(
        std::make_unique<TDecryptThread>(Fixture.Source() + QStringLiteral("notes.txt"), extra,
                                         nullptr, 0x1000),
        false);
  };
  ASSERT_TRUE(Run(files));
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join('\n').toStdString();
  EXPECT_EQ(Runner.RestoredCount(), files.size());
  QFile file(extra);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("a few words\n"));
}

// ---- Whole directories ----------------------------------------------------------------------

// A folder tree of originals with subfolders, names that differ only in case, an empty folder
// and a read-only file; folder times set after their contents.
class DirectoryRestoreTest : public RestoreRunnerTest {
 protected:
  void SetUp() override
  {
    RestoreRunnerTest::SetUp();
    for (const char *tool : {"diff", "stat", "cp", "find"})
      if (!HaveTool(QString::fromLatin1(tool)))
        QY_MISSING_PEER(tool);
    Tree = Dir.path() + QStringLiteral("/tree/");
    Put("top.txt", "top\n", 1100000000);
    Put("docs/a.txt", "lower\n", 1200000000);
    Put("docs/A.txt", "upper\n", 1200000001);
    Put("docs/deep/data.bin", QByteArray(70000, 'x'), 1760000000);
    Put("docs/locked.txt", "locked\n", 1300000000);
    QFile::setPermissions(Tree + "docs/locked.txt", QFileDevice::ReadOwner | QFileDevice::ReadUser);
    QDir().mkpath(Tree + QStringLiteral("empty"));
    SetTimes(Tree + "empty", 1400000000);
    SetTimes(Tree + "docs/deep", 1500000000);
    SetTimes(Tree + "docs", 1600000000);
  }
  void Put(const char *Name, const QByteArray &Data, int64_t Time)
  {
    WriteFileBytes(Tree + QString::fromLatin1(Name), Data);
    SetTimes(Tree + QString::fromLatin1(Name), Time);
  }
  bool RunDir(const QString &Source)
  {
    return Runner.RunDirectory(Fixture.Restored(), Source, DirOptions, Filter);
  }
  // The restored tree equals the originals in content, file and folder times.
  void ExpectSameTree(const QString &Restored)
  {
    const ToolResult diff =
        RunProgram(QStringLiteral("diff"), {QStringLiteral("-r"), Tree, Restored});
    EXPECT_TRUE(diff.Ok()) << diff.Out.toStdString();
    const QByteArray expected =
        ToolOutput(QStringLiteral("find"), {Tree, "-printf", "%P %T@ %m\n"});
    const QByteArray actual =
        ToolOutput(QStringLiteral("find"), {Restored, "-printf", "%P %T@ %m\n"});
    QStringList e = QString::fromLatin1(expected).split('\n', Qt::SkipEmptyParts);
    QStringList a = QString::fromLatin1(actual).split('\n', Qt::SkipEmptyParts);
    e.sort();
    a.sort();
    EXPECT_EQ(Strip(e).join(u'\n').toStdString(), Strip(a).join(u'\n').toStdString());
  }
  static QStringList Strip(QStringList Lines)
  {
    QStringList out;
    for (const QString &line : Lines) {
      if (line.startsWith(' '))
        continue;  // the root
      // Name, whole seconds, owner-write bit.
      const QStringList parts = line.split(' ');
      const int mode = parts.value(2).toInt(nullptr, 8);
      out << parts[0] + ' ' + parts.value(1).section('.', 0, 0) + ((mode & 0200) ? " w" : " r");
    }
    return out;
  }

  QTemporaryDir Dir;
  QString Tree;
  TDirectoryOptions DirOptions;
  TTextFilter Filter{true, true};
};

TEST_F(DirectoryRestoreTest, PlainMirrorIsRestoredExactly)
{
  const QString backup = Dir.path() + QStringLiteral("/mirror");
  ASSERT_TRUE(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), Tree, backup}));
  DirOptions.EmptyDirs = true;
  ASSERT_TRUE(RunDir(backup));
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join('\n').toStdString();
  EXPECT_EQ(Runner.RestoredCount(), 5);
  ExpectSameTree(Fixture.Restored());
  EXPECT_EQ(LogLines().last(), QStringLiteral("5 of 5 files restored (No errors)"));
  // Each line names the folder its file went to.
  const QStringList deep = LogLines().filter("data.bin to ");
  ASSERT_EQ(deep.size(), 1);
  EXPECT_TRUE(deep[0].endsWith("data.bin to " + Fixture.Restored() + "docs/deep/"))
      << deep[0].toStdString();
}

TEST_F(DirectoryRestoreTest, GzipAndEncryptedFilesAreUnpackedInTheirFolders)
{
  if (!HaveTool(QStringLiteral("gzip")))
    QY_MISSING_PEER("gzip");
  const QString backup = Dir.path() + QStringLiteral("/packed");
  ASSERT_TRUE(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), Tree, backup}));
  // Files one by one: gzip -N for some, the engine's encrypted writer for one.
  const auto encryption = TEncryption::FromText(QString::fromLatin1(kPassword), 1, 0x10000);
  {
    TWinCopyThread worker(Tree + "docs/a.txt", backup + "/docs/a.txt.gze", encryption.get(),
                          {coCompress, coTimeStamp, coAttributes, coOverwrite});
    worker.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return worker.Done(); }));
    ASSERT_EQ(worker.ErrorCode() & 0xFF, 0);
    QFile::remove(backup + "/docs/a.txt");
  }
  for (const char *name : {"/top.txt", "/docs/deep/data.bin"}) {
    ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-N"), backup + name}));
  }
  SetTimes(backup + "/docs/deep", 1500000000);
  SetTimes(backup + "/docs", 1600000000);
  DirOptions.EmptyDirs = true;
  Prompts.QueuePasswords({kPassword});
  ASSERT_TRUE(RunDir(backup));
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join('\n').toStdString();
  ASSERT_EQ(Prompts.Count(pkPassword), 1);
  EXPECT_TRUE(Prompts.CallsOf(pkPassword)[0].Skip);
  ExpectSameTree(Fixture.Restored());
}

TEST_F(DirectoryRestoreTest, EmptyFoldersRemovedAreOnlyThoseTheRunMade)
{
  const QString backup = Dir.path() + QStringLiteral("/mirror");
  ASSERT_TRUE(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), Tree, backup}));
  QDir().mkpath(Fixture.Restored() + QStringLiteral("was-empty"));
  ASSERT_TRUE(RunDir(backup));
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("empty")));
  EXPECT_TRUE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("was-empty")));
  EXPECT_TRUE(QFileInfo::exists(Fixture.Restored() + QStringLiteral("docs/deep/data.bin")));

  // A source with no files at all: the chosen target stays, although empty.
  QTemporaryDir emptySource, target;
  EXPECT_TRUE(Runner.RunDirectory(target.path(), emptySource.path(), DirOptions, Filter));
  EXPECT_TRUE(QFileInfo(target.path()).isDir());
}

TEST_F(DirectoryRestoreTest, ZipOfSeveralMembersKeepsItsName)
{
  if (!HaveTool(QStringLiteral("zip")))
    QY_MISSING_PEER("zip");
  const QString backup = Dir.path() + QStringLiteral("/zips");
  QDir().mkpath(backup + "/album");
  ASSERT_TRUE(RunTool(QStringLiteral("zip"),
                      {"-q", backup + "/album/photos.zip", "top.txt", "docs/a.txt"}, Tree));
  Runner.Options.ZipUnpack = true;
  ASSERT_TRUE(RunDir(backup));
  EXPECT_TRUE(RunTool(QStringLiteral("cmp"),
                      {backup + "/album/photos.zip", Fixture.Restored() + "album/photos.zip"}));
}

// Many small files in a few folders: each restored and logged in the walk's order, while the
// count label hears of them at a bounded rate rather than once per file, and ends on the total.
TEST_F(DirectoryRestoreTest, ManySmallFilesAreCountedAtABoundedRate)
{
  const QString backup = Dir.path() + QStringLiteral("/many/");
  const int files = 600;
  for (int i = 0; i < files; ++i)
    WriteFileBytes(backup + QStringLiteral("d%1/f%2.txt").arg(i % 3).arg(i, 4, 10, QChar(u'0')),
                   QByteArray::number(i));
  ASSERT_TRUE(RunDir(backup));
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
  EXPECT_EQ(Runner.RestoredCount(), files);
  EXPECT_EQ(TreeEntries(Fixture.Restored()).filter(QStringLiteral(".txt")).size(), files);
  ASSERT_FALSE(Prompts.Counts.isEmpty());
  EXPECT_EQ(Prompts.Counts.last(), TRestoreRunner::RestoreCountText(files, 0));
  EXPECT_LT(Prompts.Counts.size(), files / 4);
  const QStringList restoreLines =
      LogLines().filter(QRegularExpression(QStringLiteral("^Restore: ")));
  EXPECT_EQ(restoreLines.size(), files);
  EXPECT_TRUE(std::is_sorted(restoreLines.begin(), restoreLines.end()));
}

// A folder restored into itself, by any way that reads a folder on disk: one refusal before
// anything is asked or restored, logged, and every file stays as it was.
TEST_F(DirectoryRestoreTest, ATreeRestoredOntoItselfIsRefusedOnceBeforeTheRun)
{
  const QByteArray before = ToolOutput(QStringLiteral("find"), {Tree, "-printf", "%P %T@ %m %s\n"});
  Runner.Options.Overwrite = omAlways;
  const QString refusal = "The destination is the folder restored from:\r\n" +
                          QDir(Tree).canonicalPath() + "\r\nPlease choose another destination.";
  const struct {
    const char *Way;
    std::function<bool()> Run;
  } ways[] = {
      {"selected files", [&] { return Runner.RunSelectedFiles(Tree, Tree, {Tree + "top.txt"}); }},
      {"whole directory",
       [&] { return Runner.RunDirectory(Tree, Tree + "docs/..", DirOptions, Filter); }},
      {"schedule", [&] { return Runner.RunSchedule(Tree + "/", Tree, {}, Filter); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.Way);
    Prompts.ClearRecord();
    ASSERT_TRUE(way.Run());
    EXPECT_EQ(Prompts.Kinds(), QList<TPromptKind>{pkError});
    EXPECT_EQ(Prompts.Texts(pkError), QStringList{refusal});
    EXPECT_EQ(Runner.AttemptedCount(), 0);
    EXPECT_EQ(Runner.ErrorCount(), 0);
    EXPECT_EQ(LogLines().last(), "  *** " + QString(refusal).replace("\r\n", " "));
    EXPECT_EQ(ToolOutput(QStringLiteral("find"), {Tree, "-printf", "%P %T@ %m %s\n"}), before);
  }
}

// Names as real disks hold them: Latin-1 and other bytes that are not UTF-8, a line break,
// control and format characters, a backslash. Both ways restore each under its own bytes, count
// it and log it on one line, escaped; a gzip file whose stored name is not UTF-8 comes back
// under those bytes, one whose stored name leads out of the folder under its own name; a
// symbolic link is never read through, but logged and counted as left out.
TEST_F(DirectoryRestoreTest, NamesOfEveryShapeAreRestoredUnderTheirOwnBytes)
{
  if (!HaveTool(QStringLiteral("gzip")))
    QY_MISSING_PEER("gzip");
  const QByteArray backup = QFile::encodeName(Dir.path()) + "/names\xe9/";
  const QByteArray outside = QFile::encodeName(Dir.path()) + "/outside.txt";
  ASSERT_EQ(::mkdir(backup.constData(), 0755), 0);
  ASSERT_EQ(::mkdir((backup + "d\xe9p").constData(), 0755), 0);
  const auto put = [](const QByteArray &Path, const QByteArray &Data) {
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << Path.toStdString();
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
  };
  // Name in the backup -> name restored, content.
  const struct {
    QByteArray Name, Restored, Data;
  } files[] = {
      {"caf\xe9.txt", "caf\xe9.txt", "latin-1"},
      {"ok.txt", "ok.txt", "ok"},
      {"bad-\xff\xfe.txt", "bad-\xff\xfe.txt", "ff fe"},
      {"new\nline.txt", "new\nline.txt", "newline"},
      {"ctl\x01.txt", "ctl\x01.txt", "control"},
      {"zero\xe2\x80\x8bwidth.txt", "zero\xe2\x80\x8bwidth.txt", "format"},
      {"back\\x0a.txt", "back\\x0a.txt", "backslash"},
      {"d\xe9p/inner\xfe.txt", "d\xe9p/inner\xfe.txt", "deep"},
  };
  for (const auto &file : files)
    put(backup + file.Name, file.Data);
  put(outside, "outside");
  // "r\xe9sum\xe9.doc.gz" by gzip, which stores the name's bytes; "unsafe.txt.gz" holds a
  // stored name that leads out of the folder.
  const QByteArray plain = QFile::encodeName(Dir.path()) + "/";
  put(plain + "r\xe9sum\xe9.doc", "resume");
  ASSERT_TRUE(RunTool(QStringLiteral("sh"), {"-c", "gzip -- r*.doc"}, Dir.path()));
  ASSERT_EQ(::rename((plain + "r\xe9sum\xe9.doc.gz").constData(),
                     (backup + "r\xe9sum\xe9.doc.gz").constData()),
            0);
  const QString unsafeGz = NameFromNative(backup + "unsafe.txt.gz");
  {
    TWinCopyThread worker(Fixture.Source() + QStringLiteral("notes.txt"), unsafeGz, nullptr,
                          {coCompress, coOverwrite});
    worker.SetFilename(QStringLiteral("../../x.txt"));
    worker.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return worker.Done(); }));
    ASSERT_EQ(worker.ErrorCode(), 0);
  }
  ASSERT_EQ(::symlink(outside.constData(), (backup + "linked.txt").constData()), 0);
  ASSERT_EQ(::symlink("/", (backup + "linked-folder").constData()), 0);

  const auto readRestored = [&](const QByteArray &Name) {
    QFile file(NameFromNative(QFile::encodeName(Fixture.Restored()) + Name));
    const int fd = ::open((QFile::encodeName(Fixture.Restored()) + Name).constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
      return QByteArray("<missing>");
    return file.readAll();
  };
  const auto expectRestored = [&](const char *Way, int Attempted, bool Deep) {
    SCOPED_TRACE(Way);
    for (const auto &file : files)
      if (Deep || !file.Name.contains('/'))
        EXPECT_EQ(readRestored(file.Restored), file.Data)
            << ReadableName(NameFromNative(file.Name)).toStdString();
    EXPECT_EQ(readRestored("r\xe9sum\xe9.doc"), QByteArray("resume"));
    EXPECT_EQ(readRestored("unsafe.txt"), QByteArray("a few words\n"));
    EXPECT_EQ(readRestored("linked.txt"), QByteArray("<missing>"));
    struct stat st;
    EXPECT_NE(::lstat(QFile::encodeName(Fixture.Restored() + "linked-folder").constData(), &st), 0);
    EXPECT_EQ(Runner.RestoredCount(), Attempted - 1);
    EXPECT_EQ(Runner.AttemptedCount(), Attempted);
    EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join('\n').toStdString();
    const QStringList lines = LogLines();
    const QString log = lines.join(u'\n');
    // One line per file: the line break and the control character of the names are escaped.
    for (const char *shown : {"caf\\xe9.txt", "bad-\\xff\\xfe.txt", "new\\x0aline.txt",
                              "ctl\\x01.txt", "zero\\u200bwidth.txt", "back\\\\x0a.txt"})
      EXPECT_TRUE(log.contains(QLatin1String(shown))) << shown << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QChar(0x200B)));
    EXPECT_FALSE(log.contains(QChar(1)));
    EXPECT_TRUE(log.contains("Symbolic link left out (not followed): ")) << log.toStdString();
    EXPECT_TRUE(log.contains("1 symbolic link was left out")) << log.toStdString();
  };

  const QString source = NameFromNative(backup);
  ASSERT_TRUE(RunDir(source));
  // The files, the two gzip files and the link to a file.
  expectRestored("whole directory", int(std::size(files)) + 3, true);

  // Removed by bytes: the names that are not UTF-8 too.
  ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), Fixture.Restored()}));
  QStringList selected;
  for (const auto &file : files)
    if (!file.Name.contains('/'))
      selected << source + NameFromNative(file.Name);
  selected << source + NameFromNative("r\xe9sum\xe9.doc.gz") << unsafeGz
           << source + QStringLiteral("linked.txt");
  ASSERT_TRUE(Runner.RunSelectedFiles(Fixture.Restored(), source, selected));
  expectRestored("selected files", int(selected.size()), false);
}

// Two files of a folder that restore to one name ("a.txt" and "a.txt.gz"): the second meets the
// first as an existing file, as the overwrite rule says, whatever runs them together.
TEST_F(DirectoryRestoreTest, FilesSharingATargetMeetTheOverwriteRuleInTurn)
{
  if (!HaveTool(QStringLiteral("gzip")))
    QY_MISSING_PEER("gzip");
  struct TCase {
    TOverwriteMode Mode;
    QByteArray Kept;
    int Restored;
  } cases[] = {{omNever, "plain", 1}, {omAlways, "packed", 2}};
  const QString backup = Dir.path() + QStringLiteral("/same/");
  WriteFileBytes(backup + "a.txt", "plain");
  WriteFileBytes(backup + "b.txt", "packed");
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-n"), backup + "b.txt"}));
  ASSERT_TRUE(QFile::rename(backup + "b.txt.gz", backup + "a.txt.gz"));
  for (const TCase &c : cases) {
    QDir(Fixture.Restored()).removeRecursively();
    Runner.Options.Overwrite = c.Mode;
    ASSERT_TRUE(RunDir(backup));
    EXPECT_EQ(Runner.RestoredCount(), c.Restored);
    EXPECT_EQ(ReadWholeFile(Fixture.Restored() + "a.txt"), c.Kept);
  }
}

// Stop in the middle of many small files: the run ends, and every file that reached the target
// was counted as restored.
TEST_F(DirectoryRestoreTest, StopAmongManySmallFilesLeavesOnlyCountedFiles)
{
  const QString backup = Dir.path() + QStringLiteral("/many/");
  const int files = 400;
  for (int i = 0; i < files; ++i)
    WriteFileBytes(backup + QStringLiteral("f%1.txt").arg(i, 4, 10, QChar(u'0')), "x");
  Prompts.OnCount = [&](const QString &) { Runner.Stop(); };
  ASSERT_TRUE(RunDir(backup));
  Prompts.OnCount = nullptr;
  EXPECT_FALSE(Runner.Running());
  EXPECT_LT(Runner.RestoredCount(), files);
  EXPECT_EQ(TreeEntries(Fixture.Restored()).size(), Runner.RestoredCount());
  EXPECT_TRUE(LogLines().contains(QStringLiteral("  ==> The restore was stopped by the user.")));
}

// Backup copies "name.bak-N" beside the newest version; times made by touch -d and the expected
// choice found by find -newermt.
TEST_F(DirectoryRestoreTest, BackupCopiesIgnoredExcludedOrUsedUpToADate)
{
  if (!HaveTool(QStringLiteral("touch")))
    QY_MISSING_PEER("touch");
  const QString backup = Dir.path() + QStringLiteral("/versions/");
  const struct {
    const char *Name, *Data, *Date;
  } versions[] = {{"report.txt", "newest", "2024-05-20 12:00"},
                  {"report.txt.bak-1", "oldest", "2024-05-01 12:00"},
                  {"report.txt.bak-2", "middle", "2024-05-10 12:00"},
                  {"Report.txt.bak-1", "other case", "2024-05-02 12:00"}};
  for (const auto &version : versions) {
    WriteFileBytes(backup + version.Name, version.Data);
    ASSERT_TRUE(RunTool(QStringLiteral("touch"), {"-d", version.Date, backup + version.Name}));
  }
  const auto restoredText = [&](const char *Name) {
    QFile file(Fixture.Restored() + QString::fromLatin1(Name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  };

  DirOptions.BakMode = bmIgnore;
  ASSERT_TRUE(RunDir(backup));
  EXPECT_EQ(Runner.RestoredCount(), 4);
  QDir(Fixture.Restored()).removeRecursively();

  DirOptions.BakMode = bmExclude;
  ASSERT_TRUE(RunDir(backup));
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + "report.txt.bak-1"));
  // The copies left out on purpose are named in the summary and the result.
  EXPECT_EQ(Runner.ExcludedCount(), 3);
  EXPECT_TRUE(LogLines().contains("  ==> 3 backup copies were left out (Exclude)"));
  EXPECT_TRUE(Prompts.Texts(pkInfo).last().contains("3 backup copies were left out (Exclude)"));
  QDir(Fixture.Restored()).removeRecursively();

  DirOptions.BakMode = bmUse;
  DirOptions.BakDate = QDate(2024, 5, 15);
  ASSERT_TRUE(RunDir(backup));
  // The newest version up to the end of the chosen day, by find.
  const QStringList older =
      QString::fromLocal8Bit(
          ToolOutput(QStringLiteral("find"), {backup, "-name", "report.txt*", "!", "-newermt",
                                              "2024-05-16 00:00", "-printf", "%T@ %f\n"}))
          .split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(older.size(), 2);
  QStringList sorted = older;
  sorted.sort();
  const QString newest = sorted.last().section(' ', 1);
  QFile expected(backup + newest);
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  EXPECT_EQ(restoredText("report.txt"), expected.readAll());
  // "Report.txt" is a file of its own.
  EXPECT_EQ(restoredText("Report.txt"), QByteArray("other case"));
  EXPECT_EQ(Runner.RestoredCount(), 2);
  // Every file is accounted for: the 2 restored and 2 other versions.
  EXPECT_EQ(Runner.OtherVersionsCount(), 2);
  EXPECT_EQ(Runner.AttemptedCount(), 4);
}

// A destination that cannot be written: every file of the tree is counted, each failure names
// its file or folder and the system's reason, and the files below the folders that could not be
// made are counted with them.
TEST_F(DirectoryRestoreTest, AReadOnlyDestinationCountsEveryFileWithItsReason)
{
  SmallFileSystem fs;
  QY_REQUIRE_SMALL_FILE_SYSTEM(fs);
  if (!RunTool(QStringLiteral("mount"), {"-o", "remount,ro", fs.Path()}))
    QY_MISSING_PEER("a file system cannot be made read-only here");
  const QString backup = Dir.path() + QStringLiteral("/mirror");
  ASSERT_TRUE(RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), Tree, backup}));
  ASSERT_TRUE(Runner.RunDirectory(fs.Path(), backup, DirOptions, Filter));
  RunTool(QStringLiteral("mount"), {"-o", "remount,rw", fs.Path()});
  // top.txt fails itself; docs (with 4 files in it and below) cannot be made; "empty" holds none.
  EXPECT_EQ(Runner.AttemptedCount(), 5);
  EXPECT_EQ(Runner.RestoredCount(), 0);
  EXPECT_EQ(Runner.FailedCount(), 5);
  const QStringList log = LogLines();
  const QStringList failures = log.filter(QStringLiteral("  *** "));
  EXPECT_EQ(Runner.ErrorCount(), failures.size());
  ASSERT_GE(failures.size(), 2) << log.join('\n').toStdString();
  EXPECT_TRUE(failures[0].contains("top.txt") && failures[0].contains("Read-only file system"))
      << failures[0].toStdString();
  const QString docs = fs.Path() + "/docs";
  EXPECT_TRUE(failures.contains(
      "  *** Error - Could not create directory: \"" + docs +
      "\" (System error: Read-only file system) - 4 files below it were not restored"))
      << log.join('\n').toStdString();
  EXPECT_TRUE(log.contains("  ==> 5 files could not be restored"));
  EXPECT_EQ(log.last(), "0 of 5 files restored (" + QString::number(failures.size()) + " errors)");
  ASSERT_EQ(Prompts.Texts(pkDetails).size(), 1);
  EXPECT_EQ(Prompts.Texts(pkDetails)[0],
            "No files copied - " + QString::number(failures.size()) + " errors");
}

// A file rewritten after its folder was listed, before its copy was opened: it is restored as it
// is when opened, to its end, with the time of that content; never cut to the listed size.
TEST_F(DirectoryRestoreTest, AFileRewrittenAfterTheListingIsRestoredAsItIsWhenOpened)
{
  struct TCase {
    const char *Name;
    QByteArray Data;
  } cases[] = {{"grew", QByteArray("0123456789012345678901234567890123456789012345678901234\n")},
               {"shrank", QByteArray("tiny\n")}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString backup = Dir.path() + QStringLiteral("/changing-") + c.Name + u'/';
    const QString restored = Dir.path() + QStringLiteral("/restored-") + c.Name;
    WriteFileBytes(backup + "a.txt", "first\n");
    WriteFileBytes(backup + "b.txt", "ten bytes\n");
    SetTimes(backup + "b.txt", 1100000000);
    // b.txt changes while a.txt, listed with it, is being restored.
    bool changed = false;
    Prompts.OnFile = [&](const QString &Name) {
      if (!changed && Name.endsWith(QStringLiteral("a.txt"))) {
        WriteFileBytes(backup + "b.txt", c.Data);
        SetTimes(backup + "b.txt", 1700000000);
        changed = true;
      }
    };
    ASSERT_TRUE(Runner.RunDirectory(restored, backup, DirOptions, Filter));
    Prompts.OnFile = nullptr;
    ASSERT_TRUE(changed);
    EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join('\n').toStdString();
    EXPECT_EQ(ReadWholeFile(restored + "/b.txt"), c.Data);
    EXPECT_EQ(StatTime(restored + "/b.txt"), 1700000000);
    EXPECT_EQ(LogLines().last(), QStringLiteral("2 of 2 files restored (No errors)"));
  }
}

// A file that changes while it is copied (grows, or is written over in place) is one counted
// error naming it; no copy of it takes its name.
TEST_F(DirectoryRestoreTest, AFileChangedWhileItIsCopiedIsOneErrorNamingIt)
{
  struct TCase {
    const char *Name;
    std::function<void(const QString &Path)> Change;
  } cases[] = {{"grew",
                [](const QString &Path) {
                  QFile file(Path);
                  ASSERT_TRUE(file.open(QIODevice::Append));
                  file.write("more");
                }},
               {"written over in place", [](const QString &Path) {
                  QFile file(Path);
                  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                  file.write("changed");
                  file.close();
                  SetTimes(Path, 1800000000);
                }}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString backup = Dir.path() + QStringLiteral("/moving-") + c.Name + u'/';
    const QString restored = Dir.path() + QStringLiteral("/restored-") + c.Name;
    // Large enough to be copied on its own with its progress shown.
    WriteFileBytes(backup + "big.bin", QByteArray(3 * 0x80000, 'b'));
    SetTimes(backup + "big.bin", 1100000000);
    WriteFileBytes(backup + "small.txt", "small\n");
    bool changed = false;
    Prompts.OnProgress = [&] {
      if (!changed) {
        c.Change(backup + "big.bin");
        changed = true;
      }
    };
    ASSERT_TRUE(Runner.RunDirectory(restored, backup, DirOptions, Filter));
    Prompts.OnProgress = nullptr;
    ASSERT_TRUE(changed);
    EXPECT_EQ(Runner.ErrorCount(), 1);
    EXPECT_EQ(Runner.FailedCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(restored + "/big.bin"));
    const QStringList failures = LogLines().filter(QStringLiteral("  *** "));
    ASSERT_EQ(failures.size(), 1) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(failures[0].contains(backup + "big.bin") &&
                failures[0].contains("Source changed during the copy"))
        << failures[0].toStdString();
    EXPECT_EQ(LogLines().last(), QStringLiteral("1 of 2 files restored (1 error)"));
  }
}

// As an account without the right: a backup folder that may be entered but not listed (0311),
// and one that may be listed but not entered (0644), are each one counted error line with the
// system's reason, in the log, the error list and the count; the run does not say "No errors".
TEST_F(DirectoryRestoreTest, FoldersThatCannotBeReadAreCountedErrorsWithTheirReason)
{
  const QString backup = Dir.path() + QStringLiteral("/guarded/");
  const QString restored = Dir.path() + QStringLiteral("/restored");
  WriteFileBytes(backup + "top.txt", "top\n");
  WriteFileBytes(backup + "shut/inside.txt", "inside\n");
  WriteFileBytes(backup + "blind/seen.txt", "seen\n");
  ASSERT_TRUE(GiveToNobody(Dir.path()));
  ASSERT_TRUE(GiveToNobody(LogDir.path()));
  ASSERT_TRUE(QFile::setPermissions(backup + "shut", QFileDevice::ExeOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeGroup | QFileDevice::ExeOther));
  ASSERT_TRUE(QFile::setPermissions(backup + "blind", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
  {
    TUnprivileged nobody;
    ASSERT_FALSE(nobody.Failed());
    ASSERT_TRUE(Runner.RunDirectory(restored, backup, DirOptions, Filter));
  }
  QFile::setPermissions(backup + "shut", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::setPermissions(backup + "blind", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QStringList log = LogLines();
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_EQ(Runner.ErrorCount(), 2) << log.join('\n').toStdString();
  const QStringList failures = log.filter(QStringLiteral("  *** "));
  EXPECT_EQ(failures, QStringList({"  *** Could not read the folder \"" + backup + "blind\": Permission denied",
                                   "  *** Could not read the folder \"" + backup + "shut\": Permission denied"}))
      << log.join('\n').toStdString();
  EXPECT_EQ(log.last(), QStringLiteral("1 of 1 file restored (2 errors)"));
  EXPECT_TRUE(Runner.ErrorList().contains("Error restoring directory: " + backup + "shut"))
      << Runner.ErrorList().join('\n').toStdString();
  EXPECT_TRUE(Runner.ErrorList().contains("   Could not read the folder: Permission denied"));
  ASSERT_EQ(Prompts.Texts(pkDetails).size(), 1);
  EXPECT_EQ(Prompts.Texts(pkDetails)[0], QStringLiteral("1 file copied - 2 errors"));
}

// ---- Backup files that change after the listing -------------------------------------------------

// A backup folder whose second file someone replaces while the first, large one is being
// restored: by a symbolic link to a file only root may read, a named pipe, a link to /dev/zero, a
// folder, or another file. Every way that lists the backup reads only the regular file it listed:
// the replaced file is one counted error naming it and the reason, and nothing is written under
// its name; the run never waits on the pipe. With a second account the replacements are made by
// that account (the backup folder is its own), as a user whose backup root restores would.
class ListedSourcesTest : public RestoreRunnerTest {
 protected:
  enum TWay { wDirectory, wSchedule, wSelected };
  enum TSwap { swSecretLink, swPipe, swZeroLink, swFolder, swOtherFile };
  struct TSwapCase {
    TSwap Swap;
    const char *Name;
    const char *Script;  // $1 the file, $2 the secret
    const char *Reason;  // of the error line in the whole directory way and the schedule's
  };
  static constexpr TSwapCase kListedSwaps[] = {
      {swSecretLink, "link to a root-only file", "ln -sfn \"$2\" \"$1\"",
       "is no longer a regular file: it is a symbolic link now"},
      {swPipe, "named pipe", "rm -f \"$1\" && mkfifo \"$1\"",
       "is no longer a regular file: it is a named pipe now"},
      {swZeroLink, "link to /dev/zero", "ln -sfn /dev/zero \"$1\"",
       "is no longer a regular file: it is a symbolic link now"},
      {swFolder, "folder", "rm -f \"$1\" && mkdir \"$1\"",
       "is no longer a regular file: it is a folder now"},
      {swOtherFile, "another file", "echo other > \"$1.new\" && mv -f \"$1.new\" \"$1\"",
       "changed since it was listed: another file stands at its name"},
  };

  void SetUp() override
  {
    RestoreRunnerTest::SetUp();
    for (const char *tool : {"sh", "ln", "mkfifo", "mv", "gzip"})
      if (!HaveTool(QString::fromLatin1(tool)))
        QY_MISSING_PEER(tool);
    // Another account may enter the test's folder; the secret is root's alone.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    Secret = Dir.path() + QStringLiteral("/secret.txt");
    WriteFileBytes(Secret, "only root may read this\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Secret).constData(), 0600), 0);
  }

  // Makes the backup of a way in a fresh folder of Case: "a.bin" large enough to show its
  // progress, then Second; the folder belongs to Owner when given. The folder of the files.
  QString MakeBackup(const QString &Case, TWay Way, const QString &Second, const QString &Owner)
  {
    const QString root = Dir.path() + u'/' + Case + u'/';
    const QString files = Way == wSchedule ? root + QStringLiteral("BD1/") : root;
    WriteFileBytes(files + "a.bin", QByteArray(3 * 0x80000, 'a'));
    SetTimes(files + "a.bin", 1600000000);
    const bool gz = Second.endsWith(QStringLiteral(".gz"));
    const bool enc = Second.endsWith(QStringLiteral(".enc"));
    const QString plain = gz ? Second.chopped(3) : enc ? Second.chopped(4) : Second;
    WriteFileBytes(files + plain, "the backup's own b\n");
    if (gz) {
      EXPECT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-n"), files + plain}));
    } else if (enc) {
      // By the engine's writer, with the password the prompts give.
      const auto encryption = TEncryption::FromText(QString::fromLatin1(kPassword), 1, 0x10000);
      TWinCopyThread worker(files + plain, files + Second, encryption.get(),
                            {coTimeStamp, coOverwrite});
      worker.Start();
      EXPECT_TRUE(ProcessEventsUntil([&] { return worker.Done(); }));
      EXPECT_EQ(worker.ErrorCode() & 0xFF, 0);
      EXPECT_TRUE(QFile::remove(files + plain));
      Prompts.SetDefaultPassword(paOk, TArchivePassword(kPassword));
    }
    SetTimes(files + Second, 1600000000);
    if (!Owner.isEmpty()) {
      EXPECT_TRUE(RunTool(QStringLiteral("chown"), {QStringLiteral("-R"), Owner, root}));
    }
    return files;
  }

  bool RunWay(TWay Way, const QString &Files, const QString &Restored, const QString &Second)
  {
    switch (Way) {
      case wDirectory:
        return Runner.RunDirectory(Restored, Files, TDirectoryOptions(), Filter);
      case wSchedule:
        return Runner.RunSchedule(Restored, QFileInfo(Files.chopped(1)).path(), TScheduleOptions(),
                                  Filter);
      case wSelected:
        return Runner.RunSelectedFiles(Restored, Files, {Files + "a.bin", Files + Second});
    }
    return false;
  }

  // Runs Way over a backup whose Second is swapped by Swap (as Account when given) at the first
  // progress of a.bin.
  void RunSwapped(const QString &Case, TWay Way, const QString &Second, const TSwapCase &Swap,
                  const TTestAccount *Account = nullptr)
  {
    Restored = Dir.path() + u'/' + Case + QStringLiteral("-restored/");
    const QString files = MakeBackup(Case, Way, Second, Account ? Account->Name() : QString());
    const QStringList args{
        QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(Swap.Script),
        QStringLiteral("sh"), files + Second,       Secret};
    bool swapped = false;
    Prompts.OnProgress = [&] {
      if (swapped)
        return;
      swapped = true;
      const int code = Account ? Account->Run(args) : RunProgram(args[0], args.mid(1)).ExitCode;
      EXPECT_EQ(code, 0) << Swap.Name;
    };
    ASSERT_TRUE(RunWay(Way, files, Restored, Second));
    Prompts.OnProgress = nullptr;
    ASSERT_TRUE(swapped);
    EXPECT_EQ(ReadWholeFile(Restored + "a.bin").size(), 3 * 0x80000);
  }

  // Nothing stands under the name of the second file below the restored folder.
  void ExpectNothingRestoredAs(const QString &Name)
  {
    struct stat st;
    EXPECT_NE(::lstat(QFile::encodeName(Restored + Name).constData(), &st), 0)
        << Name.toStdString();
  }

  // The run's one error line names the file and holds Reason.
  void ExpectOneErrorLine(const QString &File, const char *Reason)
  {
    const QStringList log = LogLines();
    const QStringList failures = log.filter(QStringLiteral("  *** "));
    ASSERT_EQ(failures.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(failures[0].contains(File) && failures[0].contains(QLatin1String(Reason)))
        << failures[0].toStdString();
    EXPECT_EQ(Runner.ErrorCount(), 1);
    EXPECT_EQ(Runner.FailedCount(), 1);
    EXPECT_EQ(Runner.RestoredCount(), 1);
  }

  QTemporaryDir Dir;
  QString Secret, Restored;
  TTextFilter Filter{true, true};
};

TEST_F(ListedSourcesTest, AFileReplacedAfterTheListingIsOneErrorAndNeverRead)
{
  const struct {
    TWay Way;
    const char *Name;
    const char *Second;
  } ways[] = {{wDirectory, "directory", "b.txt"},
              {wDirectory, "directory-gz", "b.txt.gz"},
              {wDirectory, "directory-enc", "b.txt.enc"},
              {wSchedule, "schedule", "b.txt"},
              {wSchedule, "schedule-gz", "b.txt.gz"},
              {wSchedule, "schedule-enc", "b.txt.enc"}};
  for (const auto &way : ways)
    for (const TSwapCase &swap : kListedSwaps) {
      SCOPED_TRACE(std::string(way.Name) + ", " + swap.Name);
      const QString name = QString::fromLatin1(way.Name) + u'-' + QString::number(int(swap.Swap));
      RunSwapped(name, way.Way, QString::fromLatin1(way.Second), swap);
      ExpectNothingRestoredAs(QStringLiteral("b.txt"));
      ExpectNothingRestoredAs(QString::fromLatin1(way.Second));
      ExpectOneErrorLine(QString::fromLatin1(way.Second), swap.Reason);
    }
}

// The selected files are read as they stand when their turn comes: a link is left out as every
// link is, anything else that is no regular file is one error that says what it is.
TEST_F(ListedSourcesTest, ASelectedFileReplacedMeanwhileIsLeftOutOrOneError)
{
  const struct {
    TSwap Swap;
    const char *Reason;  // empty: left out as a link
  } cases[] = {{swSecretLink, ""},
               {swZeroLink, ""},
               {swPipe, "is not a regular file: it is a named pipe"},
               {swFolder, "is not a regular file: it is a folder"}};
  for (const auto &c : cases) {
    const TSwapCase &swap = kListedSwaps[c.Swap];
    SCOPED_TRACE(swap.Name);
    RunSwapped(QStringLiteral("selected-") + QString::number(int(c.Swap)), wSelected,
               QStringLiteral("b.txt"), swap);
    ExpectNothingRestoredAs(QStringLiteral("b.txt"));
    if (*c.Reason) {
      ExpectOneErrorLine(QStringLiteral("b.txt"), c.Reason);
      continue;
    }
    EXPECT_EQ(Runner.ErrorCount(), 0);
    EXPECT_EQ(Runner.RestoredCount(), 1);
    const QString log = LogLines().join(u'\n');
    EXPECT_TRUE(log.contains("Symbolic link left out (not followed): ")) << log.toStdString();
    EXPECT_TRUE(log.contains("1 symbolic link was left out")) << log.toStdString();
  }
}

// Root restores a backup that another account owns and changes while it runs: the account's
// link to root's secret, its pipe and its link to /dev/zero are never read, in every way.
TEST_F(ListedSourcesTest, AnotherAccountsSwapsNeverReachTheRestoredTree)
{
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qyswap"));
  for (const TWay way : {wDirectory, wSchedule})
    for (const TSwap swap : {swSecretLink, swPipe, swZeroLink}) {
      const TSwapCase &c = kListedSwaps[swap];
      SCOPED_TRACE(std::string(way == wDirectory ? "directory, " : "schedule, ") + c.Name);
      RunSwapped(QStringLiteral("account-%1-%2").arg(int(way)).arg(int(swap)), way,
                 QStringLiteral("b.txt"), c, &account);
      ExpectNothingRestoredAs(QStringLiteral("b.txt"));
      ExpectOneErrorLine(QStringLiteral("b.txt"), c.Reason);
    }
}

// A subfolder listed as a folder that becomes a link before the walk enters it is left out as
// every link is, with its line and in the count; what it leads to is never restored.
TEST_F(ListedSourcesTest, AFolderReplacedByALinkIsLeftOutAndCounted)
{
  Restored = Dir.path() + QStringLiteral("/sub-restored/");
  const QString files = MakeBackup(QStringLiteral("sub"), wDirectory, QStringLiteral("b.txt"), {});
  WriteFileBytes(files + "sub/inside.txt", "inside\n");
  WriteFileBytes(Dir.path() + "/elsewhere/private.txt", "private\n");
  bool swapped = false;
  Prompts.OnProgress = [&] {
    if (swapped)
      return;
    swapped = true;
    EXPECT_TRUE(
        RunTool(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("rm -rf \"$1\" && ln -s \"$2\" \"$1\""),
                 QStringLiteral("sh"), files + "sub", Dir.path() + "/elsewhere"}));
  };
  ASSERT_TRUE(Runner.RunDirectory(Restored, files, TDirectoryOptions(), Filter));
  Prompts.OnProgress = nullptr;
  ASSERT_TRUE(swapped);
  ExpectNothingRestoredAs(QStringLiteral("sub/private.txt"));
  const QString log = LogLines().join(u'\n');
  EXPECT_TRUE(log.contains("Symbolic link left out (not followed): " + files + "sub"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("1 symbolic link was left out")) << log.toStdString();
  EXPECT_EQ(Runner.RestoredCount(), 2);
}

// A file that shrinks during its own copy says that it changed, not that it ended early.
TEST_F(ListedSourcesTest, AFileThatShrinksDuringItsCopySaysItChanged)
{
  Restored = Dir.path() + QStringLiteral("/shrunk-restored/");
  const QString files =
      MakeBackup(QStringLiteral("shrunk"), wDirectory, QStringLiteral("b.txt"), {});
  bool shrunk = false;
  Prompts.OnProgress = [&] {
    if (!shrunk)
      shrunk = ::truncate(QFile::encodeName(files + "a.bin").constData(), 1000) == 0;
  };
  ASSERT_TRUE(Runner.RunDirectory(Restored, files, TDirectoryOptions(), Filter));
  Prompts.OnProgress = nullptr;
  ASSERT_TRUE(shrunk);
  const QStringList failures = LogLines().filter(QStringLiteral("  *** "));
  ASSERT_EQ(failures.size(), 1) << LogLines().join('\n').toStdString();
  EXPECT_TRUE(failures[0].contains(files + "a.bin") &&
              failures[0].contains("Source changed during the copy"))
      << failures[0].toStdString();
  ExpectNothingRestoredAs(QStringLiteral("a.bin"));
}

// A run whose only errors are folders says so in its summary, as it does for files.
TEST_F(ListedSourcesTest, ARunWithOnlyFolderErrorsCountsThemInItsSummary)
{
  Restored = Dir.path() + QStringLiteral("/folders-restored/");
  const QString files = Dir.path() + QStringLiteral("/folders/");
  WriteFileBytes(files + "top.txt", "top\n");
  ASSERT_TRUE(QDir().mkpath(files + "sub"));
  // A file stands where the folder would be made.
  WriteFileBytes(Restored + "sub", "in the way\n");
  ASSERT_TRUE(Runner.RunDirectory(Restored, files, TDirectoryOptions(), Filter));
  EXPECT_EQ(Runner.ErrorCount(), 1);
  EXPECT_EQ(Runner.FailedCount(), 0);
  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains(QStringLiteral("  ==> 1 folder could not be read or restored")))
      << log.join('\n').toStdString();
  const QList<TPromptCall> details = Prompts.CallsOf(pkDetails);
  ASSERT_EQ(details.size(), 1);
  EXPECT_TRUE(
      details[0].DetailList.contains(QStringLiteral("1 folder could not be read or restored")))
      << details[0].DetailList.join('\n').toStdString();
}

// Links in the dated folders of scheduled backups are left out with the whole directory way's
// line and count, never restored as a copy of what they lead to; the preview does not list them.
TEST_F(ListedSourcesTest, LinksInDatedFoldersAreLeftOutAndNamed)
{
  const QString source = Dir.path() + QStringLiteral("/sched/");
  WriteFileBytes(source + "BD1/kept.txt", "kept\n");
  ASSERT_EQ(::symlink(QFile::encodeName(Secret).constData(),
                      QFile::encodeName(source + "BD1/linked.txt").constData()),
            0);
  ASSERT_EQ(::symlink("/nowhere/at/all", QFile::encodeName(source + "BD1/broken.txt").constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(Dir.path()).constData(),
                      QFile::encodeName(source + "BD1/folder-link").constData()),
            0);
  QStringList links;
  const QList<TScheduleVersion> versions =
      TRestoreRunner::ScanSchedule(source, TScheduleOptions(), Filter, nullptr, nullptr, &links);
  ASSERT_EQ(versions.size(), 1);
  EXPECT_TRUE(versions[0].RelPath.endsWith(QStringLiteral("kept.txt")));
  links.sort();
  EXPECT_EQ(links, QStringList({source + "BD1/broken.txt", source + "BD1/linked.txt"}));

  Restored = Dir.path() + QStringLiteral("/sched-restored/");
  ASSERT_TRUE(Runner.RunSchedule(Restored, source, TScheduleOptions(), Filter));
  ExpectNothingRestoredAs(QStringLiteral("linked.txt"));
  EXPECT_EQ(ReadWholeFile(Restored + "kept.txt"), QByteArray("kept\n"));
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_EQ(Runner.ErrorCount(), 0);
  const QString log = LogLines().join(u'\n');
  EXPECT_TRUE(log.contains("Symbolic link left out (not followed): " + source + "BD1/linked.txt"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("2 symbolic links were left out")) << log.toStdString();
}

// ---- Links planted in the target tree ---------------------------------------------------------

// A target tree holding a symbolic link that someone planted there (at a folder or at a file's
// own name) and a file outside the tree the link leads to: every way of the restore and every
// kind of backup file.
class PlantedLinks : public testing::Test {
 protected:
  enum TWay { wDirectory, wSelected, wSchedule };
  enum TKind { kPlain, kGz, kGze, kEnc };
  enum TLinkAt { laFolder, laName };

  static constexpr int64_t kSourceTime = 1600000000;
  static constexpr int64_t kOutsideTime = 1000000000;

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    Outside = Dir.filePath("outside");
    Target = Dir.filePath("target") + "/";
    Runner.LogName = Dir.filePath("restore.log");
  }

  // A fresh target folder, and outside it the file a write through a link would replace,
  // read-only (the overwrite rule's "overwrite protected" would clear the bit through a link),
  // with the time FileTime.
  void Reset(int64_t FileTime = kOutsideTime)
  {
    QDir(Target).removeRecursively();
    QDir(Outside).removeRecursively();
    QDir(Dir.filePath("backup")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Outside));
    ASSERT_TRUE(QDir().mkpath(Target));
    WriteFileBytes(Outside + "/file.txt", "outside's data");
    ASSERT_EQ(::chmod(QFile::encodeName(Outside + "/file.txt").constData(), 0444), 0);
    SetTimes(Outside + "/file.txt", FileTime);
    SetTimes(Outside, kOutsideTime);
    OutsideBefore = LStat(Outside);
    OutsideFileTime = FileTime;
  }

  static struct stat LStat(const QString &Path)
  {
    struct stat st {};
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
      st.st_mode = 0;
    return st;
  }

  // The backup of the original Data as Path (a file of Kind, its stored name StoredName for the
  // gzip kinds) with the time kSourceTime; false when it could not be made.
  bool MakeBackup(TKind Kind, const QString &Path, const QString &StoredName)
  {
    const QString original = Dir.filePath("original/file.txt");
    WriteFileBytes(original, Data);
    SetTimes(original, kSourceTime);
    QDir().mkpath(QFileInfo(Path).path());
    if (Kind == kPlain) {
      WriteFileBytes(Path, Data);
    } else {
      const auto encryption = TEncryption::FromText(QString::fromLatin1(kPassword), 1, 0x10000);
      TCopyOptions options{coTimeStamp, coOverwrite};
      if (Kind != kEnc)
        options.Include(coCompress);
      TWinCopyThread worker(original, Path, Kind == kGz ? nullptr : encryption.get(), options);
      worker.SetFilename(StoredName);
      worker.Start();
      if (!ProcessEventsUntil([&] { return worker.Done(); }) || (worker.ErrorCode() & 0xFF) != 0) {
        ADD_FAILURE() << GetCopyErrorText(worker.ErrorCode()).toStdString();
        return false;
      }
    }
    SetTimes(Path, kSourceTime);
    return true;
  }

  // Nothing outside the tree changed: the file, its mode and time, the folder's entries, mode
  // and time.
  void ExpectOutsideUnchanged()
  {
    QFile file(Outside + "/file.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("outside's data"));
    const struct stat st = LStat(Outside + "/file.txt");
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_mtime, OutsideFileTime);
    EXPECT_EQ(QDir(Outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"file.txt"});
    const struct stat folder = LStat(Outside);
    EXPECT_EQ(folder.st_mode, OutsideBefore.st_mode);
    EXPECT_EQ(folder.st_mtime, OutsideBefore.st_mtime);
  }

  QTemporaryDir Dir;
  QString Outside, Target;
  struct stat OutsideBefore {};
  int64_t OutsideFileTime = kOutsideTime;
  const QByteArray Data = QByteArray("restored data\n").repeated(500);
  TRecorder Prompts;
  TRestoreRunner Runner{Prompts, &Prompts};
  TTextFilter Filter{true, true};
};

// Every way and every kind: a link at a subfolder refuses the files below it (an error counted
// and logged with the link's name, before any password is asked for), a link at the file's own
// name is replaced by the restored file; nothing outside the tree is written, dated or made
// read-only, also with "always overwrite" and "overwrite protected files".
TEST_F(PlantedLinks, TheRestoreNeverWritesThroughThem)
{
  const char *ways[] = {"whole folder", "selected files", "schedule"};
  const char *kinds[] = {"plain", ".gz", ".gze", ".enc"};
  const char *exts[] = {"", ".gz", ".gze", ".enc"};
  for (const TWay way : {wDirectory, wSelected, wSchedule}) {
    for (const TKind kind : {kPlain, kGz, kGze, kEnc}) {
      for (const TLinkAt at : {laFolder, laName}) {
        // The selected files of one folder land in the target itself: only a stored name of a
        // gzip file leads into a subfolder there.
        if (way == wSelected && at == laFolder && (kind == kPlain || kind == kEnc))
          continue;
        SCOPED_TRACE(std::string(ways[way]) + ", " + kinds[kind] +
                     (at == laFolder ? ", link at a folder" : ", link at the name"));
        Reset();
        // Two folder levels where the run makes the folders itself, one for a stored name.
        const QString rel = at == laName ? QString() : way == wSelected ? "sub/" : "sub/deeper/";
        const QString ext = QString::fromLatin1(exts[kind]);
        QString backup = Dir.filePath("backup") + "/";
        QString file;
        switch (way) {
          case wDirectory:
            file = backup + rel + "file.txt" + ext;
            break;
          case wSelected:
            file = backup + "file.txt" + ext;
            break;
          case wSchedule:
            file = backup + "BD1/" + rel + "file.txt" + ext;
            break;
        }
        if (!MakeBackup(kind, file, rel + "file.txt"))
          continue;
        if (way == wDirectory && at == laFolder) {
          // A read-only source folder with a time of its own: neither reaches the outside folder.
          SetTimes(backup + "sub", 1500000000);
          ASSERT_EQ(::chmod(QFile::encodeName(backup + "sub").constData(), 0555), 0);
        }
        const QString link = at == laFolder ? Target + "sub" : Target + "file.txt";
        const QString linkTarget = at == laFolder ? Outside : Outside + "/file.txt";
        ASSERT_TRUE(QFile::link(linkTarget, link));

        Runner.Options = TRestoreOptions();
        Runner.Options.Overwrite = omAlways;
        Runner.Options.OverwriteProtected = true;
        Prompts.QueuePasswords({kPassword});
        Prompts.ClearRecord();
        switch (way) {
          case wDirectory:
            ASSERT_TRUE(Runner.RunDirectory(Target, backup, TDirectoryOptions(), Filter));
            break;
          case wSelected:
            ASSERT_TRUE(Runner.RunSelectedFiles(Target, backup, {file}));
            break;
          case wSchedule:
            ASSERT_TRUE(Runner.RunSchedule(Target, backup, TScheduleOptions(), Filter));
            break;
        }
        if (way == wDirectory && at == laFolder)
          ::chmod(QFile::encodeName(backup + "sub").constData(), 0755);

        ExpectOutsideUnchanged();
        const QString errors = Runner.ErrorList().join(u'\n');
        if (at == laName) {
          EXPECT_EQ(Runner.ErrorCount(), 0) << errors.toStdString();
          EXPECT_EQ(Runner.RestoredCount(), 1);
          EXPECT_TRUE(S_ISREG(LStat(link).st_mode));
          QFile restored(link);
          EXPECT_TRUE(restored.open(QIODevice::ReadOnly));
          EXPECT_EQ(restored.readAll(), Data);
        } else {
          EXPECT_EQ(Runner.ErrorCount(), 1) << errors.toStdString();
          EXPECT_EQ(Runner.RestoredCount(), 0);
          EXPECT_TRUE(errors.contains(Target + "sub\" is a symbolic link")) << errors.toStdString();
          EXPECT_FALSE(Runner.Log()
                           .filter("  *** " + GetCopyErrorText(ecError | ceCreateFile) + ": ")
                           .isEmpty());
          EXPECT_TRUE(Prompts.Texts(pkPassword).isEmpty());
          EXPECT_TRUE(S_ISLNK(LStat(link).st_mode));
        }
      }
    }
  }
}

// The overwrite rule looks at what stands at the name without following it: a link there by its
// own time, and a path through a linked folder is refused rather than judged by the file it
// leads to.
TEST_F(PlantedLinks, TheOverwriteRuleNeverLooksThroughThem)
{
  struct Case {
    const char *Label;
    TLinkAt At;
    TOverwriteMode Mode;
    int64_t LinkTime;     // of a link at the name; 0: the time it was made
    int64_t OutsideTime;  // of the file the link leads to
    enum { Restored, KeptLink, Refused } Expected;
  };
  const Case cases[] = {
      {"older: a new link is newer than the source", laName, omOlder, 0, kOutsideTime,
       Case::KeptLink},
      {"older: an old link is replaced", laName, omOlder, kOutsideTime, 1700000000, Case::Restored},
      {"never: a link counts as an existing file", laName, omNever, kOutsideTime, kOutsideTime,
       Case::KeptLink},
      {"never: a linked folder refuses the file", laFolder, omNever, 0, kOutsideTime,
       Case::Refused},
      {"older: a linked folder with a newer file refuses it", laFolder, omOlder, 0, 1700000000,
       Case::Refused},
  };
  const QString backup = Dir.filePath("backup") + "/";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    Reset(c.OutsideTime);
    const QString rel = c.At == laFolder ? "sub/" : "";
    if (!MakeBackup(kPlain, backup + rel + "file.txt", QString()))
      continue;
    const QString link = c.At == laFolder ? Target + "sub" : Target + "file.txt";
    ASSERT_TRUE(QFile::link(c.At == laFolder ? Outside : Outside + "/file.txt", link));
    if (c.LinkTime != 0) {
      const struct timespec times[2] = {{c.LinkTime, 0}, {c.LinkTime, 0}};
      ASSERT_EQ(
          ::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), times, AT_SYMLINK_NOFOLLOW),
          0);
    }
    Runner.Options = TRestoreOptions();
    Runner.Options.Overwrite = c.Mode;
    Runner.Options.OverwriteProtected = true;
    ASSERT_TRUE(Runner.RunDirectory(Target, backup, TDirectoryOptions(), Filter));

    ExpectOutsideUnchanged();
    EXPECT_EQ(Runner.ErrorCount(), c.Expected == Case::Refused ? 1 : 0)
        << Runner.ErrorList().join(u'\n').toStdString();
    EXPECT_EQ(Runner.RestoredCount(), c.Expected == Case::Restored ? 1 : 0);
    EXPECT_EQ(Runner.Log().contains("   => An existing file was not overwritten"),
              c.Expected == Case::KeptLink);
    EXPECT_EQ(S_ISREG(LStat(link).st_mode), c.Expected == Case::Restored);
  }
}

// ---- Scheduled backups ------------------------------------------------------------------------

class ScheduleRestoreTest : public RestoreRunnerTest {
 protected:
  void SetUp() override
  {
    RestoreRunnerTest::SetUp();
    for (const char *tool : {"touch", "find"})
      if (!HaveTool(QString::fromLatin1(tool)))
        QY_MISSING_PEER(tool);
    Source = Dir.path() + QStringLiteral("/sched/");
  }
  // A file of a run folder with its modification time set by touch -d (local time).
  void Put(const QString &Rel, const QByteArray &Data, const char *Date)
  {
    WriteFileBytes(Source + Rel, Data);
    ASSERT_TRUE(RunTool(QStringLiteral("touch"),
                        {QStringLiteral("-d"), QString::fromLatin1(Date), Source + Rel}));
  }
  // The files find counts as not newer than the end of Day (local time).
  QStringList NotNewerThan(const char *Day, const QString &Name)
  {
    const QString end =
        QDate::fromString(QString::fromLatin1(Day), Qt::ISODate).addDays(1).toString(Qt::ISODate) +
        QStringLiteral(" 00:00");
    QStringList found = QString::fromLocal8Bit(ToolOutput(QStringLiteral("find"),
                                                          {Source, "-type", "f", "-name", Name, "!",
                                                           "-newermt", end, "-printf", "%T@ %P\n"}))
                            .split(u'\n', Qt::SkipEmptyParts);
    found.sort();
    return found;
  }
  QList<TScheduleVersion> Scan(const char *Day)
  {
    Options.Date = QDate::fromString(QString::fromLatin1(Day), Qt::ISODate);
    return TRestoreRunner::ScanSchedule(Source, Options, Filter);
  }

  QTemporaryDir Dir;
  QString Source;
  TScheduleOptions Options;
  TTextFilter Filter{true, true};
};

TEST_F(ScheduleRestoreTest, NewestVersionUpToTheEndOfTheDay)
{
  Put("BD1/a.txt", "first of May", "2024-05-01 10:00");
  Put("BD2/a.txt", "third of May", "2024-05-03 23:59");
  Put("BD2/docs/b.txt", "b", "2024-05-02 08:00");
  for (const char *day : {"2024-05-02", "2024-05-03"}) {
    const QList<TScheduleVersion> versions = Scan(day);
    const QStringList byFind = NotNewerThan(day, QStringLiteral("a.txt"));
    ASSERT_FALSE(byFind.isEmpty());
    ASSERT_EQ(versions.size(), 2) << day;
    EXPECT_EQ(versions[0].RelPath, QStringLiteral("a.txt"));
    EXPECT_EQ(versions[0].Source, Source + byFind.last().section(u' ', 1)) << day;
    EXPECT_EQ(versions[1].RelPath, QStringLiteral("docs/b.txt"));
  }
  EXPECT_TRUE(Scan("2024-04-30").isEmpty());
}

TEST_F(ScheduleRestoreTest, TiesCaseMasksDrivesAndFilter)
{
  Put("BD1/same.txt", "run 1", "2024-05-01 10:00");
  Put("BD2/same.txt", "run 2", "2024-05-01 10:00");
  Put("BD2/A.txt", "upper", "2024-05-01 10:00");
  Put("BD2/a.txt", "lower", "2024-05-01 10:00");
  Put("Old/old.txt", "old run", "2024-05-01 10:00");
  Put("BD1/z.txt.gz", "not really gzip", "2024-05-01 10:00");
  Options.DirMask = QStringLiteral("BD*");
  Filter.SetMode(fmInclude);
  Filter.SetFilter(QStringLiteral("*.txt"));
  QStringList keys;
  QString sameSource;
  for (const TScheduleVersion &version : Scan("2024-05-02")) {
    keys << version.RelPath;
    if (version.RelPath == QLatin1String("same.txt"))
      sameSource = version.Source;
  }
  keys.sort();
  // a.txt and A.txt are two files; the tie goes to the first run folder; Old is no run of BD*;
  // the filter sees the stored name, so z.txt.gz does not pass *.txt.
  EXPECT_EQ(keys, QStringList({"A.txt", "a.txt", "same.txt"}));
  EXPECT_EQ(sameSource, Source + QStringLiteral("BD1/same.txt"));

  Options.DirMask = QStringLiteral("??");
  Put("R1/DrvE/e.txt", "drive E", "2024-05-01 10:00");
  Put("R1/DrvC/c.txt", "drive C", "2024-05-01 10:00");
  Options.DriveId = QStringLiteral("DrvE");
  const QList<TScheduleVersion> drive = Scan("2024-05-02");
  ASSERT_EQ(drive.size(), 1);
  EXPECT_EQ(drive[0].RelPath, QStringLiteral("e.txt"));
}

TEST_F(ScheduleRestoreTest, RestoresTheChosenVersionsAsOneTree)
{
  Put("BD1/docs/a.txt", "old a", "2024-05-01 10:00");
  Put("BD2/docs/a.txt", "new a", "2024-05-02 10:00");
  Put("BD3/docs/a.txt", "too new", "2024-05-04 10:00");
  Put("BD1/notes.txt", "notes", "2024-05-01 11:00");
  ASSERT_TRUE(RunTool(QStringLiteral("gzip"), {QStringLiteral("-N"), Source + "BD1/notes.txt"}));
  Options.Date = QDate(2024, 5, 3);
  ASSERT_TRUE(Runner.RunSchedule(Fixture.Restored(), Source, Options, Filter));
  EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
  EXPECT_EQ(Runner.RestoredCount(), 2);
  QFile a(Fixture.Restored() + "docs/a.txt"), notes(Fixture.Restored() + "notes.txt");
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("new a"));
  EXPECT_EQ(notes.readAll(), QByteArray("notes"));
  EXPECT_EQ(StatTime(Fixture.Restored() + "docs/a.txt"), StatTime(Source + "BD2/docs/a.txt"));
  ASSERT_EQ(Prompts.Texts(pkInfo).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkInfo)[0].startsWith(QLatin1String("2 of 2 files restored (")));
  EXPECT_EQ(Prompts.Bar.value(Prompts.Bar.size() - 1, -1),
            100);  // not where the last version began
}

TEST_F(ScheduleRestoreTest, UnreadableGzipHeaderIsOneError)
{
  Put("BD1/broken.txt.gze", "no gzip header here", "2024-05-01 10:00");
  Put("BD1/fine.txt", "fine", "2024-05-01 10:00");
  Options.Date = QDate(2024, 5, 3);
  ASSERT_TRUE(Runner.RunSchedule(Fixture.Restored(), Source, Options, Filter));
  EXPECT_EQ(Runner.ErrorCount(), 1);
  EXPECT_EQ(Runner.RestoredCount(), 1);
  EXPECT_EQ(Runner.ErrorList().size(), 3);
  EXPECT_TRUE(Runner.ErrorList().value(0).startsWith(QLatin1String("Error reading gz-header: ")));
  EXPECT_EQ(Runner.Log().filter(QStringLiteral("  *** ")).size(), 1);
  EXPECT_TRUE(Prompts.Texts(pkPassword).isEmpty());
}

// The search before the run shows its status window once; Cancel there ends the run quietly:
// nothing restored, no question and no message.
TEST_F(ScheduleRestoreTest, CancelDuringTheSearchEndsQuietly)
{
  Put("BD1/a.txt", "a", "2024-05-01 10:00");
  Put("BD2/b.txt", "b", "2024-05-01 10:00");
  Options.Date = QDate(2024, 5, 3);
  Prompts.CancelStatusAt(2);  // before BD1, before a.txt
  ASSERT_TRUE(Runner.RunSchedule(Fixture.Restored(), Source, Options, Filter));
  EXPECT_EQ(Prompts.Count(pkBeginStatus), 1);
  EXPECT_EQ(Prompts.Count(pkEndStatus), 1);
  EXPECT_EQ(Runner.RestoredCount(), 0);
  EXPECT_TRUE(Prompts.Texts(pkError).isEmpty());
  EXPECT_TRUE(Prompts.Texts(pkInfo).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Fixture.Restored() + "a.txt"));
  EXPECT_FALSE(Runner.Running());

  Prompts.CancelStatusAt(0);
  Prompts.ClearRecord();
  ASSERT_TRUE(Runner.RunSchedule(Fixture.Restored(), Source, Options, Filter));
  EXPECT_EQ(Prompts.Count(pkBeginStatus), 1);
  EXPECT_EQ(Prompts.Count(pkEndStatus), 1);
  EXPECT_EQ(Prompts.Count(pkSetStatus), 2);
  EXPECT_EQ(Runner.RestoredCount(), 2);
}

TEST(ScheduleProgress, NeverNegative)
{
  EXPECT_EQ(TRestoreRunner::ScheduleProgress(0, 4), 0);
  EXPECT_EQ(TRestoreRunner::ScheduleProgress(1, 4), 24);
  EXPECT_EQ(TRestoreRunner::ScheduleProgress(2, 4), 49);
  EXPECT_EQ(TRestoreRunner::ScheduleProgress(3, 4), 74);
}

TEST_F(RestoreRunnerTest, EncDataSizeFollowsTheKeyModeOfEachFile)
{
  if (!HaveAesPeer())
    QY_MISSING_PEER("python3-cryptography for the independent AES implementation");
  const QStringList mode1 = Fixture.EngineBackup({}, ".enc", true);  // key mode 1
  for (int i = 0; i < Fixture.Originals.size(); ++i)
    EXPECT_EQ(TRestoreRunner::EncDataSize(mode1[i]), Fixture.Originals[i].Data.size());
  QTemporaryDir other;
  const QString peer = other.path() + QStringLiteral("/x.enc");
  const ToolResult run = RunAesPeer(
      {QStringLiteral("jobs")},
      QStringLiteral("encfile 3 %1 %2 %3 full 1000 32\n")
          .arg(QString::fromLatin1(kPassword.toHex()), Fixture.Source() + "photo.bin", peer)
          .toUtf8());
  ASSERT_TRUE(run.Ok());
  EXPECT_EQ(TRestoreRunner::EncDataSize(peer), Fixture.Originals[1].Data.size());
}

TEST(RestoreCountText, CountsAndTotals)
{
  EXPECT_EQ(TRestoreRunner::RestoreCountText(3, 5), QStringLiteral("3 of 5 files restored"));
  EXPECT_EQ(TRestoreRunner::RestoreCountText(0, 0), QStringLiteral("No files restored"));
  EXPECT_EQ(TRestoreRunner::RestoreCountText(1, 0), QStringLiteral("1 file restored"));
  EXPECT_EQ(TRestoreRunner::SummaryText(2, 4, 2),
            QStringLiteral("2 of 4 files restored (2 errors)"));
  // Singular forms.
  EXPECT_EQ(TRestoreRunner::SummaryText(1, 1, 1), QStringLiteral("1 of 1 file restored (1 error)"));
  EXPECT_EQ(TRestoreRunner::CopiedText(1, 1), QStringLiteral("1 file copied - 1 error"));
  EXPECT_EQ(TRestoreRunner::CopiedText(2, 0), QStringLiteral("2 files copied"));
}

// ---- What a killed run leaves -------------------------------------------------------------------

// The restore that RestoreRunnerTest.WhatAKilledRestoreLeftIsRemovedByTheNextRestore kills, in
// a process of its own: one file restored over an existing one, "Always".
TEST(RestoreKilledChild, DISABLED_RestoresOverAnExistingFile)
{
  if (KilledCopyValue("TARGET").isEmpty())
    GTEST_SKIP() << "started by the test that kills it";
  ArmKilledCopy();
  TRecorder prompts;
  TRestoreRunner runner(prompts, &prompts);
  runner.Options.Overwrite = omAlways;
  runner.RecordFolder = KilledCopyValue("RECORDS");
  runner.RunSelectedFiles(KilledCopyValue("TARGET"), KilledCopyValue("BACKUP"),
                          {KilledCopyValue("FILE")});
  EndKilledCopyChild();
}

// A restore killed (SIGKILL: nothing of its own removes what it made) while it replaced an
// existing file, between the link of the new copy under a temporary name and its rename over
// the file: a whole copy is left under that name. The next restore into the folder removes it
// and names it in its log; a name of the same pattern that no record lists stays.
TEST_F(RestoreRunnerTest, WhatAKilledRestoreLeftIsRemovedByTheNextRestore)
{
  const QStringList files = Fixture.CopyBackup();
  const QString target = Fixture.Restored();
  ASSERT_TRUE(QDir().mkpath(target));
  const QString notes = target + QStringLiteral("notes.txt");
  WriteFileBytes(notes, "the old notes");
  const QString foreign = target + QStringLiteral(".cpy-abcdefghijkl.tmp");
  WriteFileBytes(foreign, "no run's own");
  const QString records = LogDir.path() + QStringLiteral("/records");
  const QByteArray restored = Fixture.Originals[0].Data;
  Runner.Options.Overwrite = omAlways;
  Runner.RecordFolder = records;
  const TKilledCopy killed = RunKilledAtReplacingLink(
      QStringLiteral("RestoreKilledChild.DISABLED_RestoresOverAnExistingFile"),
      {QStringLiteral("TARGET=") + target, QStringLiteral("BACKUP=") + Fixture.Backup(),
       QStringLiteral("FILE=") + files[0], QStringLiteral("RECORDS=") + records});
  if (killed == TKilledCopy::NotReached)
    GTEST_SKIP() << "no unnamed files here: no copy was linked under a temporary name";
  ASSERT_EQ(killed, TKilledCopy::Killed);
  const auto temporary = [&] {
    return CopyTempNames(target, QStringLiteral(".cpy-abcdefghijkl.tmp"));
  };
  ASSERT_EQ(temporary().size(), 1);
  const QString left = QFileInfo(target + temporary()[0]).absoluteFilePath();
  EXPECT_EQ(ReadWholeFile(left), restored);
  EXPECT_EQ(ReadWholeFile(notes), QByteArray("the old notes"));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(Run({files[0]}));
    const QString removed = LogLines().filter(QStringLiteral("an interrupted run")).join(u'\n');
    EXPECT_EQ(removed.toStdString(),
              run == 1 ? (QStringLiteral("  ==> Removed what an interrupted run left: ") +
                          QFileInfo(target).canonicalFilePath() + u'/' + QFileInfo(left).fileName())
                             .toStdString()
                       : std::string());
    EXPECT_EQ(temporary().join(u' ').toStdString(), std::string());
    EXPECT_EQ(ReadWholeFile(foreign), QByteArray("no run's own"));
    EXPECT_EQ(ReadWholeFile(notes), restored);
    EXPECT_EQ(Runner.ErrorCount(), 0) << Runner.ErrorList().join(u'\n').toStdString();
    EXPECT_EQ(QDir(records).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
  }
}

// Records that name the user's files outside the folder a restore writes (through "..", through
// a folder swapped for a link, or plainly elsewhere), and records that are no plain file of
// their own (a link to one, a second name of one) whose names lie inside it: a restore acts on
// none of them, and the user's files stay byte for byte.
TEST_F(RestoreRunnerTest, PlantedRecordsLeaveTheUsersFilesAsTheyAre)
{
  const QStringList files = Fixture.CopyBackup();
  const QString base = QFileInfo(LogDir.path()).canonicalFilePath();
  const QString target = base + QStringLiteral("/target");
  const QString documents = base + QStringLiteral("/Documents");
  const QString records = base + QStringLiteral("/records");
  const QByteArray thesis("thesis.odt, whole\n\x00\x01", 20);
  const QString outside = documents + QStringLiteral("/.cpy-abcdefghijkl.tmp");
  const QString inside = target + QStringLiteral("/.cpy-bcdefghijklm.tmp");
  enum TPlant { plDotDot, plLink, plElsewhere, plRecordLink, plRecordHardLink };
  const struct {
    TPlant Plant;
    const char *Name;
    const char *Line;  // what the log says of the record; empty: nothing
  } cases[] = {
      {plDotDot, "..", ""},
      {plLink, "a link among the folders", ""},
      {plElsewhere, "a folder elsewhere", ""},
      {plRecordLink, "the record a link", "was not used (it is not a plain file)"},
      {plRecordHardLink, "the record a hard link", "was not used (the file has other names too)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(RunTool(QStringLiteral("rm"), {QStringLiteral("-rf"), target, documents, records}));
    WriteFileBytes(outside, thesis);
    WriteFileBytes(inside, thesis);
    ASSERT_TRUE(QFile::link(documents, target + QStringLiteral("/old")));
    switch (c.Plant) {
      case plDotDot:
        PlantWorkFileRecord(records,
                            {target + QStringLiteral("/../Documents/.cpy-abcdefghijkl.tmp")});
        break;
      case plLink:
        PlantWorkFileRecord(records, {target + QStringLiteral("/old/.cpy-abcdefghijkl.tmp")});
        break;
      case plElsewhere:
        PlantWorkFileRecord(records, {outside});
        break;
      case plRecordLink:
      case plRecordHardLink: {
        const QString real = PlantWorkFileRecord(base + QStringLiteral("/planted"), {inside});
        ASSERT_TRUE(QDir().mkpath(records));
        ASSERT_EQ(::chmod(QFile::encodeName(records).constData(), 0700), 0);
        const QByteArray from = QFile::encodeName(real);
        const QByteArray to = QFile::encodeName(records + QStringLiteral("/run-AbCdEfGhIjKl.rec"));
        ASSERT_EQ(c.Plant == plRecordLink ? ::symlink(from.constData(), to.constData())
                                          : ::link(from.constData(), to.constData()),
                  0);
        break;
      }
    }
    Runner.RecordFolder = records;
    ASSERT_TRUE(Runner.RunSelectedFiles(target, Fixture.Backup(), {files[0]}));
    const QStringList lines = LogLines();
    EXPECT_EQ(Runner.RestoredCount(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(ReadWholeFile(outside), thesis);
    EXPECT_EQ(ReadWholeFile(inside), thesis);
    EXPECT_EQ(lines.filter(QStringLiteral("Removed what")), QStringList());
    EXPECT_EQ(lines.filter(QStringLiteral("of an unfinished run")).size(), *c.Line ? 1 : 0)
        << lines.join(u'\n').toStdString();
    if (*c.Line) {
      EXPECT_EQ(lines.filter(QString::fromLatin1(c.Line)).size(), 1)
          << lines.join(u'\n').toStdString();
    }
  }
}

// Another account in the user's group may write the record folder (made with the umask's group
// rights by an older release) and plants a record there that names a file of the user inside
// the folder the restore writes: the record is set aside with one line and acts on nothing, and
// the folder is the user's alone again.
TEST_F(RestoreRunnerTest, AnotherAccountsRecordIsSetAside)
{
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, QStringLiteral("qym"));
  const passwd *pw = ::getpwnam(account.Name().toLocal8Bit().constData());
  ASSERT_NE(pw, nullptr);
  const QStringList files = Fixture.CopyBackup();
  ASSERT_EQ(::chmod(QFile::encodeName(LogDir.path()).constData(), 0755), 0);
  const QString base = QFileInfo(LogDir.path()).canonicalFilePath();
  const QString records = base + QStringLiteral("/records");
  ASSERT_TRUE(QDir().mkpath(records));
  ASSERT_EQ(::chown(QFile::encodeName(records).constData(), 0, pw->pw_gid), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(records).constData(), 0770), 0);
  const QString target = base + QStringLiteral("/target");
  const QString canary = target + QStringLiteral("/.cpy-abcdefghijkl.tmp");
  const QByteArray thesis("thesis.odt, whole");
  WriteFileBytes(canary, thesis);
  const QString record = records + QStringLiteral("/run-AbCdEfGhIjKl.rec");
  const QByteArray line = platform::NativeFileName(canary).toHex();
  ASSERT_EQ(account.Run(
                {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("umask 077; echo %1 > %2").arg(QString::fromLatin1(line), record)}),
            0);
  Runner.RecordFolder = records;
  ASSERT_TRUE(Runner.RunSelectedFiles(target, Fixture.Backup(), {files[0]}));
  const QStringList lines = LogLines();
  EXPECT_EQ(Runner.RestoredCount(), 1) << lines.join(u'\n').toStdString();
  EXPECT_EQ(ReadWholeFile(canary), thesis);
  EXPECT_EQ(lines.filter(QStringLiteral("was not used (it belongs to another account)")).size(), 1)
      << lines.join(u'\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(record));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(records).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
