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
#include <cstring>

namespace {

constexpr int Iterations = 1000;
constexpr int AesBlock = 16;
// Counter blocks enciphered per library call; the data are processed in pieces of this size
// (key stream, XOR and HMAC) so that each piece is still in the cache for the next step.
constexpr size_t ChunkBlocks = 1024;
constexpr size_t ChunkBytes = ChunkBlocks * AesBlock;

const EVP_CIPHER *AesEcb(int Mode)
{
  switch (Mode) {
    case 1: return EVP_aes_128_ecb();
    case 2: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
  }
}

inline void XorInto(uint8_t *Data, const uint8_t *Key, size_t Len)
{
  size_t i = 0;
  for (; i + 8 <= Len; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, Data + i, 8);
    std::memcpy(&b, Key + i, 8);
    a ^= b;
    std::memcpy(Data + i, &a, 8);
  }
  for (; i < Len; ++i)
    Data[i] ^= Key[i];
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
  // Counter blocks in (bytes 8..15 stay zero) and key stream out.
  std::unique_ptr<uint8_t[]> Counters{new uint8_t[ChunkBytes]()};
  std::unique_ptr<uint8_t[]> KeyStream{new uint8_t[ChunkBytes]()};

  TCryptContext()
  {
    Aes = EVP_CIPHER_CTX_new();
    Mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (Mac)
      Hmac = EVP_MAC_CTX_new(Mac);
  }
  ~TCryptContext()
  {
    EVP_MAC_CTX_free(Hmac);
    EVP_MAC_free(Mac);
    EVP_CIPHER_CTX_free(Aes);
    OPENSSL_cleanse(KeyBlock, sizeof KeyBlock);
    OPENSSL_cleanse(Code, sizeof Code);
    OPENSSL_cleanse(KeyStream.get(), ChunkBytes);
  }

  // Enciphers Blocks consecutive counter values into KeyStream.
  void MakeKeyStream(size_t Blocks)
  {
    uint8_t *c = Counters.get();
    for (size_t i = 0; i < Blocks; ++i)
      qToLittleEndian<quint64>(++Counter, c + i * AesBlock);
    int outLen = 0;
    if (EVP_EncryptUpdate(Aes, KeyStream.get(), &outLen, c, int(Blocks * AesBlock)) != 1 ||
        size_t(outLen) != Blocks * AesBlock)
      throw ECryptError(QStringLiteral("AES encryption failed"));
  }

  // XORs the key stream onto Len bytes, continuing where the last call stopped.
  void ApplyKeyStream(uint8_t *Data, size_t Len)
  {
    while (KeyPos < AesBlock && Len > 0) {
      *Data++ ^= KeyBlock[KeyPos++];
      --Len;
    }
    while (Len >= AesBlock) {
      const size_t blocks = std::min(Len / AesBlock, ChunkBlocks);
      MakeKeyStream(blocks);
      XorInto(Data, KeyStream.get(), blocks * AesBlock);
      Data += blocks * AesBlock;
      Len -= blocks * AesBlock;
    }
    if (Len > 0) {
      MakeKeyStream(1);
      std::memcpy(KeyBlock, KeyStream.get(), AesBlock);
      XorInto(Data, KeyBlock, Len);
      KeyPos = unsigned(Len);
    }
  }

  void AddToCode(const uint8_t *Data, size_t Len)
  {
    if (EVP_MAC_update(Hmac, Data, Len) != 1)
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
  auto *p = static_cast<uint8_t *>(Buffer);
  for (size_t done = 0; done < BLen;) {
    const size_t n = std::min<size_t>(BLen - done, ChunkBytes);
    c.ApplyKeyStream(p + done, n);
    c.AddToCode(p + done, n);
    done += n;
  }
}

void TCrypt::DecryptBlock(void *Buffer, uint32_t BLen)
{
  TCryptContext &c = *FCryptCtx;
  c.CheckKeyed();
  auto *p = static_cast<uint8_t *>(Buffer);
  for (size_t done = 0; done < BLen;) {
    const size_t n = std::min<size_t>(BLen - done, ChunkBytes);
    c.AddToCode(p + done, n);
    c.ApplyKeyStream(p + done, n);
    done += n;
  }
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
  uint8_t *buffer = FEncryption.CBuffer.get();
  const int64_t size = FEncryption.CBufSize;
  // What runs when an exception comes: it names the failure.
  TCryptFailure step = TCryptFailure::Read;
  try {
    const int64_t want = FEncrypt ? size : std::min(FRemaining, size);
    const int64_t n = FSource.ReadFully(buffer, want);
    FTotal += n;
    if (!FEncrypt && n < want)
      return Fail(TCryptFailure::Read);  // the source ended before the announced length
    step = TCryptFailure::Other;
    if (FEncrypt)
      FEncryption.EncryptBlock(buffer, uint32_t(n));
    else
      FEncryption.DecryptBlock(buffer, uint32_t(n));
    step = TCryptFailure::Write;
    if (FDest)
      FDest->WriteBuffer(buffer, n);
    if (FEncrypt) {
      FMore = n == size;
    } else {
      FRemaining -= n;
      FMore = FRemaining > 0;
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
  int64_t got = 0;
  try {
    got = FSource.ReadFully(FBuffer.get(), want);
  } catch (...) {
    FFailure = TCryptFailure::Read;
    throw;
  }
  if (got < want) {
    FFailure = TCryptFailure::Read;  // the source ended before the announced length
    throw EStreamError(QStringLiteral("Stream read error"), platform::ERROR_HANDLE_EOF);
  }
  FEncryption.DecryptBlock(FBuffer.get(), uint32_t(got));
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
