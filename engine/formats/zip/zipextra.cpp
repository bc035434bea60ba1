/*
 * Splits a zip extra field into blocks and reads the zip64, WinZip AES, encrypted-name and Unicode
 * path blocks into one TZipExtraFields. ParseZipExtraFields walks the blocks with one reader and
 * hands each block's data, copied out, to a helper that has a reader of its own, so no helper can
 * read past its block.
 */
#include "engine/formats/zip/zipextra.h"

#include "engine/formats/littleendian.h"
#include "engine/formats/zip/zipformat.h"

#include <zlib.h>

using namespace zipformat;

namespace {

const uint8_t *Bytes(const QByteArray &Data)
{
  return reinterpret_cast<const uint8_t *>(Data.constData());
}

// Reads only the marked fields, in the fixed order, each only while the block still holds its
// width: with USize and CSize marked and 8 bytes of data, USize is set and CSize stays empty.
void ReadZip64(le::TReader &Block, const TZip64Markers &Markers, TZipExtraFields &Fields)
{
  if (Markers.USize && Block.Left() >= 8)
    Fields.USize = Block.U64();
  if (Markers.CSize && Block.Left() >= 8)
    Fields.CSize = Block.U64();
  if (Markers.Offset && Block.Left() >= 8)
    Fields.Offset = Block.U64();
  if (Markers.Disk && Block.Left() >= 4)
    Fields.Disk = Block.U32();
}

void ReadAes(le::TReader &Block, TZipExtraFields &Fields)
{
  if (Block.Left() < AesFieldDataSize)
    return;
  Fields.HasAes = true;
  Fields.AesVersion = Block.U16();
  Block.Skip(2);  // the vendor id "AE"
  Fields.AesStrength = Block.U8();
  Fields.AesMethod = Block.U16();
}

// The name of a Unicode path block when its CRC matches Stored; null otherwise.
QByteArray ReadUnicodePath(le::TReader &Block, const QByteArray &Stored)
{
  // Only version 1 is read; the 5 bytes are the version byte and the CRC-32 of the stored name.
  if (Block.Left() < 5 || Block.U8() != 1)
    return QByteArray();
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef *>(Stored.constData()), uInt(Stored.size())));
  if (Block.U32() != crc)
    return QByteArray();
  return Block.Bytes(Block.Left());
}

}  // namespace

TZipExtraFields ParseZipExtraFields(const QByteArray &Extra, const TZip64Markers &Markers,
                                    const QByteArray &StoredName)
{
  TZipExtraFields fields;
  le::TReader reader(Bytes(Extra), Extra.size());
  while (reader.Left() >= 4) {
    const uint16_t id = reader.U16();
    const uint16_t size = reader.U16();
    if (size > reader.Left())
      break;
    const QByteArray data = reader.Bytes(size);
    le::TReader block(Bytes(data), data.size());
    switch (id) {
      case ExtraZip64: ReadZip64(block, Markers, fields); break;
      case ExtraAes: ReadAes(block, fields); break;
      case ExtraEncName: fields.EncryptedName = data; break;
      case ExtraUnicodePath: fields.UnicodePath = ReadUnicodePath(block, StoredName); break;
      default: break;
    }
  }
  return fields;
}
