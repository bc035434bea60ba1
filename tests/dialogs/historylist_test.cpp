/*
 * Tests THistoryList and the combo box helpers built on it. The list keeps the latest entry on
 * top, finds duplicates without regard to case and trims to MaxLen. It saves to and loads from INI
 * keys History0, History1 and so on, and mirrors its entries into menus and string list models
 * behind their own items. Further tests cover the simple and drop-down combo styles,
 * THistoryCombo, which adds the typed text when the focus leaves and saves its history when
 * destroyed, and the free functions that load, add to and save a plain combo box's history.
 */
#include "dialogs/historylist.h"

#include "core/inifile.h"

#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStringListModel>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>

namespace {

QStringList Captions(const QMenu &Menu)
{
  QStringList captions;
  for (const QAction *action : Menu.actions())
    captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

QStringList Entries(const THistoryList &List)
{
  return List.Texts();
}

// The rectangle of a combo box's drop-down button as its style lays it out.
QRect ArrowRect(const QComboBox &Combo)
{
  QStyleOptionComboBox option;
  option.initFrom(&Combo);
  option.editable = Combo.isEditable();
  option.subControls = QStyle::SC_All;
  return Combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow,
                                       &Combo);
}

class HistoryIni : public ::testing::Test {
 protected:
  QString IniName() const { return FDir.filePath(QStringLiteral("history.ini")); }

  // Writes Section with the given keys and values.
  void WriteSection(const QString &Section, const QList<std::pair<QString, QString>> &Values)
  {
    // UpdateFile below writes the values to disk, so Keys and Value, which each open the file
    // again, can read them back.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName(), false);
    for (const auto &[key, value] : Values)
      ini.WriteString(Section, key, value);
    ini.UpdateFile();
  }

  QStringList Keys(const QString &Section) const
  {
    return TUnicodeIniFile::CreateForRead(IniName()).ReadSection(Section);
  }
  QString Value(const QString &Section, const QString &Key) const
  {
    return TUnicodeIniFile::CreateForRead(IniName()).ReadString(Section, Key, "<none>");
  }

  // A new temporary folder for each test, so no INI file is carried over from one test to another.
  QTemporaryDir FDir;
};

}  // namespace

// ---- The list -------------------------------------------------------------------------------

TEST(HistoryList, LatestOnTopWithinMaximum)
{
  THistoryList list;
  list.SetMaxLen(3);
  // Each AddString puts its text on top, so adding c, b, a gives a b c.
  for (const char *s : {"c", "b", "a"})
    list.AddString(s);
  ASSERT_EQ(Entries(list), QStringList({"a", "b", "c"}));

  list.AddString("B");  // the old "b" is found without regard to case and replaced
  EXPECT_EQ(Entries(list), QStringList({"B", "a", "c"}));
  // With a maximum of 3, the new top entry pushes "c" off the bottom.
  list.AddString("d");
  EXPECT_EQ(Entries(list), QStringList({"d", "B", "a"}));
  // An empty text is not added.
  list.AddString("");
  EXPECT_EQ(Entries(list), QStringList({"d", "B", "a"}));
  // IndexOf finds "a" without regard to case.
  EXPECT_EQ(list.IndexOf("A"), 2);

  // RemString also matches without regard to case, so "b" removes "B".
  list.RemString("b");
  EXPECT_EQ(Entries(list), QStringList({"d", "a"}));
  list.RemString("zzz");
  EXPECT_EQ(list.Count(), 2);
}

TEST(HistoryList, ObjectsTravelWithTheirEntries)
{
  THistoryList list;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  list.AddStringObject("one", first);
  list.AddStringObject("two", second);
  list.AddString("one");  // moves to the top; the entry now has no object
  EXPECT_EQ(Entries(list), QStringList({"one", "two"}));
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.Objects(1), second);
  EXPECT_EQ(first.use_count(), 1);  // the list let go of the replaced entry's object
}

TEST(HistoryList, FreeListObjectsLetsGoOfTheObjectsAndKeepsTheTexts)
{
  // "task" is also held outside the list, while the object put into entry 2 is held only by the
  // list once the block ends.
  auto task = std::make_shared<int>(1);
  std::weak_ptr<int> onlyHere;
  TStringItems items = ItemsFromTexts({"a", "b", "c"});
  items[0].Object = task;
  {
    auto temporary = std::make_shared<int>(2);
    onlyHere = temporary;
    items[2].Object = temporary;
  }
  FreeListObjects(items);
  EXPECT_EQ(ItemTexts(items), QStringList({"a", "b", "c"}));
  for (const TStringItem &item : items)
    EXPECT_EQ(item.Object, nullptr);
  EXPECT_TRUE(onlyHere.expired()) << "an object held by the list alone is destroyed";
  EXPECT_EQ(task.use_count(), 1) << "an object held elsewhere lives on";
  TStringItems empty;
  FreeListObjects(empty);
  EXPECT_TRUE(empty.isEmpty());
}

TEST(HistoryList, MaxLenAcceptsOneToHundred)
{
  THistoryList list;
  // The maximum starts at 15.
  EXPECT_EQ(list.MaxLen(), 15);
  for (const char *s : {"5", "4", "3", "2", "1"})
    list.AddString(s);
  // 0 and 101 are both outside 1 to 100, so they are ignored and the five entries stay.
  list.SetMaxLen(0);
  list.SetMaxLen(101);
  EXPECT_EQ(list.MaxLen(), 15);
  EXPECT_EQ(list.Count(), 5);
  list.SetMaxLen(100);
  EXPECT_EQ(list.MaxLen(), 100);
  // Lowering the maximum keeps the two latest entries, which are the first two.
  list.SetMaxLen(2);
  EXPECT_EQ(Entries(list), QStringList({"1", "2"}));
}

TEST(HistoryList, AssignListTakesAtMostMaxLen)
{
  THistoryList list;
  list.SetMaxLen(2);
  list.AddString("old");
  // AssignList replaces the whole list, dropping "old", and keeps the first MaxLen texts in their
  // given order.
  list.AssignList(QStringList{"x", "y", "z"});
  EXPECT_EQ(Entries(list), QStringList({"x", "y"}));
}

// ---- INI sections ---------------------------------------------------------------------------

TEST_F(HistoryIni, BlankEntryIsStoredAsQuestionMark)
{
  THistoryList list;
  // The middle entry is a single space.
  list.AssignList(QStringList{"first", " ", "third"});
  list.SaveToIni(IniName(), "Servers", false);

  // The blank entry is written as "?" under History1, and loading turns "?" back into " ".
  EXPECT_EQ(Value("Servers", "History1"), "?");
  EXPECT_EQ(Value("Servers", "History2"), "third");
  // Saving leaves the list itself as it was.
  EXPECT_EQ(Entries(list), QStringList({"first", " ", "third"}));

  THistoryList loaded;
  loaded.LoadFromIni(IniName(), "Servers");
  EXPECT_EQ(Entries(loaded), QStringList({"first", " ", "third"}));
}

TEST_F(HistoryIni, LoadingSkipsMissingKeysAndStopsAtMaxLen)
{
  // History1 is missing and History3 is empty; loading skips both and replaces the entry added
  // before.
  WriteSection("Gap", {{"History0", "zero"}, {"History2", "two"}, {"History3", ""},
                       {"History4", "four"}});
  THistoryList list;
  list.AddString("previous");
  list.LoadFromIni(IniName(), "Gap");
  EXPECT_EQ(Entries(list), QStringList({"zero", "two", "four"}));

  list.SetMaxLen(3);  // keys History0 .. History2 only
  list.LoadFromIni(IniName(), "Gap");
  EXPECT_EQ(Entries(list), QStringList({"zero", "two"}));

  // A missing section leaves the list empty, since loading discards what was there.
  list.LoadFromIni(IniName(), "Missing");
  EXPECT_TRUE(Entries(list).isEmpty());
}

TEST_F(HistoryIni, SavingAShorterListDropsTheOldTail)
{
  // A key that does not belong to the history, kept as long as Erase is false.
  WriteSection("Subjects", {{"Other", "kept"}});
  THistoryList list;
  list.AssignList(QStringList{"a", "b", "c"});
  list.SaveToIni(IniName(), "Subjects", false);
  list.RemString("b");
  // The second save writes two entries and drops History2, which the first save had written.
  list.SaveToIni(IniName(), "Subjects", false);

  EXPECT_EQ(Keys("Subjects"), QStringList({"Other", "History0", "History1"}));
  THistoryList loaded;
  loaded.LoadFromIni(IniName(), "Subjects");
  EXPECT_EQ(Entries(loaded), QStringList({"a", "c"}));

  list.SaveToIni(IniName(), "Subjects", true);  // Erase: the section holds the history alone
  EXPECT_EQ(Keys("Subjects"), QStringList({"History0", "History1"}));
}

TEST_F(HistoryIni, SavingToAnUnwritableFileRaises)
{
  THistoryList list;
  list.AddString("x");
  // A folder that does not exist makes SaveToIni throw EWriteError.
  EXPECT_THROW(list.SaveToIni(FDir.filePath("missing/folder/h.ini"), "S", false), EWriteError);
}

// ---- Menus ----------------------------------------------------------------------------------

TEST(HistoryMenu, CaptionsAreNumberedInHexadecimal)
{
  THistoryList list;
  list.SetMaxLen(20);
  // Adding 16 down to 1 leaves "entry 1" on top, and it is numbered 1.
  for (int i = 16; i >= 1; --i)
    list.AddString(QStringLiteral("entry %1").arg(i));
  QMenu menu;
  list.SetMenu(&menu);
  const QStringList captions = Captions(menu);
  ASSERT_EQ(captions.size(), 16);  // an empty menu gets no separator
  EXPECT_EQ(captions.first(), "1 entry 1");
  EXPECT_EQ(captions[9], "A entry 10");
  EXPECT_EQ(captions[14], "F entry 15");
  // Numbers run in hexadecimal, so the 10th item gets "A" and the 16th "10".
  EXPECT_EQ(captions[15], "10 entry 16");

  QStringList texts;
  QList<int> indexes;
  // The index handler gets the menu as sender and the entry's row.
  list.SetOnAutoItemClickIndex([&](QObject *Sender, int Index) {
    EXPECT_EQ(Sender, &menu);
    indexes << Index;
  });
  menu.actions()[15]->trigger();
  EXPECT_EQ(indexes, QList<int>({15}));

  // With both handlers the text one is called.
  list.SetOnAutoItemClick([&](QObject *Sender, const QString &Text) {
    EXPECT_EQ(Sender, &menu);
    texts << Text;
  });
  menu.actions()[9]->trigger();
  EXPECT_EQ(texts, QStringList({"entry 10"}));
  EXPECT_EQ(indexes.size(), 1);
  // A triggered item is left checked.
  EXPECT_TRUE(menu.actions()[9]->isChecked());
}

TEST(HistoryMenu, ItemsFollowTheMenusOwnItemsBehindASeparator)
{
  QMenu menu;
  QMenu second;
  for (const char *s : {"Open", "Save", "Close"})
    menu.addAction(s);
  // This item is gone after SetMenu2, and the second menu then shows a separator followed by the
  // entries.
  second.addAction("replaced");
  {
    THistoryList list;
    list.AssignList(QStringList{"alpha", "beta"});
    list.SetMenu(&menu);
    list.SetMenu2(&second);
    EXPECT_EQ(list.MenuSizeBefore(), 3);
    EXPECT_EQ(list.SeparatorCount(), 1);
    EXPECT_EQ(Captions(menu), QStringList({"Open", "Save", "Close", "-", "1 alpha", "2 beta"}));
    EXPECT_EQ(Captions(second), QStringList({"-", "1 alpha", "2 beta"}));

    // SelectMenuItem finds its text without regard to case and checks that item; an unknown text
    // returns false.
    EXPECT_TRUE(list.SelectMenuItem("ALPHA"));
    EXPECT_TRUE(menu.actions()[4]->isChecked());
    EXPECT_FALSE(list.SelectMenuItem("gamma"));

    list.AddString("gamma");
    EXPECT_EQ(Captions(menu),
              QStringList({"Open", "Save", "Close", "-", "1 gamma", "2 alpha", "3 beta"}));
    EXPECT_EQ(Captions(second), QStringList({"-", "1 gamma", "2 alpha", "3 beta"}));

    // ClearAll takes out the entries and the separator from both menus.
    list.ClearAll();
    EXPECT_EQ(Captions(menu), QStringList({"Open", "Save", "Close"}));
    EXPECT_TRUE(second.actions().isEmpty());
    // An entry added after ClearAll brings the items back, so destroying the list below is what
    // removes them.
    list.AddString("delta");
  }
  // Destroying the list takes its items out of the menus.
  EXPECT_EQ(Captions(menu), QStringList({"Open", "Save", "Close"}));
  EXPECT_TRUE(second.actions().isEmpty());
}

TEST(HistoryMenu, RadioItemStaysCheckedAcrossRebuilds)
{
  THistoryList list;
  list.AssignList(QStringList{"a", "b", "c"});
  QMenu menu;
  list.SetMenu(&menu);
  // With radio items, triggering an item checks it and unchecks the others.
  list.SetRadioMenu(true);
  menu.actions()[1]->trigger();  // "b"
  list.AddString("new");
  // Adding "new" rebuilds the menu; "b" is now the third item and stays checked.
  ASSERT_EQ(Captions(menu), QStringList({"1 new", "2 a", "3 b", "4 c"}));
  EXPECT_TRUE(menu.actions()[2]->isChecked());
  EXPECT_EQ(list.CheckedItem(), "b");

  menu.actions()[3]->trigger();  // exclusive: "b" is unchecked
  EXPECT_FALSE(menu.actions()[2]->isChecked());
  list.RemString("c");  // the checked entry is gone: nothing checked
  for (const QAction *action : menu.actions())
    EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
}

TEST(HistoryMenu, WithoutHotKeysAmpersandsShowAsTheyAre)
{
  THistoryList list;
  list.AddString("Tom & Jerry");
  QMenu menu;
  list.SetMenu(&menu);
  // With hot keys on, the "&" is kept as it is in the action text.
  EXPECT_EQ(Captions(menu), QStringList({"1 Tom & Jerry"}));
  list.SetShowHotKeys(false);
  // With hot keys off, the ampersand is doubled so that it shows as text, while the click handler
  // still gets the entry's own text.
  EXPECT_EQ(Captions(menu), QStringList({"1 Tom && Jerry"}));
  QString clicked;
  list.SetOnAutoItemClick([&](QObject *, const QString &Text) { clicked = Text; });
  menu.actions()[0]->trigger();
  EXPECT_EQ(clicked, "Tom & Jerry");
}

TEST(HistoryMenu, OwnerDrawnItemsUseTheHandlers)
{
  THistoryList list;
  list.AssignList(QStringList{"red", "green"});
  QList<QString> drawn;
  // Paints each item yellow and records the caption it was asked to draw.
  list.SetOnAutoDrawItem([&](QAction *Item, QPainter &Canvas, const QRect &Rect, bool) {
    drawn << Item->text();
    Canvas.fillRect(Rect, Qt::yellow);
  });
  list.SetOnAutoMeasureItem([](QAction *, QPainter &Canvas, int &Width, int &Height) {
    EXPECT_GT(Canvas.fontMetrics().height(), 0);
    // The measure handler sets each item's size; the menu then uses the height of 33.
    Width = 150;
    Height = 33;
  });
  QMenu menu;
  list.SetMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 2);
  // With the drawing handlers set, each entry becomes a widget action.
  auto *item = qobject_cast<QWidgetAction *>(menu.actions()[0]);
  ASSERT_NE(item, nullptr);
  menu.adjustSize();
  EXPECT_EQ(menu.actionGeometry(item).height(), 33);
  const QImage picture = menu.grab().toImage();
  EXPECT_EQ(drawn, QList<QString>({"1 red", "2 green"}));
  const QRect rect = menu.actionGeometry(item);
  // The grabbed image is in device pixels, so the item's centre is scaled by the device pixel
  // ratio before the colour is read.
  EXPECT_EQ(picture.pixelColor(rect.center() * picture.devicePixelRatio()), QColor(Qt::yellow));

  int index = -1;
  list.SetOnAutoItemClickIndex([&](QObject *, int Index) { index = Index; });
  menu.actions()[1]->trigger();
  // Owner-drawn items still report their row to the index handler.
  EXPECT_EQ(index, 1);
}

// ---- Outside list ---------------------------------------------------------------------------

TEST(HistoryStrList, EntriesAreAppendedAfterTheListsOwnRows)
{
  // The model's two own rows come before the history rows, and ListSizeBefore counts them.
  QStringListModel model(QStringList{"fixed 1", "fixed 2"});
  THistoryList list;
  list.AddString("x");
  list.SetStrList(&model);
  EXPECT_EQ(list.ListSizeBefore(), 2);
  EXPECT_EQ(model.stringList(), QStringList({"fixed 1", "fixed 2", "x"}));
  list.AddString("y");
  // The newest entry goes right after the model's own rows.
  EXPECT_EQ(model.stringList(), QStringList({"fixed 1", "fixed 2", "y", "x"}));
  list.ClearAll();
  // ClearAll removes only the history rows.
  EXPECT_EQ(model.stringList(), QStringList({"fixed 1", "fixed 2"}));

  QStringListModel other;
  list.AddString("z");
  // Switching to another model takes the entries out of the old one and puts them into the new
  // one.
  list.SetStrList(&other);
  EXPECT_EQ(model.stringList(), QStringList({"fixed 1", "fixed 2"}));
  EXPECT_EQ(other.stringList(), QStringList({"z"}));
}

// ---- Combo box styles and THistoryCombo ----------------------------------------------------

TEST(ComboStyle, SimpleStyleHasNoDropDownButtonAndNoList)
{
  QComboBox combo;
  combo.setEditable(true);
  combo.addItems({"one", "two"});
  combo.resize(200, combo.sizeHint().height());
  // An editable combo box starts in the drop-down style.
  EXPECT_EQ(ComboBoxStyle(&combo), csDropDown);
  EXPECT_FALSE(ArrowRect(combo).isEmpty());

  // The simple style removes the button, and neither Alt+Down nor F4 opens the list.
  SetComboBoxStyle(&combo, csSimple);
  EXPECT_EQ(ComboBoxStyle(&combo), csSimple);
  EXPECT_TRUE(ArrowRect(combo).isEmpty());
  combo.show();
  QTest::keyClick(&combo, Qt::Key_Down, Qt::AltModifier);
  QTest::keyClick(&combo, Qt::Key_F4);
  EXPECT_FALSE(combo.view()->isVisible());
  // The edit field takes the width the button had.
  EXPECT_GT(combo.lineEdit()->geometry().right(), ArrowRect(combo).left() + 150);

  SetComboBoxStyle(&combo, csDropDown);
  // Going back to the drop-down style leaves the application's style on the combo box again.
  EXPECT_EQ(combo.style(), QApplication::style());
  EXPECT_FALSE(ArrowRect(combo).isEmpty());
  EXPECT_LT(combo.lineEdit()->geometry().right(), ArrowRect(combo).left() + 1);
}

TEST(HistoryComboBox, StyleFollowsEntriesAndReadOnly)
{
  THistoryCombo combo;
  EXPECT_EQ(combo.count(), 0);
  // An empty THistoryCombo has the simple style, and its first entries switch it to drop-down.
  EXPECT_EQ(ComboBoxStyle(&combo), csSimple);
  combo.AddItem("Mail.Example.org");
  combo.AddItem("smtp.example.org");
  combo.AddItem("imap.example.org");
  // Each AddItem puts its text on top.
  EXPECT_EQ(ComboItems(&combo),
            QStringList({"imap.example.org", "smtp.example.org", "Mail.Example.org"}));
  EXPECT_EQ(ComboBoxStyle(&combo), csDropDown);

  // FindItem matches the start of an entry without regard to case; "example" starts no entry, so
  // it gives -1.
  EXPECT_EQ(combo.FindItem("MAIL"), 2);
  EXPECT_EQ(combo.FindItem("SMTP.EX"), 1);
  EXPECT_EQ(combo.FindItem("example"), -1);

  // A read-only combo box has the simple style and a read-only edit, and clearing the flag brings
  // the drop-down back.
  combo.SetReadOnly(true);
  EXPECT_EQ(ComboBoxStyle(&combo), csSimple);
  EXPECT_TRUE(combo.lineEdit()->isReadOnly());
  combo.SetReadOnly(false);
  EXPECT_EQ(ComboBoxStyle(&combo), csDropDown);

  // DeleteItem matches without regard to case; removing the last entry returns the box to the
  // simple style.
  combo.DeleteItem("SMTP.example.org");
  combo.DeleteItem("imap.example.org");
  combo.DeleteItem("mail.example.org");
  EXPECT_EQ(ComboBoxStyle(&combo), csSimple);

  // SetMaxItems caps AssignList to the first two texts.
  combo.SetMaxItems(2);
  combo.AssignList({"a", "b", "c"});
  EXPECT_EQ(ComboItems(&combo), QStringList({"a", "b"}));
}

TEST(HistoryComboBox, LeavingTheControlAddsTheTypedText)
{
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *combo = new THistoryCombo(&window);
  auto *other = new QLineEdit(&window);
  layout->addWidget(combo);
  layout->addWidget(other);
  combo->AssignList({"first", "second"});
  window.show();
  // The window must be active for the focus changes below to reach the combo box.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  combo->setFocus(Qt::TabFocusReason);
  combo->setEditText("typed");
  // Moving the focus away adds the typed text on top and marks the box as modified.
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(ComboItems(combo), QStringList({"typed", "first", "second"}));
  EXPECT_EQ(combo->currentText(), "typed");
  EXPECT_TRUE(combo->Modified());

  // A text that matches an entry takes the entry's spelling (as completion does) and moves it
  // to the top.
  combo->SetModified(false);
  combo->setFocus(Qt::TabFocusReason);
  combo->setEditText("SECOND");
  other->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(combo->Modified());
  EXPECT_EQ(ComboItems(combo), QStringList({"second", "typed", "first"}));

  // Modified compares without regard to case; without AutoUpdate nothing is added.
  combo->SetModified(false);
  combo->SetAutoUpdate(false);
  combo->setFocus(Qt::TabFocusReason);
  // "Second" matches the current text without regard to case, so the box is not marked as
  // modified.
  combo->setEditText("Second");
  other->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(combo->Modified());
  combo->setFocus(Qt::TabFocusReason);
  combo->setEditText("new text");
  // "new text" is a change, so Modified is set, but with AutoUpdate off the entries stay the same.
  other->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(combo->Modified());
  EXPECT_EQ(ComboItems(combo), QStringList({"second", "typed", "first"}));

  // Saves pictures of the window in the drop-down style and then in the simple, read-only style.
  SaveArtefact(&window, QStringLiteral("historycombo-dropdown"));
  combo->SetReadOnly(true);
  SaveArtefact(&window, QStringLiteral("historycombo-simple"));
}

TEST_F(HistoryIni, HistoryComboSavesWhenDestroyed)
{
  // "?" is the stored form of a blank entry.
  WriteSection("Server", {{"History0", "kept.example.org"}, {"History1", "?"}});
  {
    THistoryCombo combo;
    combo.SetIniFileName(IniName());
    combo.SetIniSection("Server");
    // Loaded reads the history from the INI file and section set before it, and the "?" comes back
    // as a blank.
    combo.Loaded();
    EXPECT_EQ(ComboItems(&combo), QStringList({"kept.example.org", " "}));
    combo.AddItem("new.example.org");
  }
  // Destroying the box saves its entries: the new one on top, the kept one at 1 and the blank as
  // "?" at 2.
  EXPECT_EQ(Value("Server", "History0"), "new.example.org");
  EXPECT_EQ(Value("Server", "History2"), "?");

  {
    THistoryCombo combo;
    // With the section erased before saving, only the two remaining entries are left as keys.
    combo.SetEraseSection(true);
    combo.LoadFromIni(IniName(), "Server");
    EXPECT_EQ(combo.count(), 3);
    combo.DeleteItem("kept.example.org");
  }
  EXPECT_EQ(Keys("Server"), QStringList({"History0", "History1"}));

  {
    THistoryCombo combo;  // a file that does not exist: names kept, nothing loaded
    combo.LoadFromIni(FDir.filePath("none.ini"), "Server");
    EXPECT_EQ(combo.IniFileName(), FDir.filePath("none.ini"));
    EXPECT_EQ(combo.count(), 0);
    // With no file name, destroying the box writes nothing, so the file is never created.
    combo.SetIniFileName(QString());  // and nothing saved
  }
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("none.ini")));
}

// ---- Combo-box histories --------------------------------------------------------------------

TEST_F(HistoryIni, ComboHistoryLoadSaveAndAdd)
{
  QComboBox combo;
  combo.setEditable(true);
  combo.addItem("before");
  // A missing section leaves the box's item and current text unchanged; a single item gives the
  // simple style.
  LoadComboHistory(IniName(), "Missing", &combo);
  EXPECT_EQ(ComboItems(&combo), QStringList({"before"}));  // a missing section keeps the items
  EXPECT_EQ(combo.currentText(), "before");
  EXPECT_EQ(ComboBoxStyle(&combo), csSimple);  // one item: no drop-down button

  WriteSection("Dest", {{"History0", "/a"}, {"History1", "/b"}, {"History2", "/c"}});
  // The number of visible items also caps how many entries are loaded, so only /a and /b arrive.
  combo.setMaxVisibleItems(2);
  LoadComboHistory(IniName(), "Dest", &combo);
  EXPECT_EQ(ComboItems(&combo), QStringList({"/a", "/b"}));
  EXPECT_EQ(ComboBoxStyle(&combo), csDropDown);

  // "/B" replaces "/b" without regard to case, goes on top and becomes the current text; the cap
  // of 2 keeps two entries.
  AddToComboHistory(&combo, "/B");
  EXPECT_EQ(ComboItems(&combo), QStringList({"/B", "/a"}));
  EXPECT_EQ(combo.currentText(), "/B");
  AddToComboHistory(&combo, "/new");
  EXPECT_EQ(ComboItems(&combo), QStringList({"/new", "/B"}));
  combo.setEditText("/typed");
  // Adds the text in the edit as a new top entry.
  AddComboTextToHistory(&combo);
  EXPECT_EQ(ComboItems(&combo), QStringList({"/typed", "/new"}));
  AddComboHistoryItem(&combo, "/NEW");  // found without regard to case: moves up, new spelling
  EXPECT_EQ(ComboItems(&combo), QStringList({"/NEW", "/typed"}));
  EXPECT_EQ(combo.currentText(), "/NEW");
  // An empty text is ignored, and a null combo box is passed without the test failing.
  AddComboHistoryItem(&combo, "");
  EXPECT_EQ(ComboItems(&combo), QStringList({"/NEW", "/typed"}));
  AddComboHistoryItem(nullptr, "/x");

  // With Erase set and a limit of 1, only History0 is written; saving again without a limit adds
  // "/typed" as History1.
  SaveComboHistory(IniName(), "Dest", true, &combo, 1);
  EXPECT_EQ(Keys("Dest"), QStringList({"History0"}));
  SaveComboHistory(IniName(), "Dest", false, &combo);
  EXPECT_EQ(Value("Dest", "History1"), "/typed");
}
