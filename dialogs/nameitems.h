// Stored names (groups, task files, tasks) in lists and boxes: the list shows each name as the
// logs do (ReadableName, core/safename.h: on one line, control characters and direction marks
// escaped), and keeps the name itself for what is done with the item. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QListWidgetItem;

// Adds an item that shows Name readable and keeps Name.
QListWidgetItem *AddNameItem(QListWidget *List, const QString &Name);
// The name an item keeps (AddNameItem); the item's text for an item that keeps none.
QString ItemName(const QListWidgetItem *Item);
// Fills Box with Names, each shown readable and kept as the item's data.
void SetNameItems(QComboBox *Box, const QStringList &Names);
