/*
 * The main window of the device backup. It builds its controls and connects them to the device
 * browser (FBrowser), the backup run (FRun) and the log (FLog). The path of the data runs like
 * this: the device list opens a device, the user ticks folders in its tree, Options() and
 * CurrentTask() gather the controls' values, and StartBackup or RunTask hands them to the run.
 * Tasks are read through ReadTask and ShowTask and written through CurrentTask and SaveTask, with
 * FEditStatus and FTaskName deciding what Save and Shortcut offer. FFilling is set while values
 * are put into the controls, so their signals mark nothing changed. FBusy is set around each run,
 * and UpdateRunControls then disables whatever could change the device, the folders or the
 * options.
 */
#include "devicebackup/mainform.h"

#include "core/exceptions.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/placeholders.h"
#include "core/quillory.h"
#include "core/stoprequest.h"
#include "core/translation.h"
#include "devicebackup/leftovers.h"
#include "dialogs/filterdlg.h"
#include "dialogs/historylist.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/placeholderdlg.h"
#include "dialogs/radiogroup.h"
#include "dialogs/selectdlg.h"
#include "platform/diskfiles.h"
#include "program/gui/dialogprompts.h"
#include "program/settingssave.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace pholix {

namespace {

// The suffix of task files. SaveTaskAs appends it to a chosen name that has none, and the dialogs'
// filter offers it.
const char TaskExtension[] = "pxj";

// What the list box shows for an empty entry of the never compressed types.
const char NoTypeText[] = "<ohne>";

// Also used as the first line of the shortcut question in CreateShortcut.
QString WindowTitleText() { return _("Backup files from a portable device"); }

// The list of connected devices. Taking the focus without a highlighted device (by Tab, or as
// the window becomes active again when a message box closes) highlights the first one, as every
// list does; that is no choice of the user's, so it is made without the list's signals and
// opens no device.
class TDeviceListBox : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  void focusInEvent(QFocusEvent *Event) override
  {
    // With the signals blocked, currentRowChanged does not fire, so ConnectControls' open timer is
    // not started by this highlight.
    const QSignalBlocker blocker(this);
    QListWidget::focusInEvent(Event);
  }
};

// Gives two dialog filter entries separated by ";;": the task files first, so they are the default
// choice, then every file.
QString TaskFileFilter()
{
  return TryFormat(_("Backup tasks (*.%s)"), {QString::fromLatin1(TaskExtension)}) +
         QStringLiteral(";;") + _("all") + QStringLiteral(" (*)");
}

}  // namespace

// FRun dereferences *FPrompts while it is built, and members are built in the order they are
// declared, so FPrompts must be declared before FRun.
TMainForm::TMainForm(const TStartOptions &Start, QWidget *Parent)
    : QMainWindow(Parent),
      FStart(Start),
      FPrompts(std::make_unique<TDialogPrompts>(this)),
      FBrowser(Start.Backends),
      FRun(*FPrompts, FLog)
{
  setObjectName(QStringLiteral("PholixMainForm"));
  // The controls must exist before the log callbacks, LoadSettings and ConnectControls use them.
  CreateControls();
  // If the memo is one block behind the log, the new line is appended. Otherwise the whole log is
  // written again. An empty document still counts one block, so the very first line is handled by
  // itself.
  FLog.SetOnLine(
      [this](const QString &Line) {
        // The memo shows the log's lines; a log emptied meanwhile is shown anew.
        if (meProgress->document()->isEmpty() && FLog.Lines().size() == 1)
          meProgress->setPlainText(Line);
        else if (meProgress->blockCount() == FLog.Lines().size() - 1)
          meProgress->appendPlainText(Line);
        else
          meProgress->setPlainText(FLog.Lines().join(u'\n'));
      },
      [this](const QString &Line) {
        // This callback replaces the last line. When the memo's block count no longer matches the
        // log, the whole log is shown again instead.
        if (meProgress->blockCount() != FLog.Lines().size()) {
          meProgress->setPlainText(FLog.Lines().join(u'\n'));
          return;
        }
        // The last block's text is selected up to its end and overwritten, so the line count stays
        // the same.
        QTextCursor cursor(meProgress->document()->lastBlock());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(Line);
      });
  // The browser's read messages go into the same log as the run's.
  FBrowser.SetLog(LogLineOf(FLog));
  // PholixRecordFolder gives an empty path when there is no data folder.
  FRun.SetRecordFolder(pholix::PholixRecordFolder(FStart.DataFolder));
  // Each folder the run reaches is shown above the log and passed on to OnFolder when that is set.
  FRun.SetOnFolder([this](const QString &Path) {
    edLastDir->setText(Path);
    if (OnFolder)
      OnFolder(Path);
  });
  // Lines the prompts write go into the log unindented.
  FPrompts->SetLogLineWriter([this](const QString &Line) { FLog.AddLogLine(Line, 0); });
  InitFilterDialog(FStart.IniName, QStringLiteral("FileFilter"));
  // Settings are loaded before ConnectControls, so filling the controls calls no handler and marks
  // nothing changed.
  LoadSettings();
  ConnectControls();
  // Only the name is taken here, for the caption. RunStartTask opens or runs the task later.
  FTaskName = FStart.CommandLine.TaskName;
  UpdateCaption();
  // Sets Save and Shortcut from the empty task name and the current edit status.
  UpdateRunControls();
}

TMainForm::~TMainForm() = default;

// ---- Controls ---------------------------------------------------------------------------------

void TMainForm::CreateControls()
{
  auto *central = new QWidget(this);
  setCentralWidget(central);
  auto *outer = new QVBoxLayout(central);
  auto *top = new QHBoxLayout;
  // The options and browser row gets stretch 3 against the log's 2.
  outer->addLayout(top, 3);

  // Left: devices, device data, tree and files.
  auto *left = new QVBoxLayout;
  // The browser column takes three parts of the width and the options column two.
  top->addLayout(left, 3);
  auto *devRow = new QHBoxLayout;
  auto *devColumn = new QVBoxLayout;
  auto *devicesLabel = new QLabel(_("Connected devices"), central);
  devColumn->addWidget(devicesLabel);
  lbDevices = new TDeviceListBox(central);
  devicesLabel->setBuddy(lbDevices);
  // Keeps the device list short so the tree and the files get the height.
  lbDevices->setMaximumHeight(90);
  devColumn->addWidget(lbDevices);
  bbRefresh = new QPushButton(_("Refresh"), central);
  bbRefresh->setToolTip(_("Reload device list"));
  devColumn->addWidget(bbRefresh, 0, Qt::AlignLeft);
  devRow->addLayout(devColumn, 1);
  gbDevice = new QGroupBox(central);
  auto *info = new QGridLayout(gbDevice);
  const QStringList captions = {_("Manufacturer:"), _("Description:"), _("Type:"),
                                _("Power source:"), _("Firmware:")};
  // Pointers to the label members, so the loop creates each value label in the same row as its
  // caption. The two lists must keep the same order.
  QLabel **values[] = {&laManu, &laDesc, &laType, &laPower, &laFirmware};
  for (int i = 0; i < captions.size(); ++i) {
    info->addWidget(new QLabel(captions[i], gbDevice), i, 0);
    *values[i] = new QLabel(gbDevice);
    info->addWidget(*values[i], i, 1);
  }
  info->setColumnStretch(1, 1);
  devRow->addWidget(gbDevice, 1);
  left->addLayout(devRow);

  auto *browse = new QSplitter(Qt::Horizontal, central);
  // Kept so that SetFileListWidth can divide the splitter later.
  FBrowseSplitter = browse;
  browse->setChildrenCollapsible(false);
  auto *treeBox = new QWidget(browse);
  auto *treeLayout = new QVBoxLayout(treeBox);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  auto *treeHead = new QHBoxLayout;
  auto *dirsLabel = new QLabel(_("Directories"), treeBox);
  treeHead->addWidget(dirsLabel);
  // Stays hidden until ShowDeviceInfo finds read errors in the browser.
  imgWarning = new QLabel(treeBox);
  imgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  imgWarning->setToolTip(_("Errors occurred when reading the directory structure"));
  imgWarning->hide();
  treeHead->addWidget(imgWarning);
  treeHead->addStretch();
  treeLayout->addLayout(treeHead);
  tvObjects = new QTreeView(treeBox);
  // The views show FBrowser's models and do not own them.
  tvObjects->setModel(&FBrowser.Tree());
  tvObjects->setHeaderHidden(true);
  tvObjects->setToolTip(_("Select the directories to be backed up"));
  dirsLabel->setBuddy(tvObjects);
  treeLayout->addWidget(tvObjects);
  auto *filesBox = new QWidget(browse);
  auto *filesLayout = new QVBoxLayout(filesBox);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  auto *filesLabel = new QLabel(_("Files"), filesBox);
  filesLayout->addWidget(filesLabel);
  lvFiles = new QTreeView(filesBox);
  filesLabel->setBuddy(lvFiles);
  lvFiles->setModel(&FBrowser.Files());
  lvFiles->setRootIsDecorated(false);
  lvFiles->header()->setSectionsClickable(true);
  lvFiles->header()->setSortIndicatorShown(true);
  // Only the indicator is set here. The header's sectionClicked handler asks the model to sort and
  // then copies its column and direction back.
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  lvFiles->header()->setStretchLastSection(false);
  // With the last section not stretching, the name column takes the spare width and the date and
  // size columns keep what FitFileColumns gives them.
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The names keep a readable width however narrow the list becomes (it scrolls instead).
  lvFiles->header()->setMinimumSectionSize(
      lvFiles->fontMetrics().horizontalAdvance(QStringLiteral("IMG_20250105_2359")));
  filesLayout->addWidget(lvFiles);
  left->addWidget(browse, 1);

  // Right: the options.
  auto *right = new QVBoxLayout;
  top->addLayout(right, 2);
  auto *destLabel = new QLabel(_("Destination directory:"), central);
  right->addWidget(destLabel);
  auto *destRow = new QHBoxLayout;
  edDestDir = new QComboBox(central);
  destLabel->setBuddy(edDestDir);
  edDestDir->setEditable(true);
  edDestDir->setMaxVisibleItems(15);
  edDestDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  destRow->addWidget(edDestDir, 1);
  // Opens the placeholder dialog, whose result InsertPlaceholder puts at the remembered caret.
  bbPhDir = new QPushButton(QStringLiteral("%"), central);
  bbPhDir->setToolTip(_("Insert placeholder"));
  destRow->addWidget(bbPhDir);
  bbDestDir = new QPushButton(QStringLiteral("..."), central);
  bbDestDir->setToolTip(_("Select backup directory"));
  destRow->addWidget(bbDestDir);
  right->addLayout(destRow);

  paFileProc = new QGroupBox(_("File processing"), central);
  auto *proc = new QGridLayout(paFileProc);
  cbComp = new QCheckBox(_("Compress files"), paFileProc);
  cbZipComp = new QCheckBox(_("as zip"), paFileProc);
  proc->addWidget(cbComp, 0, 0);
  proc->addWidget(cbZipComp, 0, 1);
  lbComp = new QLabel(_("No compression for these types:"), paFileProc);
  proc->addWidget(lbComp, 1, 0, 1, 2);
  NoCompList = new QListWidget(paFileProc);
  // The types flow left to right and wrap, like words in a line.
  NoCompList->setFlow(QListView::LeftToRight);
  NoCompList->setWrapping(true);
  NoCompList->setResizeMode(QListView::Adjust);
  NoCompList->setToolTip(_("File types not to compress"));
  NoCompList->setMaximumHeight(80);
  proc->addWidget(NoCompList, 2, 0, 1, 2);
  bbNoComp = new QPushButton(_("Types..."), paFileProc);
  bbNoComp->setToolTip(_("Select file types not to be compressed"));
  proc->addWidget(bbNoComp, 3, 1, Qt::AlignRight);
  right->addWidget(paFileProc);

  gbTimeSlot = new QGroupBox(_("Time slot"), central);
  auto *slot = new QGridLayout(gbTimeSlot);
  cbTimeSlot = new QComboBox(gbTimeSlot);
  // The item order must match the TTimeMode values, since the index is cast to the mode and back
  // in SetTimeSlotMode and ShowTimeSlot.
  cbTimeSlot->addItems({_("All"), _("All since"), _("All before"), _("Time period"),
                        _("Today from"), _("Not older than"), _("Older than")});
  slot->addWidget(cbTimeSlot, 0, 0, 1, 3);
  lbFrom = new QLabel(_("from:"), gbTimeSlot);
  // A date-time editor, because in the "Today from" mode it serves as a time picker.
  FromDate = new QDateTimeEdit(gbTimeSlot);
  FromDate->setCalendarPopup(true);
  lbTo = new QLabel(_("to:"), gbTimeSlot);
  ToDate = new QDateEdit(gbTimeSlot);
  ToDate->setCalendarPopup(true);
  reDays = new QSpinBox(gbTimeSlot);
  reDays->setRange(1, 9999);
  lbDays = new QLabel(_("days"), gbTimeSlot);
  slot->addWidget(lbFrom, 1, 0);
  slot->addWidget(FromDate, 1, 1);
  // FromDate and reDays share the cell in row 1, column 1. ArrangeTimeSlotControls shows at most
  // one of them.
  slot->addWidget(reDays, 1, 1);
  slot->addWidget(lbDays, 1, 2);
  slot->addWidget(lbTo, 2, 0);
  slot->addWidget(ToDate, 2, 1);
  slot->setColumnStretch(1, 1);
  right->addWidget(gbTimeSlot);

  gbFilter = new QGroupBox(_("Filter"), central);
  auto *filter = new QGridLayout(gbFilter);
  edFilterMask = new QLineEdit(gbFilter);
  // Read-only: the filter changes only through EditFilter's dialog, and ShowFilterText writes its
  // description here.
  edFilterMask->setReadOnly(true);
  edFilterMask->setToolTip(_("Filter for filenames"));
  filter->addWidget(edFilterMask, 0, 0, 1, 2);
  lbRegular = new QLabel(_("As regular expression"), gbFilter);
  filter->addWidget(lbRegular, 1, 0);
  FilterBtn = new QPushButton(_("Settings"), gbFilter);
  FilterBtn->setToolTip(_("Edit filename filter"));
  filter->addWidget(FilterBtn, 1, 1, Qt::AlignRight);
  right->addWidget(gbFilter);

  rgOverwrite = new TRadioGroup(central);
  rgOverwrite->setTitle(_("Overwrite"));
  // The item order matches TOverwriteMode, which Options() builds from the index.
  rgOverwrite->SetItems(
      {_("existing files when older"), _("all existing files"), _("no existing files")});
  right->addWidget(rgOverwrite);
  cbArchive = new QCheckBox(_("Set archive bit"), central);
  right->addWidget(cbArchive);
  right->addStretch();

  // Buttons.
  auto *buttons = new QHBoxLayout;
  outer->addLayout(buttons);
  // Each button is added to the row in call order, so the order of the calls below is the order on
  // screen.
  const auto button = [&](const QString &Text, const QString &Hint) {
    auto *b = new QPushButton(Text, central);
    b->setToolTip(Hint);
    buttons->addWidget(b);
    return b;
  };
  bbReset = button(_("Reset"), _("Reset to default configuration"));
  bbOpen = button(_("Open"), _("Open backup task"));
  bbSave = button(_("Save"), _("Save configuration as task"));
  bbSaveAs = button(_("Save as"), _("Save as new task"));
  bbShortcut = button(_("Shortcut"), _("Create Desktop shortcut"));
  buttons->addStretch();
  bbStart = button(_("Start backup"), _("Copy the selected directories"));
  // The default button, so Enter in the window starts the backup.
  bbStart->setDefault(true);
  buttons->addStretch();
  bbHelp = button(_("Help"), _("Program help"));
  bbInfo = button(_("Info"), _("Version info"));
  bbQuit = button(_("Quit"), _("Quit program and save settings"));

  // The log.
  edLastDir = new QLineEdit(central);
  edLastDir->setReadOnly(true);
  outer->addWidget(edLastDir);
  meProgress = new QPlainTextEdit(central);
  meProgress->setReadOnly(true);
  meProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A fixed-width font keeps the indented log columns aligned.
  meProgress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  outer->addWidget(meProgress, 2);
  bbCopy = new QPushButton(_("Copy to clipboard"), central);
  outer->addWidget(bbCopy, 0, Qt::AlignRight);

  // Every button and box of the window is reached from the keyboard; the device list first.
  AssignMnemonics({devicesLabel, bbStart, bbOpen,    bbSaveAs,  bbSave,    destLabel,  dirsLabel,
                   filesLabel,   bbQuit,  bbHelp,    bbInfo,    bbReset,   bbShortcut, bbRefresh,
                   bbCopy,       cbComp,  cbZipComp, cbArchive, FilterBtn, bbNoComp});

  // The starting size. LoadSettings may then move the window to its stored place.
  resize(1150, 800);
}

void TMainForm::ConnectControls()
{
  // A device opens by a click, by Enter or Space, and once the highlight moved by the arrow
  // keys rests on it for a moment: passing over a device does not read its whole tree.
  FDeviceOpenTimer = new QTimer(this);
  // Single shot: each new highlight restarts the pause, and only the last one opens.
  FDeviceOpenTimer->setSingleShot(true);
  FDeviceOpenTimer->setInterval(DeviceOpenPauseMs);
  connect(FDeviceOpenTimer, &QTimer::timeout, this, [this] { OpenHighlightedDevice(); });
  // A click stops any pending timer and opens the clicked device even when it is already open,
  // reading its tree anew.
  connect(lbDevices, &QListWidget::itemClicked, this, [this](QListWidgetItem *Item) {
    FDeviceOpenTimer->stop();
    if (Item)
      SelectDevice(lbDevices->row(Item), true);
  });
  connect(lbDevices, &QListWidget::currentRowChanged, this, [this](int Row) {
    // A click opens the device on its release (itemClicked); the window's own changes of the
    // list are made with its signals blocked.
    if (Row >= 0 && QApplication::mouseButtons() == Qt::NoButton)
      FDeviceOpenTimer->start();
  });
  // The filter opens the highlighted device on Enter or Space.
  lbDevices->installEventFilter(this);
  connect(bbRefresh, &QPushButton::clicked, this, [this] { LoadDeviceList(); });
  // Maps a view index of the tree to the browser's object index and shows that folder's files.
  const auto showFiles = [this](const QModelIndex &Index) {
    ShowFolderFiles(FBrowser.Tree().ObjectIndexOf(Index));
  };
  connect(tvObjects, &QTreeView::clicked, this, showFiles);
  // Moving through the tree by keyboard also shows the files of the current folder.
  connect(tvObjects->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [showFiles](const QModelIndex &Current) { showFiles(Current); });
  // The model sorts itself, for example by flipping the direction when the same column is clicked
  // again. The indicator is then set from the model, so the two never disagree.
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int Section) {
    FBrowser.Files().ColumnClick(Section);
    lvFiles->header()->setSortIndicator(
        FBrowser.Files().SortColumn(),
        FBrowser.Files().SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  });

  connect(edDestDir, &QComboBox::editTextChanged, this, [this] { Changed(); });
  // The filter records the caret for placeholders picked by the button.
  edDestDir->lineEdit()->installEventFilter(this);
  connect(bbPhDir, &QPushButton::clicked, this, [this] { PickPlaceholder(); });
  connect(bbDestDir, &QPushButton::clicked, this, [this] { PickDestination(); });
  // clicked fires only on user action, not on setChecked, so ShowOptions and SetCompress do not
  // come through here.
  connect(cbComp, &QCheckBox::clicked, this, [this] {
    UpdateCompressionControls();
    Changed();
  });
  connect(cbZipComp, &QCheckBox::clicked, this, [this] {
    UpdateCompressionControls();
    Changed();
  });
  connect(bbNoComp, &QPushButton::clicked, this, [this] { EditNoCompList(); });
  // activated fires only when the user picks a mode, not when ShowTimeSlot sets the index.
  connect(cbTimeSlot, &QComboBox::activated, this, [this](int Index) { SetTimeSlotMode(Index); });
  connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
    // While values are being filled in, the handler does nothing, so the time of day and the dates
    // are not read back half-set.
    if (FFilling)
      return;
    if (FromIsTimePicker()) {
      // Seconds are dropped: a picker showing 14:37:52 stores 14:37.
      FPeriod.DayTime = QTime(FromDate->time().hour(), FromDate->time().minute());
    } else if (FromDate->date() > ToDate->date()) {
      const QSignalBlocker block(ToDate);
      // A from-date after the to-date moves the to-date to the day after it, for example from 10
      // March with to 5 March gives to 11 March. ToDate's signals are blocked so its own handler
      // does not run.
      ToDate->setDate(FromDate->date().addDays(1));
    }
    Changed();
  });
  connect(ToDate, &QDateEdit::dateChanged, this, [this] {
    if (FFilling)
      return;
    // A to-date before the from-date pulls the from-date back to the same day. Not in the
    // time-of-day mode, where the picker holds no from-date.
    if (!FromIsTimePicker() && FromDate->date() > ToDate->date()) {
      const QSignalBlocker block(FromDate);
      FromDate->setDate(ToDate->date());
    }
    Changed();
  });
  connect(reDays, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(FilterBtn, &QPushButton::clicked, this, [this] { EditFilter(); });
  connect(rgOverwrite, &TRadioGroup::ItemClicked, this, [this] { Changed(); });

  connect(bbReset, &QPushButton::clicked, this, [this] { ResetOptions(); });
  connect(bbOpen, &QPushButton::clicked, this, [this] { OpenTaskClick(); });
  // A task that has no name yet is saved through the file dialog.
  connect(bbSave, &QPushButton::clicked, this, [this] {
    if (FTaskName.isEmpty())
      SaveTaskAs();
    else
      SaveTask(FTaskName);
  });
  connect(bbSaveAs, &QPushButton::clicked, this, [this] { SaveTaskAs(); });
  connect(bbShortcut, &QPushButton::clicked, this, [this] { CreateShortcut(); });
  connect(bbStart, &QPushButton::clicked, this, [this] { StartBackup(); });
  connect(bbHelp, &QPushButton::clicked, this, [] { ShowHelp(QStringLiteral("qy-device.html")); });
  // F1 anywhere in the window shows the same page.
  auto *help = new QShortcut(QKeySequence::HelpContents, this);
  // F1 clicks the Help button, so both reach the same page.
  connect(help, &QShortcut::activated, bbHelp, &QPushButton::click);
  connect(bbInfo, &QPushButton::clicked, this,
          [this] { FPrompts->ShowInfo(AboutText(FStart.QyPath, QString(), 4)); });
  // Quitting goes through closeEvent, which may refuse to close or ask first.
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  connect(bbCopy, &QPushButton::clicked, this, [this] { CopyLog(); });
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
  if (Watched == lbDevices && Event->type() == QEvent::KeyPress) {
    // Enter, Return and Space open the highlighted device at once and are consumed, so the list
    // does not handle them itself.
    const int key = static_cast<QKeyEvent *>(Event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        lbDevices->currentRow() >= 0) {
      OpenHighlightedDevice();
      return true;
    }
  }
  // The caret of the destination is remembered when the box loses the focus, so that a
  // placeholder picked by the button goes there.
  if (Watched == edDestDir->lineEdit()) {
    // While the box has the focus, -1 means "at the end" unless RememberCaret sets a position.
    // Losing the focus, for example to the "%" button, stores the caret.
    if (Event->type() == QEvent::FocusIn)
      FCaretPos = -1;
    else if (Event->type() == QEvent::FocusOut)
      FCaretPos = edDestDir->lineEdit()->cursorPosition();
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TMainForm::showEvent(QShowEvent *Event)
{
  QMainWindow::showEvent(Event);
  // Column widths are fitted only on the first show.
  if (FShown)
    return;
  FShown = true;
  FitFileColumns();
}

void TMainForm::SetFileListWidth(int Width)
{
  // The two panes' current widths are added up and split again, so the splitter's total stays the
  // same. For example, 600 and 300 with Width 400 become 500 and 400.
  const int total = FBrowseSplitter->sizes().value(0) + FBrowseSplitter->sizes().value(1);
  FBrowseSplitter->setSizes({total - Width, Width});
}

int TMainForm::FileNameColumnWidth() const { return lvFiles->columnWidth(0); }

void TMainForm::FitFileColumns()
{
  // The date and size columns take at least the width of their texts; the names the rest.
  for (const auto &[column, least] :
       {std::pair{int(TFileListModel::fcDate), 120}, std::pair{int(TFileListModel::fcSize), 70}}) {
    lvFiles->resizeColumnToContents(column);
    lvFiles->setColumnWidth(column, qMax(least, lvFiles->columnWidth(column)));
  }
}

// ---- Devices ----------------------------------------------------------------------------------

int TMainForm::LoadDeviceList(const QString &Header)
{
  // During a run nothing is reloaded. The count of the list already loaded is returned.
  if (Running())
    return FBrowser.DeviceCount();
  imgWarning->hide();
  // The log is emptied first, so a given Header is its first line.
  FLog.Clear();
  meProgress->clear();
  if (!Header.isEmpty())
    AddLogLine(Header, 0);
  ClearDeviceInfo();
  int count = 0;
  try {
    count = FBrowser.LoadDeviceList();
  } catch (const Exception &e) {
    // After a failed load the count stays 0, and the list is still rebuilt from what the browser
    // holds.
    FPrompts->ShowError(e.Message());
  }
  ShowDeviceList();
  return count;
}

void TMainForm::ShowDeviceList()
{
  // Counts as loaded even when the list is empty. RunStartTask then leaves it alone.
  FDeviceListLoaded = true;
  // Signals are blocked so rebuilding the list does not start the device-open timer.
  const QSignalBlocker blocker(lbDevices);
  lbDevices->clear();
  lbDevices->addItems(FBrowser.DeviceListTexts());
}

void TMainForm::SelectDevice(int Index, bool SelectAll)
{
  if (Running())
    return;
  // The panel and the missing folders are cleared before the range check, so an invalid index
  // leaves an empty panel.
  FMissingDirs.clear();
  ClearDeviceInfo();
  if (Index < 0 || Index >= FBrowser.DeviceCount())
    return;
  FDeviceListLoaded = true;
  {
    const QSignalBlocker blocker(lbDevices);
    // The row is set with signals blocked, so the open timer does not start for a device that is
    // opening now.
    lbDevices->setCurrentRow(Index);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    FBrowser.SelectDevice(Index, SelectAll);
  } catch (const Exception &e) {
    // The wait cursor is restored on the error path as well, before the message shows.
    QApplication::restoreOverrideCursor();
    FPrompts->ShowError(e.Message());
    return;
  }
  QApplication::restoreOverrideCursor();
  ShowDeviceInfo();
  // The root of the new tree is expanded so its first level shows.
  tvObjects->expand(FBrowser.Tree().index(0, 0));
}

void TMainForm::OpenHighlightedDevice()
{
  FDeviceOpenTimer->stop();
  const int row = lbDevices->currentRow();
  // The device that is open already is not read again (Refresh does that).
  if (row >= 0 && !(FBrowser.Device() && FBrowser.DeviceIndex() == row))
    SelectDevice(row, true);
}

bool TMainForm::DeviceOpenPending() const { return FDeviceOpenTimer->isActive(); }

void TMainForm::FocusDeviceList(Qt::FocusReason Reason)
{
  // A focus event sent straight to the list, which goes through TDeviceListBox::focusInEvent.
  QFocusEvent focusIn(QEvent::FocusIn, Reason);
  QApplication::sendEvent(lbDevices, &focusIn);
}

void TMainForm::PressDeviceListKey(Qt::Key Key)
{
  QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
  // Sent events pass the installed event filter first, so Enter or Space here opens the
  // highlighted device as a real key press would.
  QApplication::sendEvent(lbDevices, &press);
}

QStringList TMainForm::MnemonicTexts() const
{
  QStringList texts;
  // Collects every button caption, and every caption of a label that has a buddy, that carries a
  // mnemonic marker.
  for (const QAbstractButton *b : findChildren<QAbstractButton *>())
    if (b->text().contains(u'&'))
      texts.append(b->text());
  for (const QLabel *l : findChildren<QLabel *>())
    if (l->buddy() && l->text().contains(u'&'))
      texts.append(l->text());
  return texts;
}

QStringList TMainForm::DeviceListItems() const
{
  QStringList items;
  for (int i = 0; i < lbDevices->count(); ++i)
    items.append(lbDevices->item(i)->text());
  return items;
}

QString TMainForm::DeviceCaption() const { return gbDevice->title(); }

QString TMainForm::DeviceInfoText() const
{
  // The values are joined in the panel's row order, one per line.
  return QStringList{laManu->text(), laDesc->text(), laType->text(), laPower->text(),
                     laFirmware->text()}
      .join(u'\n');
}

void TMainForm::ShowDeviceInfo()
{
  const TDeviceInfoTexts info = FBrowser.DeviceInfo();
  gbDevice->setTitle(info.Caption);
  laManu->setText(info.Manufacturer);
  laDesc->setText(info.Description);
  laType->setText(info.Type);
  laPower->setText(info.Power);
  laFirmware->setText(info.Firmware);
  // The warning shows whenever the browser recorded read errors for the opened tree.
  imgWarning->setVisible(!FBrowser.ReadErrors().isEmpty());
}

void TMainForm::ClearDeviceInfo()
{
  for (QLabel *label : {laManu, laDesc, laType, laPower, laFirmware})
    label->clear();
  gbDevice->setTitle(QString());
  imgWarning->hide();
  // The last folder line belongs to the device, so it is cleared with the panel.
  edLastDir->clear();
}

void TMainForm::ShowFolderFiles(int ObjectIndex)
{
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FBrowser.ShowFolderFiles(ObjectIndex);
  // The columns are fitted again for each folder's file list.
  FitFileColumns();
  QApplication::restoreOverrideCursor();
}

// ---- Log --------------------------------------------------------------------------------------

void TMainForm::AddLogLine(const QString &Text, int Indent) { FLog.AddLogLine(Text, Indent); }

QString TMainForm::LastDirText() const { return edLastDir->text(); }

void TMainForm::CopyLog()
{
  QTextCursor cursor = meProgress->textCursor();
  // With a selection only that part is copied, otherwise the whole log.
  QApplication::clipboard()->setText(cursor.hasSelection() ? cursor.selectedText()
                                                           : meProgress->toPlainText());
  cursor.clearSelection();
  // The cursor is set back without its selection, so the highlight disappears after copying.
  meProgress->setTextCursor(cursor);
}

// ---- Caption and edit status ------------------------------------------------------------------

void TMainForm::UpdateCaption()
{
  // Only the task's base name appears: "/tasks/Holiday.pxj" shows as "Holiday".
  setWindowTitle(MakeCaption(WindowTitleText(), QFileInfo(FTaskName).completeBaseName()));
}

void TMainForm::SetEditStatus(TEditStatus Status)
{
  // Ignored while the controls are being filled and for a task without a name, so such a task
  // never counts as changed.
  if (FFilling || FTaskName.isEmpty())
    return;
  FEditStatus = Status;
  // Save stays off during a run even for a changed task.
  bbSave->setEnabled(Status == esChanged && !Running());
}

bool TMainForm::SaveEnabled() const { return bbSave->isEnabled(); }

bool TMainForm::ShortcutEnabled() const { return bbShortcut->isEnabled(); }

// ---- Tasks ------------------------------------------------------------------------------------

int TMainForm::OpenTaskDevice(const TDeviceTask &Task, bool Ask)
{
  // The loop ends with the index of a device that opened with more than one content object, or
  // with -1 when the device is not ready and the user declines, or when Ask is false.
  for (;;) {
    int index = -1;
    QString ambiguity;
    try {
      index = FindTaskDevice(FBrowser.Manager(), Task.DeviceName, Task.DeviceSerial, &ambiguity);
    } catch (const Exception &e) {
      // Without Ask a lookup error ends the attempt at once. With Ask it is shown and the user is
      // asked to connect the device.
      if (!Ask)
        return -1;
      FPrompts->ShowError(e.Message());
    }
    if (!ambiguity.isEmpty())
      AddLogLine(QStringLiteral("*** ") + ambiguity, 0);
    // Reading the serial numbers opened other devices: what the window showed is gone.
    FBrowser.CloseDevice();
    ClearDeviceInfo();
    if (index >= 0) {
      SelectDevice(index, false);
      TPortableDevice *device = FBrowser.Device();
      if (device && device->Content()->ObjectCount() > 1)
        return index;
    }
    // The texts of the unattended run's message, so both read (and translate) alike.
    const QString question =
        TryFormat(_("Portable device \"%s\" is not ready!"), {Task.DeviceName}) + u'\n' +
        _("Please connect it to the computer and activate the device!") + u'\n' + _("Continue?");
    if (!Ask || !FPrompts->Confirm(question))
      return -1;
    // The user confirmed: the list is read again and the device is looked for anew.
    LoadDeviceList();
  }
}

bool TMainForm::LoadTask(const QString &FileName)
{
  // A task cannot be loaded while a run is under way.
  if (Running())
    return false;
  TDeviceTask task;
  return ReadTask(FileName, task) && ShowTask(FileName, task);
}

bool TMainForm::ReadTask(const QString &FileName, TDeviceTask &Task)
{
  // The task starts from the window's current options before the file is read into it.
  Task.Options = Options();
  QString error;
  if (LoadTaskFile(FileName, Task, error))
    return true;
  // A file that is no task, or a date in it that does not parse: one message, and the window
  // keeps its task, device, folders, options and log.
  FPrompts->ShowError(error);
  return false;
}

void TMainForm::OpenTaskFile(const QString &FileName)
{
  TDeviceTask task;
  if (!ReadTask(FileName, task))
    return;
  // The log is cleared only after the file was read, so a file that fails leaves the log as it
  // was.
  FLog.Clear();
  meProgress->clear();
  ShowTask(FileName, task);
}

bool TMainForm::ShowTask(const QString &FileName, const TDeviceTask &Task, bool Ask)
{
  // The name is taken first, so it stays set even when no device opens.
  FTaskName = FileName;
  if (OpenTaskDevice(Task, Ask) < 0) {
    // Declined: the attempt closed the device, so nothing of it may stay in the window.
    FBrowser.CloseDevice();
    const QSignalBlocker blocker(lbDevices);
    lbDevices->setCurrentRow(-1);
    ClearDeviceInfo();
    return false;
  }
  // Kept so that CurrentTask can still write the serial when the device is gone.
  FDeviceSerial = Task.DeviceSerial;
  SetDestination(Task.Options.Destination);
  ShowOptions(Task.Options);
  // OpenTaskDevice returns an index only when FBrowser.Device() is set, so the pointer cannot be
  // null here.
  TPortableDeviceContent *content = FBrowser.Device()->Content();
  FMissingDirs.clear();
  for (const QString &dir : std::as_const(Task.Dirs))
    if (TaskFolderIndex(*content, dir) < 0)
      FMissingDirs << dir;
  for (int index : TaskFolderIndexes(*content, Task.Dirs)) {
    FBrowser.Tree().SetTicked(index, true);
    // The parent of each ticked folder is expanded, so every tick is visible.
    tvObjects->expand(FBrowser.Tree().IndexOfObject(index).parent());
  }
  bbShortcut->setEnabled(true);
  // The status is set last, after the destination's edit signal and the ticks, so the task shows
  // as saved.
  FEditStatus = esSaved;
  bbSave->setEnabled(false);
  UpdateCaption();
  return true;
}

TDeviceTask TMainForm::CurrentTask()
{
  TDeviceTask task;
  task.Options = Options();
  TPortableDevice *device = FBrowser.Device();
  // Without an open device, the name comes from the panel title and the serial from the last task,
  // and no folders are written.
  task.DeviceName = device ? device->DeviceName() : gbDevice->title();
  task.DeviceSerial = device ? device->SerialNumber() : FDeviceSerial;
  if (device)
    for (int index : FBrowser.Tree().TickedObjects())
      if (TPortableDeviceObject *object = device->Content()->GetObject(index))
        task.Dirs.append(TaskFolderText(*object));
  return task;
}

bool TMainForm::SaveTask(const QString &FileName)
{
  const TDeviceTask task = CurrentTask();
  // The new name is taken before writing. After a failed write, the status and the buttons stay as
  // they were.
  FTaskName = FileName;
  try {
    SaveTaskFile(FileName, task);
  } catch (const Exception &e) {
    FPrompts->ShowError(e.Message());
    return false;
  }
  FEditStatus = esSaved;
  bbSave->setEnabled(false);
  bbShortcut->setEnabled(true);
  UpdateCaption();
  return true;
}

QString TMainForm::TaskDialogStart() const
{
  // The task's own name, else the task folder (made when missing, so that the dialog does not
  // fall back to the working folder, where the command line would not find a task by name).
  if (!FTaskName.isEmpty() && platform::IsFolder(QFileInfo(FTaskName).absolutePath()))
    return FTaskName;
  platform::MakeFolders(FStart.TaskFolder);
  return FStart.TaskFolder;
}

bool TMainForm::SaveTaskAs()
{
  const QString start = TaskDialogStart();
  QString name = QFileDialog::getSaveFileName(
      this, _("Save backup configuration for portable device"), start, TaskFileFilter());
  if (name.isEmpty())
    return false;
  // A name without a suffix gets the task extension: "Holiday" becomes "Holiday.pxj".
  // "Holiday.txt" is kept as it is.
  if (QFileInfo(name).suffix().isEmpty())
    name += u'.' + QString::fromLatin1(TaskExtension);
  return SaveTask(name);
}

void TMainForm::OpenTaskClick()
{
  // Values of 2 or more mean cancelled, or a save that failed, so no file is opened.
  if (CheckSaveTask() >= 2)
    return;
  const QString name =
      QFileDialog::getOpenFileName(this, _("Load backup configuration for portable device"),
                                   TaskDialogStart(), TaskFileFilter());
  if (name.isEmpty())
    return;
  OpenTaskFile(name);
}

int TMainForm::CheckSaveTask()
{
  // Returns 0 to go on, 1 when the user declined for a task that has no name, and 2 when the user
  // cancelled or the save failed.
  if (FEditStatus != esChanged)
    return 0;
  const TModalResult answer = ConfirmYesNoCancel(
      bbOpen->mapToGlobal(QPoint(0, 0)),
      TryFormat(_("Save changed task to \"%s\"?"), {QFileInfo(FTaskName).fileName()}));
  if (answer == mrCancel)
    return 2;
  if (answer == mrYes) {
    // A task without a name is saved through the file dialog. Cancelling that dialog counts as a
    // cancel.
    if (FTaskName.isEmpty() ? !SaveTaskAs() : !SaveTask(FTaskName))
      return 2;
    return 0;
  }
  if (FTaskName.isEmpty())
    return 1;
  // "No" drops the changes: the task counts as saved, so it is not asked about again.
  FEditStatus = esSaved;
  return 0;
}

bool TMainForm::CreateShortcut()
{
  // A shortcut needs a task file, so nothing happens for a task without a name.
  if (FTaskName.isEmpty())
    return false;
  const QString base = QFileInfo(FTaskName).completeBaseName();
  const QString link = TaskShortcutFile(FStart.DesktopFolder, FTaskName);
  const QString question =
      WindowTitleText() + u'\n' +
      (platform::Exists(link) ? TryFormat(_("Replace existing desktop shortcut \"%s\"?"),
                                          {TaskShortcutName(FTaskName)})
                              : TryFormat(_("Create desktop shortcut for \"%s\"?"), {base}));
  if (!FPrompts->Confirm(question))
    return false;
  const int32_t hr = CreateTaskShortcut(link, FStart.ProgramFile, FTaskName);
  // A negative result is an error code. It is passed on unsigned to get the system's message.
  if (hr < 0) {
    FPrompts->ShowError(_("Error creating desktop shortcut!") + u'\n' +
                        SystemErrorMessage(uint32_t(hr)));
    return false;
  }
  return true;
}

// ---- Backup -----------------------------------------------------------------------------------

void TMainForm::UpdateRunControls()
{
  const bool idle = !Running();
  // The log, Copy, Quit, Help and Info are not in this list, so this leaves them as they are.
  for (QWidget *w : std::initializer_list<QWidget *>{
           lbDevices, bbRefresh, tvObjects, bbReset, bbOpen, bbSaveAs, bbStart, paFileProc,
           gbTimeSlot, gbFilter, rgOverwrite, cbArchive, edDestDir, bbPhDir, bbDestDir})
    w->setEnabled(idle);
  bbSave->setEnabled(idle && FEditStatus == esChanged && !FTaskName.isEmpty());
  // Shortcut needs a named task that was loaded or saved at least once.
  bbShortcut->setEnabled(idle && !FTaskName.isEmpty() && FEditStatus != esNew);
}

bool TMainForm::StartBackup()
{
  // One run at a time: a second start while one is under way is refused.
  if (Running())
    return false;
  FLog.Clear();
  meProgress->clear();
  edLastDir->clear();
  const TBackupOptions options = Options();
  TPortableDevice *device = FBrowser.Device();
  // The task's folders that the device lacks are named, as the unattended run names them.
  for (const QString &dir : std::as_const(FMissingDirs))
    AddLogLine(MissingFolderLine(dir), 0);
  // Without an open device no folders count, so the run ends with the message below.
  const QList<int> folders = device ? FBrowser.Tree().TickedObjects() : QList<int>();
  if (folders.isEmpty()) {
    AddLogLine(_("No directory selected"), 0);
    // Nothing to copy still counts as started. Only a refusal during a run gives false.
    return true;
  }
  // The window stays live while the run waits for its workers: what could change the device,
  // the folders or the options is disabled meanwhile; the focus comes back where it was.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const QDateTime start = QDateTime::currentDateTime();
  AddLogLine(RunStartLine(start, FTaskName), 0);
  FBusy = true;
  UpdateRunControls();
  // Only Exception is caught, so FBusy and the controls are reset after any such failure.
  try {
    FRun.Run(*device, folders, options);
  } catch (const Exception &e) {
    FPrompts->ShowError(e.Message());
  }
  FBusy = false;
  UpdateRunControls();
  // The end line is measured from the same start time as the start line.
  AddLogLine(RunEndLine(start, QDateTime::currentDateTime()), 0);
  if (focus && focus->isEnabled())
    focus->setFocus();
  // A termination signal that came during the run closes the program now.
  CloseAfterStopRequest();
  return true;
}

void TMainForm::RunStartTask()
{
  // Once: a second start's command line may have run it before its time.
  if (FStartTaskDone)
    return;
  FStartTaskDone = true;
  const TPholixCommandLine &cmd = FStart.CommandLine;
  // Without force, or with no task named, the window loads the devices and perhaps the task. A
  // forced named task runs at once.
  if (!cmd.Force || cmd.TaskName.isEmpty()) {
    // What the user did before this moment stays: a device list loaded or a device or task
    // opened is not replaced.
    if (FDeviceListLoaded || Running())
      return;
    LoadDeviceList();
    // A task file that does not exist is not loaded, and no message is shown.
    if (!cmd.TaskName.isEmpty() && platform::Exists(cmd.TaskName))
      LoadTask(cmd.TaskName);
    return;
  }
  // A forced run that ends the program ("close") runs without the window (RunForcedTask as the
  // start-up's unattended work); this one keeps the window open.
  RunForcedTask();
  CloseAfterStopRequest();
}

int TMainForm::RunForcedTask() { return RunTask(FStart.CommandLine); }

THandOverReply TMainForm::HandOver(const TPholixCommandLine &CommandLine)
{
  THandOverReply reply;
  // Without a task name the reply is empty and asks for nothing.
  if (CommandLine.TaskName.isEmpty())
    return reply;
  TDeviceTask task;
  QString error;
  if (Running())
    reply.Refusal = _("A backup is running. Please wait until it has finished.");
  else if (!LoadTaskFile(CommandLine.TaskName, task, error))
    reply.Refusal = error;
  else if (CommandLine.Force && FEditStatus == esChanged)
    reply.Refusal = TryFormat(_("The task \"%s\" in the open window has unsaved changes."),
                              {QFileInfo(FTaskName).fileName()});
  if (!reply.Refusal.isEmpty())
    return reply;
  // Both kinds of work capture the command line by value, since they run after this call returns.
  if (CommandLine.Force) {
    // The second start waits for the run and ends with its exit code.
    reply.WaitedWork = [this, CommandLine] {
      // The window's own start-up work first: the device list it loads is the one the task's
      // device is looked for in.
      RunStartTask();
      const int code = RunTask(CommandLine);
      CloseAfterStopRequest();
      return code;
    };
    return reply;
  }
  reply.Work = [this, CommandLine] {
    RunStartTask();
    // Stops when a run began meanwhile, or when the user cancelled saving the open task.
    if (Running() || CheckSaveTask() >= 2)
      return;
    if (!FDeviceListLoaded)
      LoadDeviceList();
    OpenTaskFile(CommandLine.TaskName);
  };
  return reply;
}

int TMainForm::RunTask(const TPholixCommandLine &CommandLine)
{
  // The unattended run: nothing waits for an answer; errors go to the log and standard error.
  FBrowser.CloseDevice();
  ClearDeviceInfo();
  {
    const QSignalBlocker blocker(lbDevices);
    lbDevices->clear();
  }
  TPholixTaskRun run;
  run.CommandLine = CommandLine;
  run.DataFolder = FStart.DataFolder;
  run.Current = Options();
  // While unattended, the prompts ask nothing. They are switched back right after the run.
  FPrompts->SetUnattended(true);
  FBusy = true;
  UpdateRunControls();
  // The exit code is kept for CloseAfterStopRequest.
  FExitCode = RunPholixTask(run, *FPrompts, FBrowser.Manager(), FLog);
  FBusy = false;
  FPrompts->SetUnattended(false);
  // The run listed the devices anew.
  FBrowser.TakeDeviceList();
  ShowDeviceList();
  UpdateRunControls();
  // The window shows what ran: the task's device, folders, destination and options (nothing
  // is asked: a device that is gone is left out).
  TDeviceTask task;
  task.Options = Options();
  QString error;
  // After a task or device error, or a stop signal, the window does not try to show the task.
  if (FExitCode != peTaskError && FExitCode != peDeviceError && StopSignal() == 0 &&
      LoadTaskFile(CommandLine.TaskName, task, error))
    ShowTask(CommandLine.TaskName, task, false);
  return FExitCode;
}

void TMainForm::CloseAfterStopRequest()
{
  if (StopSignal() != 0) {
    // A run that ended well still exits as cancelled, since a stop was asked for. A run's error
    // code is passed on unchanged, and the exit is set before the window closes.
    QCoreApplication::exit(FExitCode != peOk ? FExitCode : int(peCancelled));
    close();
  }
}

// ---- Options ----------------------------------------------------------------------------------

TBackupOptions TMainForm::Options()
{
  // The time-slot controls are read into FPeriod first. This is also why Options() is not const.
  StoreTimeSlot();
  TBackupOptions options;
  options.Destination = edDestDir->currentText();
  // A radio index outside 0 to 2, such as -1 when none is checked, is bounded into the range: -1
  // becomes 0.
  options.Overwrite = TOverwriteMode(qBound(0, rgOverwrite->ItemIndex(), 2));
  options.ArchBit = cbArchive->isChecked();
  options.Compress = cbComp->isChecked();
  // Zip counts only when compressing at all.
  options.CompressAsZip = cbComp->isChecked() && cbZipComp->isChecked();
  options.NoCompTypes = FNoComp;
  options.Regular = FFilter.Regular();
  options.FilterMode = FFilter.Mode();
  options.Filter = FFilter.Filter();
  options.TimeSlot = FPeriod;
  return options;
}

void TMainForm::ShowOptions(const TBackupOptions &Options)
{
  // FFilling makes Changed, SetEditStatus and the date handlers ignore the changes below.
  FFilling = true;
  rgOverwrite->SetItemIndex(int(Options.Overwrite));
  cbArchive->setChecked(Options.ArchBit);
  cbComp->setChecked(Options.Compress);
  cbZipComp->setChecked(Options.Compress && Options.CompressAsZip);
  FNoComp = NormalizeNoCompTypes(Options.NoCompTypes);
  ApplyFilterOptions(Options, FFilter);
  FPeriod = Options.TimeSlot;
  // FPeriod must be set before ShowTimeSlot, which writes it into the controls.
  ShowTimeSlot();
  ShowFilterText();
  UpdateCompressionControls();
  ShowNoCompList();
  FFilling = false;
}

void TMainForm::SetCompress(bool Compress, bool AsZip)
{
  cbComp->setChecked(Compress);
  cbZipComp->setChecked(AsZip);
  // Unchecking Compress also unchecks zip here, whatever AsZip said.
  UpdateCompressionControls();
  Changed();
}

bool TMainForm::ZipCompressShown() const { return !cbZipComp->isHidden(); }

void TMainForm::SetOverwrite(int Mode)
{
  rgOverwrite->SetItemIndex(Mode);
  Changed();
}

// Unlike SetOverwrite, this marks nothing changed.
void TMainForm::SetArchiveBit(bool Value) { cbArchive->setChecked(Value); }

void TMainForm::SetDestination(const QString &Text) { edDestDir->setEditText(Text); }

QString TMainForm::Destination() const { return edDestDir->currentText(); }

QStringList TMainForm::DestinationHistory() const
{
  QStringList items;
  for (int i = 0; i < edDestDir->count(); ++i)
    items.append(edDestDir->itemText(i));
  return items;
}

void TMainForm::SetTimeSlotMode(int Mode)
{
  // An index outside the modes falls back to "All".
  const TTimeMode mode = Mode >= 0 && Mode <= LastTimeMode ? TTimeMode(Mode) : tmAll;
  if (mode != FPeriod.Mode) {
    // The controls are stored under the old mode, so a time-picker value goes to DayTime, not
    // Dat1, before the picker changes its meaning.
    StoreTimeSlot();
    FPeriod.Mode = mode;
    cbTimeSlot->setCurrentIndex(int(mode));
    ArrangeTimeSlotControls();
  }
  // Called even when the mode stays the same.
  Changed();
}

int TMainForm::TimeSlotMode() const { return int(FPeriod.Mode); }

void TMainForm::SetFromDate(const QDate &Date) { FromDate->setDate(Date); }

void TMainForm::SetToDate(const QDate &Date) { ToDate->setDate(Date); }

void TMainForm::SetDayTime(const QTime &Time) { FromDate->setTime(Time); }

void TMainForm::SetDays(int Days) { reDays->setValue(Days); }

QDate TMainForm::FromDateValue() const { return FromDate->date(); }

QDate TMainForm::ToDateValue() const { return ToDate->date(); }

bool TMainForm::FromIsTimePicker() const { return FPeriod.Mode == tmToday; }

QStringList TMainForm::TimeSlotControlsShown() const
{
  QStringList shown;
  if (!FromDate->isHidden())
    shown.append(QStringLiteral("from"));
  if (!ToDate->isHidden())
    shown.append(QStringLiteral("to"));
  if (!reDays->isHidden())
    shown.append(QStringLiteral("days"));
  return shown;
}

void TMainForm::ShowTimeSlot()
{
  // The previous flag is restored, not cleared, so a call from ShowOptions keeps the filling state
  // until ShowOptions ends.
  const bool filling = FFilling;
  FFilling = true;
  FromDate->setDateTime(QDateTime(FPeriod.Dat1, FPeriod.DayTime));
  ToDate->setDate(FPeriod.Dat2);
  reDays->setValue(FPeriod.Days);
  cbTimeSlot->setCurrentIndex(int(FPeriod.Mode));
  ArrangeTimeSlotControls();
  FFilling = filling;
}

void TMainForm::StoreTimeSlot()
{
  // The from-picker holds either the from-date or, as a time picker, the time of day; the
  // other value stays as it was.
  if (FromIsTimePicker())
    FPeriod.DayTime = QTime(FromDate->time().hour(), FromDate->time().minute());
  else
    FPeriod.Dat1 = FromDate->date();
  // The to-date and the days are stored in every mode, even when their controls are hidden.
  FPeriod.Dat2 = ToDate->date();
  FPeriod.Days = reDays->value();
}

void TMainForm::ArrangeTimeSlotControls()
{
  // Everything is hidden first. The switch then shows only what the mode uses, and "All" shows
  // none.
  for (QWidget *w :
       std::initializer_list<QWidget *>{lbFrom, lbTo, FromDate, ToDate, reDays, lbDays})
    w->hide();
  const bool filling = FFilling;
  FFilling = true;
  // A time-only format narrows the picker's dates to one day: the range is opened again and
  // the picker shows the slot's date and time of day anew.
  FromDate->setDisplayFormat(FPeriod.Mode == tmToday ? LocaleTimeFormat : LocaleDateFormat);
  FromDate->clearMinimumDateTime();
  FromDate->clearMaximumDateTime();
  // The slot's date and time are put back after the range is opened, with FFilling set, so the
  // date handlers ignore it.
  FromDate->setDateTime(QDateTime(FPeriod.Dat1, FPeriod.DayTime));
  ToDate->setDisplayFormat(LocaleDateFormat);
  FFilling = filling;
  switch (FPeriod.Mode) {
    case tmNewer:
      FromDate->show();
      break;
    case tmOlder:
      ToDate->show();
      break;
    case tmSpan:
      lbFrom->show();
      lbTo->show();
      FromDate->show();
      ToDate->show();
      break;
    case tmToday:
      FromDate->show();
      break;
    case tmLastDays:
    case tmPrevDays:
      reDays->show();
      lbDays->show();
      break;
    default:
      break;
  }
}

void TMainForm::ShowFilterText()
{
  lbRegular->setVisible(FFilter.Regular());
  // The text follows the filter's mode. Any mode other than include or exclude shows "All files".
  if (FFilter.Mode() == fmInclude)
    edFilterMask->setText(TryFormat(_("only %s"), {FFilter.Filter()}));
  else if (FFilter.Mode() == fmExclude)
    edFilterMask->setText(TryFormat(_("all except %s"), {FFilter.Filter()}));
  else
    edFilterMask->setText(_("All files"));
}

QString TMainForm::FilterText() const { return edFilterMask->text(); }

void TMainForm::EditFilter()
{
  // The dialog edits FFilter in place and is true only when the user accepted it.
  if (ShowFilterDialog(_("Filter for filenames"), _("Backup files"), true, true, FFilter)) {
    ShowFilterText();
    Changed();
  }
}

void TMainForm::UpdateCompressionControls()
{
  const bool compress = cbComp->isChecked();
  // Leaving compression also clears zip, so Options() never reports zip without compression.
  if (!compress)
    cbZipComp->setChecked(false);
  for (QWidget *w : std::initializer_list<QWidget *>{NoCompList, bbNoComp, lbComp, cbZipComp})
    w->setVisible(compress);
}

void TMainForm::ShowNoCompList()
{
  NoCompList->clear();
  NoCompList->addItems(FNoComp);
}

void TMainForm::SetNoCompList(const QStringList &Types)
{
  // An empty entry the dialog hands back stands for no type: it is shown as such and never
  // kept as an extension.
  FNoComp = NormalizeNoCompTypes(Types);
  ShowNoCompList();
  // One marker is added however many empty entries came back.
  if (Types.contains(QString()))
    NoCompList->addItem(QString::fromLatin1(NoTypeText));
  Changed();
}

QStringList TMainForm::NoCompListShown() const
{
  QStringList shown;
  for (int i = 0; i < NoCompList->count(); ++i)
    shown.append(NoCompList->item(i)->text());
  return shown;
}

void TMainForm::EditNoCompList()
{
  QStringList list = FNoComp;
  QString selected;
  const QPoint pos = bbNoComp->mapToGlobal(QPoint(20, bbNoComp->height()));
  // A confirmed list replaces the types. A cancelled dialog still calls Changed.
  if (SelectFromList(pos, _("File types not to compress"), QString(), _("Type"),
                     TSelectOptions{soEdit, soDelAll}, 2, tcLower, DefaultNoCompTypes().join(u','),
                     list, selected))
    SetNoCompList(list);
  else
    Changed();
}

void TMainForm::RememberCaret(int Position) { FCaretPos = Position; }

void TMainForm::InsertPlaceholder(const QString &Placeholder)
{
  if (Placeholder.isEmpty())
    return;
  QString text = edDestDir->currentText();
  // A caret of -1 or past the text inserts at the end. For example, "D:/Backup" with caret 3 and
  // "X" gives "D:/XBackup" with the caret at 4.
  const int pos = FCaretPos >= 0 && FCaretPos <= text.size() ? FCaretPos : text.size();
  text.insert(pos, Placeholder);
  edDestDir->setEditText(text);
  edDestDir->lineEdit()->setCursorPosition(pos + Placeholder.size());
  // The caret is used once. A later insert without a new focus change goes to the end.
  FCaretPos = -1;
  edDestDir->setFocus();
  Changed();
}

void TMainForm::PickPlaceholder()
{
  // The dialog moves the focus around, and the box's FocusIn could reset the caret, so the caret
  // from before the dialog is put back.
  const int caret = FCaretPos;
  const QString placeholder = ExecutePlaceholderDialog(
      bbPhDir->mapToGlobal(QPoint(0, bbPhDir->height())), ptPortable, _("Destination directory:"));
  FCaretPos = caret;
  InsertPlaceholder(placeholder);
}

void TMainForm::PickDestination()
{
  // The dialog starts from the destination with its placeholder folders removed, given to
  // GetExistingPath together with the data folder.
  QString folder =
      GetExistingPath(RemovePlaceholderDirs(edDestDir->currentText()), FStart.DataFolder);
  if (!FPrompts->SelectFolder(_("Select destination directory"), QString(), folder))
    return;
  AddToComboHistory(edDestDir, folder);
  Changed();
}

void TMainForm::ResetOptions()
{
  // The user confirms first.
  if (!FPrompts->Confirm(_("Reset to default configuration") + u'?'))
    return;
  // The archive bit, the destination and the no-compression types survive a reset. Everything else
  // takes the defaults for today.
  const bool archive = cbArchive->isChecked();
  const QString destination = edDestDir->currentText();
  TBackupOptions options = DefaultBackupOptions(QDate::currentDate());
  options.ArchBit = archive;
  options.Destination = destination;
  options.NoCompTypes = FNoComp;
  // Reset does not mark the task changed.
  ShowOptions(options);
  // The ticked folders of the tree are cleared as well.
  FBrowser.Tree().ClearTicks();
}

// ---- Settings and closing ---------------------------------------------------------------------

void TMainForm::LoadSettings()
{
  TPholixSettings settings;
  // Defaults for today come first, and the loaded file overrides them. A load error is not shown.
  settings.Options = DefaultBackupOptions(QDate::currentDate());
  QString error;
  LoadPholixSettings(FStart.IniName, settings, error);
  // A negative coordinate means no stored place, and the window stays where it opened.
  if (settings.Top >= 0 && settings.Left >= 0)
    RestoreWindowPlace(this, QPoint(settings.Left, settings.Top));
  edDestDir->addItems(settings.DestHistory);
  if (edDestDir->count() > 0)
    edDestDir->setCurrentIndex(0);
  ShowOptions(settings.Options);
}

bool TMainForm::SaveSettings()
{
  TPholixSettings settings;
  const QPoint place = StoredWindowPlace(this);
  settings.Top = place.y();
  settings.Left = place.x();
  settings.Options = Options();
  // The current destination joins the history before the history is stored.
  AddToComboHistory(edDestDir, edDestDir->currentText());
  settings.DestHistory = DestinationHistory();
  try {
    return SaveSettingsOnClose(
        *FPrompts, this, [&] { SavePholixSettings(FStart.IniName, settings); },
        [this] { close(); });
  } catch (const Exception &e) {
    FPrompts->ShowError(e.Message());
  }
  // When saving throws, the error is shown and closing goes on.
  return true;
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
  // A run under way is never cut off by closing the window; a termination signal ends it at
  // its next step, and the window closes then without asking.
  if (Running()) {
    Event->ignore();
    if (StopSignal() == 0)
      FPrompts->ShowInfo(_("A backup is running. Please wait until it has finished."));
    return;
  }
  // After a stop signal the question about saving is skipped, so the program ends without waiting
  // for an answer.
  if (StopSignal() == 0 && CheckSaveTask() >= 2) {
    Event->ignore();
    return;
  }
  // A failed save keeps the window open unless the user lets the settings go.
  if (!FStart.CommandLine.Unattended() && !SaveSettings()) {
    Event->ignore();
    return;
  }
  Event->accept();
}

}  // namespace pholix
