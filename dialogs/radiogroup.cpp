/*
 * Builds one QRadioButton per text inside an exclusive QButtonGroup whose ids are the item
 * indexes, so the group's checkedId and idClicked serve directly as ItemIndex and as the source of
 * ItemClicked. The buttons are kept in FButtons in item order, and Arrange places them in the grid
 * whenever the items or the column count change.
 */
#include "dialogs/radiogroup.h"

#include "dialogs/mnemonics.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget *Parent) : QGroupBox(Parent)
{
  FGrid = new QGridLayout(this);
  FGroup = new QButtonGroup(this);
  FGroup->setExclusive(true);
  connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::ItemClicked);
}

void TRadioGroup::SetItems(const QStringList &Items)
{
  for (QRadioButton *button : FButtons) {
    FGroup->removeButton(button);
    delete button;
  }
  FButtons.clear();
  for (const QString &text : Items) {
    auto *button = new QRadioButton(text, this);
    // The object name gets the item index as a suffix: a group named rg gives rg_0, rg_1 and so
    // on.
    button->setObjectName(objectName() + QStringLiteral("_%1").arg(FButtons.size()));
    // The id equals the button's position in FButtons, which is the item index.
    FGroup->addButton(button, int(FButtons.size()));
    FButtons << button;
  }
  Arrange();
}

QStringList TRadioGroup::Items() const
{
  QStringList items;
  for (const QRadioButton *button : FButtons)
    items << WithoutMnemonic(button->text());
  return items;
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int Index)
{
  if (Index >= 0 && Index < Count()) {
    FButtons[Index]->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked; clearing needs it open for a moment.
  if (QAbstractButton *checked = FGroup->checkedButton()) {
    FGroup->setExclusive(false);
    checked->setChecked(false);
    FGroup->setExclusive(true);
  }
}

void TRadioGroup::SetColumns(int Value)
{
  // Zero or negative counts become one column.
  Value = qMax(1, Value);
  if (Value == FColumns)
    return;
  FColumns = Value;
  Arrange();
}

QRadioButton *TRadioGroup::Button(int Index) const
{
  return Index >= 0 && Index < Count() ? FButtons[Index] : nullptr;
}

void TRadioGroup::Arrange()
{
  // Removing the buttons first keeps any of them from being added to the grid twice.
  for (QRadioButton *button : FButtons)
    FGrid->removeWidget(button);
  // Rows per column are N / C rounded up: 7 items in 3 columns give 3 rows, in the columns 0, 0,
  // 0, 1, 1, 1, 2. With no items, qMax keeps the divisor at 1.
  const int perColumn = qMax(1, (Count() + FColumns - 1) / FColumns);
  for (int i = 0; i < Count(); ++i)
    FGrid->addWidget(FButtons[i], i % perColumn, i / perColumn);
}
