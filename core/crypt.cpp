#include "core/crypt.h"

#include "core/codepage.h"
#include "core/event.h"
#include "core/format.h"
#include "core/stream.h"
#include "core/translation.h"
#include "platform/winerror.h"

#include <QStringList>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

constexpr int Iterations = 1000;
constexpr int AesBlock = 16;
// Counter blocks enciphered per library call, small enough for the key stream to stay in the
// first-level cache until it is XORed on.
constexpr size_t KeyStreamBlocks = 512;
constexpr size_t KeyStreamBytes = KeyStreamBlocks * AesBlock;
// Data go through the cipher and the hash in pieces of this size: the unit of the helper's
// jobs, small enough for a piece to be in the cache still when the next step takes it.
constexpr size_t PieceBytes = 64 * 1024;
// The cipher text the stream operations may have in the helper's hands, in up to
// TCrypt::BlocksInFlight buffers (at least two).
constexpr size_t InFlightBytes = 2 << 20;
// Jobs the helper may have queued.
constexpr uint32_t HashSlots = 256;
// Rounds a waiting side spins on the other's counter before it sleeps.
constexpr int SpinRounds = 512;

const EVP_CIPHER *AesEcb(int Mode)
{
  switch (Mode) {
    case 1: return EVP_aes_128_ecb();
    case 2: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
  }
}

// Out = In XOR Key for Len bytes (In == Out allowed).
inline void XorInto(uint8_t *Out, const uint8_t *In, const uint8_t *Key, size_t Len)
{
  size_t i = 0;
  for (; i + 32 <= Len; i += 32) {
    uint64_t a[4], b[4];
    std::memcpy(a, In + i, 32);
    std::memcpy(b, Key + i, 32);
    for (int j = 0; j < 4; ++j)
      a[j] ^= b[j];
    std::memcpy(Out + i, a, 32);
  }
  for (; i < Len; ++i)
    Out[i] = In[i] ^ Key[i];
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until Counter differs from Seen and gives its new value: a short spin first (the other
// side is usually close), then a sleep that the other side's notify_one ends.
uint32_t AwaitChange(const std::atomic<uint32_t> &Counter, uint32_t Seen)
{
  for (int i = 0; i < SpinRounds; ++i) {
    const uint32_t value = Counter.load(std::memory_order_acquire);
    if (value != Seen)
      return value;
    CpuRelax();
  }
  Counter.wait(Seen, std::memory_order_acquire);
  return Counter.load(std::memory_order_acquire);
}

}  // namespace

void ReleaseThreadCryptState()
{
  OPENSSL_thread_stop();
}

QByteArray AnsiPassword(const QString &Text)
{
  return StringToAnsi(Text).left(TCrypt::MaxPasswordLength);
}

namespace {

constexpr char UnusablePasswordText[] =
    N_("The password holds characters that the code page Windows-1252 lacks");

}  // namespace

QString UnusablePasswordCharsMessage(const QString &Password)
{
  const QString chars = NonAnsiChars(Password);
  if (chars.isEmpty())
    return QString();
  QStringList names;
  for (qsizetype i = 0; i < chars.size(); ++i) {
    const bool pair = chars[i].isHighSurrogate() && i + 1 < chars.size();
    const char32_t code = pair ? QChar::surrogateToUcs4(chars[i], chars[i + 1]) : chars[i].unicode();
    const QString text = chars.mid(i, pair ? 2 : 1);
    const QChar::Category category = QChar::category(code);
    const bool prints = QChar::isPrint(code) && category != QChar::Mark_NonSpacing &&
                        category != QChar::Mark_Enclosing && category != QChar::Separator_Space &&
                        !(code >= 0xD800 && code <= 0xDFFF);
    names << (prints ? text
                     : QStringLiteral("U+") +
                           QString::number(uint(code), 16).toUpper().rightJustified(4, u'0'));
    if (pair)
      ++i;
  }
  return U_(UnusablePasswordText) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

QString UnusablePasswordPositionsMessage(const QList<int> &Positions)
{
  if (Positions.isEmpty())
    return QString();
  QStringList numbers;
  for (int position : Positions)
    numbers << QString::number(position);
  return U_(UnusablePasswordText) +
         TryFormat(U_(" (at positions %s)"), {numbers.join(QStringLiteral(", "))});
}

// The cipher state of one stream.
//
// HMAC-SHA1 is the slow half of the work (AES runs several times faster), so on large data the
// code is computed on a helper thread while the calling thread makes the key stream, XORs it on
// and moves the data: the helper takes pieces of cipher text from a ring of jobs in order, and
// the thread that posted a piece leaves its bytes alone until the helper is past it (Reach,
// Drain). Small data are hashed on the calling thread; the helper starts at the first data
// worth overlapping and lives as long as the object. The hand-offs are two counters: each side
// spins briefly on the other's counter before it sleeps on it (a futex), and wakes the other
// only when that one sleeps.
struct TCrypt::TCryptContext {
  EVP_CIPHER_CTX *Aes = nullptr;
  EVP_MAC *Mac = nullptr;
  EVP_MAC_CTX *Hmac = nullptr;
  bool Keyed = false;      // a header operation has derived keys
  bool CodeDone = false;   // the HMAC has been finished
  uint64_t Counter = 0;    // last counter value enciphered
  unsigned KeyPos = AesBlock;  // used bytes of KeyBlock
  uint8_t KeyBlock[AesBlock] = {};
  uint8_t Code[TrailerSize] = {};
  // Counter blocks, enciphered in place into the key stream.
  std::unique_ptr<uint8_t[]> KeyStream{new uint8_t[KeyStreamBytes]()};

  // The helper and its ring of hash jobs. A job of nullptr stops the helper.
  struct THashJob {
    const uint8_t *Data = nullptr;
    size_t Len = 0;
  };
  THashJob Jobs[HashSlots];
  std::atomic<uint32_t> Posted{0};  // jobs handed to the helper
  std::atomic<uint32_t> Done{0};    // jobs the helper has finished
  std::atomic<bool> HashFailed{false};
  std::thread Helper;
  bool HelperRunning = false;

  // Work buffers of the stream operations besides TCrypt's own (see Scratch).
  static constexpr int PlainScratch = BlocksInFlight;
  std::unique_ptr<uint8_t[]> Spare[BlocksInFlight + 1];
  size_t SpareSize[BlocksInFlight + 1] = {};

  TCryptContext()
  {
    Aes = EVP_CIPHER_CTX_new();
    Mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (Mac)
      Hmac = EVP_MAC_CTX_new(Mac);
  }
  ~TCryptContext()
  {
    if (HelperRunning) {
      Post(nullptr, 0);
      Helper.join();
    }
    EVP_MAC_CTX_free(Hmac);
    EVP_MAC_free(Mac);
    EVP_CIPHER_CTX_free(Aes);
    OPENSSL_cleanse(KeyBlock, sizeof KeyBlock);
    OPENSSL_cleanse(Code, sizeof Code);
    OPENSSL_cleanse(KeyStream.get(), KeyStreamBytes);
    for (int i = 0; i <= PlainScratch; ++i)
      if (Spare[i])
        OPENSSL_cleanse(Spare[i].get(), SpareSize[i]);
  }

  // A work buffer of at least Size bytes that stays until the object goes: the stream
  // operations read cipher text into it that the helper may still be hashing when they return.
  // 0 to BlocksInFlight - 1 take cipher text, PlainScratch the plain text of a decrypting pass.
  uint8_t *Scratch(int Index, size_t Size)
  {
    if (SpareSize[Index] < Size) {
      Drain();  // the helper may be reading the old one
      if (Spare[Index])
        OPENSSL_cleanse(Spare[Index].get(), SpareSize[Index]);
      Spare[Index].reset(new uint8_t[Size]);
      SpareSize[Index] = Size;
    }
    return Spare[Index].get();
  }

  // ---- the helper

  void HelperLoop()
  {
    uint32_t done = Done.load(std::memory_order_relaxed);
    for (;;) {
      uint32_t posted = Posted.load(std::memory_order_acquire);
      while (posted == done)
        posted = AwaitChange(Posted, done);
      const THashJob job = Jobs[done % HashSlots];
      if (!job.Data)
        break;
      if (!HashFailed.load(std::memory_order_relaxed) &&
          EVP_MAC_update(Hmac, job.Data, job.Len) != 1)
        HashFailed.store(true, std::memory_order_relaxed);
      Done.store(++done, std::memory_order_release);
      Done.notify_one();
    }
    OPENSSL_thread_stop();
  }

  // Starts the helper; without one (the system refuses a thread) everything stays inline.
  void StartHelper()
  {
    try {
      Helper = std::thread([this] { HelperLoop(); });
      HelperRunning = true;
    } catch (const std::system_error &) {
    }
  }

  // The value of the job counter that marks everything posted so far; Reach(Mark()) waits
  // for all of it.
  uint32_t Mark() const { return Posted.load(std::memory_order_relaxed); }

  // Waits until the helper has finished the jobs before the mark Target.
  void Reach(uint32_t Target)
  {
    if (!HelperRunning)
      return;
    uint32_t done = Done.load(std::memory_order_acquire);
    while (int32_t(done - Target) < 0)
      done = AwaitChange(Done, done);
  }

  void Drain() { Reach(Mark()); }

  // How many buffers of BufSize bytes the stream operations use by turns: the helper may be
  // behind by all but one, which rides out the moments when one side waits to be scheduled.
  static int Turns(size_t BufSize)
  {
    return int(std::clamp<size_t>(InFlightBytes / std::max<size_t>(BufSize, 1), 2, BlocksInFlight));
  }

  void Post(const uint8_t *Data, size_t Len)
  {
    const uint32_t n = Posted.load(std::memory_order_relaxed);
    Reach(n + 1 - HashSlots);  // a free slot
    Jobs[n % HashSlots] = {Data, Len};
    Posted.store(n + 1, std::memory_order_release);
    Posted.notify_one();
  }

  // ---- the pieces of the work

  // Enciphers Blocks consecutive counter values into KeyStream.
  void MakeKeyStream(size_t Blocks)
  {
    uint8_t *k = KeyStream.get();
    for (size_t i = 0; i < Blocks; ++i) {
      qToLittleEndian<quint64>(++Counter, k + i * AesBlock);
      qToLittleEndian<quint64>(0, k + i * AesBlock + 8);
    }
    int outLen = 0;
    if (EVP_EncryptUpdate(Aes, k, &outLen, k, int(Blocks * AesBlock)) != 1 ||
        size_t(outLen) != Blocks * AesBlock)
      throw ECryptError(QStringLiteral("AES encryption failed"));
  }

  // Writes In XOR the key stream to Out (In == Out: in place) for Len bytes, continuing where
  // the last call stopped.
  void ApplyKeyStream(const uint8_t *In, uint8_t *Out, size_t Len)
  {
    while (KeyPos < AesBlock && Len > 0) {
      *Out++ = *In++ ^ KeyBlock[KeyPos++];
      --Len;
    }
    while (Len >= AesBlock) {
      const size_t blocks = std::min(Len / AesBlock, KeyStreamBlocks);
      MakeKeyStream(blocks);
      XorInto(Out, In, KeyStream.get(), blocks * AesBlock);
      In += blocks * AesBlock;
      Out += blocks * AesBlock;
      Len -= blocks * AesBlock;
    }
    if (Len > 0) {
      MakeKeyStream(1);
      std::memcpy(KeyBlock, KeyStream.get(), AesBlock);
      XorInto(Out, In, KeyBlock, Len);
      KeyPos = unsigned(Len);
    }
  }

  void AddToCode(const uint8_t *Data, size_t Len)
  {
    if (EVP_MAC_update(Hmac, Data, Len) != 1)
      throw ECryptError(QStringLiteral("HMAC computation failed"));
  }

  // Adds Len bytes of cipher text to the code: on the helper when Overlap asks for it or jobs
  // are still queued there (the order counts), else here at once. Data must stay as they are
  // until the helper is past the job (Reach).
  void Hash(const uint8_t *Data, size_t Len, bool Overlap)
  {
    if (Overlap && !HelperRunning)
      StartHelper();
    if (HelperRunning && (Overlap || Done.load(std::memory_order_acquire) !=
                                         Posted.load(std::memory_order_relaxed))) {
      Post(Data, Len);
      return;
    }
    AddToCode(Data, Len);
  }

  // Hashes Len bytes of cipher text piece by piece (Overlap: on the helper).
  void HashPieces(const uint8_t *Data, size_t Len, bool Overlap)
  {
    for (size_t done = 0; done < Len;) {
      const size_t n = std::min(Len - done, PieceBytes);
      Hash(Data + done, n, Overlap);
      done += n;
    }
  }

  // Encrypts Len bytes in place and hashes the cipher text, piece by piece so that the helper
  // (Overlap) starts on the first piece while the next one is enciphered. The bytes may still
  // be in the helper's hands when it returns.
  void Encrypt(uint8_t *Data, size_t Len, bool Overlap)
  {
    for (size_t done = 0; done < Len;) {
      const size_t n = std::min(Len - done, PieceBytes);
      ApplyKeyStream(Data + done, Data + done, n);
      Hash(Data + done, n, Overlap);
      done += n;
    }
  }

  // Hashes Len bytes of cipher text at In and writes their plain text to Out. Apart (In !=
  // Out) both go at once, and In may still be in the helper's hands when it returns. In place
  // a piece is decrypted once it has been hashed, the next one being hashed meanwhile; all is
  // done when it returns.
  void Decrypt(const uint8_t *In, uint8_t *Out, size_t Len, bool Overlap)
  {
    if (In != Out) {
      for (size_t done = 0; done < Len;) {
        const size_t n = std::min(Len - done, PieceBytes);
        Hash(In + done, n, Overlap);
        ApplyKeyStream(In + done, Out + done, n);
        done += n;
      }
      return;
    }
    size_t last = 0, lastLen = 0;  // the piece hashed (or being hashed) and not yet decrypted
    uint32_t lastMark = Mark();
    for (size_t done = 0; done < Len;) {
      const size_t n = std::min(Len - done, PieceBytes);
      Hash(In + done, n, Overlap);
      const uint32_t mark = Mark();
      if (lastLen > 0) {
        Reach(lastMark);
        ApplyKeyStream(Out + last, Out + last, lastLen);
      }
      last = done;
      lastLen = n;
      lastMark = mark;
      done += n;
    }
    if (lastLen > 0) {
      Reach(lastMark);
      ApplyKeyStream(Out + last, Out + last, lastLen);
    }
  }

  // Raises the helper's failure, if any.
  void CheckHash() const
  {
    if (HashFailed.load(std::memory_order_relaxed))
      throw ECryptError(QStringLiteral("HMAC computation failed"));
  }

  void CheckKeyed() const
  {
    if (!Keyed || CodeDone)
      throw ECryptError(QStringLiteral("No encryption stream has been started"));
  }
};

TCrypt::TCrypt(const QByteArray &Password, int AMode, uint32_t ABufSize)
    : FPwd(Password.left(MaxPasswordLength)),
      CBufSize(std::max<uint32_t>(ABufSize, 1)),
      CBuffer(new uint8_t[CBufSize]),
      FCryptCtx(std::make_unique<TCryptContext>())
{
  FPwd.detach();  // our own copy, so that the destructor can wipe it
  SetKeyMode(AMode);
}

TCrypt::~TCrypt()
{
  FCryptCtx->Drain();  // the helper may be hashing the buffer
  if (!FPwd.isEmpty())
    OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
  OPENSSL_cleanse(CBuffer.get(), CBufSize);
}

void TCrypt::SetKeyMode(int Value)
{
  FFixedKey = Value >= 1 && Value <= 3;
  if (FFixedKey)
    FMode = Value;
  else
    FMode = FPwd.size() < 32 ? 1 : FPwd.size() < 48 ? 2 : 3;
}

bool TCrypt::InitKeys(const uint8_t *Salt, uint8_t Verifier[2])
{
  TCryptContext &c = *FCryptCtx;
  c.Drain();  // the last stream's code is no longer wanted, but the helper may be on it
  c.Keyed = false;
  if (!c.Aes || !c.Hmac)
    return false;
  const int k = KeyLength(FMode);
  uint8_t material[2 * 32 + 2];
  bool ok = PKCS5_PBKDF2_HMAC(FPwd.constData(), int(FPwd.size()), Salt, SaltLength(FMode),
                              Iterations, EVP_sha1(), 2 * k + 2, material) == 1;
  if (ok)
    ok = EVP_EncryptInit_ex(c.Aes, AesEcb(FMode), nullptr, material, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(c.Aes, 0) == 1;
  if (ok) {
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    ok = EVP_MAC_init(c.Hmac, material + k, size_t(k), params) == 1;
  }
  if (ok) {
    Verifier[0] = material[2 * k];
    Verifier[1] = material[2 * k + 1];
    c.Counter = 0;
    c.KeyPos = AesBlock;
    c.CodeDone = false;
    c.HashFailed.store(false, std::memory_order_relaxed);
    c.Keyed = true;
  }
  OPENSSL_cleanse(material, sizeof material);
  return ok;
}

bool TCrypt::FinalCode(uint8_t Code[TrailerSize])
{
  TCryptContext &c = *FCryptCtx;
  if (!c.Keyed)
    return false;
  if (!c.CodeDone) {
    c.Drain();
    if (c.HashFailed.load(std::memory_order_relaxed))
      return false;
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (EVP_MAC_final(c.Hmac, full, &len, sizeof full) != 1 || len < size_t(TrailerSize))
      return false;
    std::memcpy(c.Code, full, TrailerSize);
    c.CodeDone = true;
  }
  std::memcpy(Code, c.Code, TrailerSize);
  return true;
}

void TCrypt::EncryptBlock(void *Buffer, uint32_t BLen)
{
  TCryptContext &c = *FCryptCtx;
  c.CheckKeyed();
  c.Encrypt(static_cast<uint8_t *>(Buffer), BLen, BLen >= 2 * PieceBytes);
  c.Drain();  // the caller's buffer is the caller's again
  c.CheckHash();
}

void TCrypt::DecryptBlock(void *Buffer, uint32_t BLen)
{
  TCryptContext &c = *FCryptCtx;
  c.CheckKeyed();
  auto *p = static_cast<uint8_t *>(Buffer);
  c.Decrypt(p, p, BLen, BLen >= 2 * PieceBytes);
  c.CheckHash();
}

// ---- TEncryption ------------------------------------------------------------------------------

TEncryption::TEncryption(const QByteArray &Password, int AMode, uint32_t ABufSize)
    : TCrypt(Password, AMode, ABufSize)
{
}

TEncryption::TEncryption(const TArchivePassword &Password, uint32_t ABufSize)
    : TCrypt(Password.Password(), Password.KeyMode(), ABufSize)
{
}

TEncryption::~TEncryption() = default;

std::unique_ptr<TEncryption> TEncryption::FromText(const QString &Password, int AMode,
                                                   uint32_t ABufSize)
{
  QByteArray bytes = AnsiPassword(Password);
  auto encryption = std::make_unique<TEncryption>(bytes, AMode, ABufSize);
  OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
  encryption->FUnusablePositions = NonAnsiPositions(Password);
  return encryption;
}

bool TEncryption::WriteHeader(TStream &sDest)
{
  FFailure = TCryptFailure::None;
  uint8_t header[16 + 2];
  const int s = SaltLength(FMode);
  if (RAND_bytes(header, s) != 1 || !InitKeys(header, header + s))
    return Fail(TCryptFailure::Other);
  try {
    sDest.WriteBuffer(header, s + 2);
    return true;
  } catch (...) {
    return Fail(TCryptFailure::Write);
  }
}

bool TEncryption::WriteTrailer(TStream &sDest)
{
  FFailure = TCryptFailure::None;
  uint8_t code[TrailerSize];
  if (!FinalCode(code))
    return Fail(TCryptFailure::Other);
  try {
    sDest.WriteBuffer(code, TrailerSize);
    return true;
  } catch (...) {
    return Fail(TCryptFailure::Write);
  }
}

bool TEncryption::ReadHeader(TStream &sSource)
{
  FFailure = TCryptFailure::None;
  uint8_t header[16 + 2];
  const int s = SaltLength(FMode);
  try {
    if (sSource.ReadFully(header, s + 2) != s + 2)
      return Fail(TCryptFailure::Read);
  } catch (...) {
    return Fail(TCryptFailure::Read);
  }
  uint8_t verifier[2];
  if (!InitKeys(header, verifier))
    return Fail(TCryptFailure::Other);
  if (verifier[0] != header[s] || verifier[1] != header[s + 1])
    return Fail(TCryptFailure::Password);
  return true;
}

bool TEncryption::ReadTrailer(TStream &sSource)
{
  FFailure = TCryptFailure::None;
  uint8_t stored[TrailerSize], code[TrailerSize];
  try {
    if (sSource.ReadFully(stored, TrailerSize) != TrailerSize)
      return Fail(TCryptFailure::Read);
  } catch (...) {
    return Fail(TCryptFailure::Read);
  }
  if (!FinalCode(code))
    return Fail(TCryptFailure::Other);
  if (CRYPTO_memcmp(stored, code, TrailerSize) != 0)
    return Fail(TCryptFailure::Authentication);
  return true;
}

TOpResult TEncryption::RunPass(TEncryptionPass &Pass, TFileAction Action, bool SpeedLimit,
                               const TStatusEvent &Cancel)
{
  if (!Pass.Begin())
    return orError;
  for (;;) {
    if (FEvent)
      FEvent->WaitFor(TEvent::Infinite);
    if (!Pass.Next())
      break;
    if (FOnProgress) {
      try {
        FOnProgress(Action, Pass.Total(), SpeedLimit);
      } catch (...) {  // a failing handler ends the operation like a failing block
        FFailure = TCryptFailure::Other;
        return orError;
      }
    }
    if (Cancel && Cancel())
      return orUserBreak;
  }
  return Pass.End() ? orOk : orError;
}

TOpResult TEncryption::EncryptStreamEx(TStream &sSource, TStream &sDest, bool SpeedLimit,
                                       const TStatusEvent &CancelEncryption)
{
  TEncryptionPass pass(*this, sSource, sDest);
  return RunPass(pass, acEncrypt, SpeedLimit, CancelEncryption);
}

bool TEncryption::EncryptStream(TStream &sSource, TStream &sDest, bool SpeedLimit)
{
  return EncryptStreamEx(sSource, sDest, SpeedLimit, TStatusEvent()) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(TStream &sSource, TStream *sDest, int64_t SLength,
                                       bool SpeedLimit, const TStatusEvent &CancelDecryption)
{
  TEncryptionPass pass(*this, sSource, sDest, SLength);
  return RunPass(pass, acDecrypt, SpeedLimit, CancelDecryption);
}

bool TEncryption::DecryptStream(TStream &sSource, TStream *sDest, int64_t SLength, bool SpeedLimit)
{
  return DecryptStreamEx(sSource, sDest, SLength, SpeedLimit, TStatusEvent()) == orOk;
}

// ---- TEncryptionPass ----------------------------------------------------------------------------

TEncryptionPass::TEncryptionPass(TEncryption &AEncryption, TStream &ASource, TStream &ADest)
    : FEncryption(AEncryption), FSource(ASource), FDest(&ADest), FEncrypt(true)
{
}

TEncryptionPass::TEncryptionPass(TEncryption &AEncryption, TStream &ASource, TStream *ADest,
                                 int64_t SLength)
    : FEncryption(AEncryption), FSource(ASource), FDest(ADest), FEncrypt(false),
      FStreamLength(SLength)
{
}

bool TEncryptionPass::Fail(TCryptFailure Failure)
{
  FFailed = true;
  FMore = false;
  return FEncryption.Fail(Failure);
}

bool TEncryptionPass::Begin()
{
  std::fill(std::begin(FMark), std::end(FMark), FEncryption.FCryptCtx->Mark());
  FTurn = 0;
  FTotal = 0;
  FFailed = false;
  FBegun = true;
  if (FEncrypt) {
    FMore = FEncryption.WriteHeader(*FDest);
    FFailed = !FMore;
    return FMore;
  }
  const int64_t overhead = FEncryption.GetHeaderSize() + FEncryption.GetTrailerSize();
  if (FStreamLength < overhead)
    return Fail(TCryptFailure::Read);  // too short to hold a stream: cut short
  if (!FEncryption.ReadHeader(FSource)) {
    FFailed = true;
    return false;
  }
  FRemaining = FStreamLength - overhead;
  FMore = FRemaining > 0;
  return true;
}

bool TEncryptionPass::Next()
{
  if (!FMore)
    return false;
  TCrypt::TCryptContext &c = *FEncryption.FCryptCtx;
  const int64_t size = FEncryption.CBufSize;
  // What runs when an exception comes: it names the failure.
  TCryptFailure step = TCryptFailure::Other;
  try {
    // Buffers take turns: the helper may still hash the cipher text of the last blocks while
    // this one is read and en- or decrypted.
    uint8_t *buffer = FTurn == 0 ? FEncryption.CBuffer.get() : c.Scratch(FTurn - 1, size_t(size));
    c.Reach(FMark[FTurn]);
    step = TCryptFailure::Read;
    const int64_t want = FEncrypt ? size : std::min(FRemaining, size);
    const int64_t n = FSource.ReadFully(buffer, want);
    FTotal += n;
    if (!FEncrypt && n < want)
      return Fail(TCryptFailure::Read);  // the source ended before the announced length
    const bool more = FEncrypt ? n == size : FRemaining > n;
    // Nothing to overlap for a stream of one block, unless the helper is at work already.
    const bool overlap = size_t(n) >= PieceBytes && (more || c.HelperRunning);
    step = TCryptFailure::Other;
    c.CheckKeyed();
    const uint8_t *out = buffer;
    if (FEncrypt) {
      c.Encrypt(buffer, size_t(n), overlap);
    } else if (FDest) {
      uint8_t *plain = c.Scratch(c.PlainScratch, size_t(size));
      c.Decrypt(buffer, plain, size_t(n), overlap);
      out = plain;
    } else {
      c.HashPieces(buffer, size_t(n), overlap);  // only the code is checked
    }
    c.CheckHash();
    FMark[FTurn] = c.Mark();
    FTurn = (FTurn + 1) % c.Turns(size_t(size));
    step = TCryptFailure::Write;
    if (FDest)
      FDest->WriteBuffer(out, n);
    if (FEncrypt) {
      FMore = more;
    } else {
      FRemaining -= n;
      FMore = more;
    }
  } catch (...) {
    return Fail(step);
  }
  return true;
}

bool TEncryptionPass::End()
{
  if (!FBegun || FFailed) {
    if (!FBegun)
      FEncryption.FFailure = TCryptFailure::Other;
    return false;
  }
  FMore = false;
  return FEncrypt ? FEncryption.WriteTrailer(*FDest) : FEncryption.ReadTrailer(FSource);
}

// ---- TDecryptionStream --------------------------------------------------------------------------

TDecryptionStream::TDecryptionStream(TEncryption &AEncryption, TStream &ASource, int64_t SLength)
    : FEncryption(AEncryption), FSource(ASource), FStreamLength(SLength),
      FBufSize(std::max<uint32_t>(AEncryption.BufSize(), 4096))
{
}

TDecryptionStream::~TDecryptionStream() = default;

bool TDecryptionStream::Open()
{
  FOpened = false;
  const int64_t overhead = FEncryption.GetHeaderSize() + FEncryption.GetTrailerSize();
  if (FStreamLength < overhead) {
    FFailure = TCryptFailure::Read;  // too short to hold a stream: cut short
    return false;
  }
  if (!FEncryption.ReadHeader(FSource)) {
    FFailure = FEncryption.LastFailure();
    return false;
  }
  FDataLength = FStreamLength - overhead;
  FBuffer.reset(new uint8_t[FBufSize]);
  std::fill(std::begin(FMark), std::end(FMark), FEncryption.FCryptCtx->Mark());
  FTurn = 0;
  FTaken = FBlockStart = FBlockLength = FInBlock = 0;
  FFailure = TCryptFailure::None;
  FOpened = true;
  return true;
}

bool TDecryptionStream::NextBlock()
{
  if (!FOpened)
    throw EStreamError(QStringLiteral("Decryption stream not opened"), 0);
  const int64_t want = std::min<int64_t>(FDataLength - FTaken, FBufSize);
  if (want <= 0)
    return false;
  TCrypt::TCryptContext &c = *FEncryption.FCryptCtx;
  // The cipher text goes to buffers of the encryption object by turns (the helper may still
  // hash the last ones), the plain text to this stream's own.
  uint8_t *cipher = c.Scratch(FTurn, FBufSize);
  int64_t got = 0;
  try {
    c.Reach(FMark[FTurn]);
    got = FSource.ReadFully(cipher, want);
  } catch (...) {
    FFailure = TCryptFailure::Read;
    throw;
  }
  if (got < want) {
    FFailure = TCryptFailure::Read;  // the source ended before the announced length
    throw EStreamError(QStringLiteral("Stream read error"), platform::ERROR_HANDLE_EOF);
  }
  c.CheckKeyed();
  const bool more = FTaken + got < FDataLength;
  c.Decrypt(cipher, FBuffer.get(), size_t(got),
            size_t(got) >= PieceBytes && (more || c.HelperRunning));
  c.CheckHash();
  FMark[FTurn] = c.Mark();
  FTurn = (FTurn + 1) % c.Turns(FBufSize);
  FBlockStart = FTaken;
  FTaken += got;
  FBlockLength = got;
  FInBlock = 0;
  return true;
}

int64_t TDecryptionStream::Read(void *Buffer, int64_t Count)
{
  if (Count <= 0)
    return 0;
  if (FInBlock == FBlockLength && !NextBlock())
    return 0;
  const int64_t n = std::min(Count, FBlockLength - FInBlock);
  std::memcpy(Buffer, FBuffer.get() + FInBlock, size_t(n));
  FInBlock += n;
  return n;
}

int64_t TDecryptionStream::Write(const void *, int64_t)
{
  throw EStreamError(QStringLiteral("Decryption stream is read-only"), 0);
}

int64_t TDecryptionStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
  int64_t target;
  switch (Origin) {
    case TSeekOrigin::soBeginning: target = Offset; break;
    case TSeekOrigin::soCurrent: target = FBlockStart + FInBlock + Offset; break;
    default: target = FDataLength + Offset; break;
  }
  if (target < FBlockStart || target > FBlockStart + FBlockLength)
    throw EStreamError(QStringLiteral("Decryption stream cannot seek there"), 0);
  FInBlock = target - FBlockStart;
  return target;
}

void TDecryptionStream::SetSize(int64_t)
{
  throw EStreamError(QStringLiteral("Decryption stream is read-only"), 0);
}

bool TDecryptionStream::Finish()
{
  if (!FOpened) {
    if (FFailure == TCryptFailure::None)
      FFailure = TCryptFailure::Other;
    return false;
  }
  try {
    while (NextBlock()) {
    }
  } catch (const ECryptError &) {
    FFailure = TCryptFailure::Other;
    return false;
  } catch (...) {
    FFailure = TCryptFailure::Read;
    return false;
  }
  FInBlock = FBlockLength;
  FOpened = false;
  if (!FEncryption.ReadTrailer(FSource)) {
    FFailure = FEncryption.LastFailure();
    return false;
  }
  FFailure = TCryptFailure::None;
  return true;
}
