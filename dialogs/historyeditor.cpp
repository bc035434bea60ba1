/*
 * Runs the history list editor: Execute calls Prepare, shows the dialog modally, calls Confirm
 * only on OK, and always ends with Clear so one dialog can be run again. Prepare copies the
 * entries into FItems, and each list row stores its FItems index under SourceRole, so edits and
 * moves of rows still map back to the entry whose object they carry. Removed rows move to DelList
 * with their objects until Confirm or Clear drops them. The EditHistoryList wrappers turn plain
 * string lists and history lists into TStringItems, run one dialog and write the result back only
 * on OK.
 */
#include "dialogs/historyeditor.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/inputdlg.h"
#include "dialogs/msgdialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Item data role holding the row's index into FItems; it travels with the item when the row is
// moved, so Confirm and bbRemoveClick can find the entry's object.
constexpr int SourceRole = Qt::UserRole;

// Scans from the top, so the rows come back in ascending order; bbRemoveClick relies on that to
// take items from the end, and MoveSelected reverses it for moving down.
QList<int> SelectedRows(const QListWidget *List)
{
  QList<int> rows;
  for (int row = 0; row < List->count(); ++row)
    if (List->item(row)->isSelected())
      rows << row;
  return rows;
}

}  // namespace

TEditHistListDialog::TEditHistListDialog(QWidget *Parent)
    : QDialog(Parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("EditHistListDialog"));
  setWindowTitle(D_("Edit list entries"));

  lbDesc = new QLabel(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbDesc->setWordWrap(true);
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The label's mnemonic, if its text has one, moves the focus to the list.
  lbDesc->setBuddy(lbxStringList);

  bbEdit = MakeGlyphButton(this, "bbEdit", D_("Edit"), QStyle::SP_FileDialogDetailedView);
  bbEdit->setToolTip(D_("Edit item"));
  bbRemove = MakeGlyphButton(this, "bbRemove", D_("Remove"), QStyle::SP_TrashIcon);
  bbRemove->setToolTip(D_("Remove item"));
  gbMove = new QGroupBox(D_("Move entry"), this);
  gbMove->setObjectName(QStringLiteral("gbMove"));
  bbUp = MakeGlyphButton(gbMove, "bbUp", QString(), QStyle::SP_ArrowUp);
  bbDown = MakeGlyphButton(gbMove, "bbDown", QString(), QStyle::SP_ArrowDown);
  bbOk = MakeGlyphButton(this, "bbOk", D_("OK"), QStyle::SP_DialogOkButton);
  bbOk->setDefault(true);
  bbCancel = MakeGlyphButton(this, "bbCancel", D_("Cancel"), QStyle::SP_DialogCancelButton);

  connect(bbEdit, &QPushButton::clicked, this, &TEditHistListDialog::bbEditClick);
  connect(bbRemove, &QPushButton::clicked, this, &TEditHistListDialog::bbRemoveClick);
  connect(bbUp, &QPushButton::clicked, this, &TEditHistListDialog::bbUpClick);
  connect(bbDown, &QPushButton::clicked, this, &TEditHistListDialog::bbDownClick);
  connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto *move = new QHBoxLayout(gbMove);
  move->setContentsMargins(6, 6, 6, 6);
  move->addWidget(bbUp);
  move->addWidget(bbDown);

  auto *buttons = new QVBoxLayout;
  buttons->setSpacing(6);
  buttons->addWidget(bbEdit);
  buttons->addWidget(bbRemove);
  buttons->addWidget(gbMove);
  buttons->addStretch(1);
  buttons->addWidget(bbOk);
  buttons->addWidget(bbCancel);

  auto *list = new QVBoxLayout;
  list->setSpacing(4);
  list->addWidget(lbDesc);
  list->addWidget(lbxStringList, 1);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addLayout(list, 1);
  layout->addLayout(buttons);

  // The base size of 380 by 300 is scaled to the form's resolution.
  resize(ScaleForForm(380, this), ScaleForForm(300, this));
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

bool TEditHistListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                  TStringItems &HList, bool ADelete, bool AEdit, int &AIndex)
{
  // Confirm runs only on OK, so on Cancel HList and AIndex keep their values; Clear runs on both
  // paths and drops DelList and the copied entries.
  Prepare(APos, Titel, Desc, HList, ADelete, AEdit, AIndex);
  const bool ok = exec() == QDialog::Accepted;
  if (ok)
    Confirm(HList, AEdit, AIndex);
  Clear();
  return ok;
}

void TEditHistListDialog::Prepare(QPoint APos, const QString &Titel, const QString &Desc,
                                  const TStringItems &HList, bool ADelete, bool AEdit,
                                  int AIndex)
{
  // A negative coordinate in either axis selects automatic placement; otherwise the point is
  // adjusted with the current frame size so the whole window stays in the work area.
  if (APos.x() < 0 || APos.y() < 0) {
    PlaceForm(this, QPoint(-1, 0));
  } else {
    int x = APos.x();
    int y = APos.y();
    FitIntoWorkArea(x, y, frameGeometry().width(), frameGeometry().height());
    move(x, y);
  }
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  lbDesc->setText(Desc);
  // Clears rows, DelList and FRemembered left from an earlier run before the new entries are
  // added.
  Clear();
  bbRemove->setVisible(ADelete);
  bbEdit->setVisible(AEdit);
  // Row i gets source index i, so at this point row and FItems index agree.
  FItems = HList;
  for (int i = 0; i < FItems.size(); ++i) {
    auto *item = new QListWidgetItem(FItems.at(i).Text, lbxStringList);
    item->setData(SourceRole, i);
  }
  // An AIndex of -1 or past the end leaves FRemembered at -1 and no current row, so Confirm then
  // leaves AIndex as it was unless AEdit is set.
  if (AIndex >= 0 && AIndex < FItems.size()) {
    FRemembered = AIndex;
    lbxStringList->setCurrentRow(AIndex);
  }
  lbxStringList->setFocus();
}

void TEditHistListDialog::Confirm(TStringItems &HList, bool AEdit, int &AIndex)
{
  // Rebuilds the list from the rows in their shown order: each row keeps its possibly edited text
  // and takes the object of its source entry. remembered tracks where the preselected entry ended
  // up; for entries A, B, C with B preselected (FRemembered 1) and moved up, the rows are B, A, C
  // and remembered becomes 0, while a removed B leaves it at -1.
  TStringItems result;
  int remembered = -1;
  for (int row = 0; row < lbxStringList->count(); ++row) {
    const QListWidgetItem *item = lbxStringList->item(row);
    const int source = item->data(SourceRole).toInt();
    result.append({item->text(), FItems.at(source).Object});
    if (source == FRemembered)
      remembered = row;
  }
  HList = result;
  // With AEdit the current row wins, -1 when no row is current; without AEdit and with nothing
  // preselected AIndex is left untouched.
  if (AEdit)
    AIndex = lbxStringList->currentRow();
  else if (FRemembered >= 0)
    AIndex = remembered;
  // The removed entries' objects go with the dialog's last references.
  DelList.clear();
}

void TEditHistListDialog::Clear()
{
  lbxStringList->clear();
  DelList.clear();
  FItems.clear();
  FRemembered = -1;
}

QStringList TEditHistListDialog::Texts() const
{
  QStringList texts;
  for (int row = 0; row < lbxStringList->count(); ++row)
    texts << lbxStringList->item(row)->text();
  return texts;
}

void TEditHistListDialog::bbRemoveClick()
{
  // Rows are taken from the highest down, so the lower indexes in rows stay valid. With five rows,
  // rows 1 and 3 selected and row 3 current, three rows remain and the current index 3 is out of
  // range, so the last row (2) becomes current; had row 1 been current, the entry that followed it
  // would now be row 1.
  const QList<int> rows = SelectedRows(lbxStringList);
  if (rows.isEmpty())
    return;
  const int current = lbxStringList->currentRow();
  for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
    QListWidgetItem *item = lbxStringList->takeItem(*row);
    // The removed entry keeps its object in DelList until the dialog is confirmed or cleared.
    DelList.append({item->text(), FItems.at(item->data(SourceRole).toInt()).Object});
    delete item;
  }
  const int count = lbxStringList->count();
  if (count == 0)
    return;
  // When the list is empty nothing is made current.
  const int next = current >= 0 && current < count ? current : count - 1;
  lbxStringList->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
}

void TEditHistListDialog::bbEditClick()
{
  QListWidgetItem *item = lbxStringList->currentItem();
  if (!item)
    return;
  QString text = item->text();
  // The entry text is edited in place; a cancelled input leaves the row unchanged.
  if (!InputTextHistory(BottomRightPos(bbEdit), D_("Edit item"), lbDesc->text(), false,
                        QString(), nullptr, false, text))
    return;
  // The duplicate check skips the item itself, so an entry may change only the case of its own
  // text.
  for (int row = 0; row < lbxStringList->count(); ++row) {
    const QListWidgetItem *other = lbxStringList->item(row);
    if (other != item && other->text().compare(text, Qt::CaseInsensitive) == 0) {
      ErrorDialogAt(TopLeftPos(bbEdit), TryFormat(D_("Item \"%s\" already exists!"), {text}));
      return;
    }
  }
  item->setText(text);
  lbxStringList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
}

void TEditHistListDialog::bbUpClick()
{
  MoveSelected(-1);
}

void TEditHistListDialog::bbDownClick()
{
  MoveSelected(1);
}

void TEditHistListDialog::MoveSelected(int Step)
{
  QList<int> rows = SelectedRows(lbxStringList);
  if (rows.isEmpty())
    return;
  // Moving down, the rows are handled from the bottom up, so a row never moves into a place that a
  // selected row below it has not yet left.
  if (Step > 0)
    std::reverse(rows.begin(), rows.end());
  // The selection is rebuilt from selected after the moves, since taking and inserting items
  // disturbs it.
  lbxStringList->clearSelection();
  // The end the entries move towards; a block of selected entries there stays.
  int edge = Step < 0 ? 0 : lbxStringList->count() - 1;
  QList<int> selected;
  int firstMoved = -1;
  for (const int row : std::as_const(rows)) {
    // Up with rows 0, 1 and 3 selected out of five: rows 0 and 1 match the edge in turn and stay,
    // pushing the edge to 2; row 3 moves to 2, giving selected 0, 1, 2 and firstMoved 2.
    if (row == edge) {
      edge -= Step;
      selected << row;
      continue;
    }
    QListWidgetItem *item = lbxStringList->takeItem(row);
    lbxStringList->insertItem(row + Step, item);
    selected << row + Step;
    if (firstMoved < 0)
      firstMoved = row + Step;
  }
  for (const int row : std::as_const(selected))
    lbxStringList->item(row)->setSelected(true);
  // NoUpdate makes the first moved row current without changing the selection just set.
  if (firstMoved >= 0)
    lbxStringList->selectionModel()->setCurrentIndex(
        lbxStringList->model()->index(firstMoved, 0), QItemSelectionModel::NoUpdate);
}

// ---- Wrapper routines -----------------------------------------------------------------------

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, TStringItems &HList,
                     bool ADelete, bool AEdit, int &AIndex)
{
  // A fresh dialog with no parent for each call; it is destroyed on return.
  TEditHistListDialog dialog;
  return dialog.Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex);
}

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, TStringItems &HList)
{
  // An index of -1 preselects nothing, and with AEdit off Confirm leaves it unchanged.
  int index = -1;
  return EditHistoryList(APos, Titel, Desc, HList, true, false, index);
}

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList,
                     bool ADelete, bool AEdit, int &AIndex)
{
  // Plain strings get no objects; only the texts are written back, and only on OK.
  TStringItems items = ItemsFromTexts(HList);
  if (!EditHistoryList(APos, Titel, Desc, items, ADelete, AEdit, AIndex))
    return false;
  HList = ItemTexts(items);
  return true;
}

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList)
{
  int index = -1;
  return EditHistoryList(APos, Titel, Desc, HList, true, false, index);
}

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, THistoryList &HList,
                     bool ADelete, bool AEdit, int &AIndex)
{
  // The dialog edits a copy of the entries; AssignList on OK replaces the history and keeps at
  // most its maximum length.
  TStringItems items = HList.Items();
  if (!EditHistoryList(APos, Titel, Desc, items, ADelete, AEdit, AIndex))
    return false;
  HList.AssignList(items);
  return true;
}

bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, THistoryList &HList)
{
  int index = -1;
  return EditHistoryList(APos, Titel, Desc, HList, true, false, index);
}
