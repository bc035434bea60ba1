#include "engine/workers/zipextract.h"

#include "core/crypt.h"
#include "core/exceptions.h"
#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/files/targetplace.h"
#include "engine/workers/copythread.h"
#include "engine/workers/targetstream.h"
#include "engine/workers/workerwait.h"
#include "engine/workers/zipthreads.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

using namespace zipformat;

namespace {

// A member that runs across segments is assembled in memory up to this size.
constexpr int64_t MaxMemorySegmentedSize = 52428800;

// The system message of a failed local-header read: the text of the error the system reported,
// none when it reported nothing (the header itself is wrong).
QString HeaderFailureText(int Errno)
{
  if (Errno == 0)
    return QString();
  errno = Errno;
  return LastSystemErrorText();
}

QString ReadingFrom(const QString &ZipName)
{
  return TryFormat(U_("Error reading from \"%s\""), {ZipName});
}

// A stream lent to a worker: it stays its owner's.
std::shared_ptr<TStream> Lent(TStream &Stream)
{
  return std::shared_ptr<TStream>(&Stream, [](TStream *) {});
}

}  // namespace

// ---- Paths of members -------------------------------------------------------------------------

QString ZipMemberPath(const QString &DestDir, const QString &Name)
{
  QString name = Name;
  name.replace(u'\\', u'/');
  if (name.endsWith(u'/'))
    name.chop(1);
  if (!IsSafeRelativeName(name))
    return QString();
  return CombinePath(DestDir, name);
}

QString ExtractZipMember(TZipRead &Zip, int Index, const QString &DestDir, bool ResetArchiveBit)
{
  if (Index < 0 || Index >= Zip.Directory().Count())
    throw EZipError(ReadingFrom(Zip.ZipName()), ecError | ceReadFile);
  const QString name = Zip.Directory().Strings(Index);
  const TZipMember &entry = Zip.Directory().Member(Index);
  const QString path = entry.UnsafeName ? QString() : ZipMemberPath(DestDir, name);
  if (path.isEmpty())
    throw EZipError(ReadingFrom(Zip.ZipName()), ecError | ceInvalidZip,
                    TryFormat(U_("Unsafe member name \"%s\""), {ReadableName(name)}));
  // a file whose other stored name reads like an earlier one's would overwrite that file
  if (entry.Duplicate)
    throw EZipError(
        ReadingFrom(Zip.ZipName()), ecError | ceFileExists,
        TryFormat(U_("Member name \"%s\" occurs more than once"), {ReadableName(name)}));
  // The destination folder is the user's choice: made as given (links followed) when missing.
  if (!DestDir.isEmpty() && !platform::MakeFolders(DestDir))
    throw EZipError(ReadingFrom(Zip.ZipName()), ecError | ceCreateDirectory,
                    LastSystemErrorText());
  QString relative = name;
  relative.replace(u'\\', u'/');
  if (relative.endsWith(u'/'))
    relative.chop(1);
  if (entry.IsDir) {
    TTargetPlace place;
    QString message;
    if (OpenTargetPlace(DestDir, relative, true, true, place, message) != 0)
      throw EZipError(ReadingFrom(Zip.ZipName()), ecError | ceCreateDirectory, message);
  } else {
    Zip.ExtractBelow(Index, DestDir, relative, ResetArchiveBit);
  }
  return path;
}

QString OlderVersionText(const TZipFileList &Directory, int Index)
{
  const QString time =
      QDateTime::fromSecsSinceEpoch(DosTimeToUnixTime(Directory.Member(Index).TimeStamp))
          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  return TryFormat(U_("Older version of \"%s\" (%s) left"),
                   {ReadableName(Directory.Strings(Index)), time});
}

// ---- Running a worker ---------------------------------------------------------------------------

int TZipRead::RunWorker(std::unique_ptr<TZipReadThread> Worker, QString &SysErrMsg)
{
  // ZipThread names the worker exactly while it may be cancelled.
  struct TRunning {
    TZipReadThread *&Slot;
    ~TRunning() { Slot = nullptr; }
  } running{ZipThread};
  ZipThread = Worker.get();

  // Every 10 ms OnTimeout is asked; true cancels the worker, which then ends after the block in
  // hand.
  bool timedOut = false;
  auto tick = [&] {
    bool stop = false;
    try {
      stop = !timedOut && FOnTimeout && !Worker->Done() && FOnTimeout();
    } catch (...) {
      // nothing leaves through the event loop; a failing handler does not end the wait
    }
    if (stop) {
      timedOut = true;
      Worker->CancelThread();
    }
  };
  RunWorkerAndWait(*Worker, tick, 10);
  const int code = Worker->ErrorCode();
  SysErrMsg = Worker->SysErrorMsg();
  ZipThread = nullptr;
  Worker.reset();
  int message = CopyErrorMessage(code);
  if (timedOut && message == ceUserBreak)
    message = ceTimeout;
  return message;
}

void TZipRead::Cancel()
{
  if (ZipThread && !ZipThread->Done())
    ZipThread->CancelThread();
}

// ---- Internal operations ------------------------------------------------------------------------

int TZipRead::MemberHeader(TStream &Stream, const TPkHeader &pkHeader, TZipFileInfo &Info,
                           QString &SysErrMsg)
{
  errno = 0;
  if (!ReadMemberHeader(Stream, pkHeader, Info)) {
    SysErrMsg = HeaderFailureText(errno);
    return ceReadFile;
  }
  // Some writers put another name into the local header than into the directory; the
  // directory's name counts, as for other tools, and the difference is told (an encrypted name
  // stands in the directory alone: the local header has a placeholder).
  if (!(pkHeader.GpFlag & FlagEncName) && Info.RawName != pkHeader.FName && FOnWarning)
    FOnWarning(TryFormat(U_("File name in directory \"%s\" and header \"%s\" differ"),
                         {ReadableName(NameFromNative(pkHeader.FName)),
                          ReadableName(NameFromNative(Info.RawName))}));
  return 0;
}

bool TZipRead::ReadMemberHeader(TStream &Stream, const TPkHeader &pkHeader, TZipFileInfo &Info)
{
  bool read = false;
  try {
    Stream.SetPosition(pkHeader.Offset);
    read = ReadZipLocalHeader(Stream, Info);
  } catch (const std::exception &) {
    read = false;
  }
  if (FEncryption)
    FEncryption->SetKeyMode(Info.KeyMode);
  if (read && (Info.Flag & FlagDataDescriptor)) {
    Info.Crc = pkHeader.CRC;
    Info.USize = pkHeader.USize;
    Info.CSize = pkHeader.CSize;
  }
  return read;
}

int TZipRead::RunMemberWorker(TMemberJob Job, TStream &Source, std::shared_ptr<TStream> Stream,
                              const TZipFileInfo &Info, QString &SysErrMsg)
{
  std::unique_ptr<TZipReadThread> worker;
  if (Job == TMemberJob::Compare)
    worker = std::make_unique<TZipCompareThread>(Source, std::move(Stream), FEncryption.get(),
                                                 Info, true, !FIsTemp, FBufferSize, FPriority,
                                                 FOnProgress);
  else
    worker = std::make_unique<TZipReadThread>(Source, std::move(Stream), FEncryption.get(), Info,
                                              true, !FIsTemp, FBufferSize, FPriority,
                                              FOnProgress);
  return RunWorker(std::move(worker), SysErrMsg);
}

int TZipRead::ProcessMember(TMemberJob Job, const TPkHeader &pkHeader,
                            std::shared_ptr<TStream> Stream, QString &SysErrMsg)
{
  if (FNumSeg >= 1 && int64_t(pkHeader.Segment) != FCurSeg)
    return SegmentedMember(Job, pkHeader, std::move(Stream), SysErrMsg);
  TZipFileInfo info;
  if (int r = MemberHeader(*FStream, pkHeader, info, SysErrMsg))
    return r;
  return RunMemberWorker(Job, *FStream, std::move(Stream), info, SysErrMsg);
}

int TZipRead::SegmentedMember(TMemberJob Job, const TPkHeader &pkHeader,
                              std::shared_ptr<TStream> Stream, QString &SysErrMsg)
{
  // the segment where the member starts (found by its exact name, else without regard to case)
  int disk = pkHeader.Segment > uint32_t(FCurSeg) ? -1 : int(pkHeader.Segment);
  TZipSegment segment;
  if (int r = OpenSegment(disk, segment)) {
    SysErrMsg = FSegmentWhy;
    return r;
  }
  TZipFileInfo info;
  if (int r = MemberHeader(*segment.Stream(), pkHeader, info, SysErrMsg))
    return r;
  int64_t position = 0, size = 0;
  try {
    position = segment.Stream()->Position();
    size = segment.Stream()->Size();
  } catch (const std::exception &e) {
    SysErrMsg = ExceptionText(e);
    return ceReadFile;
  }
  // A read from a segment that failed while the segment's size changed under it says so, and
  // which segment it was.
  const auto changed = [&](int Result, int64_t SizeAtStart) {
    if (Result != ceReadFile)
      return Result;
    int64_t now = -1;
    try {
      now = segment.Stream()->Size();
    } catch (const std::exception &) {
    }
    const auto noted = FSegmentFiles.find(disk);
    if (now != SizeAtStart && noted != FSegmentFiles.end())
      SysErrMsg =
          QStringLiteral("\"%1\" %2").arg(noted->second.Name, U_("Source changed during the copy"));
    return Result;
  };
  // the member lies wholly in its segment: its data end before the segment does
  if (info.CSize < size - position)
    return changed(RunMemberWorker(Job, *segment.Stream(), std::move(Stream), info, SysErrMsg),
                   size);

  // it reaches or passes the end of the segment: its data are put together first
  std::unique_ptr<TStream> buffer;
  if (std::max(pkHeader.USize, info.CSize) > MaxMemorySegmentedSize) {
    try {
      buffer = std::make_unique<TPrivateTempStream>(QStringLiteral("zip"));
    } catch (const std::exception &e) {
      SysErrMsg = ExceptionText(e);
      return ceCreateFile;
    }
  } else {
    buffer = std::make_unique<TMemoryStream>();
  }
  int64_t have = size - position;
  int result =
      changed(CopyStreamThreaded(*segment.Stream(), *buffer, have, false, SysErrMsg), size);
  // NextSegment fails behind the archive file, so this ends with the last disk
  while (result == 0 && have < info.CSize) {
    if ((result = NextSegment(disk, segment))) {
      SysErrMsg = FSegmentWhy;
      break;
    }
    int64_t next = 0;
    try {
      next = segment.Stream()->Size();
    } catch (const std::exception &e) {
      SysErrMsg = ExceptionText(e);
      result = ceReadFile;
      break;
    }
    const int64_t n = std::min(info.CSize - have, next);
    result = changed(CopyStreamThreaded(*segment.Stream(), *buffer, n, false, SysErrMsg), next);
    have += n;
  }
  segment.Reset();
  if (result == 0) {
    try {
      buffer->SetPosition(0);
    } catch (const std::exception &e) {
      SysErrMsg = ExceptionText(e);
      result = ceReadFile;
    }
  }
  if (result == 0)
    result = RunMemberWorker(Job, *buffer, std::move(Stream), info, SysErrMsg);
  return result;  // the buffer, and with it its file, goes here
}

// ---- Public operations --------------------------------------------------------------------------

std::optional<TPkHeader> TZipRead::CheckedEntry(int Index)
{
  if (Index < 0 || Index >= FileList.Count())
    return std::nullopt;
  std::optional<TPkHeader> entry(FileList.Header(Index));
  // only AES is read: a password would not help with another encryption
  CheckSupported(*entry);
  if ((entry->GpFlag & FlagEncrypted) && !FEncrypt)
    throw EZipError(ReadingFrom(ZName), ecError | ceDecryptionFailed);
  return entry;
}

void TZipRead::CheckSupported(const TPkHeader &pkHeader) const
{
  const QString why = ZipMemberUnsupportedText(pkHeader.GpFlag, pkHeader.CompMethod,
                                               pkHeader.HasAesField, pkHeader.EncMeth);
  if (!why.isEmpty())
    throw EZipError(ReadingFrom(ZName), ecError | ceUnsupportedFormat, why);
}

bool TZipRead::IsArchiveFile(const QString &FileName) const
{
  platform::FileStatus dest, archive;
  if (!platform::StatusOf(FileName, dest))
    return false;
  // the archive file and the segment files noted when the directory was read (never one
  // look-up for each disk the archive claims)
  QStringList names{ZName};
  for (const auto &[disk, segment] : FSegmentFiles)
    names << segment.Name;
  for (const QString &name : std::as_const(names))
    if (platform::StatusOf(name, archive) && archive.Device == dest.Device &&
        archive.Inode == dest.Inode)
      return true;
  return false;
}

void TZipRead::ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename,
                             bool ResetArchiveBit, const QString &DestDir)
{
  const QString dest = DestDir.isEmpty() ? DestFilename : CombinePath(DestDir, DestFilename);
  CheckSupported(pkHeader);
  // the archive (or one of its segments) is never replaced by what is read from it
  if (IsArchiveFile(dest))
    throw EZipError(TryFormat(U_("Error writing to \"%s\""), {dest}),
                    ecError | ceFileExists, U_("The target is the archive being read"));
  int message = 0;
  QString sysMsg;
  std::shared_ptr<TWriteFileStream> file;
  try {
    if (DestDir.isEmpty())
      file = std::make_shared<TWriteFileStream>(dest, true, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    else
      file = NewWriteStreamBelow(DestDir, DestFilename,
                                 TBelowOptions{true, FILE_FLAG_SEQUENTIAL_SCAN, true});
  } catch (const std::exception &e) {
    message = ceCreateFile;
    sysMsg = ExceptionText(e);
  }
  if (message == 0)
    message = ProcessMember(TMemberJob::Extract, pkHeader, file, sysMsg);
  // complete: the new file takes the destination's name
  if (message == 0) {
    try {
      file->Close();
    } catch (const copythread::EWriteFileStreamError &e) {
      message = e.ErrorCode() == int(platform::ERROR_DISK_FULL) ? ceLowDiskSpace : ceWriteFile;
      sysMsg = e.Message();
    }
  }
  // The time and the attributes go through the new file's descriptor before it takes its name
  // (renaming and linking keep them), so nothing put at the name meanwhile receives them. A
  // device written in place keeps its own. The first failure is a warning once the file has
  // its name.
  uint32_t timeError = 0, attrError = 0;
  if (message == 0 && !file->InPlace()) {
    timeError = FileSetDosDate(file->FileHandle(), int32_t(pkHeader.TimeStamp));
    uint32_t attr = pkHeader.Attr;
    if (ResetArchiveBit)
      attr &= ~uint32_t(FILE_ATTRIBUTE_ARCHIVE);
    if (timeError == 0)
      attrError = FileSetAttr(file->FileHandle(), attr);
  }
  if (message == 0) {
    try {
      file->Commit();
    } catch (const std::exception &e) {
      message = ceRenameTempFile;
      sysMsg = ExceptionText(e);
    }
  }
  file.reset();  // not committed: the new file goes, an existing destination stays as it was
  if (message != 0) {
    FErrorFlag = message == ceWriteFile || message == ceLowDiskSpace;
    // a failure of the target names the target, one of the member the archive
    const bool target = FErrorFlag || message == ceCreateFile || message == ceSetAttributes ||
                        message == ceRenameTempFile;
    throw EZipError(target ? TryFormat(U_("Error writing to \"%s\""), {dest})
                           : ReadingFrom(ZName),
                    ecError | message, sysMsg);
  }

  if (timeError)
    throw EZipError(TryFormat(U_("Error setting timestamps of \"%s\""), {dest}),
                    ecWarning | ceSetTimestamp, SystemErrorText(timeError));
  if (attrError)
    throw EZipError(TryFormat(U_("Error setting attributes of \"%s\""), {dest}),
                    ecWarning | ceSetAttributes, SystemErrorText(attrError));
}

void TZipRead::ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit)
{
  const std::optional<TPkHeader> entry = CheckedEntry(Index);
  if (!entry)
    throw EZipError(ReadingFrom(ZName), ecError | ceReadFile);
  ExtractToFile(*entry, DestFilename, ResetArchiveBit);
}

void TZipRead::ExtractBelow(int Index, const QString &DestDir, const QString &Name,
                            bool ResetArchiveBit)
{
  const std::optional<TPkHeader> entry = CheckedEntry(Index);
  if (!entry)
    throw EZipError(ReadingFrom(ZName), ecError | ceReadFile);
  ExtractToFile(*entry, Name, ResetArchiveBit, DestDir.isEmpty() ? QStringLiteral(".") : DestDir);
}

bool TZipRead::ExtractToStream(int Index, TStream &sDest)
{
  if (Index < 0 || Index >= FileList.Count())
    return false;
  const TPkHeader entry = FileList.Header(Index);
  int message = 0;
  QString sysMsg;
  if (FNumSeg >= 1 && int64_t(entry.Segment) != FCurSeg) {
    // the offset counts in the member's own segment file
    message = SegmentedMember(TMemberJob::Extract, entry, Lent(sDest), sysMsg);
  } else {
    try {
      FStream->SetPosition(entry.Offset);
    } catch (const std::exception &e) {
      message = ceReadFile;
      sysMsg = ExceptionText(e);
    }
    if (message == 0)
      message = RunWorker(std::make_unique<TZipReadThread>(*FStream, Lent(sDest), true, !FIsTemp,
                                                           FBufferSize, FPriority, FOnProgress),
                          sysMsg);
  }
  try {
    sDest.SetPosition(0);
  } catch (const std::exception &) {
  }
  if (message != 0)
    throw EZipError(TryFormat(U_("Error extracting from \"%s\""), {ZName}), ecError | message,
                    sysMsg);
  return true;
}

bool TZipRead::ExtractToStream(const QString &Filename, TStream &sDest)
{
  QString name = Filename;
  name.replace(u'\\', u'/');
  const int index = FileList.IndexOf(name);
  return index >= 0 && ExtractToStream(index, sDest);
}

void TZipRead::CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename)
{
  CheckSupported(pkHeader);
  const QString ref = RefFilename;
  int message = 0;
  QString sysMsg;
  std::shared_ptr<TStream> stream;
  // Anything there but a folder is compared with (a device or pipe counts as a file).
  if (platform::IsNonFolder(ref)) {
    try {
      stream = std::make_shared<TExtFileStream>(ref, fmOpenRead | fmShareDenyNone);
    } catch (const std::exception &e) {
      message = ceCreateFile;
      sysMsg = ExceptionText(e);
    }
  } else {
    message = ceFileNotFound;
  }
  if (message == 0)
    message = ProcessMember(TMemberJob::Compare, pkHeader, std::move(stream), sysMsg);
  if (message != 0)
    throw EZipError(TryFormat(U_("Error comparing file from \"%s\" to \"%s\""),
                              {ZName, QFileInfo(RefFilename).fileName()}),
                    ecError | message, sysMsg);
}

void TZipRead::CompareToFile(int Index, const QString &DestFilename)
{
  if (const std::optional<TPkHeader> entry = CheckedEntry(Index))
    CompareToFile(*entry, DestFilename);
}
