/*
 * Draws a round, clock-style progress indicator whose position is kept as an angle,
 * FProgressCurrent, from 0 to 360 degrees. SetPosition and Position convert between that angle and
 * a value out of FProgressInterval, both through MulDiv. Paint draws a flat or raised face, then a
 * disc whose swept part and remainder take the fore and back colours.
 */
#include "watchdog/clkprogress.h"

#include <QPainter>

#include <cmath>

TClkProgress::TClkProgress(QWidget *AOwner) : TCustomProgress(AOwner)
{
  resize(26, 26);
  SetForeColor(0x000000);
  SetBackColor(0xFFFFFF);
}

QSize TClkProgress::sizeHint() const { return QSize(26, 26); }

// Computes A*B/C in 64 bits, rounded to the nearest integer with halves away from zero, and
// returns -1 when C is 0. For example, MulDiv(5, 3, 2) gives (15 + 1) / 2 = 8.
int TClkProgress::MulDiv(int A, int B, int C)
{
  if (C == 0)
    return -1;
  const qint64 product = qint64(A) * B;
  const qint64 half = (C < 0 ? -C : C) / 2;
  const bool negative = (product < 0) != (C < 0);
  const qint64 absProduct = product < 0 ? -product : product;
  const qint64 absC = C < 0 ? -qint64(C) : qint64(C);
  const qint64 result = (absProduct + half) / absC;
  return int(negative ? -result : result);
}

void TClkProgress::Reset()
{
  FProgressCurrent = 0;
  FToggle = true;
  update();
}

// Turns the angle back into a value: an angle of 90 with an interval of 100 gives 25.
int TClkProgress::Position() const { return MulDiv(FProgressCurrent, FProgressInterval, 360); }

void TClkProgress::SetPosition(int Value)
{
  const int angle = MulDiv(Value, 360, FProgressInterval);
  if (angle != FProgressCurrent) {
    FProgressCurrent = angle;
    update();
  }
}

void TClkProgress::SetFlat(bool Value)
{
  if (Value != FFlat) {
    FFlat = Value;
    update();
  }
}

void TClkProgress::Paint(QPainter &Canvas)
{
  // Each full turn starts again at zero and swaps the two colours, so the next turn paints over
  // the last one.
  if (FProgressCurrent >= 360) {
    FProgressCurrent = 0;
    FToggle = !FToggle;
  }
  const int h = height();
  // Windows' ellipses and pies fill the rectangle up to, not including, its right and bottom
  // edges; Qt's rectangles name the last pixel, hence the "- 1" on the far corners.
  auto box = [](int L, int T, int R, int B) { return QRect(L, T, R - L - 1, B - T - 1); };
  const QColor face = PaintColor(clBtnFace);
  if (FFlat) {
    Canvas.setPen(PaintColor(clBtnShadow));
    Canvas.setBrush(face);
    Canvas.drawEllipse(box(0, 0, h, h));
  } else {
    Canvas.setPen(PaintColor(clBtnShadow));
    Canvas.setBrush(PaintColor(clBtnShadow));
    Canvas.drawEllipse(box(0, 0, h - 1, h - 1));
    Canvas.setPen(PaintColor(clBtnHighlight));
    Canvas.setBrush(PaintColor(clBtnHighlight));
    Canvas.drawEllipse(box(1, 1, h, h));
  }
  Canvas.setPen(face);
  // Makes the diameter odd: a height of 26 gives 25, and 27 gives 25 too.
  int d = h - 1;
  if (d % 2 == 0)
    --d;
  const QColor fore = PaintColor(FProgressForeColor), back = PaintColor(FProgressBackColor);
  if (FProgressCurrent > 0) {
    Canvas.setBrush(FToggle ? fore : back);
    Canvas.drawEllipse(box(1, 1, d, d));
  }
  // The rest of the turn: from the hand counter-clockwise back to twelve o'clock.
  Canvas.setBrush(FToggle ? back : fore);
  const QRect disc = box(1, 1, d, d);
  // With no angle swept, the whole disc takes the remainder colour.
  if (FProgressCurrent == 0)
    Canvas.drawEllipse(disc);
  else
    Canvas.drawPie(disc, 90 * 16, (360 - FProgressCurrent) * 16);
}
