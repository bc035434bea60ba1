/*
 * Builds and runs the dialog that sets a desktop shortcut's name, description, tasks and run
 * options, converting between a command-line options text and the dialog's controls. Execute calls
 * Load, which resets every control to its default and then applies the options text through
 * ParseOptions; after exec is accepted, Collect reads the fields back and BuildOptions writes the
 * options text. Options that have no control are kept in FOpt and appended unchanged. The kind
 * given at construction hides the controls that a profile backup cannot use, and done keeps the
 * dialog open while the name cannot make a shortcut file.
 */
#include "thunderbird/desktopicondlg.h"

#include "core/endoptions.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/quillory.h"
#include "core/strings.h"
#include "core/translation.h"
#include "dialogs/erroractiondlg.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/msgdialog.h"
#include "dialogs/radiogroup.h"
#include "thunderbird/profileshortcut.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace zelvane {

namespace {

// Quillory's status-window values by status item.
const TQyPrompt PromptValues[] = {qpQuiet, qpDelay, qpWait, qpError, qpSilent};

// What follows the backup for each action, in the order of TIconAction.
const TRunEnd ActionEnds[] = {
    {},
    {{}, smStandby},
    {{}, smHibernate},
    {{dmLogOff, false}, smNone},
    {{dmRestart, false}, smNone},
    {{dmShutdown, false}, smNone},
    {{dmShutdown, true}, smNone},
    {{dmHybrid, false}, smNone},
};

template <class T>
T *Named(T *Widget, const char *Name)
{
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

}  // namespace

TDesktopIconDialog::TDesktopIconDialog(TDesktopIconKind Kind, QWidget *Parent)
    : QDialog(Parent, FixedDialogFlags), FKind(Kind)
{
  setObjectName(QStringLiteral("DesktopIconDialog"));
  setWindowTitle(_("Create Desktop shortcut"));

  edShortcut = Named(new QLineEdit(this), "edShortcut");
  edDescription = Named(new QLineEdit(this), "edDescription");
  edTasks = Named(new QLineEdit(this), "edTasks");
  edTasks->setReadOnly(true);
  cbAutoTask = Named(new QComboBox(this), "cbAutoTask");
  cbAutoTask->setToolTip(_("Select automatic task"));
  // activated fires only on a user's choice, not when Load sets the current index.
  connect(cbAutoTask, QOverload<int>::of(&QComboBox::activated), this,
          [this](int Item) { AutoTaskChosen(Item); });

  rgStatus = Named(new TRadioGroup(this), "rgStatus");
  rgStatus->setTitle(_("Status window"));
  // The item order matches PromptValues, so item i stands for PromptValues[i].
  rgStatus->SetItems({_("Not visible"), _("Close automatically"), _("Always wait for prompt"),
                      _("Wait for prompt only on errors"), _("Show only on errors")});
  cbSplash = Named(new QCheckBox(_("No splash screen"), this), "cbSplash");
  cbRunAs = Named(new QCheckBox(_("Run as administrator"), this), "cbRunAs");
  cbParallel = Named(new QCheckBox(_("Parallel processing of tasks"), this), "cbParallel");
  // clicked, not toggled, so setChecked calls in Load do not run ParallelClicked.
  connect(cbParallel, &QCheckBox::clicked, this, [this] { ParallelClicked(); });

  gbAction = Named(new QGroupBox(_("Action after backup"), this), "gbAction");
  auto *actionGroup = new QButtonGroup(this);
  auto *actionBox = new QGridLayout(gbAction);
  const QString captions[] = {
      _("None"),    _("Sleep"),    _("Hibernate"),         _("Logoff"),
      _("Restart"), _("Shutdown"), _("Lock and shutdown"), _("Hybrid shutdown")};
  const char *const names[] = {"rbNone",    "rbStandby",  "rbHibernate", "rbLogoff",
                               "rbRestart", "rbShutdown", "rbLockDown",  "rbHybridDown"};
  // The button id and the position in ActionButtons both equal the action's value, which Action
  // and SetAction rely on.
  for (int i = iaNone; i <= iaHybridDown; ++i) {
    auto *button = Named(new QRadioButton(captions[i], gbAction), names[i]);
    actionGroup->addButton(button, i);
    ActionButtons << button;
    // Two columns of four: "Restart", index 4, goes to row 0 of column 1.
    actionBox->addWidget(button, i % 4, i / 4);
    connect(button, &QRadioButton::clicked, this, [this] { ActionClicked(); });
  }
  cbAction = Named(new QCheckBox(_("Action changeable by user"), gbAction), "cbAction");
  bbErrorAction = MakeGlyphButton(gbAction, "bbErrorAction", _("Action handling on errors"),
                                  QStyle::SP_MessageBoxWarning);
  connect(bbErrorAction, &QPushButton::clicked, this, [this] { ErrorActionClick(); });
  // Below the four button rows, spanning both columns.
  actionBox->addWidget(cbAction, 4, 0, 1, 2);
  actionBox->addWidget(bbErrorAction, 5, 0, 1, 2, Qt::AlignLeft);

  // Load sets the visibility of cbAction, cbRunAs and cbAutoTask again, in each case only for the
  // general kind, and never shows bbErrorAction, so these stay hidden.
  if (FKind == dkProfileBackup) {
    // Zelvane's unattended run knows none of these.
    cbAction->hide();
    bbErrorAction->hide();
    cbAutoTask->hide();
    cbRunAs->hide();
  }

  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), OKBtn, CancelBtn);

  auto *fields = new QGridLayout;
  auto *nameLabel = new QLabel(_("Name of desktop shortcut:"), this);
  nameLabel->setBuddy(edShortcut);
  auto *descLabel = new QLabel(_("Description:"), this);
  descLabel->setBuddy(edDescription);
  auto *taskLabel = new QLabel(_("Tasks to be executed:"), this);
  taskLabel->setBuddy(edTasks);
  fields->addWidget(nameLabel, 0, 0);
  fields->addWidget(edShortcut, 0, 1, 1, 2);
  fields->addWidget(descLabel, 1, 0);
  fields->addWidget(edDescription, 1, 1, 1, 2);
  fields->addWidget(taskLabel, 2, 0);
  fields->addWidget(edTasks, 2, 1);
  fields->addWidget(cbAutoTask, 2, 2);
  fields->setColumnStretch(1, 1);

  auto *left = new QVBoxLayout;
  left->addWidget(rgStatus);
  left->addWidget(cbSplash);
  left->addWidget(cbRunAs);
  left->addWidget(cbParallel);
  left->addStretch(1);
  auto *middle = new QHBoxLayout;
  middle->addLayout(left);
  middle->addWidget(gbAction);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(middle);
  layout->addLayout(buttons);
  edShortcut->setMinimumWidth(ScaleForForm(320, this));

  InstallHintKey(this);
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          [] { ShowHelp(QStringLiteral("qy-dlink.html")); });
  // The button glyphs are drawn for 96 pixels per inch and scaled to the form's actual density.
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

void TDesktopIconDialog::Load(const QString &Caption, const QString &Tasks,
                              const QString &AutoTasks, const QString &Name,
                              const QString &Description, const QString &Options, int RunAs)
{
  setWindowTitle(Caption);
  edShortcut->setText(Name);
  edDescription->setText(Description);
  // Both are kept so AutoTaskChosen can restore them when an automatic task is deselected.
  FTask = Tasks;
  FDesc = Description;
  // Splits the quoted task list into lines for the tooltip and counts the tasks into FTaskCount.
  const QString lines = SplitQuotedToLines(Tasks, u' ', u'"', FTaskCount);
  edTasks->setToolTip(lines);
  // Three tasks show "3 selected tasks"; a single task shows the text as given.
  edTasks->setText(FTaskCount > 1 ? TryFormat(_("%u selected tasks"), {FTaskCount}) : Tasks);
  const QStringList autoTasks = AutoTasks.split(u',', Qt::SkipEmptyParts);
  FHasAutoTasks = FKind == dkGeneral && !autoTasks.isEmpty();
  cbAutoTask->clear();
  // A heading comes first and "None" last; only the entries between them can be chosen, which
  // matches the range check in AutoTaskChosen.
  cbAutoTask->addItem(_("Automatic backups") + u':');
  cbAutoTask->addItem(QStringLiteral("0: ") + _("All \"By request\""));
  cbAutoTask->addItems(autoTasks);
  cbAutoTask->addItem(_("None"));
  cbAutoTask->setCurrentIndex(0);
  cbAutoTask->setVisible(FHasAutoTasks && FTaskCount == 1);
  cbParallel->setVisible(FTaskCount > 1);

  // Reset here so values from an earlier Load do not carry over.
  FAutoTaskNr = -1;
  FActErr = 0;
  FAct.clear();
  rgStatus->SetItemIndex(1);
  ActionButtons[iaNone]->setChecked(true);
  cbSplash->setChecked(true);
  cbAction->setChecked(true);
  cbAction->setVisible(FKind == dkGeneral);
  cbParallel->setChecked(false);
  cbRunAs->setVisible(FKind == dkGeneral && RunAs >= 0);
  cbRunAs->setChecked(false);
  bbErrorAction->setEnabled(false);
  // Parsed after the defaults, so the options text overrides them.
  ParseOptions(Options);
  // setChecked does not emit clicked, so the error-action button and FAct are brought in line
  // here.
  ActionClicked();
}

void TDesktopIconDialog::ParseOptions(const QString &Options)
{
  FOpt.clear();
  QString rest = Options;
  // Each call takes the next space-separated token, respecting double quotes, off rest; the loop
  // ends when only whitespace is left.
  while (!rest.trimmed().isEmpty())
    ParseOption(ReadNextQuotedStr(rest, u' ', u'"'));
}

void TDesktopIconDialog::ParseOption(const QString &Token)
{
  // A token that is not an option is dropped and is not kept in FOpt.
  if (!IsOptionArg(Token))
    return;
  const QString param = StripOptionPrefix(Token);
  if (param.isEmpty())
    return;
  QString value = param;
  // An end option that RunEndItem cannot match to a button is dropped and is not kept in FOpt.
  if (TRunEnd end; ReadRunEndOption(param, end)) {
    // A power-off is a shutdown.
    if (const int item = RunEndItem(end, ActionEnds); item >= 0)
      SetAction(TIconAction(item));
    return;
  }
  if (ReadOptionValue(value, QStringLiteral("prompt"))) {
    TQyPrompt prompt = qpDelay;
    // A prompt value that is not recognised leaves the status choice unchanged.
    if (ParsePromptValue(value, prompt))
      for (int item = 0; item < 5; ++item)
        if (PromptValues[item] == prompt)
          rgStatus->SetItemIndex(item);
    return;
  }
  // "hide" counts only without a value; "hide:x" is kept as an unknown option.
  if (!param.contains(u':') && OptionMatches(param, QStringLiteral("hide"))) {
    cbSplash->setChecked(true);
    return;
  }
  // Any other option is re-prefixed with "/", quoted when it holds a space, tab or quote, and
  // passed through to BuildOptions.
  FOpt += u' ' + QuoteIfNeeded(u'/' + param, QStringLiteral(" \t\""));
}

QString TDesktopIconDialog::BuildOptions() const
{
  // Clamped so that an out-of-range item such as -1 still indexes PromptValues.
  const int status = qBound(0, StatusItem(), 4);
  QString options = CmdOption(QStringLiteral("prompt"), PromptValueName(PromptValues[status]));
  // isVisibleTo asks about visibility within the dialog, so the check also works after exec has
  // hidden the dialog, when Collect runs.
  if (cbParallel->isVisibleTo(this) && cbParallel->isChecked())
    options += CmdSwitch(QStringLiteral("parallel"));
  if (cbSplash->isChecked())
    options += CmdSwitch(QStringLiteral("hide"));
  // "noaction" is written only for the general kind, when the action may not be changed and
  // parallel processing is off.
  if (FKind == dkGeneral && !cbAction->isChecked() &&
      !(cbParallel->isVisibleTo(this) && cbParallel->isChecked()))
    options += CmdSwitch(QStringLiteral("noaction"));
  const TIconAction action = Action();
  options += RunEndOption(ActionEnds[action]);
  // "erractions" is written only when there is an action and a positive error-action value.
  if (FKind == dkGeneral && action != iaNone && FActErr > 0)
    options += CmdOptionInt(QStringLiteral("erractions"), FActErr);
  // Kept options go last; trimmed drops the leading space.
  return (options + FOpt).trimmed();
}

void TDesktopIconDialog::Collect(QString &Name, QString &Description, QString &Options, int &RunAs,
                                 int &AutoTask) const
{
  Name = edShortcut->text().trimmed();
  Description = edDescription->text();
  AutoTask = FAutoTaskNr;
  Options = BuildOptions();
  // When the checkbox is hidden, RunAs keeps the caller's value.
  if (cbRunAs->isVisibleTo(this))
    RunAs = cbRunAs->isChecked() ? 1 : 0;
}

bool TDesktopIconDialog::Execute(const QString &Caption, const QString &Tasks,
                                 const QString &AutoTasks, QString &Name, QString &Description,
                                 QString &Options, int &RunAs, int &AutoTask)
{
  Load(Caption, Tasks, AutoTasks, Name, Description, Options, RunAs);
  // On Cancel the output parameters are left untouched.
  if (exec() != QDialog::Accepted)
    return false;
  Collect(Name, Description, Options, RunAs, AutoTask);
  return true;
}

void TDesktopIconDialog::done(int Result)
{
  // An empty file name from ProfileShortcutFile means the name is invalid: the error is shown and
  // the dialog stays open with the focus on the name.
  if (Result == QDialog::Accepted && ProfileShortcutFile(edShortcut->text().trimmed()).isEmpty()) {
    ErrorDialog(TryFormat(_("\"%s\" is not a valid name for a shortcut!"), {edShortcut->text()}));
    edShortcut->setFocus();
    return;
  }
  QDialog::done(Result);
}

int TDesktopIconDialog::StatusItem() const { return rgStatus->ItemIndex(); }

TIconAction TDesktopIconDialog::Action() const
{
  // The first checked button wins; with none checked the result is iaNone.
  for (int i = 0; i < ActionButtons.size(); ++i)
    if (ActionButtons[i]->isChecked())
      return TIconAction(i);
  return iaNone;
}

void TDesktopIconDialog::SetAction(TIconAction Action)
{
  // setChecked does not emit clicked, so ActionClicked is called directly.
  ActionButtons[Action]->setChecked(true);
  ActionClicked();
}

void TDesktopIconDialog::ActionClicked()
{
  const TIconAction action = Action();
  bbErrorAction->setEnabled(action != iaNone);
  // FAct is the caption that the error-action dialog receives.
  FAct = action == iaNone ? QString() : ActionButtons[action]->text();
  bbErrorAction->setToolTip(action == iaNone ? QString()
                                             : TryFormat(_("Disable %s on errors"), {FAct}));
}

void TDesktopIconDialog::ParallelClicked()
{
  // The changeable-action box is hidden while parallel processing is on, just as BuildOptions then
  // leaves out "noaction".
  cbAction->setVisible(FKind == dkGeneral && !cbParallel->isChecked());
}

void TDesktopIconDialog::AutoTaskChosen(int Item)
{
  const QString text = cbAutoTask->itemText(Item);
  // The heading and the last "None" item take the else branch. "0: All …" gives FAutoTaskNr 0, and
  // "2: Daily" gives 2, shown as "Automatic backup 2: Daily"; text without a readable number gives
  // 1.
  if (Item > 0 && Item < cbAutoTask->count() - 1) {
    bool ok = false;
    const int number = text.section(u':', 0, 0).trimmed().toInt(&ok);
    FAutoTaskNr = ok ? number : 1;
    const QString rest = text.section(u':', 1).trimmed();
    const QString shown = FAutoTaskNr != 0
                              ? TryFormat(_("Automatic backup %u: "), {FAutoTaskNr}) + rest
                              : _("Automatic backups") + QStringLiteral(": ") + rest;
    edTasks->setText(shown);
    edDescription->setText(shown);
    // While an automatic task is chosen, the changeable-action box stays hidden.
    cbAction->hide();
  } else {
    FAutoTaskNr = -1;
    edTasks->setText(FTaskCount > 1 ? TryFormat(_("%u selected tasks"), {FTaskCount}) : FTask);
    edDescription->setText(FDesc);
    cbAction->setVisible(FKind == dkGeneral);
  }
}

void TDesktopIconDialog::ErrorActionClick()
{
  if (Action() == iaNone)
    return;
  // The button's bottom-right corner in screen coordinates anchors the error-action dialog.
  const QPoint at =
      bbErrorAction->mapToGlobal(QPoint(bbErrorAction->width(), bbErrorAction->height()));
  ExecuteErrorActionDialog(at, FAct, FActErr);
}

bool ExecuteShortcutDialog(const QString &Caption, const QString &Tasks, QString &Name,
                           QString &Description, QString &Options)
{
  // The profile kind hides the general controls; runAs -1 keeps run-as hidden, and no automatic
  // tasks are offered.
  TDesktopIconDialog dialog(dkProfileBackup, QApplication::activeWindow());
  int runAs = -1, autoTask = -1;
  return dialog.Execute(Caption, Tasks, QString(), Name, Description, Options, runAs, autoTask);
}

}  // namespace zelvane
