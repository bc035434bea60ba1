/*
 * Builds the main window that edits the starter's groups and runs them, and connects each control
 * to a handler. The window is a view over Editor: SetControlValues and ControlValues copy a
 * TGroupFields between the controls and Editor.Fields. Each handler first reads the controls back
 * before Editor changes a group, then shows Editor's result again, so edits not yet stored survive
 * a group switch. Dialogs are reached through the function members set in the constructor, such as
 * AskGroupName, Confirm and EditMail. Settings are read in the constructor, completed on the first
 * show, and written before a run and on close.
 */
#include "starter/mainform.h"

#include "core/delimitedtext.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/processes.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/translation.h"
#include "core/versioninfo.h"
#include "dialogs/dirdialog.h"
#include "dialogs/hintbox.h"
#include "dialogs/historyeditor.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mnemonics.h"
#include "dialogs/nameitems.h"
#include "dialogs/radiogroup.h"
#include "dialogs/shortcutdlg.h"
#include "dialogs/textviewer.h"
#include "platform/diskfiles.h"
#include "program/gui/dialogprompts.h"
#include "program/gui/nodisplay.h"
#include "program/settingssave.h"
#include "starter/accountpwd.h"
#include "starter/appdlg.h"
#include "starter/mailsettingsdlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

namespace trovik {

namespace {

const QString ProgramName = QStringLiteral("Trovik");

QPushButton *MakeButton(const QString &Text, const QString &Hint, QWidget *Parent)
{
  auto *button = new QPushButton(Text, Parent);
  button->setToolTip(Hint);
  return button;
}

// The screen position of a control's top-left corner, where several of the dialogs open.
QPoint TopLeftOf(const QWidget *Control) { return Control->mapToGlobal(QPoint(0, 0)); }

// The screen position of the control's bottom-right corner, where the list and password dialogs
// open.
QPoint BottomRightOf(const QWidget *Control)
{
  return Control->mapToGlobal(QPoint(Control->width(), Control->height()));
}

}  // namespace

// The version with ProgramVersion(3) is used for the window and log titles; the log line and the
// saved settings use ProgramVersion(4).
QString TrovikVersion() { return ProgramVersion(3); }

// FRunner is built from *FPrompts, and FUnattended from Settings, FRunner, *FPrompts and
// FEndActions, so all of these must exist before those two members are constructed.
TMainForm::TMainForm(const TWindowStart &Start, QWidget *Parent)
    : QMainWindow(Parent),
      FStart(Start),
      FPrompts(std::make_unique<TDialogPrompts>(this)),
      FRunner(*FPrompts),
      FUnattended(Settings, FRunner, *FPrompts, FEndActions)
{
  FCaption = _("Start Quillory under different user account");
  setWindowTitle(FCaption);
  FRunner.QyPath = Start.QyPath;
  FRunner.AIniPath = Start.IniPath;
  FRunner.Caption = FCaption;

  // A group named on the command line is the one shown first.
  const TStarterOptions &o = Start.Options;
  if (!o.Groups.isEmpty())
    Settings.LastTask = o.Groups.first();
  // The last argument is true exactly when groups were given on the command line.
  ReadStarterSettings(Start.IniName, Settings, !o.Groups.isEmpty());

  FUnattended.Options = o;
  // Questions may be asked only when a display is available.
  FUnattended.CanAsk = !NoDisplay();
  // The log sits in the folder of the settings file: a settings file in folder F gives F plus a
  // delimiter, ProgramName and ".log".
  FUnattended.LogName =
      AddPathDelimiter(QFileInfo(Start.IniName).path()) + ProgramName + QStringLiteral(".log");
  FUnattended.ProgramLine =
      ProgramName + BitnessText() + QStringLiteral(" (") + ProgramVersion(4) + u')';
  // The mailer's TLS files are looked up beside the executable; with no executable path there is
  // no folder.
  FUnattended.MailerFolder =
      Start.ProgramFile.isEmpty() ? QString() : QFileInfo(Start.ProgramFile).path();
  FUnattended.QySmtpLog = GetLogFolder() + QStringLiteral("QySmtp.log");
  FUnattended.UserAgent =
      ProgramName + QStringLiteral(" - ") + FormatVersionText(TrovikVersion(), 0);

  DesktopFolder = AddPathDelimiter(GetShellFolder(CSIDL_DESKTOPDIRECTORY));

  // The dialogs the buttons open.
  AskGroupName = [this](QString &Name) {
    return InputText(TopLeftOf(bbNewGroup), _("Add new group"), _("Name:"), false, Name);
  };
  EditGroupNames = [this](TStringItems &Items, int &Index) {
    // The dialog opens at the Edit button. Index goes in as the current group and comes back as
    // the one to show.
    return EditHistoryList(BottomRightOf(bbEditGroups), _("Edit group list"), _("Backup groups"),
                           Items, true, true, Index);
  };
  Confirm = [this](const QString &Question) {
    return ConfirmDialogAt(TopLeftOf(bbNewGroup), Question);
  };
  AskFixedPassword = [this](const QString &Title, QString &Password) {
    return AskAccountPasswordAt(this, BottomRightOf(btnUserPwd), Title, true, Password);
  };
  ChooseTaskFiles = [this](const QString &Dir) {
    return QFileDialog::getOpenFileNames(
        this, _("Select backup task"), Dir,
        _("Backup tasks") + QStringLiteral(" (*.buj);;") + _("all") + QStringLiteral(" (*)"));
  };
  ChooseLogDir = [this](QString &Dir) {
    return ExecuteDirDialog(_("Select log directory"), false, false, FStart.ConfigDir, Dir);
  };
  ChooseLogFile = [this](const QString &Dir) {
    return QFileDialog::getOpenFileName(
        this, _("Select log file"), Dir,
        _("Log files") + QStringLiteral(" (*.log);;") + _("all") + QStringLiteral(" (*)"));
  };
  // QuilloryLog chooses the viewer. A backup log opens modal, with every button but erase; the
  // program's own log opens modeless, with a fixed set of buttons and its sections split at lines
  // starting with ProgramName.
  ShowLog = [this](const QString &Title, const QString &FileName, bool QuilloryLog) {
    const TPrinterSettings printer =
        LoadPrinterSettings(FStart.QuilloryIni, QStringLiteral("Printer"));
    const QString filter = TryFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")});
    if (QuilloryLog)
      ShowTextFile(Title, FileName, _("Previous section"), _("Next section"),
                   QStringLiteral("Quillory -"), _("Previous error"), _("Next error"),
                   QStringLiteral("  *** "), filter, QPoint(-1, -1), 0, stModal, AllButtonsButErase,
                   printer, 0);
    else
      ShowTextFile(Title, FileName, _("Previous section"), _("Next section"), ProgramName,
                   _("Previous error"), _("Next error"), QStringLiteral("  *** "), filter,
                   QPoint(-1, -1), 0, stShow,
                   {sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage}, printer, 0);
  };
  EditShortcut = [this](TShortcutKind Kind, QString &Name, QString &Options) {
    // The shortcut dialog is created on first use and then kept, so each later call reuses the
    // same dialog.
    if (!FShortcutDialog)
      FShortcutDialog = std::make_unique<TShortcutDialog>(this);
    return ExecuteShortcutDialog(*FShortcutDialog, Kind, Editor.GroupNames(), FStart.IniPath, Name,
                                 Options);
  };
  // The mail settings and the application dialog live for the run; their lists are kept in
  // Quillory's settings file and in this program's one.
  FMailDialog = std::make_unique<TMailDialog>(this);
  // The test mail writes its protocol to the SMTP log in the log folder, not to the program's own
  // log.
  FMailDialog->SetTestMail(FUnattended.MailerFolder, FUnattended.QySmtpLog, FUnattended.UserAgent);
  EditMail = [this](TMailData &Mail) {
    return FMailDialog->Execute(_("Send mail on errors"), false, Mail);
  };
  FAppDialog = std::make_unique<TAppDialog>(this);
  FAppDialog->SetProgramFolder(Start.ProgPath);
  ChooseApplication = [this](QString &User, QString &Pwd, QString &App) {
    return FAppDialog->Execute(User, Pwd, App);
  };
  // Rewritten after the groups at every save, so the file keeps one order.
  WriteMoreSettings = [this](TUnicodeIniFile &Ini) {
    // Erasing first drops the applications that were removed since the last save.
    Ini.EraseSection(QStringLiteral("Applications"));
    FAppDialog->WriteSettings(Ini, QStringLiteral("Applications"));
  };

  BuildWindow();
  ConnectControls();
  InstallHintKey(this);
  // The size of the last session, never below what the controls need.
  const bool sized = Settings.Width > 0 && Settings.Height > 0;
  const QSize size =
      sized ? QSize(Settings.Width, Settings.Height).expandedTo(minimumSizeHint()) : sizeHint();
  // A stored position restores both place and size. Without one, only a stored size is applied,
  // and the window manager places the window.
  if (Settings.Left >= 0 && Settings.Top >= 0) {
    resize(size);
    RestoreWindowPlace(this, QPoint(Settings.Left, Settings.Top));
  } else if (sized) {
    resize(size);
  }
  // The box shows the saved setting; MailBoxClicked and MailClicked keep it in step afterwards.
  cbMail->setChecked(Settings.Mail.Enabled);
  // The group of the last session, or the one named on the command line.
  int index = -1;
  // A missing or unknown name falls back to the first group, or to none (-1) when no group exists.
  if (Settings.LastTask.isEmpty() || !Settings.FindGroup(Settings.LastTask, &index))
    index = Settings.Groups.empty() ? -1 : 0;
  Editor.LoadGroup(index);
}

TMainForm::~TMainForm() = default;

// Creates the controls from top to bottom; signals are connected separately in ConnectControls.
void TMainForm::BuildWindow()
{
  auto *central = new QWidget(this);
  auto *outer = new QVBoxLayout(central);

  // The group and its account.
  auto *groupRow = new QGridLayout;
  auto *laGroup = new QLabel(_("Group name:"), central);
  groupRow->addWidget(laGroup, 0, 0);
  cbTasks = new QComboBox(central);
  laGroup->setBuddy(cbTasks);
  cbTasks->setMaxVisibleItems(15);
  cbTasks->setToolTip(_("Group name"));
  cbTasks->setMinimumContentsLength(24);
  groupRow->addWidget(cbTasks, 0, 1);
  bbNewGroup = MakeButton(_("New"), _("Add new group"), central);
  bbEditGroups = MakeButton(_("Edit"), _("Edit group list"), central);
  groupRow->addWidget(bbNewGroup, 0, 2);
  groupRow->addWidget(bbEditGroups, 0, 3);
  groupRow->setColumnStretch(1, 1);
  outer->addLayout(groupRow);

  // paSettings holds the account, status and option panels; the info dialog also opens at its
  // corner.
  paSettings = new QWidget(central);
  auto *settings = new QGridLayout(paSettings);
  settings->setContentsMargins(0, 0, 0, 0);
  auto *account = new QGroupBox(_("Settings to start backups as different user"), paSettings);
  auto *accountGrid = new QGridLayout(account);
  auto *laAccount = new QLabel(_("User account:"), account);
  accountGrid->addWidget(laAccount, 0, 0);
  edAccount = new QLineEdit(account);
  laAccount->setBuddy(edAccount);
  edAccount->setPlaceholderText(_("User account"));
  accountGrid->addWidget(edAccount, 0, 1);
  auto *password = new QGroupBox(_("Password"), account);
  auto *passwordRow = new QHBoxLayout(password);
  rbPwdPrompt = new QRadioButton(_("Prompt for password"), password);
  rbPwdFixed = new QRadioButton(_("Use fixed password"), password);
  btnUserPwd = MakeButton(_("Password..."), _("Enter fixed password for user account"), password);
  passwordRow->addWidget(rbPwdPrompt);
  passwordRow->addWidget(rbPwdFixed);
  passwordRow->addWidget(btnUserPwd);
  passwordRow->addStretch();
  accountGrid->addWidget(password, 1, 0, 1, 2);
  auto *laLogDir = new QLabel(_("Directory for log files:"), account);
  accountGrid->addWidget(laLogDir, 2, 0);
  auto *logRow = new QHBoxLayout;
  edLogDir = new QLineEdit(account);
  laLogDir->setBuddy(edLogDir);
  bbLogDir = MakeButton(_("Select..."), _("Select log directory"), account);
  bbShowQyLog = MakeButton(_("Show log"), _("Show backup log file"), account);
  logRow->addWidget(edLogDir, 1);
  logRow->addWidget(bbLogDir);
  logRow->addWidget(bbShowQyLog);
  accountGrid->addLayout(logRow, 2, 1);
  settings->addWidget(account, 0, 0, 1, 2);

  rgStatus = new TRadioGroup(paSettings);
  rgStatus->setTitle(_("Status window"));
  rgStatus->SetItems({_("None"), _("Close automatically"), _("Always wait for prompt"),
                      _("Wait for prompt only on errors"), _("Show only on errors")});
  paStat = new QWidget(rgStatus);
  auto *statRow = new QHBoxLayout(paStat);
  statRow->setContentsMargins(0, 0, 0, 0);
  auto *laWait = new QLabel(_("Status display time:"), paStat);
  statRow->addWidget(laWait);
  reWait = new QSpinBox(paStat);
  laWait->setBuddy(reWait);
  reWait->setRange(1, 99);
  reWait->setToolTip(_("Number of seconds"));
  statRow->addWidget(reWait);
  statRow->addWidget(new QLabel(_("s"), paStat));
  statRow->addStretch();
  // The wait row goes into the radio group's grid as row Count(), below the last choice.
  rgStatus->Grid()->addWidget(paStat, rgStatus->Count(), 0);
  settings->addWidget(rgStatus, 1, 0);

  auto *options = new QGroupBox(_("Options"), paSettings);
  auto *optionsBox = new QVBoxLayout(options);
  cbSplash = new QCheckBox(_("No splash screen"), options);
  cbSound = new QCheckBox(_("Play sound"), options);
  cbRunAs = new QCheckBox(_("Run as administrator"), options);
  cbParallel = new QCheckBox(_("Parallel processing of tasks"), options);
  auto *delayRow = new QHBoxLayout;
  cbDelay = new QCheckBox(_("Delay between tasks"), options);
  reDelay = new QSpinBox(options);
  reDelay->setRange(0, 3600);
  reDelay->setSingleStep(5);
  reDelay->setToolTip(_("Number of seconds"));
  delayRow->addWidget(cbDelay);
  delayRow->addWidget(reDelay);
  delayRow->addWidget(new QLabel(_("s"), options));
  delayRow->addStretch();
  for (QCheckBox *box : {cbSplash, cbSound, cbRunAs, cbParallel})
    optionsBox->addWidget(box);
  optionsBox->addLayout(delayRow);
  optionsBox->addStretch();
  settings->addWidget(options, 1, 1);
  outer->addWidget(paSettings);

  // The task files.
  auto *laTasks = new QLabel(_("Selected backup tasks"), central);
  outer->addWidget(laTasks);
  auto *tasksRow = new QHBoxLayout;
  lbTasks = new QListWidget(central);
  laTasks->setBuddy(lbTasks);
  lbTasks->setToolTip(_("Selected backup tasks"));
  tasksRow->addWidget(lbTasks, 1);
  auto *taskButtons = new QVBoxLayout;
  bbAddTask = MakeButton(_("Add"), _("Add backup task to list"), central);
  bbRemTask = MakeButton(_("Remove"), _("Remove backup task from list"), central);
  UpBtn = MakeButton(_("Up"), _("Move backup task one up"), central);
  DownBtn = MakeButton(_("Down"), _("Move backup task one down"), central);
  bbEdit = MakeButton(_("Edit task"), _("Edit backup task"), central);
  for (QPushButton *button : {bbAddTask, bbRemTask, UpBtn, DownBtn, bbEdit})
    taskButtons->addWidget(button);
  taskButtons->addStretch();
  tasksRow->addLayout(taskButtons);
  outer->addLayout(tasksRow, 1);

  auto *mailRow = new QHBoxLayout;
  cbMail = new QCheckBox(_("Send mail on errors"), central);
  MailBtn = MakeButton(_("Mail settings..."),
                       _("Settings for automatic E-Mail delivery after backup"), central);
  mailRow->addWidget(cbMail);
  mailRow->addWidget(MailBtn);
  mailRow->addStretch();
  bbShowLog = MakeButton(_("Trovik log"), _("Show Trovik log file"), central);
  mailRow->addWidget(bbShowLog);
  outer->addLayout(mailRow);

  // What is done with the group.
  auto *actions = new QGridLayout;
  bbStart = MakeButton(_("Start backup"), _("Start backup group immediately"), central);
  bbStartApp = MakeButton(_("Start application..."),
                          _("Start an application under different user account"), central);
  bbDesktop =
      MakeButton(_("Desktop shortcut..."), _("Create Desktop shortcut to start backups"), central);
  bbNewWinTask = MakeButton(_("New scheduled task..."), _("Create Scheduled Task"), central);
  bbEditWinTask = MakeButton(_("Edit scheduled task..."), _("Edit scheduled task"), central);
  actions->addWidget(bbStart, 0, 0);
  actions->addWidget(bbStartApp, 1, 0);
  actions->addWidget(bbDesktop, 0, 1);
  actions->addWidget(bbNewWinTask, 0, 2);
  actions->addWidget(bbEditWinTask, 1, 2);
  outer->addLayout(actions);

  auto *bottom = new QHBoxLayout;
  laVersion = new QLabel(central);
  bbInfo = MakeButton(_("Info"), _("Info about the program"), central);
  bbHelp = MakeButton(_("Help"), _("Program help"), central);
  bbQuit = MakeButton(_("Quit"), _("Quit program and save settings"), central);
  bottom->addWidget(laVersion);
  bottom->addStretch();
  bottom->addWidget(bbInfo);
  bottom->addWidget(bbHelp);
  bottom->addWidget(bbQuit);
  outer->addLayout(bottom);
  setCentralWidget(central);

  // Alt+letter presses every button, the most used ones taking their first letters, then
  // reaches the fields (through their labels), the boxes and the choices. There are more
  // controls than letters: the last of them share letters (which then move the focus among
  // them), never one of a button, so that a button's letter always presses it.
  QList<QWidget *> lettered = {
      bbStart,    bbNewWinTask, bbEditWinTask, bbDesktop, bbAddTask,   bbRemTask,  UpBtn,
      DownBtn,    bbEdit,       bbNewGroup,    MailBtn,   bbQuit,      bbHelp,     bbEditGroups,
      btnUserPwd, bbInfo,       bbLogDir,      bbShowLog, bbShowQyLog, bbStartApp, laGroup,
      laAccount,  laLogDir,     laTasks,       laWait,    cbMail,      cbSplash,   cbSound,
      cbRunAs,    cbParallel,   cbDelay,       rgStatus,  rbPwdPrompt, rbPwdFixed};
  // The status choices are added after the group box itself, at the end of the list.
  for (int i = 0; i < rgStatus->Count(); ++i)
    lettered << rgStatus->Button(i);
  // Everything up to and including bbStartApp keeps a letter of its own: bbStartApp sits at index
  // 19, so keepOwn is 20, and only the labels, boxes and choices after it may share letters.
  const qsizetype keepOwn = lettered.indexOf(bbStartApp) + 1;  // the buttons
  AssignSharedMnemonics(lettered, keepOwn);
}

void TMainForm::ConnectControls()
{
  // activated fires only for the user's choice, so RefreshGroupBox changing the index never
  // switches groups.
  connect(cbTasks, qOverload<int>(&QComboBox::activated), this,
          [this](int Index) { ChangeGroup(Index); });
  connect(bbNewGroup, &QPushButton::clicked, this, [this] { NewGroupClicked(); });
  connect(bbEditGroups, &QPushButton::clicked, this, [this] { EditGroupsClicked(); });
  connect(btnUserPwd, &QPushButton::clicked, this, [this] { UserPwdClicked(); });
  connect(rbPwdFixed, &QRadioButton::clicked, this, [this] { PwdFixedClicked(); });
  connect(rbPwdPrompt, &QRadioButton::clicked, this, [this] { PwdPromptClicked(); });
  connect(bbLogDir, &QPushButton::clicked, this, [this] {
    QString dir = GetExistingPath(edLogDir->text(), FStart.ConfigDir);
    // The chosen folder replaces the field only when the dialog returns true.
    if (ChooseLogDir(dir))
      edLogDir->setText(dir);
  });
  connect(bbShowQyLog, &QPushButton::clicked, this, [this] { ShowQyLogClicked(); });
  connect(rgStatus, &TRadioGroup::ItemClicked, this, [this] { UpdateStatusControls(); });
  // clicked, not toggled, so setting the box in SetControlValues does not call back here.
  connect(cbParallel, &QCheckBox::clicked, this, [this](bool Checked) { ClickParallel(Checked); });
  connect(cbDelay, &QCheckBox::clicked, this, [this](bool Checked) { ClickDelay(Checked); });
  // valueChanged also fires for changes made by code, so FFilling silences it while the form is
  // being filled and while ClickDelay writes the delay.
  connect(reDelay, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
    if (!FFilling)
      UpdateDelayControls();
  });
  connect(bbAddTask, &QPushButton::clicked, this, [this] { AddTaskClicked(); });
  connect(bbRemTask, &QPushButton::clicked, this, [this] { RemoveTaskClicked(); });
  connect(UpBtn, &QPushButton::clicked, this, [this] { MoveTask(-1); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { MoveTask(1); });
  connect(bbEdit, &QPushButton::clicked, this, [this] { EditTaskClicked(); });
  connect(lbTasks, &QListWidget::itemDoubleClicked, this, [this] { EditTaskClicked(); });
  connect(cbMail, &QCheckBox::clicked, this, [this](bool Checked) { MailBoxClicked(Checked); });
  connect(MailBtn, &QPushButton::clicked, this, [this] { MailClicked(); });
  connect(bbShowLog, &QPushButton::clicked, this, [this] { ShowLogClicked(); });
  connect(bbStart, &QPushButton::clicked, this, [this] { StartClicked(); });
  connect(bbStartApp, &QPushButton::clicked, this, [this] { StartAppClicked(); });
  connect(bbDesktop, &QPushButton::clicked, this, [this] { DesktopClicked(); });
  connect(bbNewWinTask, &QPushButton::clicked, this, [this] { NewWinTaskClicked(); });
  connect(bbEditWinTask, &QPushButton::clicked, this, [this] { EditWinTaskClicked(); });
  connect(bbInfo, &QPushButton::clicked, this, [this] { InfoClicked(); });
  connect(bbHelp, &QPushButton::clicked, this, [] { ShowHelp(QStringLiteral("qy-starter.html")); });
  // F1 anywhere in the window shows the same page.
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, bbHelp,
          &QPushButton::click);
  // Quit goes through close, so closeEvent saves the settings or keeps the window open.
  connect(bbQuit, &QPushButton::clicked, this, [this] { close(); });
}

// ---- Fields and controls --------------------------------------------------------------------

void TMainForm::SetControlValues(const TGroupFields &F)
{
  // FFilling keeps the delay box's valueChanged from reading controls that are only half filled.
  FFilling = true;
  edLogDir->setText(F.LogDir);
  edAccount->setText(F.Account);
  // The password has no control of its own; it lives only in Editor.Fields.
  Editor.Fields.Password = F.Password;
  (F.PwdPrompt ? rbPwdPrompt : rbPwdFixed)->setChecked(true);
  rgStatus->SetItemIndex(F.Status);
  cbSplash->setChecked(F.NoSplash);
  cbSound->setChecked(F.PlaySound);
  cbParallel->setChecked(F.Parallel);
  cbRunAs->setChecked(F.RunAs);
  reDelay->setValue(F.StartDelay);
  reWait->setValue(F.Wait);
  lbTasks->clear();
  for (const TTaskFile &t : F.Tasks) {
    QListWidgetItem *item = AddNameItem(lbTasks, t.FileName);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(t.Checked ? Qt::Checked : Qt::Unchecked);
  }
  lbTasks->setCurrentRow(F.Selected);
  FFilling = false;
  // Show-log is enabled only when the log folder exists right now; an empty folder disables it.
  bbShowQyLog->setEnabled(!F.LogDir.isEmpty() && platform::IsFolder(F.LogDir));
  // Called after FFilling is cleared, these read the complete controls and write Parallel,
  // StartDelay and Status back into Editor.Fields.
  UpdateDelayControls();
  UpdateStatusControls();
}

// The reverse of SetControlValues. The password is taken from Editor.Fields because no control
// holds it, and Selected is -1 when no row is selected.
TGroupFields TMainForm::ControlValues() const
{
  TGroupFields f;
  f.LogDir = edLogDir->text();
  f.Account = edAccount->text();
  f.Password = Editor.Fields.Password;
  f.PwdPrompt = rbPwdPrompt->isChecked();
  f.Status = rgStatus->ItemIndex();
  f.NoSplash = cbSplash->isChecked();
  f.PlaySound = cbSound->isChecked();
  f.Parallel = cbParallel->isChecked();
  f.RunAs = cbRunAs->isChecked();
  f.StartDelay = reDelay->value();
  f.Wait = reWait->value();
  // The task name comes from ItemName, not from the text the row shows.
  for (int i = 0; i < lbTasks->count(); ++i)
    f.Tasks.push_back({ItemName(lbTasks->item(i)), lbTasks->item(i)->checkState() == Qt::Checked});
  f.Selected = lbTasks->currentRow();
  return f;
}

// The group box is filled first, so its current index matches Editor before the fields are filled.
void TMainForm::ShowFields()
{
  RefreshGroupBox();
  SetControlValues(Editor.Fields);
}

void TMainForm::ReadFields() { Editor.Fields = ControlValues(); }

// The controls go into Editor.Fields first, then Editor stores them into its current group.
void TMainForm::StoreGroup()
{
  ReadFields();
  Editor.StoreGroup();
}

// Refills the names and selects Editor's group with FFilling set, for the time the box is rebuilt.
void TMainForm::RefreshGroupBox()
{
  FFilling = true;
  SetNameItems(cbTasks, Editor.GroupNames());
  cbTasks->setCurrentIndex(Editor.TaskIndex());
  FFilling = false;
}

// Writes the two values the delay state depends on into Editor.Fields, then lets Editor decide
// whether the delay controls are enabled and checked.
void TMainForm::UpdateDelayControls()
{
  Editor.Fields.Parallel = cbParallel->isChecked();
  Editor.Fields.StartDelay = reDelay->value();
  cbDelay->setEnabled(Editor.DelayEnabled());
  reDelay->setEnabled(Editor.DelayEnabled());
  cbDelay->setChecked(Editor.DelayChecked());
}

// The wait panel is shown only for the status modes that Editor.WaitVisible accepts.
void TMainForm::UpdateStatusControls()
{
  Editor.Fields.Status = rgStatus->ItemIndex();
  paStat->setVisible(Editor.WaitVisible());
}

void TMainForm::ClickParallel(bool Checked)
{
  // Setting the box again makes a call from code act the same as the user's click.
  cbParallel->setChecked(Checked);
  UpdateDelayControls();
}

// Editor turns the check into a delay value. That value is written with FFilling set, so
// valueChanged does not recompute the box from it.
void TMainForm::ClickDelay(bool Checked)
{
  ReadFields();
  Editor.SetDelayChecked(Checked);
  FFilling = true;
  reDelay->setValue(Editor.Fields.StartDelay);
  FFilling = false;
  // Only the value counts: an unchecked box with a delay above 0 stays as the user left it
  // until the group is shown again.
  cbDelay->setChecked(Checked);
}

void TMainForm::SelectTaskLine(int Line) { lbTasks->setCurrentRow(Line); }

QStringList TMainForm::GroupItems() const
{
  QStringList items;
  for (int i = 0; i < cbTasks->count(); ++i)
    items << cbTasks->itemText(i);
  return items;
}

QStringList TMainForm::TaskLines() const
{
  QStringList lines;
  for (int i = 0; i < lbTasks->count(); ++i)
    lines << lbTasks->item(i)->text();
  return lines;
}

int TMainForm::CurrentGroupItem() const { return cbTasks->currentIndex(); }
bool TMainForm::DelayBoxEnabled() const { return cbDelay->isEnabled(); }
bool TMainForm::DelayBoxChecked() const { return cbDelay->isChecked(); }
bool TMainForm::WaitPanelVisible() const { return !paStat->isHidden(); }
bool TMainForm::QyLogButtonEnabled() const { return bbShowQyLog->isEnabled(); }
QString TMainForm::VersionText() const { return laVersion->text(); }

// Disables all window content while a run or a task edit is under way; HandOver reads FBusy to
// refuse another group meanwhile.
void TMainForm::Busy(bool Running)
{
  FBusy = Running;
  centralWidget()->setEnabled(!Running);
}

// ---- Showing and closing --------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent *Event)
{
  // FormShow runs only on the first show; later shows skip it.
  QMainWindow::showEvent(Event);
  if (!FShownOnce)
    FormShow();
}

// Loads the mail history and the application list once the window appears. FShownOnce also lets
// closeEvent skip saving for a window that was never shown.
void TMainForm::FormShow()
{
  FShownOnce = true;
  FMailDialog->LoadFromIni(FStart.QuilloryIni);
  FAppDialog->ReadSettings(TUnicodeIniFile::CreateForRead(FStart.IniName),
                           QStringLiteral("Applications"));
  laVersion->setText(ProgramName + BitnessText() + QStringLiteral(" (") + TrovikVersion() + u')');
  Editor.EnsureGroup(_("New group"));
  ShowFields();
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
  // A failed save keeps the window, and the user's groups, unless the user lets them go.
  if (FShownOnce && !SaveSettingsOnClose(
                        *FPrompts, this, [this] { WriteSettings(); }, [this] { close(); })) {
    // Ignoring the event keeps the window open after a save that failed and was not given up.
    Event->ignore();
    return;
  }
  QMainWindow::closeEvent(Event);
}

// Returns false after showing the error, so no run starts on unsaved settings; any other exception
// passes through.
bool TMainForm::SaveSettings()
{
  try {
    WriteSettings();
  } catch (const EWriteError &error) {
    FPrompts->ShowError(error.Message());
    return false;
  }
  return true;
}

void TMainForm::WriteSettings()
{
  // The controls go into the group before anything is written.
  StoreGroup();
  // The place and size of the client area.
  const QPoint place = StoredWindowPlace(this);
  Settings.Top = place.y();
  Settings.Left = place.x();
  Settings.Height = height();
  Settings.Width = width();
  SaveStarterSettings(FStart.IniName, Settings, ProgramName, ProgramVersion(4), WriteMoreSettings);
}

bool TMainForm::CheckForce() { return FUnattended.CheckForce(); }

// Answers a second start that names groups; only the first name counts. The refusal is decided
// now, but Work runs later and checks FBusy and the group again, since either may have changed in
// the meantime.
THandOverReply TMainForm::HandOver(const TStarterOptions &Options)
{
  THandOverReply reply;
  // No group named: the reply is empty, neither refused nor carrying work.
  if (Options.Groups.isEmpty())
    return reply;
  const QString name = Options.Groups.first();
  if (FBusy)
    reply.Refusal = _("A backup is running. Please wait until it has finished.");
  else if (!Settings.FindGroup(name))
    reply.Refusal = _("Unknown group: ") + ReadableName(name);
  else
    reply.Work = [this, name] {
      int index = -1;
      if (!FBusy && Settings.FindGroup(name, &index))
        ChangeGroup(index);
    };
  return reply;
}

// ---- Groups ---------------------------------------------------------------------------------

void TMainForm::ChangeGroup(int Index)
{
  // The controls are read into Editor.Fields before the switch, so Editor keeps the edits of the
  // group being left.
  ReadFields();
  Editor.ChangeGroup(Index);
  ShowFields();
}

void TMainForm::NewGroupClicked()
{
  QString name;
  // Cancel or an empty name does nothing.
  if (!AskGroupName(name) || name.isEmpty())
    return;
  ReadFields();
  // A negative result means the name already exists; FindGroup gives its index, and the user may
  // switch to that group instead.
  if (Editor.AddGroup(name) < 0) {
    int existing = -1;
    Settings.FindGroup(name, &existing);
    if (!Confirm(TryFormat(_("Group \"%s\" already exists - Edit?"), {ReadableName(name)})))
      return;
    Editor.ChangeGroup(existing);
  }
  ShowFields();
}

// Each entry carries its old index as its object. After the edit, Editor can tell kept, renamed or
// moved groups (index 0 or more) from added ones (-1, since they have no object).
void TMainForm::EditGroupsClicked()
{
  TStringItems items;
  for (int i = 0; i < int(Settings.Groups.size()); ++i)
    items.append({Settings.Groups[size_t(i)]->Desc, std::make_shared<int>(i)});
  int index = Editor.TaskIndex();
  if (!EditGroupNames(items, index))
    return;
  std::vector<TGroupListEntry> entries;
  for (const TStringItem &item : items)
    entries.push_back({item.Object ? *static_cast<const int *>(item.Object.get()) : -1, item.Text});
  ReadFields();
  Editor.EditGroupList(entries, index, _("New group"));
  ShowFields();
}

// ---- Account and password -------------------------------------------------------------------

void TMainForm::UserPwdClicked()
{
  // The controls are read first, so the password prompt starts from Editor.Fields.Password.
  ReadFields();
  QString password = Editor.Fields.Password;
  if (!AskFixedPassword(_("User name: ") + edAccount->text(), password))
    return;
  Editor.SetPassword(password);
  (Editor.Fields.PwdPrompt ? rbPwdPrompt : rbPwdFixed)->setChecked(true);
}

void TMainForm::PwdFixedClicked()
{
  ReadFields();
  // A fixed password is asked for only when none is stored; if none results from the prompt, the
  // prompt option is selected again.
  if (!Editor.Fields.Password.isEmpty())
    return;
  QString password;
  if (AskFixedPassword(_("User name: ") + edAccount->text(), password))
    Editor.SetPassword(password);
  (Editor.Fields.Password.isEmpty() ? rbPwdPrompt : rbPwdFixed)->setChecked(true);
}

void TMainForm::PwdPromptClicked()
{
  ReadFields();
  Editor.SetPwdPrompt();
  rbPwdPrompt->setChecked(true);
}

// ---- Task files -----------------------------------------------------------------------------

void TMainForm::AddTaskClicked()
{
  // The file dialog starts in Settings.LastDir, or in FStart.JobDir while that is empty.
  const QStringList files =
      ChooseTaskFiles(Settings.LastDir.isEmpty() ? FStart.JobDir : Settings.LastDir);
  if (files.isEmpty())
    return;
  ReadFields();
  Editor.AddTasks(files);
  // SetControlValues rather than ShowFields, since the group list is unchanged.
  SetControlValues(Editor.Fields);
}

void TMainForm::RemoveTaskClicked()
{
  ReadFields();
  Editor.RemoveSelected();
  SetControlValues(Editor.Fields);
}

void TMainForm::MoveTask(int Step)
{
  ReadFields();
  Editor.MoveSelected(Step);
  SetControlValues(Editor.Fields);
}

void TMainForm::EditTaskClicked()
{
  // StoreGroup first, so the run uses the group as shown, including edits not yet stored.
  StoreGroup();
  const TTaskProperties *group = Editor.Current();
  if (!group)
    return;
  if (group->Tasks.empty()) {
    FPrompts->ShowError(_("No backup tasks specified!"));
    return;
  }
  // With no selection, the first task is edited.
  if (lbTasks->currentRow() < 0)
    lbTasks->setCurrentRow(0);
  const QString task = group->Tasks[size_t(lbTasks->currentRow())].FileName;
  QStringList argv = {FStart.QyPath,
                      CmdOptionArg(QStringLiteral("startapp"), QStringLiteral("trovik"))};
  if (!group->AltLogDir.isEmpty())
    argv << CmdOptionArg(QStringLiteral("logdir"), group->AltLogDir);
  argv << task << CmdSwitchArg(QStringLiteral("edit"));
  QString password = group->Pwd;
  QString domain, user;
  SplitAccount(group->User, domain, user);
  // A password is asked for only when none is stored and the account is not the user's own; Cancel
  // ends without a run.
  if (password.isEmpty() && !IsOwnAccount(user) &&
      !FPrompts->AskAccountPassword(
          FCaption,
          TryFormat(_("Enter the password for user \"%s\"\r\nto start the backup task \"%s\""),
                    {ReadablePath(group->User, u'\\'), ReadableName(QFileInfo(task).fileName())}),
          password))
    return;
  Busy(true);
  FRunner.ForgetRefusals();  // the password is tried afresh
  const TQuilloryResult result = FRunner.RunBackupAndWait(group->User, password, argv);
  Busy(false);
  // A stop request ends the program: nothing to show.
  if (!result.Succeeded() && result.Kind != qrCancelled)
    FPrompts->ShowError(result.Message);
}

// ---- Logs -----------------------------------------------------------------------------------

void TMainForm::ShowQyLogClicked()
{
  ReadFields();
  const int line = Editor.Fields.Selected;
  // Without a selected task there is no log to show.
  if (line < 0 || line >= int(Editor.Fields.Tasks.size()))
    return;
  // An empty name means no log file can be derived for that task.
  QString name = BackupLogName(Editor.Fields.Tasks[size_t(line)].FileName, Editor.Fields.LogDir);
  if (name.isEmpty()) {
    FPrompts->ShowError(_("Log not available"));
    return;
  }
  // When the derived log is missing, the user picks a file, starting in its folder if that folder
  // exists and in AppPath otherwise.
  if (!platform::IsFile(name)) {
    const QString folder = QFileInfo(name).path();
    name = ChooseLogFile(platform::IsFolder(folder) ? folder : FStart.AppPath);
    if (name.isEmpty())
      return;
  }
  ShowLog(ProgramName + QStringLiteral(" - ") + FormatVersionText(TrovikVersion(), 0), name, true);
}

void TMainForm::ShowLogClicked()
{
  // LogName is set in the constructor; these checks keep the viewer from opening a file that is
  // not there.
  if (FUnattended.LogName.isEmpty()) {
    FPrompts->ShowError(_("No log file has been written yet."));
    return;
  }
  if (!platform::IsFile(FUnattended.LogName)) {
    FPrompts->ShowError(_("Log file not found: ") + FUnattended.LogName);
    return;
  }
  ShowLog(FCaption, FUnattended.LogName, false);
}

// ---- Runs, shortcuts and scheduled tasks ----------------------------------------------------

void TMainForm::StartClicked()
{
  // Saving also stores the shown group; a failed save has already shown its error and stops the
  // run here.
  if (!SaveSettings())
    return;
  const TTaskProperties *group = Editor.Current();
  if (!group)
    return;
  // Each run starts with an empty LogList.
  FRunner.LogList.clear();
  Busy(true);
  FRunner.RunGroup(*group, true);
  Busy(false);
}

void TMainForm::StartAppClicked()
{
  ReadFields();
  if (!ChooseApplication)
    return;
  // The shown account and password are offered to the dialog; changes made there count for this
  // start only and do not reach the group.
  QString account = Editor.Fields.Account, password = Editor.Fields.Password, app;
  if (!ChooseApplication(account, password, app))
    return;
  QString domain, user;
  SplitAccount(account, domain, user);
  try {
    // The application text is split into program and arguments; a failed start is shown as an
    // error rather than passed on.
    StartProcessWithLogon(user, domain, password, SplitArgumentText(app), QString());
  } catch (const EProcessError &error) {
    FPrompts->ShowError(TryFormat(_("Error starting application: %s"), {error.Message()}));
  }
}

void TMainForm::DesktopClicked()
{
  // StoreGroup first, so the shortcut dialog lists the current group names.
  StoreGroup();
  TGroupShortcut shortcut;
  if (!EditShortcut(skDesktop, shortcut.Name, shortcut.Options))
    return;
  shortcut.Program = FStart.ProgramFile;
  shortcut.Icon = ProgramName.toLower();
  shortcut.Comment = ProgramName + QStringLiteral(" - ") + shortcut.Name;
  // The desktop is refreshed only after the shortcut was written.
  if (CreateDesktopShortcut(DesktopFolder, shortcut))
    RefreshDesktop();
}

void TMainForm::NewWinTaskClicked()
{
  // Without RunWizard no scheduled task can be made, so SchedulerError is shown instead.
  if (!RunWizard) {
    FPrompts->ShowError(SchedulerError);
    return;
  }
  StoreGroup();
  QString name, options;
  if (!EditShortcut(skScheduledTask, name, options))
    return;
  // An account problem lets the user try again.
  while (RunWizard(-1, name, options) == WizardRetry) {
  }
}

void TMainForm::EditWinTaskClicked()
{
  if (!RunWizard) {
    FPrompts->ShowError(SchedulerError);
    return;
  }
  // Index 0 with all group names edits an existing task; when none uses the program, the user may
  // create one instead.
  if (RunWizard(0, QString(), ToCommaText(Editor.GroupNames())) == WizardNoTask &&
      Confirm(
          TryFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"), {ProgramName})))
    NewWinTaskClicked();
}

// ---- Mail and information -------------------------------------------------------------------

void TMainForm::MailBoxClicked(bool Checked)
{
  TMailData &mail = Settings.Mail;
  // Unchecking, or checking while mail is already on or no dialog exists, only sets the flag.
  if (!Checked || mail.Enabled || !EditMail) {
    mail.Enabled = Checked;
    return;
  }
  // Checked while mail is off: the settings are asked first; Cancel leaves mail off.
  if (!EditMail(mail))
    mail.Enabled = false;
  // The box follows the result: off after Cancel, otherwise as the dialog's own send box left it.
  cbMail->setChecked(mail.Enabled);
}

void TMainForm::MailClicked()
{
  // After OK the box mirrors Enabled, which the dialog's send box may have changed.
  if (EditMail && EditMail(Settings.Mail))
    cbMail->setChecked(Settings.Mail.Enabled);
}

void TMainForm::InfoClicked()
{
  // The info dialog opens at the settings panel's top-left corner.
  InfoDialogAt(TopLeftOf(paSettings), AboutText(FStart.QyPath, QString(), 3));
}

}  // namespace trovik
