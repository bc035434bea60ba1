// The restore program's main window: the directory page (folder tree and file list over the file
// system, the three restore modes, the unpack choices and the small buttons) and the frame of the
// zip page, above the common bottom panel (destination, overwrite rules, progress, the large
// buttons). The logic lives in the objects the window owns (TRestoreWindowState, TRestoreSettings,
// TOpenSelectedFile, TFileAssociations, TRestoreRunner, TZipPage); the window shows what they say
// and answers what they ask through the program layer's dialog prompts.
//
// Routines written elsewhere are reached through replaceable function objects; while one is not
// set its button is disabled: ShowTextFile (the log viewer), SelectFolder (the folder picker)
// and RestoreRun (the restore run behind the Restore button).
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
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFileSystemModel;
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
class TFilterDialog;
class TFolderBrowser;
class TStatusWindow;
class TZipItemView;
class TZipTreeModel;
class TShowFilePreview;

// What the log button hands to the shared text viewer.
struct TShowTextRequest {
  QString Title;
  QString FileName;
  QString SectionText;  // the log's header lines begin with it
  QString ErrorText;    // error lines begin with it
  QString FileFilter;
};

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // IniName: the settings file; LogName: the restore log. The command line is applied to the
  // settings read from IniName.
  TMainForm(const QString &IniName, const QString &LogName, const QStringList &Params,
            QWidget *Parent = nullptr);
  ~TMainForm() override;

  std::function<void(const TShowTextRequest &Request)> ShowTextFile;
  std::function<bool(const QString &Title, QString &Folder)> SelectFolder;
  std::function<void()> RestoreRun;
  // The zip page's restore and the extraction for viewing: the window's runner (RunZipList and
  // ExtractForViewing) unless a test sets its own; the Restore button of the zip page and
  // btZipOpen act only when set.
  std::function<bool(const QString &TargetText, const TFileTransferList &List, bool EmptyDirs,
                     TArchivePassword &CryptPwd)>
      RunZipList;
  std::function<bool(const TFileTransferList &List, int Index, const QString &TempDir,
                     TArchivePassword &CryptPwd, QString &FileName)>
      ExtractForViewing;
  // Enables the buttons of the seams that were set.
  void UpdateSeams();

  // The steps of the start, after the seams are set: the filter history, the mode and folder,
  // the page.
  void FormShow();
  // Writes the settings and the histories; the private temporary folder is removed.
  void SaveSettings();

  // Handlers, public for the tests.
  void rbFilesClick();
  void rbDirsClick();
  void rbSchedClick();
  void bbZipModeClick();
  void bbDirModeClick();
  void ZipUnpackCBClick();
  void fShellTreeViewClick();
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
  // A folder scan begins (the status window with Cancel, a running progress bar, the buttons
  // that start something disabled) or ends (all back to normal).
  void SetScanning(bool Value);
  bool Scanning() const { return FScanning; }
  void SetRestoring(bool Value);
  // The Restore button: starts a run of the checked way or, during a run, stops it.
  void btRestoreClick();
  void ShowRestoreProgress(int Action, int64_t Count, bool SpeedLimit);
  // What the logic shows through the run's view: where messages appear, the file being
  // restored, the count label, the worker's progress, the run state.
  QPoint MessagePos() const;
  void ShowRunFile(const QString &Name);
  void ShowRunCount(const QString &Text);
  void ShowRunProgress(int Action, int64_t Count);
  void ShowRunState(bool Running);
  void SetCaption();
  void bbHelpClick();

  // The zip page (zippageview.cpp).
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
  // Reads the archive (or, with "Zip archives per directory", the archives of its name below its
  // folder) into the page; true when the page was loaded. The page keeps its content otherwise.
  bool OpenZipArchive(const QString &FileName);
  bool ZipLoaded() const;
  void ShowZipCounts();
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
  // The text of the list's hint, empty while none is shown.
  QString FileHintText() const { return FFileHint; }

  TRestoreWindowState State;
  TRestoreSettings Settings;
  TTextFilter FileFilter{true, true};
  TOpenSelectedFile Opener;
  TFileTransferList ZipFileList;
  TRestoreStart Start;
  // The questions and messages of the logic as the window's dialogs; folder scans (previews,
  // the search of the schedule way, the zip page's reading) show their progress in the status
  // window.
  std::unique_ptr<TDialogPrompts> Prompts;
  // The status window of the scans (made by the first one).
  TStatusWindow *StatusWindow() const;
  std::unique_ptr<TRestoreRunner> Runner;
  QString IniName, LogName, UserPath, AppPath, QyPath, ProgVersDate;
  int DeltaTime = 2;
  bool DstIgnore = false;

  QStackedWidget *pcMain;
  QWidget *tsDirectories, *tsZipArchive;
  QTreeView *fShellTreeView, *fShellListView;
  // The tree and the list (zip archives as folders), and the files of a folder on disk.
  TFolderBrowser *Browser;
  QFileSystemModel *FListModel;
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
  // The zip page reads one archive per folder.
  bool ZipDirMode = false;
  // The zip page's logic and the models of its views.
  std::unique_ptr<TZipPage> Zip;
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

 protected:
  void closeEvent(QCloseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;

 private:
  void BuildDirectoryPage();
  void BuildZipPage();
  QWidget *BuildControlPanel();
  void ApplySettings();
  void ApplyDirControls();
  void UpdateFilterText();
  QString SelectedListFile() const;
  QStringList SelectedListFiles() const;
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
  bool FSplitApplied = false;
  // The page follows the tree's current node (off while the tree is set from the page).
  bool FTreeFollows = true;
  int FLastFileIndex = -1;
  QString FFileHint;
  // The options of the "whole directory" and "files from schedule" ways from the controls.
  TDirectoryOptions DirectoryOptions() const;
  TScheduleOptions ScheduleOptions() const;
  bool FScanning = false;
};

struct TProgramStart;
struct TProgramWindow;
// Mendral's main window for the program layer's start-up: the window over the settings file and
// the log of Start, wired to the shared log viewer and folder dialog, shown and filled once the
// start-up has shown it; the shared tools are freed at the end.
TProgramWindow MakeMendralWindow(const TProgramStart &Start);
