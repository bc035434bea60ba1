// Finding text in the viewer's text: the search of the find dialog and of the section and error
// buttons. No widgets; positions are character offsets in the text.
#pragma once

#include <QString>

struct TFindOptions {
  bool MatchCase = false;
  bool WholeWord = false;  // the match neither begins nor ends inside a word
};

// Searches Text for What from the selection [SelStart, SelEnd): downward the first match that
// begins at SelEnd or later, upward the last match that ends at SelStart or earlier. The start
// of the match, or -1 when there is none (also for an empty What or Text).
qsizetype FindInText(const QString &Text, const QString &What, qsizetype SelStart,
                     qsizetype SelEnd, bool Down, const TFindOptions &Options);
