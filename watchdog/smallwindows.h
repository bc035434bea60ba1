// Kavrin's small windows: the start screen shown when it starts in the background, the hint
// window of the destination warning (non-modal, closing itself after a delay), the information
// window opened from the notification-area icon, the read-only view of a task's filters, and the
// dialog that picks one entry of a list.
#pragma once

#include "watchdog/montask.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

// A list that pops up at Pos (screen coordinates) and closes, like any popup, on Escape, on a
// click outside and on choosing an entry. It deletes itself when closed.
QListWidget *ShowPopupList(QWidget *Parent, const QStringList &Items, QPoint Pos);

// A borderless picture with the version, at the centre of the primary screen.
class TStartScreen : public QWidget {
 public:
  explicit TStartScreen(QWidget *Parent = nullptr);
  void ShowMsg(const QString &VersInfo);

 private:
  QLabel *lblVers;
};

// HintType: 0 information, 1 warning, 2 error, 3 question, 4 no icon.
class TShowHintWindow : public QDialog {
 public:
  explicit TShowHintWindow(QWidget *Parent = nullptr);
  // Shows the text without waiting (nothing for an empty text); Delay > 0 closes it after that
  // many seconds. APos as PlaceForm takes it.
  void Execute(QPoint APos, int HintType, const QString &ATitle, const QString &AHint, int Delay);
  QString Text() const;

 private:
  QLabel *imgIcon, *stInfo;
  QTimer *FTimer;
};
// The one hint window of the program, made on first use.
void ShowHintWindow(QPoint APos, int HintType, const QString &ATitle, const QString &AHint,
                    int Delay);

// The results of the information window: closed, "Edit monitoring", start an immediate backup.
inline constexpr int InfoClosed = 2, InfoOpen = 6, InfoStart = 11;

class TShowInfoDialog : public QDialog {
 public:
  explicit TShowInfoDialog(QWidget *Parent = nullptr);
  // Sets up the dialog; with BottomRight APos is its bottom-right corner. GetFileList fills the
  // list of pending files (unset: no list and no start buttons).
  void Prepare(const QString &Titel, const QString &InfoText, const QString &ButtonText,
               QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
               std::function<void(QStringList &)> GetFileList);
  void ShowStatus(const QString &TimeStatus, const QString &FileStatus);
  QStringList FileList() const;
  // What "Show files" does: the pending files in a popup list beside the button, which closes
  // itself (ShowPopupList).
  QListWidget *ShowFileList();
  // The status lines that show (the countdown and the pending files), and the texts of the
  // buttons that show, in their order.
  QStringList ShownStatus() const;
  QStringList ShownButtons() const;

 protected:
  void showEvent(QShowEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  // Moves the dialog, of the client size Client, to its anchor inside the work area.
  void Place(QSize Client);

  QLabel *imInfo, *laInfo, *laStatus, *laFiles;
  QPushButton *btOpen, *btShowList, *btStart, *btClose;
  std::function<void(QStringList &)> FGetFileList;
  QPoint FAnchor{-1, -1};
  bool FBottomRight = false;
  QSize FPlacedSize;
};
// Runs the information window modally; while it is open UpdateInfoStatus reaches it.
int ShowInfoDialog(const QString &Titel, const QString &InfoText, const QString &ButtonText,
                   QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                   std::function<void(QStringList &)> GetFileList);
void UpdateInfoStatus(const QString &TimeStatus, const QString &FileStatus);
TShowInfoDialog *OpenInfoDialog();

class TShowFilterDialog : public QDialog {
 public:
  explicit TShowFilterDialog(QWidget *Parent = nullptr);
  // Fills the dialog from the filter (Execute shows it modally afterwards).
  void Fill(const TMonFilter &Filter);
  void Execute(const TMonFilter &Filter);

  // What the dialog shows: the captions of the lists, whether the note on regular expressions
  // shows, and the entries of each list.
  QString SubDirsCaption() const;
  QString DirFilterCaption() const;
  QString FileExtCaption() const;
  bool RegularNoteShown() const;
  QStringList SubDirs() const;
  QStringList DirFilters() const;
  QStringList FileFilters() const;
  QStringList FileExts() const;

 private:
  QLabel *laSubDirs, *laDirFilt, *laFileExt, *laRegular;
  QListWidget *lbSubDirs, *lbDirFilt, *lbFileFilt, *lbFileExt;
};

class TSelectListItemDialog : public QDialog {
 public:
  explicit TSelectListItemDialog(QWidget *Parent = nullptr);
  void Prepare(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &SList);
  // The chosen entry's index, -1 when cancelled or nothing is chosen.
  int Execute(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &SList);
  int Selected() const;

 private:
  QLabel *lbDesc;
  QListWidget *lbxStringList;
};
