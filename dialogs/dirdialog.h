// The folder picker: a folder tree with root buttons (home, desktop, documents, the whole file
// system, the mounted volumes), an optional list of the files of the selected folder, the chosen
// folder with its history of 15, the free space of its volume, new folders and deleting a folder
// to the trash or for good. Zip archives are files here, listed among the files.
//
// One picker lives per program: made on the first ExecuteDirDialog, kept until the program ends
// (or FreeDirDialog); its geometry, history and file-view choice are written to the settings
// file at every close. The logic without widgets is in dirpicker.h. GUI thread only.
#pragma once

#include "dialogs/dirpicker.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeView;

// Sets the settings file and section of the picker; programs call it once before the first
// ExecuteDirDialog.
void InitDirDialog(const QString &IniName, const QString &Section);

// Lets the user choose a folder. ATitle is the caption; Hidden shows hidden folders and files;
// FileView offers the file list; HomeDir is the default folder (the "Go to default folder"
// button). Dir is the folder to start at and, on OK, receives the chosen folder with a trailing
// "/"; true then. Cancel leaves Dir unchanged and gives false. Zip archives are always listed
// as files (ZipAsFiles is kept for the callers; the picker never browses into archives).
bool ExecuteDirDialog(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                      const QString &HomeDir, QString &Dir);
bool ExecuteDirDialog(const QString &ATitle, bool Hidden, bool FileView, const QString &HomeDir,
                      QString &Dir);

// How the picker opens.
struct TDirDialogOptions {
  bool Hidden = false;    // hidden folders and files are shown
  bool FileView = false;  // the file list is offered
  // The caller makes the folder: a folder that does not exist yet may be chosen (an absolute
  // path, "~/" for the home folder, whose nearest existing folder is a folder), and the picker
  // opens with the focus in its folder field, its text selected, so a typed path replaces it.
  bool NewFolder = false;
};
bool ExecuteDirDialog(const QString &ATitle, const TDirDialogOptions &Options,
                      const QString &HomeDir, QString &Dir);

class TShellDirDialog;
// The picker while it lives, else nullptr; FreeDirDialog frees it (the program's end does too).
TShellDirDialog *DirDialog();
void FreeDirDialog();

class TShellDirDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShellDirDialog(QWidget *Parent = nullptr);

  // See ExecuteDirDialog.
  bool Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
               const QString &HomeDir, QString &Dir);
  bool Execute(const QString &ATitle, const TDirDialogOptions &Options, const QString &HomeDir,
               QString &Dir);
  // Remembers the settings file and section and reads them when the file exists.
  void LoadFromIni(const QString &IniName, const QString &Section);
  // Puts the form's top left corner at (50, 50).
  void ResetPosition();

  // Shows Dir (see ResolveStartFolder) in the tree and the combo box.
  void ShowDirectory(const QString &Dir);
  // The folder selected in the tree (empty without one).
  QString SelectedFolder() const;
  // Sets the tree's root to a place of the root buttons (a volume by its folder).
  void SetRoot(TDirRoot Root, const QString &VolumeFolder = QString());
  TDirRoot Root() const { return FRoot; }
  // The history, most recent first.
  const QStringList &History() const { return FSettings.History; }

  // Toolbar actions (the buttons, the menu and the keys run these).
  void spbHomeClick();
  void spbUpClick();
  void spbNewClick();
  void itmDeleteClick();

  // Components.
  QWidget *PanelLeft;
  QWidget *panRoot;
  QToolButton *spbUser;
  QToolButton *spbDesktop;
  QToolButton *spbMyFiles;
  QToolButton *spbComputer;
  QToolButton *spbNetwork;  // the mounted volumes (a menu)
  QMenu *VolumeMenu;
  QTreeView *ShellTreeView;
  QFileSystemModel *TreeModel;
  QWidget *PanelRight;
  QTreeView *ShellListView;
  QFileSystemModel *ListModel;
  QSplitter *Splitter;
  QWidget *Panel1;
  QLabel *Label1;
  QCheckBox *cbxFiles;
  QToolButton *spbHome;
  QToolButton *spbUp;
  QToolButton *spbNew;
  QComboBox *cbxSelectedDir;
  QLabel *laVolHint;
  QPushButton *btbOK;
  QPushButton *btbCancel;
  QMenu *PopupMenu;

 protected:
  void showEvent(QShowEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  // A path typed while the folder tree has the focus ("/" or "~" first) goes to the folder
  // field instead of the tree's search by name.
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  // OK only closes the form for an existing folder, whatever asked for it.
  void done(int Result) override;

 private:
  void SaveToIni();
  // The folder the field's text names ("~/" expanded) and whether OK may take it.
  QString FieldFolder() const;
  bool Selectable() const;
  // Why OK may not take the field's folder, empty when it may.
  QString NotSelectableReason() const;
  void ShowFileView(bool Show);
  void TreeSelectionChanged();
  void ComboTextChanged(const QString &Text);
  void UpdateOk();
  void SetTreePath(const QString &Dir);
  // Selects Dir in the tree, under the whole file system when it is not below the root.
  void GoToFolder(const QString &Dir);
  // Puts the button of the current root down.
  void CheckRootButton();
  void RefreshSelected();
  void ReloadCombo();

  QString FDefaultDir;
  QString FIniName;
  QString FIniSection;
  TDirDialogSettings FSettings;
  TDirRoot FRoot = drComputer;
  QString FRootFolder = QStringLiteral("/");
  bool FFileView = false;
  bool FNewFolder = false;
  bool FUpdating = false;
  bool FHintIsReason = false;  // the hint line says why OK is disabled
  // The selected folder while the tree model removes rows (see the constructor).
  QString FKeptFolder;
};
