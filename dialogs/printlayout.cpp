#include "dialogs/printlayout.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/translation.h"

#include <algorithm>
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
  const qsizetype size = Line.size();
  const auto fits = [&](qsizetype From, qsizetype Length) {
    return TextWidth(prefix + Line.mid(From, Length)) <= Width;
  };
  qsizetype at = 0;
  while (at < size) {
    // The rest is measured in growing starts (a text is never narrower than its start), so that
    // a line costs what its pieces cost however long it is. Reach: the length of the whole rest
    // when it fits, else of a start that is too wide already, so that no piece is longer.
    qsizetype reach = std::min<qsizetype>(64, size - at);
    bool restFits = fits(at, reach);
    while (restFits && reach < size - at) {
      reach = std::min(reach * 2, size - at);
      restFits = fits(at, reach);
    }
    if (restFits)
      break;
    qsizetype end = at;
    // Whole words first: up to and including the next blank, "\" or "}".
    for (;;) {
      qsizetype cut = -1;
      for (qsizetype i = end; i < at + reach; ++i)
        if (IsCutChar(Line[i])) {
          cut = i;
          break;
        }
      if (cut < 0 || !fits(at, cut + 1 - at))
        break;
      end = cut + 1;
    }
    // No word fits: as many characters as fit, and at least one, so that the loop advances.
    if (end == at) {
      qsizetype take = 1;
      qsizetype most = reach - 1;
      while (take < most) {
        const qsizetype middle = take + (most - take + 1) / 2;
        if (fits(at, middle))
          take = middle;
        else
          most = middle - 1;
      }
      end = at + take;
    }
    pieces << prefix + Line.mid(at, end - at);
    at = end;
    prefix = ContinuationPrefix;
  }
  if (at < size || pieces.isEmpty())
    pieces << prefix + Line.mid(at);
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
