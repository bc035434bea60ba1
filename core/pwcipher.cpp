/*
 * Turns text into a printable, optionally encrypted form and back again. EncryptText puts the
 * length in front of the text, encrypts the block with TEncryption when a key is given, and writes
 * it as Ascii85 or as upper-case hex. DecryptText undoes these steps in reverse order.
 * EncryptTextPadded fills the text with random printable characters, so the stored size does not
 * show the text's length. The stored-password pair uses it with a pad of 64, Ascii85 and the
 * program key, which is read from a user registry value or else descrambled from the built-in
 * constant.
 */
#include "core/pwcipher.h"

#include "core/codepage.h"
#include "core/crypt.h"
#include "core/stream.h"
#include "platform/registry.h"

#include <openssl/rand.h>

#include <algorithm>

// The built-in program key, scrambled (the key is 11 characters long, so the automatic key mode
// gives AES-128). Changing it makes every stored password unreadable.
const char BuiltInScrambledKey[] = "56FD82ABC2ABBEA377CAD1985C4AB2055ED98BFBB25B8CC9";

namespace {

constexpr uint8_t ScrambleMask = 0xFD;
constexpr int CipherBufSize = 4096;
// This is the largest length the two-byte prefix holds, 13 bits, because its first byte is masked
// with 0x1F.
constexpr int MaxPrefixLength = 8191;
// Stored passwords are padded to this many characters.
constexpr int StoredPasswordLength = 64;

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Byte of a pair (or of a single last digit); 0 when not a valid hex number.
uint8_t HexByte(const char *p, qsizetype n)
{
  // "7F" gives 127 and a lone "A" gives 10. Any invalid digit makes the whole byte 0.
  int value = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const int d = HexDigit(p[i]);
    if (d < 0)
      return 0;
    value = value * 16 + d;
  }
  return uint8_t(value);
}

}  // namespace

QByteArray ProgramCipherKey()
{
  QString key;
  // A non-empty registry value overrides the built-in key.
  if (platform::RegReadString(platform::RegRoot::CurrentUser, QStringLiteral("Software\\QuilloryCompanions"),
                              QStringLiteral("PasswordCipherKey"), key) &&
      !key.isEmpty())
    return StringToAnsi(key);
  return DescrambleText(QByteArray(BuiltInScrambledKey));
}

QByteArray DescrambleText(const QByteArray &Scrambled)
{
  // Each pair of hex digits gives one byte; an odd last digit is ignored.
  const qsizetype count = Scrambled.size() / 2;
  QByteArray bytes(count, Qt::Uninitialized);
  for (qsizetype i = 0; i < count; ++i)
    bytes[i] = char(HexByte(Scrambled.constData() + 2 * i, 2) ^ ScrambleMask);
  QByteArray key;
  for (qsizetype j = 0; 2 * j + 1 < count; ++j) {
    const uint8_t a = uint8_t(bytes[2 * j]), b = uint8_t(bytes[2 * j + 1]);
    // Each pair of bytes gives one key byte. Even steps take both low nibbles, with the second
    // byte's as the high nibble. Odd steps take both high nibbles, with the first byte's as the
    // high nibble.
    key.append(char(j % 2 == 0 ? ((b & 0x0F) << 4) | (a & 0x0F) : (a & 0xF0) | (b >> 4)));
  }
  if (key.isEmpty())
    return QByteArray();
  // The first byte is the length of the key that follows; mid clips a length longer than what
  // remains.
  return key.mid(1, uint8_t(key[0]));
}

QByteArray BytesToAscii85(const QByteArray &Data)
{
  QByteArray out;
  out.reserve(Data.size() / 4 * 5 + 5);
  const auto *p = reinterpret_cast<const uint8_t *>(Data.constData());
  const qsizetype size = Data.size();
  for (qsizetype i = 0; i < size; i += 4) {
    const qsizetype n = std::min<qsizetype>(4, size - i);
    uint32_t value = 0;
    for (qsizetype k = 0; k < 4; ++k)
      value = (value << 8) | (k < n ? p[i + k] : 0);
    // Only a full group of four zero bytes becomes 'z'.
    if (n == 4 && value == 0) {
      out.append('z');
      continue;
    }
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = char(value % 85 + 33);
      value /= 85;
    }
    out.append(digits, n + 1);
  }
  return out;
}

QByteArray Ascii85ToBytes(const QByteArray &Text)
{
  QByteArray out;
  out.reserve(Text.size() / 5 * 4 + 4);
  const qsizetype size = Text.size();
  for (qsizetype i = 0; i < size;) {
    if (Text[i] == 'z') {
      out.append(4, '\0');
      ++i;
      continue;
    }
    const qsizetype m = std::min<qsizetype>(5, size - i);
    // A single trailing character cannot carry a byte and is dropped.
    if (m < 2)
      break;
    uint32_t value = 0;  // arithmetic modulo 2^32: out-of-range groups give wrong bytes
    for (qsizetype k = 0; k < 5; ++k)
      value = value * 85 + uint32_t(k < m ? uint8_t(Text[i + k]) - 33 : 'u' - 33);
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, m - 1);
    i += m;
  }
  return out;
}

QByteArray BytesToHex(const QByteArray &Data)
{
  return Data.toHex().toUpper();
}

QByteArray HexToBytes(const QByteArray &Text)
{
  QByteArray out;
  out.reserve(Text.size() / 2 + 1);
  for (qsizetype i = 0; i < Text.size(); i += 2)
    out.append(char(HexByte(Text.constData() + i, std::min<qsizetype>(2, Text.size() - i))));
  return out;
}

QByteArray EncryptText(const QByteArray &Key, const QByteArray &Text, int Length, bool AsHex)
{
  if (Text.isEmpty())
    return QByteArray();
  const int len = std::clamp(Length, 0, MaxPrefixLength);
  QByteArray block;
  block.reserve(Text.size() + 2);
  // Lengths of 223 and above take two bytes whose first is at most 31, and shorter lengths take
  // one byte of length + 33. So 300 gives 0x01 0x2C and 10 gives 43, and DecryptText tells the two
  // forms apart by a first byte of at most 32.
  if (len >= 223) {
    block.append(char((len >> 8) & 0x1F));
    block.append(char(len & 0xFF));
  } else if (len > 0) {
    block.append(char(len + 33));
  }
  block.append(Text);
  if (!Key.isEmpty()) {
    TEncryption encryption(Key, 0, CipherBufSize);
    TMemoryStream source(block), dest;
    if (!encryption.EncryptStream(source, dest, false))
      return QByteArray();
    block = dest.Data();
  }
  return AsHex ? BytesToHex(block) : BytesToAscii85(block);
}

QByteArray EncryptTextPadded(const QByteArray &Key, const QByteArray &Text, int PadLength, bool AsHex)
{
  if (Text.isEmpty())
    return QByteArray();
  const int pad = std::max(PadLength, 0);
  QByteArray text = Text.left(pad);
  const int n = int(text.size());
  // For a pad of 64 and 10 characters this gives 53 random characters, and with the one-byte
  // prefix the block is 64 bytes.
  const int fill = pad - n - 1;
  if (fill > 0) {
    QByteArray random(fill, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), fill) != 1)
      return QByteArray();
    for (char &c : random)
      c = char(33 + (uint8_t(c) & 63));
    text.append(random);
  }
  // Passing the real length lets DecryptText cut off the random fill.
  return EncryptText(Key, text, n, AsHex);
}

QByteArray DecryptText(const QByteArray &Key, const QByteArray &Data, bool AsHex)
{
  if (Data.isEmpty())
    return QByteArray();
  QByteArray block = AsHex ? HexToBytes(Data) : Ascii85ToBytes(Data);
  if (!Key.isEmpty()) {
    TEncryption encryption(Key, 0, CipherBufSize);
    TMemoryStream source(block), dest;
    if (!encryption.DecryptStream(source, &dest, source.Size(), false))
      return QByteArray();
    block = dest.Data();
  }
  if (block.isEmpty())
    return QByteArray();
  const uint8_t first = uint8_t(block[0]);
  if (first <= 32) {
    if (block.size() < 2)
      return QByteArray();
    // 0x01 0x2C takes the 300 bytes after the prefix; mid clips a length longer than what remains.
    return block.mid(2, first * 256 + uint8_t(block[1]));
  }
  // A first byte of 43 yields the 10 bytes after it.
  return block.mid(1, first - 33);
}

QByteArray DecryptTextChecked(const QByteArray &Key, const QByteArray &Data, bool AsHex)
{
  if (Data.isEmpty())
    return QByteArray();
  return DecryptText(Key, Data, AsHex);
}

QString EncipherStoredPassword(const QString &Password)
{
  if (Password.isEmpty())
    return QString();
  return QString::fromLatin1(
      EncryptTextPadded(ProgramCipherKey(), StringToAnsi(Password), StoredPasswordLength, false));
}

QString DecipherStoredPassword(const QString &Stored, bool *Unreadable)
{
  if (Stored.isEmpty())
    return QString();
  const QByteArray plain = DecryptTextChecked(ProgramCipherKey(), Stored.toLatin1(), false);
  // *Unreadable is only ever set here, never cleared, so the caller presets it.
  if (plain.isEmpty() && Unreadable)
    *Unreadable = true;
  return AnsiToString(plain);
}
