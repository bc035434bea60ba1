#include "dialogs/printlayout.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/translation.h"

#include <cmath>

namespace {

constexpr int HeaderGap = 20;
constexpr int FileNameLength = 80;

const QString ContinuationPrefix = QStringLiteral("* ");

bool IsCutChar(QChar C)
{
  return C == u' ' || C == u'\\' || C == u'}';
}

}  // namespace

int PrintLineHeight(int FontSize)
{
  return int(std::lround(FontSize * 3.53));
}

QStringList WrapPrintLine(const QString &Line, int Width, const TPrintTextWidth &TextWidth)
{
  QStringList pieces;
  QString prefix;
  QString rest = Line;
  while (!rest.isEmpty() && TextWidth(prefix + rest) > Width) {
    QString piece;
    // Whole words first: up to and including the next blank, "\" or "}".
    for (;;) {
      qsizetype cut = -1;
      for (qsizetype i = 0; i < rest.size(); ++i)
        if (IsCutChar(rest[i])) {
          cut = i;
          break;
        }
      if (cut < 0 || TextWidth(prefix + piece + rest.left(cut + 1)) > Width)
        break;
      piece += rest.left(cut + 1);
      rest.remove(0, cut + 1);
    }
    // No word fits: characters one by one, and at least one, so that the loop advances.
    if (piece.isEmpty()) {
      qsizetype take = 1;
      while (take < rest.size() && TextWidth(prefix + rest.left(take + 1)) <= Width)
        ++take;
      piece = rest.left(take);
      rest.remove(0, take);
    }
    pieces << prefix + piece;
    prefix = ContinuationPrefix;
  }
  if (!rest.isEmpty() || pieces.isEmpty())
    pieces << prefix + rest;
  return pieces;
}

int LayOutPrintPages(const QStringList &Lines, const QString &Title, const QString &FileName,
                     const TPrintGeometry &Geometry, const TPrintTextWidth &TextWidth,
                     const std::function<void(const TPrintPage &Page)> &OnPage)
{
  const TPrinterMargins &m = Geometry.Margins;
  const int bottom = Geometry.PageHeight - m.Bottom;
  const int right = Geometry.PageWidth - m.Right;
  const int step = Geometry.LineHeight + 3;
  const QString filePrefix = D_("File: ");
  const QString fileText =
      filePrefix + ShortenPathName(FileName, FileNameLength - int(filePrefix.size()));

  TPrintPage page;
  int y = m.Top;
  auto startPage = [&] {
    if (page.Number > 0)
      OnPage(page);
    page.Items.clear();
    ++page.Number;
    y = m.Top;
    page.Items << TPrintItem{pkBold, m.Left, y, 0, Title}
               << TPrintItem{pkBoldRight, right, y, 0,
                             TryFormat(D_("Page: %u"), {qint64(page.Number)})};
    y += step;
    page.Items << TPrintItem{pkBold, m.Left, y, 0, fileText};
    y += step;
    page.Items << TPrintItem{pkRule, m.Left, y, right, QString()};
    y += HeaderGap;
  };
  startPage();
  const int width = right - m.Left;
  bool first = true;
  for (const QString &line : Lines) {
    for (const QString &piece : WrapPrintLine(line, width, TextWidth)) {
      if (!first && y >= bottom)
        startPage();
      first = false;
      page.Items << TPrintItem{pkText, m.Left, y, 0, piece};
      y += step;
    }
  }
  OnPage(page);
  return page.Number;
}
