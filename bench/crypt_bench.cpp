// Throughput of TEncryption's stream operations in memory, next to SHA-1 alone over the same
// data in this process (the bound of WinZip AES: every byte goes through HMAC-SHA1) and what
// the cipher library reaches for the two primitives alone (openssl speed, when the tool is
// there), and the pieces of the work alone.
//
//   crypt-bench [MiB] [buffer bytes] [key modes]   defaults: 256 MiB, 524288-byte buffer, 123
//
// Speeds are in MB/s (10^6 bytes per second) of plain data. The last line sums up AES-256 for
// bench/crypt_bench.sh: "summary encrypt <MB/s> decrypt <MB/s> sha1 <MB/s>".
#include "core/crypt.h"
#include "core/stream.h"

#include <openssl/evp.h>
#include <openssl/params.h>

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
#include <utility>

#include <time.h>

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

// Best of three runs of Work, in bytes per second over Bytes.
template <typename Fn>
double BestRate(int64_t Bytes, Fn &&Body)
{
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    if (!Body())
      return 0;
    auto t1 = std::chrono::steady_clock::now();
    best = std::max(best, double(Bytes) / Seconds(t1 - t0));
  }
  return best;
}

// The pieces of TEncryption's work timed alone over the same data, one thread each: the AES-256
// key stream (counter blocks enciphered in batches of 512, as TEncryption does), XORing a key
// stream onto the data, and HMAC-SHA1 over the data in pieces of BufSize bytes.
void PrintPieces(const QByteArray &Plain, uint32_t BufSize)
{
  constexpr size_t batch = 512 * 16;
  const unsigned char key[32] = {1, 2, 3};
  unsigned char keyStream[batch] = {};
  EVP_CIPHER_CTX *aes = EVP_CIPHER_CTX_new();
  const double aesRate = BestRate(Plain.size(), [&] {
    if (EVP_EncryptInit_ex(aes, EVP_aes_256_ecb(), nullptr, key, nullptr) != 1)
      return false;
    EVP_CIPHER_CTX_set_padding(aes, 0);
    uint64_t counter = 0;
    for (qsizetype at = 0; at < Plain.size(); at += qsizetype(batch)) {
      for (size_t i = 0; i < batch; i += 16) {
        ++counter;
        std::memcpy(keyStream + i, &counter, 8);
        std::memset(keyStream + i + 8, 0, 8);
      }
      int len = 0;
      if (EVP_EncryptUpdate(aes, keyStream, &len, keyStream, int(batch)) != 1)
        return false;
    }
    return true;
  });
  EVP_CIPHER_CTX_free(aes);

  QByteArray data = Plain;
  const double xorRate = BestRate(Plain.size(), [&] {
    auto *d = reinterpret_cast<unsigned char *>(data.data());
    for (qsizetype at = 0; at + qsizetype(batch) <= data.size(); at += qsizetype(batch))
      for (size_t i = 0; i < batch; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, d + at + qsizetype(i), 8);
        std::memcpy(&b, keyStream + i, 8);
        a ^= b;
        std::memcpy(d + at + qsizetype(i), &a, 8);
      }
    return true;
  });

  EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX *hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  const double hmacRate = BestRate(Plain.size(), [&] {
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!hmac || EVP_MAC_init(hmac, key, 32, params) != 1)
      return false;
    for (qsizetype at = 0; at < Plain.size(); at += BufSize)
      if (EVP_MAC_update(hmac, reinterpret_cast<const unsigned char *>(Plain.constData()) + at,
                         size_t(std::min<qsizetype>(BufSize, Plain.size() - at))) != 1)
        return false;
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t len = 0;
    return EVP_MAC_final(hmac, code, &len, sizeof code) == 1;
  });
  EVP_MAC_CTX_free(hmac);
  EVP_MAC_free(mac);
  std::printf("  pieces alone: AES-256 key stream %.1f MB/s, XOR %.1f MB/s, HMAC-SHA1 %.1f MB/s\n",
              aesRate / 1e6, xorRate / 1e6, hmacRate / 1e6);
}

// Seconds of CPU time of the calling thread and of the whole process so far.
struct TCpuTime {
  double Thread = 0, Process = 0;

  static TCpuTime Now()
  {
    auto seconds = [](clockid_t Clock) {
      timespec t{};
      clock_gettime(Clock, &t);
      return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    return {seconds(CLOCK_THREAD_CPUTIME_ID), seconds(CLOCK_PROCESS_CPUTIME_ID)};
  }
};

// Where the time of one operation went: wall clock, the calling thread's CPU and the CPU of the
// other threads (the helper that computes the code beside it). With the two CPU figures each
// near the wall clock the work overlapped; with their sum near it the threads took turns on
// the CPUs they got (a loaded machine).
struct TSplit {
  double Wall = 0, Caller = 0, Others = 0;
};

TSplit Split(std::chrono::steady_clock::duration Wall, const TCpuTime &Before,
             const TCpuTime &After)
{
  const double caller = After.Thread - Before.Thread;
  return {Seconds(Wall), caller, std::max(0.0, After.Process - Before.Process - caller)};
}

struct TResult {
  double Encrypt = 0, Decrypt = 0;  // bytes per second
  TSplit EncryptSplit, DecryptSplit;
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
  const TCpuTime c0 = TCpuTime::Now();
  auto t0 = std::chrono::steady_clock::now();
  const TOpResult er = enc.EncryptStreamEx(source, cipher, false, [] { return false; });
  auto t1 = std::chrono::steady_clock::now();
  const TCpuTime c1 = TCpuTime::Now();

  cipher.SetPosition(0);
  TMemoryStream plain;
  Prefault(plain, Plain.size());
  const TCpuTime c2 = TCpuTime::Now();
  auto t2 = std::chrono::steady_clock::now();
  const TOpResult dr = enc.DecryptStreamEx(cipher, &plain, cipher.Size(), false, [] { return false; });
  auto t3 = std::chrono::steady_clock::now();
  const TCpuTime c3 = TCpuTime::Now();

  r.Encrypt = double(Plain.size()) / Seconds(t1 - t0);
  r.Decrypt = double(Plain.size()) / Seconds(t3 - t2);
  r.EncryptSplit = Split(t1 - t0, c0, c1);
  r.DecryptSplit = Split(t3 - t2, c2, c3);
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
      if (t.Encrypt > r.Encrypt) {
        r.Encrypt = t.Encrypt;
        r.EncryptSplit = t.EncryptSplit;
      }
      if (t.Decrypt > r.Decrypt) {
        r.Decrypt = t.Decrypt;
        r.DecryptSplit = t.DecryptSplit;
      }
      r.Ok = (round == 0 || r.Ok) && t.Ok;
    }
    ok = ok && r.Ok;
    std::printf("  AES-%d  encrypt %8.1f MB/s   decrypt %8.1f MB/s%s\n", 64 + 64 * mode, r.Encrypt / 1e6,
                r.Decrypt / 1e6, r.Ok ? "" : "   FAILED");
    for (const auto &[name, split] :
         {std::pair("encrypt", r.EncryptSplit), std::pair("decrypt", r.DecryptSplit)})
      std::printf("    %s: %.3f s, CPU %.3f s on the calling thread, %.3f s on others\n", name,
                  split.Wall, split.Caller, split.Others);
    if (mode == 3) {
      encrypt256 = r.Encrypt;
      decrypt256 = r.Decrypt;
    }
  }

  const double copy = CopySpeed(data, bufSize);
  std::printf("  stream copy alone (read into the buffer, write out) %.1f MB/s\n", copy / 1e6);
  PrintPieces(data, bufSize);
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
