/*
 * Lets the user pick which listed backup groups a desktop shortcut starts and with which start
 * options, and turns them into a command line and back through TStartOptions. Execute runs Load,
 * the modal loop, then Collect: Load resets every control, then ParseStartOptions lays the given
 * command line over those defaults through Options and SetOptions. On OK, done asks CanClose,
 * which keeps the form open until the choices can be passed. FActErr, FIniPath and FLockDown hold
 * the options that have no control, so an edit keeps them.
 */
#include "dialogs/shortcutdlg.h"

#include "core/delimitedtext.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/nameitems.h"
#include "dialogs/radiogroup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Characters a shortcut's name cannot hold (it becomes a file name).
const QString InvalidNameChars = QStringLiteral("*?<>:\"/\\|");

// The characters of InvalidNameChars separated by blanks, as the message lists them.
QString SpacedChars(const QString &Chars)
{
  // One entry per character, joined with blanks: "*?<" gives "* ? <".
  QStringList list;
  for (const QChar c : Chars)
    list << QString(c);
  return list.join(QLatin1Char(' '));
}

}  // namespace

// Left column holds the groups and the settings path, right column the action and boxes; the
// buttons span both columns below.
TShortcutDialog::TShortcutDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("ShortcutDialog"));
  setWindowTitle(_("Create Desktop shortcut"));

  Label1 = ObjectNamed(new QLabel(_("Select backup groups"), this), "Label1");
  lbConfigs = ObjectNamed(new QListWidget(this), "lbConfigs");
  lbConfigs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Label1->setBuddy(lbConfigs);
  Label3 = ObjectNamed(new QLabel(_("Path for settings and log:"), this), "Label3");
  lbIniPath = ObjectNamed(new QLabel(this), "lbIniPath");
  lbIniPath->setTextFormat(Qt::PlainText);
  lbIniPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  rgAction = ObjectNamed(new TRadioGroup(this), "rgAction");
  rgAction->setTitle(_("Action after backups"));
  rgAction->SetColumns(2);
  rgAction->SetItems({_("None"), _("Prompt"), _("Standby"), _("Hibernate"), _("Logoff"),
                      _("Shutdown"), _("Restart")});
  connect(rgAction, &TRadioGroup::ItemClicked, this, [this] { OnActionClick(); });
  cbTerm = ObjectNamed(
      new QCheckBox(_("Terminate all running programs before starting backups"), this), "cbTerm");
  lbName = ObjectNamed(new QLabel(_("Name of shortcut:"), this), "lbName");
  edName = ObjectNamed(new QLineEdit(this), "edName");
  lbName->setBuddy(edName);
  cbWritelog = ObjectNamed(new QCheckBox(_("Write log file"), this), "cbWritelog");
  cbLockScreen = ObjectNamed(new QCheckBox(_("Lock screen during backup"), this), "cbLockScreen");

  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), OKBtn, CancelBtn);

  auto *left = new QVBoxLayout;
  left->addWidget(Label1);
  left->addWidget(lbConfigs, 1);
  left->addWidget(Label3);
  left->addWidget(lbIniPath);

  auto *right = new QVBoxLayout;
  right->addWidget(rgAction);
  right->addWidget(cbTerm);
  right->addSpacing(ScaleForForm(6, this));
  right->addWidget(lbName);
  right->addWidget(edName);
  right->addSpacing(ScaleForForm(6, this));
  right->addWidget(cbWritelog);
  right->addWidget(cbLockScreen);
  right->addStretch(1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);

  auto *layout = new QGridLayout(this);
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setHorizontalSpacing(ScaleForForm(12, this));
  layout->addLayout(left, 0, 0);
  layout->addLayout(right, 0, 1);
  layout->addLayout(buttons, 1, 0, 1, 2);
  // Column 0 takes all extra width, and ShowIniPath shortens the path to the width of lbConfigs in
  // that column.
  layout->setColumnMinimumWidth(0, ScaleForForm(180, this));
  layout->setColumnStretch(0, 1);

  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

bool TShortcutDialog::Execute(const QString &ATitle, const QString &ACaption, bool AShowLock,
                              const QString &ConfigList, QString &AName, QString &CmdLine,
                              const QString &APrompt)
{
  // Load also calls AssignDialogMnemonics, because the caption and button texts only become known
  // here.
  Load(ATitle, ACaption, AShowLock, ConfigList, AName, CmdLine, APrompt);
  PlaceForm(this, DefaultPos);
  if (exec() != QDialog::Accepted)
    return false;
  // Reached only after done accepted, i.e. CanClose passed; on Cancel the caller's AName and
  // CmdLine stay untouched.
  Collect(AName, CmdLine);
  return true;
}

void TShortcutDialog::Load(const QString &ATitle, const QString &ACaption, bool AShowLock,
                           const QString &ConfigList, const QString &AName, const QString &CmdLine,
                           const QString &APrompt)
{
  setWindowTitle(ATitle);
  OKBtn->setText(APrompt.isEmpty() ? _("OK") : APrompt);
  lbName->setText(ACaption);
  edName->setText(AName);

  // Cleared first so a second Load does not list groups twice; empty entries such as the middle
  // one of "a,,b" are skipped.
  lbConfigs->clear();
  for (const QString &group : FromCommaText(ConfigList))
    if (!group.isEmpty())
      AddNameItem(lbConfigs, group);
  // Defaults are set before parsing because Parse only changes the options the command line names;
  // the rest keep what Options reads back from these controls.
  rgAction->SetItemIndex(eaNone);
  FActErr = 0;
  FIniPath.clear();
  FLockDown = false;
  cbWritelog->setChecked(false);
  cbLockScreen->setVisible(AShowLock);
  cbLockScreen->setChecked(false);
  cbTerm->setChecked(false);

  ParseStartOptions(this, CmdLine);
  OnActionClick();
  ShowIniPath();
  // The button and the name's label take the texts of this use: letters for them too.
  AssignDialogMnemonics(this);
}

void TShortcutDialog::Collect(QString &AName, QString &CmdLine) const
{
  AName = edName->text();
  CmdLine = Options().CommandLine();
}

TStartOptions TShortcutDialog::Options() const
{
  TStartOptions options;
  for (int i = 0; i < lbConfigs->count(); ++i)
    if (lbConfigs->item(i)->isSelected())
      options.Groups << ItemName(lbConfigs->item(i));
  const int action = rgAction->ItemIndex();
  // Any index outside eaNone..eaRestart counts as eaNone, so Action always holds a TEndAction.
  options.Action = action >= eaNone && action <= eaRestart ? TEndAction(action) : eaNone;
  options.Terminate = cbTerm->isChecked();
  // A hidden box still holds the option it was given, so an edit keeps it.
  options.LockScreen = cbLockScreen->isChecked();
  options.LockDown = FLockDown;
  options.WriteLog = cbWritelog->isChecked();
  options.ErrorActions = FActErr;
  options.IniPath = FIniPath;
  return options;
}

void TShortcutDialog::SetOptions(const TStartOptions &Options)
{
  // Selection is only added, never cleared; Load has just refilled the list, so everything else
  // starts unselected. A name matching several listed items selects each of them, and a name not
  // listed selects nothing.
  for (const QString &group : Options.Groups)
    for (int i = 0; i < lbConfigs->count(); ++i)
      if (ItemName(lbConfigs->item(i)).compare(group, Qt::CaseInsensitive) == 0)
        lbConfigs->item(i)->setSelected(true);
  rgAction->SetItemIndex(Options.Action);
  cbTerm->setChecked(Options.Terminate);
  cbLockScreen->setChecked(Options.LockScreen);
  FLockDown = Options.LockDown;
  cbWritelog->setChecked(Options.WriteLog);
  FActErr = Options.ErrorActions;
  FIniPath = Options.IniPath;
  // Run after the action is set, so a "term" read with "None" or "Prompt" ends up unchecked.
  OnActionClick();
  ShowIniPath();
}

void TShortcutDialog::OnActionClick()
{
  // True only for Standby through Restart, following the order of TEndAction.
  const bool enable = rgAction->ItemIndex() > eaPrompt;
  cbTerm->setEnabled(enable);
  if (!enable)
    cbTerm->setChecked(false);
}

bool TShortcutDialog::CanClose()
{
  // Refuses with an error next to Control and focuses it. The message's leading "|" gives it
  // the standard caption, so a "|" in a name stays in the text.
  const auto refuse = [](QWidget *Control, QPoint Pos, const QString &Message) {
    ErrorDialogAt(Pos, QLatin1Char('|') + Message);
    Control->setFocus();
    return false;
  };
  const TStartOptions options = Options();
  // Both group errors point at the list from the same place.
  const QPoint listPos = BottomLeftPos(lbConfigs, 20, -20);
  if (options.Groups.isEmpty())
    return refuse(lbConfigs, listPos, _("Please select at least one backup group!"));
  // CommandLine would silently drop such a group, so it is refused here instead of vanishing from
  // the shortcut.
  for (const QString &group : options.Groups)
    if (!TStartOptions::CanPassGroupName(group))
      return refuse(lbConfigs, listPos,
                    TryFormat(_("The backup group \"%s\" cannot be started from a shortcut: "
                                "its name begins with \"-\" or \"/\", has blanks at its ends "
                                "or holds control characters."),
                              {ReadableName(group)}));
  // When the name field is hidden, the name is not checked at all.
  if (edName->isHidden())
    return true;
  const QString name = edName->text();
  const QPoint namePos = BottomLeftPos(edName, 20, 5);
  // A name of blanks only counts as empty; inner and outer blanks are otherwise allowed.
  if (name.trimmed().isEmpty())
    return refuse(edName, namePos, _("Please specify a name for this task!"));
  // The first bad character stops the check; the message lists the whole forbidden set rather than
  // that character.
  for (const QChar c : name)
    if (InvalidNameChars.contains(c) || c.category() == QChar::Other_Control)
      return refuse(edName, namePos,
                    TryFormat(_("The name \"%s\" contains invalid characters (%s)!"),
                              {ReadableName(name), SpacedChars(InvalidNameChars)}));
  return true;
}

void TShortcutDialog::done(int Result)
{
  // Only OK is checked; returning without QDialog::done keeps the form open, while Cancel and
  // Escape always close it.
  if (Result == QDialog::Accepted && !CanClose())
    return;
  QDialog::done(Result);
}

void TShortcutDialog::ShowIniPath()
{
  // Without an "ini" option the form shows the path in IniPath instead.
  const QString path = FIniPath.isEmpty() ? IniPath : FIniPath;
  lbIniPath->setToolTip(path);
  lbIniPath->setText(MinimizeName(path, lbIniPath->fontMetrics(), lbConfigs->width()));
}

void TShortcutDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // The label is shortened again here because the list's final width is known only once the form
  // is shown.
  AdjustFormPosition(this);
  ShowIniPath();
  // Each showing starts at the name (the groups when the name is hidden), with its focus mark,
  // also after the last one was left with Escape.
  QWidget *first = edName->isVisibleTo(this) ? static_cast<QWidget *>(edName) : lbConfigs;
  first->setFocus(Qt::TabFocusReason);
  // Makes the focused control draw its focus frame even when the form was opened with the mouse.
  setAttribute(Qt::WA_KeyboardFocusChange);
}

void TShortcutDialog::resizeEvent(QResizeEvent *Event)
{
  QDialog::resizeEvent(Event);
  ShowIniPath();
}

void ParseStartOptions(TShortcutDialog *Dlg, const QString &CmdLine)
{
  // Starts from what the controls show, so options the line does not name keep their current
  // values; Groups is emptied so only the line's own groups are selected.
  TStartOptions options = Dlg->Options();
  options.Groups.clear();
  options.Parse(CmdLine);
  Dlg->SetOptions(options);
}

// The options alone, without group names; Collect uses CommandLine to add the groups.
QString BuildStartOptions(const TShortcutDialog *Dlg) { return Dlg->Options().BuildOptions(); }
