#include "watchdog/backupthread.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/uniquename.h"
#include "engine/copyerrors.h"
#include "engine/workers/gzipthread.h"
#include "watchdog/watchfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace {

bool EntryExists(const QString &Path)
{
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// Reserves a unique temporary name in Folder: the file is made with an exclusive create, so
// the name was nobody's. Empty when no name could be made.
QString ReserveTempName(const QString &Folder)
{
  QByteArray name;
  const QByteArray dir = QFile::encodeName(AddPathDelimiter(Folder));
  int fd = CreateUniquelyNamed(
      ".kv-", ".tmp",
      [&](const QByteArray &Leaf) {
        return ::open((dir + Leaf).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      },
      name);
  if (fd < 0)
    return QString();
  ::close(fd);
  return QFile::decodeName(dir + name);
}

QString VersionName(const QString &Dest, int N, const QString &Suffix)
{
  return InsertNameSuffix(Dest, QStringLiteral(".bak-") + QString::number(N)) + Suffix;
}

QString StepError(const char *Fmt, const QString &Name, int WinCode)
{
  return TryFormat(_(Fmt), {Name, SystemErrorMessage(uint32_t(WinCode))});
}

}  // namespace

QString BackupResultLine(int Id, const QString &Source, const QString &Dest, int Versions,
                         const QString &ErrorText)
{
  QString line = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
                 QStringLiteral(" - ") + IntToZeroStr(Id, 2) + QStringLiteral(": ") + Source +
                 QStringLiteral(" => ") + Dest;
  if (Versions > 0)
    line += QStringLiteral(" (+%1)").arg(Versions);
  if (!ErrorText.isEmpty())
    line += QStringLiteral("\r\n  *** ") + ErrorText;
  return line;
}

TBackupThread::TBackupThread(TBackupJob Job, std::function<void(const QString &)> SendMsg,
                             std::function<void(const QStringList &)> Done)
    : FJob(std::move(Job)), FSendMsg(std::move(SendMsg)), FDone(std::move(Done))
{
}

TBackupThread::~TBackupThread()
{
  FCancel = true;
  wait();
}

QString TBackupThread::TargetName(const TBackupJob &Job, const QString &Source)
{
  QString folder = Job.Dest;
  if (!Job.DrvId.isEmpty())
    folder = CombinePath(folder, DriveDirName(Job.DrvId, Source));
  // The source's path without its drive lies below the destination.
  QString rest = RemoveDrive(Source);
  while (rest.startsWith(u'/') || rest.startsWith(u'\\'))
    rest.remove(0, 1);
  return AddPathDelimiter(folder) + rest;
}

QString TBackupThread::BackupFile(const QString &Name, int &Versions, bool &Retry)
{
  Versions = 0;
  Retry = false;
  if (!IsSafeRelativeName(Name))
    return TryFormat(_("Invalid file name: \"%s\""), {Name});
  const QString source = CombinePath(FJob.Base, Name);
  const QString dest = TargetName(FJob, source);

  QStringList noComp = FJob.NoComp.split(u',', Qt::SkipEmptyParts);
  const QString ext = GetExtensionPart(source);
  bool compressible = true;
  for (const QString &e : noComp)
    if (e.trimmed().compare(ext, Qt::CaseInsensitive) == 0)
      compressible = false;
  TCopyOptions options{coOverwrite, coAttributes, coTimeStamp};
  QString suffix;
  if (FJob.Compress == 1) {
    if (compressible) {
      options.Include(coCompress);
      suffix = QStringLiteral(".gz");
    }
  } else if (FJob.Compress == 2) {
    if (compressible)
      options.Include(coCompress);
    options.Include(coZipCompress);
    suffix = QStringLiteral(".zip");
  }

  const QString folder = GetParentDirectory(dest);
  QDir().mkpath(folder);  // a failure shows in the copy
  const QString final = dest + suffix;
  const bool existed = EntryExists(final);
  QString target = final;
  if (existed) {
    target = ReserveTempName(folder);
    if (target.isEmpty()) {
      Retry = EntryExists(source);
      return GetCopyErrorText(ecError | ceCreateFile);
    }
  }

  int code;
  {
    std::unique_ptr<TWinCopyThread> worker(
        new TWinCopyThread(source, target, nullptr, options, DefaultWorkerBufferSize));
    worker->Start();
    worker->wait();  // no progress handler: nothing waits for this thread's owner
    code = worker->Done() ? worker->ErrorCode() : (ecError | ceWriteFile);
  }
  // A warning tells that the data were written and a finishing step (time stamp, attributes)
  // failed: the copy takes its place and the warning is shown.
  const bool written = code == 0 || (code & CopyErrorClassMask) == ecWarning;
  QString warning = code != 0 && written ? GetCopyErrorText(code) : QString();
  if (!written) {
    if (existed)
      DeleteExistingFileXL(target, true);
    Retry = EntryExists(source);
    return GetCopyErrorText(code);
  }
  if (!existed)
    return warning;

  auto fail = [&](const QString &Text) {
    DeleteExistingFileXL(target, true);
    Retry = EntryExists(source);
    return Text;
  };
  if (FJob.Retain <= 0) {
    // No versions kept: the new copy replaces the old one in one step.
    if (int e = ReplaceFileXL(target, final))
      return fail(StepError("Could not rename temporary file to \"%s\": %s", final, e));
    return warning;
  }
  for (int k = FJob.Retain; k >= 2; --k) {
    const QString older = VersionName(dest, k, suffix);
    const QString newer = VersionName(dest, k - 1, suffix);
    if (!EntryExists(newer))
      continue;
    if (int e = DeleteExistingFileXL(older, true))
      return fail(StepError("Could not delete old version \"%s\": %s", older, e));
    if (int e = RenameFileXL(newer, older))
      return fail(StepError("Could not move previous version to \"%s\": %s", older, e));
    ++Versions;
  }
  const QString bak1 = VersionName(dest, 1, suffix);
  if (int e = DeleteExistingFileXL(bak1, true))
    return fail(StepError("Could not delete old version \"%s\": %s", bak1, e));
  if (int e = RenameFileXL(final, bak1))
    return fail(StepError("Could not move previous version to \"%s\": %s", bak1, e));
  ++Versions;
  if (int e = RenameFileXL(target, final)) {
    // The previous version goes back to its name.
    RenameFileXL(bak1, final);
    --Versions;
    return fail(StepError("Could not rename temporary file to \"%s\": %s", final, e));
  }
  return warning;
}

void TBackupThread::run()
{
  QStringList retry;
  for (qsizetype i = 0; i < FJob.Files.size(); ++i) {
    if (FCancel) {
      retry += FJob.Files.mid(i);
      break;
    }
    const QString &name = FJob.Files[i];
    int versions = 0;
    bool again = false;
    QString error = BackupFile(name, versions, again);
    if (again)
      retry += name;
    if (FSendMsg)
      FSendMsg(BackupResultLine(FJob.Id, CombinePath(FJob.Base, name), FJob.Dest, versions, error));
  }
  FFinished = true;
  if (FDone)
    FDone(retry);
}
