// The mail delivery-status window: the outcome of a test mail with an icon, and the SMTP
// protocol log, which "Show" opens in the shared log viewer and "Delete" removes after asking.
// GUI thread only.
#pragma once

#include "core/gui/imagelist.h"
#include "dialogs/selectdlg.h"

#include <QDialog>
#include <QString>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

// Opens a log file in the shared log viewer with a window title.
using TMailLogViewer = std::function<void(const QString &Title, const QString &LogFile)>;

class TMailTestDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TMailTestDialog(QWidget *Parent = nullptr);

  // Shows ACaption with the icon of DlgType (none for mtCustom) and keeps ALogFile for the log
  // buttons; the window fits the text. Modal; always true.
  bool Execute(const QString &ACaption, const QString &ALogFile, TMsgDlgType DlgType);

  // The viewer "Show" opens the log in; while none is set the button is disabled.
  void SetLogViewer(TMailLogViewer Viewer);
  const QString &LogFile() const { return FLogFile; }

  QLabel *imgIcon;
  QLabel *stInfo;
  QPushButton *OKBtn;
  QGroupBox *gbLog;
  QPushButton *btShow;
  QPushButton *btDelete;
  TImageList ilIcons{32, 32};  // 0 warning, 1 error, 2 information, 3 confirmation

  // Design measures at 96 pixels per inch.
  static constexpr int IconLeft = 10;
  static constexpr int TextTop = 12;
  static constexpr int TextGap = 10;   // between icon and text
  static constexpr int RightGap = 20;  // right of the text
  static constexpr int GroupHeight = 56;

 private:
  void ShowClick();
  void DeleteClick();

  TMailLogViewer FLogViewer;
  QString FLogFile;
};

// Sets the viewer of the status window's "Show" button; the window takes it at every
// ShowMailTestDialog. Until it is set, the shared text viewer shows the log (modal, from the
// first line).
void SetMailLogViewer(TMailLogViewer Viewer);
// The viewer set now (the shared text viewer until one is set).
TMailLogViewer MailLogViewer();

// Runs the status window (made on the first call and kept until the application ends) with
// ACaption, the log file ALogFile and the icon of DlgType; returns true.
bool ShowMailTestDialog(const QString &ACaption, const QString &ALogFile, TMsgDlgType DlgType);

// The window ShowMailTestDialog keeps, or nullptr before its first call.
TMailTestDialog *MailTestDialog();
