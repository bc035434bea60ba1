/*
 * Checks ParseZipExtraFields against a table of hand-built extra fields. Each case packs blocks of
 * a 16-bit id and a 16-bit length followed by the data, states which ZIP64 values the header
 * marked as needing the extra field, and lists the values the parse must yield. Every case is
 * parsed against the same stored name, Stored, so a Unicode path block counts only when its CRC-32
 * was taken over that name. An unset optional, or a null byte array, means the parse must take
 * nothing for that field.
 */
#include "engine/formats/zip/zipextra.h"

#include "engine/formats/littleendian.h"
#include "engine/formats/zip/zipformat.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>

namespace {

using namespace zipformat;

// Frames Data as one extra block: the little-endian id, then the data's length as 16 bits, then
// the data itself. A 3-byte payload therefore gives a 7-byte block.
QByteArray Block(uint16_t Id, const QByteArray &Data)
{
  return le::TWriter().U16(Id).U16(uint64_t(Data.size())).Bytes(Data).Data();
}

// Packs each value as 8 little-endian bytes, so three values give the 24 bytes of two sizes and an
// offset.
QByteArray U64s(std::initializer_list<uint64_t> Values)
{
  le::TWriter w;
  for (uint64_t v : Values)
    w.U64(v);
  return w.Data();
}

// Builds a 7-byte AES payload: a 16-bit version, the vendor id, a strength byte and a 16-bit
// method. The one-byte-short case cuts it to 6 bytes with left(6).
QByteArray Aes(uint16_t Version, uint8_t Strength, uint16_t Method)
{
  return le::TWriter().U16(Version).U16(AesVendorId).U8(Strength).U16(Method).Data();
}

// Payload of a Unicode path block: a version byte, then the zlib CRC-32 of ForName started from 0,
// then the UTF-8 name. Passing any name other than Stored yields a CRC that does not match the
// parsed name.
QByteArray UnicodePath(const QByteArray &ForName, const QByteArray &Utf8, uint8_t Version = 1)
{
  const uint32_t crc = uint32_t(
      crc32(0, reinterpret_cast<const Bytef *>(ForName.constData()), uInt(ForName.size())));
  return le::TWriter().U8(Version).U32(crc).Bytes(Utf8).Data();
}

const QByteArray Stored = QByteArrayLiteral("stored.txt");
const QByteArray Unicode = QByteArrayLiteral("st\xC3\xB6red.txt");

// Marker order as the expectations prove it: uncompressed size, compressed size, offset, disk. So
// USizeAndOffsetMarked asks for the first and third values only.
constexpr TZip64Markers None{};
constexpr TZip64Markers AllMarked{true, true, true, true};
constexpr TZip64Markers SizesMarked{true, true, false, false};
constexpr TZip64Markers CSizeMarked{false, true, false, false};
constexpr TZip64Markers USizeAndOffsetMarked{true, false, true, false};
constexpr TZip64Markers DiskMarked{false, false, false, true};

// Outcome of one parse. For the byte arrays, an empty optional means the result must be null,
// which is not the same as an empty array.
struct TExpected {
  std::optional<uint64_t> USize = {};
  std::optional<uint64_t> CSize = {};
  std::optional<uint64_t> Offset = {};
  std::optional<uint32_t> Disk = {};
  bool HasAes = false;
  uint16_t AesVersion = 0;
  uint8_t AesStrength = 0;
  uint16_t AesMethod = 0;
  std::optional<QByteArray> EncryptedName = {};  // none: null
  std::optional<QByteArray> UnicodePath = {};    // none: null
};

// One table row: a label for SCOPED_TRACE, the raw extra bytes, the markers taken from the header,
// and the expected outcome.
struct TCase {
  const char *Name;
  QByteArray Extra;
  TZip64Markers Markers;
  TExpected Expected;
};

}  // namespace

TEST(ZipExtraFields, LocalAndCentralFieldsOnTrickyInput)
{
  // Three 64-bit values followed by a 32-bit disk number make 28 bytes, exactly what all four
  // markers consume.
  const QByteArray zip64All = U64s({5000000000ULL, 4900000000ULL, 4800000000ULL}) +
                              le::TWriter().U32(7).Data();
  // In the overrun row, the ZIP64 header claims 16 bytes but only 8 follow, so that block is
  // dropped while the AES block before it still counts. In the truncated row, a first header
  // claims 100 bytes, which hides the valid AES block behind it. In the short-zip64 row, the 7
  // bytes left after the first size cannot hold the second, so only USize is set.
  const TCase cases[] = {
      {"no extra field", QByteArray(), AllMarked, {}},
      {"zip64 for every marked field, in the field order", Block(ExtraZip64, zip64All), AllMarked,
       {.USize = 5000000000ULL, .CSize = 4900000000ULL, .Offset = 4800000000ULL, .Disk = 7u}},
      {"zip64 present but no field marked: nothing taken from it",
       Block(ExtraZip64, zip64All), None, {}},
      {"only the compressed size marked: the first value is that size",
       Block(ExtraZip64, U64s({4900000000ULL})), CSizeMarked, {.CSize = 4900000000ULL}},
      {"uncompressed size and offset marked: the compressed size is skipped, not read",
       Block(ExtraZip64, U64s({5000000000ULL, 4800000000ULL})), USizeAndOffsetMarked,
       {.USize = 5000000000ULL, .Offset = 4800000000ULL}},
      {"only the disk marked", Block(ExtraZip64, le::TWriter().U32(3).Data()), DiskMarked,
       {.Disk = 3u}},
      {"zip64 data shorter than the marked fields: those that fit",
       Block(ExtraZip64, U64s({5000000000ULL}) + QByteArray(7, '\x01')), SizesMarked,
       {.USize = 5000000000ULL}},
      {"zip64 with no data", Block(ExtraZip64, QByteArray()), AllMarked, {}},
      {"AES field", Block(ExtraAes, Aes(2, 3, MethodDeflated)), None,
       {.HasAes = true, .AesVersion = 2, .AesStrength = 3, .AesMethod = MethodDeflated}},
      {"AES field one byte short: not read", Block(ExtraAes, Aes(2, 3, 8).left(6)), None, {}},
      {"fields in any order, unknown ones between",
       Block(ExtraAes, Aes(1, 1, MethodStored)) + Block(0x5455, QByteArray(5, 'x')) +
           Block(ExtraZip64, U64s({5000000000ULL, 4900000000ULL})) +
           Block(ExtraUnicodePath, UnicodePath(Stored, Unicode)),
       SizesMarked,
       {.USize = 5000000000ULL, .CSize = 4900000000ULL, .HasAes = true, .AesVersion = 1,
        .AesStrength = 1, .AesMethod = MethodStored, .UnicodePath = Unicode}},
      {"a block that runs past the end ends the parse; the ones before it count",
       Block(ExtraAes, Aes(2, 2, 8)) +
           le::TWriter().U16(ExtraZip64).U16(16).U64(5000000000ULL).Data(),
       SizesMarked, {.HasAes = true, .AesVersion = 2, .AesStrength = 2, .AesMethod = 8}},
      {"a truncated block hides a valid one behind it",
       le::TWriter().U16(0x000A).U16(100).Data() + Block(ExtraAes, Aes(2, 2, 8)), None, {}},
      {"fewer than four bytes left over are ignored",
       Block(ExtraAes, Aes(2, 1, 0)) + QByteArray("\x01\x00\x08", 3), SizesMarked,
       {.HasAes = true, .AesVersion = 2, .AesStrength = 1, .AesMethod = 0}},
      {"an id twice: the later block counts",
       Block(ExtraAes, Aes(1, 1, 0)) + Block(ExtraAes, Aes(2, 3, 8)), None,
       {.HasAes = true, .AesVersion = 2, .AesStrength = 3, .AesMethod = 8}},
      {"encrypted name", Block(ExtraEncName, QByteArray("\x10\x20\x30", 3)), None,
       {.EncryptedName = QByteArray("\x10\x20\x30", 3)}},
      {"encrypted name block without data is still there",
       Block(ExtraEncName, QByteArray()), None, {.EncryptedName = QByteArray("")}},
      {"Unicode path whose CRC does not match the stored name",
       Block(ExtraUnicodePath, UnicodePath("other.txt", Unicode)), None, {}},
      {"Unicode path of an unknown version", Block(ExtraUnicodePath, UnicodePath(Stored, Unicode, 2)),
       None, {}},
      {"Unicode path cut inside its CRC", Block(ExtraUnicodePath, UnicodePath(Stored, "").left(4)),
       None, {}},
      {"a matching Unicode path followed by one that does not match",
       Block(ExtraUnicodePath, UnicodePath(Stored, Unicode)) +
           Block(ExtraUnicodePath, UnicodePath("other.txt", "x")),
       None, {}},
  };
  // Every field is compared in every case, so a row that expects nothing also proves the parser
  // left everything unset.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TZipExtraFields f = ParseZipExtraFields(c.Extra, c.Markers, Stored);
    const TExpected &e = c.Expected;
    EXPECT_EQ(f.USize, e.USize);
    EXPECT_EQ(f.CSize, e.CSize);
    EXPECT_EQ(f.Offset, e.Offset);
    EXPECT_EQ(f.Disk, e.Disk);
    EXPECT_EQ(f.HasAes, e.HasAes);
    EXPECT_EQ(f.AesVersion, e.AesVersion);
    EXPECT_EQ(f.AesStrength, e.AesStrength);
    EXPECT_EQ(f.AesMethod, e.AesMethod);
    // isNull tells an absent block from one with no data. The empty encrypted-name row expects an
    // array that is empty but not null.
    EXPECT_EQ(f.EncryptedName.isNull(), !e.EncryptedName.has_value());
    if (e.EncryptedName) {
      EXPECT_EQ(f.EncryptedName, *e.EncryptedName);
    }
    // The same null test for the Unicode path: a wrong CRC, an unknown version or a cut CRC must
    // leave it null. A later non-matching block must also undo an earlier match.
    EXPECT_EQ(f.UnicodePath.isNull(), !e.UnicodePath.has_value());
    if (e.UnicodePath) {
      EXPECT_EQ(f.UnicodePath, *e.UnicodePath);
    }
  }
}
