/*
 * The main window of Zelvane, with a small profile picker used when several Thunderbird profiles
 * exist. The constructor builds the prompts, then the model and its callbacks, then the test-mail
 * mailer, and then the controls. FormShow must then run once to check prerequisites, fill in a
 * missing backup folder and profile, and show them. After that, control clicks write straight into
 * the model's Task or Config, and the Show methods copy the model back into the controls. FLoading
 * keeps the slots quiet while ShowTask sets the controls. FActivity marks a running backup,
 * restore or move so that HandOver refuses to switch profile. closeEvent saves the task and the
 * settings.
 */
#include "thunderbird/mainform.h"

#include "core/codepage.h"
#include "core/drives.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/mailer.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/translation.h"
#include "dialogs/dirdialog.h"
#include "dialogs/formparts.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/placeholderdlg.h"
#include "dialogs/radiogroup.h"
#include "dialogs/selectdlg.h"
#include "dialogs/textviewer.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "program/gui/dialogprompts.h"
#include "program/settingssave.h"
#include "scheduling/scheduler.h"
#include "thunderbird/desktopicondlg.h"
#include "thunderbird/filelistdlg.h"
#include "thunderbird/mailsettingsdlg.h"
#include "thunderbird/profileshortcut.h"
#include "thunderbird/unattendedrun.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvane {

namespace {

// Empty parts are skipped, so "a,,b," gives a and b. Joined again with a comma, the list loses its
// empty entries on each round trip through EditFilterList.
QStringList CommaItems(const QString &List) { return List.split(u',', Qt::SkipEmptyParts); }

}  // namespace

// ---- Profile selection ----------------------------------------------------------------------

TSelectProfileDialog::TSelectProfileDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setWindowTitle(_("Multiple profiles found"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(_("Select Thunderbird profile:"), this));
  lbProfiles = new QListWidget(this);
  layout->addWidget(lbProfiles);
  auto *buttons = new QHBoxLayout;
  QPushButton *ok = nullptr, *cancel = nullptr;
  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), ok, cancel);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // A double-click accepts with the clicked row as the current one, which Execute then reads like
  // OK.
  connect(lbProfiles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// Rows are added in list order and each keeps its list index in Qt::UserRole, so the chosen row
// maps back to a key of List. On cancel it returns false and Key keeps its value.
bool TSelectProfileDialog::Execute(TProfileList &List, QString &Key)
{
  lbProfiles->clear();
  for (int i = 0; i < List.Count(); ++i) {
    auto *item = new QListWidgetItem(List.ListName(i), lbProfiles);
    item->setData(Qt::UserRole, i);
  }
  // An empty Key preselects the profile that List calls its default.
  const QString key = Key.isEmpty() ? List.DefaultProfile() : Key;
  const int index = List.IndexOf(key);
  // A key that IndexOf does not find (a negative index) preselects the first row.
  lbProfiles->setCurrentRow(index >= 0 ? index : 0);
  if (exec() != QDialog::Accepted)
    return false;
  const QListWidgetItem *item = lbProfiles->currentItem();
  // Without a current item the key of entry 0 is taken.
  Key = List.Key(item ? item->data(Qt::UserRole).toInt() : 0);
  return true;
}

// ---- The window -----------------------------------------------------------------------------

TMainForm::TMainForm(const TZelvaneStart &Start, QWidget *Parent)
    : QMainWindow(Parent), FPrompts(std::make_unique<TDialogPrompts>(this))
{
  // The model reaches the user only through FPrompts and the two callbacks set below, one for a
  // new encryption password and one for a profile choice.
  FModel = std::make_unique<TZelvaneModel>(Start, *FPrompts);
  FModel->AskNewPassword = [this](QString &Password) {
    QByteArray bytes;
    if (!ExecuteNewPwdDialog(BottomLeftPos(pnTop, 20, -5), _("File encryption"), bytes, true, true,
                             8))
      return false;
    // The dialog gives the password as bytes; AnsiToString turns them into the QString the model
    // keeps.
    Password = AnsiToString(bytes);
    return true;
  };
  FModel->ChooseProfile = [this](QString &Key) {
    TSelectProfileDialog dialog(this);
    return dialog.Execute(FModel->Profiles.ProfileList, Key);
  };
  FModel->Runs.Caption = _("Backup and restore Thunderbird mail data");
  // Whenever the runs change the mail folder, the profile and mail-folder lines are drawn again.
  FModel->Runs.MailDirChanged = [this] { ShowProfile(); };
  FModel->Init();
  // The mailer of the test mail, with the program's own TLS files.
  FMailer = std::make_unique<TmMailer>(
      nullptr, TMailerTls{PrgPath, QStringLiteral("quilloryroot.pem"),
                          QStringLiteral("quillory.crt"), QStringLiteral("quillory.key"),
                          MailKeyPassword()});
  FMailer->SetContentType(ctUtf8);
  // The mail form shows the backup group's title as the task text and tests through FMailer. It
  // returns true only on OK, and SetMailChecked and EditMail rely on that.
  EditMailSettings = [this](taskfiles::TMailData &Data, taskfiles::TMailMode &Mode) {
    return EditMailData(*FMailer, gbBackup->title(), Data, Mode);
  };
  BuildWindow();
  // Installed on the application, so F11 reaches eventFilter from every widget. eventFilter then
  // acts only for widgets of this window.
  qApp->installEventFilter(this);
  // A negative stored coordinate means no place was saved, and the window keeps its default
  // position.
  if (FModel->Config.Left >= 0 && FModel->Config.Top >= 0)
    RestoreWindowPlace(this, QPoint(FModel->Config.Left, FModel->Config.Top));
}

TMainForm::~TMainForm() = default;

TPrompts &TMainForm::Prompts() { return *FPrompts; }

// The same spot as the new-password dialog: below-left of the top panel, offset by 20 and -5.
QPoint TMainForm::MessagePos() const { return BottomLeftPos(pnTop, 20, -5); }

// The values are written into the controls before the signals are connected. That way
// leBackupDir's setText and reWait's setValue do not echo the model's own values back into it.
void TMainForm::BuildWindow()
{
  setWindowTitle(_("Backup and restore Thunderbird mail data"));
  auto *central = new QWidget(this);
  setCentralWidget(central);
  auto *main = new QVBoxLayout(central);

  // The profile, its mail folder and the backup folder.
  pnTop = new QWidget(central);
  auto *top = new QGridLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  auto label = [this](const QString &Text, QWidget *Buddy) {
    auto *l = new QLabel(Text, pnTop);
    l->setBuddy(Buddy);
    return l;
  };
  leProfile = new QLineEdit(pnTop);
  leProfile->setReadOnly(true);
  bbProfile = new QPushButton(_("Select profile"), pnTop);
  bbProfile->setToolTip(_("Select Thunderbird profile"));
  leMailDir = new QLineEdit(pnTop);
  leMailDir->setReadOnly(true);
  bbShowFiles = new QPushButton(_("Show files"), pnTop);
  leBackupDir = new QLineEdit(pnTop);
  btDest = new QPushButton(_("Select"), pnTop);
  btDest->setToolTip(_("Select backup directory"));
  btnVolume = new QToolButton(pnTop);
  btnVolume->setText(QStringLiteral(":V:"));
  btnVolume->setToolTip(_("Use volume name instead of drive letter"));
  btnPlaceholder = new QToolButton(pnTop);
  btnPlaceholder->setText(QStringLiteral("%"));
  btnPlaceholder->setToolTip(_("Insert placeholder"));
  top->addWidget(label(_("Mail profile"), leProfile), 0, 0);
  top->addWidget(leProfile, 0, 1);
  // The profile and show-files buttons span columns 2 to 4, so they line up with the three buttons
  // of the backup-folder row.
  top->addWidget(bbProfile, 0, 2, 1, 3);
  top->addWidget(label(_("Mail directory"), leMailDir), 1, 0);
  top->addWidget(leMailDir, 1, 1);
  top->addWidget(bbShowFiles, 1, 2, 1, 3);
  top->addWidget(label(_("Backup directory"), leBackupDir), 2, 0);
  top->addWidget(leBackupDir, 2, 1);
  top->addWidget(btDest, 2, 2);
  top->addWidget(btnVolume, 2, 3);
  top->addWidget(btnPlaceholder, 2, 4);
  // Only the field column stretches; the buttons keep their size.
  top->setColumnStretch(1, 1);
  main->addWidget(pnTop);

  cbCalendar = new QCheckBox(_("Include calendar data"), central);
  main->addWidget(cbCalendar);

  pcOptions = new QTabWidget(central);
  // Settings: encryption and the log.
  auto *settings = new QWidget;
  auto *settingsLayout = new QHBoxLayout(settings);
  gbEncrypt = new QGroupBox(_("Encrypt files"), settings);
  gbEncrypt->setCheckable(true);
  auto *encrypt = new QVBoxLayout(gbEncrypt);
  cbFixPwd = new QCheckBox(_("Use fixed password"), gbEncrypt);
  btnCryptPassword = new QPushButton(_("Password"), gbEncrypt);
  btnCryptPassword->setToolTip(_("Enter fixed password for this task"));
  encrypt->addWidget(cbFixPwd);
  encrypt->addWidget(btnCryptPassword);
  encrypt->addStretch();
  rgLog = new TRadioGroup(settings);
  rgLog->setTitle(_("Log file"));
  rgLog->SetItems({_("Short"), _("Long")});
  rgLog->SetItemIndex(0);
  settingsLayout->addWidget(gbEncrypt, 1);
  settingsLayout->addWidget(rgLog, 1);
  pcOptions->addTab(settings, _("Settings"));
  // Options.
  auto *options = new QWidget;
  auto *optionsLayout = new QGridLayout(options);
  cbSync = new QCheckBox(_("Synchronize backup directory"), options);
  cbSyncRecycle = new QCheckBox(_("Use Recycle Bin"), options);
  cbNoComp = new QCheckBox(_("No compression"), options);
  cbMail = new QCheckBox(_("Send mail after backup"), options);
  MailBtn = new QPushButton(_("Edit"), options);
  optionsLayout->addWidget(cbSync, 0, 0);
  optionsLayout->addWidget(cbSyncRecycle, 1, 0);
  optionsLayout->addWidget(cbNoComp, 2, 0);
  optionsLayout->addWidget(cbMail, 3, 0);
  optionsLayout->addWidget(MailBtn, 3, 1);
  optionsLayout->setRowStretch(4, 1);
  optionsLayout->setColumnStretch(2, 1);
  pcOptions->addTab(options, _("Options"));
  // Status window.
  auto *status = new QWidget;
  auto *statusLayout = new QVBoxLayout(status);
  cbxStatus = new QComboBox(status);
  cbxStatus->addItems({_("Wait for prompt"), _("Close automatically"), _("Not visible"),
                       _("Wait only on error"), _("Not visible except on errors")});
  paStat = new QWidget(status);
  auto *statLayout = new QHBoxLayout(paStat);
  statLayout->setContentsMargins(0, 0, 0, 0);
  reWait = new QSpinBox(paStat);
  // The wait time is limited to 1 to 99 seconds.
  reWait->setRange(1, 99);
  statLayout->addWidget(reWait);
  statLayout->addWidget(new QLabel(_("seconds"), paStat));
  statLayout->addStretch();
  cbStatusOnTop = new QCheckBox(_("Show always on top"), status);
  statusLayout->addWidget(cbxStatus);
  statusLayout->addWidget(paStat);
  statusLayout->addWidget(cbStatusOnTop);
  statusLayout->addStretch();
  pcOptions->addTab(status, _("Status window"));
  // Selections.
  auto *selections = new QWidget;
  auto *selectionsLayout = new QGridLayout(selections);
  lbExcludedFiles = new QListWidget(selections);
  lbExcludedTypes = new QListWidget(selections);
  bbEditFiles = new QPushButton(_("Edit"), selections);
  bbEditTypes = new QPushButton(_("Edit"), selections);
  auto *filesLabel = new QLabel(_("Excluded files"), selections);
  auto *typesLabel = new QLabel(_("Excluded file types"), selections);
  selectionsLayout->addWidget(filesLabel, 0, 0);
  selectionsLayout->addWidget(typesLabel, 0, 1);
  selectionsLayout->addWidget(lbExcludedFiles, 1, 0);
  selectionsLayout->addWidget(lbExcludedTypes, 1, 1);
  selectionsLayout->addWidget(bbEditFiles, 2, 0);
  selectionsLayout->addWidget(bbEditTypes, 2, 1);
  pcOptions->addTab(selections, _("Selections"));
  main->addWidget(pcOptions, 1);

  // The runs.
  auto *runs = new QHBoxLayout;
  gbBackup = new QGroupBox(_("Backup mail data"), central);
  auto *backup = new QHBoxLayout(gbBackup);
  bbBackup = new QPushButton(_("Start backup"), gbBackup);
  bbBackupShortcut = new QPushButton(_("Shortcut"), gbBackup);
  bbBackupShortcut->setToolTip(_("Create Desktop shortcut to start backup"));
  bbWinTask = new QPushButton(_("Schedule"), gbBackup);
  bbWinTask->setToolTip(_("Create scheduled task"));
  backup->addWidget(bbBackup);
  backup->addWidget(bbBackupShortcut);
  backup->addWidget(bbWinTask);
  gbRestore = new QGroupBox(_("Restore mail data"), central);
  auto *restore = new QHBoxLayout(gbRestore);
  bbRestore = new QPushButton(_("Start restore"), gbRestore);
  bbMove = new QPushButton(_("Move mail data"), gbRestore);
  restore->addWidget(bbRestore);
  restore->addWidget(bbMove);
  runs->addWidget(gbBackup, 1);
  runs->addWidget(gbRestore, 1);
  main->addLayout(runs);

  // The bottom line.
  auto *bottom = new QHBoxLayout;
  laProg = new QLabel(central);
  bbInfo = new QPushButton(_("Info"), central);
  bbInfo->setToolTip(_("Info about the program"));
  bbShowLog = new QPushButton(_("Log"), central);
  bbShowLog->setToolTip(_("Show backup log file"));
  bbHelp = new QPushButton(_("Help"), central);
  bbQuit = new QPushButton(_("Quit"), central);
  bbQuit->setToolTip(_("Quit program and save settings"));
  bottom->addWidget(laProg, 1);
  bottom->addWidget(bbInfo);
  bottom->addWidget(bbShowLog);
  bottom->addWidget(bbHelp);
  bottom->addWidget(bbQuit);
  main->addLayout(bottom);
  laProg->setText(ProgramTitle(3) + u'\n' + UserNameText());
  filesLabel->setBuddy(lbExcludedFiles);
  typesLabel->setBuddy(lbExcludedTypes);
  // Alt+letter: the runs, the profile and the bottom line first, then the rest of the window
  // as long as letters are left.
  AssignWindowMnemonics(this, {bbBackup, bbRestore, bbProfile, bbQuit, bbHelp, bbShowLog, bbInfo});

  // The values of the settings.
  TZelvaneModel &m = *FModel;
  leBackupDir->setText(m.DestDir());
  cbCalendar->setChecked(m.Config.BackupCalendar);
  cbxStatus->setCurrentIndex(m.Config.StatusWindow);
  reWait->setValue(m.Config.WaitTime);
  // The seconds field shows only for the scDelay and scError choices, the same rule
  // SetStatusChoice applies later.
  paStat->setVisible(m.Config.StatusWindow == scDelay || m.Config.StatusWindow == scError);
  ShowSelections();
  ShowTask();

  connect(bbProfile, &QPushButton::clicked, this, &TMainForm::SelectProfileClicked);
  // Every change of the text (typed, picked, placeholder or volume path) reaches the model here,
  // so other code only sets the text.
  connect(leBackupDir, &QLineEdit::textChanged, this,
          [this](const QString &Text) { FModel->SetDestDir(Text); });
  connect(btDest, &QPushButton::clicked, this, &TMainForm::SelectBackupDir);
  connect(btnVolume, &QToolButton::clicked, this, &TMainForm::UseVolumeName);
  connect(btnPlaceholder, &QToolButton::clicked, this, &TMainForm::InsertPlaceholder);
  // Boxes are wired through clicked, which Qt emits for user clicks and click() but not for
  // setChecked. Setting the boxes from code therefore does not write back into the model.
  connect(cbCalendar, &QCheckBox::clicked, this,
          [this](bool On) { FModel->Config.BackupCalendar = On; });
  connect(gbEncrypt, &QGroupBox::clicked, this, &TMainForm::SetEncryptChecked);
  connect(cbFixPwd, &QCheckBox::clicked, this, &TMainForm::SetFixPasswordChecked);
  connect(btnCryptPassword, &QPushButton::clicked, this, [this] { FModel->EnterFixedPassword(); });
  // Task fields also call SetChanged so SaveTaskIfChanged stores them. Config fields such as the
  // calendar, wait time and status choice are only stored with the settings on close.
  connect(rgLog, &TRadioGroup::ItemClicked, this, [this](int Index) {
    FModel->Task.LogIndex = Index;
    FModel->SetChanged();
  });
  connect(cbSync, &QCheckBox::clicked, this, &TMainForm::SetSyncChecked);
  connect(cbSyncRecycle, &QCheckBox::clicked, this, [this](bool On) {
    FModel->Task.UseRecycler = On;
    FModel->SetChanged();
  });
  connect(cbNoComp, &QCheckBox::clicked, this, [this](bool On) {
    FModel->Task.NoCompression = On;
    FModel->SetChanged();
  });
  // activated fires only for a choice the user makes, not for the setCurrentIndex calls of this
  // class.
  connect(cbxStatus, qOverload<int>(&QComboBox::activated), this, &TMainForm::SetStatusChoice);
  connect(reWait, qOverload<int>(&QSpinBox::valueChanged), this,
          [this](int Value) { FModel->Config.WaitTime = Value; });
  connect(cbStatusOnTop, &QCheckBox::clicked, this,
          [this](bool On) { FModel->Task.StatusOnTop = On; });
  connect(bbEditFiles, &QPushButton::clicked, this,
          [this] { EditFilterList(_("Excluded files"), FModel->Config.ExcludedFiles); });
  connect(bbEditTypes, &QPushButton::clicked, this,
          [this] { EditFilterList(_("Excluded file types"), FModel->Config.ExcludedTypes); });
  connect(bbBackup, &QPushButton::clicked, this, &TMainForm::StartBackup);
  connect(bbBackupShortcut, &QPushButton::clicked, this, &TMainForm::MakeShortcut);
  connect(bbWinTask, &QPushButton::clicked, this, &TMainForm::MakeScheduledTask);
  connect(cbMail, &QCheckBox::clicked, this, &TMainForm::SetMailChecked);
  connect(MailBtn, &QPushButton::clicked, this, &TMainForm::EditMail);
  connect(bbShowFiles, &QPushButton::clicked, this, &TMainForm::ShowFiles);
  connect(bbRestore, &QPushButton::clicked, this, &TMainForm::StartRestore);
  connect(bbMove, &QPushButton::clicked, this, &TMainForm::MoveMailData);
  connect(bbShowLog, &QPushButton::clicked, this, &TMainForm::ShowLog);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::ShowInfo);
  connect(bbHelp, &QPushButton::clicked, this, [] { ShowHelp(QStringLiteral("qy-zelvane.html")); });
  // F1 anywhere in the window shows the same page.
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, bbHelp,
          &QPushButton::click);
  connect(bbQuit, &QPushButton::clicked, this, &TMainForm::QuitClicked);
}

// ---- Showing the model ----------------------------------------------------------------------

void TMainForm::ShowProfile()
{
  // A profile in the list shows its message name; any other key shows as the raw key made
  // readable.
  const TProfileList &list = FModel->Profiles.ProfileList;
  leProfile->setText(list.IsInList(FModel->MailProfile()) ? list.MessageName(FModel->MailProfile())
                                                          : ReadableName(FModel->MailProfile()));
  // Shown as every name is shown: its bytes that are not UTF-8 escaped.
  leMailDir->setText(ReadableName(list.GetPathName(FModel->MailProfile())));
}

void TMainForm::ShowSelections()
{
  // Both lists are rebuilt from the comma strings in Config, so they always match what
  // EditFilterList stored.
  lbExcludedFiles->clear();
  lbExcludedFiles->addItems(CommaItems(FModel->Config.ExcludedFiles));
  lbExcludedTypes->clear();
  lbExcludedTypes->addItems(CommaItems(FModel->Config.ExcludedTypes));
}

void TMainForm::ShowTask()
{
  const TTaskOptions &t = FModel->Task;
  // While FLoading is set, SetEncryptChecked, SetFixPasswordChecked and SetMailChecked do not
  // treat the control changes as edits by the user.
  FLoading = true;
  gbEncrypt->setChecked(t.Encrypt);
  cbFixPwd->setChecked(t.FixPassword);
  cbFixPwd->setEnabled(t.Encrypt);
  // The password button is usable only when encryption and a fixed password are both on.
  btnCryptPassword->setEnabled(t.Encrypt && t.FixPassword);
  rgLog->SetItemIndex(t.LogIndex);
  cbSync->setChecked(t.Sync);
  cbSyncRecycle->setEnabled(t.Sync);
  cbSyncRecycle->setChecked(t.UseRecycler);
  cbNoComp->setChecked(t.NoCompression);
  // The mail box is checked for any mail mode other than mmNone.
  cbMail->setChecked(t.MailMode != taskfiles::mmNone);
  cbStatusOnTop->setChecked(t.StatusOnTop);
  FLoading = false;
}

// ---- Start and end --------------------------------------------------------------------------

bool TMainForm::FormShow()
{
  // The steps run in order and any refusal stops the rest. On failure the window closes through a
  // zero-time timer, so closing happens from the event loop rather than inside this call, and
  // false is returned.
  TZelvaneModel &m = *FModel;
  InitDirDialog(m.Start.IniName, QStringLiteral("Directories"));
  const auto closeLater = [this] { QTimer::singleShot(0, this, &QWidget::close); };
  if (!m.CheckPrerequisites()) {
    closeLater();
    return false;
  }
  // What a move or a restore that was interrupted left behind is shown before anything else
  // happens.
  m.Runs.CheckInterruptedMove();
  m.Runs.CheckInterruptedRestores();
  if (m.DestDir().isEmpty()) {
    QString folder = m.Start.UserPath;
    if (!ExecuteDirDialog(_("Select destination directory"), false, false, m.Start.UserPath,
                          folder)) {
      closeLater();
      return false;
    }
    leBackupDir->setText(folder);  // the model follows
  }
  QString key = m.MailProfile();
  // An empty key or a profile no longer in the list asks for one; cancelling closes the window.
  if (key.isEmpty() || m.Profiles.ProfileList.NotInList(key)) {
    if (!m.SelectProfile(key)) {
      closeLater();
      return false;
    }
  }
  m.UseProfile(key);
  ShowProfile();
  ShowSelections();
  pcOptions->setCurrentIndex(0);
  ShowTask();
  return true;
}

bool TMainForm::CheckForce() { return zelvane::CheckForce(*FModel, *FPrompts); }

QString TMainForm::ActivityText() const
{
  switch (FActivity) {
    case atBackup:
      return _("A backup is running.");
    case atRestore:
      return _("A restore is running.");
    case atMove:
      return _("The mail data are being moved.");
    case atNone:
      break;
  }
  return QString();
}

// Options of another start are handed to this open window. A non-empty task, log or exclude option
// that differs from the window's is refused by name. For example, a JobDir of D:\t against the
// window's C:\t refuses "taskdir", while an empty JobDir passes.
THandOverReply TMainForm::HandOver(const TZelvaneOptions &Options)
{
  TZelvaneModel &m = *FModel;
  THandOverReply reply;
  // What the window was started with stays: these shape every run of its tasks. A start that
  // gives none of them takes the window's.
  const auto differs = [](const QString &Given, const QString &Window) {
    return !Given.isEmpty() && Given != Window;
  };
  const QList<std::pair<QString, bool>> kept = {
      {QStringLiteral("taskdir"), differs(Options.JobDir, m.Options.JobDir)},
      {QStringLiteral("logdir"), differs(Options.LogDir, m.Options.LogDir)},
      {QStringLiteral("exclude"), differs(Options.ExcludedDirs, m.Options.ExcludedDirs)}};
  for (const auto &[name, differs] : kept)
    if (differs) {
      reply.Refusal = TryFormat(
          _("The open window cannot take the option \"%s\": close it, then start again."), {name});
      return reply;
    }
  const QString key = Options.MailProfile;
  // Without a profile there is nothing to do: the reply has neither a refusal nor work.
  if (key.isEmpty())
    return reply;
  if (FActivity != atNone)
    reply.Refusal = ActivityText() + u' ' + _("Please wait until it has finished.");
  else if (m.Profiles.ProfileList.NotInList(key))
    reply.Refusal = TryFormat(_("Profile \"%s\" not found!"), {ReadableName(key)});
  else
    reply.Work = [this, key] {
      TZelvaneModel &m = *FModel;
      // By the time Work runs, a run may have started, the profile may have left the list, or it
      // may already be in use; in each case nothing happens.
      if (FActivity != atNone || m.Profiles.ProfileList.NotInList(key) || key == m.MailProfile())
        return;
      // The edits of the profile that is left are kept.
      m.SaveTaskIfChanged();
      m.UseProfile(key);
      ShowProfile();
      ShowTask();
    };
  return reply;
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
  TZelvaneModel &m = *FModel;
  // A forced start saves nothing. FClosing stops re-entry, because the callback given to
  // SaveSettingsOnClose calls close() again, and that call is then accepted at once.
  if (!m.Options.Force && !FClosing) {
    FClosing = true;
    // The edits of the task are kept whichever way the window is closed.
    m.SaveTaskIfChanged();
    m.Config.MailProfile = m.MailProfile();
    const QPoint place = StoredWindowPlace(this);
    m.Config.Left = place.x();
    m.Config.Top = place.y();
    // A failed save keeps the window open unless the user lets the settings go.
    if (!SaveSettingsOnClose(
            *FPrompts, this, [&m] { m.SaveSettings(); }, [this] { close(); })) {
      // Cleared so that a later close tries the save again.
      FClosing = false;
      Event->ignore();
      return;
    }
  }
  Event->accept();
}

void TMainForm::QuitClicked() { close(); }

// ---- The runs -------------------------------------------------------------------------------

void TMainForm::StartBackup()
{
  // FActivity is set only for the duration of the call, so a HandOver reached meanwhile refuses to
  // switch profile.
  if (FModel->BuTaskName.isEmpty())
    return;
  FActivity = atBackup;
  FModel->PrepareRuns(false);
  FModel->Runs.StartBackup(FModel->BuTaskName, false);
  FActivity = atNone;
}

void TMainForm::StartRestore()
{
  FActivity = atRestore;
  FModel->PrepareRuns(false);
  FModel->Runs.Restore();
  FActivity = atNone;
  // A restore or move can change the mail folder, so the profile lines are redrawn.
  ShowProfile();
}

void TMainForm::MoveMailData()
{
  FActivity = atMove;
  FModel->PrepareRuns(false);
  FModel->Runs.Move();
  FActivity = atNone;
  ShowProfile();
}

void TMainForm::MakeShortcut()
{
  TZelvaneModel &m = *FModel;
  if (m.BuTaskName.isEmpty())
    return;
  // A shortcut needs a resolved backup folder; without one it stops with an error.
  if (m.RealDir.isEmpty()) {
    FPrompts->ShowError(_("Destination") + QStringLiteral(": ") + _("No directory specified!"));
    return;
  }
  m.PrepareRuns(false);
  const QString display = m.Profiles.ProfileList.GetProfileName(m.MailProfile());
  // The proposal is built from the task name, the profile's display name and the current status
  // options. The user edits the name, description and options, and cancelling creates nothing.
  TProfileShortcut shortcut = ProposedShortcut(m.BuTaskName, display, m.Runs.StatusOptions());
  if (!ExecuteShortcutDialog(gbBackup->title(), display, shortcut.Name, shortcut.Description,
                             shortcut.Options))
    return;
  MakeProfileShortcut(m.Runs, *FPrompts, platform::ExecutablePath(), m.JobDir, shortcut);
}

void TMainForm::SetMailChecked(bool On)
{
  TTaskOptions &t = FModel->Task;
  // Only a click of the user on the Options page edits the mail; a task that is read changes
  // the box alone.
  if (FLoading || pcOptions->currentWidget() != cbMail->parentWidget())
    return;
  // Switching on from mmNone starts with mmAlways and opens the mail form. If the form is
  // cancelled, the mode goes back to mmNone, so the box unchecks again below.
  if (On && t.MailMode == taskfiles::mmNone) {
    t.MailMode = taskfiles::mmAlways;
    if (!EditMailSettings(t.MailData, t.MailMode))
      t.MailMode = taskfiles::mmNone;  // nothing was set up: no mail
  } else {
    t.MailMode = taskfiles::mmNone;
  }
  // The box is set to match the mode, whatever the click asked for, without firing its own
  // signals.
  QSignalBlocker block(cbMail);
  cbMail->setChecked(t.MailMode != taskfiles::mmNone);
  FModel->SetChanged();
}

void TMainForm::EditMail()
{
  TTaskOptions &t = FModel->Task;
  // setChecked does not emit clicked, so SetMailChecked is called directly. It passes the page
  // check because MailBtn sits on the same page as cbMail.
  if (!cbMail->isChecked()) {
    cbMail->setChecked(true);
    SetMailChecked(true);
    return;
  }
  // A cancelled form leaves the task and the box as they were.
  if (!EditMailSettings(t.MailData, t.MailMode))
    return;
  QSignalBlocker block(cbMail);
  cbMail->setChecked(t.MailMode != taskfiles::mmNone);
  FModel->SetChanged();
}

void TMainForm::ShowFiles()
{
  ShowFilesDialog(_("Mail profile") + QStringLiteral(": ") + leProfile->text(),
                  FModel->MailDir());
}

void TMainForm::SelectProfileClicked()
{
  TZelvaneModel &m = *FModel;
  // With no profiles at all, the window reports an error and closes.
  if (!m.Profiles.GetProfiles()) {
    FPrompts->ShowError(_("No Thunderbird profiles found!"));
    close();
    return;
  }
  QString key = m.MailProfile();
  if (!m.SelectProfile(key))
    return;
  // The edits of the profile that is left are kept.
  m.SaveTaskIfChanged();
  m.UseProfile(key);
  ShowProfile();
  ShowTask();
}

// ---- The controls ---------------------------------------------------------------------------

void TMainForm::SetEncryptChecked(bool On)
{
  // The group box is set here too, so a direct call shows the same state as a click. During
  // loading only the box changes.
  gbEncrypt->setChecked(On);
  if (FLoading)
    return;
  FModel->SetEncrypt(On);
  cbFixPwd->setEnabled(On);
  btnCryptPassword->setEnabled(On && FModel->Task.FixPassword);
}

void TMainForm::SetFixPasswordChecked(bool On)
{
  if (FLoading)
    return;
  // The model answers with the resulting state, which can differ from On, and the box and button
  // follow that answer.
  const bool state = FModel->SetFixedPassword(On);
  QSignalBlocker block(cbFixPwd);
  cbFixPwd->setChecked(state);
  btnCryptPassword->setEnabled(gbEncrypt->isChecked() && state);
}

void TMainForm::SetSyncChecked(bool On)
{
  cbSync->setChecked(On);
  FModel->SetSync(On);
  cbSyncRecycle->setEnabled(On);
  // After SetSync the recycle box shows the model's UseRecycler value rather than keeping its own.
  cbSyncRecycle->setChecked(FModel->Task.UseRecycler);
}

void TMainForm::SetBackupDirText(const QString &Text) { leBackupDir->setText(Text); }

void TMainForm::SetStatusChoice(int Choice)
{
  cbxStatus->setCurrentIndex(Choice);
  FModel->Config.StatusWindow = Choice;
  paStat->setVisible(Choice == scDelay || Choice == scError);
}

bool TMainForm::EncryptChecked() const { return gbEncrypt->isChecked(); }
bool TMainForm::FixPasswordChecked() const { return cbFixPwd->isChecked(); }
bool TMainForm::PasswordButtonEnabled() const { return btnCryptPassword->isEnabled(); }
QString TMainForm::ProfileText() const { return leProfile->text(); }
QString TMainForm::MailDirText() const { return leMailDir->text(); }
QString TMainForm::BackupDirText() const { return leBackupDir->text(); }
// isHidden gives the same answer whether or not the window is on screen yet; isVisible would not.
bool TMainForm::WaitSecondsVisible() const { return !paStat->isHidden(); }
bool TMainForm::MailChecked() const { return cbMail->isChecked(); }
void TMainForm::ShowPage(int Index) { pcOptions->setCurrentIndex(Index); }

void TMainForm::EditFilterList(const QString &Caption, QString &List)
{
  // Cancelling leaves List untouched. On OK the edited entries are joined with commas into the
  // Config string that List refers to, and both lists are redrawn.
  QStringList items = CommaItems(List);
  QString text;
  if (!SelectFromList(TopRightPos(this), Caption, _("Filter expressions:"), QString(),
                      {soEdit, soOrder, soDelAll, soNoConfirm}, 1, tcNone, QString(), items, text))
    return;
  List = items.join(u',');
  ShowSelections();
}

void TMainForm::SelectBackupDir()
{
  // The dialog starts at RealDir with the placeholder parts removed. The folder picked replaces
  // the whole field text.
  QString folder = RemovePlaceholderDirs(FModel->RealDir);
  if (!ExecuteDirDialog(_("Select destination directory"), false, false, FModel->Start.UserPath,
                        folder))
    return;
  leBackupDir->setText(folder);
}

void TMainForm::UseVolumeName()
{
  // An empty result from MakeVolumePath leaves the text as it was.
  const QString path = MakeVolumePath(leBackupDir->text());
  if (!path.isEmpty())
    leBackupDir->setText(path);
}

void TMainForm::InsertPlaceholder()
{
  const QString placeholder = ExecutePlaceholderDialog(
      btnPlaceholder->mapToGlobal(btnPlaceholder->rect().bottomRight()), ptTime, QString());
  // %volume% is accepted only when GetVolumeLabel succeeds for the mail folder; otherwise an error
  // is shown and nothing is inserted.
  if (placeholder.compare(QLatin1String("%volume%"), Qt::CaseInsensitive) == 0) {
    QString label;
    if (!GetVolumeLabel(FModel->MailDir(), label)) {
      FPrompts->ShowError(
          _("Placeholder for volume name is only available for source "
            "directories on same drive!"));
      return;
    }
  }
  leBackupDir->setFocus();
  if (placeholder.isEmpty())
    return;
  // The placeholder is appended to the end of the text, not put at the cursor.
  leBackupDir->setText(leBackupDir->text() + placeholder);
  FModel->SetChanged();
}

void TMainForm::ShowLog()
{
  // An empty name means the task has no log yet; a name whose file is missing is reported with its
  // path.
  const QString log = GetTaskLogName(FModel->BuTaskName);
  if (log.isEmpty()) {
    FPrompts->ShowError(_("No log file has been written yet."));
    return;
  }
  if (!platform::Exists(log)) {
    FPrompts->ShowError(_("Log file not found: ") + log);
    return;
  }
  // The section buttons are given "Quillory -" and the error buttons "  *** " as the texts to jump
  // between.
  ShowTextFile(MakeCaption(_("Show log file"), log), log, _("Previous section"), _("Next section"),
               QStringLiteral("Quillory -"), _("Previous error"), _("Next error"),
               QStringLiteral("  *** "),
               TryFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), MessagePos(), 0,
               stModal, AllButtonsButErase, DefaultPrinterSettings(), 0);
}

void TMainForm::ShowInfo()
{
  QString date;
  GetProgramInfoText(QStringLiteral("Zelvane"), QString(), QString(), 3, date);
  InfoDialogAt(TopLeftPos(bbInfo, QPoint(30, 0)), AboutText(FModel->Start.QyPath, date, 3));
}

// The help text is taken from the first source that has one: the focused control's tooltip, then
// the text of the label whose buddy is the focused line edit, then the title of the nearest
// TRadioGroup around it. For example, the mail-folder field has no tooltip and shows its label
// "Mail directory". If all three are empty, nothing is shown.
void TMainForm::ShowControlHelp()
{
  QWidget *focused = QApplication::focusWidget();
  if (!focused)
    return;
  QString text = focused->toolTip();
  if (text.isEmpty())
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
      for (QLabel *l : findChildren<QLabel *>())
        if (l->buddy() == edit)
          text = l->text();
  if (text.isEmpty())
    for (QWidget *w = focused->parentWidget(); w && text.isEmpty(); w = w->parentWidget())
      if (auto *group = qobject_cast<TRadioGroup *>(w))
        text = group->title();
  if (!text.isEmpty())
    MessageDialog(text, mdtCustom);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
  // F11 pressed in any widget of this window shows the control help and is consumed. Keys in other
  // windows, such as dialogs, go on unchanged.
  if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->key() == Qt::Key_F11)
    if (auto *widget = qobject_cast<QWidget *>(Watched); widget && widget->window() == this) {
      ShowControlHelp();
      return true;
    }
  return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace zelvane
