/*
 * The constructor builds the form and wires its buttons, check box and combo to handlers that keep
 * the widgets consistent with each other. Execute loads a TTextFilter into the widgets and runs
 * modally; accept writes the widgets back into the filter only after a trial filter takes the
 * text. The combo's history lives in an INI section: LoadFromIni reads it and the destructor
 * writes it. InitFilterDialog and ShowFilterDialog share that section through two file-level
 * strings, so each call starts from the last saved history.
 */
#include "dialogs/filterdlg.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/translation.h"
#include "dialogs/hintbox.h"
#include "dialogs/historylist.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/selectdlg.h"
#include "engine/filters/textfilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Set by InitFilterDialog and read by each ShowFilterDialog; while either is empty, the history is
// neither loaded nor saved.
QString GFilterIniName, GFilterSection;

}  // namespace

TFilterDialog::TFilterDialog(QWidget *Parent) : QDialog(Parent)
{
  setObjectName(QStringLiteral("FilterDialog"));
  setWindowTitle(D_("Text filter dialog"));
  gbFilter = new QGroupBox(this);
  gbFilter->setObjectName(QStringLiteral("gbFilter"));
  IncMaskBtn = new QRadioButton(D_("All matching"), gbFilter);
  IncMaskBtn->setObjectName(QStringLiteral("IncMaskBtn"));
  ExcMaskBtn = new QRadioButton(D_("All not matching"), gbFilter);
  ExcMaskBtn->setObjectName(QStringLiteral("ExcMaskBtn"));
  NoMaskBtn = new QRadioButton(D_("All"), gbFilter);
  NoMaskBtn->setObjectName(QStringLiteral("NoMaskBtn"));
  // The form starts in the "all" state until Execute sets the filter's mode.
  NoMaskBtn->setChecked(true);
  lbMask = new QLabel(D_("Filter expressions:"), gbFilter);
  lbMask->setObjectName(QStringLiteral("lbMask"));
  cbFilter = new QComboBox(gbFilter);
  cbFilter->setObjectName(QStringLiteral("cbFilter"));
  cbFilter->setEditable(true);
  // Enter does not add the typed text to the list; accept adds it to the history only once the
  // filter takes it.
  cbFilter->setInsertPolicy(QComboBox::NoInsert);
  cbFilter->setMaxVisibleItems(15);
  cbFilter->setToolTip(D_("Filter expressions:"));
  cbFilter->setMinimumWidth(ScaleForMonitor(300, nullptr));
  lbMask->setBuddy(cbFilter);
  btnEditMask = new QPushButton(D_("Edit expressions"), gbFilter);
  btnEditMask->setObjectName(QStringLiteral("btnEditMask"));
  rgEval = new QGroupBox(D_("Evaluate multiple expressions by"), gbFilter);
  rgEval->setObjectName(QStringLiteral("rgEval"));
  rbOr = new QRadioButton(D_("OR operation"), rgEval);
  rbOr->setObjectName(QStringLiteral("rbOr"));
  rbAnd = new QRadioButton(D_("AND operation"), rgEval);
  rbAnd->setObjectName(QStringLiteral("rbAnd"));
  rbOr->setChecked(true);
  auto *evalLayout = new QHBoxLayout(rgEval);
  evalLayout->addWidget(rbOr);
  evalLayout->addWidget(rbAnd);
  auto *modes = new QHBoxLayout;
  modes->addWidget(IncMaskBtn);
  modes->addWidget(ExcMaskBtn);
  modes->addWidget(NoMaskBtn);
  modes->addStretch();
  auto *maskRow = new QHBoxLayout;
  maskRow->addWidget(cbFilter, 1);
  maskRow->addWidget(btnEditMask);
  auto *groupLayout = new QVBoxLayout(gbFilter);
  groupLayout->addLayout(modes);
  groupLayout->addWidget(lbMask);
  groupLayout->addLayout(maskRow);
  groupLayout->addWidget(rgEval);
  RegExpCB = new QCheckBox(D_("Use regular expressions"), this);
  RegExpCB->setObjectName(QStringLiteral("RegExpCB"));
  OKBtn = new QPushButton(D_("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(D_("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(RegExpCB);
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(gbFilter);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  InstallHintKey(this);

  // NoMaskBtnClick runs only for the button that turns on, so one switch of mode runs it once, not
  // once more for the button that turns off.
  for (QRadioButton *button : {IncMaskBtn, ExcMaskBtn, NoMaskBtn})
    connect(button, &QRadioButton::toggled, this, [this](bool On) {
      if (On)
        NoMaskBtnClick();
    });
  connect(RegExpCB, &QCheckBox::clicked, this, &TFilterDialog::RegExpCBClick);
  connect(rbAnd, &QRadioButton::clicked, this, &TFilterDialog::rgEvalClick);
  connect(rbOr, &QRadioButton::clicked, this, &TFilterDialog::rgEvalClick);
  // activated fires when the user picks a list item, so the item's leading "+" selects AND or OR;
  // typed text does not change the choice.
  connect(cbFilter, qOverload<int>(&QComboBox::activated), this, &TFilterDialog::cbFilterCloseUp);
  connect(btnEditMask, &QPushButton::clicked, this, &TFilterDialog::btnEditMaskClick);
  connect(OKBtn, &QPushButton::clicked, this, &TFilterDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TFilterDialog::~TFilterDialog()
{
  if (FIniName.isEmpty() || FSection.isEmpty())
    return;
  // A write error is only logged, since an exception leaving a destructor would terminate the
  // program.
  try {
    SaveComboHistory(FIniName, FSection, true, cbFilter);
  } catch (const EWriteError &error) {
    qWarning("%s", qPrintable(error.Message()));
  }
}

void TFilterDialog::LoadFromIni(const QString &IniName, const QString &IniSection)
{
  FIniName = IniName;
  FSection = IniSection;
  if (!FIniName.isEmpty() && !FSection.isEmpty())
    LoadComboHistory(FIniName, FSection, cbFilter);
}

bool TFilterDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                            bool ShowRegular, bool ShowListBtn, TTextFilter &AFilter)
{
  setWindowTitle(Titel);
  gbFilter->setTitle(Desc);
  FShowRegular = ShowRegular;
  RegExpCB->setVisible(ShowRegular);
  btnEditMask->setVisible(ShowListBtn);
  // FFilter is set only for the run of exec; accept with no filter just closes.
  FFilter = &AFilter;
  const QString text = AFilter.Filter();
  (text.startsWith(u'+') ? rbAnd : rbOr)->setChecked(true);
  AddToComboHistory(cbFilter, text);
  cbFilter->setEditText(text);
  RegExpCB->setChecked(AFilter.Regular());
  switch (AFilter.Mode()) {
    case fmInclude: IncMaskBtn->setChecked(true); break;
    case fmExclude: ExcMaskBtn->setChecked(true); break;
    default: NoMaskBtn->setChecked(true); break;
  }
  // Called directly because setChecked on a button that is already checked emits no toggled, which
  // would leave the enabled states as they were.
  NoMaskBtnClick();
  adjustSize();
  PlaceForm(this, APos);
  const bool ok = exec() == QDialog::Accepted;
  // Cleared so that accept no longer writes to the caller's filter once Execute returns.
  FFilter = nullptr;
  return ok;
}

void TFilterDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // csSimple when the history is empty, csDropDown otherwise.
  SetComboBoxStyle(cbFilter, cbFilter->count() > 0 ? csDropDown : csSimple);
  NoMaskBtnClick();
}

void TFilterDialog::NoMaskBtnClick()
{
  // In "all" mode the regular-expression box and the text are disabled and the text becomes "*".
  // The edit button is enabled only without regular expressions, and the AND/OR group is shown
  // only while that button is enabled.
  const bool all = NoMaskBtn->isChecked();
  RegExpCB->setEnabled(!all);
  if (all)
    RegExpCB->setChecked(false);
  btnEditMask->setEnabled(!RegExpCB->isChecked());
  rgEval->setVisible(btnEditMask->isEnabled());
  cbFilter->setEnabled(!all);
  if (all)
    cbFilter->setEditText(QStringLiteral("*"));
  lbMask->setEnabled(RegExpCB->isEnabled());
  // Focus moves only while the form is visible, so the call from Execute before exec leaves focus
  // alone, and the call from showEvent sets it.
  if (isVisible() && !all)
    cbFilter->setFocus();
}

void TFilterDialog::RegExpCBClick()
{
  btnEditMask->setEnabled(!RegExpCB->isChecked());
  rgEval->setVisible(btnEditMask->isEnabled());
  const QString text = cbFilter->currentText();
  // Swaps the match-all texts of the two syntaxes, "*" for masks and "." for regular expressions;
  // any other text stays as typed.
  if (RegExpCB->isChecked() && text == QStringLiteral("*"))
    cbFilter->setEditText(QStringLiteral("."));
  else if (!RegExpCB->isChecked() && text == QStringLiteral("."))
    cbFilter->setEditText(QStringLiteral("*"));
}

void TFilterDialog::rgEvalClick()
{
  const QString text = cbFilter->currentText();
  // AND and OR are kept in the text itself: "a|b" becomes "+a|b" under AND and turns back into
  // "a|b" under OR.
  if (rbAnd->isChecked() && !text.startsWith(u'+'))
    cbFilter->setEditText(QLatin1Char('+') + text);
  else if (rbOr->isChecked() && text.startsWith(u'+'))
    cbFilter->setEditText(text.mid(1));
}

void TFilterDialog::cbFilterCloseUp(int Index)
{
  (cbFilter->itemText(Index).startsWith(u'+') ? rbAnd : rbOr)->setChecked(true);
}

void TFilterDialog::btnEditMaskClick()
{
  // The "+" is stripped first so that it does not stick to the first item: "+a|b" gives the items
  // "a" and "b", which join back to "+a|b" when AND is checked.
  QString text = cbFilter->currentText();
  if (text.startsWith(u'+'))
    text.remove(0, 1);
  QStringList items = text.split(u'|');
  QString selected = cbFilter->currentText();
  // Cancel in the list leaves the text unchanged.
  if (!SelectFromList(TopRightPos(this), WithoutMnemonic(lbMask->text()), windowTitle() + QLatin1Char(':'),
                      QString(), TSelectOptions(54), 0, tcLower, cbFilter->currentText(), items,
                      selected))
    return;
  QString joined = items.join(u'|');
  if (rbAnd->isChecked())
    joined.prepend(u'+');
  cbFilter->setEditText(joined);
}

void TFilterDialog::accept()
{
  if (!FFilter) {
    QDialog::accept();
    return;
  }
  QString text = cbFilter->currentText();
  bool regular = false;
  // An empty text becomes "*" and is never regular; otherwise the check box counts only when the
  // dialog shows it.
  if (!text.isEmpty()) {
    regular = FShowRegular && RegExpCB->isChecked();
  } else {
    text = QStringLiteral("*");
    cbFilter->setEditText(text);
  }
  const TFilterMode mode = IncMaskBtn->isChecked()   ? fmInclude
                           : ExcMaskBtn->isChecked() ? fmExclude
                                                     : fmOff;
  if (!NoMaskBtn->isChecked()) {
    // The text is tried on a filter of the same kind first: the caller's filter is changed only
    // when it is accepted, so that a later Cancel leaves it as it was.
    TTextFilter trial(FFilter->IsFileFilter(), FFilter->IgnoreCase());
    // The trial has the same kind, case rule and separator as the caller's filter, so it takes or
    // refuses a text the way that filter would.
    trial.SetSeparator(FFilter->Separator());
    trial.SetRegular(regular);
    try {
      trial.SetFilter(text);
    } catch (const EFilterError &) {
      // The examples shown match the syntax that was tried; returning without QDialog::accept
      // keeps the dialog open.
      ErrorDialog(TryFormat(D_("Invalid filter mask!\r\nShould resemble %s or %s"),
                            regular ? TFormatArgs{QStringLiteral("\\D"), QStringLiteral("A+[bc].")}
                                    : TFormatArgs{QStringLiteral("*"), QStringLiteral("[ab]*")}));
      return;
    }
    FFilter->SetRegular(regular);
    FFilter->SetMode(mode);
    FFilter->SetFilter(text);
    // The history receives the text as the filter holds it after SetFilter.
    AddToComboHistory(cbFilter, FFilter->Filter());
  } else {
    // In "all" mode the filter's text stays as it was; regular is false here because
    // NoMaskBtnClick unchecked the box.
    FFilter->SetRegular(regular);
    FFilter->SetMode(mode);
  }
  QDialog::accept();
}

void InitFilterDialog(const QString &IniName, const QString &Section)
{
  GFilterIniName = IniName;
  GFilterSection = Section;
}

bool ShowFilterDialog(QPoint Pos, const QString &Title, const QString &Description,
                      bool ShowRegular, bool ShowListButton, TTextFilter &Filter)
{
  // Parented to the active window, which can be null when none is active.
  TFilterDialog dialog(QApplication::activeWindow());
  dialog.LoadFromIni(GFilterIniName, GFilterSection);
  return dialog.Execute(Pos, Title, Description, ShowRegular, ShowListButton, Filter);
}

bool ShowFilterDialog(const QString &Title, const QString &Description, bool ShowRegular,
                      bool ShowListButton, TTextFilter &Filter)
{
  return ShowFilterDialog(DefaultPos, Title, Description, ShowRegular, ShowListButton, Filter);
}
