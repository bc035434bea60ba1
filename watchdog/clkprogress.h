// A clock face that shows the time left to the next backup: the sector swept clockwise from
// twelve o'clock to the hand is drawn in ForeColor, the rest in BackColor; after each full turn
// the two colours change roles. Position counts Interval units per full turn; Kavrin moves the
// hand through Position only (the status stays psOff).
#pragma once

#include "dialogs/progress.h"

class TClkProgress : public TCustomProgress {
 public:
  explicit TClkProgress(QWidget *AOwner = nullptr);

  QSize sizeHint() const override;

  // Angle 0, first colour phase, repaint.
  void Reset();
  int Position() const;
  void SetPosition(int Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  // The hand's angle in degrees and the colour phase (for tests and the window).
  int Angle() const { return FProgressCurrent; }
  bool Toggle() const { return FToggle; }

  // Windows' MulDiv: A * B / C rounded to the nearest integer (halves away from zero); -1 for
  // C = 0.
  static int MulDiv(int A, int B, int C);

 protected:
  void Paint(QPainter &Canvas) override;

 private:
  bool FToggle = true;
  bool FFlat = true;
};
