// The restore program's main window: the directory page (folder tree and file list over the file
// system, the three restore modes, the unpack choices and the small buttons) and the frame of the
// zip page, above the common bottom panel (destination, overwrite rules, progress, the large
// buttons). The logic lives in the objects the window owns (TRestoreWindowState, TRestoreSettings,
// TOpenSelectedFile, TFileAssociations, TRestoreRunner, TZipPage); the window shows what they say
// and answers what they ask through the program layer's dialog prompts. The log button shows the
// restore log in the shared text viewer.
#pragma once

#include "engine/filters/textfilter.h"
#include "restore/commandline.h"
#include "restore/filelist.h"
#include "restore/openfile.h"
#include "restore/restorerunner.h"
#include "restore/settings.h"
#include "restore/windowstate.h"
#include "restore/zippage.h"

#include <QMainWindow>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;
class TDialogPrompts;
class TPrompts;
class TFilterDialog;
class TFolderBrowser;
class TStatusWindow;
class TZipItemView;
class TZipTreeModel;
class TShowFilePreview;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // IniName: the settings file; LogName: the restore log. The command line is applied to the
  // settings read from IniName. The questions and messages of the window and its logic go to
  // the common dialogs (tests answer them through the message hook and the modal driver).
  TMainForm(const QString &IniName, const QString &LogName, const QStringList &Params,
            QWidget *Parent = nullptr);
  ~TMainForm() override;

  // The steps of the start: the filter history, the mode and folder, the page.
  void FormShow();
  // Shows what the command line Params (relative names in CurrentDir) names, as at the start,
  // over what the window shows; nothing while a restore or a scan runs.
  void OpenCommandLine(const QStringList &Params, const QString &CurrentDir);
  // A restore, a folder scan or the reading of an archive goes on.
  bool Busy() const;
  // Writes the settings and the histories; the private temporary folder is removed. False when
  // they could not be written and the user chose to keep the window open (SaveSettingsOnClose).
  bool SaveSettings();
  // The command line asked for the dark style ("dark").
  bool DarkModeAsked() const { return Start.UseDarkMode; }
  // The tolerance of "only older" in seconds and whether a source exactly one hour newer counts
  // as equal (the time comparison dialog's settings).
  void SetTimeCompare(int Seconds, bool IgnoreDst);
  int TimeCompareSeconds() const { return DeltaTime; }
  // The zip page reads one archive per folder (the mode of the archive shown).
  bool ZipReadsPerFolder() const { return ZipDirMode; }
  // Where the window and its logic ask and tell the user: the window's dialogs.
  TPrompts &Questions() const;

  // ---- What a user does and sees ----
  // The pages: the zip page (the archive of the field is read when the page holds none; the
  // open dialog follows when it cannot be) and the directory page.
  void PressZipMode();
  void PressDirMode();
  bool ZipPageShown() const;

  // The directory page. Text typed into the source folder field; with Leave the field is left
  // (as by Return), which shows the folder typed.
  void TypeSourceFolder(const QString &Text, bool Leave = false);
  QString SourceFolderText() const;
  // The folder whose files the file list shows.
  QString ListedFolder() const;
  // The number of files the file list shows, and the paths of those selected in list order
  // (a member of an archive: archive path + "/" + its name in the archive).
  int ListedFileCount() const;
  QStringList SelectedListFiles() const;
  // The names the file list shows, top to bottom; the files of Names selected in it.
  QStringList ListedNames() const;
  void SelectListFiles(const QStringList &Names);
  // The folder tree (zip archives as folders while the tree holds them): the path of its current
  // item, the names of the items below the item of Path, and a click on the item of Path.
  QString TreeFolder() const;
  QStringList TreeFolderNames(const QString &Path) const;
  // Names the folders (or archives) a walk over the backup could not read, with their reasons,
  // under Title (empty: the number of folders); nothing for none.
  void ShowUnreadableFolders(const QList<TUnreadableFolder> &Folders,
                             const QString &Title = QString());
  void ClickTreeFolder(const QString &Path);
  // Clicks the radio button of a restore way (rmFiles, rmDirectory, rmSchedule); the way
  // checked, and the way whose settings show below the source.
  void ChooseRestoreMode(int Mode);
  int CheckedRestoreMode() const;
  int ShownSourcePage() const;
  // The check boxes "gz/gze" and "zip files" below the list, "Restore empty subdirectories".
  void SetGzUnpack(bool Value);
  bool GzUnpackChecked() const;
  void SetZipUnpack(bool Value);
  void SetEmptyDirs(bool Value);
  // The restore date of the schedule way, and its button "Set to today".
  void SetRestoreDate(const QDate &Date);
  QDate RestoreDate() const;
  void PressScheduleToday();
  // The Preview button of the shown way; whether any Preview button can be pressed.
  void PressPreview();
  bool PreviewEnabled() const;

  // The bottom panel: the destination field and its folder button, the option "Overwrite
  // write-protected files", the Restore (Stop) and log buttons, the progress bar.
  void SetTarget(const QString &Text);
  QString TargetText() const;
  void PressDest();
  bool DestEnabled() const;
  void SetOverwriteProtected(bool Value);
  bool OverwriteProtected() const;
  void PressRestore();
  bool RestoreEnabled() const;
  QString RestoreCaption() const;
  void PressLog();
  bool LogEnabled() const;
  // Whether the bar runs without a position (a scan searches).
  bool ProgressRunning() const;

  // The zip page: the archive field and its history, its open button and the two modes.
  void SetZipArchiveText(const QString &Text);
  QString ZipArchiveText() const;
  QStringList ZipArchiveHistory() const;
  void PressSelectArchive();
  void ChooseZipPerFolder(bool PerFolder);
  bool ZipPerFolderChecked() const;
  // The text of the tree's root, the count label and the names the list shows, top to bottom.
  QString ZipRootText() const;
  QString ZipCountText() const;
  QStringList ZipListedNames() const;
  // A folder chosen in the tree (its files show in the list); a row of the list made current.
  void ShowZipFolder(const TZipTreeNode *Node);
  void SetZipListCurrentRow(int Row);
  bool ZipFolderExpanded(const TZipTreeNode *Node) const;
  // The buttons below the tree and list.
  void PressExpandAll();
  void PressCollapseAll();
  void PressZipSelectAll();
  void PressZipSelectNone();
  void PressZipOpen();
  // Whether the buttons that act on a loaded archive (select all and none, reload, expand,
  // collapse) are enabled; whether "Open selected file" is.
  bool ZipButtonsEnabled() const;
  bool ZipOpenEnabled() const;
  // The widths of the file list and of the panel of tree and list.
  int ZipFileListWidth() const;
  int ZipPanelWidth() const;

  // A folder scan begins (the status window with Cancel, a running progress bar, the buttons
  // that start something disabled) or ends (all back to normal).
  void SetScanning(bool Value);
  bool Scanning() const { return FScanning; }
  // What the logic shows through the run's view: where messages appear, the file being
  // restored, the count label, the worker's progress, the run state.
  QPoint MessagePos() const;
  void ShowRunFile(const QString &Name);
  void ShowRunCount(const QString &Text);
  void ShowRunProgress(int Action, int64_t Count);
  void ShowRunState(bool Running);
  void SetCaption();

  // Reads the archive (or, with "Zip archives per directory", the archives of its name below its
  // folder) into the page; true when the page was loaded. The page keeps its content otherwise.
  bool OpenZipArchive(const QString &FileName);
  bool ZipLoaded() const;
  void ShowZipCounts();
  // The text of the list's hint, empty while none is shown.
  QString FileHintText() const { return FFileHint; }

  // The status window of the scans (made by the first one).
  TStatusWindow *StatusWindow() const;

  // The logic the window owns: its state, the settings, the file filter, the opening of a
  // selected file, the restore runs and the zip page.
  TRestoreWindowState State;
  TRestoreSettings Settings;
  TTextFilter FileFilter{true, true};
  TOpenSelectedFile Opener;
  std::unique_ptr<TRestoreRunner> Runner;
  std::unique_ptr<TZipPage> Zip;

 protected:
  void closeEvent(QCloseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;

 private:
  // The mode, folder, selected files and page of Start.
  void ShowStart();
  void rbFilesClick();
  void rbDirsClick();
  void rbSchedClick();
  void bbZipModeClick();
  void bbDirModeClick();
  void ZipUnpackCBClick();
  void fShellTreeViewClick();
  // The tree's current folder, shown in the list by the browser, in the combo and the controls.
  void TreeFolderShown(const QString &Path);
  // A source folder chosen in the tree, typed or taken from the history: a folder holding
  // ".gz" or ".gze" files switches unpacking on, one without switches it off.
  void FolderSelected(const QString &Path);
  void ShowFolder(const QString &Path, bool ZipInTree, bool Reset);
  void btOpenClick();
  void btOptionsClick();
  void btPauseClick();
  void btInfoClick();
  void btLogClick();
  void btDestClick();
  void btnTimeSettingsClick();
  void bbDFilterClick();
  // The previews: what "whole directory" would take from the folder (or the folder inside a zip
  // archive) in edFolder, and the newest versions of the schedule's run folders.
  void bbPreviewDirClick();
  void bbPreviewSchedClick();
  void SetRestoring(bool Value);
  // The Restore button: starts a run of the checked way or, during a run, stops it.
  void btRestoreClick();
  void ShowRestoreProgress(int Action, int64_t Count, bool SpeedLimit);
  void bbHelpClick();

  // The zip page (mainformzip.cpp).
  // The open dialog for an archive (PerDir: the archive name of a per-folder backup); true when
  // one was chosen, which is then opened.
  bool SelectZipArchive(bool PerDir);
  void rbZipFileClick();
  void rbZipDirClick();
  void bbArchiveClick();
  void btReloadClick();
  void bbExpandClick();
  void bbCollapsClick();
  void edZipArchiveCloseUp(int Index);
  // The file list of the tree's current node, in name order.
  void FillZipFileList();
  void SelectAllZipEntries(bool Value);
  void ToggleTreeNode(TZipTreeNode *Node);
  void tvFilesMouseDown(QMouseEvent *Event);
  bool tvFilesKeyDown(QKeyEvent *Event);
  void lvFilesMouseDown(QMouseEvent *Event);
  bool lvFilesKeyDown(QKeyEvent *Event);
  void lvFilesMouseMove(QMouseEvent *Event);
  void lvFilesMouseLeave();
  void lvFilesColumnClick(int Column);
  void btZipOpenClick();
  // The column widths of the zip file list (date 120, size 70, the name the rest).
  void AdjustZipListLayout();

  // The mnemonics of the buttons and labels, and the order of Tab.
  void SetKeyboardOrder();
  void BuildDirectoryPage();
  void BuildZipPage();
  QWidget *BuildControlPanel();
  void ApplySettings();
  void ApplyDirControls();
  void UpdateFilterText();
  QString SelectedListFile() const;
  // The Restore button: enabled while a run can stop, or start in the checked way.
  void UpdateRestoreButton();
  void SelectAllFiles(bool Select);
  // A folder chosen from the combo's history or typed into it.
  void FolderChosen(const QString &Folder);
  QString FShownFolder;
  // The folder of the last ShowFolder was not there (neither on disk nor in an archive).
  bool FFolderMissing = false;
  // The zip page's buttons follow whether it holds an archive.
  void UpdateZipButtons();
  void SetZipListModel();
  void ConnectZipPage();
  bool FSaved = false;
  bool FZipReading = false;
  // The folders and archives the reading per folder in hand could not read.
  QList<TUnreadableFolder> FZipUnread;
  bool FSplitApplied = false;
  // The page follows the tree's current node (off while the tree is set from the page).
  bool FTreeFollows = true;
  int FLastFileIndex = -1;
  QString FFileHint;
  // The options of the "whole directory" and "files from schedule" ways from the controls.
  TDirectoryOptions DirectoryOptions() const;
  TScheduleOptions ScheduleOptions() const;
  bool FScanning = false;

  TRestoreStart Start;
  // The questions and messages of the logic as the window's dialogs; folder scans (previews,
  // the search of the schedule way, the zip page's reading) show their progress in the status
  // window.
  std::unique_ptr<TDialogPrompts> Prompts;
  QString IniName, LogName, UserPath, AppPath, QyPath, ProgVersDate;
  int DeltaTime = 2;
  bool DstIgnore = false;
  // The zip page reads one archive per folder.
  bool ZipDirMode = false;

  QStackedWidget *pcMain;
  QWidget *tsDirectories, *tsZipArchive;
  QTreeView *fShellTreeView, *fShellListView;
  // The tree and the list (zip archives as folders).
  TFolderBrowser *Browser;
  QComboBox *edFolder;
  QRadioButton *rbFiles, *rbDirs, *rbSched;
  QPushButton *bbZipMode;
  QStackedWidget *pcSource;
  QWidget *tsFiles, *tsDir, *tsSched;
  QCheckBox *cbSubdirs, *cbEmptyDirs;
  QLineEdit *edDFileFilter;
  QLabel *lbDRegular;
  QPushButton *bbDFilter, *bbPreviewDir;
  QGroupBox *gbBakFiles;
  QRadioButton *rbBakIgnore, *rbBakExclude, *rbBakUse;
  QLineEdit *edtBakSuffix;
  QPushButton *bbResetSuffix, *bbBakToday;
  QDateEdit *dtpBakDate, *dtpRest;
  QLineEdit *edDirFilter, *edDriveId;
  QLineEdit *edSFileFilter;
  QLabel *lbSRegular;
  QPushButton *bbSFilter, *bbPreviewSched;
  QPushButton *bbToday = nullptr;
  QPushButton *btNoFiles, *btAllFiles, *btOpen, *btOptions;
  QWidget *paUnpack;
  QCheckBox *GzUnPackCB, *ZipUnpackCB;
  // The zip page's frame.
  QComboBox *edZipArchive;
  QRadioButton *rbZipFile, *rbZipDir;
  QPushButton *bbDirMode;
  QSplitter *VSplitter;
  TZipItemView *tvFiles, *lvFiles;
  QPushButton *btSelNone, *btSelAll, *btReload, *btZipOpen;
  QLabel *lbCount;
  QToolButton *bbArchive, *bbExpand, *bbCollaps;
  // The models of the zip page's views.
  TZipTreeModel *ZipTreeModel;
  // The bottom panel.
  QComboBox *cbTarget;
  QPushButton *btDest;
  QGroupBox *gbOverwrite;
  QRadioButton *rbOverwriteOlder, *rbOverwriteAll, *rbOverwriteNone;
  QToolButton *btnTimeSettings;
  QCheckBox *cbProtected, *cbResArchive, *cbCreationTime;
  QLabel *laFile, *laCount;
  QProgressBar *ProgressBar;
  QPushButton *btPause, *btLog, *btRestore, *bbHelp, *bbInfo, *bbQuit;
  TFilterDialog *FilterDialog;
  TShowFilePreview *PreviewDialog;
};
