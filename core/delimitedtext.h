// Delimited text: a list of items in one line, separated by a delimiter, items with blanks or
// delimiters enclosed in quotes; the comma text is its form with "," and '"'.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// The entries of a delimited text: items are separated by ADel and by blanks outside AQuote; a
// quoted item keeps its blanks and delimiters (two AQuote inside stand for one).
QStringList SplitDelimitedText(const QString &Text, QChar ADel, QChar AQuote);
// The entries joined by ADel; an entry that holds a blank, a control character, ADel or AQuote
// is enclosed in AQuote (inner quotes doubled); a single empty entry gives two AQuote.
QString JoinDelimitedText(const QStringList &Items, QChar ADel, QChar AQuote);

// ---- Comma text -----------------------------------------------------------------------------

// The items joined by ",": an item that holds a blank, a control character, a comma or a double
// quote is enclosed in double quotes (inner quotes doubled); a single empty item gives "".
QString ToCommaText(const QStringList &Items);
// The items of a comma text: items are separated by commas and by blanks outside double quotes;
// a quoted item keeps its blanks and commas ("" inside stands for one quote).
QStringList FromCommaText(const QString &Text);
