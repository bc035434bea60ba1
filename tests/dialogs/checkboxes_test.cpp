/*
 * Tests the check combo box and the check group box through their own calls and through simulated
 * mouse and key input. The combo tests build a seven-day box with WeekdayBox, whose item texts
 * hold a long and a short name split by "|". They check the closed text, tooltip, bit-mask and
 * index-set selections, the default item and the behaviour of the open list. The group tests check
 * that the caption check enables or disables the child controls, including ones added later. A
 * last test shows both widgets in two styles and hands the form and the open list to CheckFormLook
 * and SaveArtefact.
 */
#include "dialogs/checkboxes.h"

#include "core/gui/windowutils.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {

// Every item starts unchecked, and index 0 is Monday through index 6 Sunday, so bit n of
// Selected() stands for day n in the tests below.
std::unique_ptr<TCheckComboBox> WeekdayBox(QWidget *Parent = nullptr)
{
  auto box = std::make_unique<TCheckComboBox>(Parent);
  for (const char *day : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr",
                          "Saturday|Sa", "Sunday|Su"})
    box->AddChecked(QString::fromUtf8(day), false);
  return box;
}

// A shown form that holds a weekday box.
struct TShownBox {
  QWidget Form;
  // Form is declared before Box so it exists when Box takes it as parent; members are destroyed in
  // reverse order, so the unique_ptr deletes the box while Form is still alive.
  std::unique_ptr<TCheckComboBox> Box = WeekdayBox(&Form);

  TShownBox()
  {
    // The layout is owned by Form and places the box so that it can be shown and clicked.
    auto *layout = new QVBoxLayout(&Form);
    layout->addWidget(Box.get());
    Form.show();
  }
};

// Waits until the open list of Box is shown (or the deadline passes).
bool ListShown(TCheckComboBox &Box)
{
  // qWaitFor keeps processing events until the list is visible or 10000 ms pass, and returns false
  // on timeout.
  return QTest::qWaitFor([&Box] { return Box.view()->isVisible(); }, 10000);
}

}  // namespace

TEST(CheckComboBox, ClosedBoxShowsShortNamesTipTheLongOnes)
{
  auto box = WeekdayBox();
  box->SetHintPrefix(QStringLiteral("Days: "));
  // With nothing checked the closed text is a lone leading space; the hint prefix appears only in
  // the tooltip.
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" "));
  box->SetChecked(0, true);
  box->SetChecked(1, true);
  // Short names follow the leading space, joined by commas without spaces, while the tooltip uses
  // the long names.
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Mo,Tu"));
  EXPECT_EQ(box->toolTip(), QStringLiteral("Days: Monday,Tuesday"));
  EXPECT_EQ(box->CheckedCount(), 2);

  // A fixed text replaces the names; an item without "|" is its own short name.
  box->SetCaption(QStringLiteral("Weekdays"));
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Weekdays"));
  // An empty caption switches the closed text back to the list of checked names.
  box->SetCaption(QString());
  // The plain QComboBox addItem appends index 7, which starts unchecked.
  box->addItem(QStringLiteral("Holiday"));
  EXPECT_FALSE(box->IsChecked(7));
  box->SetChecked(7, true);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Mo,Tu,Holiday"));
  EXPECT_EQ(box->GetLongString(7), QStringLiteral("Holiday"));
  EXPECT_EQ(box->GetShortString(1), QStringLiteral("Tu"));
  // Index 8 is past the last item, so the long name is an empty string.
  EXPECT_EQ(box->GetLongString(8), QString());
}

TEST(CheckComboBox, SetCheckedReportsAndIgnoresOutOfRange)
{
  auto box = WeekdayBox();
  int clicks = 0;
  box->OnCheckClick = [&](TCheckComboBox *Sender) {
    EXPECT_EQ(Sender, box.get());
    ++clicks;
  };
  // Both -1 and 7 lie outside the seven items: no callback fires and nothing changes.
  box->SetChecked(-1, true);
  box->SetChecked(7, true);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(box->IsChecked(-1));
  EXPECT_FALSE(box->IsChecked(7));
  box->SetChecked(6, true);
  EXPECT_EQ(clicks, 1);
  // CheckAll changes every item without firing OnCheckClick, so the count stays at 1.
  box->CheckAll(true);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(box->CheckedCount(), 7);
  box->CheckAll(false);
  EXPECT_EQ(box->CheckedCount(), 0);
}

TEST(CheckComboBox, ItemHeightFollowsTheScale)
{
  QWidget form;
  auto box = WeekdayBox(&form);
  const int height = box->ItemHeight();
  // Scaling from 96 to 144 dpi multiplies the item height by 1.5, e.g. 20 becomes MulDiv(20, 144,
  // 96) = 30.
  ScaleOwnerDrawCombos(&form, 96, 144);
  EXPECT_EQ(box->ItemHeight(), MulDiv(height, 144, 96));
}

TEST(CheckComboBox, OneRuleForChecked)
{
  auto box = WeekdayBox();
  box->setItemData(2, Qt::PartiallyChecked, Qt::CheckStateRole);
  // An integer 1 is stored rather than the enum, to check that only the value Qt::Checked counts
  // as checked.
  box->setItemData(3, 1, Qt::CheckStateRole);  // not Qt::Checked (2)
  box->SetChecked(4, true);
  EXPECT_FALSE(box->IsChecked(2));
  EXPECT_FALSE(box->IsChecked(3));
  // 0x10 has only bit 4 set, which is Friday, item 4.
  EXPECT_EQ(box->Selected(), 0x10u);
  TSelected expected;
  expected[4] = true;
  EXPECT_EQ(box->SelectedIndexes(), expected);
  EXPECT_EQ(box->CheckedCount(), 1);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Fr"));
}

TEST(CheckComboBox, DefaultItemWhenNoneIsChecked)
{
  auto box = WeekdayBox();
  box->SetDefaultIndex(0);
  // Reading the selection changes nothing ...
  EXPECT_EQ(box->Selected(), 0u);
  EXPECT_TRUE(box->SelectedIndexes().none());
  EXPECT_FALSE(box->IsChecked(0));
  // ... the next recalculation checks the default item.
  EXPECT_EQ(box->CheckedCount(), 1);
  EXPECT_TRUE(box->IsChecked(0));
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Mo"));

  // A new default index unchecks the old default item.
  box->SetDefaultIndex(2);
  EXPECT_FALSE(box->IsChecked(0));
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" We"));

  // Writing an empty selection brings the default back at the next recalculation.
  box->SetSelected(0x3);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Mo,Tu"));
  box->SetSelected(0);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" We"));
}

TEST(CheckComboBox, SelectionSetsCoverTheirRanges)
{
  struct Case {
    int items;
  } cases[] = {{5}, {40}, {300}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.items);
    TCheckComboBox box;
    for (int i = 0; i < c.items; ++i)
      box.AddChecked(QStringLiteral("Day %1|%1").arg(i + 1), i >= 32);
    box.SetSelected(0xFFFFFFFFu);
    for (int i = 0; i < c.items; ++i)
      EXPECT_TRUE(box.IsChecked(i)) << i;  // items from 32 on kept their state
    // With 5 items the mask is (1 << 5) - 1 = 0x1F; with 40 or 300 items all 32 bits are set.
    EXPECT_EQ(box.Selected(), c.items >= 32 ? 0xFFFFFFFFu : (1u << c.items) - 1);
    box.SetSelected(0x5);
    EXPECT_EQ(box.Selected(), 0x5u);
    // 0x5 checks items 0 and 2 and clears the rest below 32; with 40 items the count is 2 + 8 =
    // 10.
    EXPECT_EQ(box.CheckedCount(), 2 + qMax(0, c.items - 32));

    TSelected set;
    set[1] = set[39] = set[255] = true;
    box.SetSelectedIndexes(set);
    TSelected expected;
    // Only indexes that exist are expected, so with 40 items index 255 stays false.
    for (int i = 0; i < qMin(c.items, 256); ++i)
      expected[size_t(i)] = set[size_t(i)];
    EXPECT_EQ(box.SelectedIndexes(), expected);
    // Item 299 exists only in the 300-item case and keeps its initial checked state.
    EXPECT_EQ(box.IsChecked(299), c.items > 299);  // beyond 256: kept
    // Of the set, only index 1 falls below 32, giving mask 0x2.
    EXPECT_EQ(box.Selected(), 0x2u);
  }
}

TEST(CheckComboBox, WritingTheSelectionRepaintsTheClosedBox)
{
  auto box = WeekdayBox();
  box->SetChecked(0, true);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Mo"));
  TSelected set;
  set[1] = true;
  box->SetSelectedIndexes(set);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Tu"));
  EXPECT_EQ(box->toolTip(), QStringLiteral("Tuesday"));
  // The same set again changes nothing.
  box->SetSelectedIndexes(set);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Tu"));

  // What the closed box shows on the screen changes with it.
  box->resize(160, box->sizeHint().height());
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  const QImage before = box->grab().toImage();
  set[3] = true;
  box->SetSelectedIndexes(set);
  EXPECT_NE(box->grab().toImage(), before);
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Tu,Th"));
}

TEST(CheckComboBox, OpenListTogglesAndStaysOpen)
{
  TShownBox shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.Form));
  TCheckComboBox *box = shown.Box.get();
  int clicks = 0;
  box->OnCheckClick = [&clicks](TCheckComboBox *) { ++clicks; };

  // Init may be called before each showing: the list is still watched once.
  for (int i = 0; i < 3; ++i) {
    box->Init();
    box->showPopup();
    ASSERT_TRUE(ListShown(*box));
    box->hidePopup();
  }
  box->showPopup();
  ASSERT_TRUE(ListShown(*box));
  QAbstractItemView *list = box->view();
  const int current = box->currentIndex();

  // Clicking the centre of row 2 toggles that item, fires the callback once and leaves the list
  // open.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(box->model()->index(2, 0)).center());
  EXPECT_TRUE(box->IsChecked(2));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(list->isVisible());

  // The click made row 2 current, so Down moves to row 3, and each Space toggles it.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_TRUE(box->IsChecked(3));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_FALSE(box->IsChecked(3));
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" We"));

  // Enter closes the list; the box's current item stays.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 10000));
  EXPECT_EQ(box->currentIndex(), current);
  // 0x4 is bit 2, Wednesday, the only item left checked.
  EXPECT_EQ(box->Selected(), 0x4u);
}

TEST(CheckComboBox, ClosingWithNothingCheckedBringsTheDefault)
{
  TShownBox shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.Form));
  TCheckComboBox *box = shown.Box.get();
  box->SetDefaultIndex(4);
  // A new default index comes in at the next recalculation, beside what is checked.
  box->SetChecked(1, true);
  // The recalculation after checking Tuesday adds the default Friday beside it.
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Tu,Fr"));
  box->showPopup();
  ASSERT_TRUE(ListShown(*box));
  QAbstractItemView *list = box->view();
  // The user may uncheck every item while the list is open ...
  for (const int row : {1, 4})
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(box->model()->index(row, 0)).center());
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" "));
  // ... closing it brings the default item back.
  box->hidePopup();
  EXPECT_EQ(box->ClosedText(), QStringLiteral(" Fr"));
}

// ---- The check group box --------------------------------------------------------------------

TEST(CheckGroupBox, CaptionCheckEnablesEveryControl)
{
  TCheckGroupBox group;
  int clicks = 0;
  // OnCheckClick fires on every SetChecked, including one that repeats the current state.
  group.OnCheckClick = [&](TCheckGroupBox *Sender) {
    EXPECT_EQ(Sender, &group);
    ++clicks;
  };
  group.SetCaption(QStringLiteral("Send mail"));
  EXPECT_EQ(group.Caption(), QStringLiteral("Send mail"));
  EXPECT_FALSE(group.Checked());
  // A child created while the group is unchecked is disabled at once.
  auto *early = new QLineEdit(&group);
  EXPECT_FALSE(early->isEnabled());

  group.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(early->isEnabled());
  auto *ownDisabled = new QCheckBox(&group);
  // A control disabled by its own call must not be enabled by the group later.
  ownDisabled->setEnabled(false);

  group.SetChecked(false);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(early->isEnabled());
  // Added while unchecked: disabled at once, and enabled with the group.
  auto *late = new QLabel(QStringLiteral("added later"), &group);
  // The nested widget checks that the rule reaches grandchildren too.
  auto *nested = new QWidget(&group);
  auto *deep = new QLineEdit(nested);
  EXPECT_FALSE(late->isEnabled());
  EXPECT_FALSE(deep->isEnabled());

  group.SetChecked(true);
  EXPECT_TRUE(late->isEnabled());
  EXPECT_TRUE(deep->isEnabled());
  // A control disabled on its own stays so.
  EXPECT_FALSE(ownDisabled->isEnabled());
  group.SetChecked(true);
  // Setting the same state again still counts as a click.
  EXPECT_EQ(clicks, 3);
}

TEST(CheckGroupBox, UserClickOnTheCaption)
{
  QWidget form;
  auto *layout = new QVBoxLayout(&form);
  auto *group = new TCheckGroupBox(&form);
  group->SetCaption(QStringLiteral("Send mail"));
  auto *inner = new QVBoxLayout(group);
  auto *edit = new QLineEdit(group);
  inner->addWidget(edit);
  layout->addWidget(group);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  int clicks = 0;
  group->OnCheckClick = [&clicks](TCheckGroupBox *) { ++clicks; };
  // The group needs focus so that Space toggles its caption check as a user would.
  group->setFocus();
  QTest::keyClick(group, Qt::Key_Space);
  EXPECT_TRUE(group->Checked());
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(clicks, 1);
}

TEST(CheckBoxesLook, InBothStyles)
{
  // InBothStyles runs the body once per style and passes a suffix that keeps the stored names
  // apart.
  InBothStyles([](const QString &Suffix) {
    QDialog form;
    form.setObjectName(QStringLiteral("CheckBoxesForm"));
    auto *layout = new QVBoxLayout(&form);
    auto box = WeekdayBox(&form);
    box->setObjectName(QStringLiteral("cbDays"));
    // 0x15 sets bits 0, 2 and 4: Monday, Wednesday and Friday.
    box->SetSelected(0x15);
    layout->addWidget(box.get());
    auto *group = new TCheckGroupBox(&form);
    group->setObjectName(QStringLiteral("gbMail"));
    group->SetCaption(QStringLiteral("Send a mail after the backup"));
    auto *inner = new QVBoxLayout(group);
    auto *address = new QLineEdit(QStringLiteral("ann@example.org"), group);
    address->setObjectName(QStringLiteral("edAddress"));
    inner->addWidget(address);
    layout->addWidget(group);
    auto *off = new TCheckGroupBox(&form);
    off->setObjectName(QStringLiteral("gbOff"));
    off->SetCaption(QStringLiteral("Unchecked group"));
    auto *offInner = new QVBoxLayout(off);
    auto *offBox = new QCheckBox(QStringLiteral("A disabled option"), off);
    offBox->setObjectName(QStringLiteral("cbOption"));
    offInner->addWidget(offBox);
    layout->addWidget(off);
    // Checking after the children exist enables the address field, while the other group and its
    // option stay disabled.
    group->SetChecked(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    CheckFormLook(form, QStringLiteral("checkboxes") + Suffix);

    // The open list.
    box->showPopup();
    ASSERT_TRUE(ListShown(*box));
    // The open list lives in its own popup window, so that window is saved rather than the form.
    SaveArtefact(box->view()->window(), QStringLiteral("checkcombo-list") + Suffix);
    box->hidePopup();
  });
}
