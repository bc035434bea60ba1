/*
 * Builds the time-comparison dialog once in its constructor: a top panel with the four compare
 * modes, a centre panel with the tolerance edit and the summer/winter-time box, then OK and
 * Cancel. Execute loads the caller's values into the controls and hides what the caller does not
 * use. It resizes and places the form and runs it modally; only on OK does it read the controls
 * back into the reference arguments. The short Execute overload calls the long one with the backup
 * parts off.
 */
#include "restore/timecomparedlg.h"

#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/hintbox.h"
#include "dialogs/numedit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TTimeCompareDialog::TTimeCompareDialog(QWidget *Parent) : QDialog(Parent)
{
  setObjectName(QStringLiteral("TimeCompareDialog"));
  setWindowTitle(_("Settings for file comparison"));
  // The mode group sits alone in this panel, so Execute can hide every compare mode by hiding
  // pnTop.
  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  gbMode = new QGroupBox(_("Compare mode"), pnTop);
  gbMode->setObjectName(QStringLiteral("gbMode"));
  rbNewer = new QRadioButton(_("Backup only files with newer timestamps"), gbMode);
  rbExact = new QRadioButton(_("Backup all files with differing timestamps"), gbMode);
  rbTimeSize = new QRadioButton(_("Backup all files with differing timestamps or differing sizes"), gbMode);
  rbSizeOnly = new QRadioButton(_("Backup all files with differing sizes, ignore timsteamps"), gbMode);
  // Newer time stamps (mode 0) is the checked mode until Execute picks one.
  rbNewer->setChecked(true);
  auto *modes = new QVBoxLayout(gbMode);
  for (QRadioButton *button : {rbNewer, rbExact, rbTimeSize, rbSizeOnly})
    modes->addWidget(button);
  auto *topLayout = new QVBoxLayout(pnTop);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(gbMode);

  pnCenter = new QWidget(this);
  pnCenter->setObjectName(QStringLiteral("pnCenter"));
  gbTime = new QGroupBox(_("Timestamp comparison"), pnCenter);
  gbTime->setObjectName(QStringLiteral("gbTime"));
  auto *label = new QLabel(_("Time comparison tolerance in s:"), gbTime);
  label->setObjectName(QStringLiteral("Label5"));
  // The edit and its up-down share this plain widget and are placed by geometry rather than by a
  // layout, so the box needs an explicit size.
  auto *editBox = new QWidget(gbTime);
  editBox->setObjectName(QStringLiteral("editBox"));
  reTimeDiff = new TRangeEdit(editBox);
  reTimeDiff->setObjectName(QStringLiteral("reTimeDiff"));
  reTimeDiff->setToolTip(_("Number of seconds"));
  // The tolerance is limited to 1 to 7200 seconds, with 2 as the starting value.
  reTimeDiff->SetMinValue(1);
  reTimeDiff->SetMaxValue(7200);
  reTimeDiff->SetValue(2);
  reTimeDiff->setGeometry(0, 0, ScaleForMonitor(60, nullptr), reTimeDiff->sizeHint().height());
  udTimeDiff = new TNumUpDown(editBox);
  udTimeDiff->setObjectName(QStringLiteral("udTimeDiff"));
  udTimeDiff->SetAssociate(reTimeDiff);
  // The box ends at the up-down's right edge as it stands after SetAssociate, and is as tall as
  // the edit, so the row's layout reserves room for both.
  editBox->setFixedSize(udTimeDiff->geometry().right() + 1, reTimeDiff->height());
  cbDstIgnore = new QCheckBox(_("Ignore 1 hour winter/summer time difference"), gbTime);
  cbDstIgnore->setObjectName(QStringLiteral("cbDstIgnore"));
  auto *row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(editBox);
  row->addStretch();
  auto *timeLayout = new QVBoxLayout(gbTime);
  timeLayout->addLayout(row);
  timeLayout->addWidget(cbDstIgnore);
  auto *centerLayout = new QVBoxLayout(pnCenter);
  centerLayout->setContentsMargins(0, 0, 0, 0);
  centerLayout->addWidget(gbTime);

  OKBtn = new QPushButton(_("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(_("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pnTop);
  layout->addWidget(pnCenter);
  layout->addLayout(buttons);
  // The dialog keeps the size of its contents, so hiding the modes in Execute makes it shorter.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  InstallHintKey(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TTimeCompareDialog::Execute(QPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp,
                                 int &AMode, int &ADiff, bool &ADlSt)
{
  reTimeDiff->SetValue(ADiff);
  cbDstIgnore->setChecked(ADlSt);
  pnTop->setVisible(IsBackup);
  rbTimeSize->setVisible(IsBackup && !NoSzComp);
  rbSizeOnly->setVisible(IsBackup && !NoSzComp);
  // Without the backup form the modes are hidden, and the check is put on rbNewer whatever AMode
  // holds.
  const int mode = IsBackup ? AMode : 0;
  QRadioButton *const byMode[] = {rbNewer, rbExact, rbTimeSize, rbSizeOnly};
  // Modes outside 1 to 3 fall back to 0: AMode 7 checks rbNewer.
  byMode[mode >= 1 && mode <= 3 ? mode : 0]->setChecked(true);
  if (!IsBackup)
    AMode = 0;
  // The size is fixed after the visibility changes, so PlaceForm works with the form's final
  // height.
  adjustSize();
  if (Pos.x() < 0 || Pos.y() < 0)
    PlaceForm(this, QPoint(-1, 0));
  else
    PlaceForm(this, Pos, BottomPos);
  if (exec() != QDialog::Accepted)
    return false;
  // The edit's own range check runs before its value is read.
  reTimeDiff->CheckRange();
  ADiff = int(reTimeDiff->GetValue());
  ADlSt = cbDstIgnore->isChecked();
  // Only one radio button is checked at a time, so the first one found gives the mode; none of the
  // three checked means 0.
  AMode = rbExact->isChecked() ? 1 : rbTimeSize->isChecked() ? 2 : rbSizeOnly->isChecked() ? 3 : 0;
  return true;
}

bool TTimeCompareDialog::Execute(QPoint Pos, int &ADiff, bool &ADlSt)
{
  int mode = 0;
  return Execute(Pos, false, false, false, mode, ADiff, ADlSt);
}

