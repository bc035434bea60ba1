/*
 * Provides the string and number routines of strings.h. Case-insensitive search goes through
 * ToUpperMapped, which keeps a map from the upper-cased text back to source indexes, so that found
 * positions stay 1-based positions in the original text. Parsing in every base ends in
 * AccumulateDigits, which refuses overflow before it multiplies; the prefixed parsers strip
 * blanks, sign and prefix around it. Grouped number texts are padded first, then get blank
 * separators from InsertGroupSeparators.
 */
#include "core/strings.h"

#include "core/exceptions.h"
#include "core/translation.h"
#include "platform/diskfiles.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringView>
#include <QList>

#include <limits>

namespace {

// Only the character 32 counts as a blank in trimming, removal and grouping.
constexpr QChar Blank = QLatin1Char(' ');

// A text upper-cased for searching, with the index in the source text of each of its
// characters (empty when every character kept its length, so that indexes are the same).
struct UpperText {
  QString Text;
  QList<int> Origin;

  // Origin holds, for each index of Text, the source index it came from.
  int SourceIndex(int Index) const { return Origin.isEmpty() ? Index : Origin.at(Index); }
  // The first index of Text that stems from source index Index or later.
  int FromSourceIndex(int Index) const
  {
    if (Origin.isEmpty())
      return Index;
    // Origin rises with the index, so the first entry at or above Index is the earliest piece from
    // that source character on.
    for (int i = 0; i < Origin.size(); ++i)
      if (Origin.at(i) >= Index)
        return i;
    // Index lies behind every source character; indexOf from the end of Text then finds nothing.
    return Origin.size();
  }
};

UpperText ToUpperMapped(const QString &S)
{
  const QLocale Locale;
  UpperText Result;
  Result.Text = Locale.toUpper(S);
  // With equal lengths the indexes are used as they are and Origin stays empty.
  if (Result.Text.size() == S.size())
    return Result;
  // Some character changed its length: upper-case one code point at a time and remember
  // where each piece came from.
  Result.Text.clear();
  for (int i = 0; i < S.size();) {
    // A surrogate pair is upper-cased as one code point; a lone surrogate is taken alone.
    const int Len = (S.at(i).isHighSurrogate() && i + 1 < S.size() && S.at(i + 1).isLowSurrogate()) ? 2 : 1;
    const QString Piece = Locale.toUpper(S.mid(i, Len));
    Result.Text += Piece;
    // Each piece character records its source index. Example: "aßb" gives Text "ASSB" and Origin
    // 0, 1, 1, 2; a match of "B" at index 3 maps back to source index 2, position 3.
    for (int k = 0; k < Piece.size(); ++k)
      Result.Origin.append(i);
    i += Len;
  }
  return Result;
}

bool IsHexDigit(QChar C, int &Digit)
{
  // Both letter cases are accepted here; callers refuse digits at or above their Base.
  const char16_t U = C.unicode();
  if (U >= u'0' && U <= u'9')
    Digit = U - u'0';
  else if (U >= u'A' && U <= u'F')
    Digit = U - u'A' + 10;
  else if (U >= u'a' && U <= u'f')
    Digit = U - u'a' + 10;
  else
    return false;
  return true;
}

// Reads the digits of S (0 to Base - 1) from index Start into a 64-bit pattern; false when
// there are none, when another character occurs or when the value needs more than 64 bits.
bool AccumulateDigits(const QString &S, int Start, unsigned Base, quint64 &Value)
{
  if (Start >= S.size())
    return false;
  quint64 V = 0;
  for (int i = Start; i < S.size(); ++i) {
    int Digit;
    // The Base test refuses, for instance, an "8" in octal or an "A" in decimal.
    if (!IsHexDigit(S.at(i), Digit) || unsigned(Digit) >= Base)
      return false;
    // Checks V * Base + Digit against the 64-bit maximum without computing it. In base 10 with
    // last digit 5, V may be at most 1844674407370955161, which gives exactly
    // 18446744073709551615.
    if (V > (std::numeric_limits<quint64>::max() - unsigned(Digit)) / Base)
      return false;
    V = V * Base + unsigned(Digit);
  }
  Value = V;
  return true;
}

// Octal and binary: blanks removed, "-" remembered, the prefix dropped, then the digits.
bool TryPrefixedToInt64(const QString &S, QChar Prefix, unsigned Base, qint64 &Value)
{
  QString T = RemoveSpaces(S);
  // The sign stands before the prefix, as in "-%17".
  const bool Negative = T.startsWith(QLatin1Char('-'));
  if (Negative)
    T.remove(0, 1);
  if (T.startsWith(Prefix))
    T.remove(0, 1);
  quint64 V;
  if (!AccumulateDigits(T, 0, Base, V))
    return false;
  // The negation is done in unsigned arithmetic, so it wraps instead of overflowing: binary "-1"
  // gives the all-ones pattern, read as -1.
  Value = qint64(Negative ? 0 - V : V);
  return true;
}

// The message of a failed conversion: the translated pattern with its %s filled with S.
[[noreturn]] void RaiseConvertError(QString Pattern, const QString &S)
{
  // Only the first %s is filled; without one the pattern is raised as it is.
  const int P = Pattern.indexOf(QLatin1String("%s"));
  if (P >= 0)
    Pattern.replace(P, 2, S);
  throw EConvertError(Pattern);
}

QString GroupDigitRun(const QString &S, int Group)
{
  // Only the run of digits at the end is grouped; sign and padding blanks stay in front.
  int Start = S.size();
  // Scans back over the trailing digits. Example: "  -123456" with Group 3 keeps "  -" and gives "
  // -123 456".
  while (Start > 0 && S.at(Start - 1).unicode() >= u'0' && S.at(Start - 1).unicode() <= u'9')
    --Start;
  return S.left(Start) + InsertGroupSeparators(S.mid(Start), Group, Blank);
}

QString UnsignedGrouped(qint64 Value, int Base, int Digits, int Group)
{
  // Only the low 32 bits are shown: -1 in hexadecimal gives FFFFFFFF. Padding comes before
  // grouping, so padding zeros are grouped too.
  const quint32 Low = quint32(quint64(Value) & 0xFFFFFFFFu);
  QString Text = QString::number(Low, Base).toUpper();
  if (Text.size() < Digits)
    Text = AddLeadingChars(Text, QLatin1Char('0'), Digits);
  return InsertGroupSeparators(Text, Group, Blank);
}

}  // namespace

// ---- Search and simple edits ----------------------------------------------------------------

int TextPos(const QString &SubStr, const QString &S)
{
  return TextPosEx(SubStr, S, 1);
}

int TextPosEx(const QString &SubStr, const QString &S, int Offset)
{
  // Offset is checked against the length of S before any mapping.
  if (SubStr.isEmpty() || Offset < 1 || Offset > S.size())
    return 0;
  const UpperText Text = ToUpperMapped(S);
  // SubStr is upper-cased as a whole; its own length changes do not matter, because only positions
  // in S are mapped back.
  const QString Sub = QLocale().toUpper(SubStr);
  // Offset - 1 turns the 1-based offset into a source index, which is then moved into the
  // upper-cased text.
  const int From = Text.FromSourceIndex(Offset - 1);
  const int Found = Text.Text.indexOf(Sub, From);
  return Found < 0 ? 0 : Text.SourceIndex(Found) + 1;
}

QString RemoveChars(const QString &S, const QString &Chars)
{
  QString Result;
  Result.reserve(S.size());
  for (const QChar C : S)
    if (!Chars.contains(C))
      Result += C;
  return Result;
}

QString ConvertCase(const QString &S, int Mode)
{
  switch (Mode) {
    case 1:
      return QLocale().toLower(S);
    case 2:
      return QLocale().toUpper(S);
    default:
      return S;
  }
}

QString RemoveSpaces(const QString &S)
{
  QString Result = S;
  Result.remove(Blank);
  return Result;
}

QString RemoveDots(const QString &S)
{
  return RemoveChars(S, QStringLiteral("."));
}

QString CharString(QChar C, int Count)
{
  return Count > 0 ? QString(Count, C) : QString();
}

QString Spaces(int N)
{
  return CharString(u' ', N);
}

bool IsEmptyStr(const QString &S)
{
  return S.isEmpty();
}

QString ReplaceChar(const QString &S, QChar OldChar, QChar NewChar)
{
  QString Result = S;
  Result.replace(OldChar, NewChar);
  return Result;
}

QString RemoveLeadingChars(const QString &S, QChar C)
{
  int i = 0;
  while (i < S.size() && S.at(i) == C)
    ++i;
  return S.mid(i);
}

QString RemoveTrailingChars(const QString &S, QChar C)
{
  int n = S.size();
  while (n > 0 && S.at(n - 1) == C)
    --n;
  return S.left(n);
}

QString AddLeadingChars(const QString &S, QChar C, int Len)
{
  // Padding happens only when S is shorter than Len, so the QString count is positive.
  return S.size() >= Len ? S : QString(Len - S.size(), C) + S;
}

// ---- Integer conversion ---------------------------------------------------------------------

bool TryStrToInt64(const QString &S, qint64 &Value)
{
  // Only blanks are skipped, not tabs; trailing blanks fail, because AccumulateDigits refuses
  // every non-digit.
  int i = 0;
  while (i < S.size() && S.at(i) == Blank)
    ++i;
  bool Negative = false;
  if (i < S.size() && (S.at(i) == QLatin1Char('-') || S.at(i) == QLatin1Char('+'))) {
    Negative = S.at(i) == QLatin1Char('-');
    ++i;
  }
  quint64 V;
  if (i < S.size() && S.at(i) == QLatin1Char('$')) {
    ++i;
    // More than 16 digits are refused, even with leading zeros. The digits are the raw 64-bit
    // pattern, so "$FFFFFFFFFFFFFFFF" is -1 and "-$1" is -1 as well.
    if (S.size() - i > 16 || !AccumulateDigits(S, i, 16, V))
      return false;
    Value = qint64(Negative ? 0 - V : V);
    return true;
  }
  if (!AccumulateDigits(S, i, 10, V))
    return false;
  // The negative range holds one more value: "-9223372036854775808" gives V = 2^63, accepted only
  // with the sign, and 0 - V converts to the minimum.
  const quint64 Limit = quint64(std::numeric_limits<qint64>::max()) + (Negative ? 1 : 0);
  if (V > Limit)
    return false;
  Value = qint64(Negative ? 0 - V : V);
  return true;
}

// ---- Token readers --------------------------------------------------------------------------

QString ReadNextStr(QString &S, QChar Delim)
{
  const int P = S.indexOf(Delim);
  QString Token;
  if (P < 0) {
    Token = S;
    S.clear();
  } else {
    Token = S.left(P);
    // P + 1 drops the delimiter along with the token.
    S.remove(0, P + 1);
  }
  return Token;
}

QString GetFirstStr(const QString &S, QChar Delim)
{
  QString Rest = S;
  return ReadNextStr(Rest, Delim);
}

qint64 ReadNextIntSet(QString &S, const QString &Delims, qint64 Default, bool &Error)
{
  S = RemoveLeadingChars(S, Blank);
  if (S.isEmpty())
    return Default;
  int P = 0;
  while (P < S.size() && !Delims.contains(S.at(P)))
    ++P;
  const QString Token = S.left(P);
  // qMin keeps the removal inside S when no delimiter follows the token.
  S.remove(0, qMin(P + 1, int(S.size())));
  qint64 Value;
  if (TryStrToInt64(Token, Value))
    return Value;
  // A successful read never clears Error, so one flag can cover several reads.
  Error = true;
  return Default;
}

qint64 ReadNextIntChecked(QString &S, QChar Delim, qint64 Default, bool &Error)
{
  return ReadNextIntSet(S, QString(Delim), Default, Error);
}

qint64 ReadNextInt(QString &S, QChar Delim, qint64 Default)
{
  bool Error = false;
  return ReadNextIntChecked(S, Delim, Default, Error);
}

QString ReadNextQuotedStr(QString &S, QChar Delim, QChar Quote)
{
  S = RemoveLeadingChars(S, Blank);
  if (S.isEmpty())
    return QString();
  if (S.at(0) != Quote)
    return ReadNextStr(S, Delim);

  // A doubled quote toggles twice and so stays inside the quotes; only a Delim met while outside
  // ends the item.
  bool InQuotes = true;
  int P = 1;
  for (; P < S.size(); ++P) {
    const QChar C = S.at(P);
    if (C == Quote)
      InQuotes = !InQuotes;
    else if (C == Delim && !InQuotes)
      break;
  }
  const QString Token = RemoveTrailingChars(S.left(P), Blank);
  S.remove(0, qMin(P + 1, int(S.size())));
  // An empty quoted item, two quotes alone, is shorter than three characters and gives empty text;
  // "x" in quotes, three characters, gives x.
  if (Token.size() < 3)
    return QString();

  // Dequote: the token must end with the quote that closes the opening one.
  QString Inner;
  for (int i = 1; i < Token.size(); ++i) {
    if (Token.at(i) != Quote) {
      Inner += Token.at(i);
    } else if (i + 1 < Token.size() && Token.at(i + 1) == Quote) {
      Inner += Quote;
      ++i;
    } else {
      // A quote that is not doubled closes the item. When anything follows it, the raw token is
      // returned: "ab"c stays "ab"c.
      return i == Token.size() - 1 ? Inner : Token;
    }
  }
  return Token;  // no closing quote
}

QString SplitQuotedToLines(const QString &S, QChar Delim, QChar Quote, int &Count)
{
  QString Rest = S;
  // Example: ",b" gives an empty first token (Count 0), then "b" (Count 1), so the result is CR LF
  // b. "a," gives "a" and 1, because an empty rest stops the loop.
  QString Result = ReadNextQuotedStr(Rest, Delim, Quote);
  Count = Result.isEmpty() ? 0 : 1;
  while (!Rest.isEmpty()) {
    Result += QLatin1String("\r\n") + ReadNextQuotedStr(Rest, Delim, Quote);
    ++Count;
  }
  return Result;
}

QString ExtractQuotedSubStr(const QString &S, QChar Quote, int &Pos)
{
  // Pos is 1-based, so Pos - 1 is the index the search starts from.
  const int Open = S.indexOf(Quote, qMax(Pos, 1) - 1);
  if (Open < 0)
    return QString();
  const int Close = S.indexOf(Quote, Open + 1);
  if (Close < 0)
    return QString();
  // Close + 2 is the 1-based position behind the closing quote. Example: in x "ab" y from Pos 1,
  // Open 2 and Close 5 give the quoted piece and Pos 7.
  Pos = Close + 2;
  return S.mid(Open, Close - Open + 1);
}

// ---- Quoting --------------------------------------------------------------------------------

QString QuoteIfNeeded(const QString &S, const QString &Chars)
{
  if (S.isEmpty())
    return QString();
  // An empty Chars always asks for quotes.
  bool Needed = Chars.isEmpty();
  for (int i = 0; !Needed && i < S.size(); ++i)
    Needed = Chars.contains(S.at(i));
  if (!Needed)
    return S;
  QString Inner = S;
  Inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + Inner + QLatin1Char('"');
}

// ---- Command-line options -------------------------------------------------------------------

bool IsOptionArg(const QString &Arg)
{
  // A leading "-" always makes an option, so "-5" is never positional.
  if (Arg.startsWith(QLatin1Char('-')))
    return true;
  if (!Arg.startsWith(QLatin1Char('/')))
    return false;
  const int Colon = Arg.indexOf(QLatin1Char(':'));
  const QStringView Head = QStringView(Arg).left(Colon < 0 ? Arg.size() : Colon);
  // Example: "/usr/bin:x" has a second "/" before its colon and is therefore positional.
  if (Head.indexOf(QLatin1Char('/'), 1) >= 0)
    return false;
  // Only single-segment names reach the file-system check.
  return !platform::Exists(Arg);
}

QString StripOptionPrefix(const QString &Arg)
{
  // "--" is tested before "-" so that both dashes go.
  if (Arg.startsWith(QLatin1String("--")))
    return Arg.mid(2);
  if (Arg.startsWith(QLatin1Char('-')) || Arg.startsWith(QLatin1Char('/')))
    return Arg.mid(1);
  return Arg;
}

bool OptionMatches(const QString &Param, const QString &Name)
{
  if (Param.size() > Name.size())
    return false;
  // Only Param is lower-cased, so Name must already be lower case. Example: "FO" matches "force",
  // and an empty Param matches any name.
  return Param.toLower() == QStringView(Name).left(Param.size());
}

bool ReadOptionValue(QString &Param, const QString &Name)
{
  const int Colon = Param.indexOf(QLatin1Char(':'));
  // The first colon splits, so "ini:C:\x" leaves Param as "C:\x".
  if (Colon < 0 || !OptionMatches(Param.left(Colon), Name))
    return false;
  Param.remove(0, Colon + 1);
  return true;
}

// ---- Integer texts --------------------------------------------------------------------------

QString IntToZeroStr(qint64 Value, int Digits)
{
  // The magnitude is formed in unsigned arithmetic, so the minimum qint64 also gives
  // 9223372036854775808. Example: -42 with Digits 5 gives "-00042".
  const quint64 Magnitude = Value < 0 ? 0 - quint64(Value) : quint64(Value);
  const QString Text = AddLeadingChars(QString::number(Magnitude), QLatin1Char('0'), Digits);
  return Value < 0 ? QLatin1Char('-') + Text : Text;
}

QString FormatIntWidth(qint64 Value, int Width)
{
  return AddLeadingChars(QString::number(Value), Blank, Width);
}

QString InsertGroupSeparators(const QString &S, int Group, QChar Sep)
{
  // A text no longer than one group needs no separator.
  if (Group <= 0 || S.size() <= Group)
    return S;
  QString Result;
  Result.reserve(S.size() + S.size() / Group);
  // Head is the length of the short first group. Example: "1234567", Group 3: Head 1, and
  // separators go before indexes 1 and 4, giving "1 234 567".
  const int Head = S.size() % Group;
  for (int i = 0; i < S.size(); ++i) {
    if (i > 0 && (i - Head) % Group == 0)
      Result += Sep;
    Result += S.at(i);
  }
  return Result;
}

QString IntToDecGrouped(qint64 Value, int Digits, int Group, bool ZeroPad)
{
  // Example: -1234 with Digits 6, ZeroPad and Group 3 gives "-001234", then "-001 234".
  return GroupDigitRun(ZeroPad ? IntToZeroStr(Value, Digits) : FormatIntWidth(Value, Digits), Group);
}

QString IntToHexGrouped(qint64 Value, int Digits, int Group)
{
  return UnsignedGrouped(Value, 16, Digits, Group);
}

QString IntToOctGrouped(qint64 Value, int Digits, int Group)
{
  return UnsignedGrouped(Value, 8, Digits, Group);
}

QString IntToBinGrouped(qint64 Value, int Digits, int Group)
{
  return UnsignedGrouped(Value, 2, Digits, Group);
}

// ---- Parsers --------------------------------------------------------------------------------

bool TryHexToInt64(const QString &S, qint64 &Value)
{
  QString T = RemoveSpaces(S);
  const bool Negative = T.startsWith(QLatin1Char('-'));
  if (Negative)
    T.remove(0, 1);
  // The "$" is added so that TryStrToInt64 reads hexadecimal; blanks are already gone, so "$ ff"
  // and "ff" both work.
  if (!T.startsWith(QLatin1Char('$')))
    T.prepend(QLatin1Char('$'));
  qint64 V;
  if (!TryStrToInt64(T, V))
    return false;
  // The negation is done in unsigned arithmetic, so negating the pattern of the minimum value
  // wraps without overflowing.
  Value = Negative ? qint64(0 - quint64(V)) : V;
  return true;
}

bool TryOctToInt64(const QString &S, qint64 &Value)
{
  return TryPrefixedToInt64(S, QLatin1Char('%'), 8, Value);
}

bool TryBinToInt64(const QString &S, qint64 &Value)
{
  return TryPrefixedToInt64(S, QLatin1Char('!'), 2, Value);
}

qint64 HexToInt64(const QString &S)
{
  qint64 Value;
  if (!TryHexToInt64(S, Value))
    RaiseConvertError(U_("%s is not a valid hex value"), S);
  return Value;
}

qint64 OctToInt64(const QString &S)
{
  qint64 Value;
  if (!TryOctToInt64(S, Value))
    RaiseConvertError(U_("%s is not a valid octal value"), S);
  return Value;
}

qint64 BinToInt64(const QString &S)
{
  qint64 Value;
  if (!TryBinToInt64(S, Value))
    RaiseConvertError(U_("%s is not a valid binary value"), S);
  return Value;
}

// ---- Bits -----------------------------------------------------------------------------------

qint64 BitValue(int N)
{
  // The clamp keeps the shift defined; N of 63 gives the minimum qint64.
  return qint64(quint64(1) << qBound(0, N, 63));
}

// ---- Texts of the restore program -----------------------------------------------------------

bool ContainsAnyChar(const QString &S, const QList<QChar> &Chars)
{
  for (QChar c : Chars)
    if (TextPos(QString(c), S) > 0)
      return true;
  return false;
}

QString DeleteStr(const QString &S, int Index, int Count)
{
  if (Index < 1 || Index > S.size() || Count < 1)
    return S;
  QString result = S;
  // QString::remove cuts a Count that runs past the end down to the rest of the text.
  result.remove(Index - 1, Count);
  return result;
}
