/*
 * Assign stores each cut as a text offset and a line in FCuts, and builds the memo text with a
 * break inserted at each cut. Each mapping method then counts, by binary search in LeadingRun, the
 * cuts that lie before a position, a block or a line, and shifts by that count. The mappings hold
 * only for the text last given to Assign, or for a memo without cuts after Clear.
 */
#include "dialogs/displaypieces.h"

#include <QStringView>

#include <algorithm>

namespace {

// The length of the leading run of indices in [0, Size) for which Holds is true (it holds for a
// leading run and then no more).
template <typename TPredicate>
qsizetype LeadingRun(std::size_t Size, TPredicate Holds)
{
  // Binary search: low moves only past indices where Holds is true and high only down to one where
  // it is false, so they meet at the first false index; with Size 0 the result is 0.
  std::size_t low = 0;
  std::size_t high = Size;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (Holds(middle))
      low = middle + 1;
    else
      high = middle;
  }
  return qsizetype(low);
}

bool IsBlank(QChar C) { return C == u' ' || C == u'\t'; }

}  // namespace

QString TDisplayPieces::Assign(const QString &Text, qsizetype MaxPiece)
{
  FCuts.clear();
  // The floor of 4 keeps MaxPiece / 4 at least 1, so every cut lies after pieceStart and the loop
  // below always advances.
  MaxPiece = std::max<qsizetype>(MaxPiece, 4);
  const qsizetype size = Text.size();
  int line = 0;
  for (qsizetype lineStart = 0;; ++line) {
    qsizetype lineEnd = Text.indexOf(u'\n', lineStart);
    if (lineEnd < 0)
      lineEnd = size;
    // For example, with MaxPiece 2000 a line of 4500 units without blanks is cut at 2000 and 4000,
    // and its last piece has 500 units.
    for (qsizetype pieceStart = lineStart; lineEnd - pieceStart > MaxPiece;) {
      const qsizetype longest = pieceStart + MaxPiece;
      qsizetype cut = longest;
      // Only the last MaxPiece / 4 units are searched (500 at 2000); the cut goes after the blank,
      // so the blank ends the earlier piece.
      for (qsizetype i = longest - 1; i >= longest - MaxPiece / 4; --i)
        if (IsBlank(Text[i])) {
          cut = i + 1;
          break;
        }
      // Text[cut] exists because cut is at most longest, which lies before lineEnd; stepping back
      // one unit keeps the whole pair in the next piece.
      if (Text[cut].isLowSurrogate() && Text[cut - 1].isHighSurrogate())
        --cut;
      FCuts.push_back({cut, line});
      pieceStart = cut;
    }
    if (lineEnd >= size)
      break;
    lineStart = lineEnd + 1;
  }
  if (FCuts.empty())
    return Text;

  QString display;
  // One extra unit per cut, for its inserted '\n'.
  display.reserve(size + qsizetype(FCuts.size()));
  qsizetype from = 0;
  for (const TCut &cut : FCuts) {
    display.append(QStringView(Text).mid(from, cut.At - from));
    display.append(u'\n');
    from = cut.At;
  }
  display.append(QStringView(Text).mid(from));
  return display;
}

qsizetype TDisplayPieces::ToDisplay(qsizetype Pos, bool AtEnd) const
{
  // At a cut with At == Pos, the cut counts only when AtEnd is false. With one cut at 2000,
  // ToDisplay(2000) is 2001 and ToDisplay(2000, true) is 2000.
  return Pos + LeadingRun(FCuts.size(), [&](std::size_t I) {
           return AtEnd ? FCuts[I].At < Pos : FCuts[I].At <= Pos;
         });
}

qsizetype TDisplayPieces::ToText(qsizetype DisplayPos) const
{
  // Subtracts the breaks that lie strictly before DisplayPos. With one cut at 2000 the break sits
  // at 2000, so 2000 and 2001 both map to 2000.
  return DisplayPos -
         LeadingRun(FCuts.size(), [&](std::size_t I) { return BreakPos(I) < DisplayPos; });
}

int TDisplayPieces::LineOfBlock(int Block) const
{
  // The piece after cut I is block Line + I + 1: the lines before it and the cuts up to it.
  return Block - int(LeadingRun(FCuts.size(), [&](std::size_t I) {
           return qsizetype(FCuts[I].Line) + qsizetype(I) + 1 <= Block;
         }));
}

int TDisplayPieces::FirstBlockOfLine(int Line) const
{
  return Line + int(LeadingRun(FCuts.size(), [&](std::size_t I) { return FCuts[I].Line < Line; }));
}

QString TDisplayPieces::TextOf(const QString &DisplayPart, qsizetype DisplayStart) const
{
  QString text;
  text.reserve(DisplayPart.size());
  // Starts at the first cut whose break lies at or after DisplayStart. The cuts are in order, so
  // the next break to skip is always FCuts[cut].
  std::size_t cut = std::size_t(
      LeadingRun(FCuts.size(), [&](std::size_t I) { return BreakPos(I) < DisplayStart; }));
  for (qsizetype i = 0; i < DisplayPart.size(); ++i) {
    if (cut < FCuts.size() && BreakPos(cut) == DisplayStart + i) {
      ++cut;
      continue;
    }
    const QChar c = DisplayPart[i];
    text.append(c == QChar::ParagraphSeparator ? QChar(u'\n') : c);
  }
  return text;
}
