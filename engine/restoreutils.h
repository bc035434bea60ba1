// Routines of the shared units that the restore program uses besides the rest of those units
// (the device backup and watchdog programs use some of them too): text, path and number helpers,
// named data streams, shell copies, window fitting and small settings look-ups.
//
// Free routines without state. None of them raises for bad input: the system routines return
// Windows error codes, StrToByteSize returns false, ReadIniInteger its default, and the text
// routines their input where nothing applies.
#pragma once

#include "core/format.h"      // FormatCountTextArg, StrToByteSize
#include "core/quillory.h"    // GetQuilloryUserFolders
#include "core/shellutils.h"  // HRESULT
#include "core/winutils.h"    // TStreamFindHandle

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;

// ---- Texts ------------------------------------------------------------------------------------

// True when one of Chars occurs in S, compared without regard to case; false for no Chars.
bool ContainsAnyChar(const QString &S, const QList<QChar> &Chars);
// S with Count characters removed at the 1-based position Index. An Index outside S or a Count
// below 1 changes nothing; a Count beyond the end removes the rest.
QString DeleteStr(const QString &S, int Index, int Count);

// ---- Sizes and numbers ------------------------------------------------------------------------

// FormatByteSize of Size in decimal units when the main program's log setting DecimalSizes is
// set, else binary units, with the locale's decimal separator.
QString FormatSizeText(int64_t Size, bool DropZeroDecimals);
// The AES key mode for a password by its length: 0 for an empty one, 3 (AES-256) for more than
// 15 bytes, else 1 (AES-128).
int GetKeyMode(const QByteArray &Password);

// ---- Paths ------------------------------------------------------------------------------------

// Path when it is absolute; else Base with a trailing "/" followed by Path, with "." and ".."
// components and doubled delimiters resolved lexically (".." above the root of an absolute path
// stays at the root; leading ".." of a relative result stay). A trailing "/" is kept.
QString MakeCanonicalPath(const QString &Base, const QString &Path);
// The longest run of whole leading folders both paths share, compared without regard to case:
// Path1's characters (with a trailing "/" added) up to and including the last shared delimiter;
// Path1 with a trailing "/" when it is a parent of Path2 or equal to it; empty when not even the
// first folder is shared. "/Data/Mail" and "/data/music" give "/Data/".
QString GetCommonPath(const QString &Path1, const QString &Path2);
// Path without a leading drive or network share written the Windows way: "X:" (a letter and a
// colon, followed by a delimiter or nothing) or "\\server\share" ("/" and "\" both count as
// delimiters). The rest follows without its leading delimiter; a path that is only the drive
// gives empty text. Any other path, native ones included, comes back unchanged.
QString RemoveDrive(const QString &Path);

// ---- Named data streams -----------------------------------------------------------------------

// One named data stream found (core/winutils.h: the "user." extended attributes).
struct TWin32FindStream {
  TStreamFindHandle FindHandle;  // the search; nullptr when none is open
  int64_t Size = 0;              // size of the current stream in bytes
  QString Name;                  // ":NAME:$DATA", at most 296 characters
};
// Starts the enumeration of FileName's streams: Size 0 and Name empty first; 0 with the first
// stream, or the Windows error (FindHandle nullptr). The caller closes the search with
// FindStreamClose(Data.FindHandle).
uint32_t FindFirstFileStream(const QString &FileName, TWin32FindStream &Data);
// The next stream: 0, or the Windows error (ERROR_HANDLE_EOF (38) after the last one).
uint32_t FindNextFileStream(TWin32FindStream &Data);

// ---- Shell copies -----------------------------------------------------------------------------

// The copy twins of ShellMoveItem and ShFileMove (core/shellutils.h): ShellFileOperation with
// FO_COPY and the flags 0x102694 when silent, else 0x2080; ShFileOperation with function 2 and
// the flags 0x2695 when silent, else 0x2081.
HRESULT ShellCopyItem(QObject *Owner, const QString &Source, const QString &Dest, bool Silent);
int ShFileCopy(QObject *Owner, const QString &Source, const QString &Dest, const QString &Title,
               bool Silent);

// ---- Window fitting and text width ------------------------------------------------------------

// The top-left corner that keeps a window of Rect's size inside WorkArea with a margin of 50
// pixels scaled by PixelsPerInch / 96: beyond the right edge X := right - width - margin, else
// Rect's left; then, when X is not right of the left edge, X := left + margin. The same
// vertically with bottom, height and top. The restore program passes its monitor's work area
// and pixels per inch (core/gui/windowutils.h).
QPoint FitRectIntoWorkArea(const QRect &WorkArea, int PixelsPerInch, const QRect &Rect);

// The width in pixels of a text as it would be drawn (for a widget: its QFontMetrics'
// horizontalAdvance).
using TTextWidthFunc = std::function<int(const QString &Text)>;
// Text when it has at most 3 characters. Otherwise: when the first 3 characters with "..." are
// at least MaxWidth wide, that short form; else, when Text is wider than MaxWidth, Text cut at
// its end until it fits MaxWidth with "...", and "..." appended; else Text unchanged.
QString ShortenTextToWidth(const QString &Text, const TTextWidthFunc &TextWidth, int MaxWidth);

// ---- Settings look-ups ------------------------------------------------------------------------

// One integer value of an INI file (any of the encodings core/inifile.h reads); Default when the
// file, the section or the key is missing or the value is not a number.
int ReadIniInteger(const QString &FileName, const QString &Section, const QString &Ident,
                   int Default);
