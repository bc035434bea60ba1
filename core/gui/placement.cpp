/*
 * Works out where a form goes and how sizes scale between DPI values, from screen geometry passed
 * in as plain values, with no state of its own. MulDiv is the rounding arithmetic under both the
 * margins and the DPI scaling. FormPlacement reads its point through PlacementKind. A point
 * placement runs FitIntoScreens, which picks a screen with NearestScreenIndex and then clamps with
 * FitRectIntoWorkArea. A centred placement centres with CentredTopLeft and then clamps against the
 * top-left corner of the desktop.
 */
#include "core/gui/placement.h"

#include <climits>
#include <cstdint>

int MulDiv(int Number, int Numerator, int Denominator)
{
  if (Denominator == 0)
    return -1;
  int64_t a = Number;
  int64_t d = Denominator;
  // The divisor is made positive so that only the sign of the product chooses the rounding
  // direction; MulDiv(3, 1, -2) gives a = -3, d = 2, product -3, and (-3 - 1) / 2 = -2, which is
  // -1.5 rounded away from zero.
  if (d < 0) {
    a = -a;
    d = -d;
  }
  // Two 32-bit factors always fit in 64 bits, so the product cannot overflow.
  const int64_t product = a * Numerator;
  // Round half away from zero: add half the divisor in the direction of the result's sign.
  const int64_t result = product >= 0 ? (product + d / 2) / d : (product - d / 2) / d;
  // The bound -INT_MAX also rejects INT_MIN, so a result of INT_MIN is reported as not fitting.
  if (result > INT_MAX || result < -INT_MAX)
    return -1;
  return int(result);
}

namespace {

// Squared distance from P to the rectangle (0 inside); the right and bottom edges are exclusive.
int64_t DistanceSquared(const QRect &R, QPoint P)
{
  // These are the last pixels inside the rectangle, computed in 64 bits so that x + width cannot
  // overflow.
  const int64_t right = int64_t(R.x()) + R.width() - 1;
  const int64_t bottom = int64_t(R.y()) + R.height() - 1;
  int64_t dx = 0, dy = 0;
  if (P.x() < R.x())
    dx = int64_t(R.x()) - P.x();
  else if (P.x() > right)
    dx = P.x() - right;
  if (P.y() < R.y())
    dy = int64_t(R.y()) - P.y();
  else if (P.y() > bottom)
    dy = P.y() - bottom;
  return dx * dx + dy * dy;
}

}  // namespace

int NearestScreenIndex(const QList<TScreenArea> &Screens, QPoint P)
{
  int best = -1;
  int64_t bestDistance = 0;
  for (int i = 0; i < Screens.size(); ++i) {
    const int64_t d = DistanceSquared(Screens[i].Geometry, P);
    // The strict comparison keeps the first of equally near screens, and a containing screen
    // scores 0.
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

QPoint FitRectIntoWorkArea(QPoint TopLeft, QSize Size, const QRect &WorkArea, int PixelsPerInch)
{
  // At 144 pixels per inch, the margin is MulDiv(20, 144, 96) = 30 and the bottom margin is 45.
  const int margin = MulDiv(WorkAreaMargin, PixelsPerInch, 96);
  const int bottomMargin = MulDiv(WorkAreaBottomMargin, PixelsPerInch, 96);
  const int right = WorkArea.x() + WorkArea.width();
  const int bottom = WorkArea.y() + WorkArea.height();
  int x = TopLeft.x();
  int y = TopLeft.y();
  // With a work area at x 0 that is 1920 wide, a 400-wide form at x 1700 ends at 2100, so it moves
  // to x = 1920 - 400 - 20 = 1500. The left check runs second so that it wins for rectangles wider
  // than the area.
  if (x + Size.width() > right)
    x = right - Size.width() - margin;
  if (x < WorkArea.x())
    x = WorkArea.x() + margin;
  if (y + Size.height() > bottom)
    y = bottom - Size.height() - bottomMargin;
  if (y < WorkArea.y())
    y = WorkArea.y() + margin;
  return {x, y};
}

QPoint FitIntoScreens(QPoint TopLeft, QSize Size, const QList<TScreenArea> &Screens)
{
  const int i = NearestScreenIndex(Screens, TopLeft);
  if (i < 0)
    return TopLeft;
  return FitRectIntoWorkArea(TopLeft, Size, Screens[i].WorkArea, Screens[i].PixelsPerInch);
}

QPoint CentredTopLeft(const QRect &Area, QSize Size)
{
  return {Area.x() + (Area.width() - Size.width()) / 2,
          Area.y() + (Area.height() - Size.height()) / 2};
}

TPlacementKind PlacementKind(QPoint Pos)
{
  if (Pos == QPoint(-1, 0))
    return TPlacementKind::ScreenCentre;
  if (Pos.x() < 0 || Pos.y() < 0)
    return TPlacementKind::MainFormCentre;
  return TPlacementKind::AtPoint;
}

QPoint FormPlacement(QPoint Pos, bool Above, QSize FormSize, const QList<TScreenArea> &Screens,
                     const QRect &CentreArea, const std::optional<QRect> &MainForm)
{
  const TPlacementKind kind = PlacementKind(Pos);
  if (kind == TPlacementKind::AtPoint) {
    QPoint p = Pos;
    if (Above)
      p.ry() -= FormSize.height();
    return FitIntoScreens(p, FormSize, Screens);
  }

  QPoint p = kind == TPlacementKind::MainFormCentre && MainForm ? CentredTopLeft(*MainForm, FormSize)
                                                                : CentredTopLeft(CentreArea, FormSize);
  // A default QRect is null and stays null when there are no screens to unite, so the clamp is
  // skipped.
  QRect desktop;
  for (const TScreenArea &s : Screens)
    desktop |= s.Geometry;
  if (!desktop.isNull()) {
    if (p.x() < desktop.x())
      p.setX(desktop.x());
    if (p.y() < desktop.y())
      p.setY(desktop.y());
  }
  return p;
}

bool IsGlyphScaleStep(int OldDpi, int NewDpi)
{
  if (OldDpi <= 0 || NewDpi <= 0)
    return false;
  // A change from 96 to 120 gives 125 and counts as a step; a change from 96 to 110 gives 115 and
  // does not.
  return MulDiv(100, NewDpi, OldDpi) >= 120;
}

QSize ScaleSizeForDpi(QSize Size, int OldDpi, int NewDpi)
{
  // When OldDpi is 0, MulDiv returns -1 for each side.
  return {MulDiv(Size.width(), NewDpi, OldDpi), MulDiv(Size.height(), NewDpi, OldDpi)};
}
