// Passwords of the writing workers: a password with characters that Windows-1252 lacks is
// refused before anything is written, one the code page holds is written and read back (also
// by the independent AES peer), and reading keeps taking any password as before.
#include "engine/workers/gzipthread.h"

#include "core/crypt.h"
#include "engine/copyerrors.h"
#include "engine/workers/readthreads.h"
#include "writer_testutil.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

using namespace writertest;
using enginetest::StartAndWait;

namespace {

// One form of encrypted destination, its writing options and the restore worker that reads it.
struct TForm {
  const char *Name;
  TCopyOptions Options;
  const char *Extension;
  int Action;
  const char *PeerKind;  // the AES peer's name of the form; nullptr when it has none
};

const TForm Forms[] = {
    {"encrypted file", TCopyOptions{coOverwrite}, ".enc", eaEncrypt, "enc"},
    {"encrypted gzip", TCopyOptions{coCompress, coOverwrite}, ".gze", eaGzip, "gze"},
    {"encrypted zip", TCopyOptions{coZipCompress, coCompress, coOverwrite}, ".zip", eaZip, nullptr},
};

std::unique_ptr<TCopyThread> Reader(const TForm &Form, const QString &Source, const QString &Dest,
                                    TEncryption *Encryption)
{
  if (Form.Action == eaGzip)
    return std::make_unique<TGUnZipThread>(Source, Dest, Encryption, 4096);
  if (Form.Action == eaZip)
    return std::make_unique<TUnZipThread>(Source, Dest, Encryption, 4096);
  return std::make_unique<TDecryptThread>(Source, Dest, Encryption, 4096);
}

mode_t ModeOf(const QString &Path)
{
  struct stat st;
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class WritePasswordTest : public WriterTest {
 protected:
  // Writes Source to Dest in Form with Encryption; the worker must succeed.
  static void WriteWith(const TForm &Form, const QString &Source, const QString &Dest,
                        TEncryption *Encryption)
  {
    TWinCopyThread worker(Source, Dest, Encryption, Form.Options, 4096);
    EXPECT_EQ(StartAndWait(worker), 0) << worker.SysErrorMsg().toStdString();
  }
  // Restores Dest of Form with Decryption and gives what came out; the worker must succeed.
  QByteArray ReadBack(const TForm &Form, const QString &Dest, TEncryption *Decryption) const
  {
    const QString back = Path(QStringLiteral("back.txt"));
    auto reader = Reader(Form, Dest, back, Decryption);
    reader->SetOverwrite(true);
    EXPECT_EQ(StartAndWait(*reader), 0) << reader->SysErrorMsg().toStdString();
    reader.reset();
    const QByteArray data = ReadFile(back);
    QFile::remove(back);
    return data;
  }
};

}  // namespace

TEST_F(WritePasswordTest, CharactersOutsideTheCodePageAreRefusedBeforeWriting)
{
  const QString source = Path(QStringLiteral("data.txt"));
  WriteFileBytes(source, TextBytes(20000));
  for (const TForm &form : Forms) {
    SCOPED_TRACE(form.Name);
    // An existing destination stays as it was: content and permissions.
    const QString dest = Path(QStringLiteral("data") + QLatin1String(form.Extension));
    QFile::remove(dest);
    WriteFileBytes(dest, "the previous backup");
    ASSERT_EQ(::chmod(QFile::encodeName(dest).constData(), 0440), 0);

    const auto encryption = TEncryption::FromText(QString::fromUtf8("Пароль 1"), 1, 4096);
    TWinCopyThread worker(source, dest, encryption.get(), form.Options, 4096);
    EXPECT_EQ(StartAndWait(worker), form.Action | ecError | ceUnusablePassword);
    // The message tells where the characters are without repeating the password: worker
    // messages go to logs.
    const QString message = worker.SysErrorMsg();
    EXPECT_EQ(message, QStringLiteral("The password holds characters that the code page "
                                      "Windows-1252 lacks (at positions 1, 2, 3, 4, 5, 6)"));
    EXPECT_TRUE(GetCopyErrorText(worker.ErrorCode(), dest, message)
                    .startsWith(QStringLiteral("Error - Password has characters outside the code page: \"")));
    EXPECT_EQ(ReadFile(dest), QByteArray("the previous backup"));
    EXPECT_EQ(ModeOf(dest), mode_t(0440));
    QStringList files{QFileInfo(dest).fileName(), QStringLiteral("data.txt")};
    files.sort();
    EXPECT_EQ(Entries(), files);
    ASSERT_EQ(::chmod(QFile::encodeName(dest).constData(), 0640), 0);
    QFile::remove(dest);
  }
}

TEST_F(WritePasswordTest, CodePageCharactersAreWrittenAndReadBack)
{
  const QString text = QString::fromUtf8("é€ pässwörd");
  const QByteArray bytes("\xE9\x80 p\xE4ssw\xF6rd");
  const QByteArray data = TextBytes(70000);
  const QString source = Path(QStringLiteral("data.txt"));
  WriteFileBytes(source, data);
  for (const TForm &form : Forms) {
    SCOPED_TRACE(form.Name);
    const QString dest = Path(QStringLiteral("out") + QLatin1String(form.Extension));
    const auto encryption = TEncryption::FromText(text, 3, 4096);
    EXPECT_TRUE(encryption->UnusablePasswordPositions().isEmpty());
    WriteWith(form, source, dest, encryption.get());
    // Read back with the text, and with the bytes as another program would give them.
    const auto reading = TEncryption::FromText(text, 0, 4096);
    TEncryption readingBytes(bytes, 0, 4096);
    for (TEncryption *decryption : {reading.get(), &readingBytes})
      EXPECT_EQ(ReadBack(form, dest, decryption), data);
    if (form.PeerKind) {
      if (!HaveAesPeer()) {
        QY_MISSING_PEER("/usr/bin/python3 with python3-cryptography");
      }
      const QString peerOut = Path(QStringLiteral("peer.txt"));
      AesPeerUnpack(form.PeerKind, bytes, dest, peerOut);
      EXPECT_EQ(ReadFile(peerOut), data);
      QFile::remove(peerOut);
    }
    QFile::remove(dest);
  }
}

TEST_F(WritePasswordTest, ReadingTakesAnyPasswordAsBefore)
{
  // A file written by a tool that turned the same characters into "?": the readers take
  // "Ключик" as those bytes, as they always did.
  const QByteArray data = TextBytes(5000);
  const QString source = Path(QStringLiteral("data.txt"));
  WriteFileBytes(source, data);
  for (const TForm &form : Forms) {
    SCOPED_TRACE(form.Name);
    const QString dest = Path(QStringLiteral("other") + QLatin1String(form.Extension));
    TEncryption questionMarks(QByteArray("??????"), 1, 4096);
    WriteWith(form, source, dest, &questionMarks);
    const auto reading = TEncryption::FromText(QString::fromUtf8("Ключик"), 0, 4096);
    EXPECT_EQ(ReadBack(form, dest, reading.get()), data);
    QFile::remove(dest);
  }
}

// ---- Reading back through the destination stream ----------------------------------------------

TEST_F(WritePasswordTest, WriteFileStreamReadsBackWhatItWrote)
{
  const QString name = Path(QStringLiteral("stream.bin"));
  const QByteArray data = RandomBytes(10000);
  {
    TWriteFileStream stream(name, false);
    ASSERT_EQ(stream.Write(data.constData(), data.size()), data.size());
    char buffer[4096];
    uint32_t got = 99;
    // At the end: success with nothing read.
    EXPECT_TRUE(stream.FileRead(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
    stream.Seek(0, TSeekOrigin::soBeginning);
    QByteArray back;
    do {
      ASSERT_TRUE(stream.FileRead(buffer, sizeof buffer, got));
      back.append(buffer, got);
    } while (got > 0);
    EXPECT_EQ(back, data);
    stream.Commit();
    // A closed stream cannot be read.
    got = 99;
    EXPECT_FALSE(stream.FileRead(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(ReadFile(name), data);

  // A destination written in place that cannot be read (a device opened for writing).
  TWriteFileStream null(QStringLiteral("/dev/null"), true);
  char c = 0;
  uint32_t got = 99;
  EXPECT_FALSE(null.FileRead(&c, 1, got));
  EXPECT_EQ(got, 0u);
}
