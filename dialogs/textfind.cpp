/*
 * Searches the viewer's text one match at a time with QString's case-aware indexOf and
 * lastIndexOf, skipping matches that the whole-word test rejects.
 */
#include "dialogs/textfind.h"

namespace {

bool IsWordChar(QChar C)
{
  return C.isLetterOrNumber() || C == u'_';
}

bool IsWholeWord(const QString &Text, qsizetype At, qsizetype Length)
{
  // A match is rejected when the characters on both sides of its start are word characters. For
  // example, "cat" at 4 in "a concat" fails because 'n' and 'c' join.
  if (At > 0 && IsWordChar(Text[At - 1]) && IsWordChar(Text[At]))
    return false;
  const qsizetype end = At + Length;
  // The end is tested the same way. For "cat" at 0 in "catalog", end is 3, and both 'a' and 't'
  // are word characters, so the match is rejected.
  return end >= Text.size() || !IsWordChar(Text[end]) || !IsWordChar(Text[end - 1]);
}

}  // namespace

qsizetype FindInText(const QString &Text, const QString &What, qsizetype SelStart,
                     qsizetype SelEnd, bool Down, const TFindOptions &Options)
{
  if (What.isEmpty() || Text.isEmpty())
    return -1;
  const Qt::CaseSensitivity cs = Options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  SelStart = qBound<qsizetype>(0, SelStart, Text.size());
  SelEnd = qBound<qsizetype>(SelStart, SelEnd, Text.size());
  if (Down) {
    for (qsizetype at = Text.indexOf(What, SelEnd, cs); at >= 0;
         at = Text.indexOf(What, at + 1, cs))
      if (!Options.WholeWord || IsWholeWord(Text, at, What.size()))
        return at;
    return -1;
  }
  // An upward match must end at or before SelStart. lastIndexOf from SelStart - length therefore
  // finds only such starts: SelStart 10 with a 3-letter What searches from 9.
  qsizetype from = SelStart - What.size();
  if (from < 0)
    return -1;
  for (qsizetype at = Text.lastIndexOf(What, from, cs); at >= 0;
       at = at > 0 ? Text.lastIndexOf(What, at - 1, cs) : -1)
    if (!Options.WholeWord || IsWholeWord(Text, at, What.size()))
      return at;
  return -1;
}
