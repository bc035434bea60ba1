// TEncFileWriter: encrypted single files written block by block, read back by ReadEncHeader and
// decrypted as one AES stream.
#include "engine/formats/encfile.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "engine_testutil.h"

#include <gtest/gtest.h>

using namespace enginetest;

// Writes each case through the header, stream start, blocks and stream end, then reads the bytes
// back through ReadEncHeader and DecryptStream.
TEST(EncFileWriter, HeaderAndStreamReadBack)
{
  const QByteArray password("enc file password");
  struct Case {
    int KeyMode;
    uint32_t MTime;
    uint16_t Attr;
    int Size, Block;
    uint8_t Flags;
  };
  // The cases cover key modes 1 to 3, zero and all-ones time and attribute values, and sizes 1000,
  // 1 and 0; with size 0 no WriteBlock call is made at all.
  const Case cases[] = {{1, 1500000000, 0x20, 1000, 100, 0x4B},
                        {2, 0, 0x01, 1, 7, 0x53},
                        {3, 0xFFFFFFFFu, 0xFFFF, 0, 64, 0x5B}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.KeyMode);
    const QByteArray plain = RandomBytes(c.Size, 9);
    TEncryption enc(password, c.KeyMode, 4096);
    TMemoryStream out;
    TEncFileWriter writer(out, enc);
    ASSERT_TRUE(writer.WriteHeader(c.MTime, c.Attr));
    ASSERT_TRUE(writer.BeginStream());
    for (int pos = 0; pos < plain.size(); pos += c.Block) {
      QByteArray block = plain.mid(pos, c.Block);
      ASSERT_TRUE(writer.WriteBlock(reinterpret_cast<uint8_t *>(block.data()), block.size()));
    }
    ASSERT_TRUE(writer.EndStream());
    const QByteArray file = out.Data();
    EXPECT_EQ(file.left(3), QByteArray("XQE"));
    EXPECT_EQ(uint8_t(file[3]), c.Flags);
    // The ciphertext is exactly as long as the plaintext, so case 1 gives HeaderSize plus the AES
    // header plus 1000 plus the trailer.
    EXPECT_EQ(file.size(), TEncFileWriter::HeaderSize + enc.GetHeaderSize() + c.Size + enc.GetTrailerSize());

    TMemoryStream in(file);
    uint8_t keyMode = 0;
    TEncFileHeader header;
    ASSERT_TRUE(ReadEncHeader(in, keyMode, header));
    EXPECT_EQ(keyMode, c.KeyMode);
    EXPECT_EQ(header.UnixTime, c.MTime);
    EXPECT_EQ(header.Attr, c.Attr);
    EXPECT_EQ(in.Position(), TEncFileWriter::HeaderSize);
    // Key mode 0 at construction is replaced by the mode read from the file, so decryption depends
    // on ReadEncHeader.
    TEncryption dec(password, 0, 4096);
    dec.SetKeyMode(keyMode);
    TMemoryStream restored;
    // The AES stream length is everything after the tag header.
    EXPECT_TRUE(dec.DecryptStream(in, &restored, file.size() - TEncFileWriter::HeaderSize, false));
    EXPECT_EQ(restored.Data(), plain);
  }
}

TEST(EncFileWriter, ShortWritesFail)
{
  TEncryption enc("pw", 1, 4096);
  // A stream that takes only 9 bytes cannot hold the header, so WriteHeader must fail.
  FullStream headerOnly(9);
  EXPECT_FALSE(TEncFileWriter(headerOnly, enc).WriteHeader(0, 0));
  // Header, salt and verifier fit; the block does not.
  FullStream blockShort(10 + 10 + 3);
  TEncFileWriter writer(blockShort, enc);
  ASSERT_TRUE(writer.WriteHeader(0, 0));
  ASSERT_TRUE(writer.BeginStream());
  uint8_t block[8] = {};
  EXPECT_FALSE(writer.WriteBlock(block, sizeof block));
}
