#include "engine/formats/gzipfile.h"

#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/paths.h"
#include "core/safename.h"
#include "engine/copyerrors.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzname.h"
#include "engine/formats/littleendian.h"

#include <QByteArray>
#include <QDateTime>

#include <cstring>

namespace {

constexpr uint8_t GzMethodDeflate = 8;
constexpr uint8_t GzFlagHeaderCrc = 0x02;
constexpr uint8_t GzFlagExtra = 0x04;
constexpr uint8_t GzFlagName = 0x08;
constexpr uint8_t GzFlagComment = 0x10;
constexpr uint8_t GzFlagEncrypted = 0x20;
// The subfields of FEXTRA: the sizes of body and data, and the AES key mode.
constexpr uint8_t SizeFieldId[2] = {0x01, 0x00};
constexpr uint8_t KeyModeFieldId[2] = {'X', 'Q'};
constexpr int SizeFieldOffset = 16;  // the sizes behind XLEN and the subfield's id and length
// Longer stored names are no file names; reading them would only fill memory.
constexpr int64_t MaxGzNameLength = 65536;

// Reads Count bytes as the stream gives them; the rest of Buffer stays zero.
void ReadPlain(TStream &Stream, uint8_t *Buffer, int64_t Count)
{
  std::memset(Buffer, 0, size_t(Count));
  Stream.ReadFully(Buffer, Count);
}

// Reads a 0-terminated field from the stream's position and leaves the stream behind its 0
// byte (or at the end). Keep: the bytes before the 0 are appended to Text. False when more than
// Limit bytes come before the 0.
bool ReadZeroTerminated(TStream &Stream, QByteArray *Text, int64_t Limit)
{
  uint8_t piece[4096];
  int64_t total = 0;
  for (;;) {
    const int64_t got = Stream.ReadFully(piece, sizeof piece);
    const auto *end = static_cast<const uint8_t *>(std::memchr(piece, 0, size_t(got)));
    const int64_t used = end ? end - piece : got;
    total += used;
    if (Text) {
      if (total > Limit)
        return false;
      Text->append(reinterpret_cast<const char *>(piece), qsizetype(used));
    }
    if (end) {
      // The bytes read past the 0 belong to what follows.
      if (got > used + 1)
        Stream.Seek(used + 1 - got, TSeekOrigin::soCurrent);
      return true;
    }
    if (got < int64_t(sizeof piece))
      return true;  // the stream ended without the 0
  }
}

bool IsField(const uint8_t Id[2], const uint8_t Expected[2])
{
  return Id[0] == Expected[0] && Id[1] == Expected[1];
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------------------

int ReadGzHeader(TStream &Stream, QString &Filename, uint32_t &UnixTime, int &EncMode,
                 int64_t &CSize, int64_t &USize, bool *HasSizeField)
{
  if (HasSizeField)
    *HasSizeField = false;
  Filename.clear();
  UnixTime = 0;
  try {
    uint8_t fixed[10];
    ReadPlain(Stream, fixed, sizeof fixed);
    if (fixed[0] != GzId1 || fixed[1] != GzId2)
      return ceIllegalHeader;
    const uint8_t flags = fixed[3];
    const uint8_t os = fixed[9];
    UnixTime = le::Get32(fixed + 4);
    CSize = USize = 0;
    int keyMode = 0;

    if (flags & GzFlagExtra) {
      uint8_t word[2];
      ReadPlain(Stream, word, 2);
      int left = le::Get16(word);
      while (left > 2) {
        uint8_t id[2];
        ReadPlain(Stream, id, 2);
        left -= 2;
        ReadPlain(Stream, word, 2);  // the subfield's length
        if (IsField(id, SizeFieldId)) {
          // The size subfield is read as the writer makes it, whatever its length says.
          uint8_t sizes[16];
          ReadPlain(Stream, sizes, sizeof sizes);
          CSize = int64_t(le::Get64(sizes));
          USize = int64_t(le::Get64(sizes + 8));
          left -= 18;
        } else if (IsField(id, KeyModeFieldId)) {
          uint8_t mode[2];
          ReadPlain(Stream, mode, 2);
          keyMode = le::Get16(mode);
          left -= 4;
        } else {
          const int length = le::Get16(word);
          Stream.Seek(length, TSeekOrigin::soCurrent);
          left -= length + 2;
        }
      }
      if (left > 0)
        Stream.Seek(left, TSeekOrigin::soCurrent);
    }

    QByteArray name;
    if ((flags & GzFlagName) && !ReadZeroTerminated(Stream, &name, MaxGzNameLength))
      return ceIllegalHeader;
    if (flags & GzFlagComment)
      ReadZeroTerminated(Stream, nullptr, 0);
    if (flags & GzFlagHeaderCrc)
      Stream.Seek(2, TSeekOrigin::soCurrent);

    EncMode = (flags & GzFlagEncrypted) ? keyMode : -1;
    Filename = DecodeGzName(name, os);

    if (HasSizeField)
      *HasSizeField = USize != 0;
    const int64_t bodyStart = Stream.Position();
    if (CSize == 0)
      CSize = Stream.Size() - bodyStart - 8;
    if (USize == 0) {
      Stream.SetPosition(Stream.Size() - 4);
      uint8_t isize[4];
      ReadPlain(Stream, isize, 4);
      USize = le::Get32(isize);
      Stream.SetPosition(bodyStart);
    }
  } catch (...) {
    return ceReadFile;
  }
  return 0;
}

bool GetGzStreamInfo(TStream &Stream, TGzFileInfo &Info)
{
  Info.Count = 1;
  Info.Attr = 0xFFFF;
  Info.UnixTime = uint32_t(QDateTime::currentSecsSinceEpoch());
  QString name;
  uint32_t time = 0;
  int encMode = -1;
  int64_t cSize = 0, uSize = 0;
  if (ReadGzHeader(Stream, name, time, encMode, cSize, uSize) != 0)
    return false;
  // The name becomes a file name in the restore's folder: it must not lead out of it.
  if (!name.isEmpty() && !IsSafeRelativeName(name)) {
    Info.UnsafeName = true;
    Info.EncMode = encMode;
    Info.Encrypted = encMode >= 0;
    return false;
  }
  Info.Filename = name;
  Info.UnixTime = time;
  Info.EncMode = encMode;
  Info.CSize = cSize;
  Info.USize = uSize;
  Info.Encrypted = encMode >= 0;
  return true;
}

bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info)
{
  // A backup file as it stands: never read through a link, never waited on.
  const std::unique_ptr<TExtFileStream> stream = OpenListedSource(FileName);
  if (!GetGzStreamInfo(*stream, Info))
    return false;
  uint32_t attr = 0;
  Info.Attr = FileGetAttr(FileName, attr, false) != 0 ? 0xFFFF : uint16_t(attr & 0xFFFF);
  return true;
}

bool ReadGzTrailer(TStream &Stream, TGzTrailer &Trailer)
{
  uint8_t bytes[8];
  if (Stream.ReadFully(bytes, sizeof bytes) != int64_t(sizeof bytes))
    return false;
  le::TReader reader(bytes, sizeof bytes);
  Trailer.Crc = reader.U32();
  Trailer.ISize = reader.U32();
  return true;
}

// ---- Writing ----------------------------------------------------------------------------------

bool TGzWriter::WriteHeader(const QString &Name, uint32_t MTime, int KeyMode)
{
  const bool encrypted = KeyMode >= 0;
  const TGzName name = EncodeGzName(Name);
  uint8_t flags = GzFlagExtra;
  if (!name.Bytes.isEmpty())
    flags |= GzFlagName;
  if (encrypted)
    flags |= GzFlagEncrypted;

  le::TWriter fixed;
  fixed.U8(GzId1).U8(GzId2).U8(GzMethodDeflate).U8(flags).U32(MTime).U8(0).U8(name.OsByte);
  fixed.U16(encrypted ? 26 : 20);  // XLEN
  le::TWriter sizes;  // both sizes 0 until the body is written
  sizes.U8(SizeFieldId[0]).U8(SizeFieldId[1]).U16(16).U64(0).U64(0);
  le::TWriter keyMode;
  keyMode.U8(KeyModeFieldId[0]).U8(KeyModeFieldId[1]).U16(2).U16(encrypted ? uint64_t(KeyMode) : 0);
  QByteArray nameField = name.Bytes;
  nameField.append('\0');

  struct TPart {
    const QByteArray &Data;
    bool Present;
  };
  // The fixed bytes and XLEN go in one write: a short write of either is a full disk.
  const TPart parts[] = {{fixed.Data(), true},
                         {sizes.Data(), true},
                         {keyMode.Data(), encrypted},
                         {nameField, !name.Bytes.isEmpty()}};
  for (const TPart &part : parts)
    if (part.Present && FDest.Write(part.Data.constData(), part.Data.size()) < part.Data.size())
      return false;
  return true;
}

bool TGzWriter::WriteTrailer(uint32_t Crc, int64_t CSize, int64_t USize)
{
  uint8_t trailer[8];
  le::Put(trailer, Crc, 4);
  le::Put(trailer + 4, uint64_t(USize) & 0xFFFFFFFFu, 4);
  if (FDest.Write(trailer, 4) < 4 || FDest.Write(trailer + 4, 4) < 4)
    return false;
  uint8_t sizes[16];
  le::Put(sizes, uint64_t(CSize), 8);
  le::Put(sizes + 8, uint64_t(USize), 8);
  const int64_t end = FDest.Position();
  FDest.SetPosition(FStart + SizeFieldOffset);
  FDest.WriteBuffer(sizes, sizeof sizes);
  FDest.SetPosition(end);
  return true;
}
