#include "engine/workers/zipread.h"

#include "core/crypt.h"
#include "core/filestream.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/littleendian.h"
#include "engine/formats/zip/zipnames.h"
#include "engine/workers/copythread.h"
#include "engine/workers/workerwait.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

using namespace zipformat;

namespace {

// Open a file for the free routines as every backup file is opened: never through a symbolic
// link, never waiting for the writer of a pipe, only a regular file. Raises EExtFileStreamError.
std::unique_ptr<TExtFileStream> OpenForInfo(const QString &FileName)
{
  return OpenListedSource(FileName);
}

// Positions Stream at its start; false when it cannot.
bool SeekToStart(TStream &Stream)
{
  try {
    Stream.SetPosition(0);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// The failure of ReadDirectory: "Error reading from "<ZipName>"" with class Error and Message.
[[noreturn]] void RaiseReadError(const QString &ZipName, int Message,
                                 const QString &SysMsg = QString())
{
  throw EZipError(TryFormat(U_("Error reading from \"%s\""), {ZipName}), ecError | Message,
                  SysMsg);
}

}  // namespace

// ---- Exception ------------------------------------------------------------------------------

EZipError::EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg)
    : Exception(ErrString), FZipError(ErrCode | eaZip), FSysErrorMsg(ASysErrMsg)
{
}

// ---- Free routines ----------------------------------------------------------------------------

int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info)
{
  if (!platform::IsNonFolder(FileName))
    return 2;
  int result = 2;
  {
    // A backup file as it stands: never read through a link.
    const std::unique_ptr<TExtFileStream> stream = OpenListedSource(FileName);
    Info.UnixTime = uint32_t(QDateTime::currentSecsSinceEpoch());
    Info.Count = GetZipEntryCount(*stream);
    // the name as its directory entry's system stored it (a Unix writer's bytes are kept)
    const int host = Info.Count == 1 ? GetZipFirstEntryHost(*stream) : ZipHostUnknown;
    TZipFileInfo member;
    if (Info.Count > 0 && SeekToStart(*stream) && ReadZipLocalHeader(*stream, member, host)) {
      Info.Filename = member.Filename;
      Info.UnixTime = uint32_t(DosTimeToUnixTime(member.TimeStamp));
      Info.Encrypted = (member.Flag & FlagEncrypted) != 0;
      Info.CSize = member.CSize;
      Info.USize = member.USize;
      Info.EncMode = member.KeyMode;
      // the member's name becomes the restored file's name: only a safe one marks the file as
      // the writers' single-member file
      const bool single = Info.Count == 1 && (member.Flag & FlagSingleFile) != 0 &&
                          IsSafeZipMemberName(member.Filename) && !member.Filename.endsWith(u'/');
      result = single ? 0 : 1;
    }
  }
  if (result != 2)
    Info.Attr = uint16_t(FileAttributes(FileName) & 0xFFFF);
  return result;
}

bool GetZipEncryptionInfo(const QString &FileName, int &KeyMode)
{
  KeyMode = -1;
  QString first = FileName;
  if (GetZipDiskCount(FileName) > 0) {
    first = FindZipSegment(FileName, 0);
    if (first.isEmpty())
      return false;  // the first segment is missing
  }
  // a segment is read as it stands, never through a link
  std::unique_ptr<TExtFileStream> stream =
      first == FileName ? OpenForInfo(first) : OpenListedSource(first);
  try {
    uint8_t mark[4];
    if (stream->ReadFully(mark, 4) != 4 ||
        (le::Get32(mark) != SpanningSig && le::Get32(mark) != SingleSegmentSig))
      stream->SetPosition(0);
  } catch (const std::exception &) {
    return false;
  }
  TZipFileInfo member;
  if (!ReadZipLocalHeader(*stream, member))
    return false;
  KeyMode = member.KeyMode;
  return (member.Flag & FlagEncName) != 0;
}

int GetZipDiskCount(const QString &FileName)
{
  auto stream = OpenForInfo(FileName);
  return GetZipLastDisk(*stream);
}

QString ZipSegmentName(const QString &ZipName, int Index)
{
  return ChangeFileExtension(ZipName,
                             QLatin1Char('z') + QString::number(Index + 1).rightJustified(2, u'0'));
}

QString FindZipSegment(const QString &ZipName, int Index)
{
  // Anything at the exact name is the segment (a link, a pipe or a folder too: opening it says
  // what it is); of the names that differ in case only what is no folder counts.
  const auto present = [](const QString &Name) { return platform::IsNonFolder(Name, false); };
  const QString exact = ZipSegmentName(ZipName, Index);
  platform::FileStatus status;
  if (platform::StatusOf(exact, status, false))
    return exact;
  const qsizetype slash = exact.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QStringLiteral(".") : exact.left(slash + 1);
  const QString wanted = exact.mid(slash + 1);
  const QString prefix = slash < 0 ? QString() : folder;
  for (const QString &name : platform::FolderNames(folder, platform::lfFiles))
    if (name.compare(wanted, Qt::CaseInsensitive) == 0 && present(prefix + name))
      return prefix + name;
  return QString();
}

// ---- TZip -------------------------------------------------------------------------------------

TZip::TZip(const QString &ZipName, const TArchivePassword &Password, int ABufSize, uint16_t AMode)
    : TZip(std::make_unique<TZipStream>(ZipName, AMode), ZipName, Password, ABufSize)
{
}

TZip::TZip(std::unique_ptr<TZipStream> Stream, const QString &ZipName,
           const TArchivePassword &Password, int ABufSize)
    : FBufferSize(ABufSize < 1 ? DefaultWorkerBufferSize : uint32_t(ABufSize)),
      FStream(std::move(Stream)),
      ZName(ZipName)
{
  fZipTmpDir = PrivateTempDir();
  InitEncryption(Password);
}

TZip::~TZip() = default;

void TZip::InitEncryption(const TArchivePassword &Password)
{
  FEncryption.reset();
  FEncrypt = false;
  if (Password.IsEmpty())
    return;
  FEncryption = std::make_unique<TEncryption>(Password, FBufferSize);
  FEncrypt = true;
  PkExtraCrypt.Mode = uint8_t(FEncryption->KeyMode());
}

void TZip::SetOnProgress(TFileProgressEvent Handler)
{
  FOnProgress = std::move(Handler);
}

int64_t TZip::FilePosition() const
{
  return FStream->Position();
}

void TZip::SetFilePosition(int64_t Value)
{
  FStream->SetPosition(Value);
}

int TZip::CopyToZip(TZip &AZip, int64_t SLength)
{
  QString message;
  return CopyStreamThreaded(*FStream, *AZip.FStream, SLength, false, message);
}

int TZip::OpenSegment(int Index, TZipSegment &Stream)
{
  if (Index == FCurSeg) {
    Stream.Borrow(*FStream);
    return 0;
  }
  Stream.Reset();
  if (Index < 0 || Index > FCurSeg) {
    FSegmentWhy.clear();
    return ceReadZipSegment;
  }
  std::unique_ptr<TStream> file = OpenSegmentFile(Index);
  if (!file)
    return ceReadZipSegment;
  Stream.Own(std::move(file));
  return 0;
}

std::unique_ptr<TStream> TZip::OpenSegmentFile(int Index)
{
  FSegmentWhy.clear();
  const auto noted = FSegmentFiles.find(Index);
  const QString name =
      noted != FSegmentFiles.end() ? noted->second.Name : FindZipSegment(ZName, Index);
  if (name.isEmpty()) {
    FSegmentWhy = TryFormat(
        U_("Cannot open file \"%s\". %s"),
        {ZipSegmentName(ZName, Index), SystemErrorOnlyText(platform::ERROR_FILE_NOT_FOUND)});
    return nullptr;
  }
  try {
    platform::FileStatus opened;
    std::unique_ptr<TStream> stream = OpenListedSource(
        name, noted != FSegmentFiles.end() ? &noted->second.Status : nullptr, opened);
    if (noted == FSegmentFiles.end())
      FSegmentFiles[Index] = TSegmentFile{name, opened};
    return stream;
  } catch (const EStreamError &e) {
    // A file that is no longer the one noted is named here; a failed open names itself.
    FSegmentWhy = e.ErrorCode() == platform::ERROR_OPEN_FAILED
                      ? QStringLiteral("\"%1\" %2").arg(name, e.Message())
                      : e.Message();
  } catch (const std::exception &e) {
    FSegmentWhy = ExceptionText(e);
  }
  return nullptr;
}

void TZip::NoteSegmentFiles(int Last)
{
  // The folder is listed once and only the names it holds are looked at: the number of disks
  // comes from the archive and may be anything up to 2^31. The exact name counts, whatever
  // stands there; else the first name (in name order) that differs in case only and is no
  // folder (FindZipSegment).
  const QString first = ZipSegmentName(ZName, 0);
  const qsizetype slash = first.lastIndexOf(u'/');
  const QString prefix = slash < 0 ? QString() : first.left(slash + 1);
  const QString stem = first.mid(slash + 1).chopped(2);  // "name.z"
  std::map<int, QString> variants;
  for (const QString &name : platform::FolderNames(slash < 0 ? QStringLiteral(".") : prefix)) {
    if (name.size() < stem.size() + 2 || !name.startsWith(stem, Qt::CaseInsensitive))
      continue;
    bool number = false;
    const int disk = name.mid(stem.size()).toInt(&number) - 1;
    if (!number || disk < 0 || disk >= Last || FSegmentFiles.count(disk))
      continue;
    const QString wanted = ZipSegmentName(ZName, disk).mid(slash + 1);
    platform::FileStatus status;
    if (name == wanted) {
      if (platform::StatusOf(prefix + name, status, false))
        FSegmentFiles[disk] = TSegmentFile{prefix + name, status};
    } else if (name.compare(wanted, Qt::CaseInsensitive) == 0 && !variants.count(disk) &&
               platform::StatusOf(prefix + name, status, false) && !S_ISDIR(status.Mode)) {
      variants[disk] = prefix + name;
    }
  }
  for (const auto &[disk, name] : variants) {
    platform::FileStatus status;
    if (!FSegmentFiles.count(disk) && platform::StatusOf(name, status, false))
      FSegmentFiles[disk] = TSegmentFile{name, status};
  }
}

int TZip::NextSegment(int &Index, TZipSegment &Stream)
{
  Stream.Reset();
  ++Index;
  if (Index == FCurSeg) {
    try {
      FStream->SetPosition(0);
    } catch (const std::exception &) {
      return ceReadZipSegment;
    }
    Stream.Borrow(*FStream);
    return 0;
  }
  return OpenSegment(Index, Stream);
}

bool TZip::DecryptName(const QByteArray &Buffer, QByteArray &Name)
{
  if (Name.isEmpty() || !FEncryption)
    return false;
  TMemoryStream source(Buffer);
  TMemoryStream plain;
  if (!FEncryption->DecryptStream(source, &plain, Buffer.size(), false))
    return false;
  const QByteArray &text = plain.Data();
  le::TReader reader(reinterpret_cast<const uint8_t *>(text.constData()), text.size());
  const uint16_t length = reader.U16();
  const QByteArray name = reader.Bytes(length);
  if (reader.Overrun())
    return false;
  Name = name;
  return true;
}

int TZip::CopyStreamThreaded(TStream &Source, TStream &Dest, int64_t Length, bool SpeedLimit,
                             QString &SysErrMsg)
{
  auto worker =
      std::make_unique<TCopyStreamThread>(Source, Dest, Length, SpeedLimit, FBufferSize, FPriority);
  SetZipTempDir(fZipTmpDir);
  worker->SetOnProgress(FOnProgress);
  RunWorkerAndWait(*worker);
  SysErrMsg = worker->SysErrorMsg();
  return CopyErrorMessage(worker->ErrorCode());
}

void TZip::SetZipTempDir(const QString &Dir)
{
  if (!Dir.isEmpty() && platform::IsFolder(Dir))
    fZipTmpDir = AddPathDelimiter(Dir);
  else
    fZipTmpDir = PrivateTempDir();
}

// ---- The disks of a read archive ------------------------------------------------------------

class TZipRead::TDisks : public TZipDisks {
 public:
  explicit TDisks(TZipRead &Zip) : FZip(Zip) {}

  int64_t DiskSize(uint32_t Disk) override { return FZip.DiskSize(Disk); }
  int OpenDisk(int Index, TZipSegment &Segment) override { return FZip.OpenSegment(Index, Segment); }
  int NextDisk(int &Index, TZipSegment &Segment) override
  {
    return FZip.NextSegment(Index, Segment);
  }
  std::unique_ptr<TStream> OpenSegmentFile(uint32_t Disk) override
  {
    return Disk <= uint32_t(INT32_MAX) ? FZip.OpenSegmentFile(int(Disk)) : nullptr;
  }

 private:
  TZipRead &FZip;
};

// ---- TZipRead ---------------------------------------------------------------------------------

// The archive file ZipName opened as a backup file is opened (OpenListedDescriptor).
static std::unique_ptr<TZipStream> OpenArchiveFile(const QString &ZipName,
                                                   const platform::FileStatus *Listed)
{
  platform::FileStatus opened;
  return std::make_unique<TZipStream>(OpenListedDescriptor(ZipName, Listed, opened), ZipName);
}

TZipRead::TZipRead(const QString &ZipName, const TArchivePassword &Password, int ABufSize,
                   const platform::FileStatus *Listed)
try : TZip(OpenArchiveFile(ZipName, Listed), ZipName, Password, ABufSize) {
  platform::ReadOpenFileStatus(FStream->Handle(), FOpened);
} catch (const EStreamError &E) {
  throw EZipError(TryFormat(U_("Error opening \"%s\""), {ZipName}), ecError | ceOpenFile,
                  E.Message());
}

TZipRead::~TZipRead()
{
  ClearFileList();
}

QString TZipRead::Filename(int Index) const
{
  if (Index < 0 || Index >= FileList.Count())
    return QString();
  return FileList.Strings(Index);
}

bool TZipRead::IsEncrypted(int Index) const
{
  if (Index < 0 || Index >= FileList.Count())
    return false;
  return (FileList.Member(Index).GpFlag & FlagEncrypted) != 0;
}

int64_t TZipRead::DiskSize(uint32_t Disk)
{
  if (auto it = FDiskSizes.find(Disk); it != FDiskSizes.end())
    return it->second;
  int64_t size = -1;
  if (Disk == uint32_t(FCurSeg)) {
    try {
      size = FStream->Size();
    } catch (const std::exception &) {
    }
  } else if (Disk < uint32_t(FCurSeg)) {
    // the size of the file that is read, never of what a link leads to
    if (const std::unique_ptr<TStream> file = OpenSegmentFile(int(Disk))) {
      try {
        size = file->Size();
      } catch (const std::exception &e) {
        FSegmentWhy = ExceptionText(e);
      }
    }
  }
  FDiskSizes[Disk] = size;
  return size;
}

void TZipRead::ReadDirectory(const TGetNumStrProc &Callback)
{
  ClearFileList();
  FDiskSizes.clear();
  // The segments are noted anew: what stands at their names now is what is read.
  FSegmentFiles.clear();
  // A segment's failure names the segment and the reason.
  const auto raise = [this](int Result, const QString &SysMessage = QString()) {
    RaiseReadError(ZName, Result, Result == ceReadZipSegment ? FSegmentWhy : SysMessage);
  };

  TDisks disks(*this);
  TZipDirectoryReader reader(*FStream, disks);
  if (int r = reader.FindRecords())
    raise(r);
  FNumSeg = int(reader.LastDisk());
  FCurSeg = FNumSeg;
  NoteSegmentFiles(FNumSeg);
  if (int r = reader.CheckExtent())
    raise(r);
  bod = reader.DirOffset();

  TZipNameDecrypter decrypter;
  if (FEncrypt)
    decrypter = [this](const QByteArray &Buffer, QByteArray &Name) {
      return DecryptName(Buffer, Name);
    };
  QString sysMessage;
  const int result = reader.ReadEntries(
      FileList, decrypter,
      [&](int Index, const QString &Name) {
        if (FOnReadDirStatus)
          FOnReadDirStatus(Index, Name);
        if (Callback)
          Callback(Index, Name);
      },
      sysMessage);
  if (result != 0)
    raise(result, sysMessage);
}
