#include "core/crypt.h"
#include "core/event.h"
#include "core/exceptions.h"
#include "core/stream.h"
#include "support/testutil.h"
#include "support/teststreams.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The python peer of tests/support/winzip_aes.py, an independent implementation of the layout.
class WinZipPy {
 public:
  static bool Available() { return HaveAesPeer(); }
  static QString Job(const char *op, int mode, const QByteArray &password, const QString &in, const QString &out)
  {
    const QString pwd = password.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(password.toHex());
    return QStringLiteral("%1 %2 %3 %4 %5").arg(QLatin1String(op)).arg(mode).arg(pwd, in, out);
  }
  // Runs the jobs in one process; one answer line per job.
  static QStringList RunJobs(const QStringList &jobs)
  {
    const ToolResult r =
        RunAesPeer({QStringLiteral("jobs")}, (jobs.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
    EXPECT_TRUE(r.Started);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QString::fromLocal8Bit(r.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

QByteArray ReadBytesOrMissing(const QString &path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArray("<missing>");
  return f.readAll();
}

QByteArray RandomBytes(qsizetype n, uint32_t seed)
{
  std::mt19937 gen(seed);
  QByteArray b(n, Qt::Uninitialized);
  for (char &c : b)
    c = char(gen());
  return b;
}

QByteArray Encrypt(TEncryption &enc, const QByteArray &plain)
{
  TMemoryStream src(plain), dst;
  EXPECT_EQ(enc.EncryptStreamEx(src, dst, false, {}), orOk);
  return dst.Data();
}

// Decrypts a whole stream; Plain receives what was written.
TOpResult Decrypt(TEncryption &enc, const QByteArray &stream, QByteArray *plain = nullptr,
                  const TStatusEvent &cancel = {})
{
  TMemoryStream src(stream), dst;
  TOpResult r = enc.DecryptStreamEx(src, &dst, stream.size(), false, cancel);
  if (plain)
    *plain = dst.Data();
  return r;
}

// A stream that hands out or takes at most 3 bytes per call, as pipes may.
class TrickleStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void *Buffer, int64_t Count) override { return TMemoryStream::Read(Buffer, std::min<int64_t>(Count, 3)); }
  int64_t Write(const void *Buffer, int64_t Count) override
  {
    return TMemoryStream::Write(Buffer, std::min<int64_t>(Count, 3));
  }
};


// A source whose reads raise after Good bytes.
class FailingStream : public TMemoryStream {
 public:
  FailingStream(const QByteArray &Data, int64_t Good) : TMemoryStream(Data), FGood(Good) {}
  int64_t Read(void *Buffer, int64_t Count) override
  {
    if (Position() + Count > FGood)
      throw EStreamError(QStringLiteral("read error"), 23);
    return TMemoryStream::Read(Buffer, Count);
  }

 private:
  int64_t FGood;
};

}  // namespace

TEST(Event, ManualResetGate)
{
  TEvent ev;
  EXPECT_FALSE(ev.IsSet());
  EXPECT_EQ(ev.WaitFor(20), TEvent::wrTimeout);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (ev.WaitFor(TEvent::Infinite) == TEvent::wrSignaled)
        ++passed;
    });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(passed.load(), 0);
  ev.SetEvent();  // opens for every waiter and stays open
  for (auto &t : waiters)
    t.join();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_EQ(ev.WaitFor(0), TEvent::wrSignaled);
  EXPECT_EQ(ev.WaitFor(0), TEvent::wrSignaled);
  ev.ResetEvent();
  EXPECT_EQ(ev.WaitFor(0), TEvent::wrTimeout);
  EXPECT_TRUE(TEvent(true).IsSet());
}

TEST(Crypt, KeyModeRule)
{
  struct Case {
    int pwdLength, mode, expectMode;
    bool fixed;
  } cases[] = {
      {0, 0, 1, false},  {31, 0, 1, false}, {32, 0, 2, false}, {47, 0, 2, false},
      {48, 0, 3, false}, {200, 0, 3, false}, {10, 5, 1, false}, {40, -1, 2, false},
      {100, 1, 1, true}, {0, 2, 2, true},   {0, 3, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.pwdLength << " mode " << c.mode);
    TEncryption enc(QByteArray(c.pwdLength, 'x'), c.mode, 64);
    EXPECT_EQ(enc.KeyMode(), c.expectMode);
    EXPECT_EQ(enc.FixedKey(), c.fixed);
    EXPECT_EQ(enc.GetHeaderSize(), 4 * c.expectMode + 6);
    EXPECT_EQ(enc.GetTrailerSize(), 10);
  }
  // Writing the mode later follows the same rule; a new mode applies to the next stream.
  TEncryption enc(QByteArray(40, 'x'), 3, 64);
  EXPECT_EQ(Encrypt(enc, "abc").size(), 3 + 28);
  enc.SetKeyMode(5);
  EXPECT_EQ(enc.KeyMode(), 2);
  EXPECT_FALSE(enc.FixedKey());
  EXPECT_EQ(Encrypt(enc, "abc").size(), 3 + 24);
  enc.SetKeyMode(1);
  EXPECT_TRUE(enc.FixedKey());
  EXPECT_EQ(Encrypt(enc, "abc").size(), 3 + 20);
}

TEST(Crypt, OnlyTheFirst128PasswordBytesCount)
{
  const QByteArray longPwd = RandomBytes(200, 1);
  TEncryption enc(longPwd, 0, 100);
  EXPECT_EQ(enc.KeyMode(), 3);
  const QByteArray plain = RandomBytes(300, 2);
  const QByteArray stream = Encrypt(enc, plain);
  QByteArray out;
  TEncryption same(longPwd.left(128), 0, 100);
  EXPECT_EQ(Decrypt(same, stream, &out), orOk);
  EXPECT_EQ(out, plain);
  TEncryption shorter(longPwd.left(127), 0, 100);
  EXPECT_EQ(Decrypt(shorter, stream), orError);
  // A user's text becomes Windows-1252 bytes before it counts.
  EXPECT_EQ(AnsiPassword(QString::fromUtf8("Grüße €")), QByteArray("Gr\xFC\xDF" "e \x80"));
  EXPECT_EQ(AnsiPassword(QString(300, QLatin1Char('a'))).size(), 128);
}

TEST(Crypt, PasswordsTheCodePageCannotHold)
{
  // Two texts that the code page turns into the same bytes: the reason writers refuse them.
  EXPECT_EQ(AnsiPassword(QString::fromUtf8("Пароль")), AnsiPassword(QString::fromUtf8("Ключик")));

  const struct {
    const char *Text;
    const char *Message;  // empty: the password is usable
  } cases[] = {
      {"secret", ""},
      {"pässwörd €uro", ""},
      {"Пароль", ": П, а, р, о, л, ь"},
      {"naïve Ключ Ключ", ": К, л, ю, ч"},
      {"a\u200Bb\u0301c", ": U+200B, U+0301"},  // a zero-width space and a combining mark
      {"k\U0001F511", ": \U0001F511"},
  };
  const QString lead = QStringLiteral("The password holds characters that the code page Windows-1252 lacks");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const QString message = UnusablePasswordCharsMessage(QString::fromUtf8(c.Text));
    EXPECT_EQ(message, *c.Message ? lead + QString::fromUtf8(c.Message) : QString());
  }
  EXPECT_EQ(UnusablePasswordPositionsMessage({1, 4}), lead + QStringLiteral(" (at positions 1, 4)"));
  EXPECT_EQ(UnusablePasswordPositionsMessage({}), QString());

  // An object made from the text has the bytes of AnsiPassword and knows the positions; one
  // made from bytes has none. Both decrypt what the other wrote.
  const QString russian = QString::fromUtf8("Ключик");
  const std::unique_ptr<TEncryption> fromText = TEncryption::FromText(russian, 1, 256);
  EXPECT_EQ(fromText->UnusablePasswordPositions(), QList<int>({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(fromText->KeyMode(), 1);
  TEncryption fromBytes(AnsiPassword(QString::fromUtf8("Пароль")), 1, 256);
  EXPECT_TRUE(fromBytes.UnusablePasswordPositions().isEmpty());
  const QByteArray plain = RandomBytes(500, 3);
  QByteArray out;
  EXPECT_EQ(Decrypt(*fromText, Encrypt(fromBytes, plain), &out), orOk);
  EXPECT_EQ(out, plain);
  const std::unique_ptr<TEncryption> accented = TEncryption::FromText(QString::fromUtf8("é€"), 0, 256);
  EXPECT_TRUE(accented->UnusablePasswordPositions().isEmpty());
  EXPECT_EQ(Decrypt(*accented, Encrypt(fromBytes, plain)), orError);
  TEncryption accentedBytes(QByteArray("\xE9\x80"), 0, 256);
  EXPECT_EQ(Decrypt(accentedBytes, Encrypt(*accented, plain)), orOk);
}

// Our streams against the independent python peer, both directions, for the three key modes,
// the sizes around the buffer size, a buffer that cuts AES blocks and the block operations with
// irregular pieces.
TEST(Crypt, InteroperatesWithIndependentImplementation)
{
  WinZipPy peer;
  if (!peer.Available())
    QY_MISSING_PEER("python3-cryptography is not installed");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  const uint32_t buf = 4096;
  struct Case {
    int mode;
    QByteArray password;
    qsizetype size;
    uint32_t bufSize;
    bool blockwise;
  };
  std::vector<Case> cases;
  const QByteArray passwords[] = {QByteArray("secret"), AnsiPassword(QString::fromUtf8("Grüße, €uro!")),
                                  QByteArray(), RandomBytes(128, 9)};
  int p = 0;
  for (int mode = 1; mode <= 3; ++mode)
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(buf - 1), qsizetype(buf), qsizetype(buf + 1),
                           qsizetype(5 * buf + 7)})
      cases.push_back({mode, passwords[p++ % 4], size, buf, false});
  for (int mode = 1; mode <= 3; ++mode) {
    cases.push_back({mode, "tiny buffer", 1000, 5, false});
    cases.push_back({mode, "pieces", 3 * buf + 5, buf, true});
  }
  const uint32_t pieces[] = {1, 15, 16, 17, 31, 4097, 2, 300};

  QStringList jobs;
  std::vector<QByteArray> plains;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    plains.push_back(RandomBytes(c.size, uint32_t(100 + i)));
    TEncryption enc(c.password, c.mode, c.bufSize);
    TMemoryStream src(plains[i]), dst;
    if (c.blockwise) {
      ASSERT_TRUE(enc.WriteHeader(dst));
      QByteArray data = plains[i];
      for (qsizetype at = 0, k = 0; at < data.size(); ++k) {
        const uint32_t n = uint32_t(std::min<qsizetype>(pieces[k % 8], data.size() - at));
        enc.EncryptBlock(data.data() + at, n);
        at += n;
      }
      dst.WriteBuffer(data.constData(), data.size());
      ASSERT_TRUE(enc.WriteTrailer(dst));
    } else {
      ASSERT_EQ(enc.EncryptStreamEx(src, dst, false, {}), orOk);
    }
    EXPECT_EQ(dst.Size(), c.size + 16 + 4 * c.mode) << "case " << i;  // 20, 24, 28 bytes more
    const QString base = dir.filePath(QString::number(i));
    WriteFileBytes(base + ".plain", plains[i]);
    WriteFileBytes(base + ".ours", dst.Data());
    jobs << WinZipPy::Job("dec", c.mode, c.password, base + ".ours", base + ".ours.plain")
         << WinZipPy::Job("enc", c.mode, c.password, base + ".plain", base + ".theirs");
  }
  const QStringList answers = peer.RunJobs(jobs);
  ASSERT_EQ(answers.size(), jobs.size());

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": mode " << c.mode << ", " << c.size << " bytes, buffer "
                                    << c.bufSize << (c.blockwise ? ", block operations" : ""));
    const QString base = dir.filePath(QString::number(i));
    EXPECT_EQ(answers[int(2 * i)], "ok");
    EXPECT_EQ(ReadBytesOrMissing(base + ".ours.plain"), plains[i]);
    EXPECT_EQ(answers[int(2 * i + 1)], "ok");
    const QByteArray theirs = ReadBytesOrMissing(base + ".theirs");
    TEncryption dec(c.password, c.mode, c.bufSize);
    if (c.blockwise) {
      TMemoryStream src(theirs);
      ASSERT_TRUE(dec.ReadHeader(src));
      QByteArray data(theirs.size() - dec.GetHeaderSize() - 10, Qt::Uninitialized);
      src.ReadBuffer(data.data(), data.size());
      for (qsizetype at = 0, k = 3; at < data.size(); ++k) {
        const uint32_t n = uint32_t(std::min<qsizetype>(pieces[k % 8], data.size() - at));
        dec.DecryptBlock(data.data() + at, n);
        at += n;
      }
      EXPECT_TRUE(dec.ReadTrailer(src));
      EXPECT_EQ(data, plains[i]);
    } else {
      QByteArray out;
      EXPECT_EQ(Decrypt(dec, theirs, &out), orOk);
      EXPECT_EQ(out, plains[i]);
    }
  }
}

TEST(Crypt, WrongPasswordAndDamageAreErrors)
{
  WinZipPy peer;
  const QByteArray plain = RandomBytes(3 * 64 + 5, 3);
  TEncryption enc("right", 0, 64);
  const QByteArray good = Encrypt(enc, plain);
  const qsizetype header = enc.GetHeaderSize();
  auto flipped = [&](qsizetype at) {
    QByteArray b = good;
    b[at] = char(b[at] ^ 0x01);
    return b;
  };

  struct Case {
    const char *what;
    QByteArray stream;
    int64_t length;
    QByteArray password;
    qsizetype written;  // plain bytes that reach the destination before the failure shows
  } cases[] = {
      {"wrong password", good, good.size(), "wrong", 0},
      {"verifier byte", flipped(header - 1), good.size(), "right", 0},
      {"data byte", flipped(header + 100), good.size(), "right", plain.size()},
      {"code byte", flipped(good.size() - 1), good.size(), "right", plain.size()},
      {"source ends early", good.left(good.size() - 11), good.size(), "right", 3 * 64},
      {"length one short", good, good.size() - 1, "right", plain.size() - 1},
      {"length below the overhead", good, header + 9, "right", 0},
      {"negative length", good, -5, "right", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEncryption dec(c.password, 0, 64);
    TMemoryStream src(c.stream), dst;
    EXPECT_EQ(dec.DecryptStreamEx(src, &dst, c.length, false, {}), orError);
    EXPECT_EQ(dst.Size(), c.written);
    TMemoryStream src2(c.stream);
    EXPECT_FALSE(dec.DecryptStream(src2, nullptr, c.length, false));
  }
  // Without a destination an intact stream is only checked.
  TMemoryStream src(good);
  EXPECT_EQ(enc.DecryptStreamEx(src, nullptr, good.size(), true, {}), orOk);
  EXPECT_EQ(src.Position(), good.size());

  // The peer agrees on what is damaged.
  if (peer.Available()) {
    QTemporaryDir dir;
    WriteFileBytes(dir.filePath("data"), flipped(header + 100));
    WriteFileBytes(dir.filePath("code"), flipped(good.size() - 1));
    WriteFileBytes(dir.filePath("good"), good);
    const QStringList answers = peer.RunJobs(
        {WinZipPy::Job("dec", 1, "right", dir.filePath("data"), dir.filePath("x")),
         WinZipPy::Job("dec", 1, "right", dir.filePath("code"), dir.filePath("x")),
         WinZipPy::Job("dec", 1, "wrong", dir.filePath("good"), dir.filePath("x"))});
    EXPECT_EQ(answers, QStringList({"fail hmac", "fail hmac", "fail verifier"}));
  }
}

TEST(Crypt, LastFailureTellsPasswordFromDamage)
{
  const QByteArray plain = RandomBytes(3 * 64 + 5, 8);
  TEncryption enc("right", 0, 64);
  const QByteArray good = Encrypt(enc, plain);
  EXPECT_EQ(enc.LastFailure(), TCryptFailure::None);
  const qsizetype header = enc.GetHeaderSize();
  auto flipped = [&](qsizetype at) {
    QByteArray b = good;
    b[at] = char(b[at] ^ 0x01);
    return b;
  };
  struct Case {
    const char *what;
    QByteArray stream;
    int64_t length;
    QByteArray password;
    TCryptFailure failure;
  } cases[] = {
      {"wrong password", good, good.size(), "wrong", TCryptFailure::Password},
      {"verifier byte", flipped(header - 1), good.size(), "right", TCryptFailure::Password},
      {"data byte", flipped(header + 100), good.size(), "right", TCryptFailure::Authentication},
      {"code byte", flipped(good.size() - 1), good.size(), "right", TCryptFailure::Authentication},
      {"source ends in the data", good.left(good.size() - 11), good.size(), "right", TCryptFailure::Read},
      {"source ends in the code", good.left(good.size() - 3), good.size(), "right", TCryptFailure::Read},
      {"source ends in the header", good.left(5), good.size(), "right", TCryptFailure::Read},
      {"length below the overhead", good, header + 9, "right", TCryptFailure::Read},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TEncryption dec(c.password, 0, 64);
    TMemoryStream src(c.stream), dst;
    EXPECT_EQ(dec.DecryptStreamEx(src, &dst, c.length, false, {}), orError);
    EXPECT_EQ(dec.LastFailure(), c.failure);
    // A success after a failure clears it.
    EXPECT_EQ(Decrypt(enc, good), orOk);
    EXPECT_EQ(enc.LastFailure(), TCryptFailure::None);
  }

  // Failing streams on either side, and a cancel, which is no failure.
  TEncryption dec("right", 0, 64);
  FailingStream badSource(good, header + 100);
  TMemoryStream sink;
  EXPECT_EQ(dec.DecryptStreamEx(badSource, &sink, good.size(), false, {}), orError);
  EXPECT_EQ(dec.LastFailure(), TCryptFailure::Read);
  TMemoryStream src(good);
  FullStream full(50);
  EXPECT_EQ(dec.DecryptStreamEx(src, &full, good.size(), false, {}), orError);
  EXPECT_EQ(dec.LastFailure(), TCryptFailure::Write);
  TMemoryStream src2(good), out;
  EXPECT_EQ(dec.DecryptStreamEx(src2, &out, good.size(), false, [] { return true; }), orUserBreak);
  EXPECT_EQ(dec.LastFailure(), TCryptFailure::None);
  TMemoryStream plainSource(plain);
  FullStream fullCipher(100);
  EXPECT_EQ(enc.EncryptStreamEx(plainSource, fullCipher, false, {}), orError);
  EXPECT_EQ(enc.LastFailure(), TCryptFailure::Write);
  FailingStream badPlain(plain, 70);
  TMemoryStream cipherSink;
  EXPECT_EQ(enc.EncryptStreamEx(badPlain, cipherSink, false, {}), orError);
  EXPECT_EQ(enc.LastFailure(), TCryptFailure::Read);
}

TEST(Crypt, BuffersProgressAndFreshSalts)
{
  TEncryption enc("pw", 1, 16);
  std::vector<std::pair<TFileAction, int64_t>> calls;
  enc.SetOnProgress([&](TFileAction a, int64_t n, bool speedLimit) {
    EXPECT_TRUE(speedLimit);
    calls.emplace_back(a, n);
  });
  const QByteArray plain = RandomBytes(48, 4);
  TMemoryStream src(plain), dst;
  ASSERT_EQ(enc.EncryptStreamEx(src, dst, true, {}), orOk);
  // Three full blocks and one empty one that repeats the total; header and code not counted.
  EXPECT_EQ(calls, (std::vector<std::pair<TFileAction, int64_t>>{
                       {acEncrypt, 16}, {acEncrypt, 32}, {acEncrypt, 48}, {acEncrypt, 48}}));
  calls.clear();
  dst.SetPosition(0);
  TMemoryStream out;
  ASSERT_EQ(enc.DecryptStreamEx(dst, &out, dst.Size(), true, {}), orOk);
  EXPECT_EQ(calls, (std::vector<std::pair<TFileAction, int64_t>>{{acDecrypt, 16}, {acDecrypt, 32}, {acDecrypt, 48}}));
  EXPECT_EQ(out.Data(), plain);

  // The same object makes a new salt, so new keys, for every stream.
  enc.SetOnProgress({});
  const QByteArray again = Encrypt(enc, plain);
  EXPECT_NE(again.left(8), dst.Data().left(8));
  EXPECT_NE(again.mid(10, 48), dst.Data().mid(10, 48));
  EXPECT_EQ(Decrypt(enc, again), orOk);

  // Block operations need a stream that a header operation started.
  TEncryption fresh("pw", 1, 16);
  char b[4] = {};
  EXPECT_THROW(fresh.EncryptBlock(b, 4), ECryptError);
  TMemoryStream sink;
  EXPECT_FALSE(fresh.WriteTrailer(sink));
}

TEST(Crypt, ShortReadsWritesAndFailingStreams)
{
  const QByteArray plain = RandomBytes(1000, 5);
  TEncryption enc("pw", 2, 100);

  // Short reads and writes that go on are no error: the stream is whole.
  TrickleStream src(plain), dst;
  ASSERT_EQ(enc.EncryptStreamEx(src, dst, false, {}), orOk);
  EXPECT_EQ(dst.Size(), plain.size() + 24);
  dst.SetPosition(0);
  TrickleStream out;
  ASSERT_EQ(enc.DecryptStreamEx(dst, &out, dst.Size(), false, {}), orOk);
  EXPECT_EQ(out.Data(), plain);

  const QByteArray good = Encrypt(enc, plain);
  // A destination that stops taking bytes, in the header, the data or the code.
  for (int64_t room : {int64_t(5), int64_t(500), int64_t(plain.size() + 14 + 5)}) {
    SCOPED_TRACE(room);
    TMemoryStream s(plain);
    FullStream full(room);
    EXPECT_EQ(enc.EncryptStreamEx(s, full, false, {}), orError);
    TMemoryStream c(good);
    FullStream fullPlain(room);
    if (room < plain.size()) {
      EXPECT_EQ(enc.DecryptStreamEx(c, &fullPlain, good.size(), false, {}), orError);
    }
  }
  // Read errors and a raising progress handler end the operation with an error.
  FailingStream badSource(plain, 250);
  TMemoryStream sink;
  EXPECT_EQ(enc.EncryptStreamEx(badSource, sink, false, {}), orError);
  FailingStream badCipher(good, 14 + 150);
  EXPECT_EQ(enc.DecryptStreamEx(badCipher, &sink, good.size(), false, {}), orError);
  enc.SetOnProgress([](TFileAction, int64_t n, bool) {
    if (n > 300)
      throw Exception(QStringLiteral("handler failed"));
  });
  TMemoryStream s2(plain), d2;
  EXPECT_EQ(enc.EncryptStreamEx(s2, d2, false, {}), orError);
  EXPECT_EQ(Decrypt(enc, good), orError);
}

TEST(Crypt, CancelStopsAfterTheBlock)
{
  const QByteArray plain = RandomBytes(1000, 6);
  TEncryption enc("pw", 1, 100);
  int asked = 0;
  auto cancelAtOnce = [&] { return ++asked >= 1; };
  TMemoryStream src(plain), dst;
  EXPECT_EQ(enc.EncryptStreamEx(src, dst, false, cancelAtOnce), orUserBreak);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dst.Size(), 10 + 100);  // header and the first block; no code

  // A cancelled decryption does not compare the code, even a damaged one.
  QByteArray damaged = Encrypt(enc, plain);
  damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x80);
  asked = 0;
  QByteArray out;
  EXPECT_EQ(Decrypt(enc, damaged, &out, [&] { return ++asked >= 2; }), orUserBreak);
  EXPECT_EQ(out, plain.left(200));
  EXPECT_EQ(Decrypt(enc, damaged, nullptr, [] { return false; }), orError);
}

// A pass gives its caller one block at a time: the totals it reports between blocks, and how it
// ends on a stream that is too short or cut short.
TEST(Crypt, PassesMoveOneBlockAtATime)
{
  const QByteArray plain = RandomBytes(48, 8);
  TEncryption enc("pw", 1, 16);
  auto run = [](TEncryptionPass &Pass, std::vector<int64_t> &Totals) {
    if (!Pass.Begin())
      return false;
    while (Pass.Next())
      Totals.push_back(Pass.Total());
    return Pass.End();
  };

  TMemoryStream source(plain), cipher;
  TEncryptionPass encrypt(enc, source, cipher);
  std::vector<int64_t> totals;
  ASSERT_TRUE(run(encrypt, totals));
  // Three full blocks and an empty one that repeats the total.
  EXPECT_EQ(totals, (std::vector<int64_t>{16, 32, 48, 48}));
  const QByteArray stream = cipher.Data();

  struct Case {
    const char *What;
    int64_t Available, Announced;  // bytes of the stream in the source, SLength
    bool Ok;
    std::vector<int64_t> Totals;
    TCryptFailure Failure;
  };
  const int64_t whole = stream.size();
  const Case cases[] = {
      {"whole", whole, whole, true, {16, 32, 48}, TCryptFailure::None},
      {"only header and code", whole, 10 + 10, false, {}, TCryptFailure::Authentication},
      {"too short for a stream", whole, 19, false, {}, TCryptFailure::Read},
      {"cut short", 10 + 40, whole, false, {16, 32}, TCryptFailure::Read},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryStream in(stream.left(c.Available)), out;
    TEncryptionPass decrypt(enc, in, &out, c.Announced);
    std::vector<int64_t> got;
    EXPECT_EQ(run(decrypt, got), c.Ok);
    EXPECT_EQ(got, c.Totals);
    EXPECT_EQ(enc.LastFailure(), c.Failure);
    if (c.Ok) {
      EXPECT_EQ(out.Data(), plain);
    }
  }
  // A pass that was never begun does not end well.
  TMemoryStream in(stream);
  TEncryptionPass idle(enc, in, nullptr, whole);
  EXPECT_FALSE(idle.End());
}

TEST(Crypt, PauseEventGatesEveryBlock)
{
  const QByteArray plain = RandomBytes(1000, 7);
  TEncryption enc("pw", 3, 100);
  TEvent pause(true);
  enc.SetEvent(&pause);
  std::atomic<int> blocks{0};
  std::atomic<bool> cancel{false};
  // The handler pauses the run after the second block, as a user would between two blocks.
  enc.SetOnProgress([&](TFileAction, int64_t, bool) {
    const int n = blocks.load() + 1;
    if (n == 2)
      pause.ResetEvent();
    blocks = n;
  });

  auto runOnce = [&](TOpResult &result, QByteArray &out) {
    return std::thread([&] {
      TMemoryStream src(plain), dst;
      result = enc.EncryptStreamEx(src, dst, false, [&] { return cancel.load(); });
      out = dst.Data();
    });
  };

  TOpResult result = orError;
  QByteArray cipher;
  std::thread worker = runOnce(result, cipher);
  while (blocks.load() < 2)
    std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(blocks.load(), 2);  // waiting before the third block
  pause.SetEvent();
  worker.join();
  EXPECT_EQ(result, orOk);
  EXPECT_EQ(blocks.load(), 11);
  EXPECT_EQ(Decrypt(enc, cipher), orOk);

  // Cancel while paused: the canceller opens the gate and the run ends at the next check.
  blocks = 0;
  pause.SetEvent();
  worker = runOnce(result, cipher);
  while (blocks.load() < 2)
    std::this_thread::sleep_for(1ms);
  cancel = true;
  pause.SetEvent();
  worker.join();
  EXPECT_EQ(result, orUserBreak);
  EXPECT_LE(blocks.load(), 3);
  enc.SetEvent(nullptr);
}

namespace {

// The WinZip AE layout written out with the cipher library's primitives one block at a time:
// the data part and the code of a stream with the given salt.
QByteArray ReferenceStream(const QByteArray &Password, int Mode, const QByteArray &Salt,
                           QByteArray Data)
{
  const int k = TCrypt::KeyLength(Mode);
  unsigned char material[66];
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(Password.constData(), int(Password.size()),
                              reinterpret_cast<const unsigned char *>(Salt.constData()),
                              int(Salt.size()), 1000, EVP_sha1(), 2 * k + 2, material),
            1);
  const EVP_CIPHER *cipher = Mode == 1   ? EVP_aes_128_ecb()
                             : Mode == 2 ? EVP_aes_192_ecb()
                                         : EVP_aes_256_ecb();
  EVP_CIPHER_CTX *aes = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_EncryptInit_ex(aes, cipher, nullptr, material, nullptr), 1);
  EVP_CIPHER_CTX_set_padding(aes, 0);
  for (qsizetype at = 0; at < Data.size(); at += 16) {
    unsigned char counter[16] = {}, key[16];
    const uint64_t n = uint64_t(at / 16 + 1);
    for (int b = 0; b < 8; ++b)
      counter[b] = static_cast<unsigned char>(n >> (8 * b));
    int len = 0;
    EVP_EncryptUpdate(aes, key, &len, counter, 16);
    for (qsizetype i = at; i < std::min<qsizetype>(at + 16, Data.size()); ++i)
      Data[i] = char(Data[i] ^ key[i - at]);
  }
  EVP_CIPHER_CTX_free(aes);
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned codeLen = 0;
  HMAC(EVP_sha1(), material + k, k, reinterpret_cast<const unsigned char *>(Data.constData()),
       size_t(Data.size()), code, &codeLen);
  return Data + QByteArray(reinterpret_cast<const char *>(code), 10);
}

}  // namespace

// Streams of every size, in blocks small and large (on large ones the code is computed on a
// second thread), are the reference stream byte for byte and decrypt back, also several in a
// row on one object and with the block sizes changing within a stream.
TEST(Crypt, StreamsAreTheReferenceLayoutAtEverySize)
{
  const qsizetype sizes[] = {0,     1,     15,    16,    17,     16383,        16384,
                             16385, 65535, 65536, 65537, 262147, (3 << 20) + 5};
  const std::vector<uint32_t> pieces[] = {
      {1 << 20}, {4096}, {17, 70000, 5, 300000, 65536, 1, 131072}};
  int seed = 0;
  for (int mode = 1; mode <= 3; ++mode) {
    for (const std::vector<uint32_t> &blocks : pieces) {
      TEncryption enc(QByteArray("reference"), mode, blocks.front());
      for (qsizetype size : sizes) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << size << " bytes, first block "
                                        << blocks.front());
        const QByteArray plain = RandomBytes(size, uint32_t(++seed));
        TMemoryStream dst;
        ASSERT_TRUE(enc.WriteHeader(dst));
        QByteArray data = plain;
        for (qsizetype at = 0, k = 0; at < data.size(); ++k) {
          const uint32_t n =
              uint32_t(std::min<qsizetype>(blocks[k % blocks.size()], data.size() - at));
          enc.EncryptBlock(data.data() + at, n);
          at += n;
        }
        dst.WriteBuffer(data.constData(), data.size());
        ASSERT_TRUE(enc.WriteTrailer(dst));
        const QByteArray stream = dst.Data();
        const int header = enc.GetHeaderSize();
        const QByteArray salt = stream.left(header - 2);
        ASSERT_TRUE(stream.mid(header) == ReferenceStream("reference", mode, salt, plain));

        // Back through the stream operation (blocks of the object's buffer) and block by block.
        QByteArray out;
        EXPECT_EQ(Decrypt(enc, stream, &out), orOk);
        EXPECT_TRUE(out == plain);
        TMemoryStream src(stream);
        ASSERT_TRUE(enc.ReadHeader(src));
        QByteArray back = stream.mid(header, size);
        for (qsizetype at = 0, k = 1; at < back.size(); ++k) {
          const uint32_t n =
              uint32_t(std::min<qsizetype>(blocks[k % blocks.size()], back.size() - at));
          enc.DecryptBlock(back.data() + at, n);
          at += n;
        }
        src.SetPosition(header + size);
        EXPECT_TRUE(enc.ReadTrailer(src));
        EXPECT_TRUE(back == plain);
      }
    }
  }
}

namespace {

// Reads a TDecryptionStream to its end in reads of the given lengths (taking turns).
QByteArray ReadPlain(TDecryptionStream &Plain, const std::vector<int64_t> &Reads)
{
  QByteArray out;
  for (size_t k = 0;; ++k) {
    QByteArray piece(qsizetype(Reads[k % Reads.size()]), Qt::Uninitialized);
    const int64_t n = Plain.Read(piece.data(), piece.size());
    if (n == 0)
      return out;
    out += piece.left(qsizetype(n));
  }
}

}  // namespace

// Large data are en- and decrypted on two threads (the hash of one piece beside the cipher of
// the next): the streams are the one-thread reference byte for byte at the sizes around the
// piece and buffer lengths, with the caller's blocks split at random, in every operation that
// takes the data (stream operations, block operations, the decryption stream, the check
// without a destination), for all three key modes.
TEST(Crypt, OverlappedWorkIsTheOneThreadStreamByteForByte)
{
  constexpr qsizetype piece = 64 * 1024;  // the unit of the overlapped work
  const qsizetype sizes[] = {
      0, 1, 15, 16, 17, piece - 1, piece, piece + 1, 2 * piece + 1, 9 * piece + 13, (2 << 20) + 7};
  const uint32_t buffers[] = {524288, uint32_t(piece), 200003};
  std::mt19937 gen(77);
  uint32_t seed = 500;
  for (int mode = 1; mode <= 3; ++mode) {
    for (uint32_t buffer : buffers) {
      TEncryption enc(QByteArray("overlap"), mode, buffer);
      for (qsizetype size : sizes) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << ", buffer " << buffer << ", " << size << " bytes");
        const QByteArray plain = RandomBytes(size, ++seed);
        const int header = enc.GetHeaderSize();

        // The stream operation.
        const QByteArray stream = Encrypt(enc, plain);
        ASSERT_EQ(stream.size(), size + header + 10);
        ASSERT_TRUE(stream.mid(header) ==
                    ReferenceStream("overlap", mode, stream.left(header - 2), plain));

        // The block operations with the caller's blocks cut at random, from a byte to a few
        // pieces.
        std::vector<uint32_t> cuts;
        for (qsizetype at = 0; at < size;) {
          const uint32_t n = uint32_t(std::min<qsizetype>(
              size - at, gen() % 3 == 0 ? 1 + gen() % 40 : 1 + gen() % (4 * piece)));
          cuts.push_back(n);
          at += n;
        }
        TMemoryStream dst;
        ASSERT_TRUE(enc.WriteHeader(dst));
        QByteArray data = plain;
        qsizetype at = 0;
        for (uint32_t n : cuts) {
          enc.EncryptBlock(data.data() + at, n);
          at += n;
        }
        dst.WriteBuffer(data.constData(), data.size());
        ASSERT_TRUE(enc.WriteTrailer(dst));
        const QByteArray blockwise = dst.Data();
        ASSERT_TRUE(blockwise.mid(header) ==
                    ReferenceStream("overlap", mode, blockwise.left(header - 2), plain));

        // Back: the stream operation, the check alone, the block operations in other cuts
        // and the decryption stream in reads of odd lengths.
        QByteArray out;
        EXPECT_EQ(Decrypt(enc, blockwise, &out), orOk);
        EXPECT_TRUE(out == plain);
        TMemoryStream checked(stream);
        EXPECT_EQ(enc.DecryptStreamEx(checked, nullptr, stream.size(), false, {}), orOk);

        TMemoryStream src(stream);
        ASSERT_TRUE(enc.ReadHeader(src));
        QByteArray back = stream.mid(header, size);
        at = 0;
        for (auto it = cuts.rbegin(); it != cuts.rend() && at < size; ++it) {
          const uint32_t n = uint32_t(std::min<qsizetype>(*it, size - at));
          enc.DecryptBlock(back.data() + at, n);
          at += n;
        }
        if (at < size)
          enc.DecryptBlock(back.data() + at, uint32_t(size - at));
        src.SetPosition(header + size);
        EXPECT_TRUE(enc.ReadTrailer(src));
        EXPECT_TRUE(back == plain);

        TMemoryStream cipher(blockwise);
        TDecryptionStream reader(enc, cipher, blockwise.size());
        ASSERT_TRUE(reader.Open());
        EXPECT_TRUE(ReadPlain(reader, {7, 100000, 1, 65536, 300001}) == plain);
        EXPECT_TRUE(reader.Finish());
      }
    }
  }
}

// Failures in the middle of large streams are reported as on small ones, and work broken off
// half-way (a cancel, a dropped decryption stream, a failing destination) leaves the object fit
// for the next stream and ends cleanly with it.
TEST(Crypt, OverlappedWorkFailsAndStopsCleanly)
{
  const QByteArray plain = RandomBytes((3 << 20) + 11, 600);
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    auto enc = std::make_unique<TEncryption>(QByteArray("right"), mode, 524288);
    const QByteArray good = Encrypt(*enc, plain);
    QByteArray damaged = good;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 1);

    // Damage in the middle: every reader of the data says Authentication.
    EXPECT_EQ(Decrypt(*enc, damaged), orError);
    EXPECT_EQ(enc->LastFailure(), TCryptFailure::Authentication);
    TMemoryStream checked(damaged);
    EXPECT_EQ(enc->DecryptStreamEx(checked, nullptr, damaged.size(), false, {}), orError);
    EXPECT_EQ(enc->LastFailure(), TCryptFailure::Authentication);
    {
      TMemoryStream cipher(damaged);
      TDecryptionStream reader(*enc, cipher, damaged.size());
      ASSERT_TRUE(reader.Open());
      EXPECT_EQ(ReadPlain(reader, {65536}).size(), plain.size());
      EXPECT_FALSE(reader.Finish());
      EXPECT_EQ(reader.Failure(), TCryptFailure::Authentication);
    }
    // A wrong password fails before any data.
    TEncryption wrong(QByteArray("wrong"), mode, 524288);
    QByteArray out;
    EXPECT_EQ(Decrypt(wrong, good, &out), orError);
    EXPECT_EQ(wrong.LastFailure(), TCryptFailure::Password);
    EXPECT_TRUE(out.isEmpty());

    // Broken off half-way, with the helper still busy on the data of the last blocks.
    int blocks = 0;
    TMemoryStream src(plain), partial;
    EXPECT_EQ(enc->EncryptStreamEx(src, partial, false, [&] { return ++blocks == 3; }),
              orUserBreak);
    {
      TMemoryStream cipher(good);
      TDecryptionStream reader(*enc, cipher, good.size());
      ASSERT_TRUE(reader.Open());
      QByteArray some(700000, Qt::Uninitialized);
      EXPECT_GT(reader.Read(some.data(), some.size()), 0);
    }  // dropped without Finish
    TMemoryStream from(plain);
    FullStream full(2 << 20);
    EXPECT_EQ(enc->EncryptStreamEx(from, full, false, {}), orError);
    EXPECT_EQ(enc->LastFailure(), TCryptFailure::Write);

    // The next stream is whole and right.
    EXPECT_EQ(Decrypt(*enc, good, &out), orOk);
    EXPECT_TRUE(out == plain);
    const QByteArray again = Encrypt(*enc, plain);
    EXPECT_TRUE(again.mid(enc->GetHeaderSize()) ==
                ReferenceStream("right", mode, again.left(enc->GetHeaderSize() - 2), plain));

    // And an object dropped while its helper is still on a cancelled stream stops it.
    blocks = 0;
    TMemoryStream src2(plain), partial2;
    EXPECT_EQ(enc->EncryptStreamEx(src2, partial2, false, [&] { return ++blocks == 2; }),
              orUserBreak);
    enc.reset();
  }
}
