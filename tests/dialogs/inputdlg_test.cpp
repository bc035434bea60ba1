/*
 * Drives the string, text-with-history, character-table and memo input dialogs through their
 * public calls. Before each call a test sets up a TModalDriver with On<T> callbacks; each callback
 * reads the open dialog, acts on its controls and closes it. The test then checks what the call
 * returned and wrote back into its by-reference text or history. Widths are measured against the
 * primary screen's work area, and the history tests check order, length, case-insensitive matching
 * and ini persistence. The last test runs every form through CheckFormLook.
 */
#include "dialogs/inputdlg.h"

#include "core/delimitedtext.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "dialogs/historylist.h"
#include "dialogs/msgdialog.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using dialogtest::CheckFormLook;

namespace {

// Position passed to every dialog call here except the memo width test, which opens at (0, 0).
const QPoint At(40, 30);

QString LongText()
{
  // 200 'm' characters is more than the work area can show, so it drives the WorkArea case, where
  // the field has to scroll.
  return QString(200, QLatin1Char('m'));
}

// True when Edit shows its whole text: the picture with the caret at the start equals the one
// with the caret at the end (a longer text scrolls). Edit must not have the focus.
bool ShowsWholeText(QLineEdit &Edit)
{
  // Clearing any selection first keeps a highlight from making the two pictures differ.
  Edit.deselect();
  Edit.setCursorPosition(0);
  const QImage start = Edit.grab().toImage();
  // If the text scrolls, putting the caret at the end shifts the visible part, so this second
  // picture no longer matches the first.
  Edit.setCursorPosition(int(Edit.text().size()));
  return Edit.grab().toImage() == start;
}

}  // namespace

// ---- EditString -----------------------------------------------------------------------------

TEST(EditString, WidthFollowsTheText)
{
  const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
  // The widest the dialog may grow: the work area width less the scaled margin on both sides.
  const int widest = workArea.width() - 2 * ScaleForMonitor(WorkAreaMargin, nullptr);
  const QFont font = QLineEdit().font();
  QString wide;  // wider than the design width, narrower than the work area
  // Adds one 'm' at a time until the text measures at least half of widest, so the dialog must
  // widen past its design width yet stay inside the work area.
  while (GetTextWidth(wide, font) < widest / 2)
    wide += QLatin1Char('m');
  enum TWidth { Design, WholeText, WorkArea };
  struct {
    QString Text;
    TWidth Width;
  } cases[] = {{"short", Design}, {wide, WholeText}, {LongText(), WorkArea}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text.size());
    QString text = c.Text;
    {
      TModalDriver driver({On<TInputStringDialog>([&](TInputStringDialog &d) {
        // Moving the focus to OK meets ShowsWholeText's rule that the field must not have the
        // focus.
        d.OKBtn->setFocus();
        switch (c.Width) {
          case Design:
            EXPECT_EQ(d.width(), d.defWidth);
            EXPECT_TRUE(ShowsWholeText(*d.TextFeld));
            break;
          case WholeText:
            // The dialog must be at least the text width plus 20 pixels, which leaves room for the
            // field's frame and the form's margins.
            EXPECT_GE(d.width(), GetTextWidth(c.Text, font) + 20);
            EXPECT_LT(d.width(), widest);
            EXPECT_TRUE(ShowsWholeText(*d.TextFeld));
            break;
          case WorkArea:
            EXPECT_EQ(d.width(), widest);
            EXPECT_FALSE(ShowsWholeText(*d.TextFeld));
            break;
        }
        // Closing by reject keeps the widths as they were shown; EditString's result is not
        // checked in this test.
        d.reject();
      })});
      // Gets a copy of the case text because EditString writes the edited text back through it.
      EditString(At, "Title", "Description:", text);
    }
  }
}

TEST(EditString, OkAndCancel)
{
  struct {
    const char *Name;
    std::function<void(TInputStringDialog &)> Act;
    bool Result;
    const char *Text;
  } cases[] = {
      {"Escape", [](auto &d) { QTest::keyClick(d.TextFeld, Qt::Key_Escape); }, false, "before"},
      {"Cancel button",
       [](auto &d) {
         d.TextFeld->setText("changed");
         d.CancelBtn->click();
       },
       false, "before"},
      {"Enter on an emptied field",
       [](auto &d) {
         d.TextFeld->clear();
         QTest::keyClick(d.TextFeld, Qt::Key_Return);
       },
       true, ""},
      {"OK button",
       [](auto &d) {
         d.TextFeld->setText("after");
         d.OKBtn->click();
       },
       true, "after"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QString caption, descriptor, hint;
    QString text = "before";
    {
      TModalDriver driver({On<TInputStringDialog>([&](TInputStringDialog &d) {
        // Read before the action, because the action closes the dialog.
        caption = d.windowTitle();
        descriptor = d.Descriptor->text();
        hint = d.TextFeld->toolTip();
        c.Act(d);
      })});
      // The cancelling cases pass an empty caption, which shows the default title "Edit text"
      // checked below.
      EXPECT_EQ(EditString(At, c.Result ? "My title" : "", "Name:", text), c.Result);
    }
    // Cancelling leaves "before" even after the field was changed. Enter on an emptied field
    // returns true and writes back the empty string.
    EXPECT_EQ(text, c.Text);
    EXPECT_EQ(caption, c.Result ? "My title" : "Edit text");
    EXPECT_EQ(descriptor, "Name:");
    // The field's tooltip repeats the descriptor, and F11 shows that text in the next test.
    EXPECT_EQ(hint, "Name:");
  }
}

TEST(EditString, F11ShowsTheFieldsHint)
{
  TMessageLog log;
  QString text;
  {
    TModalDriver driver({On<TInputStringDialog>([](TInputStringDialog &d) {
      // The window is made active before F11 is sent to the form itself, not to the field.
      QApplication::setActiveWindow(&d);
      QTest::keyClick(&d, Qt::Key_F11);
      QTest::keyClick(d.TextFeld, Qt::Key_Escape);
    })});
    EditString(At, "", "Folder to watch:", text);
  }
  // Exactly one custom-type message is logged, and its only text is the field's hint.
  ASSERT_EQ(log.Messages.size(), 1);
  EXPECT_EQ(log.Messages[0].DlgType, mdtCustom);
  EXPECT_EQ(log.Texts(), QStringList({"Folder to watch:"}));
}

// ---- InputText and InputTextHistory ---------------------------------------------------------

TEST(InputTextHistory, KeepsTheHistoryAtItsLength)
{
  QStringList fifteen;
  // Fifteen entries, which is the length the history is kept at.
  for (int i = 1; i <= 15; ++i)
    fifteen << QStringLiteral("entry %1").arg(i);
  struct {
    const char *Typed;
    QStringList Expected;
  } cases[] = {
      {"new", QStringList{"new"} + fifteen.mid(0, 14)},
      {"ENTRY 7",  // an existing entry moves to the top; its text is the entry's
       QStringList{"entry 7"} + fifteen.mid(0, 6) + fifteen.mid(7)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Typed);
    QStringList history = fifteen;
    QString text = "preset";
    {
      TModalDriver driver({On<TInputTextDialog>([&](TInputTextDialog &d) {
        EXPECT_EQ(ComboItems(d.TextFeld), fifteen);
        EXPECT_EQ(ComboBoxStyle(d.TextFeld), csDropDown);
        d.TextFeld->setEditText(c.Typed);
        QTest::keyClick(d.TextFeld, Qt::Key_Return);
      })});
      // The history is updated in place through the pointer, and the chosen text is written back
      // to text.
      ASSERT_TRUE(InputTextHistory(At, "Server", "Host:", false, "", &history, false, text));
    }
    // "new" goes to the top and pushes out entry 15, keeping 15 entries. "ENTRY 7" matches entry 7
    // regardless of case, so that entry moves up with its stored spelling and nothing is dropped.
    EXPECT_EQ(text, c.Expected.first());
    EXPECT_EQ(history, c.Expected);
  }
}

TEST(InputTextHistory, CancelLeavesTheHistoryAndSortedSortsTheOffer)
{
  QStringList history{"pear", "Apple", "banana"};
  QStringList offered;
  QString text = "pear";
  {
    TModalDriver driver({On<TInputTextDialog>([&](TInputTextDialog &d) {
      offered = ComboItems(d.TextFeld);
      d.TextFeld->setEditText("cherry");
      QTest::keyClick(d.TextFeld, Qt::Key_Escape);
    })});
    // The true before text asks for a sorted list. Escape returns false even though "cherry" was
    // typed.
    EXPECT_FALSE(InputTextHistory(At, "", "Fruit:", false, "", &history, true, text));
  }
  // The combo shows the entries sorted without regard to case, while the history itself keeps its
  // order.
  EXPECT_EQ(offered, QStringList({"Apple", "banana", "pear"}));
  EXPECT_EQ(history, QStringList({"pear", "Apple", "banana"}));
  EXPECT_EQ(text, "pear");
}

TEST(InputTextHistory, TypedTextIsCompletedFromTheEntries)
{
  QStringList history{"smtp.example.org", "mail.example.org"};
  QString text;
  {
    TModalDriver driver({On<TInputTextDialog>([](TInputTextDialog &d) {
      d.TextFeld->clearEditText();
      // Typing "MA" completes to the first entry that starts with it regardless of case. The typed
      // capitals stay and the rest is selected.
      QTest::keyClicks(d.TextFeld, "MA");
      EXPECT_EQ(d.TextFeld->currentText(), "MAil.example.org");
      EXPECT_EQ(d.TextFeld->lineEdit()->selectedText(), "il.example.org");
      QTest::keyClick(d.TextFeld, Qt::Key_Return);  // closes at once, with the completion
    })});
    ASSERT_TRUE(InputTextHistory(At, "", "Host:", false, "", &history, false, text));
  }
  // The accepted text takes the entry's own spelling, and that entry moves to the top of the
  // history.
  EXPECT_EQ(text, "mail.example.org");  // the entry's spelling
  EXPECT_EQ(history, QStringList({"mail.example.org", "smtp.example.org"}));
}

TEST(InputText, WithoutHistoryTheComboHasNoList)
{
  bool tableShown = true;
  TComboBoxStyle style = csDropDown;
  QPointer<QDialog> dialog;
  QString text = "old";
  {
    TModalDriver driver({On<TInputTextDialog>([&](TInputTextDialog &d) {
      dialog = &d;
      tableShown = d.CharTabBtn->isVisible();
      style = ComboBoxStyle(d.TextFeld);
      d.TextFeld->setEditText("typed");
      d.OKBtn->click();
    })});
    // Without a history the combo is a simple one, and a false fourth argument hides the
    // character-table button.
    EXPECT_TRUE(InputText(At, "Rename", "New name:", false, text));
  }
  EXPECT_EQ(text, "typed");
  EXPECT_FALSE(tableShown);
  EXPECT_EQ(style, csSimple);
  // The dialog is released once its pending events are handled.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The QPointer clears itself once the dialog is destroyed, so this proves it was scheduled for
  // deferred deletion.
  EXPECT_TRUE(dialog.isNull());
}

TEST(InputText, CharacterTableAppendsTheChosenCharacter)
{
  struct {
    const char *Name;
    bool Choose;
    const char *Expected;
  } cases[] = {{"chosen", true, "abcA"}, {"cancelled", false, "abc"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    int cursor = -1;
    QString text = "abc";
    {
      TModalDriver driver({On<TInputTextDialog>([&](TInputTextDialog &d) {
                             EXPECT_TRUE(d.CharTabBtn->isVisible());
                             // The table runs modally from inside the input dialog, so the second
                             // callback handles it before the next line runs.
                             d.CharTabBtn->click();  // the table opens inside
                             // Read after the table closed: the caret must stand at the end of the
                             // text.
                             cursor = d.TextFeld->lineEdit()->cursorPosition();
                             d.OKBtn->click();
                           }),
                           On<TCharTableDialog>([&](TCharTableDialog &t) {
                             if (c.Choose) {
                               // Hex 41 selects 'A', as the CharTable test below shows.
                               QTest::keyClicks(t.leValue, "41");
                               QTest::keyClick(t.leValue, Qt::Key_Return);
                             } else {
                               QTest::keyClick(t.leValue, Qt::Key_Escape);
                             }
                           })});
      EXPECT_TRUE(InputText(At, "", "Text:", true, text));
    }
    EXPECT_EQ(text, c.Expected);
    // The caret ends after the last character, whether a character was appended or not.
    EXPECT_EQ(cursor, text.size());
  }
}

TEST(InputTextDialog, HistoryFromAndToAnIniFile)
{
  QTemporaryDir dir;
  const QString ini = dir.filePath("dlg.ini");
  {
    // The history is stored as numbered keys History0, History1 in the section.
    TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, false);
    file.WriteString("Names", "History0", "one");
    file.WriteString("Names", "History1", "two");
    file.UpdateFile();
  }
  {
    TInputTextDialog dialog;
    // Loading fills the combo before Execute runs, so the dialog opens with a drop-down list.
    dialog.LoadFromIni(ini, "Names");
    EXPECT_EQ(ComboItems(dialog.TextFeld), QStringList({"one", "two"}));
    QString text;
    {
      TModalDriver driver({On<TInputTextDialog>([](TInputTextDialog &d) {
        EXPECT_EQ(ComboBoxStyle(d.TextFeld), csDropDown);
        d.TextFeld->setEditText("three");
        d.OKBtn->click();
      })});
      EXPECT_TRUE(dialog.Execute(At, "", "Name:", false, "", text));
    }
  }
  const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
  // After the dialog's scope ends, the section holds three keys, with the new entry first at
  // History0.
  EXPECT_EQ(file.ReadSection("Names"), QStringList({"History0", "History1", "History2"}));
  EXPECT_EQ(file.ReadString("Names", "History0", ""), "three");
}

// ---- The character table --------------------------------------------------------------------

TEST(CharTable, HexValueSelectsItsCell)
{
  TCharTableDialog dialog;
  struct {
    const char *Typed;
    int Row, Column;
  } cases[] = {{"41", 4, 1}, {"1FF", 4, 1}, {"ff", 15, 15}, {"zz", 15, 15}, {"0", 0, 0}};
  for (const auto &c : cases) {
    dialog.leValue->setText(c.Typed);
    EXPECT_EQ(dialog.CharGrid->currentRow(), c.Row) << c.Typed;
    EXPECT_EQ(dialog.CharGrid->currentColumn(), c.Column) << c.Typed;
  }
  dialog.leValue->setText("41");
  EXPECT_EQ(dialog.SelectedChar(), QChar('A'));
  // Headers are two-digit hex: column 15 reads "0F" and row 4 reads "04".
  EXPECT_EQ(dialog.CharGrid->horizontalHeaderItem(15)->text(), "0F");
  EXPECT_EQ(dialog.CharGrid->verticalHeaderItem(4)->text(), "04");
  EXPECT_EQ(dialog.CharGrid->item(4, 1)->text(), "A");
}

TEST(CharTable, SelectCharacterResults)
{
  struct {
    const char *Name;
    std::function<void(TCharTableDialog &)> Act;
    QChar Expected;
  } cases[] = {
      {"cancelled", [](auto &t) { t.CancelBtn->click(); }, QChar(0)},
      {"selected",
       [](auto &t) {
         t.leValue->setText("e9");
         t.SelectBtn->click();
       },
       QChar(0xE9)},
      {"double-click",
       [](auto &t) {
         // Cell (2, 3) is character 0x23, '#'.
         const QRect cell = t.CharGrid->visualItemRect(t.CharGrid->item(2, 3));
         // A click selects the cell first, then the double-click on it accepts.
         QTest::mouseClick(t.CharGrid->viewport(), Qt::LeftButton, {}, cell.center());
         QTest::mouseDClick(t.CharGrid->viewport(), Qt::LeftButton, {}, cell.center());
       },
       QChar('#')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QString font;
    {
      TModalDriver driver({On<TCharTableDialog>([&](TCharTableDialog &t) {
        font = t.CharGrid->item(4, 1)->font().family();
        c.Act(t);
      })});
      // The font family passed in is applied to the grid's cells, and the callback reads it back.
      EXPECT_EQ(SelectCharacter(At, "DejaVu Serif"), c.Expected);
    }
    EXPECT_EQ(font, "DejaVu Serif");
  }
}

// ---- The memo dialog ------------------------------------------------------------------------

TEST(MemoDialog, LinesInAndOut)
{
  QString text = "first\r\nsecond\r\n";
  {
    TModalDriver driver({On<TMemoDialog>([](TMemoDialog &d) {
      // CR LF pairs become plain line breaks, the final break is dropped, and the caret starts at
      // the end.
      EXPECT_EQ(d.Memo->toPlainText(), "first\nsecond");
      EXPECT_EQ(d.Memo->textCursor().position(), d.Memo->toPlainText().size());
      d.Memo->appendPlainText("third");
      d.OKBtn->click();
    })});
    EXPECT_TRUE(ExecuteMemoDialog(At, "Query", "Lines:", text));
  }
  // On OK the lines are joined with CR LF, with no break after the last line.
  EXPECT_EQ(text, "first\r\nsecond\r\nthird");

  {
    TModalDriver driver({On<TMemoDialog>([](TMemoDialog &d) {
      d.Memo->clear();
      QTest::keyClick(d.Memo, Qt::Key_Escape);
    })});
    // Escape returns false and leaves text unchanged, even though the memo was cleared.
    EXPECT_FALSE(ExecuteMemoDialog(At, "Query", "Lines:", text));
  }
  EXPECT_EQ(text, "first\r\nsecond\r\nthird");
}

TEST(MemoDialog, WidthFollowsTheWidestLineUpToHalfTheWorkArea)
{
  // Half the work area width, the upper bound for the memo dialog's width.
  const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
  struct {
    QString Text;
    int Expected;  // 0: the design width
  } cases[] = {
      {"short\r\nlines", 0},
      {"x\r\n" + QString(400, QLatin1Char('w')), half},
  };
  for (const auto &c : cases) {
    int width = 0;
    int design = 0;
    QString text = c.Text;
    {
      TModalDriver driver({On<TMemoDialog>([&](TMemoDialog &d) {
        width = d.width();
        // The design width scaled for the form, which is expected when every line is short.
        design = ScaleForForm(TMemoDialog::DesignClientWidth, &d);
        d.CancelBtn->click();
      })});
      ExecuteMemoDialog(QPoint(0, 0), "", "", text);
    }
    EXPECT_EQ(width, c.Expected ? c.Expected : design) << c.Text.size();
  }
}

TEST(MemoDialog, CommaText)
{
  struct {
    QStringList Items;
    const char *Text;
  } cases[] = {
      {{"a", "b c", "d,e", "say \"hi\""}, R"(a,"b c","d,e","say ""hi""")"},
      {{""}, R"("")"},
      {{"a", "", "b"}, "a,,b"},
      {{}, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ToCommaText(c.Items), c.Text);
    EXPECT_EQ(FromCommaText(c.Text), c.Items) << c.Text;
  }
  // Blanks outside quotes separate items; a final comma gives an empty item.
  EXPECT_EQ(FromCommaText(" one two , three,"), QStringList({"one", "two", "three", ""}));

  TMemoDialog dialog;
  QString text = R"("a b",c)";
  {
    TModalDriver driver({On<TMemoDialog>([](TMemoDialog &d) {
      EXPECT_EQ(d.Memo->toPlainText(), "a b\nc");
      d.Memo->appendPlainText("d");
      d.OKBtn->click();
    })});
    // The true flag makes Execute read text as comma text, one item per line, and join the lines
    // back with the same quoting on OK.
    EXPECT_TRUE(dialog.Execute(At, "", "", text, true));
  }
  EXPECT_EQ(text, R"("a b",c,d)");
}

// ---- How the forms look ---------------------------------------------------------------------

TEST(InputDialogsLook, NothingCutOrOverlapping)
{
  QStringList history{"smtp.example.org", "mail.example.org"};
  // Text is taken by value, so whatever the dialog writes back is discarded.
  const auto inputText = [&history](QString Text) {
    InputTextHistory(At, "Mail server", "Host name of the SMTP server:", true, "", &history,
                     false, Text);
  };
  struct {
    const char *Name;
    std::function<void()> Show;
  } forms[] = {
      {"editstring",
       [] {
         QString text = "/home/user/Documents/Reports";
         EditString(At, "", "Folder for the reports of the backup tasks:", text);
       }},
      {"editstring-long",
       [] {
         QString text = LongText();
         EditString(At, "", "Text:", text);
       }},
      {"inputtext-table", [&] { inputText("smtp.example.org"); }},
      {"inputtext-wide",
       [&] { inputText("smtp.mail-relay.subsidiary.example.org:587 (relay for the night runs)"); }},
      {"chartable", [] { SelectCharacter(At, ""); }},
      {"memo",
       [] {
         QString text =
             "<QueryList>\r\n  <Query Id=\"0\" Path=\"System\">\r\n  </Query>\r\n</QueryList>";
         ExecuteMemoDialog(At, "User defined event", "Query string to select the event:", text);
       }},
  };
  for (const auto &form : forms) {
    SCOPED_TRACE(form.Name);
    // On<QDialog> matches every form shown, so one callback checks each of them.
    TModalDriver driver({On<QDialog>([&](QDialog &Dialog) {
      CheckFormLook(Dialog, form.Name);
      if (auto *input = qobject_cast<TInputTextDialog *>(&Dialog)) {
        input->OKBtn->setFocus();
        // For the text-input forms, the combo's line edit must also show its whole preset text.
        EXPECT_TRUE(ShowsWholeText(*input->TextFeld->lineEdit()));
      }
      Dialog.reject();
    })});
    form.Show();
  }
}
