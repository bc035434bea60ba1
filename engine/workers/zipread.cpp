#include "engine/workers/zipread.h"

#include "core/codepage.h"
#include "core/crypt.h"
#include "core/filestream.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/workers/copythread.h"
#include "engine/files/filedata.h"
#include "engine/restoreutils.h"
#include "engine/formats/filekinds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// ---- Layout ---------------------------------------------------------------------------------

constexpr uint32_t LocalHeaderSig = 0x04034b50;
constexpr uint32_t DirEntrySig = 0x02014b50;
constexpr uint32_t EndRecordSig = 0x06054b50;
constexpr uint32_t Zip64EndRecordSig = 0x06064b50;
constexpr uint32_t Zip64LocatorSig = 0x07064b50;
constexpr uint32_t SpanningSig = 0x08074b50;
constexpr uint32_t SingleSegmentSig = 0x30304b50;  // "PK00": a split archive of one segment

constexpr int LocalHeaderSize = 30;
constexpr int DirEntrySize = 46;
constexpr int EndRecordSize = 22;
constexpr int Zip64LocatorSize = 20;
constexpr int Zip64EndRecordSize = 56;
constexpr int MaxCommentLength = 0xFFFF;

constexpr uint16_t ExtraZip64 = 0x0001;
constexpr uint16_t ExtraAes = 0x9901;
constexpr uint16_t ExtraEncName = 0x9909;
constexpr uint16_t ExtraUnicodePath = 0x7075;

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagEncName = 0x0100;
constexpr uint16_t FlagUtf8 = 0x0800;
constexpr uint16_t FlagSingleFile = 0x0080;

constexpr uint32_t Marker32 = 0xFFFFFFFF;
constexpr uint16_t Marker16 = 0xFFFF;

uint16_t Le16(const uint8_t *P)
{
  return uint16_t(P[0] | (P[1] << 8));
}

uint32_t Le32(const uint8_t *P)
{
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

uint64_t Le64(const uint8_t *P)
{
  return uint64_t(Le32(P)) | (uint64_t(Le32(P + 4)) << 32);
}

// ---- Names ----------------------------------------------------------------------------------

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const QByteArray &Bytes)
{
  const auto *p = reinterpret_cast<const uint8_t *>(Bytes.constData());
  const qsizetype n = Bytes.size();
  for (qsizetype i = 0; i < n;) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n)
      return false;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Hosts of "version made by" whose names are in an OEM code page: MS-DOS/FAT, OS/2 HPFS, NTFS,
// VFAT. -1 (local headers, which do not tell) counts as another host.
bool IsOemHost(int Host)
{
  return Host == 0 || Host == 6 || Host == 11 || Host == 14;
}

// The text of stored name bytes (see the header for the rules); UnicodeName is the name of a
// matching Info-ZIP Unicode path field, null when there is none.
QString DecodeName(const QByteArray &Bytes, uint16_t Flag, int Host, const QByteArray &UnicodeName)
{
  QString name;
  if (Flag & FlagUtf8)
    name = QString::fromUtf8(Bytes);
  else if (!UnicodeName.isNull())
    name = QString::fromUtf8(UnicodeName);
  else if (!IsOemHost(Host) && IsValidUtf8(Bytes))
    name = QString::fromUtf8(Bytes);
  else
    name = OemToString(Bytes);
  name.replace(u'\\', u'/');
  return name;
}

// The name of an Info-ZIP Unicode path field (version 1, CRC-32 of the stored name, UTF-8 name)
// when its CRC matches Stored; null otherwise.
QByteArray UnicodePathName(const uint8_t *Data, uint16_t Size, const QByteArray &Stored)
{
  if (Size < 5 || Data[0] != 1)
    return QByteArray();
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(Stored.constData()),
                                      uInt(Stored.size())));
  if (crc != Le32(Data + 1))
    return QByteArray();
  return QByteArray(reinterpret_cast<const char *>(Data + 5), Size - 5);
}

// The name as listed: folders separated by "/", without a leading drive or share.
QString ListedName(const QString &Decoded)
{
  return ReplaceControlChars(RemoveDrive(Decoded));
}

// The name of a compression method in the texts of members that are not read.
QString MethodName(uint16_t Method)
{
  const char *name = nullptr;
  switch (Method) {
    case 1: name = "Shrunk"; break;
    case 2: case 3: case 4: case 5: name = "Reduced"; break;
    case 6: name = "Imploded"; break;
    case 9: name = "Deflate64"; break;
    case 10: name = "PKWARE DCL Imploded"; break;
    case 12: name = "bzip2"; break;
    case 14: name = "LZMA"; break;
    case 18: name = "IBM TERSE"; break;
    case 19: name = "IBM LZ77"; break;
    case 20: case 93: name = "Zstandard"; break;
    case 94: name = "MP3"; break;
    case 95: name = "XZ"; break;
    case 96: name = "JPEG"; break;
    case 97: name = "WavPack"; break;
    case 98: name = "PPMd"; break;
    default: break;
  }
  return name ? QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(Method)
              : QString::number(Method);
}

// A member's data as they lie in their disk: at least the local header's fixed part and the
// compressed data. Members whose spans overlap share data (a zip bomb) or are damaged.
struct TMemberSpan {
  uint32_t Disk;
  uint64_t Start;
  uint64_t End;
  int Index;
};

// True when a listed name can become a path below a destination folder (a folder entry without
// its trailing "/").
bool IsSafeMemberName(const QString &Name)
{
  QString check = Name;
  if (check.endsWith(u'/'))
    check.chop(1);
  return IsSafeRelativeName(check);
}

// ---- Reading --------------------------------------------------------------------------------

// Reads exactly Count bytes at Offset; false when the stream ends first or fails.
bool ReadAt(TStream &Stream, int64_t Offset, void *Buffer, int64_t Count)
{
  try {
    Stream.SetPosition(Offset);
    return Stream.ReadFully(Buffer, Count) == Count;
  } catch (const std::exception &) {
    return false;
  }
}

struct TEndRecord {
  int64_t Position = 0;  // of the record in its file
  uint16_t ThisDisk = 0;
  uint16_t DirDisk = 0;
  uint16_t Entries = 0;
  uint32_t DirSize = 0;
  uint32_t DirOffset = 0;

  bool NeedsZip64() const
  {
    return DirOffset == Marker32 || DirSize == Marker32 || Entries == Marker16;
  }
};

// Zero bytes after the end record (and its comment) that are accepted: writers that pad their
// output to a block size (a tape or pipe writer) add up to one block.
constexpr int64_t MaxEndPadding = 65536;

// Finds the end of central directory record: the last 22 bytes of the file, or a record followed
// by exactly the archive comment its length field announces, either of them followed by zero
// bytes only (padding). 0, ceZipSignature (none) or ceReadFile.
int FindEndRecord(TStream &Stream, TEndRecord &End)
{
  int64_t size;
  try {
    size = Stream.Size();
  } catch (const std::exception &) {
    return ceReadFile;
  }
  if (size < EndRecordSize)
    return ceZipSignature;
  const int64_t tailLength =
      std::min<int64_t>(size, EndRecordSize + MaxCommentLength + MaxEndPadding);
  QByteArray tail(tailLength, Qt::Uninitialized);
  if (!ReadAt(Stream, size - tailLength, tail.data(), tailLength))
    return ceReadFile;
  const auto *t = reinterpret_cast<const uint8_t *>(tail.constData());
  // zeros at the end: where the record and its comment may end
  int64_t dataEnd = tailLength;
  while (dataEnd > 0 && t[dataEnd - 1] == 0)
    --dataEnd;
  for (int64_t i = tailLength - EndRecordSize; i >= 0; --i) {
    if (t[i] != 0x50 || Le32(t + i) != EndRecordSig)
      continue;
    const uint8_t *r = t + i;
    const int64_t recordEnd = i + EndRecordSize + Le16(r + 20);
    // "PK\5\6" inside a comment, or a comment length that does not fit; behind the record
    // and its comment only zeros (the comment itself may end with zeros)
    if (recordEnd != tailLength && (recordEnd > tailLength || recordEnd < dataEnd))
      continue;
    if (recordEnd != tailLength && tailLength - recordEnd > MaxEndPadding)
      continue;
    End.Position = size - tailLength + i;
    End.ThisDisk = Le16(r + 4);
    End.DirDisk = Le16(r + 6);
    End.Entries = Le16(r + 10);
    End.DirSize = Le32(r + 12);
    End.DirOffset = Le32(r + 16);
    return 0;
  }
  return ceZipSignature;
}

struct TZip64Locator {
  uint32_t RecordDisk = 0;
  uint64_t RecordOffset = 0;
  uint32_t TotalDisks = 0;

  // The number of the last disk as the locator gives it.
  uint32_t LastDisk() const { return TotalDisks > 0 ? TotalDisks - 1 : 0; }
};

struct TZip64EndRecord {
  uint32_t ThisDisk = 0;
  uint32_t DirDisk = 0;
  uint64_t Entries = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;
};

// The zip64 locator in front of the end record. 0, ceZipSignature or ceReadFile.
int ReadZip64Locator(TStream &Stream, const TEndRecord &End, TZip64Locator &Locator)
{
  if (End.Position < Zip64LocatorSize)
    return ceZipSignature;
  uint8_t b[Zip64LocatorSize];
  if (!ReadAt(Stream, End.Position - Zip64LocatorSize, b, Zip64LocatorSize))
    return ceReadFile;
  if (Le32(b) != Zip64LocatorSig)
    return ceZipSignature;
  Locator.RecordDisk = Le32(b + 4);
  Locator.RecordOffset = Le64(b + 8);
  Locator.TotalDisks = Le32(b + 16);
  return 0;
}

// The zip64 end record at Offset of Stream. 0, ceZipSignature or ceReadFile.
int ReadZip64EndRecord(TStream &Stream, uint64_t Offset, TZip64EndRecord &Record)
{
  int64_t size;
  try {
    size = Stream.Size();
  } catch (const std::exception &) {
    return ceReadFile;
  }
  if (size < Zip64EndRecordSize || Offset > uint64_t(size - Zip64EndRecordSize))
    return ceZipSignature;
  uint8_t b[Zip64EndRecordSize];
  if (!ReadAt(Stream, int64_t(Offset), b, Zip64EndRecordSize))
    return ceReadFile;
  if (Le32(b) != Zip64EndRecordSig)
    return ceZipSignature;
  Record.ThisDisk = Le32(b + 16);
  Record.DirDisk = Le32(b + 20);
  Record.Entries = Le64(b + 32);
  Record.DirSize = Le64(b + 40);
  Record.DirOffset = Le64(b + 48);
  return 0;
}

// The archive's zip64 records from its last file, when the zip64 end record lies in it.
// 0, ceZipSignature or ceReadFile.
int ReadZip64FromLastFile(TStream &Stream, const TEndRecord &End, TZip64Locator &Locator,
                          TZip64EndRecord &Record)
{
  if (int r = ReadZip64Locator(Stream, End, Locator))
    return r;
  if (Locator.RecordDisk != Locator.LastDisk())
    return ceZipSignature;
  return ReadZip64EndRecord(Stream, Locator.RecordOffset, Record);
}

// Open a file for the free routines: read only, sharing allowed; raises EExtFileStreamError.
std::unique_ptr<TExtFileStream> OpenForInfo(const QString &FileName)
{
  CheckRegularSourceFile(SetLongPath(FileName));
  return std::make_unique<TExtFileStream>(SetLongPath(FileName), fmOpenRead | fmShareDenyNone);
}

// The failure of ReadDirectory: "Error reading from "<ZipName>"" with class Error and Message.
[[noreturn]] void RaiseReadError(const QString &ZipName, int Message,
                                 const QString &SysMsg = QString())
{
  throw EZipError(TryFormat(U_("Error reading from \"%s\""), {ZipName}), ecError | Message,
                  SysMsg);
}

}  // namespace

// ---- Records ----------------------------------------------------------------------------------

TPkHeader::TPkHeader(const QByteArray &AName, const QByteArray &AEBuffer, uint32_t AErrCode,
                     uint32_t ADirLength, uint32_t ATimeStamp, uint32_t ACrc, uint16_t AAttr,
                     uint16_t AVersion, uint16_t AFlag, uint16_t AMethod, uint16_t AEncVers,
                     uint16_t AEncMode, uint16_t AEncMeth, uint32_t ASegment, int64_t AOffset,
                     int64_t ACSize, int64_t AUSize)
    : FName(AName),
      EBuffer(AEBuffer),
      ErrCode(AErrCode),
      TimeStamp(ATimeStamp),
      CRC(ACrc),
      PkVersion(AVersion),
      GpFlag(AFlag),
      Attr(AAttr),
      CompMethod(AMethod),
      DirLength(ADirLength),
      Segment(ASegment),
      EncMode(AEncMode),
      EncVers(AEncVers),
      EncMeth(AEncMeth),
      Offset(AOffset),
      CSize(ACSize),
      USize(AUSize)
{
  constexpr int64_t Limit = 0xFFFFFFFFLL;
  Zip64 = Offset > Limit || CSize > Limit || USize > Limit;
  const bool folderName = FName.endsWith('/') || FName.endsWith('\\');
  IsDir = USize == 0 && (folderName || (Attr & 0x10) != 0);
}

TPkHeader::TPkHeader(const TPkHeader &APkHeader, int64_t Ofs)
    : FName(APkHeader.FName),
      ErrCode(APkHeader.ErrCode),
      TimeStamp(APkHeader.TimeStamp),
      CRC(APkHeader.CRC),
      PkVersion(APkHeader.PkVersion),
      GpFlag(APkHeader.GpFlag),
      Attr(APkHeader.Attr),
      CompMethod(APkHeader.CompMethod),
      Tag(APkHeader.Tag),
      DirLength(APkHeader.DirLength),
      Segment(APkHeader.Segment),
      EncMode(APkHeader.EncMode),
      EncVers(APkHeader.EncVers),
      EncMeth(APkHeader.EncMeth),
      Offset(Ofs),
      CSize(APkHeader.CSize),
      USize(APkHeader.USize),
      IsDir(APkHeader.IsDir),
      Zip64(APkHeader.Zip64)
{
}

int TZipFileList::IndexOf(const QString &Name) const
{
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

void TZipFileList::Add(const QString &Name, std::unique_ptr<TPkHeader> Header)
{
  FLines.push_back({Name, std::move(Header)});
}

EZipError::EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg)
    : Exception(ErrString), FZipError(ErrCode | eaZip), FSysErrorMsg(ASysErrMsg)
{
}

// ---- Free routines ----------------------------------------------------------------------------

bool ReadZipLocalHeader(TStream &Stream, TZipFileInfo &Info)
{
  try {
    uint8_t h[LocalHeaderSize];
    if (Stream.ReadFully(h, LocalHeaderSize) != LocalHeaderSize || Le32(h) != LocalHeaderSig)
      return false;
    Info.Flag = Le16(h + 6);
    Info.Method = Le16(h + 8);
    Info.TimeStamp = Le32(h + 10);
    Info.Crc = Le32(h + 14);
    const uint32_t csize = Le32(h + 18);
    const uint32_t usize = Le32(h + 22);
    Info.CSize = csize;
    Info.USize = usize;
    Info.KeyMode = 0;
    Info.AesMethod = 0;
    Info.HasAesField = false;
    Info.AesVersion = 0;
    const uint16_t nameLength = Le16(h + 26);
    const uint16_t extraLength = Le16(h + 28);
    QByteArray name(nameLength, Qt::Uninitialized);
    QByteArray extra(extraLength, Qt::Uninitialized);
    if (Stream.ReadFully(name.data(), nameLength) != nameLength ||
        Stream.ReadFully(extra.data(), extraLength) != extraLength)
      return false;

    QByteArray unicodeName;
    const auto *e = reinterpret_cast<const uint8_t *>(extra.constData());
    for (int pos = 0; pos + 4 <= extraLength;) {
      const uint16_t id = Le16(e + pos);
      const uint16_t size = Le16(e + pos + 2);
      pos += 4;
      if (size > extraLength - pos)
        break;  // a block that does not fit: the rest is not read
      const uint8_t *d = e + pos;
      if (id == ExtraZip64) {
        int p = 0;
        if (usize == Marker32 && p + 8 <= size) {
          Info.USize = int64_t(std::min<uint64_t>(Le64(d + p), INT64_MAX));
          p += 8;
        }
        if (csize == Marker32 && p + 8 <= size)
          Info.CSize = int64_t(std::min<uint64_t>(Le64(d + p), INT64_MAX));
      } else if (id == ExtraAes && size >= 7) {  // as in the directory: the whole field
        Info.HasAesField = true;
        Info.AesVersion = Le16(d);
        Info.KeyMode = d[4];
        Info.AesMethod = Le16(d + 5);
      } else if (id == ExtraUnicodePath) {
        unicodeName = UnicodePathName(d, size, name);
      }
      pos += size;
    }
    Info.Filename = DecodeName(name, Info.Flag, -1, unicodeName);
    Info.RawName = name;
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

QString ZipMemberUnsupportedText(uint16_t Flag, uint16_t Method, bool HasAesField,
                                 uint16_t AesMethod)
{
  constexpr uint16_t FlagStrongEncryption = 0x0040;
  constexpr uint16_t MethodAes = 99;
  if ((Flag & FlagEncrypted) && (Flag & FlagStrongEncryption))
    return U_("PKWARE strong encryption is not supported");
  if ((Flag & FlagEncrypted) && Method != MethodAes)
    return U_("Traditional zip encryption is not supported");
  if (Method == MethodAes) {
    if (!HasAesField)
      return U_("AES encryption without its extra field 0x9901 is not supported");
    Method = AesMethod;
  }
  if (Method != 0 && Method != 8)
    return TryFormat(U_("Compression method %s is not supported"), {MethodName(Method)});
  return QString();
}

int64_t GetZipEntryCount(TStream &Stream)
{
  TEndRecord end;
  if (FindEndRecord(Stream, end) != 0)
    return -1;
  int64_t count = end.Entries;
  if (end.NeedsZip64()) {
    TZip64Locator locator;
    TZip64EndRecord record;
    if (ReadZip64FromLastFile(Stream, end, locator, record) != 0 || record.Entries > INT64_MAX)
      return -1;
    count = int64_t(record.Entries);
  }
  try {
    Stream.SetPosition(0);
  } catch (const std::exception &) {
    return -1;
  }
  return count;
}

int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info)
{
  if (!FileExistsXL(SetLongPath(FileName)))
    return 2;
  int result = 2;
  {
    auto stream = OpenForInfo(FileName);
    Info.UnixTime = uint32_t(QDateTime::currentSecsSinceEpoch());
    Info.Count = GetZipEntryCount(*stream);
    TZipFileInfo member;
    if (Info.Count > 0 && ReadZipLocalHeader(*stream, member)) {
      Info.Filename = ReplaceControlChars(member.Filename);
      Info.UnixTime = uint32_t(DosTimeToUnixTime(member.TimeStamp));
      Info.Encrypted = (member.Flag & FlagEncrypted) != 0;
      Info.CSize = member.CSize;
      Info.USize = member.USize;
      Info.EncMode = member.KeyMode;
      // the member's name becomes the restored file's name: only a safe one marks the file as
      // the writers' single-member file
      const bool single = Info.Count == 1 && (member.Flag & FlagSingleFile) != 0 &&
                          IsSafeMemberName(member.Filename) && !member.Filename.endsWith(u'/');
      result = single ? 0 : 1;
    }
  }
  if (result != 2)
    Info.Attr = uint16_t(FileGetAttrXL(SetLongPath(FileName)) & 0xFFFF);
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
  auto stream = OpenForInfo(first);
  try {
    uint8_t mark[4];
    if (stream->ReadFully(mark, 4) != 4 ||
        (Le32(mark) != SpanningSig && Le32(mark) != SingleSegmentSig))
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
  TEndRecord end;
  if (FindEndRecord(*stream, end) != 0)
    return 0;
  if (!end.NeedsZip64())
    return end.ThisDisk;
  TZip64Locator locator;
  if (ReadZip64Locator(*stream, end, locator) != 0)
    return 0;
  return int(std::min<uint32_t>(locator.LastDisk(), uint32_t(INT32_MAX)));
}

QString ZipSegmentName(const QString &ZipName, int Index)
{
  return SetLongPath(ChangeFileExtension(
      ZipName, QLatin1Char('z') + QString::number(Index + 1).rightJustified(2, u'0')));
}

QString FindZipSegment(const QString &ZipName, int Index)
{
  const QString exact = ZipSegmentName(ZipName, Index);
  if (FileExistsXL(exact))
    return exact;
  const QFileInfo info(exact);
  QDir dir = info.dir();
  const QString wanted = info.fileName();
  const QStringList names =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString &name : names)
    if (name.compare(wanted, Qt::CaseInsensitive) == 0 && FileExistsXL(dir.filePath(name)))
      return dir.filePath(name);
  return QString();
}

// ---- Segments -------------------------------------------------------------------------------

void TZipSegment::Reset()
{
  FOwned.reset();
  FStream = nullptr;
}

void TZipSegment::Borrow(TStream &AStream)
{
  FOwned.reset();
  FStream = &AStream;
}

void TZipSegment::Own(std::unique_ptr<TStream> AStream)
{
  FOwned = std::move(AStream);
  FStream = FOwned.get();
}

// ---- TZip -------------------------------------------------------------------------------------

TZip::TZip(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize,
           uint16_t AMode)
    : FBufferSize(ABufSize < 1 ? DefaultWorkerBufferSize : uint32_t(ABufSize)),
      FStream(std::make_unique<TZipStream>(SetLongPath(ZipName), AMode)),
      ZName(ZipName)
{
  fZipTmpDir = PrivateTempDir();
  InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

void TZip::InitEncryption(const QByteArray &Password, int AKeyMode)
{
  FEncryption.reset();
  FEncrypt = false;
  if (Password.isEmpty())
    return;
  FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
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
  if (Index < 0 || Index > FCurSeg)
    return ceReadZipSegment;
  const QString name = FindZipSegment(ZName, Index);
  if (name.isEmpty())
    return ceReadZipSegment;
  try {
    Stream.Own(std::make_unique<TZipStream>(name, fmOpenRead));
  } catch (const std::exception &) {
    return ceReadZipSegment;
  }
  return 0;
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
  if (text.size() < 2)
    return false;
  const int length = Le16(reinterpret_cast<const uint8_t *>(text.constData()));
  if (length > text.size() - 2)
    return false;
  Name = text.mid(2, length);
  return true;
}

int TZip::CopyStreamThreaded(TStream &Source, TStream &Dest, int64_t Length, bool SpeedLimit,
                             QString &SysErrMsg)
{
  auto worker =
      std::make_unique<TCopyStreamThread>(Source, Dest, Length, SpeedLimit, FBufferSize, FPriority);
  SetZipTempDir(fZipTmpDir);
  worker->SetOnProgress(FOnProgress);
  worker->Start();
  while (!worker->Done()) {
    if (QCoreApplication::instance())
      QCoreApplication::processEvents();
    if (!worker->Done())
      QThread::msleep(10);
  }
  SysErrMsg = worker->SysErrorMsg();
  return CopyErrorMessage(worker->ErrorCode());
}

void TZip::SetZipTempDir(const QString &Dir)
{
  if (!Dir.isEmpty() && DirectoryExistsXL(Dir))
    fZipTmpDir = AddPathDelimiter(Dir);
  else
    fZipTmpDir = PrivateTempDir();
}

// ---- Directory reader -----------------------------------------------------------------------

// Reads the bytes of the central directory in blocks, across segment files, never more than the
// directory's size.
class TZipDirectoryReader {
 public:
  TZipDirectoryReader(TZipRead &Zip, int Disk, TZipSegment &Segment, int64_t Length)
      : FZip(Zip), FDisk(Disk), FSegment(Segment), FRemaining(Length)
  {
  }

  // Bytes of the directory not yet handed out.
  int64_t Remaining() const { return FRemaining; }

  // Exactly Count bytes (Count <= Remaining()); Dest nullptr skips them. 0, ceReadFile or
  // ceReadZipSegment.
  int Read(void *Dest, int64_t Count)
  {
    auto *out = static_cast<uint8_t *>(Dest);
    while (Count > 0) {
      if (FPos == FEnd)
        if (int r = Fill())
          return r;
      const int64_t n = std::min<int64_t>(Count, FEnd - FPos);
      if (out) {
        std::memcpy(out, FBuffer.data() + FPos, size_t(n));
        out += n;
      }
      FPos += n;
      Count -= n;
      FRemaining -= n;
    }
    return 0;
  }

 private:
  static constexpr int64_t BlockSize = 65536;

  int Fill()
  {
    const int64_t wanted = std::min<int64_t>(BlockSize, FRemaining);
    if (wanted <= 0)
      return ceReadFile;
    FBuffer.resize(size_t(BlockSize));
    FPos = FEnd = 0;
    try {
      // at the end of a segment file the directory goes on in the next one; NextSegment fails
      // behind the last disk, so this ends
      while (FSegment.Stream()->Position() >= FSegment.Stream()->Size())
        if (int r = FZip.NextSegment(FDisk, FSegment))
          return r;
      const int64_t n = FSegment.Stream()->Read(FBuffer.data(), wanted);
      if (n <= 0)
        return ceReadFile;
      FEnd = n;
      return 0;
    } catch (const std::exception &) {
      return ceReadFile;
    }
  }

  TZipRead &FZip;
  int FDisk;
  TZipSegment &FSegment;
  int64_t FRemaining;
  std::vector<uint8_t> FBuffer;
  int64_t FPos = 0;
  int64_t FEnd = 0;
};

// ---- TZipRead ---------------------------------------------------------------------------------

// ZipName, after the check that it is no FIFO or device (whose open would block).
static const QString &RegularZipName(const QString &ZipName)
{
  CheckRegularSourceFile(SetLongPath(ZipName));
  return ZipName;
}

TZipRead::TZipRead(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize)
try : TZip(RegularZipName(ZipName), Password, AKeyMode, ABufSize, fmOpenRead) {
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
  return (FileList.Objects(Index)->GpFlag & FlagEncrypted) != 0;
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
    const QString name = FindZipSegment(ZName, int(Disk));
    if (!name.isEmpty())
      size = QFileInfo(name).size();
  }
  FDiskSizes[Disk] = size;
  return size;
}

void TZipRead::ReadDirectory(const TGetNumStrProc &Callback)
{
  ClearFileList();
  FDiskSizes.clear();

  // ---- where the directory is
  TEndRecord end;
  if (int r = FindEndRecord(*FStream, end))
    RaiseReadError(ZName, r);
  int64_t lastDisk = end.ThisDisk;
  int64_t dirDisk = end.DirDisk;
  uint64_t entries = end.Entries;
  uint64_t dirSize = end.DirSize;
  uint64_t dirOffset = end.DirOffset;
  // the directory ends exactly where the end record begins, or (zip64) not behind the zip64
  // end record
  int64_t endDisk = end.ThisDisk;
  uint64_t endOffset = uint64_t(end.Position);
  bool exactEnd = true;
  TZip64Locator locator;
  const int locatorResult = ReadZip64Locator(*FStream, end, locator);
  if (end.NeedsZip64()) {
    if (locatorResult != 0)
      RaiseReadError(ZName, locatorResult);
    TZip64EndRecord record;
    if (locator.RecordDisk == locator.LastDisk()) {
      if (int r = ReadZip64EndRecord(*FStream, locator.RecordOffset, record))
        RaiseReadError(ZName, r);
    } else {
      // the zip64 end record in an earlier segment
      const bool earlier =
          locator.RecordDisk < locator.LastDisk() && locator.RecordDisk <= INT32_MAX;
      const QString name = earlier ? FindZipSegment(ZName, int(locator.RecordDisk)) : QString();
      if (name.isEmpty())
        RaiseReadError(ZName, ceReadZipSegment);
      std::unique_ptr<TZipStream> segment;
      try {
        segment = std::make_unique<TZipStream>(name, fmOpenRead);
      } catch (const std::exception &) {
        RaiseReadError(ZName, ceReadZipSegment);
      }
      if (int r = ReadZip64EndRecord(*segment, locator.RecordOffset, record))
        RaiseReadError(ZName, r);
    }
    lastDisk = record.ThisDisk;
    dirDisk = record.DirDisk;
    entries = record.Entries;
    dirSize = record.DirSize;
    dirOffset = record.DirOffset;
    endDisk = locator.RecordDisk;
    endOffset = locator.RecordOffset;
    exactEnd = false;
    if (lastDisk != int64_t(locator.LastDisk()))
      RaiseReadError(ZName, ceInvalidZip);
  } else if (locatorResult == 0 && locator.RecordDisk == end.ThisDisk &&
             locator.LastDisk() == end.ThisDisk) {
    // zip64 records that were not needed (some writers add them): the directory lies in front
    // of the zip64 end record, when that is one
    TZip64EndRecord record;
    if (ReadZip64EndRecord(*FStream, locator.RecordOffset, record) == 0) {
      endOffset = locator.RecordOffset;
      exactEnd = false;
    }
  }
  if (lastDisk > INT32_MAX || dirDisk > endDisk || endDisk > lastDisk)
    RaiseReadError(ZName, ceInvalidZip);

  FNumSeg = int(lastDisk);
  FCurSeg = FNumSeg;

  // ---- the directory must lie between its offset and the end records
  uint64_t available;
  if (dirDisk == endDisk) {
    if (dirOffset > endOffset)
      RaiseReadError(ZName, ceInvalidZip);
    available = endOffset - dirOffset;
  } else {
    const int64_t first = DiskSize(uint32_t(dirDisk));
    if (first < 0)
      RaiseReadError(ZName, ceReadZipSegment);
    if (dirOffset > uint64_t(first))
      RaiseReadError(ZName, ceInvalidZip);
    available = uint64_t(first) - dirOffset;
    for (int64_t d = dirDisk + 1; d < endDisk; ++d) {
      const int64_t size = DiskSize(uint32_t(d));
      if (size < 0)
        RaiseReadError(ZName, ceReadZipSegment);
      available += uint64_t(size);
    }
    available += endOffset;
  }
  if (exactEnd ? dirSize != available : dirSize > available)
    RaiseReadError(ZName, ceInvalidZip);
  bod = int64_t(dirOffset);

  // ---- the directory stream
  TZipSegment segment;
  if (int r = OpenSegment(int(dirDisk), segment))
    RaiseReadError(ZName, r);
  try {
    segment.Stream()->SetPosition(int64_t(dirOffset));
  } catch (const std::exception &) {
    RaiseReadError(ZName, ceReadFile);
  }
  TZipDirectoryReader reader(*this, int(dirDisk), segment, int64_t(dirSize));

  // ---- the entries
  int result = 0;
  QString sysMessage;
  bool nameFailed = false;
  QByteArray name, extra;
  std::vector<TMemberSpan> spans;
  QSet<QString> fileNames;
  for (uint64_t i = 0; i < entries && result == 0; ++i) {
    if (QCoreApplication::instance())
      QCoreApplication::processEvents();

    uint8_t h[DirEntrySize];
    if (reader.Remaining() < DirEntrySize) {
      result = ceZipSignature;  // the directory holds fewer entries than the end record says
      break;
    }
    if ((result = reader.Read(h, DirEntrySize)))
      break;
    if (Le32(h) != DirEntrySig) {
      result = ceZipSignature;
      break;
    }
    const uint16_t madeBy = Le16(h + 4);
    const uint16_t version = Le16(h + 6);
    const uint16_t flag = Le16(h + 8);
    const uint16_t method = Le16(h + 10);
    const uint32_t timeStamp = Le32(h + 12);
    const uint32_t crc = Le32(h + 16);
    const uint32_t csize32 = Le32(h + 20);
    const uint32_t usize32 = Le32(h + 24);
    const uint16_t nameLength = Le16(h + 28);
    const uint16_t extraLength = Le16(h + 30);
    const uint16_t commentLength = Le16(h + 32);
    const uint16_t disk16 = Le16(h + 34);
    const uint32_t attributes = Le32(h + 38);
    const uint32_t offset32 = Le32(h + 42);
    if (int64_t(nameLength) + extraLength + commentLength > reader.Remaining()) {
      result = ceInvalidZip;
      break;
    }
    name.resize(nameLength);
    extra.resize(extraLength);
    if ((result = reader.Read(name.data(), nameLength)) ||
        (result = reader.Read(extra.data(), extraLength)) ||
        (result = reader.Read(nullptr, commentLength)))
      break;

    uint64_t usize = usize32, csize = csize32, offset = offset32;
    uint32_t startDisk = disk16;
    uint16_t encVers = 0, encMode = 0, encMeth = 0;
    bool aes = false;
    QByteArray encName, unicodeName;
    const auto *e = reinterpret_cast<const uint8_t *>(extra.constData());
    for (int pos = 0; pos + 4 <= extraLength;) {
      const uint16_t id = Le16(e + pos);
      const uint16_t size = Le16(e + pos + 2);
      pos += 4;
      if (size > extraLength - pos)
        break;  // a block that does not fit: the rest is not read
      const uint8_t *d = e + pos;
      if (id == ExtraZip64) {
        int p = 0;
        if (usize32 == Marker32 && p + 8 <= size) {
          usize = Le64(d + p);
          p += 8;
        }
        if (csize32 == Marker32 && p + 8 <= size) {
          csize = Le64(d + p);
          p += 8;
        }
        if (offset32 == Marker32 && p + 8 <= size) {
          offset = Le64(d + p);
          p += 8;
        }
        if (disk16 == Marker16 && p + 4 <= size)
          startDisk = Le32(d + p);
      } else if (id == ExtraAes && size >= 7) {
        aes = true;
        encVers = Le16(d);
        encMode = d[4];
        encMeth = Le16(d + 5);
      } else if (id == ExtraEncName && FEncrypt && (flag & FlagEncName)) {
        encName = QByteArray(reinterpret_cast<const char *>(d), size);
      } else if (id == ExtraUnicodePath) {
        unicodeName = UnicodePathName(d, size, name);
      }
      pos += size;
    }

    if (!encName.isNull()) {
      if (DecryptName(encName, name))
        unicodeName.clear();
      else
        nameFailed = true;
    }
    // an unsafe name is listed (its control characters replaced); ExtractZipMember refuses it
    const QString decoded = RemoveDrive(DecodeName(name, flag, madeBy >> 8, unicodeName));
    const QString listed = ListedName(decoded);

    // where the member lies must fit the files: its local header within its disk, and in an
    // archive of one file the header and the data before the end of the file
    bool misplaced = startDisk > uint32_t(FNumSeg) || usize > uint64_t(INT64_MAX) ||
                     csize > uint64_t(INT64_MAX) || offset > uint64_t(INT64_MAX);
    if (!misplaced) {
      const int64_t diskSize = DiskSize(startDisk);
      if (FNumSeg == 0)
        misplaced = diskSize < LocalHeaderSize || offset > uint64_t(diskSize - LocalHeaderSize) ||
                    csize > uint64_t(diskSize - LocalHeaderSize) - offset;
      else
        misplaced = diskSize >= 0 && offset >= uint64_t(diskSize);
    }
    if (misplaced) {
      result = ceInvalidZip;
      break;
    }

    spans.push_back({startDisk, offset, offset + LocalHeaderSize + csize, int(i)});

    if (FOnReadDirStatus)
      FOnReadDirStatus(int(i), listed);
    if (Callback)
      Callback(int(i), listed);
    auto header = std::make_unique<TPkHeader>(
        name, QByteArray(), 0, uint32_t(DirEntrySize + nameLength + extraLength), timeStamp, crc,
        uint16_t(attributes & 0xFFFF), version, flag, method, encVers, encMode, encMeth,
        startDisk, int64_t(offset), int64_t(csize), int64_t(usize));
    header->HasAesField = aes;
    header->UnsafeName = !IsSafeMemberName(decoded);
    if (!header->IsDir) {
      // names as the file system compares them: a second file of one name would overwrite
      // the first
      header->Duplicate = fileNames.contains(listed);
      fileNames.insert(listed);
    }
    FileList.Add(listed, std::move(header));
  }
  segment.Reset();

  // members whose data overlap share them: many entries pointing into one compressed stream
  // extract it many times over (an "overlapped components" zip bomb)
  if (result == 0) {
    std::sort(spans.begin(), spans.end(), [](const TMemberSpan &A, const TMemberSpan &B) {
      return A.Disk != B.Disk ? A.Disk < B.Disk : A.Start < B.Start;
    });
    auto overlap = [&](int A, int B) {
      result = ceInvalidZip;
      sysMessage = TryFormat(U_("Members \"%s\" and \"%s\" overlap (possible zip bomb)"),
                             {FileList.Strings(A), FileList.Strings(B)});
    };
    for (size_t k = 1; k < spans.size() && result == 0; ++k)
      if (spans[k].Disk == spans[k - 1].Disk && spans[k].Start < spans[k - 1].End)
        overlap(std::min(spans[k - 1].Index, spans[k].Index),
                std::max(spans[k - 1].Index, spans[k].Index));
    for (size_t k = 0; k < spans.size() && result == 0; ++k) {
      const TMemberSpan &m = spans[k];
      if (int64_t(m.Disk) == dirDisk && m.Start < dirOffset + dirSize && m.End > dirOffset) {
        result = ceInvalidZip;
        sysMessage = TryFormat(U_("Member \"%s\" overlaps the central directory"),
                               {FileList.Strings(m.Index)});
      }
    }
  }

  if (result == 0 && nameFailed)
    result = ceDecryptionFailed;
  if (result != 0)
    RaiseReadError(ZName, result, sysMessage);
}
