// Routines on strings and numbers shared by every program: case-insensitive search, simple
// edits, token readers for delimited and quoted lists, command-line options, integer texts in
// decimal, hexadecimal, octal and binary with digit groups, and the parsers for those forms.
//
// Positions count characters from 1 (0 means "not found"). Routines that consume a string
// ("token readers") take it by reference and leave the rest of it behind; all others return a
// new text. None of them keeps state.
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>
#include <QList>

// Display and input modes of numbers: decimal, hexadecimal ("$"), octal ("%"), binary ("!") and
// decimal padded with zeros.
enum TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// ---- Search and simple edits ----------------------------------------------------------------

// Position (1-based) of SubStr in S, compared after upper-casing both with the rules of the
// current locale; 0 when absent or when SubStr is empty. Positions refer to S even where
// upper-casing changes the length of a character (such as a sharp s becoming "SS").
int TextPos(const QString &SubStr, const QString &S);
// As TextPos, searching from position Offset of S; 0 when Offset is below 1 or behind the end.
int TextPosEx(const QString &SubStr, const QString &S, int Offset);

// S without any of the characters listed in Chars.
QString RemoveChars(const QString &S, const QString &Chars);
// Mode 1: lower case, 2: upper case (locale rules); any other mode gives S unchanged.
QString ConvertCase(const QString &S, int Mode);
// S without blanks (the character 32 only; tabs stay).
QString RemoveSpaces(const QString &S);
// S without any ".".
QString RemoveDots(const QString &S);
// Count copies of C; empty for a count of 0 or less.
QString CharString(QChar C, int Count);
// N blanks, to indent a line by N; empty for N of 0 or less.
QString Spaces(int N);
// True when S has no characters.
bool IsEmptyStr(const QString &S);
// S with every OldChar replaced by NewChar.
QString ReplaceChar(const QString &S, QChar OldChar, QChar NewChar);
// S without its leading (trailing) run of C.
QString RemoveLeadingChars(const QString &S, QChar C);
QString RemoveTrailingChars(const QString &S, QChar C);
// S with C prepended until it has Len characters; a longer S is returned unchanged.
QString AddLeadingChars(const QString &S, QChar C, int Len);

// ---- Integer conversion ---------------------------------------------------------------------

// The general integer syntax of all settings and command-line numbers: optional leading blanks,
// an optional "+" or "-", then either decimal digits whose value fits a signed 64-bit integer
// (-9223372036854775808 included) or "$" and 1 to 16 hexadecimal digits, taken as the 64-bit
// pattern ($FFFFFFFFFFFFFFFF is -1). Nothing may follow the digits. On failure Value is
// unchanged and the result is false.
bool TryStrToInt64(const QString &S, qint64 &Value);

// ---- Token readers --------------------------------------------------------------------------

// The text of S before the first Delim; S loses that text and the delimiter. When Delim does
// not occur, the whole of S, and S becomes empty. No trimming.
QString ReadNextStr(QString &S, QChar Delim);
// The token ReadNextStr would give, leaving S unchanged.
QString GetFirstStr(const QString &S, QChar Delim);

// Reads a number: leading blanks of S are removed, the token runs to the first character that
// is one of Delims (which is consumed with it) and is converted by TryStrToInt64. A token that
// does not convert gives Default and sets Error to true; Error is never reset, so several reads
// can be checked at once. An S that is empty, or blank only, gives Default and leaves Error as
// it was.
qint64 ReadNextIntSet(QString &S, const QString &Delims, qint64 Default, bool &Error);
// ReadNextIntSet with the single delimiter Delim.
qint64 ReadNextIntChecked(QString &S, QChar Delim, qint64 Default, bool &Error);
// ReadNextIntChecked without an error flag.
qint64 ReadNextInt(QString &S, QChar Delim, qint64 Default);

// Reads the next token of a list whose items may be enclosed in Quote: leading blanks of S are
// removed; an item not beginning with Quote runs to the next Delim; a quoted item runs to the
// first Delim outside quotes, loses its trailing blanks and is dequoted (enclosing quotes
// removed, doubled quotes made single; an item that is not properly enclosed stays as it is;
// an item that is shorter than three characters after trimming gives empty text). The item and
// its delimiter are removed from S.
QString ReadNextQuotedStr(QString &S, QChar Delim, QChar Quote);

// All tokens of S as read by ReadNextQuotedStr, joined with CR LF line breaks. Count receives
// the number of tokens: every token after the first counts, the first only when it is not
// empty (so an empty S gives empty text and 0).
QString SplitQuotedToLines(const QString &S, QChar Delim, QChar Quote, int &Count);

// The next piece of S that begins and ends with Quote, searched from position Pos (1-based; a
// Pos below 1 counts as 1), both Quote characters included; Pos then points behind the closing
// Quote. Without an opening or a closing Quote the result is empty and Pos is unchanged.
QString ExtractQuotedSubStr(const QString &S, QChar Quote, int &Pos);

// ---- Quoting --------------------------------------------------------------------------------

// S enclosed in double quotes, with every double quote inside doubled, when S contains one of
// the characters of Chars or when Chars is empty; S itself otherwise. Empty S gives empty text.
QString QuoteIfNeeded(const QString &S, const QString &Chars);

// ---- Command-line options -------------------------------------------------------------------

// True when Arg is an option: it begins with "-", or it begins with "/", the text before its
// first ":" (all of it without a ":") holds no further "/", and Arg is not an existing path.
// Everything else (file names, absolute paths, "/ini" when a file /ini exists) is positional.
bool IsOptionArg(const QString &Arg);
// The option text of an argument without its prefix: one leading "/", or one leading "-", or a
// leading "--" (so "--force" reads as "force"). Other text comes back unchanged.
QString StripOptionPrefix(const QString &Arg);

// True when Param (an option without its prefix), lower-cased, equals the start of Name. Names
// are written in lower case, so any leading part of a name abbreviates it in any case; a Param
// longer than Name does not match; an empty Param matches every name. The lower-casing is the
// same in every locale, so options read the same everywhere.
bool OptionMatches(const QString &Param, const QString &Name);
// When Param has the form name ":" value and name satisfies OptionMatches with Name, Param
// becomes the value (everything after the first ":") and the result is true; otherwise Param is
// unchanged and the result is false.
bool ReadOptionValue(QString &Param, const QString &Name);

// ---- Integer texts --------------------------------------------------------------------------

// Value in decimal with leading zeros to at least Digits digits (a sign stands before them).
QString IntToZeroStr(qint64 Value, int Digits);
// Value in decimal, right-aligned with blanks in a field of Width characters (Width 0 or less:
// the plain text).
QString FormatIntWidth(qint64 Value, int Width);
// S with Sep inserted every Group characters counted from its right end (1234567, 3, blank:
// 1 234 567); Group 0 or less gives S unchanged.
QString InsertGroupSeparators(const QString &S, int Group, QChar Sep);
// Value in decimal, zero-padded (IntToZeroStr) or blank-padded (FormatIntWidth) to Digits, with
// blanks between groups of Group digits. Only the digits are grouped: a sign and padding
// blanks stay in front ("-123 456", not "- 123 456").
QString IntToDecGrouped(qint64 Value, int Digits, int Group, bool ZeroPad);
// The low 32 bits of Value as unsigned hexadecimal (upper-case), octal or binary digits,
// zero-padded to Digits and grouped with blanks every Group digits.
QString IntToHexGrouped(qint64 Value, int Digits, int Group);
QString IntToOctGrouped(qint64 Value, int Digits, int Group);
QString IntToBinGrouped(qint64 Value, int Digits, int Group);

// ---- Parsers --------------------------------------------------------------------------------
// Blanks anywhere in S are ignored. A leading "-" negates the value. The digits may be preceded
// by their prefix ("$" hexadecimal, "%" octal, "!" binary). Values up to 64 bits are accepted; a
// value with bit 63 set is the two's-complement pattern. Text without digits, other characters
// or a value needing more than 64 bits give false (Value unchanged).

// Hexadecimal: "ff", "$ff", "-$10", "12 34"; not "0xff".
bool TryHexToInt64(const QString &S, qint64 &Value);
// Octal: "17", "%17", "-%17".
bool TryOctToInt64(const QString &S, qint64 &Value);
// Binary: "101", "!101", "-!101".
bool TryBinToInt64(const QString &S, qint64 &Value);

// The same, raising EConvertError ("<S> is not a valid hex/octal/binary value") on failure.
qint64 HexToInt64(const QString &S);
qint64 OctToInt64(const QString &S);
qint64 BinToInt64(const QString &S);

// ---- Bits -----------------------------------------------------------------------------------

// The 64-bit value with only bit N set; N below 0 counts as 0, N above 63 as 63.
qint64 BitValue(int N);

// ---- Texts of the restore program -----------------------------------------------------------

// True when one of Chars occurs in S, compared without regard to case; false for no Chars.
bool ContainsAnyChar(const QString &S, const QList<QChar> &Chars);
// S with Count characters removed at the 1-based position Index. An Index outside S or a Count
// below 1 changes nothing; a Count beyond the end removes the rest.
QString DeleteStr(const QString &S, int Index, int Count);
