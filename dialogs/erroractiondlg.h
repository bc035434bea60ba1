// The error-action dialog: which kinds of error leave out the action that follows the backups
// (such as shutting down). The answer is a mask of five bits, passed to Quillory as the option
// "erractions":
//
//   1  task file not found           4  source directory not found     16  other errors
//   2  destination not accessible    8  invalid task configuration
//
// Translated in the program's default text domain. GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

class QCheckBox;
class QGroupBox;
class QPushButton;

class TErrorActionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TErrorActionDialog(QWidget *Parent = nullptr);

  // Places the form at APos (PlaceForm), captions the group "No <SubAction> on these errors",
  // checks each box whose bit is set in CheckMask and runs modally. On OK CheckMask becomes the
  // mask of the checked boxes and the result is true; otherwise CheckMask is unchanged.
  bool Execute(QPoint APos, const QString &SubAction, int &CheckMask);

  QGroupBox *gbSettings;
  QCheckBox *cbErr1;
  QCheckBox *cbErr2;
  QCheckBox *cbErr4;
  QCheckBox *cbErr8;
  QCheckBox *cbErr16;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  // Design measures in pixels at 96 pixels per inch.
  static constexpr int DesignClientWidth = 326;
  static constexpr int DesignClientHeight = 181;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  // The boxes in the order of their bits.
  QList<QCheckBox *> Boxes() const;
};

// Runs a TErrorActionDialog made for this call.
bool ExecuteErrorActionDialog(QPoint APos, const QString &SubAction, int &CheckMask);
