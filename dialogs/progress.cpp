/*
 * Implements the timer-driven progress controls and the status window of long operations.
 * TCustomProgress owns a QTimer whose ticks, or counted Nudge calls in psNudge, advance
 * FProgressCurrent by FIncr, run OnIncrement and request a repaint. paintEvent hands a QPainter to
 * the virtual Paint, so TNewProgressBar overrides only Paint and reads the same counter as the
 * offset of its moving block. Each Paint wraps or reverses the counter itself, so the animation
 * state is corrected on every repaint. TStatusWindow places two labels, a TNewProgressBar and a
 * Cancel button from fixed design measures, pauses the bar's timer while hidden, and records a
 * Cancel press in a flag that the running operation polls.
 */
#include "dialogs/progress.h"

#include "core/gui/windowutils.h"
#include "core/translation.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Number × Numerator / Denominator with a 64-bit intermediate, rounded half away from zero and
// kept inside the int range (the caller never divides by 0).
int ScaleInt(int64_t Number, int64_t Numerator, int64_t Denominator)
{
  // A positive denominator lets the sign of the product alone choose the rounding direction; for
  // example (5, 1, -2) becomes (-5, 1, 2), and the product -5 then gives (-5 - 1) / 2 = -3.
  if (Denominator < 0) {
    Number = -Number;
    Denominator = -Denominator;
  }
  // |Number| < 2^33 and |Numerator| < 2^31: the product fits.
  const int64_t product = Number * Numerator;
  const int64_t half = Denominator / 2;
  // Adding or subtracting half before C++'s truncating division rounds half away from zero: 7 × 1
  // / 2 gives (7 + 1) / 2 = 4, and -7 × 1 / 2 gives (-7 - 1) / 2 = -4.
  const int64_t result = product >= 0 ? (product + half) / Denominator
                                      : (product - half) / Denominator;
  // A quotient beyond the int range, as a small denominator against a large product can give, is
  // pinned to INT_MIN or INT_MAX instead of wrapping.
  return int(std::clamp<int64_t>(result, INT_MIN, INT_MAX));
}

// Fills the rectangle from (Left, Top) to (Right, Bottom), right and bottom edges excluded.
void FillArea(QPainter &Canvas, int Left, int Top, int Right, int Bottom, const QColor &Color)
{
  // Empty or inverted areas, as margins wider than a narrow control produce, paint nothing.
  if (Right > Left && Bottom > Top)
    Canvas.fillRect(QRect(Left, Top, Right - Left, Bottom - Top), Color);
}

}  // namespace

// ---- TCustomProgress ------------------------------------------------------------------------

TCustomProgress::TCustomProgress(QWidget *AOwner) : QWidget(AOwner)
{
  // The starting size matches sizeHint.
  resize(150, 14);
  // The timer is a child of the control, so Qt deletes it with the widget; it runs only while the
  // status is psOn or while Pause(false) has started it.
  FProgressTimer = new QTimer(this);
  // Equals the default FProgressInterval of 10 ms.
  FProgressTimer->setInterval(10);
  connect(FProgressTimer, &QTimer::timeout, this, &TCustomProgress::ProgressTimerTick);
}

TCustomProgress::~TCustomProgress()
{
  FProgressTimer->stop();
}

QSize TCustomProgress::sizeHint() const
{
  return {150, 14};
}

void TCustomProgress::Start()
{
  SetStatus(psOn);
}

void TCustomProgress::Stop()
{
  SetStatus(psOff);
}

void TCustomProgress::SetStatus(TProgressStatus Value)
{
  if (Value == FProgressStatus)
    return;
  FProgressStatus = Value;
  if (Value == psOn)
    FProgressTimer->start();
  else
    FProgressTimer->stop();
  // Entering psNudge restarts the count, so the first step comes only after Interval + 1 further
  // Nudge calls.
  if (Value == psNudge)
    NudgeCounter = 0;
  update();
}

void TCustomProgress::Nudge()
{
  if (FProgressStatus != psNudge)
    return;
  ++NudgeCounter;
  // With Interval 10 the eleventh call steps once and the count restarts; with Interval 0 or below
  // every call steps, because the counter is already 1.
  if (NudgeCounter > FProgressInterval) {
    ProgressTimerTick();
    NudgeCounter = 0;
  }
}

void TCustomProgress::Pause(bool Paused)
{
  // The status is left as it is, so Pause(false) starts the timer even for a psOff control;
  // TStatusWindow checks Status before resuming.
  if (Paused)
    FProgressTimer->stop();
  else
    FProgressTimer->start();
}

bool TCustomProgress::TimerActive() const
{
  return FProgressTimer->isActive();
}

void TCustomProgress::SetForeColor(TColor Value)
{
  FProgressForeColor = Value;
  update();
}

void TCustomProgress::SetBackColor(TColor Value)
{
  FProgressBackColor = Value;
  update();
}

void TCustomProgress::SetInterval(int Value)
{
  if (Value == FProgressInterval)
    return;
  FProgressInterval = Value;
  // A negative interval is kept as given for Nudge's count, while the timer gets 0.
  FProgressTimer->setInterval(std::max(Value, 0));
}

void TCustomProgress::ProgressTimerTick()
{
  // No wrap happens here: each Paint override brings the offset back into its own range.
  FProgressCurrent += FIncr;
  if (OnIncrement)
    OnIncrement(this);
  update();
}

QColor TCustomProgress::PaintColor(TColor Color)
{
  return TColorToQColor(Color);
}

void TCustomProgress::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  Paint(canvas);
}

void TCustomProgress::Paint(QPainter &Canvas)
{
  const int w = width();
  const int h = height();
  // One stripe period is 2 × h pixels, so wrapping there keeps the pattern seamless; with h = 14
  // and the step 2 the offset runs 0, 2, …, 26 and then back to 0.
  if (FProgressCurrent >= 2 * h)
    FProgressCurrent = 0;
  Canvas.setPen(palette().color(QPalette::WindowText));
  Canvas.setBrush(PaintColor(FProgressBackColor));
  // With a 1-pixel pen, a rectangle of w - 1 by h - 1 puts the outline on the last pixel column
  // and row.
  Canvas.drawRect(0, 0, w - 1, h - 1);
  if (h <= 0)
    return;  // no stripes, and no stripe distance of 0
  const QColor fore = PaintColor(FProgressForeColor);
  Canvas.setPen(fore);
  Canvas.setBrush(fore);
  // Stripes start every 2h pixels and go on up to w + h so that the partly visible stripe at the
  // right edge is drawn too; with w = 150 and h = 14 that gives the six starts 0, 28, …, 140.
  for (int x = 0; x <= w + h; x += 2 * h) {
    const int s = x + FProgressCurrent;
    // A parallelogram h pixels wide and leaning left: its top edge runs from s - h to s, its
    // bottom edge from s - 2h to s - h.
    const QPolygon stripe({QPoint(s - h, 1), QPoint(s, 1), QPoint(s - h, h - 1),
                           QPoint(s - 2 * h, h - 1)});
    Canvas.drawPolygon(stripe);
  }
}

// ---- TNewProgressBar ------------------------------------------------------------------------

TNewProgressBar::TNewProgressBar(QWidget *AOwner) : TCustomProgress(AOwner)
{
  resize(151, 11);
  // Bar and background colours are set before Reset, so the first paint already uses them.
  FProgressForeColor = 0xA07000;
  FProgressBackColor = clBtnFace;
  Reset();
}

QSize TNewProgressBar::sizeHint() const
{
  return {151, 11};
}

void TNewProgressBar::Reset()
{
  if (FStyle == npsNormal) {
    FPosition = 0;
    SetStatus(psOff);
  } else {
    SetStatus(psOn);
    FBarFwd = true;
    // npsContinuous starts at BarWidth / 10, the same value Paint wraps back to: 5 for the width
    // 50.
    FProgressCurrent = FStyle == npsReverse ? 0 : FBarWidth / 10;
  }
  update();
}

void TNewProgressBar::SetBarWidth(int Value)
{
  if (Value != FBarWidth) {
    FBarWidth = Value;
    update();
  }
}

void TNewProgressBar::SetBorder(int Value)
{
  if (Value != FBorder) {
    FBorder = Value;
    update();
  }
}

void TNewProgressBar::SetFlat(bool Value)
{
  if (Value != FFlat) {
    FFlat = Value;
    update();
  }
}

void TNewProgressBar::SetIncrement(int Value)
{
  if (Value != FIncr) {
    FIncr = Value;
    update();
  }
}

void TNewProgressBar::SetMax(int Value)
{
  if (Value != FMax) {
    FMax = Value;
    update();
  }
}

void TNewProgressBar::SetMin(int Value)
{
  if (Value != FMin) {
    FMin = Value;
    update();
  }
}

void TNewProgressBar::SetPosition(int Value)
{
  if (Value != FPosition) {
    FPosition = Value;
    update();
  }
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle Value)
{
  if (Value != FStyle) {
    FStyle = Value;
    // Reset rather than a plain repaint, because a new style needs a fresh status and offset;
    // switching to npsNormal, for example, stops the timer and sets the position to 0.
    Reset();
  }
}

void TNewProgressBar::SetTransparent(bool Value)
{
  if (Value != FTrans) {
    FTrans = Value;
    update();
  }
}

// The border plus the 1-pixel frame pen, cut to half the height minus one so the fill keeps some
// rows: height 11 and border 1 give 2, while border 9 would give 10 and is cut to 4.
int TNewProgressBar::Margin() const
{
  constexpr int penWidth = 1;
  int m = FBorder + penWidth;
  if (height() / 2 < m)
    m = height() / 2 - 1;
  return m;
}

void TNewProgressBar::Paint(QPainter &Canvas)
{
  const int w = width();
  const int h = height();

  // Colours: the control's own ones under the start style; under another style (the dark one)
  // the style's panel and combo box colours, or the bar colour where those two are too alike.
  TColor back = FProgressBackColor;
  TColor fore = FProgressForeColor;
  if (IsCustomStyleActive()) {
    back = GetStyledColor(scPanel, back);
    fore = GetStyledColor(scComboBox, fore);
    if (ColorDistance(back, fore) < 50)
      fore = GetStyledSystemColor(FProgressForeColor);
  }
  // Transparent takes the colour of the widget's background role from its palette instead of the
  // back colour.
  const QColor backColor = FTrans ? palette().color(backgroundRole()) : PaintColor(back);
  const QColor foreColor = PaintColor(fore);

  // Frame.
  Canvas.setBrush(backColor);
  Canvas.setPen(PaintColor(GetStyledSystemColor(clBtnShadow)));
  // The shadow colour frames all four sides; unless the bar is flat, the right and bottom edges
  // are then redrawn in the highlight colour, giving a sunken look.
  Canvas.drawRect(0, 0, w - 1, h - 1);
  if (!FFlat) {
    Canvas.setPen(PaintColor(GetStyledSystemColor(clBtnHighlight)));
    Canvas.drawLine(w - 1, 0, w - 1, h - 1);
    Canvas.drawLine(w - 1, h - 1, 0, h - 1);
  }

  const int m = Margin();
  switch (FStyle) {
    case npsNormal:
      // Max equal to Min would divide by zero, so such a bar shows no fill.
      if (FMax != FMin) {
        // The fill is (Position - Min) / (Max - Min) of the inner width, rounded; the differences
        // are taken in 64 bits. With Min 0, Max 100, Position 33, width 151 and margin 2: 33 × 147
        // / 100 = 48.51, so 49 pixels.
        const int filled = ScaleInt(int64_t(FPosition) - FMin, w - 2 * m, int64_t(FMax) - FMin);
        // filled can reach INT_MAX when Position lies far beyond Max, hence the clamp of the sum;
        // a Position below Min gives a negative fill, which FillArea skips.
        FillArea(Canvas, m, m, int(std::min<int64_t>(int64_t(m) + filled, INT_MAX)), h - m,
                 foreColor);
      }
      break;
    case npsReverse: {
      // The offset counts pixels travelled in the current direction; at the track length w -
      // BarWidth - 2 it restarts at 0 and the direction flips, so the block bounces. With w 151
      // and BarWidth 50 the turn comes at 99.
      if (FProgressCurrent >= w - FBarWidth - 2) {
        FProgressCurrent = 0;
        FBarFwd = !FBarFwd;
      }
      // Forward runs count from the left margin and backward runs from the right one, so the block
      // leaves the edge it has just reached.
      const int left = FBarFwd ? m + FProgressCurrent : w - FBarWidth - m - FProgressCurrent;
      FillArea(Canvas, left, m, left + FBarWidth, h - m, foreColor);
      break;
    }
    case npsContinuous: {
      // The block runs until its trailing edge has passed the right side, then restarts at
      // BarWidth / 10; with w 151 and BarWidth 50 it wraps at 196 and restarts at 5.
      if (FProgressCurrent >= w + FBarWidth - FBarWidth / 10)
        FProgressCurrent = FBarWidth / 10;
      // The leading edge is the offset, kept inside the right margin.
      const int right = std::min(FProgressCurrent, w - m);
      // The trailing edge is offset - BarWidth once that lies right of pixel 1, else the left
      // margin, so the block grows in from the left.
      const int left = FProgressCurrent - FBarWidth > 1 ? FProgressCurrent - FBarWidth : m;
      FillArea(Canvas, left, m, right, h - m, foreColor);
      break;
    }
  }
}

// ---- TStatusWindow --------------------------------------------------------------------------

TStatusWindow::TStatusWindow(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
  // Non-modal: the operation keeps running in its caller and only polls Stopped.
  setModal(false);
  setWindowTitle(D_("Status"));

  StatusLabel = new QLabel(this);
  // Plain text, so file names or messages that contain markup characters show literally.
  StatusLabel->setTextFormat(Qt::PlainText);
  ProgLabel = new QLabel(this);
  ProgLabel->setTextFormat(Qt::PlainText);

  pbStatus = new TNewProgressBar(this);
  pbStatus->SetBackColor(clBtnHighlight);
  pbStatus->SetBarWidth(50);
  pbStatus->SetBorder(0);
  pbStatus->SetInterval(10);
  pbStatus->SetStyle(npsNormal);
  pbStatus->SetTransparent(false);

  btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              D_("Cancel"), this);
  // Not auto-default: a focused Cancel never becomes the default button that Return would press.
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, &TStatusWindow::btnCancelClick);

  // resizeEvent places all children from the design measures once this size takes effect.
  resize(DesignClientWidth, DesignClientHeight);
}

void TStatusWindow::ShowStatus(QPoint APos, const QString &Titel, const QString &Stat,
                               bool AllowBreak, int AInterval)
{
  const bool wasVisible = isVisible();
  FStopped = false;
  if (AllowBreak) {
    // With Cancel, the window is tall enough for the button plus 5 pixels; without it, the client
    // ends where the button would start.
    resize(width(), ButtonTop + ButtonHeight + 5);
    btnCancel->show();
  } else {
    resize(width(), ButtonTop);
    btnCancel->hide();
  }
  if (!wasVisible || !Titel.isEmpty())
    setWindowTitle(Titel);
  ProgLabel->clear();
  StatusLabel->setText(Stat);
  // Bar mode, placement and button centring are chosen only when the window appears; later calls
  // on a visible window change only texts, the caption and the Cancel button.
  if (!wasVisible) {
    if (AInterval > 0) {
      pbStatus->show();
      // SetStyle(npsContinuous) resets the block and starts the timer when the style changes; the
      // interval set after it then gives the milliseconds per step.
      pbStatus->SetStyle(npsContinuous);
      pbStatus->SetInterval(AInterval);
    } else if (AInterval < 0) {
      pbStatus->show();
      // Switching to npsNormal stops the timer; position 0 is set explicitly, because Reset runs
      // only when the style actually changes.
      pbStatus->SetStyle(npsNormal);
      pbStatus->SetPosition(0);
    } else {
      pbStatus->hide();
    }
    PlaceForm(this, APos);
    CentreCancelButton();
  }
  // A visible window repaints at once, so new texts show even while the operation keeps the event
  // loop busy.
  if (wasVisible)
    repaint();
  else
    show();
}

QString TStatusWindow::FitToBar(const QString &Text) const
{
  // Both lines are shortened to the bar's width, measured in the status label's font.
  return MinimizeName(Text, StatusLabel->fontMetrics(), pbStatus->width());
}

void TStatusWindow::SetStatus(const QString &Value)
{
  StatusLabel->setText(FitToBar(Value));
}

void TStatusWindow::SetInfo(const QString &Value)
{
  ProgLabel->setText(FitToBar(Value));
}

void TStatusWindow::SetProgress(int Value)
{
  // Min is applied first, so with Min above Max every value ends up at Max.
  if (Value < pbStatus->Min())
    Value = pbStatus->Min();
  if (Value > pbStatus->Max())
    Value = pbStatus->Max();
  pbStatus->SetPosition(Value);
}

void TStatusWindow::btnCancelClick()
{
  // Only the flag is set; the window stays open until the operation hides it.
  FStopped = true;
}

void TStatusWindow::reject()
{
  // click() runs btnCancelClick, so Escape sets Stopped just as the button does; without a visible
  // button, Escape does nothing, and QDialog::reject never runs in either case, so the window
  // stays open.
  if (btnCancel->isVisible())
    btnCancel->click();
}

void TStatusWindow::CentreCancelButton()
{
  btnCancel->move((width() - btnCancel->width()) / 2, ButtonTop);
}

void TStatusWindow::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
  // A hidden window's bar stands still; a running one goes on where it was.
  if (pbStatus->Status() == psOn)
    pbStatus->Pause(false);
}

void TStatusWindow::hideEvent(QHideEvent *Event)
{
  // Pausing instead of stopping keeps the status at psOn, which showEvent checks to resume the
  // bar.
  pbStatus->Pause(true);
  QDialog::hideEvent(Event);
}

void TStatusWindow::resizeEvent(QResizeEvent *Event)
{
  QDialog::resizeEvent(Event);
  // Children span the width minus ControlLeft on each side; rows sit at fixed tops, and the label
  // height follows the font.
  const int innerWidth = width() - 2 * ControlLeft;
  const int lineHeight = StatusLabel->fontMetrics().height();
  StatusLabel->setGeometry(ControlLeft, StatusTop, innerWidth, lineHeight);
  ProgLabel->setGeometry(ControlLeft, InfoTop, innerWidth, lineHeight);
  pbStatus->setGeometry(ControlLeft, BarTop, innerWidth, BarHeight);
  btnCancel->resize(ButtonWidth, ButtonHeight);
  CentreCancelButton();
}
