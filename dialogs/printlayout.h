// The print page layout of the text viewer, in units of 0.1 mm with y growing downward. No
// drawing: the layout hands each page as a list of items to the caller, which paints them.
//
// Each page begins at the top margin with a header in bold: the title at the left and
// "Page: n" ending at the right edge, one line step lower "File: " with the file name
// (shortened), one line step lower a rule from the left margin to the right edge; the text
// starts 20 units below the rule. A line step is the line height + 3. A line wider than the
// space between the margins is cut after a blank, "\" or "}" where it can be, else between two
// characters; the continuation pieces begin with "* ". Every piece holds at least one character,
// so printing ends whatever the margins.
#pragma once

#include "core/qysettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TPrintGeometry {
  int PageWidth = 2000;   // 0.1 mm
  int PageHeight = 2900;  // 0.1 mm
  TPrinterMargins Margins;
  int LineHeight = 35;  // 0.1 mm
};

// The line height of a font size in points: Size x 3.53, rounded.
int PrintLineHeight(int FontSize);

enum TPrintItemKind {
  pkText,       // Text at (X, Y), regular
  pkBold,       // Text at (X, Y), bold
  pkBoldRight,  // Text in bold ending at X
  pkRule,       // a line from (X, Y) to (X2, Y)
};

struct TPrintItem {
  TPrintItemKind Kind = pkText;
  int X = 0;
  int Y = 0;
  int X2 = 0;
  QString Text;

  bool operator==(const TPrintItem &) const = default;
};

struct TPrintPage {
  int Number = 0;  // from 1
  QList<TPrintItem> Items;
};

// The width of a text in 0.1 mm in the print font.
using TPrintTextWidth = std::function<int(const QString &Text)>;

// Line cut into the pieces that fit Width (prefixes included), as described above.
QStringList WrapPrintLine(const QString &Line, int Width, const TPrintTextWidth &TextWidth);

// Lays out Lines under the header Title / FileName and hands each finished page to OnPage.
// Returns the number of pages (at least 1).
int LayOutPrintPages(const QStringList &Lines, const QString &Title, const QString &FileName,
                     const TPrintGeometry &Geometry, const TPrintTextWidth &TextWidth,
                     const std::function<void(const TPrintPage &Page)> &OnPage);
