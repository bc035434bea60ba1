/*
 * Builds the dialog that starts a file manager or another application under an account, restores
 * and saves its fields in a settings section, and turns OK into account, password and command
 * text. Each Start button sets the mode and calls accept, and done refuses to close while the
 * chosen program is not an existing file. Execute runs Load, the modal loop and then Collect,
 * which may ask for a password before anything is handed back. Both select buttons go through
 * FChooser, the file dialog unless SetProgramChooser replaced it.
 */
#include "starter/appdlg.h"

#include "core/gui/windowutils.h"
#include "core/history.h"
#include "core/inifile.h"
#include "core/shellutils.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/historylist.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "platform/diskfiles.h"
#include "starter/accountpwd.h"
#include "starter/groupeditor.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace trovik {

namespace {

// Empty text never counts as a file, so an empty field fails the close check without touching the
// disk.
bool IsFile(const QString &Path) { return !Path.isEmpty() && platform::IsFile(Path); }

QString ChooseWithFileDialog(QWidget *Parent, const QString &Title, const QString &Folder)
{
  return QFileDialog::getOpenFileName(Parent, Title, Folder, _("All files (*)"));
}

}  // namespace

TAppDialog::TAppDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("AppDialog"));
  setWindowTitle(_("Start an application under different user account"));

  edAccount = ObjectNamed(new QLineEdit(this), "edAccount");
  edAccount->setToolTip(_("User account"));
  edAccount->setPlaceholderText(_("User account"));
  auto *accountLabel = new QLabel(_("User account:"), this);
  accountLabel->setBuddy(edAccount);

  auto *fileMgrBox = ObjectNamed(new QGroupBox(_("User selected file manager"), this), "gbFileMgr");
  edFileMgr = ObjectNamed(new QLineEdit(fileMgrBox), "edFileMgr");
  edFileMgr->setToolTip(_("User selected file manager"));
  bbSelFileMgr =
      MakeGlyphButton(fileMgrBox, "bbSelFileMgr", _("Select..."), QStyle::SP_DirOpenIcon);
  bbSelFileMgr->setToolTip(_("Select file manager"));
  bbStartFileMgr = MakeGlyphButton(fileMgrBox, "bbStartFileMgr", _("Start"), QStyle::SP_MediaPlay);
  bbStartFileMgr->setToolTip(_("Run file manager"));
  auto *fileMgrRow = new QHBoxLayout(fileMgrBox);
  fileMgrRow->addWidget(edFileMgr, 1);
  fileMgrRow->addWidget(bbSelFileMgr);
  fileMgrRow->addWidget(bbStartFileMgr);

  auto *appBox = ObjectNamed(new QGroupBox(_("Other application"), this), "gbApp");
  cbApp = ObjectNamed(new QComboBox(appBox), "cbApp");
  cbApp->setEditable(true);
  cbApp->setInsertPolicy(QComboBox::NoInsert);
  cbApp->setMinimumContentsLength(32);
  cbApp->setToolTip(_("Other application"));
  bbSelApp = MakeGlyphButton(appBox, "bbSelApp", _("Select..."), QStyle::SP_DirOpenIcon);
  bbSelApp->setToolTip(_("Select application"));
  bbStartApp = MakeGlyphButton(appBox, "bbStartApp", _("Start"), QStyle::SP_MediaPlay);
  bbStartApp->setToolTip(_("Run selected application"));
  auto *appRow = new QHBoxLayout(appBox);
  appRow->addWidget(cbApp, 1);
  appRow->addWidget(bbSelApp);
  appRow->addWidget(bbStartApp);

  CloseBtn = MakeGlyphButton(this, "CloseBtn", _("Close"), QStyle::SP_DialogCloseButton);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(bbStartFileMgr, &QPushButton::clicked, this, [this] { StartFileManager(); });
  connect(bbStartApp, &QPushButton::clicked, this, [this] { StartApplication(); });
  connect(bbSelFileMgr, &QPushButton::clicked, this, [this] { SelectFileManager(); });
  connect(bbSelApp, &QPushButton::clicked, this, [this] { SelectApplication(); });

  auto *accountRow = new QHBoxLayout;
  accountRow->addWidget(accountLabel);
  accountRow->addWidget(edAccount, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CloseBtn);

  auto *layout = new QVBoxLayout(this);
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addLayout(accountRow);
  layout->addWidget(fileMgrBox);
  layout->addWidget(appBox);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // Both select buttons call FChooser rather than the file dialog, so a chooser set later through
  // SetProgramChooser takes over from this one.
  FChooser = [this](const QString &Title, const QString &Folder) {
    return ChooseWithFileDialog(this, Title, Folder);
  };
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

// The list is filled before the edit text is set, so the saved Application text is set last and is
// what the box shows.
void TAppDialog::ReadSettings(const TUnicodeIniFile &Ini, const QString &Section)
{
  QStringList apps;
  LoadHistoryFromIni(Ini, Section, QStringLiteral("App"), apps, HistoryLength, false);
  SetComboItems(cbApp, apps);
  edFileMgr->setText(Ini.ReadString(Section, QStringLiteral("FileManager"), QString()));
  cbApp->setEditText(Ini.ReadString(Section, QStringLiteral("Application"), QString()));
  const QRect design = geometry();
  const int width = Ini.ReadInteger(Section, QStringLiteral("Width"), design.width());
  const int height = Ini.ReadInteger(Section, QStringLiteral("Height"), design.height());
  // A zero or negative stored size is ignored and the built size kept; missing sizes fall back to
  // that size too.
  if (width > 0 && height > 0)
    resize(width, height);
  // The window is moved only when both Top and Left are stored, so a fresh section keeps the
  // default placement.
  if (Ini.ValueExists(Section, QStringLiteral("Top")) &&
      Ini.ValueExists(Section, QStringLiteral("Left")))
    move(Ini.ReadInteger(Section, QStringLiteral("Left"), design.left()),
         Ini.ReadInteger(Section, QStringLiteral("Top"), design.top()));
}

void TAppDialog::WriteSettings(TUnicodeIniFile &Ini, const QString &Section) const
{
  Ini.WriteInteger(Section, QStringLiteral("Top"), y());
  Ini.WriteInteger(Section, QStringLiteral("Left"), x());
  Ini.WriteInteger(Section, QStringLiteral("Height"), height());
  Ini.WriteInteger(Section, QStringLiteral("Width"), width());
  Ini.WriteString(Section, QStringLiteral("FileManager"), FileManager());
  Ini.WriteString(Section, QStringLiteral("Application"), Application());
  // The application list is written through the history writer as App0, App1, ... rather than as
  // one key.
  SaveHistoryToIni(Ini, Section, QStringLiteral("App"), false, Applications(), false);
}

void TAppDialog::Load(const QString &User)
{
  edAccount->setText(User);
  edAccount->setFocus();
  AssignDialogMnemonics(this);
}

// User, Pwd and App are assigned only after the password question, so a cancelled question returns
// false with all three as they came in. Example: preset alice with a password and " bob " typed:
// the text is trimmed to bob, differs from alice, so the password is asked with bob in the
// caption.
bool TAppDialog::Collect(QString &User, QString &Pwd, QString &App)
{
  const QString account = edAccount->text().trimmed();
  // The preset password is kept when no question is needed; when one is, the question starts empty
  // instead of holding the other account's password.
  QString password = Pwd;
  if (AccountPasswordNeeded(User, Pwd, account)) {
    password.clear();
    if (!AskAccountPasswordAt(this, QPoint(-1, -1), _("Password for user: ") + account, false,
                              password))
      return false;
  }
  User = account;
  Pwd = password;
  // The file manager's path is joined as one item so ProgramOf reads the whole path back as the
  // program; the application text goes out as typed, arguments included.
  App = FMode == amApp ? Application() : JoinArgumentText({FileManager()});
  return true;
}

bool TAppDialog::Execute(QString &User, QString &Pwd, QString &App)
{
  Load(User);
  if (exec() != QDialog::Accepted)
    return false;
  return Collect(User, Pwd, App);
}

void TAppDialog::SetAccount(const QString &Text) { edAccount->setText(Text); }
void TAppDialog::SetFileManager(const QString &Text) { edFileMgr->setText(Text); }
void TAppDialog::SetApplication(const QString &Text) { cbApp->setEditText(Text); }

void TAppDialog::StartFileManager()
{
  FMode = amFileMgr;
  accept();
}

void TAppDialog::StartApplication()
{
  FMode = amApp;
  accept();
}

QString TAppDialog::StartFolder(const QString &Program) const
{
  // An empty program gives the configured folder; otherwise the program's absolute folder, for
  // example /usr/bin for /usr/bin/mc.
  return Program.isEmpty() ? FProgramFolder : QFileInfo(Program).absolutePath();
}

void TAppDialog::SelectFileManager()
{
  const QString file = FChooser(_("Select file manager"), StartFolder(FileManager()));
  if (!file.isEmpty())
    edFileMgr->setText(file);
}

void TAppDialog::SelectApplication()
{
  // The chooser starts at the folder of the current application's program, its arguments stripped;
  // a cancelled choice changes nothing.
  const QString file = FChooser(_("Select application"), StartFolder(ProgramOf(Application())));
  if (!file.isEmpty())
    AddToComboHistory(cbApp, JoinArgumentText({file}));
}

QString TAppDialog::FileManager() const { return edFileMgr->text().trimmed(); }
QString TAppDialog::Application() const { return cbApp->currentText().trimmed(); }
QStringList TAppDialog::Applications() const { return ComboItems(cbApp); }

QString TAppDialog::ProgramOf(const QString &CommandText)
{
  // value(0) gives empty text when the command text has no item, so an empty application yields an
  // empty program.
  return SplitArgumentText(CommandText).value(0);
}

bool TAppDialog::CanClose()
{
  // Only the program of the current mode is checked: in application mode the first item of the
  // command text must be an existing file, and its arguments are not looked at.
  if (FMode == amFileMgr ? IsFile(FileManager()) : IsFile(ProgramOf(Application())))
    return true;
  ErrorDialog(FMode == amFileMgr ? _("Please specify a file manager!")
                                 : _("Please specify an application!"));
  (FMode == amFileMgr ? static_cast<QWidget *>(edFileMgr) : cbApp)->setFocus();
  return false;
}

// Only an accept passes through CanClose; a reject from the Close button closes unchecked. When
// the check fails QDialog::done is not called, so the modal loop keeps running with focus on the
// field to correct.
void TAppDialog::done(int Result)
{
  if (Result == QDialog::Accepted && !CanClose())
    return;
  QDialog::done(Result);
}

}  // namespace trovik
