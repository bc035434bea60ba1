/*
 * Drives EditHistoryList through TModalDriver, whose handler for each dialog type acts on the open
 * dialog and then closes it with OK or Cancel. Helpers select rows, read the selection back and
 * track entry objects, so that each test can check the texts, the returned index and which objects
 * stay alive. The tests cover removing, moving, editing through the text input dialog, the
 * caption, buttons and placement, the THistoryList overload and the form's look.
 */
#include "dialogs/historyeditor.h"

#include "core/gui/windowutils.h"
#include "dialogs/inputdlg.h"
#include "dialogs/msgdialog.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <functional>
#include <memory>

using dialogtest::CheckFormLook;

namespace {

// EditHistoryList places the dialog's frame with its top-left corner at this point, as
// CaptionButtonsAndPlace checks.
const QPoint At(60, 50);

// Makes the first listed row current with NoUpdate, so the selection just made stays as it is;
// with an empty Rows nothing is selected and the current row is left alone.
void Select(TEditHistListDialog &Dialog, const QList<int> &Rows)
{
  Dialog.lbxStringList->clearSelection();
  for (const int row : Rows)
    Dialog.lbxStringList->item(row)->setSelected(true);
  if (!Rows.isEmpty())
    Dialog.lbxStringList->selectionModel()->setCurrentIndex(
        Dialog.lbxStringList->model()->index(Rows.first(), 0), QItemSelectionModel::NoUpdate);
}

// Returns the selected rows in ascending order, whatever order they were selected in.
QList<int> SelectedRows(const TEditHistListDialog &Dialog)
{
  QList<int> rows;
  for (int row = 0; row < Dialog.lbxStringList->count(); ++row)
    if (Dialog.lbxStringList->item(row)->isSelected())
      rows << row;
  return rows;
}

// A list whose entries carry objects the list alone holds, with watchers on them.
struct TTrackedList {
  // Each entry's object is held here through a shared pointer.
  TStringItems Items;
  // Weak pointers to the same objects, in the order the texts were given; they show which objects
  // survive a dialog.
  QList<std::weak_ptr<void>> Watch;

  explicit TTrackedList(const QStringList &Texts)
  {
    for (const QString &text : Texts) {
      // Once the loop body ends, the entry in Items is the object's only strong owner, so
      // releasing the entry destroys the object.
      auto object = std::make_shared<QString>(text);
      Watch << object;
      Items.append({text, object});
    }
  }
  // The texts of the entries whose objects still live.
  QStringList Alive() const
  {
    // Objects that have been destroyed are left out, so after removing "b" and "d" with OK this
    // yields "a", "c".
    QStringList alive;
    for (const std::weak_ptr<void> &w : Watch)
      if (auto object = w.lock())
        alive << *std::static_pointer_cast<QString>(object);
    return alive;
  }
};

// The texts and, for each entry, the text its object was made for.
QStringList TextsWithObjects(const TStringItems &Items)
{
  // An entry "b" carrying the object made for "b" gives "b/b"; an entry without an object gives
  // "b/-".
  QStringList texts;
  for (const TStringItem &item : Items)
    texts << item.Text + "/" +
                 (item.Object ? *std::static_pointer_cast<QString>(item.Object) : "-");
  return texts;
}

}  // namespace

// ---- Removing -------------------------------------------------------------------------------

TEST(EditHistoryList, RemovedEntriesAreReleasedOnlyOnOk)
{
  // Runs once with Cancel and once with OK, on a fresh list each time.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TTrackedList list({"a", "b", "c", "d"});
    {
      TModalDriver driver({On<TEditHistListDialog>([ok](TEditHistListDialog &d) {
        Select(d, {1, 3});
        d.bbRemoveClick();
        EXPECT_EQ(d.Texts(), QStringList({"a", "c"}));
        // Rows 1 and 3 are removed starting from the last, so "d" is put in DelList before "b".
        EXPECT_EQ(ItemTexts(d.DelList), QStringList({"d", "b"}));  // from the last one back
        // The former current row (1) is current and selected again.
        EXPECT_EQ(d.lbxStringList->currentRow(), 1);
        EXPECT_EQ(SelectedRows(d), QList<int>({1}));
        (ok ? d.bbOk : d.bbCancel)->click();
      })});
      // The result is true only when the dialog was closed with OK.
      EXPECT_EQ(EditHistoryList(At, "", "", list.Items), ok);
    }
    if (ok) {
      EXPECT_EQ(TextsWithObjects(list.Items), QStringList({"a/a", "c/c"}));
      EXPECT_EQ(list.Alive(), QStringList({"a", "c"}));
    } else {
      // After Cancel the caller's list and every object stay untouched, although the dialog had
      // removed two entries.
      EXPECT_EQ(TextsWithObjects(list.Items), QStringList({"a/a", "b/b", "c/c", "d/d"}));
      EXPECT_EQ(list.Alive(), QStringList({"a", "b", "c", "d"}));
    }
  }
}

TEST(EditHistoryList, RemovingAllWithEditGivesIndexMinusOne)
{
  TTrackedList list({"x", "y"});
  // Row 1 starts preselected; with editing allowed, the returned index is the current row, which
  // is -1 for an empty list.
  int index = 1;
  {
    TModalDriver driver({On<TEditHistListDialog>([](TEditHistListDialog &d) {
      Select(d, {1});
      d.bbRemoveClick();
      // The current row was 1 and only one entry is left, so the current row moves back to 0.
      EXPECT_EQ(d.lbxStringList->currentRow(), 0);  // past the end: the last entry
      Select(d, {0});
      d.bbRemoveClick();
      EXPECT_EQ(d.lbxStringList->count(), 0);
      d.bbRemoveClick();  // nothing selected: nothing happens
      d.bbOk->click();
    })});
    // The two flags allow removing and editing, in that order, as the table in
    // CaptionButtonsAndPlace shows.
    EXPECT_TRUE(EditHistoryList(At, "", "", list.Items, true, true, index));
  }
  EXPECT_TRUE(list.Items.isEmpty());
  EXPECT_TRUE(list.Alive().isEmpty());
  EXPECT_EQ(index, -1);
}

// ---- Moving ---------------------------------------------------------------------------------

TEST(EditHistoryList, MovingSelectedEntries)
{
  struct {
    const char *Name;
    QList<int> Selected;
    bool Up;
    const char *Order;
    QList<int> SelectedAfter;
    int Current;
  } cases[] = {
      {"top block stays", {0, 1, 3}, true, "a b d c e", {0, 1, 2}, 2},
      {"block moves up", {2, 3}, true, "a c d b e", {1, 2}, 1},
      {"all at the top", {0, 1}, true, "a b c d e", {0, 1}, 0},
      {"bottom block stays", {1, 3, 4}, false, "a c b d e", {2, 3, 4}, 2},
      {"single down", {0}, false, "b a c d e", {1}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTrackedList list({"a", "b", "c", "d", "e"});
    {
      TModalDriver driver({On<TEditHistListDialog>([&](TEditHistListDialog &d) {
        Select(d, c.Selected);
        (c.Up ? d.bbUp : d.bbDown)->click();
        EXPECT_EQ(d.Texts().join(' '), c.Order);
        EXPECT_EQ(SelectedRows(d), c.SelectedAfter);
        EXPECT_EQ(d.lbxStringList->currentRow(), c.Current);
        d.bbOk->click();
      })});
      ASSERT_TRUE(EditHistoryList(At, "", "", list.Items));
    }
    // The objects travel with their entries.
    QStringList expected;
    // Each text in the expected order must still carry the object made for it, for example "d/d"
    // at position 2 in the first case.
    for (const QString &text : QString(c.Order).split(' '))
      expected << text + "/" + text;
    EXPECT_EQ(TextsWithObjects(list.Items), expected);
  }
}

TEST(EditHistoryList, IndexInAndOut)
{
  struct {
    const char *Name;
    bool Edit;
    int IndexIn;
    std::function<void(TEditHistListDialog &)> Act;
    int IndexOut;
  } cases[] = {
      {"preselected entry moved",
       false, 2, [](auto &d) { d.bbUp->click(); }, 1},
      {"preselected entry removed", false, 2,
       [](auto &d) {
         Select(d, {2});
         d.bbRemoveClick();
       },
       -1},
      {"nothing preselected", false, 7, [](auto &) {}, 7},
      {"with editing: the current entry", true, 0,
       [](auto &d) { d.lbxStringList->setCurrentRow(3); }, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList list{"a", "b", "c", "d"};
    QList<int> preselected;
    int index = c.IndexIn;
    {
      TModalDriver driver({On<TEditHistListDialog>([&](TEditHistListDialog &d) {
        preselected = SelectedRows(d);
        c.Act(d);
        d.bbOk->click();
      })});
      ASSERT_TRUE(EditHistoryList(At, "", "", list, true, c.Edit, index));
    }
    // Only an index inside the four entries is shown as the preselected row.
    EXPECT_EQ(preselected, c.IndexIn < 4 ? QList<int>{c.IndexIn} : QList<int>());
    EXPECT_EQ(index, c.IndexOut);
  }
}

// ---- Editing --------------------------------------------------------------------------------

TEST(EditHistoryList, EditRefusesATextAnotherEntryHas)
{
  TMessageLog errors;
  // The log answers any message with Cancel and keeps its requests, so the duplicate error can be
  // checked without a box opening.
  errors.Answer = mrCancel;
  struct {
    const char *Typed;
    const char *Result;
    const char *Error;
  } cases[] = {
      {"ALPHA", "alpha beta gamma", "Item \"ALPHA\" already exists!"},
      {"Beta", "alpha Beta gamma", nullptr},  // the entry itself may differ only in case
      {"delta", "alpha delta gamma", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Typed);
    errors.Messages.clear();
    QStringList list{"alpha", "beta", "gamma"};
    QString title, description;
    int index = 1;
    {
      TModalDriver driver({On<TEditHistListDialog>([&](TEditHistListDialog &d) {
                             EXPECT_TRUE(d.bbEdit->isVisible());
                             d.lbxStringList->setCurrentRow(1);
                             d.bbEdit->click();  // the text input opens inside
                             EXPECT_EQ(d.lbxStringList->currentRow(), 1);
                             EXPECT_EQ(SelectedRows(d), QList<int>({1}));
                             d.bbOk->click();
                           }),
                           On<TInputTextDialog>([&](TInputTextDialog &i) {
                             title = i.windowTitle();
                             description = i.Descriptor->text();
                             // The input dialog opens with the current entry's text.
                             EXPECT_EQ(i.TextFeld->currentText(), "beta");
                             i.TextFeld->setEditText(c.Typed);
                             i.OKBtn->click();
                           })});
      // Removing is off and editing is on; the description "Server names" reaches the input
      // dialog's label.
      ASSERT_TRUE(EditHistoryList(At, "", "Server names", list, false, true, index));
    }
    EXPECT_EQ(list.join(' '), c.Result);
    EXPECT_EQ(title, "Edit item");
    EXPECT_EQ(description, "Server names");
    if (c.Error) {
      ASSERT_EQ(errors.Messages.size(), 1);
      EXPECT_EQ(errors.Messages[0].DlgType, mdtError);
      EXPECT_EQ(errors.Texts(), QStringList({c.Error}));
    } else {
      EXPECT_TRUE(errors.Messages.isEmpty());
    }
  }
}

// ---- The form -------------------------------------------------------------------------------

TEST(EditHistoryList, CaptionButtonsAndPlace)
{
  // The available area of the primary screen, used to check that the second case opens centred.
  const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
  struct {
    QPoint Pos;
    const char *Title;
    bool Delete, Edit;
  } cases[] = {{At, "", true, false}, {QPoint(-1, -1), "Groups", false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title);
    QStringList list{"Daily", "Weekly"};
    int index = -1;
    {
      TModalDriver driver({On<TEditHistListDialog>([&](TEditHistListDialog &d) {
        // An empty title gives the default caption.
        EXPECT_EQ(d.windowTitle(), *c.Title ? c.Title : "Edit list entries");
        EXPECT_EQ(d.lbDesc->text(), "Backup groups");
        EXPECT_EQ(d.bbRemove->isVisible(), c.Delete);
        EXPECT_EQ(d.bbEdit->isVisible(), c.Edit);
        EXPECT_EQ(d.bbEdit->toolTip(), "Edit item");
        EXPECT_EQ(d.bbRemove->toolTip(), "Remove item");
        EXPECT_EQ(d.gbMove->title(), "Move entry");
        const QRect frame = d.frameGeometry();
        if (c.Pos.x() >= 0)
          EXPECT_EQ(frame.topLeft(), c.Pos);
        else  // centred on the screen (the window frame is known only once it is shown)
          EXPECT_LE(std::abs(frame.center().x() - workArea.center().x()),
                    (frame.width() - d.width()) / 2 + 1);
        d.bbCancel->click();
      })});
      // Closing with Cancel makes the call return false.
      EXPECT_FALSE(EditHistoryList(c.Pos, c.Title, "Backup groups", list, c.Delete, c.Edit, index));
    }
  }
}

TEST(EditHistoryList, HistoryListTakesTheEditedEntries)
{
  THistoryList history;
  // The list is one, two, three, with one at the top.
  history.AssignList(QStringList{"one", "two", "three"});
  QMenu menu;
  history.SetMenu(&menu);
  {
    TModalDriver driver({On<TEditHistListDialog>([](TEditHistListDialog &d) {
      Select(d, {2});
      // Moving "three" up gives one three two; removing row 0 then leaves three two.
      d.bbUp->click();
      Select(d, {0});
      d.bbRemoveClick();
      d.bbOk->click();
    })});
    ASSERT_TRUE(EditHistoryList(At, "", "", history));
  }
  EXPECT_EQ(history.Texts(), QStringList({"three", "two"}));
  // The menu shown by the history is rebuilt from the edited entries, numbered from 1.
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[0]->text(), "1 three");
}

TEST(EditHistoryList, LooksTidy)
{
  QStringList list{"smtp.example.org", "mail.example.org", "relay.example.net"};
  int index = 0;
  {
    TModalDriver driver({On<TEditHistListDialog>([](TEditHistListDialog &d) {
      d.lbxStringList->setCurrentRow(1);
      // Saves a picture named "historyeditor" and checks that no control is cut off or overlaps
      // another, while a middle row is current.
      CheckFormLook(d, "historyeditor");
      d.bbCancel->click();
    })});
    // Only the look is checked here, so the result of the call is not used.
    EditHistoryList(At, "", "Mail servers used recently:", list, true, true, index);
  }
}
