/*
 * Stateless helpers, most of which forward to the core text, format, path, stream, shell and INI
 * routines. A few do their own work on path text: lexical resolution of "." and "..", the shared
 * leading folders of two paths, and stripping a drive or share. Others place a window inside a
 * work area and shorten a text to a pixel width. None of the routines here keeps state of its own,
 * so they can be called in any order.
 */
#include "engine/restoreutils.h"

#include "core/format.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/strings.h"
#include "platform/winerror.h"

#include <QStringList>

#include <cmath>
#include <limits>

// ---- Texts ------------------------------------------------------------------------------------

bool ContainsAnyChar(const QString &S, const QList<QChar> &Chars)
{
  for (QChar c : Chars)
    if (TextPos(QString(c), S) > 0)
      return true;
  return false;
}

QString DeleteStr(const QString &S, int Index, int Count)
{
  // Index is 1-based, so Index - 1 is the offset QString::remove takes; remove clips a Count past
  // the end, e.g. DeleteStr("abcdef", 5, 9) gives "abcd".
  if (Index < 1 || Index > S.size() || Count < 1)
    return S;
  QString result = S;
  result.remove(Index - 1, Count);
  return result;
}

// ---- Sizes and numbers ------------------------------------------------------------------------

QString FormatSizeText(int64_t Size, bool DropZeroDecimals)
{
  return FormatByteSize(Size, QySettings.LogSettings.DecimalSizes, DropZeroDecimals, QChar(0));
}

int GetKeyMode(const QByteArray &Password)
{
  if (Password.isEmpty())
    return 0;
  // A 16-byte password gives 3, a 15-byte one 1.
  return Password.size() > 15 ? 3 : 1;
}

// ---- Paths ------------------------------------------------------------------------------------

namespace {

bool IsAnyDelimiter(QChar C)
{
  return C == u'/' || C == u'\\';
}

bool IsDriveLetter(QChar C)
{
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

}  // namespace

QString MakeCanonicalPath(const QString &Base, const QString &Path)
{
  if (IsAbsolutePath(Path))
    return Path;
  const QString full = AddPathDelimiter(Base) + Path;
  if (full.isEmpty())
    return full;
  const bool absolute = full.startsWith(PathDelim);
  QStringList kept;
  // Resolves the components in one pass over a stack, where "." is dropped and ".." pops the last
  // kept folder. Example: Base "/a/b" with Path "../c/./d/" joins to "/a/b/../c/./d/", keeps a, c
  // and d, and gives "/a/c/d/".
  for (const QString &part : full.split(PathDelim, Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    if (part == QLatin1String("..")) {
      // A ".." that finds nothing to pop is kept only in a relative path, and a kept ".." is never
      // popped, so "x/../../y" becomes "../y"; in an absolute path it is dropped, which holds the
      // result at the root.
      if (!kept.isEmpty() && kept.back() != QLatin1String(".."))
        kept.removeLast();
      else if (!absolute)
        kept.append(part);
      continue;
    }
    kept.append(part);
  }
  QString result = (absolute ? QString(PathDelim) : QString()) + kept.join(PathDelim);
  // The trailing delimiter is judged by Path alone, and none is added to an empty result.
  if (Path.endsWith(PathDelim) && !result.isEmpty() && !result.endsWith(PathDelim))
    result += PathDelim;
  return result;
}

QString GetCommonPath(const QString &Path1, const QString &Path2)
{
  const QString p1 = AddPathDelimiter(Path1);
  const QString p2 = AddPathDelimiter(Path2);
  qsizetype shared = 0;  // characters of p1 up to and including the last shared delimiter
  qsizetype start = 0;
  while (true) {
    const qsizetype d1 = p1.indexOf(PathDelim, start);
    const qsizetype d2 = p2.indexOf(PathDelim, start);
    // The next delimiters must sit at the same index, so folders of different lengths end the walk
    // before any text is compared; in "/Data/Mail/" and "/data/music/" the third delimiter is at
    // 10 and 11.
    if (d1 < 0 || d1 != d2)
      break;
    if (QStringView(p1).mid(start, d1 - start)
            .compare(QStringView(p2).mid(start, d2 - start), Qt::CaseInsensitive) != 0)
      break;
    // shared only ever moves just past a matched delimiter, so the result ends with a delimiter or
    // is empty.
    shared = d1 + 1;
    start = d1 + 1;
  }
  return p1.left(shared);
}

QString RemoveDrive(const QString &Path)
{
  qsizetype rest = -1;  // where the path below the drive begins
  if (Path.size() >= 2 && IsDriveLetter(Path[0]) && Path[1] == u':' &&
      (Path.size() == 2 || IsAnyDelimiter(Path[2]))) {
    rest = 2;
  } else if (Path.size() > 2 && IsAnyDelimiter(Path[0]) && IsAnyDelimiter(Path[1]) &&
             !IsAnyDelimiter(Path[2])) {
    // "\\server\share": the server, a delimiter, then the share up to the next delimiter
    qsizetype i = 2;
    while (i < Path.size() && !IsAnyDelimiter(Path[i]))
      ++i;
    // Example: "\\srv" and "\\srv\" both end here unchanged, since no share character follows the
    // server's delimiter.
    if (i + 1 >= Path.size())
      return Path;  // a server without share is no drive
    ++i;
    const qsizetype shareStart = i;
    while (i < Path.size() && !IsAnyDelimiter(Path[i]))
      ++i;
    if (i == shareStart)
      return Path;
    rest = i;
  }
  if (rest < 0)
    return Path;
  // Every delimiter after the drive or share is skipped, so "\\srv\share\\dir" gives "dir" and
  // "C:" gives empty text.
  while (rest < Path.size() && IsAnyDelimiter(Path[rest]))
    ++rest;
  return Path.mid(rest);
}

// ---- Named data streams -----------------------------------------------------------------------

namespace {

constexpr int MaxStreamNameLength = 296;

void TakeStreamData(TWin32FindStream &Data, const TStreamFindData &Found)
{
  Data.Size = Found.StreamSize;
  // Longer names are cut to MaxStreamNameLength, not rejected.
  Data.Name = Found.StreamName.left(MaxStreamNameLength);
}

}  // namespace

uint32_t FindFirstFileStream(const QString &FileName, TWin32FindStream &Data)
{
  Data.Size = 0;
  Data.Name.clear();
  TStreamFindData found;
  uint32_t error = 0;
  Data.FindHandle = FindFirstStream(FileName, found, error);
  // A missing handle without an error code still reports a failure, so a 0 result always comes
  // with an open search.
  if (!Data.FindHandle)
    return error != 0 ? error : uint32_t(platform::ERROR_INVALID_HANDLE);
  TakeStreamData(Data, found);
  return 0;
}

uint32_t FindNextFileStream(TWin32FindStream &Data)
{
  TStreamFindData found;
  const uint32_t error = FindNextStream(Data.FindHandle, found);
  // On an error Data keeps the previous stream's Size and Name.
  if (error != 0)
    return error;
  TakeStreamData(Data, found);
  return 0;
}

// ---- Shell copies -----------------------------------------------------------------------------

HRESULT ShellCopyItem(QObject *Owner, const QString &Source, const QString &Dest, bool Silent)
{
  return ShellFileOperation(Owner, Source, Dest, FO_COPY, Silent ? 0x102694u : 0x2080u);
}

int ShFileCopy(QObject *Owner, const QString &Source, const QString &Dest, const QString &Title,
               bool Silent)
{
  return ShFileOperation(Owner, Source, Dest, Title, FO_COPY, Silent ? 0x2695u : 0x2081u);
}

// ---- Window fitting and text width ------------------------------------------------------------

QPoint FitRectIntoWorkArea(const QRect &WorkArea, int PixelsPerInch, const QRect &Rect)
{
  constexpr int Margin = 50;
  // The margin is scaled with rounding: 144 pixels per inch give (7200 + 48) / 96 = 75.
  const int margin = int((int64_t(Margin) * PixelsPerInch + 48) / 96);
  const int right = WorkArea.x() + WorkArea.width();
  const int bottom = WorkArea.y() + WorkArea.height();
  int x = Rect.x();
  // Example at 96 pixels per inch: work area x 0, width 1920 and Rect x 1800, width 400 give x =
  // 1920 - 400 - 50 = 1470.
  if (right < Rect.x() + Rect.width())
    x = right - Rect.width() - margin;
  // This test runs after the right-edge one, so a window wider than the work area gets left +
  // margin and overhangs on the right.
  if (x <= WorkArea.x())
    x = WorkArea.x() + margin;
  int y = Rect.y();
  if (bottom < Rect.y() + Rect.height())
    y = bottom - Rect.height() - margin;
  if (y <= WorkArea.y())
    y = WorkArea.y() + margin;
  return {x, y};
}

QString ShortenTextToWidth(const QString &Text, const TTextWidthFunc &TextWidth, int MaxWidth)
{
  static const QString Dots = QStringLiteral("...");
  if (Text.size() <= 3 || !TextWidth)
    return Text;
  const QString shortest = Text.left(3) + Dots;
  // Tested first, so a MaxWidth too small for any form still gets the three-character form rather
  // than a search with nothing that fits.
  if (TextWidth(shortest) >= MaxWidth)
    return shortest;
  if (TextWidth(Text) <= MaxWidth)
    return Text;
  // the longest start of Text that fits with "..."; 3 characters fit (tested above)
  qsizetype low = 3, high = Text.size() - 1;
  // low always fits and high is the longest length still possible (the whole Text is too wide);
  // mid rounds up, so low = mid always advances and the loop ends.
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (TextWidth(Text.left(mid) + Dots) <= MaxWidth)
      low = mid;
    else
      high = mid - 1;
  }
  return Text.left(low) + Dots;
}

// ---- Settings look-ups ------------------------------------------------------------------------

int ReadIniInteger(const QString &FileName, const QString &Section, const QString &Ident,
                   int Default)
{
  return TUnicodeIniFile::CreateForRead(FileName).ReadInteger(Section, Ident, Default);
}
