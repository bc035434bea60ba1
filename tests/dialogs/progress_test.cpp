/*
 * Tests the animated progress controls and the status window built on them. TProbe subclasses the
 * controls so that painting and the timer step can be driven directly, and Render paints a face
 * into an image whose pixels the tests read. The TCustomProgress tests cover how status changes
 * repaint, pausing, stepping by Nudge, and the stripes' movement and wrap. The TNewProgressBar
 * tests cover defaults, style resets, margins, proportional fill, the reverse and continuous
 * blocks, and palettes under the light and dark styles. The TStatusWindow tests cover what
 * ShowStatus sets up for visible and hidden windows, and how the window can be cancelled.
 */
#include "dialogs/progress.h"

#include "core/gui/styles.h"

#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

// Exposes the painting and the animation step, and counts the paints.
template <class TBase>
class TProbe : public TBase {
 public:
  using TBase::TBase;
  using TBase::Paint;
  using TBase::ProgressTimerTick;
  // The number of times Paint has run, counting both real paint events and Render calls.
  int Paints = 0;

  // The face painted into an image of the control's size (at least 1 x 1).
  QImage Render()
  {
    // A zero width or height is raised to 1, so the zero-size tests still get a canvas to paint
    // on.
    QImage image(std::max(this->width(), 1), std::max(this->height(), 1),
                 QImage::Format_RGB32);
    // A magenta background makes any pixel that Paint leaves untouched different from the red and
    // green used by the tests.
    image.fill(Qt::magenta);
    QPainter canvas(&image);
    Paint(canvas);
    return image;
  }

 protected:
  void Paint(QPainter &Canvas) override
  {
    ++Paints;
    TBase::Paint(Canvas);
  }
};

using TProgressProbe = TProbe<TCustomProgress>;
using TBarProbe = TProbe<TNewProgressBar>;

// The RGB value of a plain class-library colour (0x00BBGGRR).
QRgb Rgb(TColor Color)
{
  // The class-library colour keeps red in its low byte, so Red below is 0x0000FF.
  return TColorToQColor(Color).rgb();
}

constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;

// A shown control whose pending paints have been done.
template <class T>
void ShowSettled(T &Control)
{
  // After the window is exposed, the remaining events are processed, so paint counts taken
  // afterwards start from a quiet control.
  Control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Control));
  QApplication::processEvents();
}

}  // namespace

// ---- TCustomProgress ------------------------------------------------------------------------

TEST(CustomProgressTest, StatusChangesRepaintOnlyWhenTheStatusChanges)
{
  // Before anything is shown, the control has its default size, is off, and has no timer running.
  TProgressProbe progress;
  EXPECT_EQ(progress.size(), QSize(150, 14));
  EXPECT_EQ(progress.Status(), psOff);
  EXPECT_FALSE(progress.TimerActive());
  ShowSettled(progress);

  int paints = progress.Paints;
  progress.Stop();
  QApplication::processEvents();
  EXPECT_EQ(progress.Paints, paints) << "Stop on a stopped control repaints";

  progress.Start();
  QApplication::processEvents();
  EXPECT_TRUE(progress.TimerActive());
  EXPECT_GT(progress.Paints, paints);

  progress.Pause(true);  // so that only the status change could repaint
  paints = progress.Paints;
  progress.Start();
  QApplication::processEvents();
  EXPECT_EQ(progress.Paints, paints) << "a second Start repaints";
  EXPECT_FALSE(progress.TimerActive()) << "a second Start restarts the timer";

  // Entering psNudge stops the timer, because steps then come from Nudge calls; Stop returns the
  // control to psOff from here as well.
  progress.SetStatus(psNudge);
  EXPECT_FALSE(progress.TimerActive());
  progress.Stop();
  EXPECT_EQ(progress.Status(), psOff);
}

TEST(CustomProgressTest, PauseHoldsTheAnimationAndKeepsTheStatus)
{
  TProgressProbe progress;
  int steps = 0;
  progress.OnIncrement = [&](TCustomProgress *Sender) {
    EXPECT_EQ(Sender, &progress);
    ++steps;
  };
  // A 5 ms interval makes steps come quickly, while the 10 s wait only bounds a slow run.
  progress.SetInterval(5);
  progress.Start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return steps > 0; }, 10000));

  progress.Pause(true);
  EXPECT_EQ(progress.Status(), psOn);
  const int held = steps;
  QTest::qWait(60);  // a dozen intervals without a step
  EXPECT_EQ(steps, held);

  progress.Pause(false);
  EXPECT_EQ(progress.Status(), psOn);
  EXPECT_TRUE(QTest::qWaitFor([&] { return steps > held; }, 10000));
}

TEST(CustomProgressTest, NudgeStepsOnceEveryIntervalPlusOneCalls)
{
  TProgressProbe progress;
  int steps = 0;
  progress.OnIncrement = [&](TCustomProgress *) { ++steps; };

  // Outside psNudge, Nudge is ignored no matter how often it is called.
  for (int i = 0; i < 30; ++i)
    progress.Nudge();
  EXPECT_EQ(steps, 0) << "Nudge outside psNudge";

  progress.SetStatus(psNudge);
  for (int i = 0; i < 10; ++i)
    progress.Nudge();
  EXPECT_EQ(steps, 0);
  // With the default interval, the eleventh call makes one step, moving the offset to 2.
  progress.Nudge();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(progress.ProgressCurrent(), 2);
  for (int i = 0; i < 11; ++i)
    progress.Nudge();
  EXPECT_EQ(steps, 2);

  // Leaving and entering psNudge restarts the count.
  for (int i = 0; i < 5; ++i)
    progress.Nudge();
  // The five nudges counted so far are dropped by Stop and the new psNudge, so ten more calls give
  // no step.
  progress.Stop();
  progress.SetStatus(psNudge);
  for (int i = 0; i < 10; ++i)
    progress.Nudge();
  EXPECT_EQ(steps, 2);
}

TEST(CustomProgressTest, StripesMoveByTheIncrementAndWrapAtTwiceTheHeight)
{
  TProgressProbe progress;
  progress.SetForeColor(Red);
  progress.SetBackColor(Green);
  progress.resize(60, 10);
  const QImage first = progress.Render();
  SaveArtefact(first, QStringLiteral("progress-barberpole"));

  // Row 5 of a 10-pixel pole: the stripes slant left by half their height there, so the one
  // whose top runs from 10 to 20 covers 5..15, the next 25..35.
  const auto stripeAt = [](const QImage &Image, int X) { return Image.pixel(X, 5) == Rgb(Red); };
  EXPECT_TRUE(stripeAt(first, 10));
  EXPECT_FALSE(stripeAt(first, 20));
  EXPECT_TRUE(stripeAt(first, 30));

  for (int i = 0; i < 4; ++i)
    progress.ProgressTimerTick();  // 8 pixels to the right
  const QImage moved = progress.Render();
  // Column x of the first image is compared with column x + 8 of the moved one, over the columns
  // where both lie inside the 60-pixel width.
  for (int x = 1; x + 8 < 59; ++x)
    EXPECT_EQ(stripeAt(first, x), stripeAt(moved, x + 8)) << "x = " << x;

  for (int i = 0; i < 6; ++i)
    progress.ProgressTimerTick();  // offset 20 = 2 x height
  progress.Render();
  EXPECT_EQ(progress.ProgressCurrent(), 0);
}

TEST(CustomProgressTest, ZeroHeightPaintsWithoutStripes)
{
  TProgressProbe progress;
  // At height 0 the stripe period is 0, so a tick followed by a paint must reset the offset
  // without dividing by it.
  progress.resize(40, 0);
  progress.ProgressTimerTick();
  progress.Render();
  EXPECT_EQ(progress.ProgressCurrent(), 0);
}

// ---- TNewProgressBar ------------------------------------------------------------------------

TEST(NewProgressBarTest, StartsAsAnIdleNormalBar)
{
  TBarProbe bar;
  EXPECT_EQ(bar.size(), QSize(151, 11));
  EXPECT_EQ(bar.Style(), npsNormal);
  EXPECT_EQ(bar.Status(), psOff);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.BarColor(), TColor(0xA07000));
  EXPECT_EQ(bar.BackColor(), clBtnFace);
  EXPECT_TRUE(bar.Transparent());
  EXPECT_TRUE(bar.Flat());
}

TEST(NewProgressBarTest, StyleChangesReset)
{
  TBarProbe bar;
  // Setting the style the bar already has resets nothing, so the position stays at 40.
  bar.SetPosition(40);
  bar.SetStyle(npsNormal);
  EXPECT_EQ(bar.Position(), 40) << "setting the current style resets";

  // The reverse style starts the animation from offset 0.
  bar.SetStyle(npsReverse);
  EXPECT_EQ(bar.Status(), psOn);
  EXPECT_TRUE(bar.TimerActive());
  EXPECT_EQ(bar.ProgressCurrent(), 0);

  // Going back to the normal style clears the position, stops the timer, and sets the status to
  // off.
  bar.SetStyle(npsNormal);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.Status(), psOff);
  EXPECT_FALSE(bar.TimerActive());

  // The continuous style starts its offset at BarWidth / 10.
  bar.SetStyle(npsContinuous);
  EXPECT_EQ(bar.ProgressCurrent(), bar.BarWidth() / 10);
  EXPECT_TRUE(bar.TimerActive());
}

TEST(NewProgressBarTest, MarginFollowsBorderAndHeight)
{
  struct TCase {
    int Border, Height, Margin;
  } const cases[] = {{0, 11, 1}, {1, 11, 2}, {10, 11, 4}, {0, 2, 1}, {0, 1, -1}, {3, 0, -1}};
  TBarProbe bar;
  // A single bar is reused, so each case sets both the border and the height before reading the
  // margin.
  for (const TCase &c : cases) {
    bar.SetBorder(c.Border);
    bar.resize(100, c.Height);
    EXPECT_EQ(bar.Margin(), c.Margin) << "border " << c.Border << ", height " << c.Height;
  }
}

namespace {

// A 100 x 12 bar in plain colours: red on green, border 2 (margin 3).
struct TPlainBar : TBarProbe {
  // An opaque bar paints its own green background, so unfilled columns read green rather than
  // magenta.
  TPlainBar()
  {
    resize(100, 12);
    SetBarColor(Red);
    SetBackColor(Green);
    SetTransparent(false);
    SetBorder(2);
  }
  // The filled columns of the middle row, as [first, last] (-1, -1 when none).
  std::pair<int, int> Filled()
  {
    const QImage image = Render();
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, image.height() / 2) == Rgb(Red)) {
        if (first < 0)
          first = x;
        last = x;
      }
    return {first, last};
  }
};

}  // namespace

TEST(NewProgressBarTest, NormalBarFillsInProportionAndPaintsOutOfRangeAsGiven)
{
  // Inside margins of 3, a 100-pixel bar has 94 columns; half of them are 47, i.e. columns 3 to
  // 49. The case 10..20 at 15 is also halfway.
  struct TCase {
    int Min, Max, Position;
    std::pair<int, int> Filled;
  } const cases[] = {
      {0, 100, 100, {3, 96}},   // the width minus both margins
      {0, 100, 50, {3, 49}},    // 3 + 94 / 2
      {0, 100, 0, {-1, -1}},
      {0, 100, 150, {3, 99}},   // beyond Max: on up to the clip
      {0, 100, -20, {-1, -1}},  // below Min: nothing
      {50, 50, 50, {-1, -1}},   // Max = Min: nothing, no division
      {10, 20, 15, {3, 49}},
  };
  // A new bar for each case, so no range or position carries over from the case before.
  for (const TCase &c : cases) {
    TPlainBar bar;
    bar.SetMin(c.Min);
    bar.SetMax(c.Max);
    bar.SetPosition(c.Position);
    EXPECT_EQ(bar.Filled(), c.Filled)
        << c.Min << ".." << c.Max << " at " << c.Position;
  }

  TPlainBar bar;
  bar.SetPosition(70);
  const QImage image = bar.Render();
  // Column 0 holds the frame in the shadow colour, and column 1 is already the background.
  EXPECT_EQ(image.pixel(0, 6), TColorToQColor(clBtnShadow).rgb()) << "the frame";
  EXPECT_EQ(image.pixel(1, 6), Rgb(Green));
  SaveArtefact(image, QStringLiteral("progress-normal-70"));
}

TEST(NewProgressBarTest, ZeroSizesPaintWithoutDividing)
{
  TPlainBar bar;
  // Both the range (Max = Min = 0) and the height are zero; the test passes if painting neither
  // divides nor fills anything.
  bar.SetMax(0);
  bar.SetPosition(0);
  bar.resize(100, 0);
  EXPECT_EQ(bar.Filled(), std::make_pair(-1, -1));
  bar.SetMax(100);
  bar.SetPosition(100);
  // Zero width, and then 1 x 1, are only painted; the test checks that nothing goes wrong while
  // painting.
  bar.resize(0, 12);
  bar.Render();
  bar.resize(1, 1);
  bar.Render();
}

TEST(NewProgressBarTest, ReverseBlockBouncesAtTheEnds)
{
  TPlainBar bar;
  bar.SetBarWidth(20);
  bar.SetStyle(npsReverse);
  // The 20-pixel block starts at the left margin, columns 3 to 22, and moves 2 pixels per tick.
  EXPECT_EQ(bar.Filled(), std::make_pair(3, 22));
  bar.ProgressTimerTick();  // offset 2
  EXPECT_EQ(bar.Filled(), std::make_pair(5, 24));

  // The turn: offset 100 - 20 - 2 = 78 starts again from the right end.
  while (bar.ProgressCurrent() < 78)
    bar.ProgressTimerTick();
  // At offset 78 the block ends at column 96, the last one inside the margin (100 - 3 - 1), and
  // then turns.
  EXPECT_EQ(bar.Filled(), std::make_pair(77, 96));
  EXPECT_FALSE(bar.BarForward());
  // After the turn, each tick moves the block 2 pixels to the left.
  bar.ProgressTimerTick();
  EXPECT_EQ(bar.Filled(), std::make_pair(75, 94));
}

TEST(NewProgressBarTest, ContinuousBlockRunsInFromTheLeftAndOutAtTheRight)
{
  TPlainBar bar;
  bar.SetBarWidth(20);
  bar.SetStyle(npsContinuous);
  // The start offset is 20 / 10 = 2, and a block whose left edge is offset - 20 lies wholly left
  // of the visible columns.
  EXPECT_EQ(bar.Filled(), std::make_pair(-1, -1)) << "offset 2 lies inside the margin";
  for (int i = 0; i < 10; ++i)
    bar.ProgressTimerTick();  // offset 22
  // At offset 22 the block covers columns 2 to 21, and at offset 62 it covers columns 42 to 61.
  EXPECT_EQ(bar.Filled(), std::make_pair(2, 21)) << "left = offset - BarWidth once above 1";
  for (int i = 0; i < 20; ++i)
    bar.ProgressTimerTick();  // offset 62
  EXPECT_EQ(bar.Filled(), std::make_pair(42, 61));
  while (bar.ProgressCurrent() < 110)
    bar.ProgressTimerTick();  // past the right end: nothing left to see
  // At offset 110 the block would run from 90 to 109, but it is clipped at column 96.
  EXPECT_EQ(bar.Filled(), std::make_pair(90, 96));
  while (bar.ProgressCurrent() < 118)
    bar.ProgressTimerTick();
  // Painting at offset 118 sends the block back to its start offset.
  bar.Render();
  EXPECT_EQ(bar.ProgressCurrent(), 2) << "the block starts again at BarWidth div 10";
}

TEST(NewProgressBarTest, PaintsWithThePaletteOfTheActiveStyle)
{
  // Under the start style the control's colours; the transparent bar takes the parent's.
  QWidget parent;
  // A distinctive Window colour on the parent shows when the transparent bar paints the parent's
  // background.
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(10, 20, 30));
  parent.setPalette(palette);
  auto *bar = new TBarProbe(&parent);
  bar->resize(100, 12);
  bar->SetPosition(50);
  QImage image = bar->Render();
  // At position 50, column 80 is unfilled and column 20 is filled.
  EXPECT_EQ(image.pixel(80, 6), QColor(10, 20, 30).rgb());
  EXPECT_EQ(image.pixel(20, 6), Rgb(0xA07000));
  // An opaque bar paints clBtnFace instead of the parent's colour.
  bar->SetTransparent(false);
  image = bar->Render();
  EXPECT_EQ(image.pixel(80, 6), TColorToQColor(clBtnFace).rgb());
  SaveArtefact(image, QStringLiteral("progress-light"));

  // Under the dark style the style's panel colour; the combo box colour is too close to it, so
  // the bar keeps its own colour.
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  ASSERT_TRUE(ApplyDarkMode(true));
  image = bar->Render();
  const QPalette dark = DarkPalette();
  EXPECT_EQ(image.pixel(80, 6), dark.color(QPalette::Window).rgb());
  EXPECT_EQ(image.pixel(20, 6), Rgb(0xA07000));
  SaveArtefact(image, QStringLiteral("progress-dark"));
  // Turns the dark style off again, so later tests paint under the start style.
  EXPECT_TRUE(ApplyDarkMode(false));
}

// ---- TStatusWindow --------------------------------------------------------------------------

class StatusWindowTest : public testing::Test {
 protected:
  // Each test gets a new window; hiding it at the end also stops the bar's timer.
  void TearDown() override { Window.hide(); }
  TStatusWindow Window;
};

TEST_F(StatusWindowTest, ShowStatusShowsTheWindowWithBarAndCancelButton)
{
  EXPECT_EQ(Window.windowTitle(), QStringLiteral("Status"));
  Window.ShowStatus(QPoint(100, 80), QStringLiteral("Scanning directories"),
                    QStringLiteral("/home"), true, 10);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  EXPECT_EQ(Window.windowTitle(), QStringLiteral("Scanning directories"));
  EXPECT_EQ(Window.StatusLabel->text(), QStringLiteral("/home"));
  // With the cancel button the window is 106 pixels high, and without it 70.
  EXPECT_EQ(Window.height(), 106);
  EXPECT_TRUE(Window.btnCancel->isVisible());
  // The 96 x 31 button is centred horizontally at y 70, below the 421-pixel bar at y 45.
  EXPECT_EQ(Window.btnCancel->geometry(), QRect((Window.width() - 96) / 2, 70, 96, 31));
  EXPECT_TRUE(Window.pbStatus->isVisible());
  EXPECT_EQ(Window.pbStatus->Style(), npsContinuous);
  EXPECT_EQ(Window.pbStatus->Interval(), 10);
  EXPECT_TRUE(Window.pbStatus->TimerActive());
  EXPECT_EQ(Window.pbStatus->geometry(), QRect(10, 45, 421, 11));
  EXPECT_FALSE(Window.pbStatus->Transparent());
  EXPECT_EQ(Window.pbStatus->BackColor(), clBtnHighlight);

  Window.SetStatus(QStringLiteral("/home/ann/a rather long folder name/and another one/"
                                  "and a third long folder name/results.txt"));
  Window.SetInfo(QStringLiteral("1234 files"));
  QApplication::processEvents();
  const QString status = Window.StatusLabel->text();
  // The long path is shortened in the middle, keeping the leading separator and the file name,
  // until it fits the label width of 421 pixels.
  EXPECT_TRUE(status.startsWith(QStringLiteral("/.../"))) << status.toStdString();
  EXPECT_TRUE(status.endsWith(QStringLiteral("/results.txt")));
  EXPECT_LE(Window.StatusLabel->fontMetrics().horizontalAdvance(status), 421);
  EXPECT_EQ(Window.ProgLabel->text(), QStringLiteral("1234 files"));
  SaveArtefact(Window.grab().toImage(), QStringLiteral("statuswindow-running"));

  // The user cancels: the button and Escape set Stopped, the window stays.
  EXPECT_FALSE(Window.Stopped());
  // The button sets Stopped; resetting it lets Escape be checked on its own.
  QTest::mouseClick(Window.btnCancel, Qt::LeftButton);
  EXPECT_TRUE(Window.Stopped());
  Window.SetStopped(false);
  QTest::keyClick(&Window, Qt::Key_Escape);
  EXPECT_TRUE(Window.Stopped());
  EXPECT_TRUE(Window.isVisible());
}

TEST_F(StatusWindowTest, ShowStatusOnAVisibleWindowKeepsCaptionAndBar)
{
  Window.ShowStatus(QPoint(-1, -1), QStringLiteral("Restoring"), QStringLiteral("a"), true, 25);
  Window.SetInfo(QStringLiteral("info"));
  Window.SetStopped(true);
  // On a visible window an empty caption and interval 0 leave the caption and bar unchanged. The
  // info text and Stopped are cleared, and without cancel the window shrinks to 70.
  Window.ShowStatus(QPoint(-1, -1), QString(), QStringLiteral("b"), false, 0);
  EXPECT_EQ(Window.windowTitle(), QStringLiteral("Restoring"));
  EXPECT_EQ(Window.StatusLabel->text(), QStringLiteral("b"));
  EXPECT_TRUE(Window.ProgLabel->text().isEmpty());
  EXPECT_FALSE(Window.Stopped());
  EXPECT_TRUE(Window.pbStatus->isVisibleTo(&Window)) << "interval 0 on a visible window";
  EXPECT_EQ(Window.pbStatus->Style(), npsContinuous);
  EXPECT_EQ(Window.pbStatus->Interval(), 25);
  EXPECT_EQ(Window.height(), 70);
  EXPECT_FALSE(Window.btnCancel->isVisibleTo(&Window));
  SaveArtefact(Window.grab().toImage(), QStringLiteral("statuswindow-nocancel"));

  // Escape without the button does nothing.
  QTest::keyClick(&Window, Qt::Key_Escape);
  EXPECT_FALSE(Window.Stopped());
  EXPECT_TRUE(Window.isVisible());

  // A hidden window's bar stands still.
  Window.hide();
  EXPECT_FALSE(Window.pbStatus->TimerActive());
}

TEST_F(StatusWindowTest, IntervalChoosesTheBarOfAHiddenWindow)
{
  // On a hidden window interval 0 hides the bar, -1 shows a normal bar with no timer, and a
  // positive interval shows a running continuous bar.
  Window.ShowStatus(QPoint(-1, -1), QStringLiteral("Previews"), QString(), false, 0);
  EXPECT_FALSE(Window.pbStatus->isVisibleTo(&Window));
  Window.hide();

  Window.ShowStatus(QPoint(-1, -1), QString(), QString(), false, -1);
  EXPECT_TRUE(Window.windowTitle().isEmpty()) << "a hidden window takes even an empty title";
  EXPECT_TRUE(Window.pbStatus->isVisibleTo(&Window));
  EXPECT_EQ(Window.pbStatus->Style(), npsNormal);
  EXPECT_FALSE(Window.pbStatus->TimerActive());

  // SetProgress clamps to the bar's 0..100 range: 150 becomes 100 and -5 becomes 0.
  Window.SetProgress(150);
  EXPECT_EQ(Window.pbStatus->Position(), 100);
  Window.SetProgress(-5);
  EXPECT_EQ(Window.pbStatus->Position(), 0);
  Window.SetProgress(42);
  EXPECT_EQ(Window.pbStatus->Position(), 42);
  SaveArtefact(Window.grab().toImage(), QStringLiteral("statuswindow-normal-42"));
  Window.hide();

  Window.ShowStatus(QPoint(-1, -1), QString(), QString(), false, 5);
  EXPECT_EQ(Window.pbStatus->Style(), npsContinuous);
  EXPECT_TRUE(Window.pbStatus->TimerActive());
  Window.hide();
  // Showing the window again with the same continuous style restarts its timer, even though the
  // style itself does not change.
  Window.ShowStatus(QPoint(-1, -1), QString(), QString(), false, 5);
  EXPECT_TRUE(Window.pbStatus->TimerActive()) << "the same style runs again when shown again";
}
