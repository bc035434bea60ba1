// Own-painted progress controls and the status window of long operations on the GUI thread.
//
// TCustomProgress is an animated barber pole of slanted stripes driven by a timer; controls
// derived from it (such as a clock-style progress) paint their own face and reuse its timer,
// colours and counters. TNewProgressBar is a bar with a normal (proportional), a bouncing and a
// running display. TStatusWindow is a small non-modal window with a status line, an information
// line, a TNewProgressBar and an optional "Cancel" button.
//
// Colours are class-library colours (TColor, core/gui/styles.h): plain colours are painted as they
// are, system colours come from the palette of the active style.
//
// GUI thread only: the animations move while the event loop runs.
#pragma once

#include "core/gui/styles.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;
class QPushButton;
class QTimer;

// How the animation of a progress control runs: on its timer, not at all, or one step every
// (Interval + 1) calls of Nudge.
enum TProgressStatus { psOn, psOff, psNudge };

// The displays of TNewProgressBar: a bar filled in proportion to Position; a block that runs
// back and forth; a block that runs from left to right and starts again.
enum TNewProgressBarStyle { npsNormal, npsReverse, npsContinuous };

class TCustomProgress;
// Called after each animation step with the control that moved.
using TProgressNotifyEvent = std::function<void(TCustomProgress *Sender)>;

class TCustomProgress : public QWidget {
  Q_OBJECT

 public:
  explicit TCustomProgress(QWidget *AOwner = nullptr);
  ~TCustomProgress() override;

  QSize sizeHint() const override;

  // Start: status psOn; Stop: status psOff.
  void Start();
  void Stop();
  // In psNudge: counts the call; the call after Interval counted ones performs one step.
  void Nudge();
  // Stops (Paused) or runs the timer without changing the status.
  void Pause(bool Paused);

  TProgressStatus Status() const { return FProgressStatus; }
  // Nothing happens when the status is unchanged; otherwise the timer runs only for psOn, the
  // nudge counter restarts for psNudge, and the control repaints.
  void SetStatus(TProgressStatus Value);

  TColor ForeColor() const { return FProgressForeColor; }
  void SetForeColor(TColor Value);
  TColor BackColor() const { return FProgressBackColor; }
  void SetBackColor(TColor Value);
  // Milliseconds between timer steps; in psNudge the number of Nudge calls counted per step.
  int Interval() const { return FProgressInterval; }
  void SetInterval(int Value);

  TProgressNotifyEvent OnIncrement;

  // The animation state: the stripe offset in pixels (derived controls give it their own
  // meaning), the step per tick, and whether the timer runs.
  int ProgressCurrent() const { return FProgressCurrent; }
  int Increment() const { return FIncr; }
  bool TimerActive() const;

 protected:
  // Paints the control's face; the base paints the barber pole.
  virtual void Paint(QPainter &Canvas);
  // One animation step: the offset advances by the increment, OnIncrement runs, and the control
  // repaints.
  void ProgressTimerTick();
  // The colour to paint a class-library colour with.
  static QColor PaintColor(TColor Color);

  void paintEvent(QPaintEvent *Event) override;

  TProgressStatus FProgressStatus = psOff;
  QTimer *FProgressTimer;
  TColor FProgressForeColor = 0xFF0000;  // blue
  TColor FProgressBackColor = 0x0000FF;  // red
  int FProgressInterval = 10;
  int FProgressCurrent = 0;
  int FIncr = 2;
  int NudgeCounter = 0;
};

class TNewProgressBar : public TCustomProgress {
  Q_OBJECT

 public:
  explicit TNewProgressBar(QWidget *AOwner = nullptr);

  QSize sizeHint() const override;

  // npsNormal: position 0 and status psOff. The moving styles: status psOn with the block at
  // its start (npsReverse: moving forward from 0; npsContinuous: at BarWidth div 10). Repaints.
  void Reset();

  // Each writer repaints when the value changes. BackColor is the inherited one.
  TColor BarColor() const { return FProgressForeColor; }
  void SetBarColor(TColor Value) { SetForeColor(Value); }
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int Value);
  int Border() const { return FBorder; }
  void SetBorder(int Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  void SetIncrement(int Value);  // the step of the moving block per tick (Increment)
  int Max() const { return FMax; }
  void SetMax(int Value);
  int Min() const { return FMin; }
  void SetMin(int Value);
  // Not clamped: a position outside Min..Max is painted as it is.
  int Position() const { return FPosition; }
  void SetPosition(int Value);
  TNewProgressBarStyle Style() const { return FStyle; }
  // A change of style resets the display (Reset).
  void SetStyle(TNewProgressBarStyle Value);
  // Takes the background from the control's own (the parent's) colour.
  bool Transparent() const { return FTrans; }
  void SetTransparent(bool Value);

  // The inner margin of the filled area for the current border and height.
  int Margin() const;
  // Direction of the bouncing block (npsReverse).
  bool BarForward() const { return FBarFwd; }

 protected:
  void Paint(QPainter &Canvas) override;

 private:
  int FBarWidth = 50;
  int FBorder = 1;
  bool FBarFwd = true;
  bool FFlat = true;
  bool FTrans = true;
  TNewProgressBarStyle FStyle = npsNormal;
  int FPosition = 0;
  int FMin = 0;
  int FMax = 100;
};

// The status window of long operations: the operation calls ShowStatus once (and again to
// change the title or text), sets Status, Info and Progress while it runs, lets the event loop
// run, polls Stopped, and hides the window when done.
class TStatusWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TStatusWindow(QWidget *Parent = nullptr);

  // Shows the window at APos (see PlaceForm) or updates the visible window: with AllowBreak the
  // "Cancel" button; the caption becomes Titel when the window was hidden or Titel is not empty;
  // the status line becomes Stat as given, the information line is emptied. On a hidden window
  // AInterval > 0 runs the bar as a moving block with that interval, AInterval < 0 shows a
  // normal bar at 0, and 0 hides the bar. Stopped is cleared.
  void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                  int AInterval);

  // The status and information lines, shortened (MinimizeName) to the width of the bar.
  void SetStatus(const QString &Value);
  void SetInfo(const QString &Value);
  // Clamped to the bar's Min..Max.
  void SetProgress(int Value);

  // Set when the user pressed "Cancel"; the running operation polls it.
  bool Stopped() const { return FStopped; }
  void SetStopped(bool Value) { FStopped = Value; }

  QLabel *StatusLabel;
  QLabel *ProgLabel;
  TNewProgressBar *pbStatus;
  QPushButton *btnCancel;

  // Design measures in pixels at 96 dpi.
  static constexpr int DesignClientWidth = 441;
  static constexpr int DesignClientHeight = 106;
  static constexpr int ControlLeft = 10;
  static constexpr int StatusTop = 10;
  static constexpr int InfoTop = 28;
  static constexpr int BarTop = 45;
  static constexpr int BarHeight = 11;
  static constexpr int ButtonTop = 70;
  static constexpr int ButtonWidth = 96;
  static constexpr int ButtonHeight = 31;

 protected:
  void showEvent(QShowEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  // Escape presses "Cancel" when it is shown; the window never closes by Escape.
  void reject() override;

 private:
  void btnCancelClick();
  void CentreCancelButton();
  QString FitToBar(const QString &Text) const;

  bool FStopped = false;
};
