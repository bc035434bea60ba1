// Backup files that another account swaps while root restores them, in every way Mendral
// restores and every kind of backup file, at the moments a run gives that account: while the
// file before is being copied, while a password box or the confirmation box is up, and during
// the file's own copy. The backup belongs to a real second account, which makes every swap.
#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/workerwait.h"
#include "program/recordingprompts.h"
#include "restore/filelist.h"
#include "restore/restorerunner.h"
#include "restore/zippage.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

const QByteArray kSwapPassword = "swap secret";

enum TWay { wDirectory, wSchedule, wSelected, wZipPage };
// The kind of the swapped file: gzip, encrypted gzip, an encrypted single file, a single-member
// zip file (plain or encrypted), and a member of an archive the zip page lists.
enum TKind { kGz, kGze, kEnc, kZip, kZipEnc, kPageMember };
// When the account swaps it: at the first progress of the large file restored before it, at the
// password box asked for it, at the first confirmation box, or at the first progress of its own
// copy.
enum TMoment { mBefore, mPassword, mConfirm, mOwnCopy };
enum TSwap {
  sSecretLink,
  sZeroLink,
  sPipeLink,
  sPipe,
  sFolder,
  sSocket,
  sRenamed,
  sGrown,
  sShrunk
};

struct TSwapScript {
  const char *Name;
  const char *Script;  // $1 the file, $2 root's secret, $3 a folder of the account's elsewhere
};
// By TSwap.
const TSwapScript kScripts[] = {
    {"link to a root-only file", "ln -sfn \"$2\" \"$1\""},
    {"link to /dev/zero", "ln -sfn /dev/zero \"$1\""},
    {"link to a named pipe", "mkfifo \"$3/pipe\" && ln -sfn \"$3/pipe\" \"$1\""},
    {"named pipe", "rm -f \"$1\" && mkfifo \"$1\""},
    {"folder", "rm -f \"$1\" && mkdir \"$1\""},
    {"socket",
     "rm -f \"$1\" && python3 -c 'import socket, sys; "
     "socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \"$1\""},
    {"another file by rename", "echo other > \"$1.new\" && mv -f \"$1.new\" \"$1\""},
    {"grown", "head -c 4096 /dev/urandom >> \"$1\""},
    {"shrunk", "truncate -s 1000 \"$1\""},
};

struct TTrial {
  TWay Way;
  TKind Kind;
  TMoment Moment;
  TSwap Swap;
};

std::ostream &operator<<(std::ostream &Out, const TTrial &Trial)
{
  static const char *const ways[] = {"whole directory", "files from schedule", "selected files",
                                     "zip page"};
  static const char *const kinds[] = {".gz",  ".gze",           ".enc",
                                      ".zip", "encrypted .zip", "archive member"};
  static const char *const moments[] = {"while the file before is copied", "at its password box",
                                        "at the confirmation box", "during its own copy"};
  return Out << ways[Trial.Way] << ", " << kinds[Trial.Kind] << ", " << moments[Trial.Moment]
             << ": " << kScripts[Trial.Swap].Name;
}

// Bytes that no compression makes much smaller, so that every kind of file is read in several
// blocks and shows its progress.
QByteArray Noise(int Size, uint32_t Seed)
{
  QByteArray data(Size, Qt::Uninitialized);
  for (int i = 0; i < Size; ++i) {
    Seed = Seed * 1103515245u + 12345u;
    data[i] = char(Seed >> 23);
  }
  return data;
}

// The window's side of a run: questions answered Yes and with the password; the swap made once
// at the trial's moment.
struct TTrialPrompts : TRecordingPrompts, TRestoreView {
  TMoment At = mBefore;
  QString Trigger;  // the name of the file whose progress is the moment
  std::function<void()> Swap;
  bool Swapped = false;
  QString Shown;  // the file being restored

  void Fire()
  {
    if (Swapped || !Swap)
      return;
    Swapped = true;
    Swap();
  }
  void ShowFile(const QString &Name) override { Shown = Name; }
  void ShowProgress(int Action, int64_t Count) override
  {
    if ((At == mBefore || At == mOwnCopy) && Action > 0 && Count > 0 && Shown.contains(Trigger))
      Fire();
  }
  using TRecordingPrompts::ShowProgress;
  TPasswordAnswer AskPassword(const QString &Prompt, bool Skip, TArchivePassword &Password) override
  {
    TRecordingPrompts::AskPassword(Prompt, Skip, Password);
    if (At == mPassword)
      Fire();
    Password = TArchivePassword(kSwapPassword);
    return paOk;
  }
  bool Confirm(const QString &Question, TConfirmDefault Default) override
  {
    TRecordingPrompts::Confirm(Question, Default);
    if (At == mConfirm)
      Fire();
    return true;
  }
};

class SwapTrialsTest : public testing::Test {
 protected:
  void SetUp() override
  {
    for (const char *tool : {"sh", "ln", "mkfifo", "mv", "head", "truncate", "python3"})
      if (!HaveTool(QString::fromLatin1(tool)))
        QY_MISSING_PEER(tool);
    QY_MAKE_TEST_ACCOUNT(Account, QStringLiteral("qytrial"));
    ASSERT_TRUE(Dir.isValid());
    // The account may enter the test's folder; the secrets are root's alone.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    Secret = Dir.path() + QStringLiteral("/secret.txt");
    WriteFileBytes(Secret, "only root may read this\n");
    // Root's own archive, with a member of the name the account's archive has.
    WriteFileBytes(Dir.path() + "/secret/b.txt", "root's private b\n");
    SecretZip = Dir.path() + QStringLiteral("/secret.zip");
    Write(Dir.path() + "/secret/b.txt", SecretZip, kZip);
    for (const QString &secret : {Secret, SecretZip})
      ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
  }

  static QString Extension(TKind Kind)
  {
    switch (Kind) {
      case kGz:
        return QStringLiteral(".gz");
      case kGze:
        return QStringLiteral(".gze");
      case kEnc:
        return QStringLiteral(".enc");
      case kZip:
      case kZipEnc:
        return QStringLiteral(".zip");
      case kPageMember:
        break;
    }
    return QString();
  }

  // The plain file Plain written to Dest as a file of Kind by the engine's writer.
  void Write(const QString &Plain, const QString &Dest, TKind Kind)
  {
    const bool encrypted = Kind == kGze || Kind == kEnc || Kind == kZipEnc;
    const auto encryption = TEncryption::FromText(QString::fromLatin1(kSwapPassword), 1, 0x10000);
    TCopyOptions options{coTimeStamp, coOverwrite};
    if (Kind != kEnc)
      options.Include(coCompress);
    if (Kind == kZip || Kind == kZipEnc || Kind == kPageMember)
      options.Include(coZipCompress);
    TWinCopyThread worker(Plain, Dest, encrypted ? encryption.get() : nullptr, options);
    RunWorkerAndWait(worker);
    ASSERT_EQ(worker.ErrorCode() & 0xFF, 0) << GetCopyErrorText(worker.ErrorCode()).toStdString();
  }

  // The backup of a trial in Case/backup/, the account's: a large "a.bin" restored first, then
  // "b.txt" as a file of the trial's kind (large when its own copy is the moment), then "c.txt".
  // In the dated folder "BD1" for the schedule, as one archive per folder for the zip page. The
  // swapped file.
  QString MakeBackup(const QString &Case, const TTrial &Trial)
  {
    const QString root = Case + QStringLiteral("backup/");
    Files = Trial.Way == wSchedule ? root + QStringLiteral("BD1/") : root;
    const QString plain = Case + QStringLiteral("plain/");
    WriteFileBytes(plain + "a.bin", Noise(3 * 0x80000, 1));
    WriteFileBytes(plain + "b.txt", Trial.Moment == mOwnCopy ? Noise(3 * 0x80000, 2)
                                                             : QByteArray("the backup's own b\n"));
    WriteFileBytes(plain + "c.txt", "the backup's own c\n");
    for (const char *folder : {"", "b", "c"})
      EXPECT_TRUE(QDir().mkpath(Files + QLatin1String(folder)));
    QString swapped;
    if (Trial.Way == wZipPage) {
      Write(plain + "a.bin", Files + "backup.zip", kPageMember);
      Write(plain + "b.txt", Files + "b/backup.zip", kPageMember);
      Write(plain + "c.txt", Files + "c/backup.zip", kPageMember);
      swapped = Files + "b/backup.zip";
    } else {
      EXPECT_TRUE(QFile::copy(plain + "a.bin", Files + "a.bin"));
      EXPECT_TRUE(QFile::copy(plain + "c.txt", Files + "c.txt"));
      SwappedName = QStringLiteral("b.txt") + Extension(Trial.Kind);
      swapped = Files + SwappedName;
      Write(plain + "b.txt", swapped, Trial.Kind);
    }
    EXPECT_TRUE(QDir().mkpath(Case + "scratch"));
    EXPECT_TRUE(RunTool(QStringLiteral("chown"), {QStringLiteral("-R"), Account.Name(), Case}));
    return swapped;
  }

  // Runs the trial's way over the backup.
  void RunWay(const TTrial &Trial, const QString &Restored)
  {
    Runner.Options.ZipUnpack = true;
    switch (Trial.Way) {
      case wDirectory:
        ASSERT_TRUE(Runner.RunDirectory(Restored, Files, TDirectoryOptions(), Filter));
        break;
      case wSchedule:
        ASSERT_TRUE(Runner.RunSchedule(Restored, QFileInfo(Files.chopped(1)).path(),
                                       TScheduleOptions(), Filter));
        break;
      case wSelected:
        ASSERT_TRUE(Runner.RunSelectedFiles(
            Restored, Files, {Files + "a.bin", Files + SwappedName, Files + "c.txt"}));
        break;
      case wZipPage: {
        TZipPage page(Prompts);
        ASSERT_TRUE(page.OpenZipArchive(Files + "backup.zip", true));
        TArchivePassword password;
        ASSERT_TRUE(Runner.RunZipList(Restored, page.List(), false, password));
        break;
      }
    }
  }

  // Where the run restores Name: the zip page restores each folder's archive into that folder.
  static QString Restored(const TTrial &Trial, const QString &Folder, const QString &Name)
  {
    return Trial.Way == wZipPage && Name != QStringLiteral("a.bin")
               ? Folder + Name.left(1) + u'/' + Name
               : Folder + Name;
  }

  // The error line of the swapped file names it with Reason; the files before and after it
  // are restored.
  void Check(const TTrial &Trial, const QString &Swapped, const QString &Restored)
  {
    const QStringList log = LogLines();
    const QString all = log.join(u'\n');
    const QStringList failures = log.filter(QStringLiteral("  *** "));
    EXPECT_EQ(ReadWholeFile(Restored + "a.bin"), Noise(3 * 0x80000, 1)) << all.toStdString();
    // The zip page restores each folder's archive into that folder.
    EXPECT_EQ(ReadWholeFile(this->Restored(Trial, Restored, "c.txt")), "the backup's own c\n")
        << all.toStdString();
    // Selected files have no listing: each is judged as it stands when its turn comes, a link
    // left out as every link is, another file restored as it is now. Its password box is its
    // turn: what it answered was looked at before.
    const bool asItStands = Trial.Way == wSelected && Trial.Moment != mPassword;
    const bool link =
        Trial.Swap == sSecretLink || Trial.Swap == sZeroLink || Trial.Swap == sPipeLink;
    if (asItStands && (link || Trial.Swap == sRenamed)) {
      EXPECT_TRUE(failures.isEmpty()) << all.toStdString();
      EXPECT_EQ(Runner.ErrorCount(), 0);
      EXPECT_EQ(Runner.RestoredCount(), link ? 2 : 3);
      if (link) {
        EXPECT_TRUE(all.contains("Symbolic link left out (not followed): " + Swapped))
            << all.toStdString();
      } else {
        EXPECT_EQ(ReadWholeFile(Restored + SwappedName), "other\n");
      }
      return;
    }
    const QString is = asItStands ? QStringLiteral("is not a regular file: it is a ")
                                  : QStringLiteral("is no longer a regular file: it is a ");
    const QString now = asItStands ? QString() : QStringLiteral(" now");
    QString reason;
    switch (Trial.Swap) {
      case sSecretLink:
      case sZeroLink:
      case sPipeLink:
        reason = is + "symbolic link" + now;
        break;
      case sPipe:
        reason = is + "named pipe" + now;
        break;
      case sFolder:
        reason = is + "folder" + now;
        break;
      case sSocket:
        reason = is + "socket" + now;
        break;
      case sRenamed:
        reason = QStringLiteral("changed since it was listed: another file stands at its name");
        break;
      case sGrown:
      case sShrunk:
        reason = QStringLiteral("Source changed during the copy");
        break;
    }
    ASSERT_EQ(failures.size(), 1) << all.toStdString();
    EXPECT_TRUE(failures[0].contains(Swapped) && failures[0].contains(reason))
        << failures[0].toStdString() << "\nexpected: " << reason.toStdString();
    EXPECT_EQ(Runner.ErrorCount(), 1);
    EXPECT_EQ(Runner.RestoredCount(), 2);
    // Nothing stands under its name, or the name it would be restored under.
    struct stat st;
    for (const QString &name : {QStringLiteral("b.txt"), QStringLiteral("b/b.txt"), SwappedName}) {
      if (name.isEmpty())
        continue;
      EXPECT_NE(::lstat(QFile::encodeName(Restored + name).constData(), &st), 0)
          << name.toStdString();
    }
  }

  // Runs Trial's way over a fresh backup, the swap made at its moment (or Instead done there);
  // the folder restored to.
  QString RunTrial(const TTrial &Trial, int Index, const std::function<void()> &Instead = {})
  {
    const QString caseDir = Dir.path() + QStringLiteral("/trial-%1/").arg(Index);
    const QString restored = Dir.path() + QStringLiteral("/restored-%1/").arg(Index);
    SwappedName.clear();
    const QString swapped = MakeBackup(caseDir, Trial);
    Prompts.At = Trial.Moment;
    Prompts.Trigger = Trial.Moment == mOwnCopy ? QStringLiteral("b.txt") : QStringLiteral("a.bin");
    Prompts.Swapped = false;
    Prompts.Shown.clear();
    const QStringList args{QStringLiteral("sh"),
                           QStringLiteral("-c"),
                           QString::fromLatin1(kScripts[Trial.Swap].Script),
                           QStringLiteral("sh"),
                           swapped,
                           Trial.Way == wZipPage ? SecretZip : Secret,
                           caseDir + QStringLiteral("scratch")};
    if (Instead)
      Prompts.Swap = Instead;
    else
      Prompts.Swap = [&] { EXPECT_EQ(Account.Run(args), 0); };
    Runner.LogName = caseDir + QStringLiteral("restore.log");
    RunWay(Trial, restored);
    Prompts.Swap = nullptr;
    EXPECT_TRUE(Prompts.Swapped);
    LastSwapped = swapped;
    return restored;
  }

  QStringList LogLines() const
  {
    QFile file(Runner.LogName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }

  TTestAccount Account;
  QTemporaryDir Dir;
  QString Secret, SecretZip, Files, SwappedName, LastSwapped;
  TTrialPrompts Prompts;
  TRestoreRunner Runner{Prompts, &Prompts};
  TTextFilter Filter{true, true};
};

// Every swap in every way and kind, at the moment that way gives the account; each way at
// least once for each kind of reading it does (headers read at the listing, at the file's turn,
// an archive opened by the zip page and again by the run).
TEST_F(SwapTrialsTest, EveryWayReadsOnlyTheRegularFileItListed)
{
  const struct {
    TWay Way;
    TKind Kind;
    TMoment Moment;
  } settings[] = {
      {wDirectory, kGze, mPassword},    {wDirectory, kZip, mBefore},
      {wDirectory, kEnc, mPassword},    {wSchedule, kGze, mConfirm},
      {wSchedule, kZipEnc, mPassword},  {wSelected, kGz, mConfirm},
      {wSelected, kEnc, mPassword},     {wSelected, kZip, mBefore},
      {wZipPage, kPageMember, mBefore},
  };
  std::vector<TTrial> trials;
  for (const auto &s : settings)
    for (const TSwap swap : {sSecretLink, sZeroLink, sPipeLink, sPipe, sFolder, sSocket, sRenamed})
      trials.push_back({s.Way, s.Kind, s.Moment, swap});
  // A file that grows or shrinks while it is read is not restored.
  for (const TKind kind : {kGz, kGze, kEnc, kZip})
    for (const TSwap swap : {sGrown, sShrunk})
      trials.push_back({wDirectory, kind, mOwnCopy, swap});
  for (const TSwap swap : {sGrown, sShrunk}) {
    trials.push_back({wSelected, kGz, mOwnCopy, swap});
    trials.push_back({wSchedule, kZipEnc, mOwnCopy, swap});
  }
  for (size_t i = 0; i < trials.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(trials[i]));
    const QString restored = RunTrial(trials[i], int(i));
    if (Prompts.Swapped)
      Check(trials[i], LastSwapped, restored);
  }
}

// Stop during the copy of a file of every kind, or while its password box is up (as closing
// the window or SIGTERM does then), ends the run there: nothing is restored under its name and
// no file after it.
TEST_F(SwapTrialsTest, StopEndsTheRunAtOnceInEveryKind)
{
  const TTrial trials[] = {
      {wDirectory, kGz, mOwnCopy, sRenamed},   {wDirectory, kZip, mOwnCopy, sRenamed},
      {wDirectory, kGze, mPassword, sRenamed}, {wSelected, kEnc, mPassword, sRenamed},
      {wSelected, kGze, mOwnCopy, sRenamed},   {wSchedule, kZipEnc, mOwnCopy, sRenamed},
      {wSchedule, kEnc, mPassword, sRenamed},  {wZipPage, kPageMember, mOwnCopy, sRenamed},
  };
  for (size_t i = 0; i < std::size(trials); ++i) {
    const TTrial &trial = trials[i];
    SCOPED_TRACE(testing::PrintToString(trial));
    const QString restored = RunTrial(trial, int(i), [&] { Runner.Stop(); });
    const QStringList log = LogLines();
    const QString all = log.join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("  ==> The restore was stopped by the user.")))
        << all.toStdString();
    EXPECT_EQ(ReadWholeFile(Restored(trial, restored, "a.bin")), Noise(3 * 0x80000, 1));
    EXPECT_EQ(Runner.RestoredCount(), 1);
    EXPECT_EQ(Runner.ErrorCount(), 0) << all.toStdString();
    EXPECT_FALSE(Runner.Running());
    struct stat st;
    for (const char *name : {"b.txt", "c.txt", "b/b.txt", "c/c.txt"})
      EXPECT_NE(::lstat(QFile::encodeName(restored + name).constData(), &st), 0) << name;
  }
}

}  // namespace
