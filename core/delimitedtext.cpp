/*
 * Splits a one-line list into items and joins items back into one line, with a chosen delimiter
 * and quote character; the comma text functions fix these to "," and '"'. Splitting treats blanks
 * outside quotes as separators and turns doubled quotes into one. Joining quotes each item that
 * holds a character the splitter would treat as a blank, a delimiter or a quote.
 */
#include "core/delimitedtext.h"

#include <algorithm>

// ---- Delimited text -------------------------------------------------------------------------

QStringList SplitDelimitedText(const QString &Text, QChar ADel, QChar AQuote)
{
  // Blanks are code points 1 through 32 (space); the null character is not a blank, and it ends
  // the text for the splitter.
  const auto isBlank = [](QChar C) { return C.unicode() >= 1 && C.unicode() <= ' '; };
  QStringList items;
  const qsizetype n = Text.size();
  qsizetype p = 0;
  // skipBlanks never passes ADel, so a delimiter that is itself a blank character, such as a tab,
  // still separates items.
  const auto skipBlanks = [&] {
    while (p < n && isBlank(Text.at(p)) && Text.at(p) != ADel)
      ++p;
  };
  skipBlanks();
  // A null character stops the split, and anything after it is ignored.
  while (p < n && !Text.at(p).isNull()) {
    QString item;
    // A quoted item runs to the next single AQuote, and a doubled quote adds one quote: `"x""y",z`
    // gives x"y and z. An unclosed quote takes the rest of the text.
    if (Text.at(p) == AQuote) {
      ++p;
      while (p < n) {
        if (Text.at(p) == AQuote) {
          if (p + 1 < n && Text.at(p + 1) == AQuote) {
            item += AQuote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += Text.at(p++);
      }
    } else {
      // An unquoted item ends at a blank, a delimiter or a null, so "a b" gives two items.
      const qsizetype start = p;
      while (p < n && !isBlank(Text.at(p)) && Text.at(p) != ADel && !Text.at(p).isNull())
        ++p;
      item = Text.mid(start, p - start);
    }
    items << item;
    skipBlanks();
    // A delimiter only as the very last character adds an empty item: "a," gives "a" and "", and
    // ",," gives three empty items.
    if (p < n && Text.at(p) == ADel) {
      if (p + 1 == n)
        items << QString();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

QString JoinDelimitedText(const QStringList &Items, QChar ADel, QChar AQuote)
{
  const QString quote(AQuote);
  // A lone empty item is written as two quotes, because an empty text would split into no items at
  // all.
  if (Items.size() == 1 && Items.first().isEmpty())
    return quote + quote;
  QStringList parts;
  for (const QString &item : Items) {
    const bool quoted = std::any_of(item.begin(), item.end(), [&](QChar C) {
      return C.unicode() <= ' ' || C == ADel || C == AQuote;
    });
    if (quoted) {
      QString text = item;
      text.replace(quote, quote + quote);
      parts << quote + text + quote;
    } else {
      parts << item;
    }
  }
  return parts.join(ADel);
}

// ---- Comma text -----------------------------------------------------------------------------

QString ToCommaText(const QStringList &Items)
{
  return JoinDelimitedText(Items, QLatin1Char(','), QLatin1Char('"'));
}

QStringList FromCommaText(const QString &Text)
{
  return SplitDelimitedText(Text, QLatin1Char(','), QLatin1Char('"'));
}
