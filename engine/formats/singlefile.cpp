/*
 * Reads the headers of single compressed and encrypted files. ReadGzHeader walks a gzip header
 * field by field and takes the sizes from the size subfield, or else from the stream's length and
 * the ISIZE in its last 4 bytes. GetGzFileInfo checks that the path is a regular file, opens it,
 * and hands the stream to GetGzStreamInfo, which calls ReadGzHeader and rejects stored names that
 * would leave a folder. ReadEncHeader tells a tagged encrypted file from a bare AES stream. Small
 * helpers fill short reads with zeros and read 0-terminated fields, so a header cut short fails
 * later checks instead of throwing.
 */
#include "engine/formats/singlefile.h"

#include "core/filestream.h"
#include "core/paths.h"
#include "core/safename.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/formats/gzname.h"
#include "platform/winerror.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr uint8_t GzId1 = 0x1F;
constexpr uint8_t GzId2 = 0x8B;
// Bits of FLG, header byte 3.
constexpr uint8_t GzFlagHeaderCrc = 0x02;
constexpr uint8_t GzFlagExtra = 0x04;
constexpr uint8_t GzFlagName = 0x08;
constexpr uint8_t GzFlagComment = 0x10;
constexpr uint8_t GzFlagEncrypted = 0x20;
// Longer stored names are no file names; reading them would only fill memory.
constexpr int64_t MaxGzNameLength = 65536;


bool HasExtension(const QString &FileName, QLatin1StringView Ext)
{
  return GetExtensionPart(FileName).toLower() == Ext;
}

uint16_t Le16(const uint8_t *p)
{
  return qFromLittleEndian<quint16>(p);
}

uint32_t Le32(const uint8_t *p)
{
  return qFromLittleEndian<quint32>(p);
}

int64_t Le64(const uint8_t *p)
{
  return int64_t(qFromLittleEndian<quint64>(p));
}

// Reads Count bytes as the stream gives them; the rest of Buffer stays zero.
void ReadPlain(TStream &Stream, uint8_t *Buffer, int64_t Count)
{
  // Zeroing first means missing bytes read as 0: a 6-byte stream leaves fixed[6..9] zero, so
  // MTIME's high byte and OS read as 0.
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
      // The limit is checked only while text is kept, so a comment has no length bound. A
      // 65536-byte name passes, but 65537 bytes fail.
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

}  // namespace

bool IsGzFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("gz"));
}

bool IsGzeFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("gze"));
}

bool IsEncFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("enc"));
}

bool IsZipFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("zip"));
}

void CheckRegularSourceFile(const QString &FileName)
{
  struct stat st;
  // A failing stat, such as for a missing file, raises nothing here, so the later open reports it.
  if (::stat(QFile::encodeName(FileName).constData(), &st) == 0 && !S_ISREG(st.st_mode))
    throw EExtFileStreamError(QStringLiteral("Not a regular file: \"%1\"").arg(FileName),
                              platform::ERROR_OPEN_FAILED);
}

uint32_t UpdateCrc32(uint32_t Crc, const void *Buffer, int64_t Len)
{
  // A length of zero or less returns Crc unchanged without calling zlib.
  if (Len <= 0)
    return Crc;
  return uint32_t(::crc32_z(uLong(Crc), static_cast<const Bytef *>(Buffer), z_size_t(Len)));
}

// ---- gzip -------------------------------------------------------------------------------------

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
    UnixTime = Le32(fixed + 4);
    CSize = USize = 0;
    int keyMode = 0;

    if (flags & GzFlagExtra) {
      uint8_t word[2];
      ReadPlain(Stream, word, 2);
      // XLEN counts the subfield bytes. An id needs more than 2 of them, so a remainder of 1 or 2
      // is skipped after the loop.
      int left = Le16(word);
      while (left > 2) {
        uint8_t id[2];
        ReadPlain(Stream, id, 2);
        left -= 2;
        ReadPlain(Stream, word, 2);  // the subfield's length
        if (id[0] == 0x01 && id[1] == 0x00) {
          // The size subfield is read as the writer makes it, whatever its length says.
          uint8_t sizes[16];
          ReadPlain(Stream, sizes, sizeof sizes);
          CSize = Le64(sizes);
          USize = Le64(sizes + 8);
          // The length word and the 16 size bytes: with the id, the subfield takes 20 of XLEN.
          left -= 18;
        } else if (id[0] == 'X' && id[1] == 'Q') {
          uint8_t mode[2];
          ReadPlain(Stream, mode, 2);
          keyMode = Le16(mode);
          // The length word and the 2 mode bytes; the XQ subfield takes 6 of XLEN in all.
          left -= 4;
        } else {
          const int length = Le16(word);
          Stream.Seek(length, TSeekOrigin::soCurrent);
          // An unknown subfield is skipped by its own length plus its length word.
          left -= length + 2;
        }
      }
      // A negative remainder, from a subfield longer than XLEN, seeks nothing.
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

    // An encrypted header without XQ keeps keyMode 0.
    EncMode = (flags & GzFlagEncrypted) ? keyMode : -1;
    Filename = DecodeGzName(name, os);

    if (HasSizeField)
      *HasSizeField = USize != 0;
    const int64_t bodyStart = Stream.Position();
    // Assumes one member that ends the stream: a 1000-byte stream with its body at 40 gives CSize
    // 1000 - 40 - 8 = 952.
    if (CSize == 0)
      CSize = Stream.Size() - bodyStart - 8;
    if (USize == 0) {
      // ISIZE is taken from the stream's last 4 bytes; the position then returns to the body.
      Stream.SetPosition(Stream.Size() - 4);
      uint8_t isize[4];
      ReadPlain(Stream, isize, 4);
      USize = Le32(isize);
      Stream.SetPosition(bodyStart);
    }
  } catch (...) {
    // Any exception from the stream gives ceReadFile, with the outputs possibly only partly set.
    return ceReadFile;
  }
  return 0;
}

bool GetGzStreamInfo(TStream &Stream, TGzFileInfo &Info)
{
  Info.Count = 1;
  Info.Attr = 0xFFFF;
  // Set before reading, so a failed header still leaves a time.
  Info.UnixTime = uint32_t(QDateTime::currentSecsSinceEpoch());
  QString name;
  uint32_t time = 0;
  int encMode = -1;
  int64_t cSize = 0, uSize = 0;
  if (ReadGzHeader(Stream, name, time, encMode, cSize, uSize) != 0)
    return false;
  // The name becomes a file name in the restore's folder: it must not lead out of it.
  if (!name.isEmpty() && !IsSafeRelativeName(name))
    return false;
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
  const QString path = SetLongPath(FileName);
  // Checked before opening, so a FIFO never reaches the open.
  CheckRegularSourceFile(path);
  TExtFileStream stream(path, fmOpenRead | fmShareDenyNone);
  if (!GetGzStreamInfo(stream, Info))
    return false;
  const int attr = FileGetAttrXL(path, false);
  // A negative result gives 0xFFFF, meaning no attributes.
  Info.Attr = attr < 0 ? 0xFFFF : uint16_t(attr & 0xFFFF);
  return true;
}

// ---- Encrypted single files -------------------------------------------------------------------

bool ReadEncHeader(TStream &Stream, uint8_t &KeyMode, TEncFileHeader &Header)
{
  Header = TEncFileHeader();
  KeyMode = 0;
  try {
    ReadPlain(Stream, Header.Id, 4);
    // For a flags byte of 0x5B, the key mode is (0x5B >> 3) & 3 = 3. Since 0x5B & 0xE6 = 0x42, the
    // tag is accepted, and because bit 0 is set, the full 10-byte header is read.
    KeyMode = (Header.Id[3] >> 3) & 0x03;
    if (Header.Id[0] != 'X' || Header.Id[1] != 'Q' || Header.Id[2] != 'E' ||
        (Header.Id[3] & 0xE6) != 0x42) {
      KeyMode = 0;
      std::memset(Header.Id, 0, sizeof Header.Id);
      // Rewinding hands the whole file, from byte 0, to the AES reader.
      Stream.SetPosition(0);
    } else if (Header.Id[3] & 0x01) {
      uint8_t full[10];
      // The 10 bytes are read again from byte 0, so the stream ends at 10 and the 4 tag bytes land
      // in their own places once more.
      Stream.SetPosition(0);
      std::memcpy(full, Header.Id, 4);
      // A header cut short keeps "no time" and "no attributes" where its bytes are missing.
      qToLittleEndian<quint32>(Header.UnixTime, full + 4);
      qToLittleEndian<quint16>(Header.Attr, full + 8);
      Stream.ReadFully(full, sizeof full);
      Header.UnixTime = Le32(full + 4);
      Header.Attr = Le16(full + 8);
    }
  } catch (...) {
    return false;
  }
  return true;
}
