/*
 * Reads a zip local header into TZipFileInfo and tells whether a member with given flags and
 * method can be read. ReadZipLocalHeader reads the fixed 30 bytes, then the name and extra field,
 * and lets ParseZipExtraFields replace marked sizes and supply the AES fields and a Unicode path
 * before the name is decoded. ZipMemberUnsupportedText turns combinations the engine cannot read
 * into a message, naming the method through MethodName.
 */
#include "engine/formats/zip/zipmember.h"

#include "core/format.h"
#include "core/translation.h"
#include "engine/formats/littleendian.h"
#include "engine/formats/zip/zipextra.h"
#include "engine/formats/zip/zipformat.h"
#include "engine/formats/zip/zipnames.h"

#include <algorithm>
#include <exception>

using namespace zipformat;

namespace {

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
  // Unlisted methods give the number alone: 9 gives "Deflate64 (9)", 7 gives "7".
  return name ? QStringLiteral("%1 (%2)").arg(QLatin1String(name)).arg(Method)
              : QString::number(Method);
}

int64_t Clamped(uint64_t Value)
{
  // A zip64 size above INT64_MAX would turn negative in the int64_t fields of TZipFileInfo, so it
  // becomes INT64_MAX.
  return int64_t(std::min<uint64_t>(Value, INT64_MAX));
}

}  // namespace

bool ReadZipLocalHeader(TStream &Stream, TZipFileInfo &Info, int Host)
{
  try {
    uint8_t h[LocalHeaderSize];
    if (Stream.ReadFully(h, LocalHeaderSize) != LocalHeaderSize)
      return false;
    le::TReader header(h, LocalHeaderSize);
    if (header.U32() != LocalHeaderSig)
      return false;
    header.Skip(2);  // version needed to extract
    Info.Flag = header.U16();
    Info.Method = header.U16();
    Info.TimeStamp = header.U32();
    Info.Crc = header.U32();
    const uint32_t csize = header.U32();
    const uint32_t usize = header.U32();
    Info.CSize = csize;
    Info.USize = usize;
    // The AES fields are set only when a 0x9901 block is read, so they are reset here lest values
    // an earlier call left in Info survive.
    Info.KeyMode = 0;
    Info.AesMethod = 0;
    Info.HasAesField = false;
    Info.AesVersion = 0;
    const uint16_t nameLength = header.U16();
    const uint16_t extraLength = header.U16();
    QByteArray name(nameLength, Qt::Uninitialized);
    QByteArray extra(extraLength, Qt::Uninitialized);
    if (Stream.ReadFully(name.data(), nameLength) != nameLength ||
        Stream.ReadFully(extra.data(), extraLength) != extraLength)
      return false;

    TZip64Markers markers;
    // The raw 32-bit values decide which sizes the zip64 block holds; a local header has no offset
    // or disk field to mark.
    markers.USize = usize == Marker32;
    markers.CSize = csize == Marker32;
    const TZipExtraFields fields = ParseZipExtraFields(extra, markers, name);
    if (fields.USize)
      Info.USize = Clamped(*fields.USize);
    if (fields.CSize)
      Info.CSize = Clamped(*fields.CSize);
    if (fields.HasAes) {
      Info.HasAesField = true;
      Info.AesVersion = fields.AesVersion;
      Info.KeyMode = fields.AesStrength;
      Info.AesMethod = fields.AesMethod;
    }
    Info.Filename = DecodeZipName(name, Info.Flag, Host, fields.UnicodePath);
    Info.RawName = name;
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

QString ZipMemberUnsupportedText(uint16_t Flag, uint16_t Method, bool HasAesField,
                                 uint16_t AesMethod)
{
  // Strong encryption sets bit 0 too, so it is tested before the general encrypted case.
  if ((Flag & FlagEncrypted) && (Flag & FlagStrongEncryption))
    return U_("PKWARE strong encryption is not supported");
  if ((Flag & FlagEncrypted) && Method != MethodAes)
    return U_("Traditional zip encryption is not supported");
  if (Method == MethodAes) {
    if (!HasAesField)
      return U_("AES encryption without its extra field 0x9901 is not supported");
    // With AES the actual method decides: AesMethod 8 gives an empty text, AesMethod 12 gives
    // "Compression method bzip2 (12) is not supported".
    Method = AesMethod;
  }
  if (Method != MethodStored && Method != MethodDeflated)
    return TryFormat(U_("Compression method %s is not supported"), {MethodName(Method)});
  return QString();
}
