/*
 * Builds and runs Kavrin's main window: the list of watched folders with the selected task's
 * details, the interval and background settings, the countdown clock and the log. The constructor
 * loads Kavrin.ini and Quillory's settings into Config and Model and wires the model's callbacks
 * to the window. Only then does it build the widgets, which take their first state from Config.
 * Timer drives the watching and calls TimerTicked on every tick to refresh the clock, counts, tray
 * tip and list. Every close saves the settings first; GoStandby then decides whether the window
 * hides behind the tray icon (or minimizes) or the program ends through OnClosedForGood.
 */
#include "watchdog/mainform.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/processes.h"
#include "core/quillory.h"
#include "core/quilloryrun.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/translation.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/textviewer.h"
#include "platform/diskfiles.h"
#include "program/gui/dialogprompts.h"
#include "program/gui/nodisplay.h"
#include "program/gui/programstart.h"
#include "program/gui/settingsclaim.h"
#include "program/settingssave.h"
#include "watchdog/clkprogress.h"
#include "watchdog/smallwindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>

namespace kavrin {

namespace {

// Row text of the task at 0-based Index, numbered from 1 in two digits: index 0 and "/data" give
// "01: /data".
QString ItemText(int Index, const QString &Dir)
{
  return IntToZeroStr(Index + 1, 2) + QStringLiteral(": ") + Dir;
}

// A waiting file in a list: its name as the log writes it, so that a line break in it does not
// make two rows and bytes that are not UTF-8 read as what they are.
QString FileItemText(int Index, const QString &File) { return ItemText(Index, ReadableName(File)); }

// Modes 0 and 1 have names; any other mode value in the task is shown as an invalid configuration.
QString DestModeText(int Mode)
{
  switch (Mode) {
    case 0:
      return _("Separate directories for drives");
    case 1:
      return _("Full original directory structure");
    default:
      return _("Invalid task configuration");
  }
}

}  // namespace

// Settings are loaded before BuildWindow because the check boxes take their first state from
// Config. Hide from the command line overrides the stored SysTray, and StoreSettings later saves
// the ticked box that way.
TMainForm::TMainForm(const TStartOptions &Start, QWidget *Parent)
    : QMainWindow(Parent), Timer(Model, Start.TickMs), FStart(Start)
{
  FPrompts = std::make_unique<TDialogPrompts>(this);
  const QString version = FormatVersionText(KavrinVersion(), 0);
  FProgVersName = QStringLiteral("Kavrin - ") + version;
  setWindowTitle(_("File change monitoring with direct backup") + QStringLiteral(" (Kavrin") +
                 BitnessText() + u' ' + version + u')');
  // The start's job folder is only a default: a JobDir key in Kavrin.ini replaces it.
  Config.JobDir = Start.JobDir;
  LoadKavrinSettings(Start.IniName, Config, Model);
  if (Start.Options.Hide)
    Config.SysTray = true;
  ReadQuillorySettings(Start.QuilloryIni);
  // Quillory's log folder is used when it exists; otherwise the log goes to Kavrin's configuration
  // folder.
  if (Model.LogDir.isEmpty() || !platform::IsFolder(Model.LogDir))
    Model.LogDir = Start.ConfigDir;
  Model.WriteLogFile = Config.WriteLog;
  // The model reaches the window only through these callbacks: log lines, requests to save, and
  // destination warnings shown as a hint window.
  Model.OnLogLine = [this](const QString &Line) { AddLogLine(Line); };
  Model.OnSaveSettings = [this] { SaveSettingsUnasked(); };
  Model.OnWarnDestination = [this](const QString &Text) {
    ShowHintWindow(QPoint(-1, -1), 1, FProgVersName, Text, 0);
  };
  // Each Timer tick arrives here; ClockReset tells the clock to start a new turn.
  Timer.OnTick = [this](bool ClockReset) { TimerTicked(ClockReset); };
  BuildWindow();
  // The changed files recorded as they were found: after an end that was not clean they are
  // pending again, and the folders are compared with their copies once watching begins.
  Model.RecordFolder = TMonitorModel::RecordFolderIn(GetParentDirectory(Start.IniName));
  // The record folder must be set before this line, because the journal's name is derived from it.
  Model.Journal.SetFileName(TPendingJournal::FileNameFor(Start.IniName, Model.RecordFolder),
                            TPendingJournal::FormerFileNameFor(Start.IniName));
  // As root on another account's files the start hands its command line over or is refused:
  // what that account's Kavrin left stays for it.
  if (!TSettingsClaim::OtherAccount(Start.IniName))
    Model.TakeLeftJournal();
  // A stored size of 0 in either dimension keeps the designed size. A stored size below the
  // minimum is raised to the minimum.
  if (Config.Width > 0 && Config.Height > 0)
    resize(qMax(Config.Width, minimumSizeHint().width()),
           qMax(Config.Height, minimumSizeHint().height()));
  // Either coordinate at -1 leaves the placing to the window system.
  if (Config.Left >= 0 && Config.Top >= 0)
    RestoreWindowPlace(this, QPoint(Config.Left, Config.Top));
  // The stored seconds become the controls' unit and value; for example, the default 1800 shows as
  // 30 minutes.
  ShowIntervalView(IntervalViewOf(Config.Interval));
  RefreshDirList();
  UpdateWatchingControls();
}

// The icon's callback captures this window. Clearing it means an icon that outlives the window
// cannot call into it.
TMainForm::~TMainForm()
{
  if (FTray)
    FTray->OnActivated = nullptr;
}

// Takes the drive id, compression switch and log folder for the model, the printer settings for
// the log viewer, and the colour rule, all from Quillory's configuration file.
void TMainForm::ReadQuillorySettings(const QString &FileName)
{
  const TQyConfigValues qy = ReadQyConfigValues(FileName);
  FPrinterSettings = LoadPrinterSettings(FileName, QStringLiteral("Printer"));
  Model.DriveId = qy.DriveId;
  Model.NoCompress = qy.NoCompress;
  Model.LogDir = qy.LogDir;
  FFollowSystemColours = QuilloryDarkMode(FileName);
}

void TMainForm::BuildWindow()
{
  // Every widget gets a Qt parent, so the window owns and deletes them.
  auto *central = new QWidget(this);
  auto *outer = new QVBoxLayout(central);

  // Folders and the selected task.
  auto *top = new QHBoxLayout;
  auto *dirsBox = new QVBoxLayout;
  auto *dirsLabel = new QLabel(_("Directories to be monitored"), central);
  dirsBox->addWidget(dirsLabel);
  lbDirs = new QListWidget(central);
  lbDirs->setObjectName(QStringLiteral("lbDirs"));
  dirsLabel->setBuddy(lbDirs);
  dirsBox->addWidget(lbDirs);
  auto *dirButtons = new QHBoxLayout;
  btnAdd = new QPushButton(_("Add directory"), central);
  btnRemove = new QPushButton(_("Remove directory"), central);
  dirButtons->addWidget(btnAdd);
  dirButtons->addWidget(btnRemove);
  dirButtons->addStretch();
  dirsBox->addLayout(dirButtons);
  // The folder list takes the spare width; the task's box keeps the width it needs.
  top->addLayout(dirsBox, 1);

  auto *taskBox = new QGroupBox(_("Associated backup task"), central);
  auto *taskForm = new QFormLayout(taskBox);
  taskForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  edTask = new QLineEdit(taskBox);
  edTask->setReadOnly(true);
  edBuDest = new QLineEdit(taskBox);
  edBuDest->setReadOnly(true);
  laBuMethod = new QLabel(taskBox);
  laCompress = new QLabel(taskBox);
  bbEdit = new QPushButton(_("Edit backup task"), taskBox);
  bbFilter = new QPushButton(_("Show filter settings"), taskBox);
  udBakCount = new QSpinBox(taskBox);
  udBakCount->setRange(0, 3);
  udBakCount->setToolTip(_("Number of legacy copies to be kept"));
  taskForm->addRow(edTask);
  taskForm->addRow(new QLabel(_("Destination:"), taskBox));
  taskForm->addRow(edBuDest);
  taskForm->addRow(laBuMethod);
  taskForm->addRow(laCompress);
  taskForm->addRow(_("Retain previous file versions:"), udBakCount);
  auto *taskButtons = new QHBoxLayout;
  taskButtons->addWidget(bbEdit);
  taskButtons->addWidget(bbFilter);
  taskForm->addRow(taskButtons);
  taskBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  top->addWidget(taskBox, 0);
  outer->addLayout(top, 3);

  // Interval, background mode and the countdown.
  auto *middle = new QHBoxLayout;
  auto *settingsBox = new QGroupBox(_("Backup settings"), central);
  auto *settingsLayout = new QGridLayout(settingsBox);
  cbPeriodic = new QCheckBox(_("Enable periodic backups"), settingsBox);
  reInterval = new QSpinBox(settingsBox);
  cbIntUnit = new QComboBox(settingsBox);
  for (TIntervalUnit unit : {iuSeconds, iuMinutes, iuHours})
    cbIntUnit->addItem(IntervalUnitText(unit));
  cbSysTray = new QCheckBox(_("Keep running in background"), settingsBox);
  settingsLayout->addWidget(cbPeriodic, 0, 0, 1, 2);
  settingsLayout->addWidget(reInterval, 1, 0);
  settingsLayout->addWidget(cbIntUnit, 1, 1);
  settingsLayout->addWidget(cbSysTray, 2, 0, 1, 2);
  middle->addWidget(settingsBox);
  auto *nextBox = new QGroupBox(_("Next backup"), central);
  auto *nextLayout = new QVBoxLayout(nextBox);
  laCount = new QLabel(nextBox);
  laFiles = new QLabel(nextBox);
  laFiles->setToolTip(_("Number of files detected as modified"));
  laNoSched = new QLabel(_("Not scheduled"), nextBox);
  cpWait = new TClkProgress(nextBox);
  // The clock starts hidden with a placeholder interval of 10. StartMonitoring sets the real
  // interval and shows the clock only for periodic backups.
  cpWait->setFixedSize(31, 31);
  cpWait->SetInterval(10);
  cpWait->SetForeColor(0x008000);
  cpWait->hide();
  auto *countRow = new QHBoxLayout;
  countRow->addWidget(cpWait);
  countRow->addWidget(laCount, 1);
  nextLayout->addWidget(laNoSched);
  nextLayout->addLayout(countRow);
  sbViewFiles = new QToolButton(nextBox);
  sbViewFiles->setText(_("Show files"));
  sbViewFiles->hide();
  auto *filesRow = new QHBoxLayout;
  filesRow->addWidget(laFiles, 1);
  filesRow->addWidget(sbViewFiles);
  nextLayout->addLayout(filesRow);
  middle->addWidget(nextBox);
  auto *actions = new QVBoxLayout;
  bbStart = new QPushButton(_("Start"), central);
  bbStop = new QPushButton(_("Stop"), central);
  bbMenu = new QToolButton(central);
  bbMenu->setText(_("Settings"));
  bbMenu->setPopupMode(QToolButton::InstantPopup);
  pmSettings = new QMenu(bbMenu);
  pmiStartup = pmSettings->addAction(_("Start on logon"));
  pmiStartup->setCheckable(true);
  // The tick reflects whether the launcher file exists now, not a stored setting.
  pmiStartup->setChecked(platform::Exists(LogonLinkFile()));
  QAction *defaultSize = pmSettings->addAction(_("Reset window to default size"));
  QAction *help = pmSettings->addAction(_("Help"));
  help->setShortcut(QKeySequence(Qt::Key_F1));
  // Also added to the window, so F1 works while the menu is closed.
  addAction(help);
  QAction *info = pmSettings->addAction(_("Version info"));
  bbMenu->setMenu(pmSettings);
  bbQuit = new QPushButton(central);
  for (QWidget *w : std::initializer_list<QWidget *>{bbStart, bbStop, bbMenu, bbQuit})
    actions->addWidget(w);
  middle->addLayout(actions);
  outer->addLayout(middle);

  // The log.
  meLog = new QPlainTextEdit(central);
  meLog->setReadOnly(true);
  meLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  outer->addWidget(meLog, 2);
  auto *logButtons = new QHBoxLayout;
  bbCopy = new QPushButton(_("Copy log to clipboard"), central);
  bbClear = new QPushButton(_("Clear log"), central);
  bbShowLog = new QPushButton(_("Show log file"), central);
  cbWriteLog = new QCheckBox(_("Write log to file"), central);
  logButtons->addWidget(bbCopy);
  logButtons->addWidget(bbClear);
  logButtons->addWidget(bbShowLog);
  logButtons->addStretch();
  logButtons->addWidget(cbWriteLog);
  outer->addLayout(logButtons);
  setCentralWidget(central);

  cbSysTray->setChecked(Config.SysTray);
  cbWriteLog->setChecked(Config.WriteLog);
  // The Quit button needs its text before the letters are handed out, because its mnemonic is
  // chosen among the letters the other controls leave free.
  UpdateQuitButton();
  // Alt+letter: starting and stopping, the folders and Quit first, then the rest of the window.
  AssignWindowMnemonics(this, {bbStart, bbStop, btnAdd, btnRemove, bbQuit});

  pmTaskbar = new QMenu(this);
  QAction *pmiQuillory =
      pmTaskbar->addAction(QApplication::windowIcon(), QStringLiteral("Quillory"));
  QFont bold = pmiQuillory->font();
  bold.setBold(true);
  pmiQuillory->setFont(bold);
  // Disabled when no Quillory program was found at start.
  pmiQuillory->setEnabled(!FStart.QyPath.isEmpty());
  connect(pmiQuillory, &QAction::triggered, this, [this] {
    // Quillory runs on its own; its end is not waited for (the child is reaped when it ends).
    try {
      StartProcess(QStringList{FStart.QyPath}, QString());
    } catch (const EProcessError &) {
      FPrompts->ShowError(TryFormat(_("Error on executing Quillory: %s"), {FStart.QyPath}));
    }
  });
  pmTaskbar->addSeparator();
  pmiStartImm = pmTaskbar->addAction(_("Start immediate backup"));
  pmiStartImm->setEnabled(false);
  pmTaskbar->addSeparator();
  pmiStartStop = pmTaskbar->addAction(_("Start monitoring"));
  QAction *pmiProg = pmTaskbar->addAction(_("Edit monitoring"));
  QAction *pmiQuit = pmTaskbar->addAction(_("Quit monitoring"));
  // Only sets the flag; Timer starts the backup on its own.
  connect(pmiStartImm, &QAction::triggered, this, [this] { Timer.InstantBackup = true; });
  connect(pmiStartStop, &QAction::triggered, this, [this] {
    if (Timer.Watching())
      StopMonitoring();
    else
      StartMonitoring();
  });
  connect(pmiProg, &QAction::triggered, this, [this] {
    if (isHidden() || isMinimized())
      showNormal();
    raise();
    activateWindow();
  });
  connect(pmiQuit, &QAction::triggered, this, [this] { QuitProgram(); });

  connect(lbDirs, &QListWidget::currentRowChanged, this, [this] { ShowTaskDetails(); });
  // A tick in the list enables or disables the task. Disabling drops its waiting files and
  // subtracts them from FileCount, so FileCount stays the sum over enabled tasks: a total of 7
  // with 3 in this task becomes 4.
  connect(lbDirs, &QListWidget::itemChanged, this, [this](QListWidgetItem *Item) {
    const int row = lbDirs->row(Item);
    if (row < 0 || size_t(row) >= Model.Tasks.size())
      return;
    TMonTask &task = *Model.Tasks[size_t(row)];
    const bool ticked = Item->checkState() == Qt::Checked;
    if (Timer.Watching()) {
      // The list cannot change while it is watched.
      if (ticked != (task.MonStatus == mtEnabled))
        RefreshDirList();
      return;
    }
    if (ticked) {
      task.MonStatus = mtEnabled;
    } else if (task.MonStatus != mtDisabled) {
      Model.FileCount -= int(task.FileList.Count());
      task.MonStatus = mtDisabled;
      task.ErrCount = 0;
      task.FileList.Clear();
    }
  });
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    // The dialog opens in the selected task file's folder, or in JobDir when no task is selected.
    const QString start =
        edTask->text().isEmpty() ? Config.JobDir : QFileInfo(edTask->text()).path();
    const QString file = QFileDialog::getOpenFileName(
        this, _("Select a backup task with the settings to be used"), start,
        TryFormat(_("Backup tasks (*.%s);;all (*)"), {QStringLiteral("buj")}));
    if (!file.isEmpty())
      AddFolder(file);
  });
  connect(btnRemove, &QPushButton::clicked, this, [this] {
    if (SelectedTask() && FPrompts->Confirm(_("Remove selected directory from list?")))
      RemoveSelected();
  });
  connect(bbEdit, &QPushButton::clicked, this, [this] { EditTask(); });
  connect(lbDirs, &QListWidget::itemDoubleClicked, this, [this] {
    ShowTaskDetails();
    // The details are shown either way, but editing starts only when the task is idle (rsOff).
    if (const TMonTask *task = SelectedTask(); task && task->RunStatus() == rsOff)
      EditTask();
  });
  connect(sbViewFiles, &QToolButton::clicked, this, [this] {
    // The popup appears under the button, 2 pixels lower as scaled for the form.
    ShowPopupList(
        this, WaitingFileLines(),
        sbViewFiles->mapToGlobal(QPoint(0, sbViewFiles->height()) + ScalePointForForm(0, 2, this)));
  });
  connect(bbFilter, &QPushButton::clicked, this, [this] {
    if (const TMonTask *task = SelectedTask()) {
      TShowFilterDialog dialog(this);
      dialog.Execute(task->MonFilter);
    }
  });
  // Writes straight into the selected task. ShowTaskDetails blocks this signal while it fills the
  // box, so selecting a task never copies the old value into it.
  connect(udBakCount, &QSpinBox::valueChanged, this, [this](int Value) {
    if (TMonTask *task = SelectedTask())
      task->RetainBak = Value;
  });
  connect(cbPeriodic, &QCheckBox::clicked, this, [this] {
    UpdateIntervalControls();
    // Unticking stores -1 at once, the value for no periodic backups.
    Config.Interval = IntervalSeconds();
  });
  // activated fires only on the user's choice, not on setCurrentIndex, so ShowIntervalView setting
  // the unit does not reset the value. A newly picked unit starts from its defaults; for example,
  // hours give 1 of 1..12.
  connect(cbIntUnit, &QComboBox::activated, this,
          [this](int Index) { ShowIntervalView(IntervalViewForUnit(TIntervalUnit(Index))); });
  connect(cbSysTray, &QCheckBox::toggled, this, [this] { UpdateQuitButton(); });
  connect(cbWriteLog, &QCheckBox::toggled, this, [this](bool On) { Model.WriteLogFile = On; });
  // While watching, Start means an immediate backup and stays disabled until a tick enables it
  // again. Otherwise it starts watching and, if the background box is ticked and watching began,
  // closes into the background.
  connect(bbStart, &QPushButton::clicked, this, [this] {
    if (Timer.Watching()) {
      Timer.InstantBackup = true;
      bbStart->setEnabled(false);
      return;
    }
    StartMonitoring();
    ShowTaskDetails();
    GoStandby = cbSysTray->isChecked();
    if (GoStandby && Timer.Watching())
      close();
  });
  connect(bbStop, &QPushButton::clicked, this, [this] { StopMonitoring(); });
  // With the background box ticked, the close only hides the window through GoStandby. Otherwise
  // watching stops before the close ends the program.
  connect(bbQuit, &QPushButton::clicked, this, [this] {
    GoStandby = cbSysTray->isChecked();
    if (!GoStandby)
      StopMonitoring();
    close();
  });
  connect(bbClear, &QPushButton::clicked, meLog, &QPlainTextEdit::clear);
  connect(bbCopy, &QPushButton::clicked, this, [this] {
    QTextCursor cursor = meLog->textCursor();
    // QTextCursor::selectedText separates lines with U+2029, which is turned into line feeds here.
    // The whole log is copied when nothing is selected.
    QApplication::clipboard()->setText(cursor.hasSelection()
                                           ? cursor.selectedText().replace(QChar(0x2029), u'\n')
                                           : meLog->toPlainText());
    cursor.clearSelection();
    meLog->setTextCursor(cursor);
  });
  connect(bbShowLog, &QPushButton::clicked, this, [this] { ShowLogFile(); });
  connect(pmiStartup, &QAction::triggered, this, [this](bool Checked) { StartupClicked(Checked); });
  connect(defaultSize, &QAction::triggered, this, [this] { resize(sizeHint()); });
  connect(help, &QAction::triggered, this, [] { ShowHelp(QStringLiteral("qy-watchdog.html")); });
  connect(info, &QAction::triggered, this, [this] { ShowVersionInfo(); });
}

void TMainForm::ShowVersionInfo()
{
  // Beside the settings button, with the program file's date and Quillory's version.
  QString date;
  // date is an out parameter that receives the program file's date.
  GetProgramInfoText(QStringLiteral("Kavrin"), QString(), QString(), 3, date);
  InfoDialogAt(TopRightPos(bbMenu, 30, 0), AboutText(FStart.QyPath, date, 3));
}

// The old icon is detached first, and Timer gets the same pointer. Passing nullptr, as the
// clean-up does, leaves the window without an icon.
void TMainForm::SetTrayIcon(TTrayIcon *Tray)
{
  if (FTray)
    FTray->OnActivated = nullptr;
  FTray = Tray;
  Timer.Tray = Tray;
  if (FTray)
    FTray->OnActivated = [this] { TrayActivated(); };
}

void TMainForm::AddLogLine(const QString &Line) { meLog->appendPlainText(Line); }

QString TMainForm::LogText() const { return meLog->toPlainText(); }

// Empty for a row that does not exist.
QString TMainForm::DirListLine(int Row) const
{
  const QListWidgetItem *item = lbDirs->item(Row);
  return item ? item->text() : QString();
}

QString TMainForm::WaitingCountText() const { return laFiles->text(); }

// Row i of the list is Tasks[i], as RefreshDirList builds it. Returns null when there is no
// current row or the row lies past the tasks.
TMonTask *TMainForm::SelectedTask() const
{
  const int row = lbDirs->currentRow();
  return row >= 0 && size_t(row) < Model.Tasks.size() ? Model.Tasks[size_t(row)].get() : nullptr;
}

void TMainForm::RefreshDirList()
{
  // Without the blocker, setCheckState during the rebuild would reach the itemChanged handler and
  // change the tasks' MonStatus.
  const QSignalBlocker block(lbDirs);
  const int current = lbDirs->currentRow();
  lbDirs->clear();
  // A transparent picture of the list's icon size, or 16x16 when the list reports none.
  QPixmap empty(lbDirs->iconSize().isValid() ? lbDirs->iconSize() : QSize(16, 16));
  empty.fill(Qt::transparent);
  const QIcon blank(empty);
  for (size_t i = 0; i < Model.Tasks.size(); ++i) {
    const TMonTask &task = *Model.Tasks[i];
    auto *item = new QListWidgetItem(ItemText(int(i), task.Dir), lbDirs);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(task.MonStatus == mtEnabled ? Qt::Checked : Qt::Unchecked);
    // Every line keeps the room of the state's picture, so that the paths stay where they are
    // when watching adds the pictures.
    QIcon icon = blank;
    // An invalid idle task is only greyed. A watched folder that is missing gets the warning
    // picture and an explanatory text. Otherwise the picture shows a running backup or watching.
    if (task.MonStatus == mtInvalid && task.RunStatus() == rsOff) {
      item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    } else if (task.FolderGone()) {
      // Watched, but the folder is not there: marked, with what happens.
      icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
      item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      item->setText(ItemText(int(i), task.Dir) + QStringLiteral(" - ") +
                    _("not found, watched again when it exists"));
      item->setToolTip(item->text());
    } else if (task.RunStatus() == rsBackup)
      icon = style()->standardIcon(QStyle::SP_BrowserReload);
    else if (task.RunStatus() == rsWatch)
      icon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    item->setIcon(icon);
  }
  // The former current row is kept, clamped to the new length: row 4 in a list now holding 3 rows
  // becomes row 2.
  if (lbDirs->count() > 0)
    lbDirs->setCurrentRow(qBound(0, current, lbDirs->count() - 1));
}

void TMainForm::ShowTaskDetails()
{
  const TMonTask *task = SelectedTask();
  if (!task) {
    ClearTaskDetails();
    return;
  }
  edTask->setText(task->BuTask);
  // Editing needs an idle task and no Quillory edit already running.
  bbEdit->setEnabled(task->RunStatus() == rsOff && !FEditing);
  bbFilter->setEnabled(true);
  edBuDest->setText(task->DestDir);
  laBuMethod->setText(_("Method: ") + u' ' + DestModeText(task->DestMode));
  // Compress 0 means none, 2 means zip, and any other value means gz.
  laCompress->setText(task->Compress == 0 ? _("No compression")
                                          : _("Compress files") + u' ' +
                                                (task->Compress == 2 ? _("as zip") : _("as gz")));
  // Blocked so that showing the value does not store it back through valueChanged.
  const QSignalBlocker block(udBakCount);
  udBakCount->setValue(task->RetainBak);
}

void TMainForm::ClearTaskDetails()
{
  edTask->clear();
  edBuDest->clear();
  laBuMethod->clear();
  laCompress->clear();
  bbEdit->setEnabled(false);
  bbFilter->setEnabled(false);
  const QSignalBlocker block(udBakCount);
  udBakCount->setValue(0);
}

// The range is set before the value because QSpinBox clamps to its current range. Switching from
// seconds (5..295) to hours would otherwise turn a value of 1 into 5.
void TMainForm::ShowIntervalView(const TIntervalView &View)
{
  cbPeriodic->setChecked(View.Periodic);
  reInterval->setRange(View.Min, View.Max);
  reInterval->setSingleStep(View.Step);
  reInterval->setValue(View.Value);
  cbIntUnit->setCurrentIndex(View.Unit);
  reInterval->setToolTip(_("Number of ") + IntervalUnitText(View.Unit));
  UpdateIntervalControls();
}

void TMainForm::UpdateIntervalControls()
{
  // The interval can change only while periodic backups are on and nothing is being watched.
  const bool on = cbPeriodic->isChecked() && !Timer.Watching();
  reInterval->setEnabled(on);
  cbIntUnit->setEnabled(on);
}

int TMainForm::DirListCutWidth() const
{
  // Pixels by which the widest row is wider than the visible list, or 0 when every row fits.
  return qMax(0, lbDirs->sizeHintForColumn(0) - lbDirs->viewport()->width());
}

// Reads the controls back as seconds: ticked, minutes and 15 give 900; unticked gives -1.
int TMainForm::IntervalSeconds() const
{
  TIntervalView view;
  view.Periodic = cbPeriodic->isChecked();
  view.Unit = TIntervalUnit(cbIntUnit->currentIndex());
  view.Value = reInterval->value();
  return ::IntervalSeconds(view);
}

void TMainForm::UpdateQuitButton()
{
  const bool background = cbSysTray->isChecked();
  // The text changes with the background box, so WithFreeMnemonic picks a letter the other
  // controls do not use.
  bbQuit->setText(
      WithFreeMnemonic(background ? _("Background") : _("Quit"), LettersSeenWith(this, bbQuit)));
  bbQuit->setToolTip(background ? _("Move program to background")
                                : _("Quit program and save settings"));
}

void TMainForm::UpdateWatchingControls()
{
  const bool watching = Timer.Watching();
  btnRemove->setEnabled(!watching);
  btnAdd->setEnabled(!watching);
  cbPeriodic->setEnabled(!watching);
  bbStop->setEnabled(watching);
  // While watching, Start stands for an immediate backup and is usable only when files are
  // waiting.
  bbStart->setEnabled(!watching || Model.FileCount > 0);
  bbStart->setToolTip(watching ? _("Start immediate backup")
                               : _("Start monitoring the selected directories"));
  laNoSched->setVisible(!watching);
  pmiStartStop->setText(watching ? _("Stop monitoring") : _("Start monitoring"));
  pmiStartImm->setEnabled(watching && Model.FileCount > 0);
  // When stopped, the countdown, counts, clock and file button are cleared or hidden.
  if (!watching) {
    laFiles->clear();
    laCount->clear();
    cpWait->hide();
    cpWait->Reset();
    sbViewFiles->hide();
  }
  UpdateIntervalControls();
}

// Checks the idle tasks, redraws the list and details, and scrolls the log to its end.
void TMainForm::FormShow()
{
  Model.CheckIdleTasks();
  RefreshDirList();
  if (lbDirs->count() == 0)
    ClearTaskDetails();
  else
    ShowTaskDetails();
  meLog->verticalScrollBar()->setValue(meLog->verticalScrollBar()->maximum());
}

void TMainForm::showEvent(QShowEvent *Event)
{
  QMainWindow::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Only a show the program asked for refreshes the window.
  if (!Event->spontaneous())
    FormShow();
}

bool TMainForm::AddFolder(const QString &TaskFile)
{
  const QStringList folders = TMonitorModel::TaskFolders(TaskFile, *FPrompts);
  // A task with one folder has it added directly, and one with none returns false. Several folders
  // are offered for the user to pick; an index outside the list adds nothing.
  if (folders.size() == 1)
    return AddTaskFolder(TaskFile, folders.first());
  if (folders.isEmpty())
    return false;
  TSelectListItemDialog dialog(this);
  const int chosen = dialog.Execute(
      btnAdd->mapToGlobal(QPoint(btnAdd->width(), 0)), _("Select directory to be monitored"),
      TryFormat(_("Source directories found in the backup task \"%s\""),
                {QFileInfo(TaskFile).fileName()}),
      folders);
  return chosen >= 0 && chosen < folders.size() && AddTaskFolder(TaskFile, folders[chosen]);
}

bool TMainForm::AddTaskFolder(const QString &TaskFile, const QString &Folder)
{
  TMonTask *task = Model.AddFolder(TaskFile, Folder);
  // The list is redrawn whether or not the model took the folder.
  RefreshDirList();
  if (!task)
    return false;
  // The new task takes the value the spin box shows, and the last row becomes the selection.
  task->RetainBak = udBakCount->value();
  lbDirs->setCurrentRow(lbDirs->count() - 1);
  ShowTaskDetails();
  return true;
}

void TMainForm::RemoveSelected()
{
  const int row = lbDirs->currentRow();
  // A task is not removed while it is watched or its last copies still run.
  if (row < 0 || size_t(row) >= Model.Tasks.size() || Timer.Watching() ||
      Model.Tasks[size_t(row)]->BuRun)
    return;
  // Only an enabled task's files are still counted in FileCount; a disabled task's files were
  // subtracted when it was unticked.
  Model.FileCount -= Model.Tasks[size_t(row)]->MonStatus == mtEnabled
                         ? int(Model.Tasks[size_t(row)]->FileList.Count())
                         : 0;
  Model.Tasks.erase(Model.Tasks.begin() + row);
  RefreshDirList();
  if (lbDirs->count() > 0) {
    // The selection stays on the same row or moves to the new last one: removing row 2 of 3
    // selects row 1.
    lbDirs->setCurrentRow(qMin(row, lbDirs->count() - 1));
    ShowTaskDetails();
  } else {
    ClearTaskDetails();
  }
}

void TMainForm::EditTask()
{
  TMonTask *task = SelectedTask();
  // FEditing blocks a second edit, because the window stays live while Quillory runs.
  if (!task || FEditing)
    return;
  if (!platform::Exists(task->BuTask)) {
    FPrompts->ShowError(_("Task not found") + QStringLiteral(": ") + task->BuTask);
    return;
  }
  if (FStart.QyPath.isEmpty()) {
    FPrompts->ShowError(
        TryFormat(_("Error on executing Quillory: %s"), {_("Quillory was not found")}));
    return;
  }
  // The file and folder are copied because the task may be removed during the edit, which would
  // leave the pointer invalid.
  const QString taskFile = task->BuTask;
  const QString dir = task->Dir;
  FEditing = true;
  bbEdit->setEnabled(false);
  // Quillory gets the task file and the switch as arguments of their own, never a shell line;
  // the window stays live while it runs, and a termination signal goes on to Quillory.
  const TQuilloryResult result =
      RunQuillory(QStringList{FStart.QyPath, taskFile, CmdSwitchArg(QStringLiteral("edit"))});
  FEditing = false;
  if (result.Kind == qrCancelled)
    return;  // the program is ending
  // Quillory's own codes keep the editing's wording; a failed start or wait says what it was.
  const QString failure =
      result.Kind == qrExitCode
          ? TryFormat(_("Error on executing Quillory: %s"), {BackupErrorText(result.Code)})
          : result.Message;
  // The task may have been removed meanwhile (the window stayed live): look it up again.
  TMonTask *edited = nullptr;
  // Matched by both task file and folder, since one task file can serve several folders.
  for (auto &t : Model.Tasks)
    if (t->BuTask == taskFile && t->Dir == dir)
      edited = t.get();
  if (!result.Succeeded())
    FPrompts->ShowError(failure);
  else if (edited)
    Model.CheckEditedTask(*edited, *FPrompts);
  RefreshDirList();
  ShowTaskDetails();
}

void TMainForm::ShowLogFile()
{
  const QString ext = QStringLiteral("log");
  QFileDialog dialog(this, _("Select log file"), Model.LogDir,
                     TryFormat(_("Watchdog logs (%s);;all (*)"),
                               {QStringLiteral("Kavrin*.") + ext}));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(ext);
  // A cancelled dialog does nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  ShowTextFile(FProgVersName, dialog.selectedFiles().constFirst(), _("Previous section"),
               _("Next section"), QStringLiteral("Quillory -"), _("Previous error"),
               _("Next error"), QStringLiteral("  *** "),
               TryFormat(_("Log files (*.%s);;all (*)"), {ext}), DefaultPos, 0, stShow,
               LogViewerButtons, FPrinterSettings, 0);
}

void TMainForm::StartupClicked(bool Checked)
{
  const int32_t result = SetLogonStart(Checked, FStart.ProgramFile, FProgVersName);
  if (result != 0) {
    // An error is shown only when switching on. In both cases the tick is reset to whether the
    // launcher exists.
    if (Checked)
      FPrompts->ShowError(_("Error creating desktop shortcut!") + QStringLiteral("\r\n") +
                          SystemErrorMessage(uint32_t(result)));
    pmiStartup->setChecked(platform::Exists(LogonLinkFile()));
  }
}

bool TMainForm::AnyFolderToWatch() const
{
  for (const auto &task : Model.Tasks)
    if (task->MonStatus == mtEnabled)
      return true;
  return false;
}

QString TMainForm::NothingToWatchText() const
{
  // The general request is followed by the hindrance of every task that is not disabled; empty
  // hindrances are dropped before the parts are joined with spaces.
  QStringList text{_("Please specify at least one directory to be monitored!")};
  for (const auto &task : Model.Tasks)
    if (task->MonStatus != mtDisabled)
      text << TMonitorModel::WatchHindrance(*task);
  text.removeAll(QString());
  return text.join(u' ');
}

bool TMainForm::StartMonitoring()
{
  // With no enabled task the timer is never touched. A timer that refuses to start still gets the
  // list and controls redrawn, then each task's hindrance explains why.
  if (!AnyFolderToWatch()) {
    FPrompts->ShowError(_("Please specify at least one directory to be monitored!"));
    return false;
  }
  // Stored before watching starts, so the saved interval matches the one that runs.
  Config.Interval = IntervalSeconds();
  const bool started = Timer.StartWatching(Config.Interval);
  RefreshDirList();
  UpdateWatchingControls();
  if (!started) {
    FPrompts->ShowError(NothingToWatchText());
    return false;
  }
  laFiles->setText(PendingCountText(Model.FileCount));
  laCount->setText(CountdownText(Timer.TimeCount, Timer.BuInterval > 0));
  // The clock gets an interval of at least 1 even without periodic backups, in which case it stays
  // hidden.
  cpWait->SetInterval(qMax(Timer.BuInterval, 1));
  cpWait->Reset();
  cpWait->setVisible(Timer.BuInterval > 0);
  ShowTaskDetails();
  return true;
}

void TMainForm::StopMonitoring()
{
  Timer.StopWatching();
  UpdateWatchingControls();
  // The tip falls back to the program name and version.
  if (FTray && FTray->Visible())
    FTray->SetTip(FProgVersName);
  RefreshDirList();
  ShowTaskDetails();
}

QString TMainForm::TrayTip() const
{
  if (!Timer.Watching())
    return FProgVersName;
  // Three lines: the name and version, the countdown, and the count of files recognised as
  // changed.
  return FProgVersName + u'\n' + _("Next backup: ") +
         CountdownText(Timer.TimeCount, Timer.BuInterval > 0) + u'\n' +
         PendingCountText(Model.FileCount) + u' ' + _("recognized as changed");
}

void TMainForm::TimerTicked(bool ClockReset)
{
  // Crimson while files wait, green otherwise (colours as 0xBBGGRR).
  cpWait->SetBackColor(0xFFFFFF);
  cpWait->SetForeColor(Model.FileCount > 0 ? 0x3C14DC : 0x008000);
  // A reset starts a new turn. Otherwise the hand shows the elapsed time: an interval of 600 with
  // 450 s left sets 150, a quarter turn.
  if (ClockReset)
    cpWait->Reset();
  else if (cpWait->isVisible())
    cpWait->SetPosition(Timer.BuInterval - Timer.TimeCount);
  laFiles->setText(PendingCountText(Model.FileCount));
  sbViewFiles->setVisible(Model.FileCount > 0);
  laCount->setText(CountdownText(Timer.TimeCount, Timer.BuInterval > 0));
  // Usable only when files are waiting and no immediate backup has been requested yet.
  bbStart->setEnabled(Model.FileCount > 0 && !Timer.InstantBackup);
  pmiStartImm->setEnabled(Model.FileCount > 0);
  if (FTray && FTray->Visible())
    FTray->SetTip(TrayTip());
  UpdateInfoStatus(_("Next backup: ") + CountdownText(Timer.TimeCount, Timer.BuInterval > 0),
                   PendingCountText(Model.FileCount));
  // Redrawn on every tick so that the state pictures follow the tasks.
  RefreshDirList();
}

QString TMainForm::WriteSettings()
{
  // A failed write comes back as its message; an empty result means the settings were saved.
  try {
    StoreSettings();
  } catch (const EWriteError &e) {
    return e.Message();
  }
  return QString();
}

void TMainForm::StoreSettings()
{
  // The window's place and size and the controls' state are gathered into Config. SettingsStored
  // runs only if the save did not throw.
  const QPoint place = StoredWindowPlace(this);
  Config.Top = place.y();
  Config.Left = place.x();
  Config.Height = height();
  Config.Width = width();
  Config.Interval = IntervalSeconds();
  Config.SysTray = cbSysTray->isChecked();
  Config.WriteLog = cbWriteLog->isChecked();
  SaveKavrinSettings(FStart.IniName, Config, Model);
  Model.SettingsStored();
}

bool TMainForm::SaveSettings()
{
  // FSaveFailed keeps the outcome for SaveSettingsUnasked's logging.
  FSaveFailed = !SaveSettingsOnClose(
      *FPrompts, this, [this] { StoreSettings(); }, [this] { close(); });
  return !FSaveFailed;
}

void TMainForm::SaveSettingsUnasked()
{
  const QString error = WriteSettings();
  // Only the first of a run of failures is logged: three failed saves in a row give one log line,
  // and a success clears the flag.
  if (!error.isEmpty() && !FSaveFailed)
    Model.WriteLog(QStringLiteral(" *** ") + error);
  FSaveFailed = !error.isEmpty();
}

void TMainForm::CheckForce()
{
  if (!FStart.Options.Force) {
    show();
    return;
  }
  if (!StartMonitoring()) {
    // A forced start is unattended (a log-on, a scheduler): one that can watch nothing has said
    // why in its one message line and ends as a start that cannot do its work does, rather than
    // stay without watching.
    if (OnForcedStartFailed)
      OnForcedStartFailed(NoDisplayExitCode);
    return;
  }
  // Watching has begun, so the window shows unless the background box is ticked. In that case a
  // start screen shows the version for 3 seconds and deletes itself, and close() hides the window
  // through closeEvent.
  GoStandby = cbSysTray->isChecked();
  if (!GoStandby) {
    show();
    return;
  }
  auto *screen = new TStartScreen;
  screen->setAttribute(Qt::WA_DeleteOnClose);
  screen->ShowMsg(FormatVersionText(KavrinVersion(), 0));
  QTimer::singleShot(3000, screen, &QWidget::close);
  close();
}

THandOverReply TMainForm::HandOver(const TKavrinOptions &Options)
{
  THandOverReply reply;
  // Applies another start's options to this running instance. Without a display and without force,
  // the request is refused, and the reply names the process to end.
  if (NoDisplay() && !Options.Force) {
    // Started where no display was (a scheduler's start): neither the window nor the icon can be
    // shown anywhere. The start that asks for them learns what runs and how to end it.
    const int pid = int(::getpid());
    reply.Refusal = TryFormat(_("Kavrin is already watching without a window (process %d, "
                                "started where no display was), so its window cannot be "
                                "shown. To end it: kill %d (the waiting files are copied "
                                "first); then start Kavrin again."),
                              {pid, pid});
    return reply;
  }
  // With neither force nor hide, the reply carries no refusal and no work.
  if (!Options.Force && !Options.Hide)
    return reply;
  if (Options.Force && !Timer.Watching()) {
    // Watching must be able to begin: a folder ticked whose task file and folder are there (a
    // medium that is not mounted holds neither).
    const bool watchable = std::any_of(Model.Tasks.begin(), Model.Tasks.end(), [](const auto &T) {
      return T->MonStatus == mtEnabled && TMonitorModel::WatchHindrance(*T).isEmpty();
    });
    if (!watchable) {
      reply.Refusal = NothingToWatchText();
      return reply;
    }
  }
  // Watching in the background does not bring the window forward (a start at log-on).
  reply.StayBehind = Options.Force && (Options.Hide || cbSysTray->isChecked());
  // The work runs later, so it captures the options by value and checks the watching state again.
  reply.Work = [this, Options] {
    if (Options.Hide)
      cbSysTray->setChecked(true);
    if (!Options.Force || Timer.Watching())
      return;
    // As the Start button does: watching, then the background when the program stays there.
    if (!StartMonitoring()) {
      show();
      return;
    }
    ShowTaskDetails();
    GoStandby = cbSysTray->isChecked();
    if (GoStandby && isVisible())
      close();
  };
  return reply;
}

void TMainForm::QuitProgram()
{
  StopMonitoring();
  // Cleared so that closeEvent ends the program instead of hiding it.
  GoStandby = false;
  close();
}

void TMainForm::TrayActivated()
{
  // A hidden window answers the icon with the info dialog; a visible one is brought forward.
  if (isHidden()) {
    ShowTrayInfo();
    return;
  }
  if (isMinimized())
    showNormal();
  raise();
  activateWindow();
}

QString TMainForm::MonitoredDirsText() const
{
  QStringList lines;
  for (size_t i = 0; i < Model.Tasks.size(); ++i) {
    const TMonTask &task = *Model.Tasks[i];
    // Only enabled tasks with a directory watcher are listed, numbered by their place in the whole
    // list.
    if (task.MonStatus == mtEnabled && task.DirWatch)
      lines << OrdinalText(int(i) + 1) + _("Directory") + QStringLiteral(": ") + task.Dir +
                   (task.DirWatch->FolderGone()
                        ? QStringLiteral(" - ") + _("not found, watched again when it exists")
                        : QString());
  }
  if (lines.isEmpty())
    lines << _("The monitoring is not active!");
  return _("Directories to be monitored") + u'\n' + lines.join(u'\n');
}

QStringList TMainForm::WaitingFileLines() const
{
  QStringList files;
  // Files of enabled tasks only, each numbered by its task's row.
  for (size_t i = 0; i < Model.Tasks.size(); ++i)
    if (Model.Tasks[i]->MonStatus == mtEnabled)
      for (const QString &file : Model.Tasks[i]->FileList.Items())
        files << FileItemText(int(i), file);
  if (files.isEmpty())
    files << _("No files");
  return files;
}

void TMainForm::ListPendingFiles(QStringList &Files) const
{
  // Refill callback for the info dialog. It fills Files afresh with every task's files when any
  // are counted, and otherwise with the single line "No files".
  Files.clear();
  if (Model.FileCount > 0) {
    for (size_t i = 0; i < Model.Tasks.size(); ++i)
      for (const QString &file : Model.Tasks[i]->FileList.Items())
        Files << FileItemText(int(i), file);
  }
  if (Files.isEmpty())
    Files << _("No files");
}

void TMainForm::ShowTrayInfo()
{
  // An info dialog that is already open is brought forward instead of a second one opening.
  if (TShowInfoDialog *open = OpenInfoDialog()) {
    open->raise();
    open->activateWindow();
    return;
  }
  // The bottom-right corner of the work area under the cursor, 50 pixels (scaled) inside.
  QPoint anchor(-1, -1);
  // With no screen under the cursor, the anchor stays at (-1, -1).
  if (const QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
    anchor = screen->availableGeometry().bottomRight() + ScalePointForForm(-50, -50, this);
  const int result =
      ShowInfoDialog(FProgVersName, MonitoredDirsText(), _("Edit monitoring"), anchor, true, true,
                     true, [this](QStringList &Files) { ListPendingFiles(Files); });
  // Closing leaves the window hidden. Start also requests an immediate backup, and then, as with
  // any other answer, the window is shown.
  if (result == InfoClosed)
    return;
  if (result == InfoStart)
    Timer.InstantBackup = true;
  show();
  raise();
  activateWindow();
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
  // A failed save keeps the window open unless the user lets the settings go.
  if (!SaveSettings()) {
    Event->ignore();
    return;
  }
  // For the background, the icon is put up anew with the current status and tip plus a balloon,
  // and the window hides. The close is ignored either way, so the window lives on.
  if (GoStandby) {
    if (FTray && FTray->Available()) {
      FTray->Remove();
      FTray->Show(Timer.Status, TrayTip());
      FTray->ShowBalloon(FProgVersName,
                         _("monitors selected directories and backs up changed files "
                           "automatically!"));
      hide();
    } else {
      // Without a notification area a hidden window could not be brought back. A window never
      // sized yet (a forced first start, no saved size) takes its size first: sizing it while
      // it is shown would give the window manager a normal window.
      if (!testAttribute(Qt::WA_Resized))
        resize(sizeHint());
      showMinimized();
    }
    Event->ignore();
    return;
  }
  // Ending for good: watching stops, the icon goes, and OnClosedForGood lets the start-up quit the
  // application.
  if (Timer.Watching())
    StopMonitoring();
  if (FTray)
    FTray->Remove();
  Event->accept();
  if (OnClosedForGood)
    OnClosedForGood();
}

}  // namespace kavrin
