// The rules for comparing file times: the tolerance in seconds and whether a difference of
// exactly one hour (summer and winter time) counts as equal; with the backup form also the
// compare mode.
#pragma once

#include <QDialog>
#include <QPoint>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QWidget;
class TNumUpDown;
class TRangeEdit;

// Compare modes: 0 newer time stamps, 1 differing time stamps, 2 differing time stamps or
// sizes, 3 differing sizes only.
class TTimeCompareDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TTimeCompareDialog(QWidget *Parent = nullptr);

  // Pos with a negative coordinate centres the form on the screen; otherwise its top-left corner
  // goes there (moved up by its height with BottomPos) inside the work area. Without IsBackup
  // the compare modes are hidden and AMode becomes 0. Cancel returns false and changes nothing;
  // OK stores the tolerance, the flag and the mode.
  bool Execute(QPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int &AMode, int &ADiff,
               bool &ADlSt);
  // The restore program's form: no compare modes.
  bool Execute(QPoint Pos, int &ADiff, bool &ADlSt);

  QWidget *pnTop;
  QGroupBox *gbMode;
  QRadioButton *rbNewer, *rbExact, *rbTimeSize, *rbSizeOnly;
  QWidget *pnCenter;
  QGroupBox *gbTime;
  TRangeEdit *reTimeDiff;
  TNumUpDown *udTimeDiff;
  QCheckBox *cbDstIgnore;
  QPushButton *OKBtn, *CancelBtn;
};
