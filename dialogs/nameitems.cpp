/*
 * Fills list and combo box items with stored names, showing each as ReadableName gives it while
 * keeping the name itself in the item's data so it can be read back unchanged.
 */
#include "dialogs/nameitems.h"

#include "core/safename.h"

#include <QComboBox>
#include <QListWidget>

namespace {

// The role that keeps the name itself beside the text shown.
constexpr int NameRole = Qt::UserRole + 0x4E;

}  // namespace

QListWidgetItem *AddNameItem(QListWidget *List, const QString &Name)
{
  auto *item = new QListWidgetItem(ReadableName(Name), List);
  item->setData(NameRole, Name);
  return item;
}

QString ItemName(const QListWidgetItem *Item)
{
  const QVariant name = Item->data(NameRole);
  return name.isValid() ? name.toString() : Item->text();
}

void SetNameItems(QComboBox *Box, const QStringList &Names)
{
  Box->clear();
  for (const QString &name : Names)
    Box->addItem(ReadableName(name), name);
}
