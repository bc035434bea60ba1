#include "core/codepage.h"

#include <array>
#include <cstdint>
#include <mutex>

#include <iconv.h>

namespace {

// Fills Table[From..To) with what iconv makes of each single byte in the code page Charset; a
// byte iconv cannot convert keeps the value the caller put there.
void FillFromIconv(std::array<char16_t, 256> &Table, const char *Charset, int From, int To)
{
  iconv_t cd = iconv_open("UTF-16LE", Charset);
  if (cd == iconv_t(-1))
    return;
  for (int i = From; i < To; ++i) {
    char in = char(i);
    char out[4] = {};
    char *pin = &in, *pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1) && outLeft == 2)
      Table[i] = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
}

// The 256 characters of Windows-1252, built once through iconv; the bytes iconv leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control of the same number.
const std::array<char16_t, 256> &AnsiTable()
{
  static std::array<char16_t, 256> table;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 256; ++i)
      table[i] = char16_t(i);
    FillFromIconv(table, "WINDOWS-1252", 0x80, 0xA0);
  });
  return table;
}

// The 256 characters of code page 437 as zip names use them; a byte iconv cannot convert gives
// the replacement character.
const std::array<char16_t, 256> &OemTable()
{
  static std::array<char16_t, 256> table;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 0x80; ++i)
      table[i] = char16_t(i);
    table[0x14] = u'\u00B6';
    table[0x15] = u'\u00A7';
    for (int i = 0x80; i < 0x100; ++i)
      table[i] = u'\uFFFD';
    FillFromIconv(table, "CP437", 0x80, 0x100);
  });
  return table;
}

// The code page 437 byte of a character as the writers store it (see IsOemText), -1 when it has
// none: the reverse of OemTable for the bytes from 0x80 on, limited to U+0080..U+00FF.
int OemByte(char16_t c)
{
  if (c < 0x80)
    return c;
  if (c > 0xFF || c == 0xA0 || c == 0xAA || c == 0xB7 || c == 0xBA || c == 0xE1)
    return -1;
  static std::array<int16_t, 128> reverse;
  static std::once_flag once;
  std::call_once(once, [] {
    reverse.fill(-1);
    const auto &table = OemTable();
    for (int b = 0x80; b < 0x100; ++b)
      if (table[b] >= 0x80 && table[b] <= 0xFF && reverse[table[b] - 0x80] < 0)
        reverse[table[b] - 0x80] = int16_t(b);
  });
  return reverse[c - 0x80];
}

int AnsiByte(char16_t c)
{
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    // 0xA0..0xFF are Latin-1 in Windows-1252 too; 0x80..0x9F are remapped below
    return c;
  }
  const auto &table = AnsiTable();
  for (int i = 0x80; i < 0xA0; ++i)
    if (table[i] == c)
      return i;
  return -1;
}

}  // namespace

QByteArray StringToAnsi(const QString &Text)
{
  QByteArray out;
  out.reserve(Text.size());
  for (QChar ch : Text) {
    int b = AnsiByte(ch.unicode());
    out.append(b < 0 ? '?' : char(b));
  }
  return out;
}

QString AnsiToString(const QByteArray &Bytes)
{
  const auto &table = AnsiTable();
  QString out;
  out.reserve(Bytes.size());
  for (char b : Bytes)
    out.append(QChar(table[uint8_t(b)]));
  return out;
}

bool IsAnsiText(const QString &Text)
{
  for (QChar ch : Text)
    if (AnsiByte(ch.unicode()) < 0)
      return false;
  return true;
}

namespace {

// Calls Act(Position, Character) for each character of Text that Windows-1252 lacks; Position
// counts characters from 1, Character is one code unit or a surrogate pair.
template <typename Action>
void ForEachNonAnsi(const QString &Text, const Action &Act)
{
  int position = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    ++position;
    qsizetype length = 1;
    if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate())
      length = 2;
    if (length == 2 || AnsiByte(Text[i].unicode()) < 0)
      Act(position, QStringView(Text).mid(i, length));
    i += length - 1;
  }
}

}  // namespace

QString NonAnsiChars(const QString &Text)
{
  QString chars;
  ForEachNonAnsi(Text, [&chars](int, QStringView Char) {
    if (!chars.contains(Char))
      chars += Char;
  });
  return chars;
}

QList<int> NonAnsiPositions(const QString &Text)
{
  QList<int> positions;
  ForEachNonAnsi(Text, [&positions](int Position, QStringView) { positions.append(Position); });
  return positions;
}

QString OemToString(const QByteArray &Bytes)
{
  const auto &table = OemTable();
  QString out;
  out.reserve(Bytes.size());
  for (char b : Bytes)
    out.append(QChar(table[uint8_t(b)]));
  return out;
}

bool IsOemText(const QString &Text)
{
  for (QChar ch : Text)
    if (OemByte(ch.unicode()) < 0)
      return false;
  return true;
}

QByteArray StringToOem(const QString &Text)
{
  QByteArray out;
  out.reserve(Text.size());
  for (QChar ch : Text) {
    const int b = OemByte(ch.unicode());
    out.append(b < 0 ? '?' : char(b));
  }
  return out;
}
