/*
 * Tests three forms: the pop-up TListSelectDialog, the TSelectDialog question with answer buttons
 * and an option box, and the TSelectFromListDialog list editor. Modal forms are driven by
 * TModalDriver, which gets a list of actions and runs them one per form as each form appears; an
 * action inspects the form, clicks or types, and closes it, and Execute then returns the result.
 * SelectDialogTest points the screen-reader bus at a nonexistent path in SetUp so start-up finds
 * no service, and clears it in TearDown. Several tests save a picture of the form with
 * SaveArtefact.
 */
#include "dialogs/selectdlg.h"

#include "dialogs/mnemonics.h"

#include "core/gui/screenreader.h"
#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mnemonics.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <optional>

namespace {

// The answer of the next EditString form: types Text and presses OK, or cancels.
TModalDriver::TAction EditStringAnswer(std::optional<QString> Text,
                                       QString *ShownText = nullptr)
{
  // The lambda copies Text and ShownText, so it can run after this function returns. A null
  // ShownText records nothing, and an empty optional cancels instead of typing.
  return [Text, ShownText](QWidget *Modal) {
    auto *dialog = qobject_cast<TInputStringDialog *>(Modal);
    // An ASSERT inside a void lambda only leaves the action; the object name in the message shows
    // which form appeared instead.
    ASSERT_NE(dialog, nullptr) << Modal->objectName().toStdString();
    // Read before setText, so ShownText holds the text the form opened with, which is the current
    // entry when changing one.
    if (ShownText)
      *ShownText = dialog->TextFeld->text();
    if (!Text) {
      dialog->CancelBtn->click();
      return;
    }
    dialog->TextFeld->setText(*Text);
    dialog->OKBtn->click();
  };
}

// Item texts in row order, which for a sorted list is the order shown.
QStringList ListTexts(const QListWidget *List)
{
  QStringList texts;
  for (int i = 0; i < List->count(); ++i)
    texts << List->item(i)->text();
  return texts;
}

}  // namespace

// ---- The pop-up list ------------------------------------------------------------------------

TEST(ListSelectDialog, EntriesReportTheirNumberNotTheirPosition)
{
  TListSelectDialog list;
  ASSERT_TRUE(list.Sorted());
  list.Add(QStringLiteral("pear"));             // number 0
  list.Add(QStringLiteral("Apple"));            // number 1
  list.AddItem(QStringLiteral("cherry"), 1252);  // number given
  // AddList appends each text with the prefix. Without a given number an entry gets the count of
  // entries added before it: pear 0, Apple 1, cherry 2 but given 1252, "x: b" 3, "x: a" 4, which
  // the values below confirm.
  list.AddList({QStringLiteral("b"), QStringLiteral("a")}, QStringLiteral("x: "));
  // Sorted without regard to case.
  EXPECT_EQ(QStringList({list.GetItem(0), list.GetItem(1), list.GetItem(2), list.GetItem(3),
                         list.GetItem(4)}),
            QStringList({"Apple", "cherry", "pear", "x: a", "x: b"}));
  EXPECT_EQ(QList<int>({list.GetValue(0), list.GetValue(1), list.GetValue(2), list.GetValue(3),
                        list.GetValue(4)}),
            QList<int>({1, 1252, 0, 4, 3}));
  // An index past the last entry gives an empty string rather than failing.
  EXPECT_EQ(list.GetItem(5), QString());

  QList<int> chosen;
  // The callback gets the entry's number, not its row, so clicking row 1 ("cherry") reports 1252.
  list.SetOnSelect([&chosen](int AIndex) { chosen << AIndex; });
  list.ShowList(QPoint(100, 100), 0);
  ASSERT_TRUE(list.isVisible());
  QListWidget *box = list.lbSelect;
  // Mouse events go to the viewport, so the click is aimed at the centre of row 1's rectangle
  // there.
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(1)).center());
  EXPECT_EQ(chosen, QList<int>({1252}));
  EXPECT_FALSE(list.isVisible());

  // Enter chooses the selected entry; Escape closes without a choice.
  list.ShowList(QPoint(100, 100), 0);
  // Row 2 is "pear", whose number is 0.
  box->setCurrentRow(2);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(chosen, QList<int>({1252, 0}));
  EXPECT_FALSE(list.isVisible());
  list.ShowList(QPoint(100, 100), 0);
  // Escape hides the list without calling the callback, so chosen keeps its two entries.
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(chosen.size(), 2);
  EXPECT_FALSE(list.isVisible());
}

TEST(ListSelectDialog, AssignKeepsNumbersAndSelects)
{
  TListSelectDialog list;
  // Unsorted, so the entries keep the order given and row 1 is the 1252 entry.
  list.SetSorted(false);
  // The last argument is the row to select, checked just below.
  list.Assign(TCodePageList{{" Automatic", 0}, {"ANSI - Latin I - (1252)", 1252},
                            {"OEM - (850)", 850}},
              1);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.lbSelect->currentRow(), 1);
  EXPECT_EQ(list.GetValue(2), 850);
  // A negative index selects nothing.
  list.Assign(TSelectItems{{"one", 7}}, -1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.lbSelect->currentRow(), -1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ListSelectDialog, SizeFollowsEntriesAndLimits)
{
  TListSelectDialog list;
  // Forty entries, "Entry 00" to "Entry 39", with the number padded to two digits.
  for (int i = 0; i < 40; ++i)
    list.Add(QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0')));
  // The expected heights rest on ItemHeight; if the font makes entries taller, the test stops here
  // instead of failing on sizes.
  ASSERT_EQ(list.EntryHeight(), TListSelectDialog::ItemHeight)
      << "the test font is taller than the design's entries";

  // A maximum height of 300 caps the list, which then scrolls; 0 leaves the height to the entries,
  // giving 686 for forty of them.
  list.ShowList(QPoint(50, 50), 300);
  EXPECT_EQ(list.height(), 300);  // scrolls
  list.hide();
  list.ShowList(QPoint(50, 50), 0);
  EXPECT_EQ(list.height(), 686);
  const int widest = list.lbSelect->fontMetrics().horizontalAdvance(QStringLiteral("Entry 00"));
  // Without a set width the list is at least the widest text plus 22 pixels.
  EXPECT_GE(list.width(), widest + 22);
  list.hide();

  // A minimum width counts when it exceeds the widest entry by more than 11 pixels.
  list.SetWidth(widest + 11);
  list.ShowList(QPoint(50, 50), 0);
  // widest + 11 is not more than 11 pixels past the widest entry, so the automatic widest + 22 is
  // kept.
  EXPECT_EQ(list.width(), widest + 22);
  list.hide();
  // One pixel more and the set width is used as it stands, even though it is narrower than widest
  // + 22.
  list.SetWidth(widest + 12);
  list.ShowList(QPoint(50, 50), 0);
  EXPECT_EQ(list.width(), widest + 12);
  list.hide();
  list.SetWidth(400);
  list.ShowList(QPoint(50, 50), 0);
  EXPECT_EQ(list.width(), 400);
  // A selected row makes the saved picture show the highlight.
  list.lbSelect->setCurrentRow(2);
  SaveArtefact(&list, QStringLiteral("listselect"));
  list.hide();

  // An empty list is not shown.
  list.Clear();
  // ShowList does not show the pop-up when it holds no entries.
  list.ShowList(QPoint(50, 50), 0);
  EXPECT_FALSE(list.isVisible());
}

TEST(ListSelectDialog, ChoiceIsMarkedInTheActiveStyle)
{
  TListSelectDialog list;
  // The unselected row must show the palette's ToolTipBase colour; the light style marks the
  // chosen row with a fixed TColor.
  list.SetBakColor(clInfoBk);
  list.AddList({QStringLiteral("one"), QStringLiteral("two")}, QString());
  list.lbSelect->setCurrentRow(1);
  const auto colourAt = [&list](int Row) {
    const QRect rect = list.lbSelect->visualItemRect(list.lbSelect->item(Row));
    const QImage image = list.lbSelect->viewport()->grab().toImage();
    // Samples near the right end of the row at mid-height, away from the text, so the pixel is
    // only background or highlight.
    return image.pixelColor(rect.right() - 2, rect.center().y());
  };
  list.ShowList(QPoint(10, 10), 0);
  EXPECT_EQ(colourAt(1), TColorToQColor(0xF0CAA6));
  EXPECT_EQ(colourAt(0), QApplication::palette().color(QPalette::ToolTipBase));
  list.hide();

  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  // Without the dark style the colour checks that follow would compare against the wrong palette,
  // so the test stops here.
  ASSERT_TRUE(ApplyDarkMode(true));
  QApplication::processEvents();  // the new palette reaches existing widgets
  list.ShowList(QPoint(10, 10), 0);
  // The highlight of the window's state (active or not).
  const QColor marked = colourAt(1);
  // The test does not activate the pop-up, so either highlight is accepted.
  EXPECT_TRUE(marked == DarkPalette().color(QPalette::Active, QPalette::Highlight) ||
              marked == DarkPalette().color(QPalette::Inactive, QPalette::Highlight))
      << marked.name().toStdString();
  EXPECT_EQ(colourAt(0), DarkPalette().color(QPalette::ToolTipBase));
  SaveArtefact(&list, QStringLiteral("listselect-dark"));
  list.hide();
  // Switches dark mode off again so later tests see the light palette.
  ApplyDarkMode(false);
}

// ---- The question with answer buttons -------------------------------------------------------

namespace {

class SelectDialogTest : public ::testing::Test {
 protected:
  // No screen reader unless a test says so.
  void SetUp() override
  {
    SetScreenReaderBusAddress(QStringLiteral("unix:path=/nonexistent/qy-test-a11y"));
  }
  void TearDown() override { SetScreenReaderBusAddress(QString()); }

  // Runs Execute with Action on the shown form; gives the result.
  static int Run(TSelectDialog &Dialog, const QStringList &Buttons, const QString &Option,
                 int PreSelection, const std::function<void(TSelectDialog &)> &Action,
                 const QString &Caption = QStringLiteral("Which one?"),
                 TFontStyles Styles = TFontStyles())
  {
    // The action runs while Execute is modal. If it leaves the form open, reject() closes it, so
    // Execute always returns and the test cannot hang.
    TModalDriver driver({[&](QWidget *Modal) {
      auto *dialog = qobject_cast<TSelectDialog *>(Modal);
      // The form shown must be the very dialog passed in, not some other modal form.
      ASSERT_EQ(dialog, &Dialog);
      Action(*dialog);
      if (dialog->isVisible())
        dialog->reject();
    }});
    // Fixed position, no title and a confirmation type. Buttons, Option, PreSelection, Caption and
    // Styles come from the caller, and the return is the result the form closed with.
    return Dialog.Execute(QPoint(40, 40), QString(), Caption, mtConfirmation, Styles, Buttons,
                          Option, 0, PreSelection, QString());
  }
};

// The control the tab key goes to from Widget.
QWidget *NextTabStop(QWidget *Widget)
{
  // Walks the focus chain and skips windows, widgets without tab focus and widgets hidden within
  // their window; if none qualifies it ends back at Widget.
  QWidget *next = Widget->nextInFocusChain();
  while (next != Widget && (next->isWindow() || !(next->focusPolicy() & Qt::TabFocus) ||
                            !next->isVisibleTo(next->window())))
    next = next->nextInFocusChain();
  return next;
}

// The answers of Trovik's end-action question.
QStringList EndActionAnswers()
{
  return {"Only backup",     "Backup + Standby", "Backup + Hibernate",
          "Backup + Logoff", "Backup + Restart", "Backup + Shutdown"};
}

// Gives "Answer 0" to "Answer Count-1"; a Count of 0 gives an empty list.
QStringList Answers(int Count)
{
  QStringList answers;
  for (int i = 0; i < Count; ++i)
    answers << QStringLiteral("Answer %1").arg(i);
  return answers;
}

}  // namespace

TEST_F(SelectDialogTest, ButtonsThreePerRowCancelAtTheRight)
{
  // Buttons fill rows of three from the left, but the last row is right-aligned so that Cancel
  // always ends in column 2; for example 4 answers plus Cancel sit in columns 0, 1, 2 and then 1,
  // 2.
  struct Case {
    int answers;
    QList<int> rows;  // row of each button, the cancel button last
    QList<int> cols;  // column (0..2) of each button
  } cases[] = {
      {5, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 1, 2}},
      {4, {0, 0, 0, 1, 1}, {0, 1, 2, 1, 2}},
      {3, {0, 0, 0, 1}, {0, 1, 2, 2}},
      {1, {0, 0}, {1, 2}},
      {0, {0}, {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answers);
    TSelectDialog dialog;
    Run(dialog, Answers(c.answers), QString(), 0, [&](TSelectDialog &d) {
      ASSERT_EQ(d.Buttons.size(), c.answers + 1);
      const QPushButton *first = d.Buttons.first();
      // The column step is the distance between the first two buttons when their columns differ.
      // Only the lone Cancel button of the 0-answer case takes the fallback, its width plus 5.
      const int columnStep = d.Buttons.size() > 1 && c.cols[1] != c.cols[0]
                                 ? d.Buttons[1]->x() - first->x()
                                 : first->width() + 5;
      // x0 is where column 0 would begin, worked back from the first button's column; for 1 answer
      // the first button is in column 1, so x0 is one step to its left.
      const int x0 = first->x() - c.cols[0] * columnStep;
      for (int i = 0; i < d.Buttons.size(); ++i) {
        const QPushButton *button = d.Buttons[i];
        EXPECT_EQ(button->x(), x0 + c.cols[i] * columnStep) << "button " << i;
        // Rows are checked only as below the first button or not, not by exact height.
        EXPECT_EQ(button->y() > first->y(), c.rows[i] > c.rows[0]) << "button " << i;
        // Short answers keep the designed width of 105, scaled to the form.
        EXPECT_EQ(button->width(), ScaleForForm(105, &d));
      }
      // The buttons end 10 pixels before the right edge, the last row inside the form.
      EXPECT_EQ(d.Buttons.last()->geometry().right() + 1, d.width() - ScaleForForm(10, &d));
      EXPECT_LT(d.Buttons.last()->geometry().bottom(), d.height());
      EXPECT_EQ(WithoutMnemonic(d.Buttons.last()->text()), QStringLiteral("Cancel"));
      if (c.answers == 5)
        SaveArtefact(&d, QStringLiteral("select-5"));
    });
  }
}

// Answers longer than the asked width widen all buttons alike, so no text is cut and the rows
// stay inside the form.
TEST_F(SelectDialogTest, ButtonsAreAsWideAsTheirLongestText)
{
  const QStringList answers = EndActionAnswers();
  TSelectDialog dialog;
  Run(dialog, answers, QStringLiteral("Terminate all running programs before starting backups"), 0,
      [&](TSelectDialog &d) {
        ASSERT_EQ(d.Buttons.size(), answers.size() + 1);
        // needed is the widest size hint of all buttons, Cancel included; every button must be the
        // larger of needed and the scaled 105.
        int needed = 0;
        for (const QPushButton *button : d.Buttons)
          needed = qMax(needed, button->sizeHint().width());
        for (const QPushButton *button : d.Buttons) {
          EXPECT_EQ(button->width(), qMax(needed, ScaleForForm(105, &d)))
              << button->text().toStdString();
          EXPECT_GE(button->x(), 0);
          EXPECT_LE(button->geometry().right(), d.width());
        }
        // The first row's three buttons must not overlap: each starts right of the previous
        // button's right edge.
        for (int i = 1; i < 3; ++i)
          EXPECT_GT(d.Buttons[i]->x(), d.Buttons[i - 1]->geometry().right());
        SaveArtefact(&d, QStringLiteral("select-end-actions"));
      });
  // With a larger font the texts outgrow the designed width.
  TSelectDialog large;
  // Doubling the point size makes the texts wider than the scaled 105, so the buttons must widen.
  QFont font = large.font();
  font.setPointSize(font.pointSize() * 2);
  large.setFont(font);
  Run(large, answers, QString(), 0, [&](TSelectDialog &d) {
    for (const QPushButton *button : d.Buttons)
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    EXPECT_GT(d.Buttons.first()->width(), ScaleForForm(105, &d));
  });
}

TEST_F(SelectDialogTest, PreSelectionSetsFocusAndCheckBox)
{
  // A value of 256 or more ticks the box, and the rest picks the focused button: 257 focuses
  // button 1 with the box ticked. -1, and indexes at or past the answer count, focus Cancel, which
  // is index 3 with three answers.
  struct Case {
    int preSelection;
    int focus;  // index of the focused button
    bool checked;
  } cases[] = {
      {256 + 1, 1, true}, {1, 1, false},  {0, 0, false},   {-1, 3, false},
      {3, 3, false},      {256, 0, true}, {4, 3, false},  // beyond the answers: cancel
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.preSelection);
    TSelectDialog dialog;
    Run(dialog, Answers(3), QStringLiteral("Remember"), c.preSelection, [&](TSelectDialog &d) {
      EXPECT_EQ(d.focusWidget(), d.Buttons[c.focus]);
      EXPECT_EQ(d.cbOption->isChecked(), c.checked);
    });
  }
}

// Every answer, Cancel and the option box have letters of their own.
TEST_F(SelectDialogTest, AnswersAndTheBoxHaveLettersOfTheirOwn)
{
  const QStringList answers = EndActionAnswers();
  TSelectDialog dialog;
  Run(dialog, answers, QStringLiteral("Terminate all running programs before starting backups"), 0,
      [&](TSelectDialog &d) {
        // Every button and the option box must have a letter, and none may repeat a letter already
        // seen.
        QList<QAbstractButton *> controls(d.Buttons.begin(), d.Buttons.end());
        controls << d.cbOption;
        QSet<QChar> letters;
        for (const QAbstractButton *control : controls) {
          // A null letter means the text has no marked letter.
          const QChar letter = MnemonicOf(control->text());
          EXPECT_FALSE(letter.isNull()) << control->text().toStdString();
          EXPECT_FALSE(letters.contains(letter)) << control->text().toStdString();
          letters.insert(letter);
        }
      });
}

TEST_F(SelectDialogTest, ResultIsTheAnswerPlus256ForTheBox)
{
  // Each case sets the box and then closes the form in its own way. Any kind of cancelling gives
  // -1 even with the box ticked, while an answer gives its index plus 256 when ticked: answer 2
  // gives 258. With pre-selection 1, Return on the focused button gives 1.
  struct Case {
    const char *name;
    bool check;
    std::function<void(TSelectDialog &)> close;
    int result;
  } cases[] = {
      {"answer 2 checked", true, [](TSelectDialog &d) { d.Buttons[2]->click(); }, 258},
      {"answer 0", false, [](TSelectDialog &d) { d.Buttons[0]->click(); }, 0},
      {"escape", true, [](TSelectDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, -1},
      {"cancel button", true, [](TSelectDialog &d) { d.Buttons.last()->click(); }, -1},
      {"close box", true, [](TSelectDialog &d) { d.close(); }, -1},
      {"enter on focus", false, [](TSelectDialog &d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }, 1},
      // The box ticked by a click (which takes the focus), then Return: the start answer.
      {"return after the box", false,
       [](TSelectDialog &d) {
         // The click moves the focus to the box only once the window is active, hence the wait.
         d.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
         // Clicks 4 pixels in from the left at mid-height, on the box's indicator, which ticks it.
         QTest::mouseClick(d.cbOption, Qt::LeftButton, {}, QPoint(4, d.cbOption->height() / 2));
         ASSERT_EQ(d.focusWidget(), d.cbOption);
         // Return on the box still closes with the pre-selected answer 1, and the click added 256.
         QTest::keyClick(d.cbOption, Qt::Key_Return);
       },
       1 + 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TSelectDialog dialog;
    const int result = Run(dialog, Answers(3), QStringLiteral("Remember"), 1,
                           [&](TSelectDialog &d) {
                             d.cbOption->setChecked(c.check);
                             c.close(d);
                           });
    EXPECT_EQ(result, c.result);
    // Once Execute has returned the Buttons list is empty, so the buttons can be reached only from
    // inside an action.
    EXPECT_TRUE(dialog.Buttons.isEmpty());  // freed after the run
  }
  // Without an option text the box is hidden and never reported.
  TSelectDialog dialog;
  // A pre-selection of 257 would tick the box, but with no option text the result is only the
  // answer index 1.
  EXPECT_EQ(Run(dialog, Answers(2), QString(), 256 + 1,
                [](TSelectDialog &d) {
                  EXPECT_FALSE(d.cbOption->isVisible());
                  d.Buttons[1]->click();
                }),
            1);
}

TEST_F(SelectDialogTest, WideBoldCaptionWidensTheForm)
{
  TSelectDialog plain;
  int designWidth = 0;
  Run(plain, Answers(2), QString(), 0, [&](TSelectDialog &d) { designWidth = d.width(); });
  // With two answers the form is still 70 plus three scaled button widths, so it does not narrow
  // for fewer than three answers.
  EXPECT_EQ(designWidth, ScaleForForm(70, &plain) + 3 * ScaleForForm(105, &plain));

  TFontStyles bold;
  bold.Include(fsBold);
  QStringList groups;
  for (int i = 1; i <= 12; ++i)
    groups << QStringLiteral("Backup group %1").arg(i);
  // One explicit line break, then a long comma-joined list that has to wrap.
  const QString caption =
      QStringLiteral("Start configured backups as a different user:\r\n") + groups.join(", ");
  TSelectDialog dialog;
  Run(
      dialog, Answers(6), QStringLiteral("Terminate all running programs before starting backups"),
      0,
      [&](TSelectDialog &d) {
        EXPECT_TRUE(d.stCaption->font().bold());
        EXPECT_GT(d.width(), designWidth);
        // The text is not cut: the label holds it, and the form holds the label.
        EXPECT_GE(d.stCaption->width(), d.stCaption->sizeHint().width());
        EXPECT_GE(d.stCaption->height(), d.stCaption->sizeHint().height());
        EXPECT_LE(d.stCaption->geometry().right(), d.width());
        // Wrapping adds no line break to the label's text; the one \n is the one in the caption.
        EXPECT_EQ(d.stCaption->text().count(QLatin1Char('\n')), 1);
        // The option box lies between the caption's bottom and the first row of buttons.
        EXPECT_GE(d.cbOption->y(), d.stCaption->geometry().bottom());
        EXPECT_LT(d.cbOption->geometry().bottom(), d.Buttons.first()->y());
        SaveArtefact(&d, QStringLiteral("select-bold"));
      },
      caption, bold);
}

TEST_F(SelectDialogTest, CaptionAndIconFollowTheType)
{
  // Each type gives its own title and an icon. mtCustom has no title of its own, so the window
  // shows the application display name, and it has no icon.
  struct Case {
    TMsgDlgType type;
    const char *title;
    bool icon;
  } cases[] = {
      {mtWarning, "Warning", true},         {mtError, "Error", true},
      {mtInformation, "Information", true}, {mtConfirmation, "Confirm", true},
      {mtCustom, "", false},
  };
  // The display name that the mtCustom case falls back to.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Trovik"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    TSelectDialog dialog;
    // Checks the title and icon of the shown form and then rejects it, so Execute returns.
    TModalDriver driver({[&](QWidget *Modal) {
      EXPECT_EQ(Modal->windowTitle(), *c.title ? QString::fromLatin1(c.title)
                                               : QStringLiteral("Trovik"));
      EXPECT_EQ(dialog.imgIcon->isVisible(), c.icon);
      dialog.reject();
    }});
    dialog.Execute(DefaultPos, QString(), QStringLiteral("Text"), c.type, TFontStyles(), {"A"},
                   QString());
  }
  // A given title wins, and so does a given text of the last button.
  TModalDriver driver({[](QWidget *Modal) {
    auto *dialog = qobject_cast<TSelectDialog *>(Modal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quillory"));
    EXPECT_EQ(WithoutMnemonic(dialog->Buttons.last()->text()), QStringLiteral("Close"));
    dialog->Buttons[0]->click();
  }});
  // Clicking answer 0 makes ExecuteSelectDialog return 0.
  EXPECT_EQ(ExecuteSelectDialog(QStringLiteral("Quillory"), QStringLiteral("Text"), mtWarning,
                                TFontStyles(), {"A", "B"}, QString(), 150, 0,
                                QStringLiteral("Close")),
            0);
}

TEST_F(SelectDialogTest, ScreenReaderStartsAtTheCaption)
{
  TSelectDialog dialog;
  // With a screen reader the caption takes tab focus, so it is read first and the chain wraps from
  // the last button back to it.
  dialog.ActiveScreenReader = true;
  Run(dialog, Answers(2), QStringLiteral("Remember"), 2, [](TSelectDialog &d) {
    EXPECT_NE(d.stCaption->focusPolicy() & Qt::TabFocus, 0);
    // The caption, then the check box, then the buttons; the caption comes first.
    EXPECT_EQ(NextTabStop(d.stCaption), d.cbOption);
    EXPECT_EQ(NextTabStop(d.cbOption), d.Buttons[0]);
    EXPECT_EQ(NextTabStop(d.Buttons.last()), d.stCaption);
    // From the form itself the first tab stop is the caption.
    EXPECT_EQ(NextTabStop(&d), d.stCaption);
    // Pre-selection 2 points at Cancel, the third button with two answers, but while a screen
    // reader is active that button does not get the focus.
    EXPECT_NE(d.focusWidget(), d.Buttons[2]);
  });

  TSelectDialog plain;
  Run(plain, Answers(2), QStringLiteral("Remember"), 0, [](TSelectDialog &d) {
    // Without a screen reader the caption takes no focus, and the chain goes from the last button
    // straight to the box.
    EXPECT_EQ(d.stCaption->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(NextTabStop(d.Buttons.last()), d.cbOption);
    EXPECT_EQ(NextTabStop(d.cbOption), d.Buttons[0]);
  });
}

// ---- The list editor ------------------------------------------------------------------------

namespace {

// The result of a run, with the list and text as Execute left them.
struct TEditorRun {
  TModalResult Result = mrNone;
  QStringList List;
  QString Text;
};

// Runs TSelectFromListDialog::Execute on List with Actions driving the forms that appear.
TEditorRun RunEditor(TSelectOptions Options, const QStringList &List, const QString &Text,
                     std::initializer_list<TModalDriver::TAction> Actions,
                     TTextChange Convert = tcNone, const QString &Default = QString(),
                     TCheckEntry Check = nullptr)
{
  // List and Text start as copies of the inputs; Execute writes the edited list and the chosen
  // text back into them.
  TEditorRun run{mrNone, List, Text};
  TSelectFromListDialog dialog;
  TModalDriver driver(Actions);
  run.Result = dialog.Execute(QPoint(30, 30), QStringLiteral("Filter"),
                              QStringLiteral("Filter expressions:"), QStringLiteral("A hint"),
                              Options, 0, Convert, Default, run.List, run.Text, true,
                              std::move(Check));
  return run;
}

TSelectFromListDialog *Editor(QWidget *Modal)
{
  // Gives null, with a failed expectation, when the form is of another type.
  auto *dialog = qobject_cast<TSelectFromListDialog *>(Modal);
  EXPECT_NE(dialog, nullptr) << Modal->objectName().toStdString();
  return dialog;
}

}  // namespace

TEST(SelectFromListDialog, OptionsChooseTheButtons)
{
  // Each options value comes with the controls expected to be visible; defaults becomes the
  // Default argument. Only the bit of value 2 is checked directly, against gbEdit.
  struct Case {
    uint32_t options;
    const char *defaults;
    QStringList visible;
  } cases[] = {
      {54, "*.tmp", {"btnAdd", "btnRemove", "btnChange", "btnDefault", "btnRemoveAll", "gbMove"}},
      {46, "", {"btnAdd", "btnRemove", "btnChange", "gbMove"}},
      {1, "", {"btnPrompt"}},
      {0, "x", {}},
  };
  // All seven controls are looked up by object name, and each must be visible exactly when its
  // case lists it.
  const QStringList all = {"btnAdd",       "btnRemove", "btnChange", "btnDefault",
                           "btnRemoveAll", "gbMove",    "btnPrompt"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    RunEditor(TSelectOptions(c.options), {"a", "b"}, QString(),
              {[&](QWidget *Modal) {
                TSelectFromListDialog *d = Editor(Modal);
                for (const QString &name : all) {
                  const QWidget *widget = d->findChild<QWidget *>(name);
                  ASSERT_NE(widget, nullptr) << name.toStdString();
                  EXPECT_EQ(widget->isVisible(), c.visible.contains(name)) << name.toStdString();
                }
                EXPECT_EQ(d->gbEdit->isVisible(), (c.options & 2) != 0);
                EXPECT_TRUE(d->OKBtn->isVisible());
                EXPECT_TRUE(d->CancelBtn->isVisible());
                // Nothing overlaps: the right-hand controls stand one below the other.
                int bottom = -1;
                for (QWidget *w : {static_cast<QWidget *>(d->gbEdit), static_cast<QWidget *>(d->gbMove),
                                   static_cast<QWidget *>(d->lbHint), static_cast<QWidget *>(d->btnPrompt),
                                   static_cast<QWidget *>(d->OKBtn), static_cast<QWidget *>(d->CancelBtn)})
                  if (w->isVisible()) {
                    EXPECT_GT(w->y(), bottom) << w->objectName().toStdString();
                    bottom = w->geometry().bottom();
                  }
                // The last visible control must end inside the form.
                EXPECT_LT(bottom, d->height());
                if (c.options == 54)
                  SaveArtefact(d, QStringLiteral("selectfromlist-54"));
                d->reject();
              }},
              tcNone, QString::fromLatin1(c.defaults));
  }
}

TEST(SelectFromListDialog, RemoveSelectsTheNeighbour)
{
  struct Case {
    int row;
    QStringList left;
    QString selected;
  } cases[] = {
      {2, {"a", "b"}, "b"},  // the last one: the new last one
      {0, {"b", "c"}, "b"},  // the first one: the new first one
      {1, {"a", "c"}, "c"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    // The log catches message requests made during the run; with these options Remove must ask
    // nothing.
    TMessageLog log;
    const TEditorRun run =
        RunEditor(TSelectOptions(54), {"a", "b", "c"}, QString(), {[&](QWidget *Modal) {
                    TSelectFromListDialog *d = Editor(Modal);
                    d->lbxStringList->setCurrentRow(c.row);
                    d->btnRemove->click();
                    d->OKBtn->click();
                  }});
    EXPECT_TRUE(log.Messages.isEmpty());  // soNoConfirm
    EXPECT_EQ(run.Result, mrOk);
    EXPECT_EQ(run.List, c.left);
    // On OK the entry selected after the removal comes back as Text.
    EXPECT_EQ(run.Text, c.selected);
  }
}

TEST(SelectFromListDialog, ConfirmationsAskFirst)
{
  TMessageLog log;
  // Answering No to every question means neither Remove nor Remove All changes the list.
  log.Answer = mrNo;
  // Text "b" selects that entry, so the question names "b".
  const TEditorRun kept = RunEditor(TSelectOptions{soEdit, soDelAll}, {"a", "b"}, QStringLiteral("b"),
                                    {[](QWidget *Modal) {
                                      TSelectFromListDialog *d = Editor(Modal);
                                      d->btnRemove->click();
                                      d->btnRemoveAll->click();
                                      d->OKBtn->click();
                                    }});
  EXPECT_EQ(kept.List, QStringList({"a", "b"}));
  EXPECT_EQ(log.Texts(), QStringList({"Remove item: \"b\"?", "Clear whole list?"}));
  EXPECT_EQ(log.Messages[0].DlgType, mdtConfirm);

  log.Messages.clear();
  log.Answer = mrYes;
  const TEditorRun reset = RunEditor(TSelectOptions{soEdit, soMulti}, {"a", "b", "c"}, QString(),
                                     {[](QWidget *Modal) {
                                       TSelectFromListDialog *d = Editor(Modal);
                                       // With multi-selection, one question covers every selected
                                       // row and all of them are removed.
                                       d->lbxStringList->item(0)->setSelected(true);
                                       d->lbxStringList->item(2)->setSelected(true);
                                       d->btnRemove->click();
                                       EXPECT_EQ(ListTexts(d->lbxStringList), QStringList({"b"}));
                                       d->btnDefault->click();
                                       d->OKBtn->click();
                                     }},
                                     tcNone, QStringLiteral("*.tmp,\"my file\",*.bak"));
  EXPECT_EQ(log.Texts(), QStringList({"Remove all selected items?", "Reset to default values?"}));
  EXPECT_EQ(reset.List, QStringList({"*.tmp", "my file", "*.bak"}));
}

TEST(SelectFromListDialog, MultiSelectionJoinsTheEntries)
{
  // Selects exactly Rows and presses OK; Text joins the picked entries with | in row order, and is
  // empty when none is picked.
  const auto pick = [](QList<int> Rows) {
    return RunEditor(TSelectOptions(46), {"a", "b", "c"}, QString(), {[Rows](QWidget *Modal) {
                       TSelectFromListDialog *d = Editor(Modal);
                       d->lbxStringList->clearSelection();
                       for (const int row : Rows)
                         d->lbxStringList->item(row)->setSelected(true);
                       d->OKBtn->click();
                     }});
  };
  EXPECT_EQ(pick({0, 2}).Text, QStringLiteral("a|c"));
  EXPECT_EQ(pick({}).Text, QString());
  EXPECT_EQ(pick({1}).Text, QStringLiteral("b"));
}

TEST(SelectFromListDialog, ConvertChangesCaseUnlessCancelled)
{
  // tcLower lowers the entries and the text when the form ends with OK or with the prompt button,
  // which gives mrYes; Cancel and Escape leave both as given.
  struct Case {
    const char *name;
    std::function<void(TSelectFromListDialog *)> close;
    TModalResult result;
    QStringList list;
    QString text;
  } cases[] = {
      {"ok", [](TSelectFromListDialog *d) { d->OKBtn->click(); }, mrOk, {"*.tmp", "abc"}, "abc"},
      {"prompt", [](TSelectFromListDialog *d) { d->btnPrompt->click(); }, mrYes, {"*.tmp", "abc"},
       "abc"},
      {"cancel", [](TSelectFromListDialog *d) { d->CancelBtn->click(); }, mrCancel,
       {"*.TMP", "ABC"}, "Abc"},
      {"escape", [](TSelectFromListDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, mrCancel,
       {"*.TMP", "ABC"}, "Abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TEditorRun run =
        RunEditor(TSelectOptions{soEdit, soPrompt}, {"*.TMP", "ABC"}, QStringLiteral("Abc"),
                  {[&](QWidget *Modal) {
                    TSelectFromListDialog *d = Editor(Modal);
                    // The entry equal to the text, ignoring case, is selected.
                    EXPECT_EQ(d->lbxStringList->currentRow(), 1);
                    c.close(d);
                  }},
                  tcLower);
    EXPECT_EQ(run.Result, c.result);
    EXPECT_EQ(run.List, c.list);
    EXPECT_EQ(run.Text, c.text);
  }
}

TEST(SelectFromListDialog, AddedAndChangedEntriesAreChecked)
{
  TMessageLog log;
  // Refuses any entry that contains a space.
  const TCheckEntry noBlanks = [](const QString &Text) { return !Text.contains(QLatin1Char(' ')); };
  QString shown;
  // The seven EditString answers are used in order, one by each Add, Change or double-click. "bad
  // entry" is refused, "c" is appended, "x y" is refused, "z" replaces "a", "b c" is refused, "bb"
  // replaces "b", and the last Add is cancelled.
  const TEditorRun run = RunEditor(
      TSelectOptions(54), {"a", "b"}, QString(),
      {[&](QWidget *Modal) {
         TSelectFromListDialog *d = Editor(Modal);
         d->btnAdd->click();  // "bad entry": refused
         d->btnAdd->click();  // "c": appended and selected
         EXPECT_EQ(d->lbxStringList->currentRow(), 2);
         d->lbxStringList->setCurrentRow(0);
         d->btnChange->click();  // "a" -> "x y": refused
         d->btnChange->click();  // "a" -> "z"
         // A double-click edits through the same check.
         QListWidget *list = d->lbxStringList;
         emit list->itemDoubleClicked(list->item(1));
         emit list->itemDoubleClicked(list->item(1));
         d->btnAdd->click();  // cancelled
         d->OKBtn->click();
       },
       EditStringAnswer(QStringLiteral("bad entry")), EditStringAnswer(QStringLiteral("c")),
       EditStringAnswer(QStringLiteral("x y"), &shown), EditStringAnswer(QStringLiteral("z")),
       EditStringAnswer(QStringLiteral("b c")), EditStringAnswer(QStringLiteral("bb")),
       EditStringAnswer(std::nullopt)},
      tcNone, QString(), noBlanks);
  // The Change form opened showing the entry being changed, "a".
  EXPECT_EQ(shown, QStringLiteral("a"));
  EXPECT_EQ(run.List, QStringList({"z", "bb", "c"}));
  // Each refused entry gives one message quoting it, in the order refused.
  EXPECT_EQ(log.Texts(), QStringList({"Invalid entry: \"bad entry\"", "Invalid entry: \"x y\"",
                                      "Invalid entry: \"b c\""}));
  for (const TMessageRequest &message : log.Messages)
    EXPECT_EQ(message.DlgType, mdtError);
}

TEST(SelectFromListDialog, DoubleClickWithoutEditingChooses)
{
  // With no options, a double-click closes the form with OK and the clicked entry as Text, and the
  // list stays as it was.
  const TEditorRun run = RunEditor(TSelectOptions(), {"a", "b"}, QString(), {[](QWidget *Modal) {
                                     QListWidget *list = Editor(Modal)->lbxStringList;
                                     list->setCurrentRow(1);
                                     emit list->itemDoubleClicked(list->item(1));
                                   }});
  EXPECT_EQ(run.Result, mrOk);
  EXPECT_EQ(run.Text, QStringLiteral("b"));
  EXPECT_EQ(run.List, QStringList({"a", "b"}));
}

TEST(SelectFromListDialog, MoveButtonsSwapNeighbours)
{
  // Text "b" selects row 1; the move buttons shift the selected entry, and the selection moves
  // with it.
  const TEditorRun run = RunEditor(TSelectOptions(54), {"a", "b", "c"}, QStringLiteral("b"),
                                   {[](QWidget *Modal) {
                                     TSelectFromListDialog *d = Editor(Modal);
                                     d->btnUp->click();    // b a c
                                     d->btnUp->click();    // first: stays
                                     d->btnDown->click();  // a b c
                                     d->btnDown->click();  // a c b
                                     d->btnDown->click();  // last: stays
                                     d->OKBtn->click();
                                   }});
  EXPECT_EQ(run.List, QStringList({"a", "c", "b"}));
  // The moved entry stays selected and comes back as Text.
  EXPECT_EQ(run.Text, QStringLiteral("b"));
}

TEST(SelectFromListDialog, WrappersAndDelimitedText)
{
  // SelectFromList hands the edited list back; without soEdit the list stays.
  QStringList list = {"x"};
  QString text;
  {
    TModalDriver driver({[](QWidget *Modal) {
                           Editor(Modal)->btnAdd->click();
                           Editor(Modal)->OKBtn->click();
                         },
                         EditStringAnswer(QStringLiteral("y"))});
    // The added "y" ends up selected, so it comes back as the text.
    EXPECT_TRUE(SelectFromList(DefaultPos, "T", "D", QString(), TSelectOptions{soEdit}, 2, tcNone,
                               QString(), list, text));
  }
  EXPECT_EQ(list, QStringList({"x", "y"}));
  EXPECT_EQ(text, QStringLiteral("y"));

  // The delimited form: split, sorted, shown, joined again.
  TSelectFromListDialog dialog;
  // ';' separates the entries and '\'' quotes them, so "big apple" is one entry.
  QString listText = QStringLiteral("pear;'big apple';Fig");
  {
    TModalDriver driver({[](QWidget *Modal) {
      // Shown sorted without regard to case, and tcLower is not applied to what is shown.
      EXPECT_EQ(ListTexts(Editor(Modal)->lbxStringList),
                QStringList({"big apple", "Fig", "pear"}));
      Editor(Modal)->CancelBtn->click();
    }});
    // Select returns false on Cancel, and listText is still written back sorted, with quotes only
    // around the entry that holds a space.
    EXPECT_FALSE(dialog.Select(DefaultPos, "T", "D", QString(), 0, tcLower, QString(), listText,
                               QLatin1Char(';'), QLatin1Char('\'')));
  }
  EXPECT_EQ(listText, QStringLiteral("'big apple';Fig;pear"));

  // The show form has no Cancel button.
  TModalDriver driver({[](QWidget *Modal) {
    EXPECT_FALSE(Editor(Modal)->CancelBtn->isVisible());
    Editor(Modal)->OKBtn->click();
  }});
  // Show takes a plain list, and with no Cancel button only OK closes it.
  dialog.Show(DefaultPos, "T", "D", QString(), 0, {"a"});
}
