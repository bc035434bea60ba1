/*
 * Places a rectangle inside a work area with a margin scaled to the screen's pixel density, and
 * shortens a text to a pixel width by a binary search over its starts, measuring only through the
 * caller's function.
 */
#include "core/fitting.h"

#include <cstdint>

QPoint FitRectIntoWorkArea(const QRect &WorkArea, int PixelsPerInch, const QRect &Rect)
{
  constexpr int Margin = 50;
  // Rounds to the nearest pixel, with halves going up: at 96 pixels per inch the margin is 50; at
  // 120 it is (6000 + 48) / 96 = 63, from 62.5.
  const int margin = int((int64_t(Margin) * PixelsPerInch + 48) / 96);
  const int right = WorkArea.x() + WorkArea.width();
  const int bottom = WorkArea.y() + WorkArea.height();
  int x = Rect.x();
  if (right < Rect.x() + Rect.width())
    x = right - Rect.width() - margin;
  // Runs after the right-edge step, so a window wider than the work area ends at the left edge
  // plus the margin: the left edge wins over the right.
  if (x <= WorkArea.x())
    x = WorkArea.x() + margin;
  int y = Rect.y();
  if (bottom < Rect.y() + Rect.height())
    y = bottom - Rect.height() - margin;
  if (y <= WorkArea.y())
    y = WorkArea.y() + margin;
  return {x, y};
}

QString ShortenTextToWidth(const QString &Text, const TTextWidthFunc &TextWidth, int MaxWidth)
{
  static const QString Dots = QStringLiteral("...");
  if (Text.size() <= 3 || !TextWidth)
    return Text;
  const QString shortest = Text.left(3) + Dots;
  if (TextWidth(shortest) >= MaxWidth)
    return shortest;
  if (TextWidth(Text) <= MaxWidth)
    return Text;
  // the longest start of Text that fits with "..."; 3 characters fit (tested above)
  qsizetype low = 3, high = Text.size() - 1;
  // Invariant: Text.left(low) + "..." fits. High starts at one less than the full size because the
  // whole Text was found too wide. Rounding mid up makes each pass shrink the range.
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (TextWidth(Text.left(mid) + Dots) <= MaxWidth)
      low = mid;
    else
      high = mid - 1;
  }
  return Text.left(low) + Dots;
}
