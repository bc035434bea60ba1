/*
 * Builds the restore window: two stacked pages above a bottom panel. The directory page holds a
 * folder tree, a file list and three restore ways. The zip page holds an archive tree and an entry
 * list. The bottom panel holds the destination, the overwrite choices, the progress display and
 * the large buttons. The constructor builds the widgets first, loads the settings, lays the
 * command line over them in Start, and writes both into the controls; ShowStart later shows what
 * Start names. The window's state is split between State (mode, folder text, unpack flags, page)
 * and the controls, and handlers bring State in step before calling ApplyDirControls and
 * UpdateRestoreButton. Runs, scans and questions go through Runner and a TWindowPrompts object,
 * which reports a run's file, count, progress and state back to the window. The short members at
 * the end press buttons, type into fields and read controls as a user would.
 */
#include "restore/mainform.h"

#include "core/exceptions.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/startup.h"
#include "core/translation.h"
#include "dialogs/dirdialog.h"
#include "dialogs/filterdlg.h"
#include "dialogs/hintbox.h"
#include "dialogs/historylist.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "dialogs/textviewer.h"
#include "engine/files/filedata.h"
#include "engine/files/fileprops.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "program/gui/dialogprompts.h"
#include "program/settingssave.h"
#include "restore/associations.h"
#include "restore/detailinfodlg.h"
#include "restore/folderbrowser.h"
#include "restore/previewdlg.h"
#include "restore/previewscan.h"
#include "restore/timecomparedlg.h"
#include "restore/zipfilemodel.h"
#include "restore/zippageview.h"
#include "restore/zippath.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QPushButton *Button(QWidget *Parent, const char *Name, const QString &Text,
                    const QString &Hint = QString())
{
  // Created with its parent at once, so the caller only places it in a layout; Name becomes the
  // object name.
  auto *button = new QPushButton(Text, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setToolTip(Hint);
  // A button that shows only an icon is named by its hint for a screen reader.
  if (Text.isEmpty())
    button->setAccessibleName(Hint);
  return button;
}

// Sets the object name and hands the same widget back, so a widget can be created, named and
// stored in one expression.
template <class T>
T *Named(T *Widget, const char *Name)
{
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// The locale's short date in digits only, the year in four, so that a date can be typed whole
// as it is shown (names of months cannot be typed into a date field).
QString NumericDateFormat()
{
  // Worked example: a short format "d.M.yy" becomes "dd.MM.yyyy", and "M/d/yy" becomes
  // "MM/dd/yyyy"; each run of one letter is replaced whole, so "MMM" (a month name) also turns
  // into the two-digit "MM".
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  format.replace(QRegularExpression(QStringLiteral("d+")), QStringLiteral("dd"));
  format.replace(QRegularExpression(QStringLiteral("M+")), QStringLiteral("MM"));
  format.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
  return format;
}

// Lets a date be typed whole into a date field, separators included: the first digit typed over
// the whole selected text goes into the first part of the date (instead of being refused as a
// date of its own), and a separator typed when a full part has already moved the field on to
// the next one is not taken as a second move.
class TWholeDateTyping : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    // Only key presses on a date edit are looked at; everything else passes on unchanged (false).
    auto *edit = qobject_cast<QDateEdit *>(Watched);
    if (!edit || Event->type() != QEvent::KeyPress)
      return false;
    const QString text = static_cast<QKeyEvent *>(Event)->text();
    const auto *line = edit->findChild<QLineEdit *>();
    // Keys without printable text (arrows, Tab, Backspace) and fields with nothing selected are
    // left to the date edit.
    if (text.isEmpty() || !text.front().isPrint() || !line || !line->hasSelectedText())
      return false;
    // A digit is always passed on; when it replaces the whole text, the first section is selected
    // beforehand so the digit starts the date instead of being refused.
    if (text.front().isDigit()) {
      if (line->selectedText() == line->text()) {
        edit->setCurrentSectionIndex(0);
        edit->setSelectedSection(edit->currentSection());
      }
      // Returning false lets the date edit handle the digit itself once the first section is
      // selected.
      return false;
    }
    // A separator while a later part is selected untouched: the field is already there.
    return edit->currentSectionIndex() > 0 &&
           line->selectedText() == edit->sectionText(edit->currentSection());
  }
};

// A path field's history completes the path being typed in place, the rest of the entry
// selected after the cursor. Leaving the field by a click (on Restore, say), by Tab or by Return
// keeps what was typed: a completion the user did not take (End or an arrow key) is dropped
// before the field reports its text, so a run never starts on another folder than the one typed.
class TTypedPathKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Installed both on the combo and on its line edit; either object can be the one that sees the
  // focus-out or Return, so both are checked.
  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    // The combo hands its focus and key events to its line edit itself.
    auto *combo = qobject_cast<QComboBox *>(Watched);
    auto *line = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(Watched);
    // Only leaving the field counts: focus moving away, or Return or Enter pressed inside it.
    const bool leaving = Event->type() == QEvent::FocusOut ||
                         (Event->type() == QEvent::KeyPress &&
                          (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Return ||
                           static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Enter));
    // Nothing to undo without a completer or without a selection, because an inline completion
    // always shows as selected text.
    if (!line || !leaving || !line->completer() || !line->hasSelectedText())
      return false;
    const QCompleter *completer = line->completer();
    const QString text = line->text();
    const int typed = line->selectionStart();
    // Worked example: "/ho" typed, completion "/home/user" shown with "me/user" selected:
    // selectionStart 3, 3 + 7 = 10 = the text's length, the completion matches the text and the
    // prefix matches "/ho", so the text goes back to "/ho". A selection that does not reach the
    // end, or a completion already taken, fails one of the tests and stays.
    if (completer->completionMode() == QCompleter::InlineCompletion && typed > 0 &&
        typed + line->selectedText().size() == text.size() &&
        completer->currentCompletion().compare(text, Qt::CaseInsensitive) == 0 &&
        completer->completionPrefix().compare(text.left(typed), Qt::CaseInsensitive) == 0)
      line->setText(text.left(typed));
    // Always false: the focus change or Return still reaches the field after the text is trimmed,
    // so the field reports the trimmed text.
    return false;
  }
};

}  // namespace

namespace {

// The questions and messages of the window and its logic (the restore runs, the scans, the zip
// page) as the program layer's dialogs: the destination asked with the folder dialog that shows
// no zip files, the details at the end of a run in the detail dialog, and a scan's status also
// sets the window's controls; what a run shows besides them goes to the bottom panel.
class TWindowPrompts : public TDialogPrompts, public TRestoreView {
 public:
  // Serves as both the dialog prompts and the runner's view, so the runner's questions and its
  // progress reports go to one object bound to the window.
  explicit TWindowPrompts(TMainForm *Form) : TDialogPrompts(Form), FForm(Form)
  {
    SetAskKeyMode(false);  // the key mode comes from the archives, never from the user
  }
  // The destination: hidden folders and the file view shown, zip files not shown as files.
  bool SelectFolder(const QString &Title, const QString &Root, QString &Folder) override
  {
    // The three flags pass the hidden-folder, file-view and zip-file choices the comment above
    // names; Root is handed on as given.
    return ExecuteDirDialog(Title, true, true, false, Root, Folder);
  }
  void ShowDetails(const QString &Text, const QStringList &Details) override
  {
    // Every detail list is shown with the error icon, at the window's message position and under
    // its title.
    ShowDetailInfo(FForm->MessagePos(), FForm->windowTitle(), Text, iiError, Details);
  }
  void BeginStatus(const QString &Title) override
  {
    // The base status comes up first and the window's controls are locked after it; EndStatus does
    // the reverse, so the controls are free again before the status closes.
    TDialogPrompts::BeginStatus(Title);
    FForm->SetScanning(true);
  }
  void EndStatus() override
  {
    FForm->SetScanning(false);
    TDialogPrompts::EndStatus();
  }

  // ---- TRestoreView ----
  using TDialogPrompts::ShowProgress;
  // Each report from a run goes to the window's bottom panel.
  void ShowFile(const QString &Name) override { FForm->ShowRunFile(Name); }
  void ShowCount(const QString &Text) override { FForm->ShowRunCount(Text); }
  void ShowProgress(int Action, int64_t Count) override { FForm->ShowRunProgress(Action, Count); }
  void RunStateChanged(bool Running) override { FForm->ShowRunState(Running); }

 private:
  TMainForm *FForm;
};

}  // namespace

// The widgets are built before the settings are read, because ApplySettings and the command-line
// handling write straight into them.
TMainForm::TMainForm(const QString &AIniName, const QString &ALogName, const QStringList &Params,
                     QWidget *Parent)
    : QMainWindow(Parent), IniName(AIniName), LogName(ALogName)
{
  setObjectName(QStringLiteral("MainForm"));
  // The prompts object is built first because the runner takes it both as its questions and as its
  // view.
  auto prompts = std::make_unique<TWindowPrompts>(this);
  Runner = std::make_unique<TRestoreRunner>(*prompts, prompts.get());
  // Moving the unique_ptr keeps the object at the same address, so the references the runner
  // already holds stay valid.
  Prompts = std::move(prompts);
  Runner->LogName = LogName;
  // The run record lives in a folder beside the settings file.
  Runner->RecordFolder = TRestoreRunner::RecordFolderIn(GetParentDirectory(IniName));
  GetQuilloryUserFolders(AppPath, UserPath);
  // Without a user folder from the installation, the home folder is used, with a trailing
  // separator as the other path keeps; later uses strip it.
  if (UserPath.isEmpty())
    UserPath = platform::HomeFolder() + QLatin1Char('/');
  QyPath = FindQuilloryProgram();
  GetProgramInfoText(QStringLiteral("Mendral"), QStringLiteral(" - Vers. 5.10"), QString(), 3,
                     ProgVersDate);

  auto *central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  // The directory page is added first, so it is the page shown until the zip page is chosen.
  pcMain = Named(new QStackedWidget(central), "pcMain");
  tsDirectories = Named(new QWidget, "tsDirectories");
  tsZipArchive = Named(new QWidget, "tsZipArchive");
  pcMain->addWidget(tsDirectories);
  pcMain->addWidget(tsZipArchive);
  // The directory page creates Browser and the combos, the zip page needs Prompts for its
  // TZipPage, and the control panel creates cbTarget; all three must exist before the settings,
  // the tab order and the path keepers below touch them.
  BuildDirectoryPage();
  BuildZipPage();
  auto *layout = new QVBoxLayout(central);
  layout->addWidget(pcMain, 1);
  layout->addWidget(BuildControlPanel());
  setCentralWidget(central);
  FilterDialog = new TFilterDialog(this);
  PreviewDialog = new TShowFilePreview(this);
  InstallHintKey(this);

  // Settings, then the command line over them.
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  // The settings take the user folder without its separator, today's date for the date fields, and
  // the window's pixel density.
  Settings.Load(ini, StripPathDelimiter(UserPath), QDate::currentDate(),
                FormPixelsPerInch(this));
  Settings.ApplyToFilter(FileFilter);
  Start.RMode = Settings.Mode;
  // The command line alone can open the zip page; otherwise the directory page comes up first.
  Start.ZipMode = false;
  Start.Source = Settings.Source;
  Start.ZipArchive = Settings.LastZipArchive;
  // The command line is applied after the settings, so anything it names replaces the stored
  // source, mode or archive.
  ApplyRestoreCommandLine(Params, platform::CurrentFolder(), Start);
  // Must follow the command line: ApplySettings reads Start.SingleZip and Start.ZipArchive.
  ApplySettings();
  State.TempFolderReady = !TOpenSelectedFile::TempFolder().isEmpty();
  // True only when the password dialog ends with OK; the password is written into Password.
  Opener.AskPassword = [](const QString &FileName, QByteArray &Password) {
    return InputPassword(_("Encrypted file"),
                         TryFormat(_("Password for \"%s\":"), {QFileInfo(FileName).fileName()}),
                         false, Password) == mrOk;
  };
  // Puts the pause button and the preview and open buttons into their idle state before anything
  // runs.
  SetRestoring(false);
  SetCaption();
  UpdateZipButtons();
  SetKeyboardOrder();
  auto *typedPaths = new TTypedPathKeeper(this);
  // The same keeper is installed on the three path fields and on their line edits.
  for (QComboBox *field : {edFolder, edZipArchive, cbTarget}) {
    // Paths are told apart by case, as the file system tells them apart.
    field->completer()->setCaseSensitivity(Qt::CaseSensitive);
    field->installEventFilter(typedPaths);
    field->lineEdit()->installEventFilter(typedPaths);
  }
}

// Builds the mnemonics and the Tab chain; run once from the constructor after every control
// exists.
void TMainForm::SetKeyboardOrder()
{
  // Mnemonics: the large buttons, the ways and the page buttons first, then the rest of the
  // window; a control of one page may share its letter with one of another page.
  AssignWindowMnemonics(this, {btRestore, btLog, btPause, rbFiles, rbDirs, rbSched, rbZipFile,
                               rbZipDir, bbZipMode, bbDirMode});
  // Tab follows the layout: the directory page from the tree on the left across the source to
  // the buttons below, the zip page from the archive down, then the bottom panel.
  const QList<QWidget *> order{
      fShellTreeView,  edFolder,       rbFiles,          rbDirs,          rbSched,
      bbZipMode,       fShellListView, cbSubdirs,        edDFileFilter,   bbDFilter,
      bbPreviewDir,    cbEmptyDirs,    rbBakIgnore,      rbBakExclude,    rbBakUse,
      edtBakSuffix,    bbResetSuffix,  dtpBakDate,       bbBakToday,      dtpRest,
      bbToday,         edDirFilter,    edDriveId,        edSFileFilter,   bbSFilter,
      bbPreviewSched,  btNoFiles,      btAllFiles,       GzUnPackCB,      ZipUnpackCB,
      btOpen,          btOptions,      edZipArchive,     bbArchive,       rbZipFile,
      rbZipDir,        bbDirMode,      tvFiles,          lvFiles,         bbExpand,
      bbCollaps,       btSelNone,      btSelAll,         btReload,        btZipOpen,
      cbTarget,        btDest,         rbOverwriteOlder, btnTimeSettings, rbOverwriteAll,
      rbOverwriteNone, cbProtected,    cbResArchive,     cbCreationTime,  btPause,
      btLog,           btRestore,      bbHelp,           bbInfo,          bbQuit};
  // Each widget is chained to the one before it, so Tab walks the list from first to last.
  for (qsizetype i = 1; i < order.size(); ++i)
    setTabOrder(order[i - 1], order[i]);
}

// The QObject children (widgets, the browser, the dialogs) are deleted after this body by the base
// class.
TMainForm::~TMainForm()
{
  // The zip page's models refer to the page object, a member that goes before the child
  // objects do: they go first.
  delete qobject_cast<TZipFileModel *>(lvFiles->model());
  delete ZipTreeModel;
  // Cleared so that nothing run while the remaining children are torn down reaches the freed model
  // through this member.
  ZipTreeModel = nullptr;
}

void TMainForm::BuildDirectoryPage()
{
  // The label's buddy lets its mnemonic move the focus to the tree.
  auto *treeLabel = new QLabel(_("Directories:"), tsDirectories);
  fShellTreeView = Named(new QTreeView(tsDirectories), "fShellTreeView");
  fShellTreeView->setHeaderHidden(true);
  treeLabel->setBuddy(fShellTreeView);

  edFolder = Named(new QComboBox(tsDirectories), "edFolder");
  edFolder->setEditable(true);
  // NoInsert: typing a path and pressing Return does not add an entry; the history is filled only
  // by the calls that add to it.
  edFolder->setInsertPolicy(QComboBox::NoInsert);
  rbFiles = Named(new QRadioButton(_("selected files")), "rbFiles");
  rbDirs = Named(new QRadioButton(_("whole directory")), "rbDirs");
  rbSched = Named(new QRadioButton(_("files from schedule")), "rbSched");
  bbZipMode = Button(tsDirectories, "bbZipMode", _("Zip archive"), _("Switch to zip mode"));
  bbZipMode->setIcon(style()->standardIcon(QStyle::SP_DriveFDIcon));
  auto *modes = new QHBoxLayout;
  modes->addWidget(rbFiles);
  modes->addWidget(rbDirs);
  modes->addWidget(rbSched);
  modes->addStretch();
  modes->addWidget(bbZipMode);
  auto *fromBox = Named(new QGroupBox(_("Restore from")), "gbRestoreFrom");
  auto *fromLayout = new QVBoxLayout(fromBox);
  fromLayout->addWidget(edFolder);
  fromLayout->addLayout(modes);

  pcSource = Named(new QStackedWidget, "pcSource");
  tsFiles = Named(new QWidget, "tsFiles");
  tsDir = Named(new QWidget, "tsDir");
  tsSched = Named(new QWidget, "tsSched");
  pcSource->addWidget(tsFiles);
  pcSource->addWidget(tsDir);
  pcSource->addWidget(tsSched);

  fShellListView = Named(new QTreeView(tsFiles), "fShellListView");
  // Sets the models of the tree and the list; everything the page shows goes through this object.
  Browser = new TFolderBrowser(fShellTreeView, fShellListView, this);
  // Archives in the tree that cannot be read are reported with the window's error dialog.
  Browser->OnArchiveError = [this](const QString &Error) { Prompts->ShowError(Error); };
  fShellListView->setRootIsDecorated(false);
  // The name takes the width the other columns leave; they keep what their texts need.
  auto fitColumns = [this] {
    QHeaderView *header = fShellListView->header();
    header->setStretchLastSection(false);
    for (int column = 0; column < header->count(); ++column)
      header->setSectionResizeMode(
          column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  };
  fitColumns();
  connect(fShellListView->header(), &QHeaderView::sectionCountChanged, this, fitColumns);
  // Sorting is handed to the list model's sort; the initial order is by name, ascending.
  fShellListView->setSortingEnabled(true);
  fShellListView->sortByColumn(0, Qt::AscendingOrder);
  fShellListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fShellListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  (new QVBoxLayout(tsFiles))->addWidget(fShellListView);
  tsFiles->layout()->setContentsMargins(0, 0, 0, 0);

  // "whole directory"
  auto *dirTitle = new QLabel(_("Restore all files from the selected directory"), tsDir);
  QFont bold = dirTitle->font();
  bold.setBold(true);
  dirTitle->setFont(bold);
  cbSubdirs = Named(new QCheckBox(_("Include subdirectories")), "cbSubdirs");
  auto *filterLabel = new QLabel(_("File filter"));
  edDFileFilter = Named(new QLineEdit, "edDFileFilter");
  edDFileFilter->setReadOnly(true);
  filterLabel->setBuddy(edDFileFilter);
  lbDRegular = Named(new QLabel(_("As regular expression")), "lbDRegular");
  bbDFilter = Button(tsDir, "bbDFilter", _("Settings"), _("Edit filename filter"));
  bbPreviewDir = Button(tsDir, "bbPreviewDir", _("Preview"), _("Show selected files"));
  cbEmptyDirs = Named(new QCheckBox(_("Restore empty subdirectories")), "cbEmptyDirs");
  gbBakFiles = Named(new QGroupBox(_("Security copies created on backup")), "gbBakFiles");
  rbBakIgnore = Named(new QRadioButton(_("Ignore")), "rbBakIgnore");
  rbBakExclude = Named(new QRadioButton(_("Exclude")), "rbBakExclude");
  rbBakUse = Named(new QRadioButton(_("Include")), "rbBakUse");
  // The starting choice; ApplySettings sets the stored one.
  rbBakIgnore->setChecked(true);
  auto *suffixLabel = new QLabel(_("Filename suffix"));
  edtBakSuffix = Named(new QLineEdit, "edtBakSuffix");
  suffixLabel->setBuddy(edtBakSuffix);
  bbResetSuffix = Button(gbBakFiles, "bbResetSuffix", QString(), _("Use default placeholder"));
  bbResetSuffix->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  auto *latestLabel =
      new QLabel(_("Restore the latest version of each file relative to a given date"));
  latestLabel->setWordWrap(true);
  dtpBakDate = Named(new QDateEdit, "dtpBakDate");
  dtpBakDate->setCalendarPopup(true);
  bbBakToday = Button(gbBakFiles, "bbBakToday", QString(), _("Set to today"));
  bbBakToday->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  auto *bakGrid = new QGridLayout(gbBakFiles);
  bakGrid->addWidget(rbBakIgnore, 0, 0);
  bakGrid->addWidget(rbBakExclude, 0, 1);
  bakGrid->addWidget(rbBakUse, 0, 2);
  bakGrid->addWidget(suffixLabel, 1, 0);
  bakGrid->addWidget(edtBakSuffix, 1, 1);
  bakGrid->addWidget(bbResetSuffix, 1, 2, Qt::AlignLeft);
  bakGrid->addWidget(latestLabel, 2, 0, 1, 3);
  bakGrid->addWidget(dtpBakDate, 3, 1);
  bakGrid->addWidget(bbBakToday, 3, 2, Qt::AlignLeft);
  bakGrid->setColumnStretch(3, 1);
  auto *filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(edDFileFilter, 1);
  filterRow->addWidget(bbDFilter);
  filterRow->addWidget(bbPreviewDir);
  auto *dirLayout = new QVBoxLayout(tsDir);
  dirLayout->addWidget(dirTitle);
  dirLayout->addWidget(cbSubdirs);
  dirLayout->addLayout(filterRow);
  dirLayout->addWidget(lbDRegular);
  dirLayout->addWidget(cbEmptyDirs);
  dirLayout->addWidget(gbBakFiles);
  dirLayout->addStretch();

  // "files from schedule": the settings it keeps; its scan is the schedule restore's.
  auto *schedTitle = new QLabel(_("Restore files from the backups of a schedule"), tsSched);
  schedTitle->setFont(bold);
  auto *restLabel = new QLabel(_("Date:"));
  dtpRest = Named(new QDateEdit, "dtpRest");
  dtpRest->setCalendarPopup(true);
  restLabel->setBuddy(dtpRest);
  bbToday = Button(tsSched, "bbToday", QString(), _("Set to today"));
  bbToday->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  auto *maskLabel = new QLabel(_("Scan only matching subdirectories:"));
  edDirFilter = Named(new QLineEdit, "edDirFilter");
  maskLabel->setBuddy(edDirFilter);
  auto *maskExample = new QLabel(_("(e.g. BD* or ?\?)"));
  auto *driveLabel = new QLabel(_("Only for this drive identifier:"));
  edDriveId = Named(new QLineEdit, "edDriveId");
  driveLabel->setBuddy(edDriveId);
  auto *driveExample = new QLabel(_("(e.g. DrvE)"));
  auto *schedFilterLabel = new QLabel(_("File filter"));
  edSFileFilter = Named(new QLineEdit, "edSFileFilter");
  edSFileFilter->setReadOnly(true);
  schedFilterLabel->setBuddy(edSFileFilter);
  lbSRegular = Named(new QLabel(_("As regular expression")), "lbSRegular");
  bbSFilter = Button(tsSched, "bbSFilter", _("Settings"), _("Edit filename filter"));
  bbPreviewSched = Button(tsSched, "bbPreviewSched", _("Preview"), _("Show selected files"));
  auto *schedFilterRow = new QHBoxLayout;
  schedFilterRow->addWidget(edSFileFilter, 1);
  schedFilterRow->addWidget(bbSFilter);
  schedFilterRow->addWidget(bbPreviewSched);
  auto *schedGrid = new QGridLayout(tsSched);
  schedGrid->addWidget(schedTitle, 0, 0, 1, 2);
  schedGrid->addWidget(restLabel, 1, 0);
  schedGrid->addWidget(dtpRest, 1, 1);
  schedGrid->addWidget(bbToday, 1, 2, Qt::AlignLeft);
  schedGrid->addWidget(maskLabel, 2, 0);
  schedGrid->addWidget(edDirFilter, 2, 1);
  schedGrid->addWidget(maskExample, 2, 2);
  schedGrid->addWidget(driveLabel, 3, 0);
  schedGrid->addWidget(edDriveId, 3, 1);
  schedGrid->addWidget(driveExample, 3, 2);
  schedGrid->addWidget(schedFilterLabel, 4, 0);
  schedGrid->addLayout(schedFilterRow, 4, 1, 1, 2);
  schedGrid->addWidget(lbSRegular, 5, 1);
  schedGrid->setRowStretch(6, 1);

  btNoFiles = Button(tsDirectories, "btNoFiles", _("Deselect all"));
  btAllFiles = Button(tsDirectories, "btAllFiles", _("Select all"));
  // The unpack boxes sit in their own widget, so ApplyDirControls can show or hide them together.
  paUnpack = Named(new QWidget(tsDirectories), "paUnpack");
  GzUnPackCB = Named(new QCheckBox(_("gz/gze"), paUnpack), "GzUnPackCB");
  ZipUnpackCB = Named(new QCheckBox(_("zip files"), paUnpack), "ZipUnpackCB");
  auto *unpackLayout = new QHBoxLayout(paUnpack);
  unpackLayout->setContentsMargins(0, 0, 0, 0);
  unpackLayout->addWidget(new QLabel(_("Uncompress:"), paUnpack));
  unpackLayout->addWidget(GzUnPackCB);
  unpackLayout->addWidget(ZipUnpackCB);
  btOpen = Button(tsDirectories, "btOpen", _("Open selected file"));
  btOptions = Button(tsDirectories, "btOptions", _("Set file associations"));
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btNoFiles);
  buttons->addWidget(btAllFiles);
  buttons->addStretch();
  buttons->addWidget(paUnpack);
  buttons->addStretch();
  buttons->addWidget(btOpen);
  buttons->addWidget(btOptions);

  auto *right = new QVBoxLayout;
  right->addWidget(fromBox);
  right->addWidget(pcSource, 1);
  auto *leftBox = new QWidget;
  auto *leftLayout = new QVBoxLayout(leftBox);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(treeLabel);
  leftLayout->addWidget(fShellTreeView, 1);
  auto *rightBox = new QWidget;
  rightBox->setLayout(right);
  right->setContentsMargins(0, 0, 0, 0);
  auto *split = Named(new QSplitter(tsDirectories), "DirSplitter");
  split->addWidget(leftBox);
  split->addWidget(rightBox);
  // The right side (source and file list) gets twice the left side's share of any added width.
  split->setStretchFactor(1, 2);
  auto *page = new QVBoxLayout(tsDirectories);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(split, 1);
  page->addLayout(buttons);

  // The way follows its button however it is checked (a click, a key, an accessibility tool's
  // toggle): a button that becomes checked for a way the window is not in yet switches to it.
  const auto follow = [this](QRadioButton *Button, int Mode, void (TMainForm::*Switch)()) {
    connect(Button, &QRadioButton::toggled, this, [this, Mode, Switch](bool On) {
      // The mode check stops the handler from running again when a handler checks its own button:
      // rbDirsClick sets State.Mode to rmDirectory before it calls rbDirs->setChecked(true), so
      // that toggled signal finds the mode already set and does nothing.
      if (On && State.Mode != Mode)
        (this->*Switch)();
    });
  };
  follow(rbFiles, rmFiles, &TMainForm::rbFilesClick);
  follow(rbDirs, rmDirectory, &TMainForm::rbDirsClick);
  follow(rbSched, rmSchedule, &TMainForm::rbSchedClick);
  connect(bbZipMode, &QPushButton::clicked, this, &TMainForm::bbZipModeClick);
  // Connected to clicked, not toggled: setChecked from the settings does not re-list the folder;
  // ApplySettings copies the value into State itself.
  connect(ZipUnpackCB, &QCheckBox::clicked, this, &TMainForm::ZipUnpackCBClick);
  // State tracks every change of the gz box, including those made by setChecked in FolderSelected
  // and ApplySettings.
  connect(GzUnPackCB, &QCheckBox::toggled, this, [this](bool On) { State.GzUnpack = On; });
  // The list follows the tree's current folder however it moves (once per move); a click on
  // the folder the list shows already puts its path back into the combo.
  connect(Browser, &TFolderBrowser::CurrentShown, this, &TMainForm::TreeFolderShown);
  connect(fShellTreeView, &QTreeView::clicked, this, [this](const QModelIndex &Index) {
    // Only when the combo has been edited away from the folder shown is the path put back.
    if (Index == fShellTreeView->currentIndex() && edFolder->currentText() != FShownFolder)
      TreeFolderShown(Browser->CurrentPath());
  });
  // A double click opens the file as the Open button does.
  connect(fShellListView, &QTreeView::doubleClicked, this, &TMainForm::btOpenClick);
  connect(btOpen, &QPushButton::clicked, this, &TMainForm::btOpenClick);
  connect(btOptions, &QPushButton::clicked, this, &TMainForm::btOptionsClick);
  connect(btAllFiles, &QPushButton::clicked, this, [this] { SelectAllFiles(true); });
  connect(btNoFiles, &QPushButton::clicked, this, [this] { SelectAllFiles(false); });
  connect(bbDFilter, &QPushButton::clicked, this, &TMainForm::bbDFilterClick);
  // Both pages' filter buttons edit the same FileFilter with the same dialog.
  connect(bbSFilter, &QPushButton::clicked, this, &TMainForm::bbDFilterClick);
  connect(bbPreviewDir, &QPushButton::clicked, this, &TMainForm::bbPreviewDirClick);
  connect(bbPreviewSched, &QPushButton::clicked, this, &TMainForm::bbPreviewSchedClick);
  // Puts the built-in suffix back into the field.
  connect(bbResetSuffix, &QPushButton::clicked, this,
          [this] { edtBakSuffix->setText(QString::fromLatin1(DefaultBakSuffix)); });
  connect(bbBakToday, &QPushButton::clicked, this,
          [this] { dtpBakDate->setDate(QDate::currentDate()); });
  connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
  auto *wholeDates = new TWholeDateTyping(this);
  // Both date fields get the all-digit display format and the filter that lets a date be typed
  // whole.
  for (QDateEdit *date : {dtpBakDate, dtpRest}) {
    date->setDisplayFormat(NumericDateFormat());
    date->installEventFilter(wholeDates);
  }
  // State.FolderText follows each keystroke, so the controls (for instance Restore in the schedule
  // way with a zip path) change while typing.
  connect(edFolder, &QComboBox::editTextChanged, this, [this](const QString &Text) {
    State.FolderText = Text;
    ApplyDirControls();
  });
  // Choosing an entry from the history shows that folder at once.
  connect(edFolder, qOverload<int>(&QComboBox::activated), this,
          [this](int Index) { FolderChosen(edFolder->itemText(Index)); });
  // Leaving the combo (or Return) shows the folder typed, when it is not the one shown.
  connect(edFolder->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    // Compared with the folder shown, so leaving the field unchanged does not list the folder
    // again.
    if (edFolder->currentText() != FShownFolder)
      FolderChosen(edFolder->currentText());
  });
}

// Shows a folder typed or taken from the history, and reports it when it does not exist.
void TMainForm::FolderChosen(const QString &Folder)
{
  // The schedule way reads no archives: a folder inside one is restored as a whole directory.
  if (State.Mode == rmSchedule && IsZipPath(Folder))
    rbDirs->click();
  else
    ShowFolder(Folder, State.ZipInTree(), false);
  // A folder typed or taken from the history is looked at as one chosen in the tree is.
  if (!FFolderMissing)
    FolderSelected(FShownFolder);
  // FFolderMissing was set by ShowFolder, which ran in either branch above.
  if (FFolderMissing) {
    QString archive = Folder, inner;
    // Worked example: "/b/docs.zip/letters" splits into archive "/b/docs.zip" and inner "letters";
    // inZip holds only when the split succeeds and "/b/docs.zip" is not a folder on disk.
    const bool inZip = SplitZipPathAtArchive(archive, inner) && !platform::IsFolder(archive);
    const QString missing = TRestoreRunner::MissingSourceText(Folder, inZip, archive);
    // When the archive-aware text comes back empty, the plain not-found text for the whole path is
    // shown instead.
    Prompts->ShowError(
        missing.isEmpty() ? TRestoreRunner::MissingSourceText(Folder, false, QString()) : missing);
  }
}

void TMainForm::BuildZipPage()
{
  // The zip page's logic talks to the user through the same prompts as the rest of the window; the
  // tree model below refers to it, which is why the destructor deletes the models first.
  Zip = std::make_unique<TZipPage>(*Prompts);
  edZipArchive = Named(new QComboBox(tsZipArchive), "edZipArchive");
  edZipArchive->setEditable(true);
  edZipArchive->setInsertPolicy(QComboBox::NoInsert);
  bbArchive = Named(new QToolButton(tsZipArchive), "bbArchive");
  bbArchive->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  bbArchive->setToolTip(_("Select zip archive"));
  rbZipFile = Named(new QRadioButton(_("Single zip archive")), "rbZipFile");
  rbZipDir = Named(new QRadioButton(_("Zip archives per directory")), "rbZipDir");
  bbDirMode = Button(tsZipArchive, "bbDirMode", _("Directories"), _("Switch to directory mode"));
  bbDirMode->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
  auto *top = new QGroupBox(_("Restore from"));
  top->setObjectName(QStringLiteral("gbZipSource"));
  auto *topGrid = new QGridLayout(top);
  topGrid->addWidget(edZipArchive, 0, 0, 1, 3);
  topGrid->addWidget(bbArchive, 0, 3);
  topGrid->addWidget(rbZipFile, 1, 0);
  topGrid->addWidget(rbZipDir, 1, 1);
  topGrid->addWidget(bbDirMode, 1, 2, 1, 2, Qt::AlignRight);
  topGrid->setColumnStretch(1, 1);

  ZipTreeModel = new TZipTreeModel(*Zip, this);
  tvFiles = Named(new TZipItemView, "tvFiles");
  tvFiles->setModel(ZipTreeModel);
  tvFiles->setItemDelegate(new TZipTreeDelegate(tvFiles));
  tvFiles->setHeaderHidden(true);
  // A long name is reached by scrolling sideways instead of being cut at the tree's edge.
  tvFiles->header()->setStretchLastSection(false);
  // The column is kept as wide as its widest visible row, which the horizontal scrolling above
  // needs.
  tvFiles->FitColumnToRows = true;
  tvFiles->setRootIsDecorated(false);
  tvFiles->setIndentation(35);
  tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles = Named(new TZipItemView, "lvFiles");
  // Gives lvFiles its model; the destructor deletes that model as a TZipFileModel.
  SetZipListModel();
  lvFiles->setItemDelegate(new TZipListDelegate(lvFiles));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setMouseTracking(true);
  lvFiles->setAllColumnsShowFocus(true);
  // The list's header is clickable and shows the sort indicator; the initial indicator is on the
  // first column, ascending.
  lvFiles->header()->setSectionsClickable(true);
  lvFiles->header()->setSortIndicatorShown(true);
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  lvFiles->header()->setStretchLastSection(false);
  VSplitter = Named(new QSplitter(tsZipArchive), "VSplitter");
  VSplitter->addWidget(tvFiles);
  VSplitter->addWidget(lvFiles);
  // The entry list gets four times the tree's share of any added width; bbZipModeClick later
  // applies the stored width.
  VSplitter->setStretchFactor(1, 4);

  bbExpand = Named(new QToolButton(tsZipArchive), "bbExpand");
  bbExpand->setText(QStringLiteral("+"));
  bbExpand->setToolTip(_("Expand all"));
  bbCollaps = Named(new QToolButton(tsZipArchive), "bbCollaps");
  bbCollaps->setText(QStringLiteral("-"));
  bbCollaps->setToolTip(_("Collapse all"));
  btSelNone = Button(tsZipArchive, "btSelNone", QString(), _("Deselect all"));
  btSelNone->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  btSelAll = Button(tsZipArchive, "btSelAll", QString(), _("Select all"));
  btSelAll->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  btReload = Button(tsZipArchive, "btReload", QString(), _("Reload archive"));
  btReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  btZipOpen = Button(tsZipArchive, "btZipOpen", QString(), _("Open selected file"));
  btZipOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  lbCount = Named(new QLabel, "lbCount");
  auto *buttons = new QHBoxLayout;
  for (QWidget *button : std::initializer_list<QWidget *>{bbExpand, bbCollaps, btSelNone, btSelAll,
                                                          btReload, btZipOpen})
    buttons->addWidget(button);
  // The gap is scaled to the window's pixel density, so it keeps its size on a dense screen.
  buttons->addSpacing(ScaleForForm(20, this));
  buttons->addWidget(lbCount, 1);

  auto *page = new QVBoxLayout(tsZipArchive);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(top);
  page->addWidget(VSplitter, 1);
  page->addLayout(buttons);
  connect(bbDirMode, &QPushButton::clicked, this, &TMainForm::bbDirModeClick);
  ConnectZipPage();
  // Sets the zip buttons for the page's state (no archive is read yet).
  UpdateZipButtons();
}

QWidget *TMainForm::BuildControlPanel()
{
  auto *panel = Named(new QWidget, "pnControl");
  auto *targetLabel = new QLabel(_("Restore to:"), panel);
  cbTarget = Named(new QComboBox(panel), "cbTarget");
  cbTarget->setEditable(true);
  // As with the source combo, targets enter the history only through the calls that add to it.
  cbTarget->setInsertPolicy(QComboBox::NoInsert);
  targetLabel->setBuddy(cbTarget);
  btDest = Button(panel, "btDest", QString(), _("Select where to restore files"));
  btDest->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  gbOverwrite = Named(new QGroupBox(_("Overwrite existing files"), panel), "gbOverwrite");
  rbOverwriteOlder = Named(new QRadioButton(_("Only older")), "rbOverwriteOlder");
  btnTimeSettings = Named(new QToolButton, "btnTimeSettings");
  btnTimeSettings->setText(QStringLiteral("..."));
  btnTimeSettings->setToolTip(_("Settings for file comparison by timestamp"));
  rbOverwriteAll = Named(new QRadioButton(_("Always")), "rbOverwriteAll");
  rbOverwriteNone = Named(new QRadioButton(_("Never")), "rbOverwriteNone");
  // The starting choice; btRestoreClick reads the three buttons at each run.
  rbOverwriteNone->setChecked(true);
  auto *overwrite = new QHBoxLayout(gbOverwrite);
  overwrite->addWidget(rbOverwriteOlder);
  overwrite->addWidget(btnTimeSettings);
  overwrite->addWidget(rbOverwriteAll);
  overwrite->addWidget(rbOverwriteNone);
  overwrite->addStretch();
  cbProtected = Named(new QCheckBox(_("Overwrite write-protected files")), "cbProtected");
  cbResArchive = Named(new QCheckBox(_("Reset archive bit")), "cbResArchive");
  cbCreationTime = Named(new QCheckBox(_("Restore creation time")), "cbCreationTime");
  laFile = Named(new QLabel, "laFile");
  laCount = Named(new QLabel, "laCount");
  ProgressBar = Named(new QProgressBar, "ProgressBar");
  // The pause button's text and icon change as the run is paused and continued (btPauseClick,
  // SetRestoring).
  btPause = Button(panel, "btPause", _("Pause"), _("Pause"));
  btPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  btLog = Button(panel, "btLog", _("View Restore log"));
  btLog->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btRestore = Button(panel, "btRestore", _("Restore"));
  btRestore->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  bbHelp = Button(panel, "bbHelp", QString(), _("Program help"));
  bbHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  bbInfo = Button(panel, "bbInfo", QString(), _("Info about the program"));
  bbInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  bbQuit = Button(panel, "bbQuit", QString(), _("Quit program and save settings"));
  bbQuit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  auto *targetRow = new QHBoxLayout;
  targetRow->addWidget(targetLabel);
  targetRow->addWidget(cbTarget, 1);
  targetRow->addWidget(btDest);
  auto *checks = new QHBoxLayout;
  checks->addWidget(cbProtected);
  checks->addWidget(cbResArchive);
  checks->addWidget(cbCreationTime);
  checks->addStretch();
  auto *status = new QHBoxLayout;
  status->addWidget(laFile, 2);
  status->addWidget(ProgressBar, 2);
  status->addWidget(laCount, 1);
  status->addWidget(btPause);
  auto *left = new QVBoxLayout;
  left->addLayout(targetRow);
  left->addWidget(gbOverwrite);
  left->addLayout(checks);
  left->addLayout(status);
  // The log and Restore buttons span all three columns; help, info and quit share the row below.
  auto *large = new QGridLayout;
  large->addWidget(btLog, 0, 0, 1, 3);
  large->addWidget(btRestore, 1, 0, 1, 3);
  large->addWidget(bbHelp, 2, 0);
  large->addWidget(bbInfo, 2, 1);
  large->addWidget(bbQuit, 2, 2);
  auto *layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(left, 1);
  layout->addLayout(large);

  connect(btDest, &QPushButton::clicked, this, &TMainForm::btDestClick);
  connect(btnTimeSettings, &QToolButton::clicked, this, &TMainForm::btnTimeSettingsClick);
  // Connected before the lambda further down, so State is toggled first and the runner then
  // receives the new state: Qt calls the slots of one signal in the order they were connected.
  connect(btPause, &QPushButton::clicked, this, &TMainForm::btPauseClick);
  connect(btLog, &QPushButton::clicked, this, &TMainForm::btLogClick);
  connect(btRestore, &QPushButton::clicked, this, &TMainForm::btRestoreClick);
  // State.RestPaused already holds the value btPauseClick has just set.
  connect(btPause, &QPushButton::clicked, this, [this] { Runner->SetPaused(State.RestPaused); });
  connect(bbHelp, &QPushButton::clicked, this, &TMainForm::bbHelpClick);
  // F1 anywhere in the window opens the help of the page shown.
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
          &TMainForm::bbHelpClick);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::btInfoClick);
  // Quit goes through close(), so closeEvent saves the settings and stops a running restore.
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  return panel;
}

// Writes the loaded settings and Start into the window's size, place and controls; run once from
// the constructor.
void TMainForm::ApplySettings()
{
  // Without a stored size the window opens at 980 by 700, scaled for the monitor.
  if (Settings.HasSize)
    resize(Settings.Width, Settings.Height);
  else
    resize(ScaleForMonitor(980, nullptr), ScaleForMonitor(700, nullptr));
  if (Settings.HasPosition) {
    int x = Settings.Left, y = Settings.Top;
    // The stored place is fitted into the work area only on a single screen; with several screens
    // it is kept, since it may lie on another screen.
    if (QGuiApplication::screens().size() == 1)
      FitIntoWorkArea(x, y, width(), height());
    RestoreWindowPlace(this, QPoint(x, y));
  }
  cbProtected->setChecked(Settings.ReadProtected);
  cbResArchive->setChecked(Settings.ArchiveBit);
  // Settings.Unpack is a bit set: the gz, zip and creation-time boxes each read their own bit, as
  // SaveSettings writes them.
  GzUnPackCB->setChecked(Settings.Unpack & ubGz);
  ZipUnpackCB->setChecked(Settings.Unpack & ubZip);
  cbCreationTime->setChecked(Settings.Unpack & ubCreationTime);
  // Copied explicitly: the zip box is connected to clicked, which setChecked does not emit, and
  // toggled fires for the gz box only when the value changes.
  State.GzUnpack = GzUnPackCB->isChecked();
  State.ZipUnpack = ZipUnpackCB->isChecked();
  cbSubdirs->setChecked(Settings.SubDirs);
  cbEmptyDirs->setChecked(Settings.EmptyDirs);
  DeltaTime = Settings.Timespan;
  DstIgnore = Settings.IgnoreDst;
  (Settings.BakCopies == 1 ? rbBakExclude : Settings.BakCopies == 2 ? rbBakUse : rbBakIgnore)
      ->setChecked(true);
  edtBakSuffix->setText(Settings.BakSuffix);
  dtpBakDate->setDate(Settings.BakDate);
  dtpRest->setDate(Settings.RestoreDate);
  edDirFilter->setText(Settings.SubDirMask);
  edDriveId->setText(Settings.DriveID);
  (Settings.ZipDir ? rbZipDir : rbZipFile)->setChecked(true);
  // A single archive named on the command line overrides the stored per-directory choice.
  if (Start.SingleZip)
    rbZipFile->setChecked(true);
  // Read after both choices above, so it holds the button actually checked.
  ZipDirMode = rbZipDir->isChecked();
  SetComboItems(edFolder, Settings.SourceHistory);
  SetComboItems(edZipArchive, Settings.ZipHistory);
  SetComboItems(cbTarget, Settings.DestHistory);
  // The archive field shows Start's archive (the command line's, else the last one used); the
  // source field is set later by ShowStart.
  edZipArchive->setEditText(Start.ZipArchive);
  cbTarget->setEditText(Settings.Target);
}

// Enables or disables Restore from the page, the way, the folder text and whether a scan or run is
// in progress.
void TMainForm::UpdateRestoreButton()
{
  // The runner restores selected files and whole folders, on disk or inside zip archives,
  // scheduled backups on disk, and the zip page's entries.
  const bool ready =
      State.ZipPage ? ZipLoaded() : State.Mode != rmSchedule || !IsZipPath(State.FolderText);
  // While a run goes on the button stays enabled even when not ready, because it then stops the
  // run; during a scan it is always disabled.
  btRestore->setEnabled(!FScanning && (Runner->Running() || ready));
}

void TMainForm::FormShow()
{
  // The filter dialog's history is read here, at showing, not in the constructor.
  FilterDialog->LoadFromIni(IniName, QString::fromLatin1(FilterHistorySection));
  UpdateFilterText();
  // The stored target is put into the history list too, so it can be chosen again.
  AddToComboHistory(cbTarget, StripPathDelimiter(Settings.Target));
  ShowStart();
}

bool TMainForm::Busy() const { return Runner->Running() || FScanning || FZipReading; }

// Applies a command line received while the window is already open.
void TMainForm::OpenCommandLine(const QStringList &Params, const QString &CurrentDir)
{
  // A running restore or scan keeps the window as it is.
  if (Busy())
    return;
  TRestoreStart start;
  // ApplyRestoreCommandLine leaves -1 when the parameters name nothing to show; the window is then
  // left as it is.
  start.RMode = -1;  // kept when the command line names nothing to show
  // Starting from the current fields lets a command line that names only part of a start keep the
  // rest.
  start.Source = edFolder->currentText();
  start.ZipArchive = edZipArchive->currentText();
  ApplyRestoreCommandLine(Params, CurrentDir, start);
  if (start.RMode < 0)
    return;
  Start = start;
  if (Start.SingleZip) {
    ZipDirMode = false;  // first: the button's change asks for no archive then
    rbZipFile->setChecked(true);
  }
  edZipArchive->setEditText(Start.ZipArchive);
  // The page keeps an archive it holds: the one named is read in its place.
  if (Start.ZipMode && ZipLoaded() && Start.ZipArchive != Zip->OpenedName())
    OpenZipArchive(Start.ZipArchive);
  ShowStart();
}

// Brings the window to what Start names: way, folder, selected files and page.
void TMainForm::ShowStart()
{
  // The schedule way cannot read a zip path, so such a source falls back to the whole-directory
  // way; any mode other than directory or schedule becomes the files way.
  const int mode = Start.RMode == rmDirectory ? rmDirectory
                   : Start.RMode == rmSchedule ? (IsZipPath(Start.Source) ? rmDirectory : rmSchedule)
                                               : rmFiles;
  State.FolderText = Start.Source;
  // State gets the mode before the button is checked, so the toggled handler finds the mode
  // already set and does not show the folder a second time.
  State.SetMode(mode);
  (mode == rmDirectory ? rbDirs : mode == rmSchedule ? rbSched : rbFiles)->setChecked(true);
  // A folder that is gone opens the tree at its nearest parent that is there, and the field
  // keeps the folder (a run says it is not found).
  ShowFolder(Start.Source.isEmpty() ? UserPath : Start.Source, State.ZipInTree(), false);
  // Lists the tree's current item and puts its path into the field, as a click would.
  if (!FFolderMissing)
    fShellTreeViewClick();
  // A folder named with "path" that is not there is not passed over in silence.
  if (!Start.MissingPath.isEmpty()) {
    Prompts->ShowError(TRestoreRunner::MissingSourceText(Start.MissingPath, false, QString()));
    // Cleared so the error is given once, not again at the next ShowStart.
    Start.MissingPath.clear();
  }
  if (!Start.FileList.isEmpty()) {
    // The list shows the folder's files at once: the names are selected there.
    fShellListView->selectionModel()->clearSelection();
    const QStringList names = Start.FileList;
    // The lambda does nothing unless Folder is the folder in the field, compared without trailing
    // separators.
    auto select = [this, names](const QString &Folder) {
      if (StripPathDelimiter(Folder) != StripPathDelimiter(edFolder->currentText()))
        return;
      QModelIndex last;
      for (const QString &name : names) {
        // Worked example: in folder "/b", the name "a.txt" becomes "/b/a.txt", and a name with a
        // slash such as "/c/x.txt" is taken as a full path; a name the list does not hold gives an
        // invalid index and is skipped.
        const QString path = name.contains(u'/') ? name : Folder + QLatin1Char('/') + name;
        const QModelIndex index = Browser->ListIndexOf(path);
        if (index.isValid()) {
          fShellListView->selectionModel()->select(
              index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
          last = index;
        }
      }
      // Scrolls only to the last name found, so at least that one is in sight.
      if (last.isValid())
        fShellListView->scrollTo(last);
    };
    select(edFolder->currentText());
  }
  // The page is chosen last; bbZipModeClick may read an archive or open the archive dialog.
  if (Start.ZipMode)
    bbZipModeClick();
  else
    bbDirModeClick();
  SetCaption();
}

void TMainForm::SetCaption()
{
  // State.ZipPage is derived from the page shown; the caption and other state read it.
  State.ZipPage = pcMain->currentWidget() == tsZipArchive;
  setWindowTitle(State.Caption());
}

// Shows the source page and the buttons that belong to the current way and folder, then updates
// Restore.
void TMainForm::ApplyDirControls()
{
  const TRestoreWindowState::TDirControls controls = State.DirControls();
  pcSource->setCurrentIndex(controls.SourcePage);
  btOpen->setVisible(controls.FileButtonsVisible);
  btAllFiles->setVisible(controls.FileButtonsVisible);
  btNoFiles->setVisible(controls.FileButtonsVisible);
  paUnpack->setVisible(controls.UnpackVisible);
  // The creation-time box is always hidden on the zip page, whatever the way would show.
  cbCreationTime->setVisible(State.ZipPage ? false : controls.CreationTimeVisible);
  cbSubdirs->setVisible(controls.SubdirsVisible);
  gbBakFiles->setVisible(controls.SubdirsVisible);
  UpdateRestoreButton();
}

void TMainForm::rbFilesClick()
{
  State.SetMode(rmFiles);
  ApplyDirControls();
  // The views are shown again because the way can change what the tree and list hold
  // (State.ZipInTree).
  ShowFolder(edFolder->currentText(), State.ZipInTree(), false);
}

void TMainForm::rbDirsClick()
{
  State.SetMode(rmDirectory);
  // Also reached when the schedule way is refused, while rbSched is still checked; checking rbDirs
  // clears it, and its toggled signal finds the mode set and does nothing.
  rbDirs->setChecked(true);
  ApplyDirControls();
  ShowFolder(edFolder->currentText(), State.ZipInTree(), false);
}

void TMainForm::rbSchedClick()
{
  // State needs the field's current text before the mode change, which can refuse the schedule way
  // with an error text.
  State.FolderText = edFolder->currentText();
  const QString error = State.SetMode(rmSchedule);
  if (!error.isEmpty()) {
    Prompts->ShowError(error);
    // A refused schedule way falls back to the whole-directory way.
    rbDirsClick();
    return;
  }
  ApplyDirControls();
  ShowFolder(edFolder->currentText(), State.ZipInTree(), false);
}

void TMainForm::ZipUnpackCBClick()
{
  State.ZipUnpack = ZipUnpackCB->isChecked();
  // Only the files way is shown again; the other ways keep their views as they are.
  if (State.Mode == rmFiles)
    ShowFolder(edFolder->currentText(), State.ZipInTree(), false);
}

void TMainForm::bbZipModeClick()
{
  pcMain->setCurrentWidget(tsZipArchive);
  SetCaption();
  cbCreationTime->hide();
  // The stored width of the file list, once the page has its size.
  if (!FSplitApplied && VSplitter->width() > 0) {
    FSplitApplied = true;
    const int panel = VSplitter->width();
    const int list = ZipListWidth(Settings.Split, panel, Settings.Width);
    VSplitter->setSizes({std::max(0, panel - list - VSplitter->handleWidth()), list});
  }
  AdjustZipListLayout();
  UpdateRestoreButton();
  // A page that holds an archive keeps it; otherwise the archive of the combo is read, and the
  // open dialog follows when there is none or it cannot be read.
  if (ZipLoaded())
    return;
  const QString archive = edZipArchive->currentText();
  // In single-archive mode the field must name an existing file; in the per-directory mode it
  // names a folder, so no file test is made.
  const bool missing = rbZipFile->isChecked() && !platform::IsFile(archive);
  // A missing file skips the read; a failed read also leads to the selection dialog.
  if (missing || !OpenZipArchive(archive))
    SelectZipArchive(ZipDirMode);
}

void TMainForm::bbDirModeClick()
{
  pcMain->setCurrentWidget(tsDirectories);
  SetCaption();
  ApplyDirControls();
}

// Shows Path in the tree and list, and puts into the field either Path or the folder that was
// shown.
void TMainForm::ShowFolder(const QString &Path, bool ZipInTree, bool Reset)
{
  // With ZipInTree the tree holds the archives as folders and a zip path is shown as it is;
  // otherwise a path inside an archive shows the archive's folder.
  bool found = false;
  // The user's folder, without its separator, is the fallback when no folder above Path exists.
  const QString folder =
      Browser->ShowPath(Path, ZipInTree, Reset, StripPathDelimiter(UserPath), &found);
  // A folder that does not exist keeps its text: the views show the nearest one that does, but
  // a run never takes that one for the folder typed.
  FFolderMissing = !Path.isEmpty() && !found;
  const QString shown = FFolderMissing ? Path : folder;
  edFolder->setEditText(shown);
  State.FolderText = shown;
  FShownFolder = shown;
  ApplyDirControls();
}

// Lists the tree's current item; without a current item the path is empty and the field stays as
// it is.
void TMainForm::fShellTreeViewClick()
{
  const QString path = Browser->ShowCurrent();
  if (!path.isEmpty())
    TreeFolderShown(path);
}

// Keeps the field, FShownFolder and State on the folder the list now shows.
void TMainForm::TreeFolderShown(const QString &Path)
{
  edFolder->setEditText(Path);
  FShownFolder = Path;
  FolderSelected(Path);
}

void TMainForm::FolderSelected(const QString &Path)
{
  // Files on disk are searched for .gz or .gze only outside zip paths; a folder inside an archive
  // counts as having none.
  const bool hasGz = !IsZipPath(Path) && (FileMaskExists(Path, QStringLiteral(".gz")) ||
                                          FileMaskExists(Path, QStringLiteral(".gze")));
  State.FolderSelected(Path, hasGz);
  // State may change the gz choice for the new folder; the box follows, and its toggled connection
  // writes the same value back.
  GzUnPackCB->setChecked(State.GzUnpack);
  ApplyDirControls();
}

QString TMainForm::SelectedListFile() const
{
  // The first selected row, or the current row when nothing is selected; the browser gives an
  // empty path for an invalid index.
  const QModelIndexList rows = fShellListView->selectionModel()->selectedRows();
  return Browser->FilePath(rows.isEmpty() ? fShellListView->currentIndex() : rows.first());
}

void TMainForm::SelectAllFiles(bool Select)
{
  // Nothing is done when the list is hidden and the files page is not the source page shown.
  if (!fShellListView->isVisible() && pcSource->currentWidget() != tsFiles)
    return;
  if (Select)
    fShellListView->selectAll();
  else
    fShellListView->clearSelection();
}

void TMainForm::btOpenClick()
{
  const QString file = SelectedListFile();
  // No file, or a state in which opening is not allowed (State.OpenEnabled), does nothing.
  if (file.isEmpty() || !State.OpenEnabled())
    return;
  // The unpack boxes decide whether a .gz or .zip file is unpacked before it is opened.
  Opener.UnpackGz = GzUnPackCB->isChecked();
  Opener.UnpackZip = ZipUnpackCB->isChecked();
  const TOpenSelectedFile::TResult result = Opener.Open(file);
  // An error and an information outcome each get their own dialog; any other outcome shows
  // nothing.
  if (result.Outcome == TOpenSelectedFile::ooError)
    Prompts->ShowError(result.Message);
  else if (result.Outcome == TOpenSelectedFile::ooInfo)
    Prompts->ShowInfo(result.Message);
}

void TMainForm::btOptionsClick()
{
  const TModalResult answer = ConfirmYesNoCancel(
      BottomLeftPos(btOptions),
      _("Open the gze and enc files created by Quillory with this program by double-click,\r\nand "
        "offer it for gz and zip files? (No removes these associations.)"));
  // Cancel, or closing the question, changes nothing; Yes registers the associations and No
  // removes them.
  if (answer != mrYes && answer != mrNo)
    return;
  TFileAssociations associations(platform::ExecutablePath(), QStringLiteral("mendral"));
  const QString error = answer == mrYes ? associations.Register() : associations.Unregister();
  if (!error.isEmpty())
    Prompts->ShowError(error);
  else
    Prompts->ShowInfo(TFileAssociations::ChangeText(answer == mrYes));
}

void TMainForm::btPauseClick()
{
  // TogglePause flips State's paused flag and returns the new value; the runner is told by the
  // second clicked connection.
  const bool paused = State.TogglePause();
  btPause->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
  // The new text gets a mnemonic letter chosen with the letters LettersSeenWith gives for the
  // window.
  btPause->setText(
      WithFreeMnemonic(paused ? _("Continue") : _("Pause"), LettersSeenWith(this, btPause)));
  btPause->setToolTip(paused ? _("Continue") : _("Pause"));
}

void TMainForm::btRestoreClick()
{
  // While a run goes on, the button is Stop.
  if (Runner->Running()) {
    Runner->Stop();
    return;
  }
  TRestoreOptions &options = Runner->Options;
  // Older is the choice when neither Always nor Never is checked.
  options.Overwrite = rbOverwriteAll->isChecked()    ? omAlways
                      : rbOverwriteNone->isChecked() ? omNever
                                                     : omOlder;
  options.OverwriteProtected = cbProtected->isChecked();
  options.ResetArchive = cbResArchive->isChecked();
  options.CreationTime = cbCreationTime->isChecked();
  options.GzUnpack = GzUnPackCB->isChecked();
  options.ZipUnpack = ZipUnpackCB->isChecked();
  options.DeltaTime = DeltaTime;
  options.DstIgnore = DstIgnore;
  const QString target = cbTarget->currentText();
  if (State.ZipPage) {
    // Nothing is restored while no archive is loaded or one is still being read.
    if (!ZipLoaded() || FZipReading)
      return;
    // The archive restored is the one the field names: one typed and not yet opened is opened
    // first, and a failure there restores nothing.
    if (edZipArchive->currentText() != Zip->OpenedName() &&
        !OpenZipArchive(edZipArchive->currentText()))
      return;
    // The zip page restores the list held by the page, with its empty folders and its password.
    Runner->RunZipList(target, Zip->List(), Zip->EmptyDirs(), Zip->CryptPwd());
  } else if (State.Mode == rmFiles) {
    // The files way restores the files selected in the list, as full paths.
    Runner->RunSelectedFiles(target, edFolder->currentText(), SelectedListFiles());
  } else if (State.Mode == rmSchedule) {
    // The schedule and directory ways both use the shared file filter.
    Runner->RunSchedule(target, edFolder->currentText(), ScheduleOptions(), FileFilter);
  } else {
    Runner->RunDirectory(target, edFolder->currentText(), DirectoryOptions(), FileFilter);
  }
  // The histories take the folders of a run; one whose password entry was cancelled leaves
  // them as they were.
  if (Runner->PasswordCancelled())
    return;
  AddToComboHistory(cbTarget, target);
  // The zip page adds its archive field to its history, the directory page the source folder.
  AddComboTextToHistory(State.ZipPage ? edZipArchive : edFolder);
}

// Collects the whole-directory way's choices; Ignore is taken when neither Include nor Exclude is
// checked.
TDirectoryOptions TMainForm::DirectoryOptions() const
{
  TDirectoryOptions dirOptions;
  dirOptions.Subdirs = cbSubdirs->isChecked();
  dirOptions.EmptyDirs = cbEmptyDirs->isChecked();
  dirOptions.BakMode = rbBakUse->isChecked()       ? bmUse
                       : rbBakExclude->isChecked() ? bmExclude
                                                   : bmIgnore;
  dirOptions.BakSuffix = edtBakSuffix->text();
  dirOptions.BakDate = dtpBakDate->date();
  return dirOptions;
}

// Collects the schedule way's date, folder mask and drive identifier as typed.
TScheduleOptions TMainForm::ScheduleOptions() const
{
  TScheduleOptions schedOptions;
  schedOptions.Date = dtpRest->date();
  schedOptions.DirMask = edDirFilter->text();
  schedOptions.DriveId = edDriveId->text();
  return schedOptions;
}

void TMainForm::SetScanning(bool Value)
{
  FScanning = Value;
  if (Value) {
    // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage; ProgressRunning
    // tests this.
    ProgressBar->setRange(0, 0);  // running while the folders are searched
  } else {
    // Back to a percentage scale, starting from zero.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
  }
  // The scan processes messages: nothing else may start meanwhile, and only Cancel stops it.
  btPause->setEnabled(!Value && State.PauseEnabled());
  // The previews stay disabled while a run goes on, as in SetRestoring.
  bbPreviewDir->setEnabled(!Value && !Runner->Running());
  bbPreviewSched->setEnabled(!Value && !Runner->Running());
  UpdateRestoreButton();
}

TStatusWindow *TMainForm::StatusWindow() const { return Prompts->StatusWindow(); }

TPrompts &TMainForm::Questions() const { return *Prompts; }

void TMainForm::SetTimeCompare(int Seconds, bool IgnoreDst)
{
  DeltaTime = Seconds;
  DstIgnore = IgnoreDst;
}

// Messages appear at the bottom-left corner of the file label in the bottom panel.
QPoint TMainForm::MessagePos() const { return BottomLeftPos(laFile); }

void TMainForm::ShowRunFile(const QString &Name)
{
  // Long paths are cut in the middle to the progress bar's width, so both ends stay readable.
  laFile->setText(
      laFile->fontMetrics().elidedText(ReadableName(Name), Qt::ElideMiddle, ProgressBar->width()));
}

void TMainForm::ShowRunCount(const QString &Text) { laCount->setText(Text); }

void TMainForm::ShowRunProgress(int Action, int64_t Count)
{
  // Action 0 with Count 0 resets the bar; a negative Action carries a percent in Count; any other
  // report is turned into a percent by State.Progress.
  if (Action == 0 && Count == 0)
    ProgressBar->setValue(0);
  else if (Action < 0)
    ProgressBar->setValue(int(Count));  // a position in percent
  else
    ShowRestoreProgress(Action, Count, false);
}

void TMainForm::ShowRunState(bool Running)
{
  btRestore->setText(
      WithFreeMnemonic(Running ? _("Stop") : _("Restore"), LettersSeenWith(this, btRestore)));
  btRestore->setIcon(
      style()->standardIcon(Running ? QStyle::SP_BrowserStop : QStyle::SP_DialogSaveButton));
  // The page buttons are locked during a run, so the page cannot change under it.
  bbZipMode->setEnabled(!Running);
  bbDirMode->setEnabled(!Running);
  // Resets the pause button and the previews for the new state and updates Restore.
  SetRestoring(Running);
}

void TMainForm::ShowUnreadableFolders(const QList<TUnreadableFolder> &Folders,
                                      const QString &Title)
{
  // An empty list shows nothing.
  if (Folders.isEmpty())
    return;
  QStringList lines;
  for (const TUnreadableFolder &folder : Folders)
    lines << ReadableName(folder.Folder) + QStringLiteral(": ") + folder.Reason;
  // Without a title, the count text for the number of folders is the heading, in its singular or
  // plural form.
  Prompts->ShowDetails(Title.isEmpty()
                           ? FormatCountText(QString(), _("1 folder could not be read"),
                                             _("%u folders could not be read"),
                                             int(Folders.size()), true)
                           : Title,
                       lines);
}

// Scans what the whole-directory way would restore and shows it; a folder inside an archive is
// scanned inside the archive.
void TMainForm::bbPreviewDirClick()
{
  QString path = edFolder->currentText(), inner;
  // On success path is cut down to the archive and inner receives the folder inside it.
  const bool inArchive = SplitZipPathAtArchive(path, inner);
  const QString missing =
      TRestoreRunner::MissingSourceText(edFolder->currentText(), inArchive, path);
  // A source that does not exist is reported and nothing is scanned.
  if (!missing.isEmpty()) {
    Prompts->ShowError(missing);
    return;
  }
  TPreviewList lines;
  QString summary;
  QList<TUnreadableFolder> unreadable;
  try {
    // The status lasts as long as this block; its end closes the status window and frees the
    // controls (EndStatus).
    TStatusScope status(Prompts.get(), _("Scanning directories"));
    TPreviewScan scan(FileFilter, &status);
    scan.DirOptions = DirectoryOptions();
    scan.GzUnpack = GzUnPackCB->isChecked();
    scan.ZipUnpack = ZipUnpackCB->isChecked();
    if (inArchive)
      scan.PreviewZipFolder(path, inner);
    else
      scan.PreviewFolder(path);
    lines = scan.List;
    summary = scan.Summary();
    unreadable = scan.Unreadable;
  } catch (const Exception &error) {
    Prompts->ShowError(error.Message());
    return;
  }
  ShowUnreadableFolders(unreadable);
  PreviewDialog->Execute(_("Files selected for restore"), edFolder->currentText(), summary,
                         cbEmptyDirs->isChecked() ? 0 : PreviewOption(poNotEmpty), lines);
}

// Scans the schedule's backups the way a schedule run would and shows the files found.
void TMainForm::bbPreviewSchedClick()
{
  const QString source = edFolder->currentText();
  // The schedule way reads no archives, so a zip path is refused before any scan.
  if (IsZipPath(source)) {
    Prompts->ShowError(_("Zip archives are not supported to restore files from schedule!"));
    return;
  }
  const QString missing = TRestoreRunner::MissingSourceText(source, false, QString());
  if (!missing.isEmpty()) {
    Prompts->ShowError(missing);
    return;
  }
  laFile->setText(_("Searching for files"));
  QList<TScheduleVersion> versions;
  QList<TUnreadableFolder> unreadable;
  bool cancelled;
  {
    TStatusScope status(Prompts.get(), _("Scanning directories"));
    versions = TRestoreRunner::ScanSchedule(source, ScheduleOptions(), FileFilter, &status,
                                            &unreadable);
    cancelled = status.Cancelled();
  }
  laFile->clear();
  // A cancelled scan shows nothing, not even the unreadable folders.
  if (cancelled)
    return;
  ShowUnreadableFolders(unreadable);
  if (versions.isEmpty()) {
    Prompts->ShowError(_("No matching files for Restore found!"));
    return;
  }
  TPreviewScan preview(FileFilter);
  preview.AddScheduleVersions(versions, unreadable);
  // The source is shown with a trailing separator; the zero passes no preview option.
  PreviewDialog->Execute(_("Files selected for restore"), AddPathDelimiter(source),
                         preview.Summary(), 0, preview.List);
}

QStringList TMainForm::SelectedListFiles() const { return Browser->SelectedFiles(); }

// Sets the controls for a run starting or ending; the pause button always goes back to Pause.
void TMainForm::SetRestoring(bool Value)
{
  State.SetRestoring(Value);
  btPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  btPause->setText(WithFreeMnemonic(_("Pause"), LettersSeenWith(this, btPause)));
  btPause->setToolTip(_("Pause"));
  btPause->setEnabled(State.PauseEnabled());
  btOpen->setEnabled(State.OpenEnabled());
  bbPreviewDir->setEnabled(!Value && !FScanning);
  bbPreviewSched->setEnabled(!Value && !FScanning);
  UpdateRestoreButton();
}

void TMainForm::ShowRestoreProgress(int Action, int64_t Count, bool SpeedLimit)
{
  Q_UNUSED(Action);
  Q_UNUSED(SpeedLimit);
  // Only the count is used; State turns it into the bar's position.
  ProgressBar->setValue(State.Progress(Count));
}

void TMainForm::bbHelpClick()
{
  // The help opens at the part for the page shown.
  ShowHelp(pcMain->currentWidget() == tsZipArchive ? QStringLiteral("qy-restore.html#zip")
                                                   : QStringLiteral("qy-restore.html#mendral"));
}

void TMainForm::btInfoClick()
{
  InfoDialogAt(TopLeftPos(bbInfo, QPoint(30, 30)), AboutText(QyPath, ProgVersDate, 3));
}

void TMainForm::btLogClick()
{
  // Without a log file an error is shown near the log button and no viewer opens.
  if (!platform::Exists(LogName)) {
    ErrorDialogAt(TopLeftPos(btLog), _("Log file not found: ") + LogName);
    return;
  }
  // The shared viewer shows the restore log modelessly, without the erase and font tools.
  ::ShowTextFile(windowTitle(), LogName, _("Previous section"), _("Next section"),
                 QStringLiteral("Mendral"), _("Previous error"), _("Next error"),
                 QStringLiteral("  *** "),
                 TryFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), DefaultPos, 0,
                 stShow, LogViewerButtons, QySettings.PrinterSettings, 0);
}

void TMainForm::btDestClick()
{
  QString target = cbTarget->currentText();
  // The dialog starts from the current target; Cancel leaves the field as it is.
  if (!Prompts->SelectFolder(_("Select destination directory"), QString(), target))
    return;
  // The chosen folder enters the history without its trailing separator.
  AddToComboHistory(cbTarget, StripPathDelimiter(target));
}

void TMainForm::btnTimeSettingsClick()
{
  TTimeCompareDialog dialog(this);
  // The dialog is given this window, which receives the new time settings.
  dialog.Execute(TopRightPos(btnTimeSettings), DeltaTime, DstIgnore);
}

void TMainForm::UpdateFilterText()
{
  // With the filter off, both fields show "*"; the note about regular expressions shows only for
  // an active regular filter.
  edDFileFilter->setText(FileFilter.Mode() == fmOff ? QStringLiteral("*") : FileFilter.Filter());
  lbDRegular->setVisible(FileFilter.Regular() && FileFilter.Mode() != fmOff);
  edSFileFilter->setText(edDFileFilter->text());
  lbSRegular->setVisible(FileFilter.Regular() && FileFilter.Mode() != fmOff);
}

void TMainForm::bbDFilterClick()
{
  // The fields are updated only when the dialog ends with its settings taken.
  if (FilterDialog->Execute(DefaultPos, _("Filter for filenames"), _("Restore files"), true, true,
                            FileFilter))
    UpdateFilterText();
}

// Stores the window and its controls into the settings file; true once stored or given up by the
// user.
bool TMainForm::SaveSettings()
{
  // close() can be called again from the failure path below, so a second call returns at once
  // instead of saving twice.
  if (FSaved)
    return true;
  Settings.HasPosition = true;
  const QPoint place = StoredWindowPlace(this);
  Settings.Top = place.y();
  Settings.Left = place.x();
  Settings.Height = height();
  Settings.Width = width();
  Settings.PixelsPerInch = FormPixelsPerInch(this);
  const int panel = VSplitter->width();
  // The file list's width is stored relative to the zip panel; a panel of zero width counts as 1,
  // so the ratio never divides by zero.
  Settings.Split = SplitText(lvFiles->width(), panel > 0 ? panel : 1);
  Settings.Source = State.FolderText;
  Settings.Target = cbTarget->currentText();
  // The way is read from the buttons, not from State: a zip-path source in the schedule way has
  // been moved to the directory way already.
  Settings.Mode = rbFiles->isChecked() ? rmFiles : rbDirs->isChecked() ? rmDirectory : rmSchedule;
  Settings.ReadProtected = cbProtected->isChecked();
  Settings.ArchiveBit = cbResArchive->isChecked();
  Settings.Unpack = (GzUnPackCB->isChecked() ? ubGz : 0) | (ZipUnpackCB->isChecked() ? ubZip : 0) |
                    (cbCreationTime->isChecked() ? ubCreationTime : 0);
  Settings.SubDirs = cbSubdirs->isChecked();
  Settings.EmptyDirs = cbEmptyDirs->isChecked();
  Settings.Timespan = DeltaTime;
  Settings.IgnoreDst = DstIgnore;
  // The numbers ApplySettings reads: 1 Exclude, 2 Include, 0 Ignore.
  Settings.BakCopies = rbBakExclude->isChecked() ? 1 : rbBakUse->isChecked() ? 2 : 0;
  Settings.BakSuffix = edtBakSuffix->text();
  Settings.BakDate = dtpBakDate->date();
  Settings.RestoreDate = dtpRest->date();
  Settings.SubDirMask = edDirFilter->text();
  Settings.DriveID = edDriveId->text();
  Settings.TakeFromFilter(FileFilter);
  Settings.ZipDir = rbZipDir->isChecked();
  Settings.LastZipArchive = edZipArchive->currentText();
  Settings.SourceHistory = ComboItems(edFolder);
  Settings.ZipHistory = ComboItems(edZipArchive);
  Settings.DestHistory = ComboItems(cbTarget);
  // A failed save keeps the window open unless the user lets the settings go.
  FSaved = SaveSettingsOnClose(
      *Prompts, this,
      [this] {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
        Settings.Save(ini, QStringLiteral("Mendral"), ProgramVersion(4));
        ini.UpdateFile();
      },
      [this] { close(); });
  // The private temporary folder is removed only once the settings are stored.
  if (FSaved)
    RemovePrivateTempDir();
  return FSaved;
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
  // A save that was not done keeps the window open.
  if (!SaveSettings()) {
    Event->ignore();
    return;
  }
  // Quit ends a running restore too: its worker is cancelled, and the program ends once the run
  // has closed its log.
  Runner->Stop();
  Event->accept();
}

void TMainForm::keyPressEvent(QKeyEvent *Event)
{
  const bool ctrl = Event->modifiers() & Qt::ControlModifier;
  // Ctrl+A selects and Ctrl+N clears: in the file list on the files page, or among the zip entries
  // on a loaded zip page; elsewhere the keys do nothing.
  if (ctrl && (Event->key() == Qt::Key_A || Event->key() == Qt::Key_N)) {
    if (pcMain->currentWidget() == tsDirectories && pcSource->currentWidget() == tsFiles)
      SelectAllFiles(Event->key() == Qt::Key_A);
    else if (pcMain->currentWidget() == tsZipArchive && ZipLoaded())
      SelectAllZipEntries(Event->key() == Qt::Key_A);
    return;
  }
  // F5 rebuilds the tree and lists the field's folder again on the directory page, or reads the
  // field's archive again on the zip page.
  if (!ctrl && Event->key() == Qt::Key_F5) {
    if (pcMain->currentWidget() == tsDirectories)
      ShowFolder(edFolder->currentText(), State.ZipInTree(), true);
    else
      OpenZipArchive(edZipArchive->currentText());
    return;
  }
  QMainWindow::keyPressEvent(Event);
}

void TMainForm::PressZipMode() { bbZipMode->click(); }

void TMainForm::PressDirMode() { bbDirMode->click(); }

bool TMainForm::ZipPageShown() const { return pcMain->currentWidget() == tsZipArchive; }

// Sets the source field's text; with Leave it also emits editingFinished, as leaving the field
// would, so the folder typed is shown.
void TMainForm::TypeSourceFolder(const QString &Text, bool Leave)
{
  edFolder->setEditText(Text);
  if (Leave)
    emit edFolder->lineEdit()->editingFinished();
}

QString TMainForm::SourceFolderText() const { return edFolder->currentText(); }

QString TMainForm::ListedFolder() const { return Browser->CurrentPath(); }

// The number of rows directly under the list's root, that is, the files listed.
int TMainForm::ListedFileCount() const
{
  return fShellListView->model()->rowCount(fShellListView->rootIndex());
}

QStringList TMainForm::ListedNames() const
{
  // The texts of the first column (the names), in the list's present order.
  QStringList names;
  const QAbstractItemModel *model = fShellListView->model();
  for (int row = 0; row < model->rowCount(fShellListView->rootIndex()); ++row)
    names << model->index(row, 0, fShellListView->rootIndex()).data().toString();
  return names;
}

// Adds to the selection every row whose name is in Names; rows already selected stay selected.
void TMainForm::SelectListFiles(const QStringList &Names)
{
  const QAbstractItemModel *model = fShellListView->model();
  for (int row = 0; row < model->rowCount(fShellListView->rootIndex()); ++row) {
    const QModelIndex index = model->index(row, 0, fShellListView->rootIndex());
    if (Names.contains(index.data().toString()))
      fShellListView->selectionModel()->select(
          index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

QString TMainForm::TreeFolder() const { return Browser->CurrentPath(); }

QStringList TMainForm::TreeFolderNames(const QString &Path) const
{
  // IndexOf lists the levels down to Path; fetchMore then lists Path's own children when they are
  // not listed yet.
  TDirectoryTreeModel *tree = Browser->TreeModel();
  const QModelIndex index = tree->IndexOf(Path);
  if (tree->canFetchMore(index))
    tree->fetchMore(index);
  QStringList names;
  for (int row = 0; row < tree->rowCount(index); ++row)
    names << tree->index(row, 0, index).data().toString();
  return names;
}

void TMainForm::ClickTreeFolder(const QString &Path)
{
  const QModelIndex index = Browser->TreeModel()->IndexOf(Path);
  fShellTreeView->setCurrentIndex(index);
  // The clicked signal is emitted by hand after the index is set, so the click handler runs as for
  // a real click.
  emit fShellTreeView->clicked(index);
}

void TMainForm::ChooseRestoreMode(int Mode)
{
  (Mode == rmDirectory ? rbDirs : Mode == rmSchedule ? rbSched : rbFiles)->click();
}

int TMainForm::CheckedRestoreMode() const
{
  return rbFiles->isChecked() ? rmFiles : rbDirs->isChecked() ? rmDirectory : rmSchedule;
}

int TMainForm::ShownSourcePage() const { return pcSource->currentIndex(); }

void TMainForm::SetGzUnpack(bool Value)
{
  // Clicked only when the value differs, so the box's signals fire as for a user's click.
  if (GzUnPackCB->isChecked() != Value)
    GzUnPackCB->click();
}

bool TMainForm::GzUnpackChecked() const { return GzUnPackCB->isChecked(); }

void TMainForm::SetZipUnpack(bool Value)
{
  // As for the gz box, a click runs ZipUnpackCBClick and the folder is shown again in the files
  // way.
  if (ZipUnpackCB->isChecked() != Value)
    ZipUnpackCB->click();
}

void TMainForm::SetEmptyDirs(bool Value) { cbEmptyDirs->setChecked(Value); }

void TMainForm::SetRestoreDate(const QDate &Date) { dtpRest->setDate(Date); }

QDate TMainForm::RestoreDate() const { return dtpRest->date(); }

void TMainForm::PressScheduleToday() { bbToday->click(); }

void TMainForm::PressPreview()
{
  (pcSource->currentWidget() == tsSched ? bbPreviewSched : bbPreviewDir)->click();
}

bool TMainForm::PreviewEnabled() const
{
  return bbPreviewDir->isEnabled() || bbPreviewSched->isEnabled();
}

void TMainForm::SetTarget(const QString &Text) { cbTarget->setEditText(Text); }

QString TMainForm::TargetText() const { return cbTarget->currentText(); }

void TMainForm::PressDest() { btDest->click(); }

bool TMainForm::DestEnabled() const { return btDest->isEnabled(); }

void TMainForm::SetOverwriteProtected(bool Value) { cbProtected->setChecked(Value); }

bool TMainForm::OverwriteProtected() const { return cbProtected->isChecked(); }

void TMainForm::PressRestore() { btRestore->click(); }

bool TMainForm::RestoreEnabled() const { return btRestore->isEnabled(); }

QString TMainForm::RestoreCaption() const
{
  // As the button reads: its mnemonic marker is no text.
  QString text = btRestore->text();
  // Each "&" is removed and the search resumes after the character that moved into its place, so
  // "&Restore" becomes "Restore" and a doubled "&&" leaves one "&".
  for (qsizetype i = text.indexOf(u'&'); i >= 0; i = text.indexOf(u'&', i + 1))
    text.remove(i, 1);
  return text;
}

void TMainForm::PressLog() { btLog->click(); }

bool TMainForm::LogEnabled() const { return btLog->isEnabled(); }

// A maximum of 0 is the busy indicator SetScanning sets while a scan runs.
bool TMainForm::ProgressRunning() const { return ProgressBar->maximum() == 0; }
