/*
 * Checks the password rating functions, the drawing of the quality bar, the password entry form
 * and the new-password form. The rating tests compare PasswordQuality and AnalysePassword with
 * fixed expected values. Each dialog test first builds a TModalDriver whose callback is handed the
 * modal form. The callback inspects the form, types into it and closes it with a button, a key or
 * the close box. The test then checks what the executing call returned and what it wrote back, and
 * a TMessageLog gathers the texts of any messages shown during the run.
 */
#include "dialogs/passworddlg.h"

#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <functional>

// ---- Rating ---------------------------------------------------------------------------------

TEST(PasswordRating, QualityOfKnownPasswords)
{
  // The table shows that the quality is not linear in the score: a score of 100 gives 63, doubling
  // it to 200 gives 86, and any score above 500 gives at most 99.
  struct Case {
    const char *password;
    int quality;
  } cases[] = {
      {"", 0},
      {"aaaaaaaa", 0},  // eight identical letters
      {"abcdefgh", 0},  // a run of the alphabet
      {"12345678", 0},  // a run of digits
      {"&cmYNvXST6:a", 63},             // score 100
      {"_7b4HU5aq544h.5HzEnvrr", 86},   // score 200
      {"aZ3#bY4%cX5_dW6,eV7.fU8;gT9:hS2<iR3>jQ4#kP5%lN6_", 99},  // score above 500
      {"Tr0ub4dor&3", 63},
      {"P@ssw0rd!", 56},
      {"xK#9mQ$2vL!7", 74},
      {"cba!@#", 34},   // runs backwards, of letters and of symbols
      {"(){}[]~", 55},  // consecutive symbols cost nothing
      {"Zq", 9},
  };
  // Streaming the password into the failure message names the case that failed.
  for (const Case &c : cases)
    EXPECT_EQ(PasswordQuality(QString::fromLatin1(c.password)), c.quality) << c.password;
}

TEST(PasswordRating, AnalysisCountsClassesRunsAndRepeats)
{
  // Traced on "&cmYNvXST6:a": the uppercase letters are Y N X S T, the lowercase c m v a, then one
  // digit and two symbols. Middle counts the 6 and the ':' but not the leading '&'.
  // ConsecutiveUpper counts the adjacent pairs YN, XS and ST. ConsecutiveLower counts cm. The
  // digit-symbol pair "6:" adds nothing. Members left unset keep their default values, so the
  // whole-struct comparison also demands those for repeats and sequences.
  TPasswordAnalysis expected;
  expected.Length = 12;
  expected.Upper = 5;
  expected.Lower = 4;
  expected.Digits = 1;
  expected.Symbols = 2;
  expected.Middle = 2;
  expected.Requirements = 5;
  expected.ConsecutiveUpper = 3;
  expected.ConsecutiveLower = 1;
  expected.ConsecutiveTotal = 4;
  EXPECT_EQ(AnalysePassword(QStringLiteral("&cmYNvXST6:a")), expected);

  // Repeats, and a run of three that counts once however often it occurs.
  const TPasswordAnalysis repeated = AnalysePassword(QStringLiteral("abcabc"));
  // Each of the six characters appears twice, so all six count as repeats and none as unique.
  EXPECT_EQ(repeated.Repeats, 6);
  EXPECT_EQ(repeated.Unique, 0);
  EXPECT_EQ(repeated.RepeatIncrement, 6.0);
  // Of the windows abc, bca, cab and abc, only "abc" is an ascending run, and it is counted once.
  EXPECT_EQ(repeated.SequentialLetters, 1);
  EXPECT_EQ(repeated.SequentialTotal, 1);
  EXPECT_EQ(repeated.LettersOnly, 6);

  // The descending windows 987 and 876 give two digit runs. The 8 and the 7 are the digits away
  // from both ends.
  const TPasswordAnalysis digits = AnalysePassword(QStringLiteral("9876"));
  EXPECT_EQ(digits.DigitsOnly, 4);
  EXPECT_EQ(digits.SequentialDigits, 2);
  EXPECT_EQ(digits.Middle, 2);

  // A letter outside A..Z and a..z is a symbol.
  const TPasswordAnalysis accented = AnalysePassword(QStringLiteral("\u00C4bC"));
  // The Ä lands in Symbols, so only C counts as upper. LettersOnly is 0 because the password is
  // not made of letters alone.
  EXPECT_EQ(accented.Symbols, 1);
  EXPECT_EQ(accented.Upper, 1);
  EXPECT_EQ(accented.Lower, 1);
  EXPECT_EQ(accented.LettersOnly, 0);
}

TEST(PasswordRating, BlanksDoNotCount)
{
  // Blanks are dropped before analysis, wherever they stand, so the analysis and the quality match
  // the password without them.
  EXPECT_EQ(AnalysePassword(QStringLiteral(" Tr0 ub4 dor&3 ")),
            AnalysePassword(QStringLiteral("Tr0ub4dor&3")));
  EXPECT_EQ(PasswordQuality(QStringLiteral("x K#9 mQ$2vL !7")),
            PasswordQuality(QStringLiteral("xK#9mQ$2vL!7")));
  // Blanks alone rate like the empty password.
  EXPECT_EQ(PasswordQuality(QStringLiteral("    ")), 0);
}

TEST(PasswordRating, QualityBarShowsTheRatedShareOfTheGradient)
{
  const QColor back(10, 20, 30);
  // Each call paints onto a fresh white 101×21 image, so no pixels carry over between percentages.
  const auto paint = [&](int Percent) {
    QImage image(101, 21, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TNewPwdDialog::DrawQualityBar(painter, back, Qt::red, Qt::yellow, QColor(0, 128, 0),
                                  image.rect(), Percent);
    return image;
  };
  // Row 1 lies inside the frame and above the percentage text.
  const QImage full = paint(100);
  EXPECT_EQ(full.pixelColor(0, 1), QColor(Qt::black));       // frame
  // One column into the bar, green has already risen to 5. Across the first half the bar goes from
  // red to yellow, and across the second half from yellow to green.
  EXPECT_EQ(full.pixelColor(1, 1), QColor(255, 5, 0));        // red towards yellow
  EXPECT_EQ(full.pixelColor(50, 1), QColor(255, 255, 0));     // the middle is yellow
  EXPECT_EQ(full.pixelColor(99, 1), QColor(5, 131, 0));       // yellow towards green
  EXPECT_EQ(full.pixelColor(100, 1), QColor(Qt::black));      // frame

  const QImage half = paint(50);  // 51 of 101 columns stay
  EXPECT_EQ(half.pixelColor(50, 1), QColor(255, 255, 0));
  // Column 51 is the first one past the coloured share and shows the background colour passed in.
  EXPECT_EQ(half.pixelColor(51, 1), back);
  // At 0 percent even the first inner column is background.
  EXPECT_EQ(paint(0).pixelColor(1, 1), back);
}

// ---- The password dialog --------------------------------------------------------------------

namespace {

TPasswordDialog *PasswordForm(QWidget *Modal)
{
  // If a different form opened, the check records a failure naming that widget, and the cast
  // result, null, is still returned.
  auto *dialog = qobject_cast<TPasswordDialog *>(Modal);
  EXPECT_NE(dialog, nullptr) << Modal->objectName().toStdString();
  return dialog;
}

TNewPwdDialog *NewPasswordForm(QWidget *Modal)
{
  auto *dialog = qobject_cast<TNewPwdDialog *>(Modal);
  EXPECT_NE(dialog, nullptr) << Modal->objectName().toStdString();
  return dialog;
}

}  // namespace

// Preset mode 3 checks rbEnc256 and 1 checks rbEnc128. Modes 2 and 0 both check rbEncAuto and come
// back as 0. Without encryption the group is hidden and the mode passes through unchanged.
TEST(PasswordDialog, KeyModeIsPresetAndReturned)
{
  struct Case {
    bool enc;
    int encMode;
    const char *checked;  // radio button shown checked
    int result;           // EncMode after OK
  } cases[] = {
      {true, 3, "rbEnc256", 3}, {true, 1, "rbEnc128", 1}, {true, 2, "rbEncAuto", 0},
      {true, 0, "rbEncAuto", 0}, {false, 3, "", 3},
  };
  // These record the form heights with and without the encryption group; the last case of each
  // kind wins.
  int withGroup = 0, withoutGroup = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encMode);
    TModalDriver driver({[&](QWidget *Modal) {
      TPasswordDialog *d = PasswordForm(Modal);
      EXPECT_EQ(d->gbEncrypt->isVisible(), c.enc);
      if (c.enc) {
        EXPECT_TRUE(d->findChild<QRadioButton *>(QLatin1String(c.checked))->isChecked());
      }
      (c.enc ? withGroup : withoutGroup) = d->height();
      // The snapshot is saved only for the 256-bit case, so it is written once.
      if (c.enc && c.encMode == 3)
        SaveArtefact(d, QStringLiteral("password-keymode"));
      QTest::keyClicks(d->edtPwd, QStringLiteral("secret"));
      d->OKBtn->click();
    }});
    QString pwd;
    int encMode = c.encMode;
    EXPECT_EQ(ExecutePasswordDialog(DefaultPos, QStringLiteral("Mendral"),
                                    QStringLiteral("Password please"), false, c.enc, pwd, encMode),
              mrOk);
    EXPECT_EQ(pwd, QStringLiteral("secret"));
    EXPECT_EQ(encMode, c.result);
  }
  // A visible encryption group must add at least its scaled design height to the form.
  EXPECT_GE(withGroup - withoutGroup, ScaleForForm(TPasswordDialog::EncryptHeight, nullptr));
}

// Only OK and Return yield mrOk and write the typed text back. Skip yields mrYes, while Cancel,
// Escape and the close box yield mrCancel. The encryption mode stays 3 in every case.
TEST(PasswordDialog, OnlyOkHandsThePasswordBack)
{
  struct Case {
    const char *name;
    bool skip;
    std::function<void(TPasswordDialog *)> close;
    int result;
  } cases[] = {
      {"ok", false, [](TPasswordDialog *d) { d->OKBtn->click(); }, mrOk},
      {"enter", false, [](TPasswordDialog *d) { QTest::keyClick(d->edtPwd, Qt::Key_Return); }, mrOk},
      {"skip", true, [](TPasswordDialog *d) { d->btnSkip->click(); }, mrYes},
      {"cancel", true, [](TPasswordDialog *d) { d->CancelBtn->click(); }, mrCancel},
      {"escape", false, [](TPasswordDialog *d) { QTest::keyClick(d->edtPwd, Qt::Key_Escape); }, mrCancel},
      {"close box", false, [](TPasswordDialog *d) { d->close(); }, mrCancel},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TModalDriver driver({[&](QWidget *Modal) {
      TPasswordDialog *d = PasswordForm(Modal);
      EXPECT_EQ(d->btnSkip->isVisible(), c.skip);
      // Focus starts in the password field, so typing goes there with no click first.
      EXPECT_EQ(d->focusWidget(), d->edtPwd);
      EXPECT_TRUE(d->edtPwd->text().isEmpty());
      QTest::keyClicks(d->edtPwd, QStringLiteral("typed"));
      // The field never shows what was typed.
      EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Password);
      EXPECT_NE(d->edtPwd->displayText(), QStringLiteral("typed"));
      c.close(d);
    }});
    // The old value "before" reveals any write-back on a path other than OK.
    QString pwd = QStringLiteral("before");
    int encMode = 3;
    EXPECT_EQ(ExecutePasswordDialog(DefaultPos, QStringLiteral("T"), QStringLiteral("P"), c.skip,
                                    true, pwd, encMode),
              c.result);
    EXPECT_EQ(pwd, c.result == mrOk ? QStringLiteral("typed") : QStringLiteral("before"));
    EXPECT_EQ(encMode, 3);
  }
}

TEST(PasswordDialog, PromptSizesTheForm)
{
  struct Shown {
    int labelHeight = 0;
    int lineHeight = 0;
    int formWidth = 0;
    int labelRight = 0;
  };
  // Opens the form with the given prompt, records the sizes while it is shown, then dismisses it.
  const auto show = [](const QString &Prompt) {
    Shown shown;
    TModalDriver driver({[&](QWidget *Modal) {
      TPasswordDialog *d = PasswordForm(Modal);
      QLabel *label = d->lblPrompt;
      EXPECT_TRUE(label->font().bold());
      // The prompt is not cut, and the panels do not overlap.
      EXPECT_GE(label->height(), label->sizeHint().height());
      EXPECT_GE(label->width(), label->sizeHint().width());
      EXPECT_LE(label->geometry().bottom(), d->pnTop->height());
      EXPECT_LE(d->pnTop->geometry().bottom(), d->pnInput->y());
      EXPECT_LE(d->pnInput->geometry().bottom(), d->pnBottom->y());
      EXPECT_LE(d->pnBottom->geometry().bottom(), d->height());
      // QRect::right() is inclusive, so adding 1 gives the first column past the label.
      shown = {label->height(), label->fontMetrics().lineSpacing(), d->width(),
               label->geometry().right() + 1};
      // Only the three-line prompt, which holds two line feeds, is saved as a snapshot.
      if (Prompt.count(QLatin1Char('\n')) == 2)
        SaveArtefact(d, QStringLiteral("password"));
      d->reject();
    }});
    QByteArray pwd;
    int encMode = 0;
    // The result is ignored; the form is always closed by reject.
    PasswordDialogAnsi(QPoint(20, 20), QStringLiteral("Mendral"), Prompt, true, pwd, encMode);
    return shown;
  };
  const Shown one = show(QStringLiteral("To restore encrypted files requires a password!"));
  const Shown three = show(QStringLiteral(
      "To restore encrypted file:\r\n/home/user/backup/data.gze\r\nrequires a password!"));
  // Two extra prompt lines must make the label at least two line spacings taller.
  EXPECT_GE(three.labelHeight - one.labelHeight, 2 * one.lineHeight);
  // A prompt that fits leaves the form at its scaled design width.
  EXPECT_EQ(one.formWidth, ScaleForForm(TPasswordDialog::DesignClientWidth, nullptr));

  const Shown wide = show(QString(QStringLiteral("A very long line of the prompt ")).repeated(6));
  EXPECT_GT(wide.formWidth, one.formWidth);
  // A prompt wider than that stretches the form so that the margin right of the label equals
  // PromptLeft.
  EXPECT_EQ(wide.formWidth, wide.labelRight + ScaleForForm(TPasswordDialog::PromptLeft, nullptr));
}

TEST(PasswordDialog, PasteReplacesTheField)
{
  // The paste button must replace the typed "abc", not append to it.
  QApplication::clipboard()->setText(QStringLiteral("from clipboard"));
  TModalDriver driver({[](QWidget *Modal) {
    TPasswordDialog *d = PasswordForm(Modal);
    QTest::keyClicks(d->edtPwd, QStringLiteral("abc"));
    d->bbPaste->click();
    d->OKBtn->click();
  }});
  QString pwd;
  EXPECT_TRUE(InputPasswordAt(QPoint(10, 10), QStringLiteral("Trovik"), QStringLiteral("User"), pwd));
  EXPECT_EQ(pwd, QStringLiteral("from clipboard"));
  // Clearing the clipboard keeps its text out of later tests.
  QApplication::clipboard()->clear();
}

TEST(PasswordDialog, EightBitFormsGiveWindows1252)
{
  {
    TModalDriver driver({[](QWidget *Modal) {
      TPasswordDialog *d = PasswordForm(Modal);
      EXPECT_FALSE(d->gbEncrypt->isVisible());
      EXPECT_TRUE(d->btnSkip->isVisible());
      d->edtPwd->insert(QStringLiteral("Gr\u00FC\u00DFe\u20AC"));
      d->OKBtn->click();
    }});
    QByteArray pwd;
    // Passing true shows the Skip button, while the encryption group stays hidden.
    EXPECT_EQ(InputPassword(QStringLiteral("Mendral"), QStringLiteral("Password"), true, pwd), mrOk);
    // The literal is split because a hex escape takes every following hex digit, and 'e' is one.
    // In the byte string ü, ß and € become 0xFC, 0xDF and 0x80.
    EXPECT_EQ(pwd, QByteArray("Gr\xFC\xDF" "e\x80"));
  }
  // InputPasswordAt hands back the text as typed and reports OK only.
  TModalDriver driver({[](QWidget *Modal) {
    TPasswordDialog *d = PasswordForm(Modal);
    EXPECT_FALSE(d->btnSkip->isVisible());
    EXPECT_FALSE(d->gbEncrypt->isVisible());
    QTest::keyClicks(d->edtPwd, QStringLiteral("x"));
    d->CancelBtn->click();
  }});
  QString account = QStringLiteral("kept");
  // This wrapper returns only a bool. On Cancel it is false and the passed string keeps its value.
  EXPECT_FALSE(InputPasswordAt(DefaultPos, QStringLiteral("Trovik"), QStringLiteral("User"), account));
  EXPECT_EQ(account, QStringLiteral("kept"));
}

// ---- The new-password dialog ----------------------------------------------------------------

namespace {

// The result of one run of the new-password form, as gathered by RunNewPwd.
struct TNewPwdRun {
  bool Accepted = false;
  QString Pwd;
  QStringList Messages;
  QString FocusAfterRefusal;  // object name of the focused field after OK was refused
};

// Types Pwd and Rep, presses OK and closes the form with Cancel if it stays open.
TNewPwdRun RunNewPwd(bool Confirm, int MinLen, const QString &Pwd, const QString &Rep)
{
  // The password starts as "before", so a refused or cancelled run shows no write-back.
  TNewPwdRun run;
  run.Pwd = QStringLiteral("before");
  TMessageLog log;
  TModalDriver driver({[&](QWidget *Modal) {
    TNewPwdDialog *d = NewPasswordForm(Modal);
    EXPECT_EQ(d->paConfirm->isVisible(), Confirm);
    d->edtPwd->setText(Pwd);
    d->edtRepPwd->setText(Rep);
    d->OKBtn->click();
    // A form still visible after OK means OK was refused. The focus is recorded, then Cancel ends
    // the run.
    if (d->isVisible()) {
      run.FocusAfterRefusal = d->focusWidget() ? d->focusWidget()->objectName() : QString();
      d->CancelBtn->click();
    }
  }});
  TNewPwdDialog dialog;
  // The false hides the show button; MinLen is the minimum length checked on OK.
  run.Accepted = dialog.Execute(QStringLiteral("File encryption"), run.Pwd, Confirm, false, MinLen);
  run.Messages = log.Texts();
  return run;
}

}  // namespace

// The length check comes before the match check: "abc" against "xyz" reports the length and
// focuses edtPwd. An empty password is accepted despite a minimum of 8, and without confirmation
// the repeat field is ignored.
TEST(NewPwdDialog, OkChecksConfirmationAndMinimumLength)
{
  const QString lengthMessage = QStringLiteral("Minimum length of password is 8 characters");
  struct Case {
    const char *name;
    bool confirm;
    const char *pwd;
    const char *rep;
    bool accepted;
    QString message;
    const char *focus;
  } cases[] = {
      {"both empty", true, "", "", true, {}, ""},
      {"equal and long enough", true, "abcdefgh", "abcdefgh", true, {}, ""},
      {"equal but seven", true, "abcdefg", "abcdefg", false, lengthMessage, "edtPwd"},
      {"long enough but differ", true, "abcdefgh", "abcdefgX", false,
       QStringLiteral("Passwords do not match!"), "edtRepPwd"},
      {"short and differ", true, "abc", "xyz", false, lengthMessage, "edtPwd"},
      {"case differs", true, "Abcdefgh", "abcdefgh", false,
       QStringLiteral("Passwords do not match!"), "edtRepPwd"},
      // Without confirmation the minimum length holds as well; empty is still taken.
      {"no confirm, short", false, "abcde", "", false, lengthMessage, "edtPwd"},
      {"no confirm, empty", false, "", "", true, {}, ""},
      {"no confirm, long enough", false, "abcdefgh", "other", true, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TNewPwdRun run = RunNewPwd(c.confirm, 8, QString::fromLatin1(c.pwd),
                                     QString::fromLatin1(c.rep));
    EXPECT_EQ(run.Accepted, c.accepted);
    EXPECT_EQ(run.Pwd, c.accepted ? QString::fromLatin1(c.pwd) : QStringLiteral("before"));
    // A case expects either no message or exactly its one message.
    EXPECT_EQ(run.Messages, c.message.isEmpty() ? QStringList() : QStringList({c.message}));
    EXPECT_EQ(run.FocusAfterRefusal, QString::fromLatin1(c.focus));
  }
}

TEST(NewPwdDialog, QualityBarAndShowButton)
{
  TModalDriver driver({[](QWidget *Modal) {
    TNewPwdDialog *d = NewPasswordForm(Modal);
    // Show: both fields start with the password, hidden until the button is down; the
    // button stands beside the password field, within the width of the repeat field.
    EXPECT_TRUE(d->btnShow->isVisible());
    // The show button's right edge lines up with the repeat field's right edge.
    EXPECT_EQ(d->btnShow->mapTo(d, QPoint(d->btnShow->width(), 0)).x(),
              d->edtRepPwd->mapTo(d, QPoint(d->edtRepPwd->width(), 0)).x());
    // The password field ends before the show button starts.
    EXPECT_LT(d->edtPwd->mapTo(d, QPoint(d->edtPwd->width(), 0)).x(),
              d->btnShow->mapTo(d, QPoint()).x());
    EXPECT_EQ(d->edtPwd->text(), QStringLiteral("&cmYNvXST6:a"));
    EXPECT_EQ(d->edtRepPwd->text(), QStringLiteral("&cmYNvXST6:a"));
    // The preset password rates 63, the same as in the rating table.
    EXPECT_EQ(d->imgBar->Percent(), 63);
    for (QLineEdit *edit : {d->edtPwd, d->edtRepPwd})
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    d->btnShow->click();
    for (QLineEdit *edit : {d->edtPwd, d->edtRepPwd})
      EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    SaveArtefact(d, QStringLiteral("newpassword"));
    d->btnShow->click();
    for (QLineEdit *edit : {d->edtPwd, d->edtRepPwd})
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    // Shorter than the minimum rates 0 while typing.
    d->edtPwd->clear();
    QTest::keyClicks(d->edtPwd, QStringLiteral("&cmYNvX"));
    // Seven characters, one under the minimum of 8, rate 0.
    EXPECT_EQ(d->imgBar->Percent(), 0);
    QTest::keyClicks(d->edtPwd, QStringLiteral("ST6:a"));
    EXPECT_EQ(d->imgBar->Percent(), 63);
    // Copying the password into the repeat field lets OK pass the match check.
    d->edtRepPwd->setText(d->edtPwd->text());
    d->OKBtn->click();
  }});
  TNewPwdDialog dialog;
  QString pwd = QStringLiteral("&cmYNvXST6:a");
  EXPECT_TRUE(dialog.Execute(QPoint(30, 30), QStringLiteral("New password"), pwd, true, true, 8));
  EXPECT_EQ(pwd, QStringLiteral("&cmYNvXST6:a"));
  // The form keeps no password after the run.
  EXPECT_TRUE(dialog.edtPwd->text().isEmpty());
  EXPECT_TRUE(dialog.edtRepPwd->text().isEmpty());
}

TEST(NewPwdDialog, WrappersAndEightBitForm)
{
  {
    TModalDriver driver({[](QWidget *Modal) {
      TNewPwdDialog *d = NewPasswordForm(Modal);
      EXPECT_TRUE(d->paConfirm->isVisible());
      EXPECT_FALSE(d->btnShow->isVisible());
      // The field starts empty although the byte array passed in held "old".
      EXPECT_TRUE(d->edtPwd->text().isEmpty());
      // Without the show button both fields are equally wide.
      EXPECT_EQ(d->edtPwd->mapTo(d, QPoint()).x(), d->edtRepPwd->mapTo(d, QPoint()).x());
      EXPECT_EQ(d->edtPwd->width(), d->edtRepPwd->width());
      d->edtPwd->setText(QStringLiteral("Gr\u00FC\u00DFe\u20AC12"));
      d->edtRepPwd->setText(d->edtPwd->text());
      d->OKBtn->click();
    }});
    QByteArray pwd("old");
    EXPECT_TRUE(ExecuteNewPwdDialog(QPoint(5, 5), QStringLiteral("File encryption"), pwd, true,
                                    false, 8));
    // The split literal again ends each hex escape before a following hex digit.
    EXPECT_EQ(pwd, QByteArray("Gr\xFC\xDF" "e\x80" "12"));
  }
  {
    // The short form: no confirmation, hidden, at least 8 characters.
    TMessageLog log;
    TModalDriver driver({[](QWidget *Modal) {
      TNewPwdDialog *d = NewPasswordForm(Modal);
      EXPECT_FALSE(d->paConfirm->isVisible());
      EXPECT_FALSE(d->btnShow->isVisible());
      d->edtPwd->setText(QStringLiteral("1234567"));
      // Seven characters are refused and the form stays open. Eight are accepted on the second OK,
      // so exactly one length message is logged.
      d->OKBtn->click();
      EXPECT_TRUE(d->isVisible());
      d->edtPwd->setText(QStringLiteral("12345678"));
      d->OKBtn->click();
    }});
    QByteArray pwd;
    EXPECT_TRUE(ExecuteNewPwdDialog(QPoint(5, 5), QStringLiteral("Mail"), pwd));
    EXPECT_EQ(pwd, QByteArray("12345678"));
    EXPECT_EQ(log.Texts(), QStringList({"Minimum length of password is 8 characters"}));
  }
  // The starter's form gives the text as typed; Cancel leaves it.
  {
    TModalDriver driver({[](QWidget *Modal) {
      TNewPwdDialog *d = NewPasswordForm(Modal);
      EXPECT_FALSE(d->paConfirm->isVisible());
      // The string overload takes Cyrillic text unchanged; no code-page message is expected.
      d->edtPwd->setText(QStringLiteral("\u0441\u0435\u043A\u0440\u0435\u0442\u0438\u043A"));
      d->OKBtn->click();
    }});
    QString account;
    EXPECT_TRUE(ExecuteNewPwdDialog(QStringLiteral("Password for user: bob"), account));
    EXPECT_EQ(account, QStringLiteral("\u0441\u0435\u043A\u0440\u0435\u0442\u0438\u043A"));
  }
  TModalDriver driver({[](QWidget *Modal) { NewPasswordForm(Modal)->CancelBtn->click(); }});
  QString account = QStringLiteral("kept");
  // Cancel returns false and leaves the passed string as it was.
  EXPECT_FALSE(ExecuteNewPwdDialog(QStringLiteral("Password for user: bob"), account));
  EXPECT_EQ(account, QStringLiteral("kept"));
}

// With encryption, a password holding characters absent from Windows-1252 is refused. The message
// lists each missing character once, in order and separated by commas, and an emoji counts as one
// character. An empty result marks a case whose expected end is Cancel.
TEST(NewPwdDialog, EncryptionPasswordMustFitTheCodePage)
{
  const QString lacking = QStringLiteral(
      "The password holds characters that the code page Windows-1252 lacks: ");
  struct Case {
    const char *name;
    const char *first;   // typed first; OK pressed
    const char *second;  // typed when the first was refused; OK pressed
    QStringList messages;
    QByteArray result;
  } cases[] = {
      {"Cyrillic, then Latin", "Пароль12", "Passwort", {lacking + QString::fromUtf8("П, а, р, о, л, ь")},
       QByteArray("Passwort")},
      {"one emoji among accents", "été🔑€uro", "été€uros", {lacking + QString::fromUtf8("🔑")},
       QByteArray("\xE9t\xE9\x80uros")},
      {"accents and the euro are taken", "Grüße€12", "", {}, QByteArray("Gr\xFC\xDF" "e\x80" "12")},
      // The minimum length is told first; the characters when the length is right.
      {"too short and Cyrillic", "Клю", "Ключик12",
       {QStringLiteral("Minimum length of password is 8 characters"), lacking + QString::fromUtf8("К, л, ю, ч, и, к")},
       QByteArray()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMessageLog log;
    QString focus;
    TModalDriver driver({[&](QWidget *Modal) {
      TNewPwdDialog *d = NewPasswordForm(Modal);
      // Each text goes into both fields, so the match check always passes and only the length and
      // code-page checks can refuse.
      for (const char *text : {c.first, c.second}) {
        d->edtPwd->setText(QString::fromUtf8(text));
        d->edtRepPwd->setText(d->edtPwd->text());
        d->OKBtn->click();
        // A form that has closed has accepted the text, so the callback stops here.
        if (!d->isVisible())
          return;
        // The focus is recorded after each refusal; a later refusal overwrites it.
        focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
      }
      d->CancelBtn->click();
    }});
    QByteArray pwd("old");
    const bool accepted = ExecuteNewPwdDialog(QPoint(5, 5), QStringLiteral("File encryption"), pwd,
                                              true, false, 8);
    // A run counts as accepted exactly when the case expects a result.
    EXPECT_EQ(accepted, !c.result.isEmpty());
    EXPECT_EQ(pwd, c.result.isEmpty() ? QByteArray("old") : c.result);
    EXPECT_EQ(log.Texts(), c.messages);
    if (!c.messages.isEmpty()) {
      // After any refusal the focus must be back in the password field.
      EXPECT_EQ(focus, QStringLiteral("edtPwd"));
    }
  }
}

TEST(NewPwdDialog, DrawnWithTheActiveStyle)
{
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  // The dark style must apply, or the colour checks below would be meaningless.
  ASSERT_TRUE(ApplyDarkMode(true));
  TModalDriver driver({[](QWidget *Modal) {
    TNewPwdDialog *d = NewPasswordForm(Modal);
    // Six characters, under the minimum of 8, so the whole bar is background.
    d->edtPwd->setText(QStringLiteral("Tr0ub4"));  // rated 0: the bar shows its background
    const QImage bar = d->imgBar->grab().toImage();
    // Sampled near the bar's right edge, where the coloured share would show at a higher rating.
    EXPECT_EQ(bar.pixelColor(bar.width() - 3, 2), d->palette().color(QPalette::Window));
    EXPECT_EQ(d->palette().color(QPalette::Window), DarkPalette().color(QPalette::Window));
    SaveArtefact(d, QStringLiteral("newpassword-dark"));
    d->CancelBtn->click();
  }});
  QString pwd;
  TNewPwdDialog dialog;
  dialog.Execute(QStringLiteral("New password"), pwd, true, true, 8);
  // Switches dark mode off again, so later tests run with the default style.
  ApplyDarkMode(false);
}
