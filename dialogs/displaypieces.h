// The viewer's text as the memo shows it: a line longer than MaxDisplayPiece characters is cut
// into display pieces of at most that length, each a block of the memo's document of its own.
// Qt lays a block out as a whole, in a time that grows faster than its length (a line of a
// megabyte without blanks takes many seconds); pieces keep every layout short, and the memo lays
// out only the blocks it shows.
//
// Everything else works on the text's own lines: this class maps positions and line numbers
// between the text and the memo's document, which holds the text with one extra block break at
// every cut. No widgets.
#pragma once

#include <QString>

#include <vector>

// The longest display piece, in UTF-16 units.
inline constexpr qsizetype MaxDisplayPiece = 2000;

class TDisplayPieces {
 public:
  // Cuts the long lines of Text (line breaks as "\n") and gives the text for the memo (Text
  // itself when no line is too long). A piece ends after the last blank or tab of its final
  // quarter where there is one, else after MaxPiece units; a surrogate pair is never cut.
  QString Assign(const QString &Text, qsizetype MaxPiece = MaxDisplayPiece);
  // No cuts: the memo shows its text as it stands (an error line).
  void Clear() { FCuts.clear(); }
  bool IsEmpty() const { return FCuts.empty(); }
  qsizetype CutCount() const { return qsizetype(FCuts.size()); }

  // The memo position of the text offset Pos. At a cut, the start of a selection or of a caret
  // goes to the start of the next piece (AtEnd false), the end of a selection to the end of
  // the piece before the cut (AtEnd true).
  qsizetype ToDisplay(qsizetype Pos, bool AtEnd = false) const;
  // The text offset of a memo position (the end of a piece and the start of the next one give
  // the same offset).
  qsizetype ToText(qsizetype DisplayPos) const;
  // The text's line (from 0) that the memo's block Block belongs to.
  int LineOfBlock(int Block) const;
  // The memo's block where the text's line Line begins.
  int FirstBlockOfLine(int Line) const;
  // The text of a part of the memo that begins at DisplayStart, without the cuts' breaks;
  // every other block break (U+2029) becomes "\n".
  QString TextOf(const QString &DisplayPart, qsizetype DisplayStart) const;

 private:
  struct TCut {
    qsizetype At = 0;  // text offset where the next piece begins
    int Line = 0;      // the text's line that is cut
  };
  // The memo position of the cut's break (before it the piece, after it the next).
  qsizetype BreakPos(std::size_t Index) const { return FCuts[Index].At + qsizetype(Index); }

  std::vector<TCut> FCuts;  // in text order
};
