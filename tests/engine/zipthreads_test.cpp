/*
 * Tests the zip extraction and comparison workers against members built in memory. LocalBytes
 * assembles a local header and its data, which may be stored, deflated or AES-encrypted. TSource
 * parses that header back through ReadZipLocalHeader and leaves the stream at the data. Each test
 * runs a worker on it with StartAndWait, then checks the returned code and what reached the
 * destination. The read worker is exercised in its stream, file and header-reading forms, and
 * damaged, unsupported or misplaced members must end with their own codes without the destination
 * growing past the member's size. Further tests check that a failed file extraction keeps the
 * existing file, that no decrypted data land in the private temp folder, and that the compare
 * worker tells equal references from ones of another size or content.
 */
#include "engine/workers/zipthreads.h"

#include "core/crypt.h"
#include "core/privatetemp.h"
#include "engine/copyerrors.h"
#include "engine_testutil.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

#include <functional>
#include <memory>

using namespace enginetest;

namespace {

// ---- Data ---------------------------------------------------------------------------------------

// Text that compresses well.
QByteArray TextBytes(int Size)
{
  return NumberedLines(Size, " of a member that compresses well\n");
}

// Raw deflate of Data in Blocks stored blocks: exactly Data.size() + 5 * Blocks bytes.
QByteArray StoredDeflate(const QByteArray &Data, int Blocks)
{
  // Each block is a deflate stored-block header followed by the raw bytes: one byte whose low bit
  // marks the final block (the two type bits stay 0 for stored), then the length as two
  // little-endian bytes, then its one's complement.
  QByteArray out;
  qsizetype pos = 0;
  for (int b = 0; b < Blocks; ++b) {
    // Splits what is left evenly over the blocks still to write, so the last block takes the
    // remainder: 10 bytes in 3 blocks give 3, 3 and 4. Only the low 16 bits of len are written, so
    // Data.size() / Blocks must stay below 65536.
    const qsizetype len = (Data.size() - pos) / (Blocks - b);
    out.append(char(b == Blocks - 1 ? 1 : 0));
    out.append(char(len & 0xFF)).append(char(len >> 8));
    out.append(char(~len & 0xFF)).append(char((~len >> 8) & 0xFF));
    out.append(Data.mid(pos, len));
    pos += len;
  }
  return out;
}

// Runs the TEncryption stream encryption over Plain and returns the whole encrypted stream; a
// failure is recorded by EXPECT_TRUE, but the output is returned all the same.
QByteArray Encrypt(const QByteArray &Plain, const QByteArray &Password, int Mode)
{
  TEncryption encryption(Password, Mode, 65536);
  TMemoryStream source(Plain), dest;
  EXPECT_TRUE(encryption.EncryptStream(source, dest, false));
  return dest.Data();
}

// ---- Members --------------------------------------------------------------------------------------

struct TMember {
  // LocalBytes writes every field verbatim, so a test can alter one after building a member to get
  // a header that disagrees with its data.
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint32_t CSize = 0;
  uint32_t USize = 0;
  QByteArray Extra;
  QByteArray Data;  // the bytes behind the header
};

QByteArray LocalBytes(const TMember &M)
{
  // Local file header in the zip layout: signature, version needed 20, flag, method, a fixed
  // time-and-date field, CRC, compressed and uncompressed size, name length 5 for the name m.txt,
  // and extra length; name, extra and data follow.
  QByteArray b;
  Add32(b, 0x04034b50);
  Add16(b, 20);
  Add16(b, M.Flag);
  Add16(b, M.Method);
  Add32(b, 0x5A8C6000);
  Add32(b, M.Crc);
  Add32(b, M.CSize);
  Add32(b, M.USize);
  Add16(b, 5);
  Add16(b, uint32_t(M.Extra.size()));
  return b + "m.txt" + M.Extra + M.Data;
}

TMember Plain(const QByteArray &Content, bool Deflated)
{
  // CRC and USize describe the uncompressed content, while CSize is the size of the bytes actually
  // stored, deflated (method 8) or not (method 0).
  TMember m;
  m.Method = Deflated ? 8 : 0;
  m.Data = Deflated ? Deflate(Content) : Content;
  m.Crc = Crc(Content);
  m.CSize = uint32_t(m.Data.size());
  m.USize = uint32_t(Content.size());
  return m;
}

// An AES member: AESMethod is the compression inside the encryption.
TMember Aes(const QByteArray &Content, const QByteArray &Password, int Mode, bool Deflated)
{
  TMember m;
  // Flag bit 0 marks the member encrypted and method 99 sends the reader to the AES extra; Crc
  // stays 0, as AE-2 writes it.
  m.Flag = 1;
  m.Method = 99;
  m.Data = Encrypt(Deflated ? Deflate(Content) : Content, Password, Mode);
  m.CSize = uint32_t(m.Data.size());
  m.USize = uint32_t(Content.size());
  // AES extra: ID 0x9901, 7 bytes of data, vendor version 2 at byte 4, AE, the key mode at byte 8
  // and the inner method at bytes 9 and 10; the damage cases edit Extra[4] and Extra[9] by these
  // offsets.
  Add16(m.Extra, 0x9901);
  Add16(m.Extra, 7);
  Add16(m.Extra, 2);
  m.Extra += "AE";
  m.Extra.append(char(Mode));
  Add16(m.Extra, Deflated ? 8 : 0);
  return m;
}

// A source stream over the member, positioned at its data; Info as the zip reader hands it on.
struct TSource {
  // The header is parsed in the constructor so the stream is left at the start of the data; Ok is
  // false when ReadZipLocalHeader rejects it, which each test asserts before starting a worker.
  explicit TSource(const TMember &M) : Stream(LocalBytes(M)) { Ok = ReadZipLocalHeader(Stream, Info); }
  TMemoryStream Stream;
  TZipFileInfo Info;
  bool Ok = false;
};

const QByteArray Password("member password");

// A worker's result for Code: the zip action bits on every failure.
int ZipCode(int Code)
{
  // A success stays 0 rather than taking the zip bit: ecError | ceSizeMismatch becomes eaZip |
  // ecError | ceSizeMismatch, while 0 remains 0.
  return Code == 0 ? 0 : (eaZip | Code);
}

}  // namespace

// ---- Extraction -----------------------------------------------------------------------------------

TEST(ZipReadThread, EveryFormExtractsStoredDeflatedAndAesMembers)
{
  QTemporaryDir dir;
  const QByteArray text = TextBytes(300000);
  // Key mode 0 here while the members use modes 3 and 1: the one object has to serve them all.
  TEncryption encryption(Password, 0, 0x80000);
  struct TCase {
    const char *Name;
    TMember Member;
    bool NeedsPassword;
  } cases[] = {
      {"stored", Plain(text, false), false},
      {"deflated", Plain(text, true), false},
      {"empty stored", Plain(QByteArray(), false), false},
      {"aes deflated", Aes(text, Password, 3, true), true},
      {"aes stored", Aes(text, Password, 1, false), true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the empty stored member has USize 0; every other case expands to the full text.
    const QByteArray content = c.Member.USize ? text : QByteArray();
    {
      TSource source(c.Member);
      ASSERT_TRUE(source.Ok);
      auto dest = std::make_shared<TMemoryStream>();
      TZipReadThread worker(source.Stream, dest, &encryption, source.Info, false, true, 65536);
      EXPECT_EQ(StartAndWait(worker), 0);
      EXPECT_EQ(dest->Data(), content);
    }
    {
      // the file form writes a new file
      TSource source(c.Member);
      const QString target = dir.filePath(QStringLiteral("file-form"));
      // Removed first so each case's file form has to create the target itself.
      QFile::remove(target);
      TZipReadThread worker(source.Stream, target, &encryption, source.Info, true, true);
      EXPECT_EQ(StartAndWait(worker), 0);
      EXPECT_EQ(ReadFile(target), content);
    }
    {
      // the reading form starts at the local header and has no encryption object
      TMemoryStream stream(LocalBytes(c.Member));
      auto dest = std::make_shared<TMemoryStream>();
      TZipReadThread worker(stream, dest, true, false);
      // Without an encryption object an AES member must fail with ceDecryptionFailed, yet ZipInfo
      // below still reports the header it read.
      EXPECT_EQ(StartAndWait(worker), c.NeedsPassword ? (eaZip | ecError | ceDecryptionFailed) : 0);
      if (!c.NeedsPassword) {
        EXPECT_EQ(dest->Data(), content);
      }
      EXPECT_EQ(worker.ZipInfo().Method, c.Member.Method);
      EXPECT_EQ(worker.ZipInfo().USize, int64_t(c.Member.USize));
    }
  }
}

TEST(ZipReadThread, DamagedForeignAndMisplacedMembersEndWithTheirCodes)
{
  const QByteArray text = TextBytes(100000);
  const QByteArray random = RandomBytes(50000, 7);
  TEncryption encryption(Password, 0, 0x80000);
  // Takes the member by value, applies one change and returns the altered copy, leaving the
  // original untouched.
  auto with = [](TMember M, const std::function<void(TMember &)> &Change) {
    Change(M);
    return M;
  };
  struct TCase {
    const char *Name;
    TMember Member;
    int Code;
  } cases[] = {
      {"stored, wrong CRC", with(Plain(random, false), [](TMember &m) { m.Crc ^= 1; }),
       ecError | ceReadFile},
      {"deflated, a flipped byte",
       with(Plain(text, true), [](TMember &m) { m.Data[m.Data.size() / 2] ^= 0x55; }),
       ecError | ceReadFile},
      {"data cut short",
       with(Plain(random, false), [](TMember &m) { m.Data.chop(1000); }), ecError | ceReadFile},
      {"deflated, more data than the header says",
       with(Plain(text, true), [](TMember &m) { m.USize = 1000; }), ecError | ceReadFile},
      {"deflated, less data than the header says",
       with(Plain(text, true), [](TMember &m) { m.USize += 1; }), ecError | ceReadFile},
      {"stored, sizes differ",
       with(Plain(random, false), [](TMember &m) { m.USize -= 1; }), ecError | ceReadFile},
      {"method 12", with(Plain(text, true), [](TMember &m) { m.Method = 12; }),
       ecError | ceUnsupportedFormat},
      {"traditional encryption",
       with(Plain(text, true), [](TMember &m) { m.Flag |= 1; }), ecError | ceUnsupportedFormat},
      {"AES with an unknown inner method",
       with(Aes(text, Password, 1, true), [](TMember &m) { m.Extra[9] = 14; }),
       ecError | ceUnsupportedFormat},
      {"AES, data damaged",
       with(Aes(text, Password, 1, true), [](TMember &m) { m.Data[100] ^= 1; }),
       ecError | ceCorruptFile},
      {"AES, wrong password", Aes(text, "another password", 2, true),
       ecError | ceDecryptionFailed},
      // AE-1 stores the CRC of the data as well: it is checked
      {"AE-1, CRC right",
       with(Aes(text, Password, 1, true), [&](TMember &m) { m.Extra[4] = 1; m.Crc = Crc(text); }), 0},
      {"AE-1, CRC wrong",
       with(Aes(text, Password, 1, true), [&](TMember &m) { m.Extra[4] = 1; m.Crc = Crc(text) ^ 1; }),
       ecError | ceReadFile},
      {"AE-1 stored, CRC right",
       with(Aes(text, Password, 2, false), [&](TMember &m) { m.Extra[4] = 1; m.Crc = Crc(text); }), 0},
      {"AE-1 stored, CRC wrong",
       with(Aes(text, Password, 2, false), [&](TMember &m) { m.Extra[4] = 1; m.Crc = Crc(text) ^ 1; }),
       ecError | ceReadFile},
      {"AE-2 stored, CRC 0 as written", Aes(text, Password, 2, false), 0},
      {"AES, data longer than the header says",
       with(Aes(text, Password, 1, false), [](TMember &m) { m.USize -= 1; }),
       ecError | ceReadFile},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TSource source(c.Member);
    ASSERT_TRUE(source.Ok);
    auto dest = std::make_shared<TMemoryStream>();
    TZipReadThread worker(source.Stream, dest, &encryption, source.Info, true, true, 16384);
    EXPECT_EQ(StartAndWait(worker), c.Code ? (eaZip | c.Code) : 0);
    EXPECT_LE(dest->Size(), int64_t(c.Member.USize));  // never more than the member holds
  }

  // an AES member without encryption object
  TSource aes(Aes(text, Password, 1, true));
  TZipReadThread noPassword(aes.Stream, std::make_shared<TMemoryStream>(), nullptr, aes.Info,
                            true, true);
  // An AES member with no encryption object fails with the same code as a wrong password.
  EXPECT_EQ(StartAndWait(noPassword), eaZip | ecError | ceDecryptionFailed);

  // no destination stream
  TSource plain(Plain(text, false));
  TZipReadThread noDest(plain.Stream, std::shared_ptr<TStream>(), nullptr, plain.Info, true, true);
  // A null destination pointer is reported as ceUndefinedStream.
  EXPECT_EQ(StartAndWait(noDest), eaZip | ecError | ceUndefinedStream);

  // the reading form at a place that is no local header, and at a header whose sizes follow
  // the data
  TMemoryStream notAHeader(QByteArray("PK\x05\x06 not a member at all, just some bytes"));
  TZipReadThread notAtHeader(notAHeader, std::make_shared<TMemoryStream>(), true, false);
  EXPECT_EQ(StartAndWait(notAtHeader), eaZip | ecError | ceReadFile);
  TMember described = Plain(text, true);
  // Flag bit 3 says CRC and sizes follow the data in a descriptor, so the zeroed header fields say
  // nothing about the data and the reading form must refuse the member.
  described.Flag |= 8;
  described.CSize = described.USize = described.Crc = 0;
  TMemoryStream descriptor(LocalBytes(described));
  TZipReadThread sizesBehind(descriptor, std::make_shared<TMemoryStream>(), true, false);
  EXPECT_EQ(StartAndWait(sizesBehind), eaZip | ecError | ceUnsupportedFormat);
}

TEST(ZipReadThread, AFailedFileFormKeepsTheExistingFile)
{
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("target.txt"));
  WriteFileBytes(target, "old content");
  TEncryption encryption("wrong", 0, 0x80000);
  // Two ways to fail after the data have begun: the AES member meets the wrong password of the
  // encryption object, and the deflated one a CRC that is off by one bit.
  const TMember cases[] = {Aes(TextBytes(5000), Password, 3, true),
                           [] {
                             TMember m = Plain(TextBytes(5000), true);
                             m.Crc ^= 0x100;
                             return m;
                           }()};
  for (const TMember &member : cases) {
    TSource source(member);
    TZipReadThread worker(source.Stream, target, &encryption, source.Info, true, true);
    EXPECT_NE(StartAndWait(worker), 0);
    EXPECT_EQ(ReadFile(target), "old content");
    // The directory still holds only the target, so no temporary or partial file was left beside
    // it.
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("target.txt")});
  }
}

// The AES stream is decrypted straight into the inflater: no file holds decrypted data, at any
// size, also when the extraction is cancelled half-way.
TEST(ZipReadThread, DecryptedDataNeverReachThePrivateFolder)
{
  PrivateTempBelow privateTemp;
  // deflate data in stored blocks, so that the AES stream (20 bytes more with key mode 1) has
  // exactly the size wanted
  const int blocks = 17;
  auto member = [&](int64_t CSize, QByteArray &Content) {
    // Content size is CSize minus 20 AES bytes and 5 header bytes per stored block: for 1048576
    // that is 1048576 - 20 - 85 = 1048471 bytes, split over 17 blocks of at most 61675 bytes.
    Content = RandomBytes(int(CSize - 20 - 5 * blocks), 11);
    TMember m;
    m.Flag = 1;
    m.Method = 99;
    m.Data = Encrypt(StoredDeflate(Content, blocks), Password, 1);
    EXPECT_EQ(m.Data.size(), CSize);
    m.CSize = uint32_t(m.Data.size());
    m.USize = uint32_t(Content.size());
    Add16(m.Extra, 0x9901);
    Add16(m.Extra, 7);
    Add16(m.Extra, 2);
    m.Extra += "AE";
    // Key mode 1 and inner method 8, matching the stored-block deflate inside the encryption.
    m.Extra.append(char(1));
    Add16(m.Extra, 8);
    return m;
  };
  TEncryption encryption(Password, 0, 65536);
  struct TCase {
    int64_t CSize;
    bool Cancel;
    int Code;
  } cases[] = {
      {1048576, false, 0},
      {1048577, false, 0},
      {1048577, true, eaZip | ceUserBreak},
  };
  // The two sizes sit on either side of 1048576 bytes; the cancelled run must end with eaZip |
  // ceUserBreak, which carries no ecError bit.
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.CSize << (c.Cancel ? " cancelled" : ""));
    QByteArray content;
    TSource source(member(c.CSize, content));
    auto dest = std::make_shared<TMemoryStream>();
    TZipReadThread worker(source.Stream, dest, &encryption, source.Info, true, true, 65536);
    QStringList seen;
    bool looked = false;
    worker.SetOnProgress([&](TFileAction A, int64_t N, bool) {
      // while the decryption runs
      if (A == acUnCompress && N > 0 && !looked) {
        // Only the first uncompress report with progress is used: the folder is listed then, while
        // the worker is still running, and the cancel is requested from inside the callback.
        looked = true;
        seen = Entries(PrivateTempDir());
        if (c.Cancel)
          worker.CancelThread();
      }
    });
    EXPECT_EQ(StartAndWait(worker), c.Code);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u' ').toStdString();
    // After the worker ends, a cancelled run included, the folder must be empty as well.
    EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
    if (c.Code == 0) {
      EXPECT_TRUE(dest->Data() == content);
    }
  }
}

// ---- Comparison -----------------------------------------------------------------------------------

TEST(ZipCompareThread, ComparesTheMemberWithItsReference)
{
  PrivateTempBelow privateTemp;
  QTemporaryDir dir;
  const QByteArray text = TextBytes(200000);
  // Random bytes past 1048576, used as a stored member so the member is as large as its data.
  const QByteArray big = RandomBytes(1048576 + 300000, 5);
  QByteArray changed = text;
  changed[150000] = 'X';
  TMember damaged = Plain(text, true);
  damaged.Data[damaged.Data.size() / 2] ^= 0x55;
  TEncryption encryption(Password, 0, 0x80000);
  struct TCase {
    const char *Name;
    TMember Member;
    QByteArray Reference;
    int Code;
  } cases[] = {
      {"equal", Plain(text, true), text, 0},
      {"equal, AES", Aes(text, Password, 2, true), text, 0},
      {"equal, through a file", Plain(big, false), big, 0},
      {"one byte differs", Plain(text, true), changed, ecError | ceDifferentContent},
      {"reference longer", Plain(text, true), text + "!", ecError | ceSizeMismatch},
      // the sizes decide before any data are extracted: the damage is not seen
      {"reference shorter, member damaged", damaged, text.left(10), ecError | ceSizeMismatch},
      {"member damaged", damaged, text, ecError | ceReadFile},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TSource source(c.Member);
      auto ref = std::make_shared<TMemoryStream>(c.Reference);
      // The reference is moved into the worker, so only this weak pointer remains and expired()
      // tells whether the worker released it.
      std::weak_ptr<TStream> watch = ref;
      TZipCompareThread worker(source.Stream, std::move(ref), &encryption, source.Info, true,
                               true, 65536);
      EXPECT_EQ(StartAndWait(worker), ZipCode(c.Code));
      EXPECT_TRUE(watch.expired());  // the worker dropped the reference
    }
    {
      const QString refFile = dir.filePath(QStringLiteral("reference"));
      WriteFileBytes(refFile, c.Reference);
      TSource source(c.Member);
      // The same case, with the reference given as a file path.
      TZipCompareThread worker(source.Stream, refFile, &encryption, source.Info, false, true);
      EXPECT_EQ(StartAndWait(worker), ZipCode(c.Code));
    }
    // Neither form may leave files in the private temp folder, whatever the outcome.
    EXPECT_TRUE(Entries(PrivateTempDir()).isEmpty());
  }

  // the reading form; a reference file that is missing
  TMemoryStream stream(LocalBytes(Plain(text, true)));
  // The reading form parses the header from the stream itself.
  TZipCompareThread reading(stream, std::make_shared<TMemoryStream>(text), true, false);
  EXPECT_EQ(StartAndWait(reading), 0);
  TSource source(Plain(text, true));
  TZipCompareThread missing(source.Stream, dir.filePath(QStringLiteral("none")), nullptr,
                            source.Info, true, false);
  // A path that does not exist yields ceFileNotFound with the zip bit.
  EXPECT_EQ(StartAndWait(missing), eaZip | ecError | ceFileNotFound);
}
