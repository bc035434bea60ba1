// A short message with an icon and, on request, a list of details: the restore operations
// report the errors of a run with it.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

enum TInfoIcon { iiInfo, iiError };

class TDetailInfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TDetailInfoDialog(QWidget *Parent = nullptr);

  // Places the form at APos, shows Info with the icon, the details hidden; a non-empty Title
  // becomes the caption. Modal.
  int Execute(QPoint APos, const QString &Title, const QString &Info, TInfoIcon InfoIcon,
              const QStringList &Details);
  // Shows or hides the details (94 pixels of list below the top panel).
  void btDetailsClick();

  QWidget *pnTop;
  QLabel *imIcon;
  QLabel *laInfo;
  QPushButton *btDetails;
  QPushButton *OKBtn;
  QListWidget *lbDetails;
  bool ShowDetails = false;

  // Height of the details list while shown, at 96 pixels per inch.
  static constexpr int DetailsHeight = 94;

 private:
  void Arrange();
};

// Shows the detail dialog modally on a form made for the call.
void ShowDetailInfo(QPoint APos, const QString &Title, const QString &Info, TInfoIcon InfoIcon,
                    const QStringList &Details);
