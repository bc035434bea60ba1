#include "engine/formats/zip/zipdirectory.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/formats/littleendian.h"
#include "engine/formats/zip/zipextra.h"
#include "engine/formats/zip/zipformat.h"
#include "engine/formats/zip/zipnames.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

using namespace zipformat;

namespace {

// Zero bytes after the end record (and its comment) that are accepted: writers that pad their
// output to a block size (a tape or pipe writer) add up to one block.
constexpr int64_t MaxEndPadding = 65536;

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
    if (t[i] != 0x50 || le::Get32(t + i) != EndRecordSig)
      continue;
    le::TReader r(t + i + 4, EndRecordSize - 4);
    End.ThisDisk = r.U16();
    End.DirDisk = r.U16();
    r.Skip(2);  // entries on this disk
    End.Entries = r.U16();
    End.DirSize = r.U32();
    End.DirOffset = r.U32();
    const int64_t recordEnd = i + EndRecordSize + r.U16();
    // "PK\5\6" inside a comment, or a comment length that does not fit; behind the record
    // and its comment only zeros (the comment itself may end with zeros)
    if (recordEnd != tailLength && (recordEnd > tailLength || recordEnd < dataEnd))
      continue;
    if (recordEnd != tailLength && tailLength - recordEnd > MaxEndPadding)
      continue;
    End.Position = size - tailLength + i;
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
  le::TReader r(b, Zip64LocatorSize);
  if (r.U32() != Zip64LocatorSig)
    return ceZipSignature;
  Locator.RecordDisk = r.U32();
  Locator.RecordOffset = r.U64();
  Locator.TotalDisks = r.U32();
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
  le::TReader r(b, Zip64EndRecordSize);
  if (r.U32() != Zip64EndRecordSig)
    return ceZipSignature;
  r.Skip(12);  // record size, version made by, version needed
  Record.ThisDisk = r.U32();
  Record.DirDisk = r.U32();
  r.Skip(8);  // entries on this disk
  Record.Entries = r.U64();
  Record.DirSize = r.U64();
  Record.DirOffset = r.U64();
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

// Hands out the bytes of the central directory in blocks, across segment files, never more
// than the directory's size.
class TDirectoryBytes {
 public:
  TDirectoryBytes(TZipDisks &Disks, int Disk, TZipSegment &Segment, int64_t Length)
      : FDisks(Disks), FDisk(Disk), FSegment(Segment), FRemaining(Length)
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
      // at the end of a segment file the directory goes on in the next one; NextDisk fails
      // behind the last disk, so this ends
      while (FSegment.Stream()->Position() >= FSegment.Stream()->Size())
        if (int r = FDisks.NextDisk(FDisk, FSegment))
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

  TZipDisks &FDisks;
  int FDisk;
  TZipSegment &FSegment;
  int64_t FRemaining;
  std::vector<uint8_t> FBuffer;
  int64_t FPos = 0;
  int64_t FEnd = 0;
};

}  // namespace

// ---- Records ----------------------------------------------------------------------------------

TPkHeader::TPkHeader(const QByteArray &AName, const QByteArray &AEBuffer, uint32_t AErrCode,
                     uint32_t ADirLength, uint32_t ATimeStamp, uint32_t ACrc, uint16_t AAttr,
                     uint16_t AVersion, uint16_t AFlag, uint16_t AMethod, uint16_t AEncVers,
                     uint16_t AEncMode, uint16_t AEncMeth, uint32_t ASegment, int64_t AOffset,
                     int64_t ACSize, int64_t AUSize)
    : FName(AName), EBuffer(AEBuffer), ErrCode(AErrCode)
{
  TimeStamp = ATimeStamp;
  CRC = ACrc;
  PkVersion = AVersion;
  GpFlag = AFlag;
  Attr = AAttr;
  CompMethod = AMethod;
  DirLength = ADirLength;
  Segment = ASegment;
  EncMode = AEncMode;
  EncVers = AEncVers;
  EncMeth = AEncMeth;
  Offset = AOffset;
  CSize = ACSize;
  USize = AUSize;
  constexpr int64_t Limit = 0xFFFFFFFFLL;
  Zip64 = Offset > Limit || CSize > Limit || USize > Limit;
  const bool folderName = FName.endsWith('/') || FName.endsWith('\\');
  IsDir = USize == 0 && (folderName || (Attr & 0x10) != 0);
}

TPkHeader::TPkHeader(const TPkHeader &APkHeader, int64_t Ofs)
    : FName(APkHeader.FName), ErrCode(APkHeader.ErrCode), Tag(APkHeader.Tag)
{
  TimeStamp = APkHeader.TimeStamp;
  CRC = APkHeader.CRC;
  PkVersion = APkHeader.PkVersion;
  GpFlag = APkHeader.GpFlag;
  Attr = APkHeader.Attr;
  CompMethod = APkHeader.CompMethod;
  DirLength = APkHeader.DirLength;
  Segment = APkHeader.Segment;
  EncMode = APkHeader.EncMode;
  EncVers = APkHeader.EncVers;
  EncMeth = APkHeader.EncMeth;
  Offset = Ofs;
  CSize = APkHeader.CSize;
  USize = APkHeader.USize;
  IsDir = APkHeader.IsDir;
  Zip64 = APkHeader.Zip64;
}

TPkHeader::TPkHeader(const TZipMember &AMember, const QByteArray &AName)
    : TZipMember(AMember), FName(AName)
{
}

// ---- Directory list -----------------------------------------------------------------------------

QByteArray TZipFileList::Bytes(uint64_t Start, uint16_t Length) const
{
  return FNames.mid(qsizetype(Start), Length);
}

QString TZipFileList::Strings(int Index) const
{
  const TLine &line = FLines[Index];
  const char *bytes = FNames.constData() + line.NameStart;
  switch (line.Form) {
    case nfAscii:
      return QString::fromLatin1(bytes, line.NameLength);
    case nfUtf8:
      return NameFromNative(QByteArray::fromRawData(bytes, line.NameLength));
    case nfDecode:
      break;
  }
  // the bytes in place, no copy; a Unicode name may be empty, but it is not null
  const QByteArray name = QByteArray::fromRawData(bytes, line.NameLength);
  QByteArray unicode;
  if (line.HasUnicode)
    unicode = line.UnicodeLength == 0
                  ? QByteArray("")
                  : QByteArray::fromRawData(bytes + line.NameLength, line.UnicodeLength);
  return ListedZipName(RemoveDrive(DecodeZipName(name, line.Member.GpFlag, line.Host, unicode)));
}

QByteArray TZipFileList::StoredName(int Index) const
{
  const TLine &line = FLines[Index];
  return Bytes(line.NameStart, line.NameLength);
}

TPkHeader TZipFileList::Header(int Index) const
{
  return TPkHeader(Member(Index), StoredName(Index));
}

bool TZipFileList::NameEquals(int Index, const QString &Name, Qt::CaseSensitivity Cs) const
{
  const TLine &line = FLines[Index];
  if (line.Form == nfAscii) {
    // no text made: a name that equals an ASCII name (with or without regard to case) has its
    // length
    if (Name.size() != line.NameLength)
      return false;
    return QLatin1StringView(FNames.constData() + line.NameStart, line.NameLength)
               .compare(Name, Cs) == 0;
  }
  return Strings(Index).compare(Name, Cs) == 0;
}

int TZipFileList::IndexOf(const QString &Name) const
{
  for (int i = 0; i < Count(); ++i)
    if (NameEquals(i, Name, Qt::CaseInsensitive))
      return i;
  return -1;
}

int TZipFileList::NewestIndexOf(const QString &Name) const
{
  for (int i = 0; i < Count(); ++i) {
    const TZipMember &m = FLines[i].Member;
    if (!m.Superseded && !m.Duplicate && NameEquals(i, Name, Qt::CaseSensitive))
      return i;
  }
  return IndexOf(Name);
}

void TZipFileList::Add(const TZipMember &AMember, const QByteArray &Stored,
                       const QByteArray &UnicodeName, uint8_t Host, const QString &Listed)
{
  TLine line;
  line.Member = AMember;
  line.NameStart = uint64_t(FNames.size());
  // names come from 16-bit length fields
  line.NameLength = uint16_t(std::min<qsizetype>(Stored.size(), 0xFFFF));
  line.Host = Host;
  line.HasUnicode = !UnicodeName.isNull();
  line.UnicodeLength =
      line.HasUnicode ? uint16_t(std::min<qsizetype>(UnicodeName.size(), 0xFFFF)) : 0;
  FNames.append(Stored.constData(), line.NameLength);
  if (line.HasUnicode)
    FNames.append(UnicodeName.constData(), line.UnicodeLength);
  // The short ways, where they give the listed name exactly.
  const char *bytes = Stored.constData();
  bool ascii = true;
  for (qsizetype k = 0; k < line.NameLength && ascii; ++k)
    ascii = uint8_t(bytes[k]) < 0x80;
  if (ascii && Listed == QLatin1StringView(bytes, line.NameLength))
    line.Form = nfAscii;
  else if (!ascii && Listed == NameFromNative(QByteArray::fromRawData(bytes, line.NameLength)))
    line.Form = nfUtf8;
  else
    line.Form = nfDecode;
  FLines.push_back(line);
}

void TZipFileList::Reserve(qsizetype Lines, qsizetype NameBytes)
{
  FLines.reserve(FLines.size() + Lines);
  FNames.reserve(FNames.size() + NameBytes);
}

void TZipFileList::Clear()
{
  FLines.clear();
  FNames.clear();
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

// ---- Directory reader -----------------------------------------------------------------------

int TZipDirectoryReader::FindRecords()
{
  // where the directory is, from the end record or the zip64 end record
  auto take = [this](const auto &Record) {
    FLastDiskNumber = Record.ThisDisk;
    FDirDisk = Record.DirDisk;
    FEntries = Record.Entries;
    FDirSize = Record.DirSize;
    FDirOffset = Record.DirOffset;
  };
  TEndRecord end;
  if (int r = FindEndRecord(FLastDisk, end))
    return r;
  take(end);
  // the directory ends exactly where the end record begins, or (zip64) not behind the zip64
  // end record
  FEndDisk = end.ThisDisk;
  FEndOffset = uint64_t(end.Position);
  FExactEnd = true;
  TZip64Locator locator;
  const int locatorResult = ReadZip64Locator(FLastDisk, end, locator);
  if (end.NeedsZip64()) {
    if (locatorResult != 0)
      return locatorResult;
    TZip64EndRecord record;
    if (locator.RecordDisk == locator.LastDisk()) {
      if (int r = ReadZip64EndRecord(FLastDisk, locator.RecordOffset, record))
        return r;
    } else {
      // the zip64 end record in an earlier segment
      const bool earlier =
          locator.RecordDisk < locator.LastDisk() && locator.RecordDisk <= INT32_MAX;
      std::unique_ptr<TStream> segment;
      if (earlier)
        segment = FDisks.OpenSegmentFile(locator.RecordDisk);
      if (!segment)
        return ceReadZipSegment;
      if (int r = ReadZip64EndRecord(*segment, locator.RecordOffset, record))
        return r;
    }
    take(record);
    FEndDisk = locator.RecordDisk;
    FEndOffset = locator.RecordOffset;
    FExactEnd = false;
    if (FLastDiskNumber != int64_t(locator.LastDisk()))
      return ceInvalidZip;
  } else if (locatorResult == 0 && locator.RecordDisk == end.ThisDisk &&
             locator.LastDisk() == end.ThisDisk) {
    // zip64 records that were not needed (some writers add them): the directory lies in front
    // of the zip64 end record, when that is one
    TZip64EndRecord record;
    if (ReadZip64EndRecord(FLastDisk, locator.RecordOffset, record) == 0) {
      FEndOffset = locator.RecordOffset;
      FExactEnd = false;
    }
  }
  if (FLastDiskNumber > INT32_MAX || FDirDisk > FEndDisk || FEndDisk > FLastDiskNumber)
    return ceInvalidZip;
  return 0;
}

int TZipDirectoryReader::CheckExtent()
{
  uint64_t available;
  if (FDirDisk == FEndDisk) {
    if (FDirOffset > FEndOffset)
      return ceInvalidZip;
    available = FEndOffset - FDirOffset;
  } else {
    const int64_t first = FDisks.DiskSize(uint32_t(FDirDisk));
    if (first < 0)
      return ceReadZipSegment;
    if (FDirOffset > uint64_t(first))
      return ceInvalidZip;
    available = uint64_t(first) - FDirOffset;
    for (int64_t d = FDirDisk + 1; d < FEndDisk; ++d) {
      const int64_t size = FDisks.DiskSize(uint32_t(d));
      if (size < 0)
        return ceReadZipSegment;
      available += uint64_t(size);
    }
    available += FEndOffset;
  }
  if (FExactEnd ? FDirSize != available : FDirSize > available)
    return ceInvalidZip;
  return 0;
}

int TZipDirectoryReader::ReadEntries(TZipFileList &List, const TZipNameDecrypter &DecryptName,
                                     const TZipEntryRead &OnEntry, QString &SysMessage)
{
  TZipSegment segment;
  if (int r = FDisks.OpenDisk(int(FDirDisk), segment))
    return r;
  try {
    segment.Stream()->SetPosition(int64_t(FDirOffset));
  } catch (const std::exception &) {
    return ceReadFile;
  }
  TDirectoryBytes bytes(FDisks, int(FDirDisk), segment, int64_t(FDirSize));
  const uint32_t lastDisk = uint32_t(FLastDiskNumber);

  // Room for what the directory can hold: its size bounds the count of entries and their names
  // (the end record's count alone may be anything).
  const uint64_t fit = FDirSize / DirEntrySize;
  List.Reserve(qsizetype(std::min<uint64_t>({FEntries, fit, uint64_t(1) << 22})),
               qsizetype(std::min<uint64_t>(FDirSize - std::min(FEntries, fit) * DirEntrySize,
                                            uint64_t(1) << 28)));

  const int first = List.Count();
  int result = 0;
  bool nameFailed = false;
  QByteArray name, extra;
  // The listed names' hashes of the file lines read, for finding names that occur again.
  std::vector<std::pair<size_t, int>> fileNames;
  for (uint64_t i = 0; i < FEntries && result == 0; ++i) {
    uint8_t h[DirEntrySize];
    if (bytes.Remaining() < DirEntrySize) {
      result = ceZipSignature;  // the directory holds fewer entries than the end record says
      break;
    }
    if ((result = bytes.Read(h, DirEntrySize)))
      break;
    le::TReader entry(h, DirEntrySize);
    if (entry.U32() != DirEntrySig) {
      result = ceZipSignature;
      break;
    }
    const uint16_t madeBy = entry.U16();
    const uint16_t version = entry.U16();
    const uint16_t flag = entry.U16();
    const uint16_t method = entry.U16();
    const uint32_t timeStamp = entry.U32();
    const uint32_t crc = entry.U32();
    const uint32_t csize32 = entry.U32();
    const uint32_t usize32 = entry.U32();
    const uint16_t nameLength = entry.U16();
    const uint16_t extraLength = entry.U16();
    const uint16_t commentLength = entry.U16();
    const uint16_t disk16 = entry.U16();
    entry.Skip(2);  // internal attributes
    const uint32_t attributes = entry.U32();
    const uint32_t offset32 = entry.U32();
    if (int64_t(nameLength) + extraLength + commentLength > bytes.Remaining()) {
      result = ceInvalidZip;
      break;
    }
    name.resize(nameLength);
    extra.resize(extraLength);
    if ((result = bytes.Read(name.data(), nameLength)) ||
        (result = bytes.Read(extra.data(), extraLength)) ||
        (result = bytes.Read(nullptr, commentLength)))
      break;

    TZip64Markers markers;
    markers.USize = usize32 == Marker32;
    markers.CSize = csize32 == Marker32;
    markers.Offset = offset32 == Marker32;
    markers.Disk = disk16 == Marker16;
    const TZipExtraFields fields = ParseZipExtraFields(extra, markers, name);
    const uint64_t usize = fields.USize.value_or(usize32);
    const uint64_t csize = fields.CSize.value_or(csize32);
    const uint64_t offset = fields.Offset.value_or(offset32);
    const uint32_t startDisk = fields.Disk.value_or(disk16);

    QByteArray unicodeName = fields.UnicodePath;
    if (DecryptName && (flag & FlagEncName) && !fields.EncryptedName.isNull()) {
      QByteArray decrypted = name;
      // a name longer than a name field holds is no name
      if (DecryptName(fields.EncryptedName, decrypted) && decrypted.size() <= 0xFFFF) {
        name = decrypted;
        unicodeName.clear();
      } else {
        nameFailed = true;
      }
    }
    // an unsafe name is listed; extraction refuses it
    const QString decoded = RemoveDrive(DecodeZipName(name, flag, madeBy >> 8, unicodeName));
    const QString listed = ListedZipName(decoded);

    // where the member lies must fit the files: its local header within its disk, and in an
    // archive of one file the header and the data before the end of the file
    bool misplaced = startDisk > lastDisk || usize > uint64_t(INT64_MAX) ||
                     csize > uint64_t(INT64_MAX) || offset > uint64_t(INT64_MAX);
    if (!misplaced) {
      const int64_t diskSize = FDisks.DiskSize(startDisk);
      if (lastDisk == 0)
        misplaced = diskSize < LocalHeaderSize || offset > uint64_t(diskSize - LocalHeaderSize) ||
                    csize > uint64_t(diskSize - LocalHeaderSize) - offset;
      else
        misplaced = diskSize >= 0 && offset >= uint64_t(diskSize);
    }
    if (misplaced) {
      result = ceInvalidZip;
      break;
    }

    if (OnEntry)
      OnEntry(int(i), listed);
    const TPkHeader header(name, QByteArray(), 0, uint32_t(DirEntrySize + nameLength + extraLength),
                           timeStamp, crc, uint16_t(attributes & 0xFFFF), version, flag, method,
                           fields.AesVersion, fields.AesStrength, fields.AesMethod, startDisk,
                           int64_t(offset), int64_t(csize), int64_t(usize));
    TZipMember member = header;
    member.HasAesField = fields.HasAes;
    member.UnsafeName = !IsSafeZipMemberName(decoded);
    // Names as the file system compares them (below, once all are read).
    if (!member.IsDir)
      fileNames.emplace_back(qHash(listed), List.Count());
    List.Add(member, name, unicodeName, uint8_t(madeBy >> 8), listed);
  }
  segment.Reset();

  MarkVersions(List, fileNames);

  // members whose data overlap share them: many entries pointing into one compressed stream
  // extract it many times over (an "overlapped components" zip bomb)
  if (result == 0) {
    // the member's data as they lie in its disk: at least the local header's fixed part and the
    // compressed data
    auto start = [&List](int Line) { return uint64_t(List.Member(Line).Offset); };
    auto end = [&List](int Line) {
      const TZipMember &m = List.Member(Line);
      return uint64_t(m.Offset) + LocalHeaderSize + uint64_t(m.CSize);
    };
    std::vector<int> spans(size_t(List.Count() - first));
    for (size_t k = 0; k < spans.size(); ++k)
      spans[k] = first + int(k);
    std::sort(spans.begin(), spans.end(), [&](int A, int B) {
      const uint32_t a = List.Member(A).Segment, b = List.Member(B).Segment;
      return a != b ? a < b : start(A) < start(B);
    });
    for (size_t k = 1; k < spans.size() && result == 0; ++k)
      if (List.Member(spans[k]).Segment == List.Member(spans[k - 1]).Segment &&
          start(spans[k]) < end(spans[k - 1])) {
        result = ceInvalidZip;
        SysMessage = TryFormat(U_("Members \"%s\" and \"%s\" overlap (possible zip bomb)"),
                               {ReadableName(List.Strings(std::min(spans[k - 1], spans[k]))),
                                ReadableName(List.Strings(std::max(spans[k - 1], spans[k])))});
      }
    for (size_t k = 0; k < spans.size() && result == 0; ++k) {
      const int line = spans[k];
      if (int64_t(List.Member(line).Segment) == FDirDisk && start(line) < FDirOffset + FDirSize &&
          end(line) > FDirOffset) {
        result = ceInvalidZip;
        SysMessage = TryFormat(U_("Member \"%s\" overlaps the central directory"),
                               {ReadableName(List.Strings(line))});
      }
    }
  }

  if (result == 0 && nameFailed)
    result = ceDecryptionFailed;
  return result;
}

void TZipDirectoryReader::MarkVersions(TZipFileList &List,
                                       std::vector<std::pair<size_t, int>> &FileNames)
{
  // Members stored under the same bytes are versions of one file: the newest by time stamp (the
  // later when equal) is the one a whole extraction takes. A member stored under other bytes
  // that reads alike would overwrite a different file. Only lines whose names' hashes meet are
  // compared, in directory order.
  std::sort(FileNames.begin(), FileNames.end());
  struct TNameLines {
    int First, Newest;
  };
  QHash<QString, TNameLines> lines;
  for (size_t k = 0; k < FileNames.size();) {
    size_t end = k + 1;
    while (end < FileNames.size() && FileNames[end].first == FileNames[k].first)
      ++end;
    if (end - k > 1) {
      lines.clear();
      for (size_t j = k; j < end; ++j) {
        const int line = FileNames[j].second;
        const QString listed = List.Strings(line);
        TZipMember &member = List.MemberToMark(line);
        const auto found = lines.find(listed);
        if (found == lines.end()) {
          lines.insert(listed, {line, line});
        } else if (List.StoredName(found->First) != List.StoredName(line)) {
          member.Duplicate = true;
        } else {
          TZipMember &newest = List.MemberToMark(found->Newest);
          if (member.TimeStamp >= newest.TimeStamp) {
            newest.Superseded = true;
            found->Newest = line;
          } else {
            member.Superseded = true;
          }
        }
      }
    }
    k = end;
  }
}

// ---- Quick questions ------------------------------------------------------------------------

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

int GetZipFirstEntryHost(TStream &Stream)
{
  TEndRecord end;
  if (FindEndRecord(Stream, end) != 0 || end.ThisDisk != 0)
    return ZipHostUnknown;
  uint64_t offset = end.DirOffset;
  if (end.NeedsZip64()) {
    TZip64Locator locator;
    TZip64EndRecord record;
    if (ReadZip64FromLastFile(Stream, end, locator, record) != 0 || locator.LastDisk() != 0)
      return ZipHostUnknown;
    offset = record.DirOffset;
  }
  uint8_t entry[8];
  if (offset > uint64_t(INT64_MAX) || !ReadAt(Stream, int64_t(offset), entry, sizeof entry) ||
      le::Get32(entry) != DirEntrySig)
    return ZipHostUnknown;
  return le::Get16(entry + 4) >> 8;
}

int GetZipLastDisk(TStream &Stream)
{
  TEndRecord end;
  if (FindEndRecord(Stream, end) != 0)
    return 0;
  if (!end.NeedsZip64())
    return end.ThisDisk;
  TZip64Locator locator;
  if (ReadZip64Locator(Stream, end, locator) != 0)
    return 0;
  return int(std::min<uint32_t>(locator.LastDisk(), uint32_t(INT32_MAX)));
}
