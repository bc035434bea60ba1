// Text formatting in the class library's way: Format/TryFormat with "%d %s %.8x %n ..." patterns,
// byte sizes in readable units, count texts and the text of a Windows error number.
#pragma once

#include <QChar>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

// One argument of a format: an integer, a floating-point value, a text or a pointer.
class TFormatArg {
 public:
  enum class TKind { Int32, Int64, UInt64, Float, String, Pointer };

  TFormatArg(int Value) : FKind(TKind::Int32), FInt(Value) {}
  TFormatArg(long Value) : FKind(TKind::Int64), FInt(Value) {}
  TFormatArg(long long Value) : FKind(TKind::Int64), FInt(Value) {}
  TFormatArg(bool Value) : FKind(TKind::Int64), FInt(Value ? 1 : 0) {}
  TFormatArg(unsigned int Value) : FKind(TKind::Int64), FInt(Value) {}
  TFormatArg(unsigned long Value) : FKind(TKind::UInt64), FInt(static_cast<int64_t>(Value)) {}
  TFormatArg(unsigned long long Value)
      : FKind(TKind::UInt64), FInt(static_cast<int64_t>(Value)) {}
  TFormatArg(double Value) : FKind(TKind::Float), FFloat(Value) {}
  TFormatArg(long double Value) : FKind(TKind::Float), FFloat(static_cast<double>(Value)) {}
  TFormatArg(const QString &Value) : FKind(TKind::String), FString(Value) {}
  TFormatArg(QStringView Value) : FKind(TKind::String), FString(Value.toString()) {}
  TFormatArg(QLatin1String Value) : FKind(TKind::String), FString(Value) {}
  // UTF-8 text.
  TFormatArg(const char *Value) : FKind(TKind::String), FString(QString::fromUtf8(Value)) {}
  TFormatArg(const char16_t *Value) : FKind(TKind::String), FString(QString::fromUtf16(Value)) {}
  TFormatArg(char Value) : FKind(TKind::String), FString(QChar::fromLatin1(Value)) {}
  TFormatArg(QChar Value) : FKind(TKind::String), FString(Value) {}
  TFormatArg(const void *Value) : FKind(TKind::Pointer), FPointer(Value) {}
  TFormatArg(std::nullptr_t) : FKind(TKind::Pointer), FPointer(nullptr) {}

  TKind Kind() const { return FKind; }
  bool IsInteger() const
  {
    return FKind == TKind::Int32 || FKind == TKind::Int64 || FKind == TKind::UInt64;
  }
  // The integer as stored: Int32 and Int64 signed, UInt64 as its 64-bit pattern.
  int64_t IntValue() const { return FInt; }
  double FloatValue() const { return FFloat; }
  const QString &StringValue() const { return FString; }
  const void *PointerValue() const { return FPointer; }

 private:
  TKind FKind;
  int64_t FInt = 0;
  double FFloat = 0.0;
  const void *FPointer = nullptr;
  QString FString;
};

using TFormatArgs = std::vector<TFormatArg>;

// The locale's conventions that the floating-point types of Format use.
struct TFormatSettings {
  QChar DecimalSeparator = QLatin1Char('.');
  // QChar(0): no thousands separators.
  QChar ThousandSeparator = QLatin1Char(',');
  QString CurrencyString = QString(QChar(0x00A4));
  // Placement of the currency text around a positive amount: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  uint8_t CurrencyFormat = 0;
  // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
  // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  uint8_t NegCurrFormat = 0;
  // Decimals of %m when the pattern gives no precision.
  uint8_t CurrencyDecimals = 2;
};

// The settings of the default locale (QLocale()).
TFormatSettings FormatSettings();

// Fills the pattern Fmt with Args:
//   "%" [index ":"] ["-"] [width] ["." prec] type, "%%" for a percent sign.
// index, width and prec may be "*" (taken from the next argument, which must be an integer);
// an index sets the argument position for this and the following specifiers. Types (either case):
//   d  integer, prec = minimum digits      u  integer taken unsigned
//   x  integer in upper-case hexadecimal   e  scientific, prec = significant digits (15)
//   f  fixed, prec = decimals (2)          g  general, prec = significant digits (15)
//   n  fixed with thousands separators     m  money in the locale's currency format
//   p  pointer (16 hexadecimal digits)     s  text, prec = maximum characters
// Floating-point types take only Float arguments, d/u/x only integers, s only texts, p only
// pointers. Halves round away from zero. A bad pattern, a missing argument or a type mismatch
// raises EConvertError; surplus arguments are ignored.
QString Format(const QString &Fmt, const TFormatArgs &Args);
QString Format(const QString &Fmt, const TFormatArgs &Args, const TFormatSettings &Settings);

// Format that never raises: on any failure the translated "Format error: " followed by Fmt.
QString TryFormat(const QString &Fmt, const TFormatArgs &Args);
QString TryFormat(const QString &Fmt, const TFormatArgs &Args, const TFormatSettings &Settings);

// A byte count in readable units: "999 B", "1.50 KiB", "12.3 MB", "5000.00 GiB". Binary units
// (base 1024, KiB/MiB/GiB) unless DecimalUnits (base 1000, kB/MB/GB). With DropZeroDecimals the
// decimals are left out when the shown value is within 0.1 (one decimal) or 0.01 (two decimals)
// of a whole number. DecimalSeparator QChar(0) takes the locale's separator.
QString FormatByteSize(qint64 Value, bool DecimalUnits, bool DropZeroDecimals,
                       QChar DecimalSeparator = QChar(0));
// Parses a size text with an optional unit: a number (with DecimalSeparator, QChar(0) for the
// locale's) followed by K, M, G or T, optionally "i" (powers of 1024 instead of 1000) and "B",
// any case, blanks allowed in between: "1.5 MiB" is 1,572,864, "2 kB" 2,000, "12" 12. Size :=
// the rounded product (halves to even); false (Size 0) for any other text and for a result
// outside 64 bits.
bool StrToByteSize(const QString &S, int64_t &Size, QChar DecimalSeparator = QChar(0));

// Ordering of size texts, for lists that show file sizes as text with unit prefixes: reads A and
// B as byte sizes (StrToByteSize with the locale's decimal separator: "1.5 KB" is 1,500, "1.5 KiB"
// 1,536; a text that does not read as a size counts as 0) and gives -1, 0 or 1 as the first is
// smaller than, equal to or greater than the second.
int CompareByteSizeText(const QString &A, const QString &B);

// The text for a number of things: OneText for 1, ZeroText for 0 unless it is empty, else
// ManyFormat filled with Count. With Thousands and Count >= 10000 every "%u" becomes "%.0n" so
// that the locale's thousands separators show. Never raises (see TryFormat).
QString FormatCountText(const QString &ZeroText, const QString &OneText,
                        const QString &ManyFormat, int Count, bool Thousands);
// The text for Count things with one more text argument Arg:
//   Count 1                               TryFormat(OneFmt, [Arg])
//   Count 0 and ZeroText not empty        ZeroText
//   Thousands and Count above 9999        ManyFmt with "%u" as "%.0n", Count as a floating value
//                                         (the locale's thousands separator) and Arg
//   otherwise                             TryFormat(ManyFmt, [Count, Arg])
QString FormatCountTextArg(const QString &ZeroText, const QString &OneFmt, const QString &ManyFmt,
                           int Count, const QString &Arg, bool Thousands);

// The meaning of an errno value in the C library's words ("No space left on device"),
// translated; a value the catalogue lacks keeps the C library's English text.
QString ErrnoMessage(int Err);
// The same with the file or folder it happened to: "\"Name\": " + ErrnoMessage.
QString FileErrnoMessage(const QString &Name, int Err);

// The reason a Windows error number or HRESULT stands for, in a Linux user's words
// (SystemErrorOnlyText), without the number; "Unknown error" with the number when there is none.
QString SystemErrorMessage(uint32_t ErrorCode);

// The reason a Windows error number stands for: the translated meaning of its errno
// (ErrnoMessage), or the translated text of a number no errno stands for; empty when it has
// none.
QString SystemErrorOnlyText(uint32_t ErrorCode);

// The Windows error number of the calling thread's last failed system call.
uint32_t LastSystemErrorCode();
