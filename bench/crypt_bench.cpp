// Throughput of TEncryption's stream operations in memory, next to SHA-1 alone over the same
// data in this process (the bound of WinZip AES: every byte goes through HMAC-SHA1) and what
// the cipher library reaches for the two primitives alone (openssl speed, when the tool is
// there).
//
//   crypt-bench [MiB] [buffer bytes] [key modes]   defaults: 256 MiB, 524288-byte buffer, 123
//
// Speeds are in MB/s (10^6 bytes per second) of plain data. The last line sums up AES-256 for
// bench/crypt_bench.sh: "summary encrypt <MB/s> decrypt <MB/s> sha1 <MB/s>".
#include "core/crypt.h"
#include "core/stream.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

double Seconds(std::chrono::steady_clock::duration d)
{
  return std::chrono::duration<double>(d).count();
}

// Bytes per second that "openssl speed -evp Algorithm" reports for 16 KiB blocks; 0 when the
// tool is missing or its output unreadable.
double OpenSslSpeed(const QString &Algorithm)
{
  QProcess p;
  p.start(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-mr"), QStringLiteral("-evp"),
                                      Algorithm, QStringLiteral("-bytes"), QStringLiteral("16384"),
                                      QStringLiteral("-seconds"), QStringLiteral("3")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return 0;
  // Machine-readable result line: "+F:<n>:<name>:<bytes per second>"
  for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
    if (line.startsWith("+F:")) {
      const QList<QByteArray> fields = line.trimmed().split(':');
      return fields.last().toDouble();
    }
  }
  return 0;
}

// Gives Stream Size bytes of memory that has been written once, so that the timed run measures
// the cipher and not the kernel handing out fresh pages.
void Prefault(TMemoryStream &Stream, int64_t Size)
{
  Stream.WriteBuffer(QByteArray(qsizetype(Size), '\0').constData(), Size);
  Stream.SetPosition(0);
}

// Bytes per second of moving the data through a buffer of BufSize bytes between two memory
// streams, the part of the work that is neither AES nor SHA-1.
double CopySpeed(const QByteArray &Plain, uint32_t BufSize)
{
  double best = 0;
  QByteArray buffer(qsizetype(BufSize), Qt::Uninitialized);
  for (int round = 0; round < 3; ++round) {
    TMemoryStream source(Plain), dest;
    Prefault(dest, Plain.size());
    auto t0 = std::chrono::steady_clock::now();
    int64_t n;
    do {
      n = source.ReadFully(buffer.data(), BufSize);
      dest.WriteBuffer(buffer.constData(), n);
    } while (n == int64_t(BufSize));
    auto t1 = std::chrono::steady_clock::now();
    best = std::max(best, double(Plain.size()) / Seconds(t1 - t0));
  }
  return best;
}

// Bytes per second of SHA-1 over the data in pieces of BufSize bytes, best of three.
double Sha1Speed(const QByteArray &Plain, uint32_t BufSize)
{
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    for (qsizetype at = 0; ok && at < Plain.size(); at += BufSize)
      ok = EVP_DigestUpdate(ctx, Plain.constData() + at,
                            size_t(std::min<qsizetype>(BufSize, Plain.size() - at))) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    auto t1 = std::chrono::steady_clock::now();
    EVP_MD_CTX_free(ctx);
    if (ok)
      best = std::max(best, double(Plain.size()) / Seconds(t1 - t0));
  }
  return best;
}

struct TResult {
  double Encrypt = 0, Decrypt = 0;  // bytes per second
  bool Ok = false;
};

TResult Run(const QByteArray &Plain, int Mode, uint32_t BufSize)
{
  TResult r;
  TEncryption enc(QByteArray("benchmark password"), Mode, BufSize);
  const int64_t overhead = enc.GetHeaderSize() + enc.GetTrailerSize();

  TMemoryStream source(Plain);
  TMemoryStream cipher;
  Prefault(cipher, Plain.size() + overhead);
  auto t0 = std::chrono::steady_clock::now();
  const TOpResult er = enc.EncryptStreamEx(source, cipher, false, [] { return false; });
  auto t1 = std::chrono::steady_clock::now();

  cipher.SetPosition(0);
  TMemoryStream plain;
  Prefault(plain, Plain.size());
  auto t2 = std::chrono::steady_clock::now();
  const TOpResult dr = enc.DecryptStreamEx(cipher, &plain, cipher.Size(), false, [] { return false; });
  auto t3 = std::chrono::steady_clock::now();

  r.Encrypt = double(Plain.size()) / Seconds(t1 - t0);
  r.Decrypt = double(Plain.size()) / Seconds(t3 - t2);
  r.Ok = er == orOk && dr == orOk && plain.Data() == Plain;
  return r;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const uint32_t bufSize = argc > 2 ? uint32_t(std::atoll(argv[2])) : 524288;
  const QByteArray modes = argc > 3 ? QByteArray(argv[3]) : QByteArray("123");
  if (mib <= 0 || bufSize == 0 || modes.isEmpty() ||
      std::any_of(modes.begin(), modes.end(), [](char c) { return c < '1' || c > '3'; })) {
    std::fprintf(stderr, "usage: crypt-bench [MiB] [buffer bytes] [key modes, e.g. 3 or 123]\n");
    return 2;
  }

  QByteArray data(qsizetype(mib) << 20, Qt::Uninitialized);
  std::mt19937_64 gen(42);
  for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
    const uint64_t v = gen();
    std::memcpy(data.data() + i, &v, 8);
  }

  std::printf("TEncryption, %lld MiB in memory, buffer %u bytes\n", static_cast<long long>(mib), bufSize);
  bool ok = true;
  double encrypt256 = 0, decrypt256 = 0;
  for (int mode = 1; mode <= 3; ++mode) {
    if (!modes.contains(char('0' + mode)))
      continue;
    // Best of three runs: the first touches caches and the others show the steady speed.
    TResult r;
    for (int round = 0; round < 3; ++round) {
      const TResult t = Run(data, mode, bufSize);
      r.Encrypt = std::max(r.Encrypt, t.Encrypt);
      r.Decrypt = std::max(r.Decrypt, t.Decrypt);
      r.Ok = (round == 0 || r.Ok) && t.Ok;
    }
    ok = ok && r.Ok;
    std::printf("  AES-%d  encrypt %8.1f MB/s   decrypt %8.1f MB/s%s\n", 64 + 64 * mode, r.Encrypt / 1e6,
                r.Decrypt / 1e6, r.Ok ? "" : "   FAILED");
    if (mode == 3) {
      encrypt256 = r.Encrypt;
      decrypt256 = r.Decrypt;
    }
  }

  const double copy = CopySpeed(data, bufSize);
  std::printf("  stream copy alone (read into the buffer, write out) %.1f MB/s\n", copy / 1e6);
  const double sha1 = Sha1Speed(data, bufSize);
  std::printf("  SHA-1 alone over the same data %.1f MB/s\n", sha1 / 1e6);
  if (encrypt256 > 0)
    std::printf("AES-256 against SHA-1 alone: encrypt %.2f, decrypt %.2f\n", encrypt256 / sha1,
                decrypt256 / sha1);

  const double aes = OpenSslSpeed(QStringLiteral("aes-256-ctr"));
  const double sha = OpenSslSpeed(QStringLiteral("sha1"));
  if (aes > 0 && sha > 0) {
    // Every byte passes through both AES and SHA-1: the limit is the harmonic combination.
    const double limit = 1.0 / (1.0 / aes + 1.0 / sha);
    std::printf("openssl speed (16 KiB blocks): aes-256-ctr %.1f MB/s, sha1 %.1f MB/s, combined limit %.1f MB/s\n",
                aes / 1e6, sha / 1e6, limit / 1e6);
    std::printf("AES-256 against the limit: encrypt %.2f, decrypt %.2f\n", encrypt256 / limit, decrypt256 / limit);
    const double withCopy = 1.0 / (1.0 / aes + 1.0 / sha + 1.0 / copy);
    std::printf("limit with the stream copy added %.1f MB/s; AES-256 against it: encrypt %.2f, decrypt %.2f\n",
                withCopy / 1e6, encrypt256 / withCopy, decrypt256 / withCopy);
  } else {
    std::printf("openssl speed not available: no comparison\n");
  }
  if (encrypt256 > 0)
    std::printf("summary encrypt %.1f decrypt %.1f sha1 %.1f\n", encrypt256 / 1e6, decrypt256 / 1e6,
                sha1 / 1e6);
  return ok ? 0 : 1;
}
