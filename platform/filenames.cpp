/*
 * Turns the kernel's byte names into text and back without losing a byte. NameFromNative walks the
 * bytes, decodes each run of valid UTF-8 in one go and turns every other byte into one code unit
 * above the base; NativeFileName reverses this, and EscapedByteAt is the test both directions
 * share.
 */
#include "platform/filenames.h"

#include <QStringDecoder>

namespace platform {

namespace {

// Only bytes 0x80..0xFF ever fail as UTF-8, so escaped bytes land on U+DC80..U+DCFF.
constexpr char16_t EscapedByteBase = 0xDC00;

// The length of the valid UTF-8 sequence at Bytes[I] (no overlong forms, no surrogates,
// nothing above U+10FFFF), 0 when none starts there.
int Utf8SequenceAt(const QByteArray &Bytes, qsizetype I)
{
  const auto at = [&](qsizetype K) { return uint8_t(Bytes[K]); };
  const uint8_t b = at(I);
  if (b < 0x80)
    return 1;
  int length;
  uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF)
    length = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // E0 needs A0 or more next (no overlong form); ED allows at most 9F (no surrogates).
    low = b == 0xE0 ? 0xA0 : 0x80;
    high = b == 0xED ? 0x9F : 0xBF;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    // F0 needs 90 or more (no overlong form); F4 allows at most 8F (nothing above U+10FFFF).
    low = b == 0xF0 ? 0x90 : 0x80;
    high = b == 0xF4 ? 0x8F : 0xBF;
  } else
    return 0;
  // A sequence cut off at the end is invalid, so each of its bytes is escaped.
  if (I + length > Bytes.size())
    return 0;
  for (int k = 1; k < length; ++k) {
    const uint8_t c = at(I + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
      return 0;
  }
  return length;
}

// Valid UTF-8 as text, a leading byte-order mark kept: in a file name it is a character.
QString FromValidUtf8(const char *Bytes, qsizetype Size)
{
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(Bytes, Size));
}

}  // namespace

bool HoldsEscapedBytes(QStringView Text)
{
  for (qsizetype i = 0; i < Text.size(); ++i)
    if (EscapedByteAt(Text, i) >= 0)
      return true;
  return false;
}

int EscapedByteAt(QStringView Text, qsizetype I)
{
  const char16_t c = Text[I].unicode();
  // A low surrogate after a high one belongs to a real character above U+FFFF, not to a byte.
  if (c < 0xDC80 || c > 0xDCFF || (I > 0 && Text[I - 1].isHighSurrogate()))
    return -1;
  return c - EscapedByteBase;
}

QString NameFromNative(const QByteArray &Native)
{
  QString result;
  result.reserve(Native.size());
  qsizetype run = 0;  // start of the valid bytes not yet decoded
  for (qsizetype i = 0; i < Native.size();) {
    const int length = Utf8SequenceAt(Native, i);
    if (length > 0) {
      i += length;
      continue;
    }
    result += FromValidUtf8(Native.constData() + run, i - run);
    result += QChar(char16_t(EscapedByteBase + uint8_t(Native[i])));
    // Example: bytes 61 FF 62 give "a", U+DCFF, "b".
    run = ++i;
  }
  result += FromValidUtf8(Native.constData() + run, Native.size() - run);
  return result;
}

QByteArray NativeFileName(const QString &Name)
{
  QByteArray result;
  qsizetype run = 0;
  for (qsizetype i = 0; i < Name.size(); ++i) {
    if (EscapedByteAt(Name, i) < 0)
      continue;
    result += QStringView(Name).mid(run, i - run).toUtf8();
    // U+DCFF minus 0xDC00 gives back byte 0xFF.
    result += char(Name[i].unicode() - EscapedByteBase);
    run = i + 1;
  }
  result += QStringView(Name).mid(run).toUtf8();
  return result;
}

}  // namespace platform
