/*
 * The constructor puts the five boxes in a group with OK and Cancel below it. Execute loads the
 * mask into the boxes, sizes and places the form, runs it and reads the mask back. Boxes() gives
 * the order that ties box i to bit i in both directions.
 */
#include "dialogs/erroractiondlg.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QCheckBox *MakeBox(QWidget *Parent, const char *Name, const QString &Text)
{
  auto *box = new QCheckBox(Text, Parent);
  box->setObjectName(QLatin1String(Name));
  return box;
}

}  // namespace

TErrorActionDialog::TErrorActionDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("ErrorActionDialog"));
  setWindowTitle(_("Subsequent action"));

  gbSettings = new QGroupBox(this);
  gbSettings->setObjectName(QStringLiteral("gbSettings"));
  cbErr1 = MakeBox(gbSettings, "cbErr1", _("Task file not found"));
  cbErr2 = MakeBox(gbSettings, "cbErr2", _("Destination not accessible"));
  cbErr4 = MakeBox(gbSettings, "cbErr4", _("Source directory not found"));
  cbErr8 = MakeBox(gbSettings, "cbErr8", _("Invalid task configuration"));
  cbErr16 = MakeBox(gbSettings, "cbErr16", _("Other errors during backup"));
  auto *boxes = new QVBoxLayout(gbSettings);
  // The layout follows Boxes(), so the boxes appear in bit order.
  for (QCheckBox *box : Boxes())
    boxes->addWidget(box);

  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), OKBtn, CancelBtn);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);

  auto *layout = new QVBoxLayout(this);
  // The margins scale with the form, like the design size in Execute.
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(gbSettings);
  layout->addStretch(1);
  layout->addLayout(buttons);

  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

QList<QCheckBox *> TErrorActionDialog::Boxes() const
{
  return {cbErr1, cbErr2, cbErr4, cbErr8, cbErr16};
}

bool TErrorActionDialog::Execute(QPoint APos, const QString &SubAction, int &CheckMask)
{
  gbSettings->setTitle(TryFormat(_("No %s on these errors"), {SubAction}));
  const QList<QCheckBox *> boxes = Boxes();
  // Bit i checks box i: a mask of 5 (1 + 4) checks "Task file not found" and "Source directory not
  // found". Bits above the fifth have no box.
  for (int bit = 0; bit < int(boxes.size()); ++bit)
    boxes[bit]->setChecked((CheckMask >> bit) & 1);
  // The design size, or what a longer caption or translation needs.
  layout()->activate();
  // The layout is activated first so that the size hint accounts for the title set above; a fixed
  // size keeps the user from resizing the form.
  setFixedSize(qMax(ScaleForForm(DesignClientWidth, this), minimumSizeHint().width()),
               qMax(ScaleForForm(DesignClientHeight, this), minimumSizeHint().height()));
  PlaceForm(this, APos);
  if (exec() != QDialog::Accepted)
    return false;
  // The mask is rebuilt from the five boxes alone, so any higher bits of the incoming mask are
  // dropped on OK. Cancel returns before this point.
  int mask = 0;
  for (int bit = 0; bit < int(boxes.size()); ++bit)
    if (boxes[bit]->isChecked())
      mask |= 1 << bit;
  CheckMask = mask;
  return true;
}

void TErrorActionDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // Runs after the base class's show handling, when the form is being shown at its final size.
  AdjustFormPosition(this);
}

bool ExecuteErrorActionDialog(QPoint APos, const QString &SubAction, int &CheckMask)
{
  // A new dialog for each call, destroyed on return, so no box state carries over between calls.
  TErrorActionDialog dialog;
  return dialog.Execute(APos, SubAction, CheckMask);
}
