/*
 * Builds texts from format strings, numbers and error codes. Format hands the string to
 * TFormatter, which reads each "%[index:][-][width][.prec]type" specifier, takes the next argument
 * and converts it; floating-point values go through their exact decimal expansion (TDecimal), so
 * rounding works on decimal digits rather than binary fractions. Separators and the currency
 * layout come from the default QLocale, cached per thread by FormatSettings. A bad specifier or a
 * missing argument throws EConvertError; the TryFormat forms turn that into a "Format error" text.
 * Byte sizes are shown and parsed in kB/KiB units, and errno and Windows codes are turned into
 * messages.
 */
#include "core/format.h"

#include "core/exceptions.h"
#include "core/translation.h"
#include "platform/winerror.h"

#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The most digits the floating-point types show: significant digits of e and g, decimals of
// f, n and m.
constexpr int MaxFloatDigits = 18;
// Used for e and g when no precision is given, and for f and n when no precision is given.
constexpr int DefaultFloatPrecision = 15;
constexpr int DefaultFixedDecimals = 2;
// Format passes this minimum exponent width to both e and g.
constexpr int ExponentDigits = 3;

// ---- Decimal digits of a value ------------------------------------------------------------

// A finite value as 0.Digits * 10^Exponent: Digits hold ASCII digits without leading or
// trailing zeros; no digits stand for zero.
struct TDecimal {
  bool Negative = false;
  // For example, 123.45 is Digits "12345" with Exponent 3, and 0.005 is Digits "5" with Exponent
  // -2.
  std::string Digits;
  int Exponent = 0;

  bool IsZero() const { return Digits.empty(); }
};

void TrimTrailingZeros(TDecimal &D)
{
  while (!D.Digits.empty() && D.Digits.back() == '0')
    D.Digits.pop_back();
  // An expansion that is all zeros becomes the zero form with Exponent 0, so IsZero and the digit
  // functions treat it alike.
  if (D.Digits.empty())
    D.Exponent = 0;
}

// The exact decimal expansion of a finite double (at most 767 significant digits).
TDecimal DecimalFromDouble(double Value)
{
  TDecimal result;
  // Taken before the zero test, so -0.0 keeps Negative; every caller still prints zero without a
  // minus sign (ExponentText skips the sign, GeneralText returns "0", RoundToDecimals clears it).
  result.Negative = std::signbit(Value);
  if (Value == 0.0)
    return result;
  char buf[900];
  // 801 significant digits cover the at most 767 of an exact expansion, so nothing is rounded
  // here; 900 bytes hold those digits, the point and the exponent.
  std::snprintf(buf, sizeof buf, "%.800e", std::fabs(Value));
  // buf: d.ddd...e[+-]xx
  const char *p = buf;
  result.Digits.push_back(*p++);
  if (*p == '.')
    ++p;
  while (*p >= '0' && *p <= '9')
    result.Digits.push_back(*p++);
  if (*p == 'e')
    result.Exponent = std::atoi(p + 1) + 1;
  TrimTrailingZeros(result);
  return result;
}

// Keeps the first Keep digits and rounds half away from zero on the digits dropped.
void RoundDigits(TDecimal &D, int Keep)
{
  if (Keep >= static_cast<int>(D.Digits.size()))
    return;
  // A negative Keep puts the rounding place above the first digit by more than one place, so the
  // value is under half a unit there and becomes zero. Example: 0.06 with 0 decimals gives Keep -1
  // and yields 0.
  if (Keep < 0) {
    D.Digits.clear();
    D.Exponent = 0;
    return;
  }
  // The digits are exact, so the first dropped digit alone decides whether the dropped part is at
  // least half. The magnitude rounds up, which is half away from zero.
  const bool up = D.Digits[Keep] >= '5';
  D.Digits.resize(Keep);
  if (up) {
    int i = Keep - 1;
    while (i >= 0 && D.Digits[i] == '9')
      D.Digits[i--] = '0';
    if (i >= 0) {
      ++D.Digits[i];
    } else {
      // The carry ran through all the kept digits: Digits "995" with Exponent 3, kept to 2 digits,
      // become "100" with Exponent 4 after this insert, then "1" after trimming, which is 1000.
      D.Digits.insert(D.Digits.begin(), '1');
      ++D.Exponent;
    }
  }
  TrimTrailingZeros(D);
}

QString Ascii(const std::string &S)
{
  return QString::fromLatin1(S.data(), static_cast<qsizetype>(S.size()));
}

// Digit I (0-based) of D, zero beyond the stored digits.
char DigitAt(const TDecimal &D, int I)
{
  return I >= 0 && I < static_cast<int>(D.Digits.size()) ? D.Digits[I] : '0';
}

// "ddd,ddd.dd" of an already rounded magnitude; ThousandSep QChar(0) gives no grouping.
QString FixedDigits(const TDecimal &D, int Decimals, QChar DecimalSep, QChar ThousandSep)
{
  QString result;
  const int n = std::max(D.Exponent, 1);  // digits before the separator, at least "0"
  for (int i = 0; i < n; ++i) {
    // A separator goes before each position whose count of digits still to come is a multiple of
    // 3: with n = 7, 1234567 becomes "1,234,567".
    if (i > 0 && !ThousandSep.isNull() && (n - i) % 3 == 0)
      result += ThousandSep;
    // When Exponent is 0 or less, the integer part is "0". The decimals then read negative
    // indices, which DigitAt gives as '0': Digits "5" with Exponent -1 and 2 decimals give "0.05".
    result += QLatin1Char(D.Exponent > 0 ? DigitAt(D, i) : '0');
  }
  if (Decimals > 0) {
    result += DecimalSep;
    for (int i = 0; i < Decimals; ++i)
      result += QLatin1Char(DigitAt(D, D.Exponent + i));
  }
  return result;
}

// D rounded to Decimals decimals, without sign. Negative is cleared when the result is zero.
TDecimal RoundToDecimals(TDecimal D, int Decimals)
{
  // The kept digit count is the integer digits plus Decimals: 123.456 (Exponent 3) with 2 decimals
  // keeps 5 digits and gives 123.46.
  RoundDigits(D, D.Exponent + Decimals);
  if (D.IsZero())
    D.Negative = false;
  return D;
}

QString ExponentPart(int Exponent, bool ForceSign)
{
  QString result = QStringLiteral("E");
  if (Exponent < 0)
    result += QLatin1Char('-');
  else if (ForceSign)
    result += QLatin1Char('+');
  // The exponent is padded to 3 digits: 5 gives "E+005" with ForceSign set, and 20 gives "E020"
  // without it.
  result += QString::number(std::abs(Exponent)).rightJustified(ExponentDigits, QLatin1Char('0'));
  return result;
}

QString NonFiniteText(double Value)
{
  if (std::isnan(Value))
    return QStringLiteral("NAN");
  return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// e: "-d.dddE+ddd" with Precision significant digits.
QString ExponentText(double Value, int Precision, const TFormatSettings &S)
{
  if (!std::isfinite(Value))
    return NonFiniteText(Value);
  TDecimal d = DecimalFromDouble(Value);
  RoundDigits(d, Precision);
  QString result;
  if (d.IsZero()) {
    // Zero is shown as "0.000E+000": with Exponent 1 the printed exponent is 0, and DigitAt fills
    // every place with '0'.
    d.Exponent = 1;
  } else if (d.Negative) {
    result += QLatin1Char('-');
  }
  // One leading digit, then Precision - 1 more, padded with zeros: 1234.5 at precision 3 keeps
  // "123" and prints "1.23E+003".
  result += QLatin1Char(DigitAt(d, 0));
  if (Precision > 1) {
    result += S.DecimalSeparator;
    for (int i = 1; i < Precision; ++i)
      result += QLatin1Char(DigitAt(d, i));
  }
  return result + ExponentPart(d.Exponent - 1, true);
}

// g: the shorter of fixed and scientific notation, Precision significant digits, no trailing
// zeros.
QString GeneralText(double Value, int Precision, const TFormatSettings &S)
{
  if (!std::isfinite(Value))
    return NonFiniteText(Value);
  TDecimal d = DecimalFromDouble(Value);
  RoundDigits(d, Precision);
  if (d.IsZero())
    return QStringLiteral("0");
  QString result = d.Negative ? QStringLiteral("-") : QString();
  const int digits = static_cast<int>(d.Digits.size());
  // Scientific notation is used when the integer part has more digits than Precision, or when the
  // value has more than 3 leading zeros after the point. At precision 15, 1e20 gives "1E020" and
  // 0.00001 gives "1E-005", while 0.0001 stays "0.0001".
  if (d.Exponent > Precision || d.Exponent < -3) {
    result += QLatin1Char(d.Digits[0]);
    if (digits > 1)
      result += S.DecimalSeparator + Ascii(d.Digits.substr(1));
    return result + ExponentPart(d.Exponent - 1, false);
  }
  // The decimals shown are the significant digits after the point: Digits "125" with Exponent 1
  // give 2 decimals, "1.25". No grouping is applied here.
  return result + FixedDigits(d, std::max(0, digits - d.Exponent), S.DecimalSeparator, QChar());
}

// f and n.
QString FixedText(double Value, int Decimals, bool Thousands, const TFormatSettings &S)
{
  if (!std::isfinite(Value))
    return NonFiniteText(Value);
  const TDecimal d = RoundToDecimals(DecimalFromDouble(Value), Decimals);
  const QString digits =
      FixedDigits(d, Decimals, S.DecimalSeparator, Thousands ? S.ThousandSeparator : QChar());
  return d.Negative ? QLatin1Char('-') + digits : digits;
}

// m: the amount placed with the currency text as the settings say.
QString CurrencyText(double Value, int Decimals, const TFormatSettings &S)
{
  if (!std::isfinite(Value))
    return NonFiniteText(Value);
  const TDecimal d = RoundToDecimals(DecimalFromDouble(Value), Decimals);
  const QString n = FixedDigits(d, Decimals, S.DecimalSeparator, S.ThousandSeparator);
  const QString &c = S.CurrencyString;
  if (!d.Negative) {
    // Codes 0 to 3 follow the positive table in ReadCurrencyFormats ($1, 1$, $ 1, 1 $), and
    // NegCurrFormat 0 to 15 follow its negative table. The amount n never carries a sign, and a
    // value that rounds to zero counts as positive.
    switch (S.CurrencyFormat) {
      case 1: return n + c;
      case 2: return c + QLatin1Char(' ') + n;
      case 3: return n + QLatin1Char(' ') + c;
      default: return c + n;
    }
  }
  switch (S.NegCurrFormat) {
    case 1: return QLatin1Char('-') + c + n;
    case 2: return c + QLatin1Char('-') + n;
    case 3: return c + n + QLatin1Char('-');
    case 4: return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + n + c;
    case 6: return n + QLatin1Char('-') + c;
    case 7: return n + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9: return QStringLiteral("-") + c + QLatin1Char(' ') + n;
    case 10: return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12: return c + QStringLiteral(" -") + n;
    case 13: return n + QStringLiteral("- ") + c;
    case 14: return QStringLiteral("(") + c + QLatin1Char(' ') + n + QLatin1Char(')');
    case 15: return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    default: return QLatin1Char('(') + c + n + QLatin1Char(')');
  }
}

// ---- Locale settings -----------------------------------------------------------------------

QChar FirstChar(const QString &S)
{
  return S.isEmpty() ? QChar() : S.at(0);
}

// The currency layout of a locale, read from the texts it makes for 1 and -1.
void ReadCurrencyFormats(const QLocale &Loc, TFormatSettings &S)
{
  // The private-use character stands in for the symbol, so the symbol's place can be found
  // whatever the locale's own symbol looks like.
  const QString marker(QChar(0xE000));  // a private-use character stands for the symbol
  const QString one = Loc.toString(1);
  const QString minus = Loc.negativeSign();

  // "$1", "1 $", "(1 $)", "-$ 1" ...: the symbol as "$", the amount as "1", any blank as " ".
  auto shape = [&](const QString &text) {
    QString result;
    for (qsizetype i = 0; i < text.size();) {
      const QStringView rest = QStringView(text).mid(i);
      if (rest.startsWith(marker)) {
        result += QLatin1Char('$');
        i += marker.size();
      } else if (!one.isEmpty() && rest.startsWith(one)) {
        result += QLatin1Char('1');
        i += one.size();
      } else if (!minus.isEmpty() && rest.startsWith(minus)) {
        result += QLatin1Char('-');
        i += minus.size();
      } else {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('-') || c == QChar(0x2212))
          result += QLatin1Char('-');
        else if (c == QLatin1Char('(') || c == QLatin1Char(')'))
          result += c;
        else if (c.isSpace() && !result.endsWith(QLatin1Char(' ')))
          result += QLatin1Char(' ');
        // bidirectional marks and the like carry no layout
      }
    }
    return result.trimmed();
  };

  static const char *const positive[] = {"$1", "1$", "$ 1", "1 $"};
  static const char *const negative[] = {"($1)",  "-$1",  "$-1",  "$1-",  "(1$)", "-1$",
                                         "1-$",   "1$-",  "-1 $", "-$ 1", "1 $-", "$ 1-",
                                         "$ -1",  "1- $", "($ 1)", "(1 $)"};
  // Zero decimals make the amount exactly the locale's text for 1. When no table entry matches,
  // CurrencyFormat is left unchanged.
  const QString pos = shape(Loc.toCurrencyString(1.0, marker, 0));
  for (uint8_t i = 0; i < 4; ++i)
    if (pos == QLatin1String(positive[i]))
      S.CurrencyFormat = i;
  // A negative layout outside the table: the minus sign in front of the positive layout.
  static const uint8_t minusFirst[] = {1, 5, 9, 8};
  S.NegCurrFormat = minusFirst[S.CurrencyFormat];
  const QString neg = shape(Loc.toCurrencyString(-1.0, marker, 0));
  for (uint8_t i = 0; i < 16; ++i)
    if (neg == QLatin1String(negative[i]))
      S.NegCurrFormat = i;

  // The currency's own number of decimals.
  const QString amount = Loc.toCurrencyString(1.0, marker);
  // Counts the digits after the decimal point in the locale's own rendering of 1, for example 2 in
  // "$1.00".
  const qsizetype point = amount.indexOf(Loc.decimalPoint());
  uint8_t decimals = 0;
  if (point >= 0)
    for (qsizetype i = point + Loc.decimalPoint().size(); i < amount.size() && amount[i].isDigit();
         ++i)
      ++decimals;
  S.CurrencyDecimals = decimals;
}

TFormatSettings SettingsOf(const QLocale &Loc)
{
  TFormatSettings s;
  s.DecimalSeparator = FirstChar(Loc.decimalPoint());
  if (s.DecimalSeparator.isNull())
    s.DecimalSeparator = QLatin1Char('.');
  // An empty group separator gives QChar(0), which turns off grouping in n and m.
  s.ThousandSeparator = FirstChar(Loc.groupSeparator());
  s.CurrencyString = Loc.currencySymbol(QLocale::CurrencySymbol);
  ReadCurrencyFormats(Loc, s);
  return s;
}

// ---- Format --------------------------------------------------------------------------------

[[noreturn]] void RaiseInvalid(const QString &Fmt)
{
  throw EConvertError(U_("Format '%1' invalid or incompatible with argument").arg(Fmt));
}

[[noreturn]] void RaiseMissing(const QString &Fmt)
{
  throw EConvertError(U_("No argument for format '%1'").arg(Fmt));
}

class TFormatter {
 public:
  TFormatter(const QString &Fmt, const TFormatArgs &Args, const TFormatSettings &Settings)
      : FFmt(Fmt), FArgs(Args), FSettings(Settings)
  {
  }

  QString Run()
  {
    QString result;
    result.reserve(FFmt.size() + 16);
    while (FPos < FFmt.size()) {
      const QChar c = FFmt.at(FPos++);
      // "%%" gives one "%", and a "%" at the end of the format raises the invalid-format error.
      if (c != QLatin1Char('%')) {
        result += c;
      } else if (AtEnd()) {
        RaiseInvalid(FFmt);
      } else if (Cur() == QLatin1Char('%')) {
        result += c;
        ++FPos;
      } else {
        result += Specifier();
      }
    }
    return result;
  }

 private:
  bool AtEnd() const { return FPos >= FFmt.size(); }
  QChar Cur() const { return AtEnd() ? QChar() : FFmt.at(FPos); }

  const TFormatArg &NextArg()
  {
    // A negative index can come from an "index:" given by "*".
    if (FArgIndex < 0 || FArgIndex >= static_cast<qint64>(FArgs.size()))
      RaiseMissing(FFmt);
    return FArgs[static_cast<size_t>(FArgIndex++)];
  }

  // Digits or "*" (an integer argument); false when neither stands at the position.
  bool Number(qint64 &Value)
  {
    if (Cur() == QLatin1Char('*')) {
      ++FPos;
      const TFormatArg &arg = NextArg();
      if (!arg.IsInteger())
        RaiseInvalid(FFmt);
      const qint64 v = arg.IntValue();
      // The "*" value must fit an int. A UInt64 argument that reads as negative here lies beyond
      // that range.
      if (v > INT_MAX || v < INT_MIN || (arg.Kind() == TFormatArg::TKind::UInt64 && v < 0))
        RaiseInvalid(FFmt);
      Value = v;
      return true;
    }
    if (Cur() < QLatin1Char('0') || Cur() > QLatin1Char('9'))
      return false;
    Value = 0;
    while (!AtEnd() && Cur() >= QLatin1Char('0') && Cur() <= QLatin1Char('9')) {
      Value = Value * 10 + (Cur().unicode() - '0');
      // The check runs after each digit, so a long run of digits stops before it can overflow.
      if (Value > INT_MAX)
        RaiseInvalid(FFmt);
      ++FPos;
    }
    return true;
  }

  QString Specifier()
  {
    bool left = false;
    qint64 width = -1;
    qint64 prec = -1;
    qint64 n = 0;
    // The first number is an index only when ":" follows it. The index resets the argument
    // position, and later specifiers continue from there: "%1:s %s" takes arguments 1 and 2.
    bool haveNumber = Number(n);
    if (Cur() == QLatin1Char(':')) {
      if (!haveNumber)
        RaiseInvalid(FFmt);
      FArgIndex = n;
      ++FPos;
      haveNumber = false;
    }
    if (!haveNumber) {
      if (Cur() == QLatin1Char('-')) {
        left = true;
        ++FPos;
      }
      haveNumber = Number(n);
    }
    if (haveNumber)
      width = n;
    if (Cur() == QLatin1Char('.')) {
      ++FPos;
      // A "." with no digits means precision 0.
      if (!Number(prec))
        prec = 0;
    }
    if (AtEnd())
      RaiseInvalid(FFmt);
    const char16_t letter = Cur().toLower().unicode();
    ++FPos;
    // A letter beyond ASCII is rejected before narrowing to char, so a character whose low byte
    // matches a type letter cannot pass for that type.
    if (letter > 0x7F)
      RaiseInvalid(FFmt);
    const char type = static_cast<char>(letter);
    QString text = Convert(type, prec);
    // The width only pads, with blanks; it never cuts a longer text. A negative width from "*"
    // pads nothing.
    if (width > text.size()) {
      const QString pad(width - text.size(), QLatin1Char(' '));
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  QString Convert(char Type, qint64 Prec)
  {
    switch (Type) {
      case 'd':
      case 'u':
      case 'x':
        return IntegerText(Type, NextArg(), Prec);
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm':
        return FloatText(Type, NextArg(), Prec);
      case 's': {
        const TFormatArg &arg = NextArg();
        if (arg.Kind() != TFormatArg::TKind::String)
          RaiseInvalid(FFmt);
        return Prec >= 0 ? arg.StringValue().left(Prec) : arg.StringValue();
      }
      case 'p': {
        const TFormatArg &arg = NextArg();
        if (arg.Kind() != TFormatArg::TKind::Pointer)
          RaiseInvalid(FFmt);
        // Upper-case hex, zero-padded to two digits per byte of a pointer.
        return QString::number(reinterpret_cast<quintptr>(arg.PointerValue()), 16)
            .toUpper()
            .rightJustified(2 * sizeof(void *), QLatin1Char('0'));
      }
      default:
        RaiseInvalid(FFmt);
    }
  }

  QString IntegerText(char Type, const TFormatArg &Arg, qint64 Prec)
  {
    if (!Arg.IsInteger())
      RaiseInvalid(FFmt);
    const qint64 v = Arg.IntValue();
    // d shows the value; u and x show an Int32 as its 32-bit pattern, the others as 64-bit.
    bool negative = false;
    quint64 magnitude;
    // Example: Int32 -1 gives "-1" with d, "FFFFFFFF" with x, and 4294967295 with u; Int64 -1
    // gives 16 F's with x.
    if (Type == 'd' && Arg.Kind() != TFormatArg::TKind::UInt64 && v < 0) {
      negative = true;
      // Negating in unsigned arithmetic keeps the lowest 64-bit value from overflowing.
      magnitude = 0 - static_cast<quint64>(v);
    } else if (Arg.Kind() == TFormatArg::TKind::Int32) {
      magnitude = static_cast<quint32>(v);
    } else {
      magnitude = static_cast<quint64>(v);
    }
    QString digits = QString::number(magnitude, Type == 'x' ? 16 : 10).toUpper();
    // The zeros from the precision go after the sign: "%.4d" of -5 gives "-0005".
    if (Prec > digits.size())
      digits = digits.rightJustified(Prec, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + digits : digits;
  }

  QString FloatText(char Type, const TFormatArg &Arg, qint64 Prec)
  {
    if (Arg.Kind() != TFormatArg::TKind::Float)
      RaiseInvalid(FFmt);
    const double v = Arg.FloatValue();
    switch (Type) {
      case 'e':
      case 'g': {
        const int digits = Prec < 0 ? DefaultFloatPrecision
                                    : static_cast<int>(std::clamp<qint64>(Prec, 1, MaxFloatDigits));
        return Type == 'e' ? ExponentText(v, digits, FSettings) : GeneralText(v, digits, FSettings);
      }
      case 'm': {
        const int decimals = Prec < 0 ? FSettings.CurrencyDecimals
                                      : static_cast<int>(std::min<qint64>(Prec, MaxFloatDigits));
        // Clamped again because CurrencyDecimals comes from the settings, which have no limit.
        return CurrencyText(v, std::min(decimals, MaxFloatDigits), FSettings);
      }
      default: {
        const int decimals = Prec < 0 ? DefaultFixedDecimals
                                      : static_cast<int>(std::min<qint64>(Prec, MaxFloatDigits));
        return FixedText(v, decimals, Type == 'n', FSettings);
      }
    }
  }

  // References to the arguments of Format: a TFormatter lives only for one Run inside that call.
  const QString &FFmt;
  const TFormatArgs &FArgs;
  const TFormatSettings &FSettings;
  qsizetype FPos = 0;
  // Index of the next argument. It moves on with each argument taken and is reset by an "index:"
  // prefix.
  qint64 FArgIndex = 0;
};

// ---- Byte sizes ----------------------------------------------------------------------------

// Value / Divisor exactly (the divisor is a power of 1000 or 1024, so the expansion ends).
TDecimal ExactQuotient(quint64 Value, quint64 Divisor)
{
  TDecimal d;
  // Long division: the integer part first, then one fraction digit per pass. The passes end
  // because the divisor has no prime factors other than 2 and 5.
  d.Digits = std::to_string(Value / Divisor);
  d.Exponent = static_cast<int>(d.Digits.size());
  if (d.Digits == "0") {
    d.Digits.clear();
    d.Exponent = 0;
  }
  quint64 rest = Value % Divisor;
  while (rest != 0) {
    rest *= 10;  // below 10 * 1024^3: no overflow
    const char digit = static_cast<char>('0' + rest / Divisor);
    rest %= Divisor;
    // With no integer part, leading fraction zeros lower the exponent instead of being stored: 5 /
    // 1000 gives Digits "5" with Exponent -2.
    if (d.Digits.empty() && digit == '0') {
      --d.Exponent;
      continue;
    }
    d.Digits.push_back(digit);
  }
  TrimTrailingZeros(d);
  return d;
}

}  // namespace

TFormatSettings FormatSettings()
{
  // The cache starts from the C locale and is rebuilt only when the default QLocale of the calling
  // thread differs from the cached one. The settings are returned by value, so a caller may change
  // its copy.
  thread_local QLocale cachedLocale = QLocale::c();
  thread_local TFormatSettings cached = SettingsOf(cachedLocale);
  const QLocale current;
  if (current != cachedLocale) {
    cached = SettingsOf(current);
    cachedLocale = current;
  }
  return cached;
}

QString Format(const QString &Fmt, const TFormatArgs &Args, const TFormatSettings &Settings)
{
  return TFormatter(Fmt, Args, Settings).Run();
}

QString Format(const QString &Fmt, const TFormatArgs &Args)
{
  return Format(Fmt, Args, FormatSettings());
}

QString TryFormat(const QString &Fmt, const TFormatArgs &Args, const TFormatSettings &Settings)
{
  try {
    return Format(Fmt, Args, Settings);
  } catch (...) {
    return U_("Format error: ") + Fmt;
  }
}

QString TryFormat(const QString &Fmt, const TFormatArgs &Args)
{
  try {
    return Format(Fmt, Args, FormatSettings());
  } catch (...) {
    return U_("Format error: ") + Fmt;
  }
}

QString FormatByteSize(qint64 Value, bool DecimalUnits, bool DropZeroDecimals,
                       QChar DecimalSeparator)
{
  const qint64 base = DecimalUnits ? 1000 : 1024;
  static const char *const decimalUnits[] = {"kB", "MB", "GB"};
  static const char *const binaryUnits[] = {"KiB", "MiB", "GiB"};
  // Negative values and values under one unit are shown as bytes: 999 gives "999 B".
  if (Value < base)
    return QString::number(Value) + QStringLiteral(" B");

  TFormatSettings settings = FormatSettings();
  if (!DecimalSeparator.isNull())
    settings.DecimalSeparator = DecimalSeparator;

  // The shown value X = Value / Divisor is worked out exactly, so that the rounding of halves
  // and the whole-number test do not depend on binary fractions (1005 B is 1.005 kB).
  int unit = 0;
  quint64 divisor = base;
  const quint64 v = static_cast<quint64>(Value);
  // Stops at GiB or GB (unit 2), so larger sizes are shown as thousands of those units.
  while (unit < 2 && v / divisor >= static_cast<quint64>(base)) {
    divisor *= base;
    ++unit;
  }
  const quint64 whole = v / divisor;
  // 2 decimals for GiB and for values under 10, 1 decimal under 100, none above: 1536 B gives
  // "1.50 KiB" and 150,000,000 B gives "150 MB".
  int decimals = (unit == 2 || whole < 10) ? 2 : whole < 100 ? 1 : 0;

  if (DropZeroDecimals && decimals > 0) {
    // Distance of X to its nearest whole number, times Divisor.
    const quint64 rest = v % divisor;
    const quint64 distance = std::min(rest, divisor - rest);
    // Decimals are dropped when X lies within 0.01 of a whole number. With decimal units, 1005 B
    // has distance 5, and 5 * 100 < 1000, so it shows "1 kB" instead of "1.01 kB". 1025 B in
    // binary units gives "1 KiB".
    if (distance * (decimals == 1 ? 10 : 100) < divisor)
      decimals = 0;
  }

  const TDecimal x = RoundToDecimals(ExactQuotient(v, divisor), decimals);
  return FixedDigits(x, decimals, settings.DecimalSeparator, QChar()) + QLatin1Char(' ') +
         QLatin1String(DecimalUnits ? decimalUnits[unit] : binaryUnits[unit]);
}

QString FormatCountText(const QString &ZeroText, const QString &OneText,
                        const QString &ManyFormat, int Count, bool Thousands)
{
  if (Count == 1)
    return OneText;
  if (Count == 0 && !ZeroText.isEmpty())
    return ZeroText;
  if (Thousands && Count >= 10000) {
    QString fmt = ManyFormat;
    // A Count of 10000 or more is passed as a double with "%.0n", so it gets the locale's
    // thousands separator. ManyFormat must use "%u" for the count for this to apply.
    fmt.replace(QLatin1String("%u"), QLatin1String("%.0n"));
    return TryFormat(fmt, {static_cast<double>(Count)});
  }
  return TryFormat(ManyFormat, {Count});
}

namespace {

// The C library's words for the errno values the programs meet, marked for the catalogue.
struct TErrnoWords {
  int Errno;
  const char *Text;
};
constexpr TErrnoWords ErrnoWords[] = {
    {0, N_("Success")},
    {EPERM, N_("Operation not permitted")},
    {ENOENT, N_("No such file or directory")},
    {EINTR, N_("Interrupted system call")},
    {EIO, N_("Input/output error")},
    {ENXIO, N_("No such device or address")},
    {ENOEXEC, N_("Exec format error")},
    {EBADF, N_("Bad file descriptor")},
    {EAGAIN, N_("Resource temporarily unavailable")},
    {ENOMEM, N_("Cannot allocate memory")},
    {EACCES, N_("Permission denied")},
    {EFAULT, N_("Bad address")},
    {EBUSY, N_("Device or resource busy")},
    {EEXIST, N_("File exists")},
    {EXDEV, N_("Invalid cross-device link")},
    {ENODEV, N_("No such device")},
    {ENOTDIR, N_("Not a directory")},
    {EISDIR, N_("Is a directory")},
    {EINVAL, N_("Invalid argument")},
    {ENFILE, N_("Too many open files in system")},
    {EMFILE, N_("Too many open files")},
    {ETXTBSY, N_("Text file busy")},
    {EFBIG, N_("File too large")},
    {ENOSPC, N_("No space left on device")},
    {ESPIPE, N_("Illegal seek")},
    {EROFS, N_("Read-only file system")},
    {EPIPE, N_("Broken pipe")},
    {ENAMETOOLONG, N_("File name too long")},
    {ENOSYS, N_("Function not implemented")},
    {ENOTEMPTY, N_("Directory not empty")},
    {ELOOP, N_("Too many levels of symbolic links")},
    {EOVERFLOW, N_("Value too large for defined data type")},
    {EILSEQ, N_("Invalid or incomplete multibyte or wide character")},
    {ENOTSUP, N_("Operation not supported")},
    {ENETUNREACH, N_("Network is unreachable")},
    {ETIMEDOUT, N_("Connection timed out")},
    {EHOSTUNREACH, N_("No route to host")},
    {EUCLEAN, N_("Structure needs cleaning")},
    {EDQUOT, N_("Disk quota exceeded")},
    {ENOMEDIUM, N_("No medium found")},
    {ECANCELED, N_("Operation canceled")},
};

}  // namespace

QString ErrnoMessage(int Err)
{
  for (const TErrnoWords &words : ErrnoWords)
    if (words.Errno == Err)
      return U_(words.Text);
  // Codes outside the table use the C library's untranslated description. A null result gives
  // "Unknown error".
  const char *text = strerrordesc_np(Err);
  return text ? QString::fromUtf8(text) : TryFormat(U_("Unknown error %d"), {Err});
}

QString FileErrnoMessage(const QString &Name, int Err)
{
  return TryFormat(U_("\"%s\": %s"), {Name, ErrnoMessage(Err)});
}

QString SystemErrorOnlyText(uint32_t ErrorCode)
{
  // A Windows code that maps to an errno value gets the errno text. Otherwise the system text is
  // translated in UnitsDomain, and an empty text stays empty so SystemErrorMessage can put in its
  // fallback.
  if (const int err = platform::WinErrorToErrno(ErrorCode))
    return ErrnoMessage(err);
  const QString text = platform::WinErrorText(ErrorCode);
  return text.isEmpty() ? text : TranslateIn(UnitsDomain, text.toUtf8().constData());
}

uint32_t LastSystemErrorCode() { return platform::LastWinError(); }

QString SystemErrorMessage(uint32_t ErrorCode)
{
  const QString text = SystemErrorOnlyText(ErrorCode);
  return text.isEmpty() ? TryFormat(U_("Unknown error %u"), {ErrorCode}) : text;
}

// ---- Size texts and count texts with an argument ------------------------------------------

namespace {

// A floating-point number in the class library's syntax: blanks, an optional sign, digits with
// at most one decimal separator (at least one digit), an optional exponent, blanks.
bool TextToFloat(const QString &Text, QChar DecimalSeparator, double &Value)
{
  const QString s = Text.trimmed();
  QByteArray plain;
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
    plain.append(char(s[i++].unicode()));
  int digits = 0;
  bool separator = false;
  for (; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c >= u'0' && c <= u'9') {
      plain.append(char(c.unicode()));
      ++digits;
    } else if (c == DecimalSeparator && !separator) {
      plain.append('.');
      separator = true;
    } else {
      break;
    }
  }
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    plain.append('e');
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
      plain.append(char(s[i++].unicode()));
    int expDigits = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++expDigits)
      plain.append(char(s[i].unicode()));
    if (expDigits == 0)
      return false;
  }
  if (i != s.size())
    return false;
  bool ok = false;
  Value = plain.toDouble(&ok);
  // Rejects an overflow such as "1e400", which would give infinity.
  return ok && std::isfinite(Value);
}

}  // namespace

bool StrToByteSize(const QString &S, int64_t &Size, QChar DecimalSeparator)
{
  Size = 0;
  const QChar separator =
      DecimalSeparator.isNull() ? FormatSettings().DecimalSeparator : DecimalSeparator;
  // A letter's index plus 1 is its power of the base: K is base^1, T is base^4.
  static const QString Units = QStringLiteral("KMGT");

  QString s = S.trimmed();
  // Empty or blank text is a valid size of 0.
  if (s.isEmpty())
    s = QStringLiteral("0");
  if (s.endsWith(u'B') || s.endsWith(u'b'))
    s.chop(1);
  double base = 1000;
  // The "B" is taken off first, then the "i", so "1.5 KiB" uses base 1024 and gives 1536, while
  // "1.5 KB" or "1.5 K" uses 1000 and gives 1500.
  if (s.endsWith(u'I') || s.endsWith(u'i')) {
    s.chop(1);
    base = 1024;
  }
  s = s.trimmed();
  if (s.isEmpty())
    return false;

  const QChar last = s.back().toUpper();
  double factor = 1;
  QString number;
  // A trailing character below '0', such as "." or "-", cannot end a number or name a unit.
  if (last < u'0') {
    return false;
  } else if (last <= u'9') {
    number = s;
  } else {
    const qsizetype unit = Units.indexOf(last);
    if (unit < 0)
      return false;
    factor = std::pow(base, double(unit + 1));
    const qsizetype blank = s.indexOf(u' ');
    // With a blank, the number is the text before the first blank: "2 M" gives "2". Without one,
    // the unit letter is cut off: "2M" gives "2".
    number = blank >= 0 ? s.left(blank) : s.left(s.size() - 1);
  }

  double value = 0;
  if (!TextToFloat(number, separator, value))
    return false;
  const double product = std::nearbyint(value * factor);  // rounding mode: halves to even
  // 2^63 is the first value outside the signed 64-bit range
  if (!(product > -9223372036854775808.0 && product < 9223372036854775808.0))
    return false;
  Size = static_cast<int64_t>(product);
  return true;
}

QString FormatCountTextArg(const QString &ZeroText, const QString &OneFmt, const QString &ManyFmt,
                           int Count, const QString &Arg, bool Thousands)
{
  // OneFmt receives Arg as its only argument; ManyFmt receives the count first and Arg second.
  if (Count == 1)
    return TryFormat(OneFmt, {Arg});
  if (Count == 0 && !ZeroText.isEmpty())
    return ZeroText;
  if (Thousands && Count > 9999) {
    QString fmt = ManyFmt;
    fmt.replace(QLatin1String("%u"), QLatin1String("%.0n"));
    return TryFormat(fmt, {static_cast<double>(Count), Arg});
  }
  return TryFormat(ManyFmt, {Count, Arg});
}

int CompareByteSizeText(const QString &A, const QString &B)
{
  int64_t a = 0, b = 0;
  // Text that cannot be parsed sorts as size 0.
  StrToByteSize(A, a);  // false leaves 0
  StrToByteSize(B, b);
  return a < b ? -1 : a > b ? 1 : 0;
}
