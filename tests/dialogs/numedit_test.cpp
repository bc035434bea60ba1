/*
 * Tests the number edit, the range edit and the up-down control: formatting by mode, width,
 * prefix, byte fields and digit groups, and reading text back; filtering of typed keys by the mode
 * a typed prefix sets; clamping of written values and, when the focus leaves a bad value, a
 * reported message and the focus taken back; and an up-down placed beside its edit that steps it.
 * Error beeps are counted through SetErrorBeep and messages answered by a scoped hook, so no sound
 * and no form. Focus tests need a shown, active form and drain queued events with Settle, since
 * reports and focus moves are queued.
 */
#include "dialogs/numedit.h"

#include "dialogs/msgdialog.h"

#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <climits>
#include <optional>
#include <vector>

namespace {

// Counts the error beeps while it lives.
class TBeepCounter {
 public:
  // SetErrorBeep hands back the previous beep, put back on destruction, so each counter ends with
  // the beep it found.
  TBeepCounter() : FPrevious(SetErrorBeep([this] { ++Count; })) {}
  ~TBeepCounter() { SetErrorBeep(std::move(FPrevious)); }
  int Count = 0;

 private:
  TErrorBeep FPrevious;
};

// Records every message and answers it with its Escape result.
class TMessageRecorder {
 public:
  std::vector<TMessageRequest> Messages;

 private:
  TScopedMessageHook FHook{[this](const TMessageRequest &Request) -> std::optional<TModalResult> {
    Messages.push_back(Request);
    // Each message gets the result Escape would give, so it never waits for a form.
    return Request.EscapeResult;
  }};
};

struct TEditSetup {
  TNumMode Mode;
  int Bits;
  bool Prefix;
  bool Bytes;
  int Group;
};

// Each writer reformats the stored value, so after this the text shows all five settings.
void Configure(TNumberEdit &Edit, const TEditSetup &Setup)
{
  Edit.SetPrefix(Setup.Prefix);
  Edit.SetBits(Setup.Bits);
  Edit.SetBytes(Setup.Bytes);
  Edit.SetGroupDigits(Setup.Group);
  Edit.SetNumMode(Setup.Mode);
}

}  // namespace

// ---- Display and reading --------------------------------------------------------------------

TEST(NumberEditTest, ShowsValuesInEveryModeAndReadsThemBack)
{
  // ReadBack can differ from Value: -1 in 32-bit hex shows "$FFFFFFFF" and reads back as
  // 0xFFFFFFFF, while in 64 bits it reads back -1. Widths per the rows: hex 8/12/16/32 bits give
  // 2/4/4/8 digits, octal gives 3/4/6/11; Group inserts a space every Group digits from the right.
  // Byte fields split the value into bytes, most significant first, each with its own prefix,
  // joined by "_": 4660 = 0x1234 gives "$12_$34"; decimal bytes are space-padded to three (" 18_
  // 52").
  struct TCase {
    TEditSetup Setup;
    qint64 Value;
    const char *Text;
    qint64 ReadBack;
  } const cases[] = {
      {{nmHex, 8, true, false, 0}, 10, "$0A", 10},
      {{nmHex, 16, true, false, 0}, 10, "$000A", 10},
      {{nmHex, 32, true, false, 0}, 10, "$0000000A", 10},
      {{nmHex, 12, true, false, 0}, 10, "$000A", 10},
      {{nmHex, 32, false, false, 0}, 255, "000000FF", 255},
      {{nmHex, 32, true, false, 0}, -1, "$FFFFFFFF", 0xFFFFFFFF},
      {{nmHex, 32, true, false, 4}, 0x12345678, "$1234 5678", 0x12345678},
      {{nmOctal, 8, true, false, 0}, 8, "%010", 8},
      {{nmOctal, 16, true, false, 0}, 8, "%000010", 8},
      {{nmOctal, 32, true, false, 0}, 8, "%00000000010", 8},
      {{nmOctal, 12, true, false, 0}, 8, "%0010", 8},
      {{nmBin, 8, true, false, 0}, 5, "!00000101", 5},
      {{nmBin, 16, true, false, 4}, 5, "!0000 0000 0000 0101", 5},
      {{nmZeroDec, 8, true, false, 0}, 7, "007", 7},
      {{nmZeroDec, 16, true, false, 0}, 7, "00007", 7},
      {{nmZeroDec, 32, true, false, 0}, 7, "0000000007", 7},
      {{nmDecimal, 32, true, false, 3}, -1234567, "-1 234 567", -1234567},
      // Byte fields, most significant first.
      {{nmHex, 16, true, true, 0}, 4660, "$12_$34", 4660},
      {{nmHex, 16, false, true, 0}, 4660, "12_34", 4660},
      {{nmHex, 24, true, true, 0}, 4660, "$00_$12_$34", 4660},
      {{nmDecimal, 16, true, true, 0}, 4660, " 18_ 52", 4660},
      {{nmZeroDec, 16, true, true, 0}, 4660, "018_052", 4660},
      {{nmOctal, 16, true, true, 0}, 4660, "%022_%064", 4660},
      // Wider than 32 bits: every digit counts.
      {{nmHex, 48, true, false, 0}, 0x123456789A, "$00123456789A", 0x123456789A},
      {{nmHex, 64, true, false, 0}, 0x123456789A, "$123456789A", 0x123456789A},
      {{nmHex, 64, true, false, 0}, -1, "$FFFFFFFFFFFFFFFF", -1},
      {{nmOctal, 64, true, false, 0}, 1LL << 40, "%20000000000000", 1LL << 40},
      {{nmDecimal, 64, true, false, 0}, 5000000000, "5000000000", 5000000000},
      {{nmDecimal, 64, true, false, 0}, LLONG_MIN, "-9223372036854775808", LLONG_MIN},
  };
  // A fresh edit per row; the cursor must end after the text and no error flag may be set.
  for (const TCase &c : cases) {
    TNumberEdit edit;
    Configure(edit, c.Setup);
    edit.SetValue(c.Value);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.Text)) << c.Text;
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    EXPECT_EQ(edit.GetValue(), c.ReadBack) << c.Text;
    EXPECT_FALSE(edit.CheckError()) << c.Text;
  }
}

TEST(NumberEditTest, ReadsTypedTextInTheModeOfItsPrefix)
{
  // A typed prefix chooses the mode whatever the edit's mode: "$" hex, "%" octal, "!" binary;
  // spaces are skipped and "_" joins bytes: "1_2" is 1*256+2 = 258, and "1_x_2" flags an error yet
  // reads 65538, the bad field counting as 0. A value past the bit width ("5000000000" at 32 bits)
  // reads 0 with an error.
  struct TCase {
    TEditSetup Setup;
    const char *Text;
    qint64 Value;
    bool Error;
  } const cases[] = {
      {{nmDecimal, 32, true, false, 0}, "$ff", 255, false},
      {{nmDecimal, 32, true, false, 0}, "%17", 15, false},
      {{nmDecimal, 32, true, false, 0}, "!101", 5, false},
      {{nmDecimal, 32, true, false, 0}, "  -42 ", -42, false},
      {{nmDecimal, 32, true, false, 0}, "1 000", 1000, false},
      {{nmDecimal, 32, true, false, 0}, "1_2", 258, false},
      {{nmDecimal, 32, true, false, 0}, "1_x_2", 65538, true},
      {{nmDecimal, 32, true, false, 0}, "12a", 0, true},
      {{nmDecimal, 32, true, false, 0}, "2147483647", 2147483647, false},
      {{nmDecimal, 32, true, false, 0}, "5000000000", 0, true},
      {{nmDecimal, 64, true, false, 0}, "5000000000", 5000000000, false},
      {{nmDecimal, 64, true, false, 0}, "-9223372036854775808", LLONG_MIN, false},
      {{nmHex, 64, true, false, 0}, "$FFFFFFFFFFFFFFFF", -1, false},
      {{nmHex, 32, false, false, 0}, "ff", 255, false},
      {{nmHex, 32, false, false, 0}, "fg", 0, true},
      {{nmOctal, 32, false, false, 0}, "17", 15, false},
      {{nmBin, 32, false, false, 0}, "12", 0, true},
  };
  // Each bad text beeps exactly once across reading and checking.
  for (const TCase &c : cases) {
    TBeepCounter beeps;
    TNumberEdit edit;
    Configure(edit, c.Setup);
    edit.setText(QString::fromLatin1(c.Text));
    EXPECT_EQ(edit.Value(), c.Value) << c.Text;
    EXPECT_EQ(edit.CheckError(), c.Error) << c.Text;
    EXPECT_EQ(beeps.Count, c.Error ? 1 : 0) << c.Text;
  }
}

TEST(NumberEditTest, EmptyTextAndLoneSignsReadAsZeroAndKeepTheErrorFlag)
{
  TBeepCounter beeps;
  TNumberEdit edit;
  // An empty, blank or lone-sign text reads 0 and sets no error.
  for (const char *text : {"", "  ", "-", "+"}) {
    edit.setText(QString::fromLatin1(text));
    EXPECT_EQ(edit.GetValue(), 0);
    EXPECT_FALSE(edit.CheckError()) << text;
  }
  edit.setText(QStringLiteral("x"));
  edit.GetValue();
  ASSERT_TRUE(edit.CheckError());
  // After the error from "x", a lone sign leaves the flag set; only a valid number clears it, and
  // "x" gave the one beep.
  edit.setText(QStringLiteral("-"));
  EXPECT_EQ(edit.GetValue(), 0);
  EXPECT_TRUE(edit.CheckError()) << "an empty text leaves the flag as it was";
  edit.setText(QStringLiteral("7"));
  EXPECT_EQ(edit.GetValue(), 7);
  EXPECT_FALSE(edit.CheckError());
  EXPECT_EQ(beeps.Count, 1);
}

TEST(NumberEditTest, PropertyWritersReformatTheStoredValue)
{
  // A new edit shows "0" at 32 bits. SetBits(0) falls back to 32; SetDigits(3) overrides the width
  // from the bits; with bytes on, 300 = 0x12C becomes four byte fields, in decimal "  0_  0_  1_
  // 44".
  TNumberEdit edit;
  EXPECT_EQ(edit.text(), QStringLiteral("0"));
  EXPECT_EQ(edit.Bits(), 32);
  edit.SetValue(300);
  edit.SetNumMode(nmHex);
  EXPECT_EQ(edit.text(), QStringLiteral("$0000012C"));
  edit.SetBits(16);
  EXPECT_EQ(edit.text(), QStringLiteral("$012C"));
  edit.SetBits(0);
  EXPECT_EQ(edit.Bits(), 32);
  EXPECT_EQ(edit.text(), QStringLiteral("$0000012C"));
  edit.SetDigits(3);
  EXPECT_EQ(edit.text(), QStringLiteral("$12C"));
  edit.SetPrefix(false);
  EXPECT_EQ(edit.text(), QStringLiteral("12C"));
  edit.SetBytes(true);
  EXPECT_EQ(edit.text(), QStringLiteral("00_00_01_2C")) << "byte fields take the mode's width";
  edit.SetNumMode(nmDecimal);
  EXPECT_EQ(edit.text(), QStringLiteral("  0_  0_  1_ 44"));
  edit.SetBytes(false);
  EXPECT_EQ(edit.text(), QStringLiteral("300"));
  edit.SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(edit.Alignment(), Qt::AlignRight | Qt::AlignVCenter);
}

TEST(NumberEditTest, ModifiedOnlyWhenTheValueChanges)
{
  // Writing the same 0 again leaves the edit unmodified; changing only the mode does too.
  TNumberEdit edit;
  edit.SetValue(0);
  EXPECT_FALSE(edit.isModified());
  edit.SetValue(5);
  EXPECT_TRUE(edit.isModified());
  edit.setModified(false);
  edit.SetNumMode(nmHex);
  EXPECT_FALSE(edit.isModified());
}

// ---- Typing ---------------------------------------------------------------------------------

TEST(NumberEditTest, TypedCharactersFollowTheInputMode)
{
  // A prefix key is taken only on an empty text or over a full selection; after a prefix, digits
  // outside its mode are refused with a beep ("%1" plus "78" keeps 7 and refuses 8). With prefixes
  // off, "$" still passes in hex but "%" and "!" do not; in binary "0121" keeps "011" with one
  // beep.
  struct TCase {
    bool Prefix;
    TNumMode Mode;
    const char *Initial;
    bool SelectAll;
    const char *Keys;
    const char *Text;
    int Beeps;
  } const cases[] = {
      {true, nmDecimal, "", false, "$1fA", "$1fA", 0},
      {true, nmDecimal, "12", false, "$", "12", 1},  // "$" behind decimal digits
      {true, nmDecimal, "12", true, "$", "$", 0},    // the whole text selected
      {true, nmDecimal, "$1", false, "g", "$1", 1},
      {true, nmDecimal, "%1", false, "78", "%17", 1},
      {true, nmDecimal, "!1", false, "201", "!101", 1},
      {true, nmDecimal, "", false, "-5 3+", "-5 3+", 0},
      {true, nmDecimal, "", false, "a.", "", 2},
      {true, nmHex, "", false, "12", "12", 0},  // no prefix typed: decimal
      {false, nmHex, "", false, "fF9$", "fF9$", 0},
      {false, nmHex, "", false, "%!", "", 2},
      {false, nmBin, "", false, "0121", "011", 1},
  };
  for (const TCase &c : cases) {
    TBeepCounter beeps;
    TNumberEdit edit;
    edit.SetPrefix(c.Prefix);
    edit.SetNumMode(c.Mode);
    edit.setText(QString::fromLatin1(c.Initial));
    if (c.SelectAll)
      edit.selectAll();
    for (const char *key = c.Keys; *key; ++key)
      QTest::keyPress(&edit, *key);  // no release: it would read (and beep at) the text
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.Text)) << c.Initial << " + " << c.Keys;
    EXPECT_EQ(beeps.Count, c.Beeps) << c.Initial << " + " << c.Keys;
  }
}

TEST(NumberEditTest, ControlCharactersPassAndWideCharactersAreRefused)
{
  // Backspace passes without a beep; each of the two characters above U+00FF, sent as key text
  // with no key code, is refused with one beep.
  TBeepCounter beeps;
  TNumberEdit edit;
  edit.setText(QStringLiteral("123"));
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), QStringLiteral("12"));
  EXPECT_EQ(beeps.Count, 0);
  for (const QString &typed : {QStringLiteral("\u20AC"), QStringLiteral("\u0661")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(&edit, &press);
  }
  EXPECT_EQ(edit.text(), QStringLiteral("12"));
  EXPECT_EQ(beeps.Count, 2);
}

TEST(NumberEditTest, PastedTextIsNotFilteredButReadsWithAnError)
{
  // The paste goes in unfiltered; the key release then reads "12a", beeps, leaves the stored value
  // 0 and sets the error.
  TBeepCounter beeps;
  TNumberEdit edit;
  edit.selectAll();
  QApplication::clipboard()->setText(QStringLiteral("12a"));
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(edit.text(), QStringLiteral("12a"));
  EXPECT_GE(beeps.Count, 1) << "the key release reads the text";
  EXPECT_EQ(edit.StoredValue(), 0);
  EXPECT_TRUE(edit.CheckError());
}

TEST(NumberEditTest, KeyReleaseStoresTheValueAndStepsStartFromIt)
{
  // keyClicks includes releases, which store 42; steps start from the stored value: 42+3 = 45,
  // 45-50 = -5.
  TNumberEdit edit;
  edit.selectAll();
  QTest::keyClicks(&edit, QStringLiteral("42"));
  EXPECT_EQ(edit.StoredValue(), 42);
  edit.IncrementValue(3);
  EXPECT_EQ(edit.text(), QStringLiteral("45"));
  edit.IncrementValue(-50);
  EXPECT_EQ(edit.text(), QStringLiteral("-5"));
}

TEST(NumberEditTest, SettingTheModeAlsoSetsTheInputMode)
{
  // Typing "%" into the empty hex edit switches the input mode to octal; SetNumMode resets it even
  // with the same mode.
  TNumberEdit edit;
  edit.SetNumMode(nmHex);
  edit.setText(QString());
  QTest::keyClick(&edit, '%');
  EXPECT_EQ(edit.InputMode(), nmOctal);
  edit.SetNumMode(nmHex);
  EXPECT_EQ(edit.InputMode(), nmHex) << "also when the display mode is unchanged";
}

// ---- Range edits ----------------------------------------------------------------------------

TEST(RangeEditTest, WrittenValuesAreClampedUnlessTheBoundsAreEqual)
{
  // The stored 0 of a new edit is clamped once a minimum is set; 0 becomes 1, 9000 becomes 7200,
  // and lowering the maximum to 100 clamps 7200 to 100.
  TRangeEdit edit;
  edit.SetMinValue(1);
  EXPECT_EQ(edit.text(), QStringLiteral("1")) << "the stored 0 is clamped to the new bound";
  edit.SetMaxValue(7200);
  edit.SetValue(0);
  EXPECT_EQ(edit.text(), QStringLiteral("1"));
  edit.SetValue(9000);
  EXPECT_EQ(edit.Value(), 7200);
  edit.SetMaxValue(100);
  EXPECT_EQ(edit.Value(), 100);

  // Equal bounds turn clamping and the range check off: 500 stays and passes.
  edit.SetMinValue(5);
  edit.SetMaxValue(5);
  edit.SetValue(500);
  EXPECT_EQ(edit.Value(), 500);
  EXPECT_TRUE(edit.CheckRange());
  EXPECT_FALSE(edit.RangeError());
}

TEST(RangeEditTest, RangeMessagesShowTheBoundsInTheEditsMode)
{
  struct TCase {
    qint64 Min, Max;
    TNumMode Mode;
    const char *Range;
  } const cases[] = {
      {1, 7200, nmDecimal, "1 .. 7200"},
      {-5, 5, nmZeroDec, "-5 .. 5"},
      {0, 255, nmHex, "$0 .. $FF"},
      {-1, 1, nmHex, "$FFFFFFFF .. $1"},
      {0, 255, nmOctal, "%0 .. %377"},
      {0, 3, nmBin, "!0 .. !11"},
      {0, 5000000000, nmDecimal, "0 .. 5000000000"},
      {0, 0x123456789A, nmHex, "$0 .. $123456789A"},
  };
  // Bounds are shown in the edit's mode with its prefix but no padding; -1 in hex shows as
  // "$FFFFFFFF", and zero-padded decimal shows "-5".
  for (const TCase &c : cases)
    EXPECT_EQ(EUserRangeError(c.Min, c.Max, c.Mode).Message(),
              QStringLiteral("Range check error (") + QString::fromLatin1(c.Range) + ')');
}

namespace {

// A shown, active form with two range edits (1 .. 7200), a hexadecimal number edit and a
// button, in this tab order. Messages are recorded and answered.
class RangeFocusTest : public testing::Test {
 protected:
  // The form is shown and active because Tab and focus moves act only in the active window; A
  // starts with the focus.
  void SetUp() override
  {
    Form.resize(320, 160);
    for (TRangeEdit **edit : {&A, &B}) {
      *edit = new TRangeEdit(&Form);
      (*edit)->SetMinValue(1);
      (*edit)->SetMaxValue(7200);
    }
    A->setObjectName(QStringLiteral("A"));
    B->setObjectName(QStringLiteral("B"));
    A->setGeometry(10, 10, 100, 24);
    B->setGeometry(10, 40, 100, 24);
    Hex = new TNumberEdit(&Form);
    Hex->setGeometry(10, 70, 100, 24);
    Hex->SetNumMode(nmHex);
    Ok = new QPushButton(QStringLiteral("OK"), &Form);
    Ok->setGeometry(200, 120, 80, 28);
    QObject::connect(Ok, &QPushButton::clicked, [this] { ++OkClicks; });
    Form.show();
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    A->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), A);
  }

  // Runs the queued reports, and what they queue in turn (focus moves, the message).
  static void Settle()
  {
    // Three rounds drain a report, the focus move it queues and the message that follows; tests
    // with two invalid edits call it twice.
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  QString RangeMessage() const { return QStringLiteral("Range check error (1 .. 7200)"); }

  // Declared before Form, so both outlive the widgets during teardown and stay in place while the
  // edits are destroyed.
  TMessageRecorder Recorder;
  TBeepCounter Beeps;
  QWidget Form;
  TRangeEdit *A = nullptr;
  TRangeEdit *B = nullptr;
  TNumberEdit *Hex = nullptr;
  QPushButton *Ok = nullptr;
  int OkClicks = 0;
};

}  // namespace

// 0 is below the minimum: Tab gives one error message, the focus returns to A and the text stays;
// then 7200, the inclusive maximum, passes to B.
TEST_F(RangeFocusTest, LeavingWithAValueOutOfRangeReportsAndTakesTheFocusBack)
{
  A->setText(QStringLiteral("0"));
  QTest::keyClick(A, Qt::Key_Tab);
  Settle();
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(Recorder.Messages[0].Text, RangeMessage());
  EXPECT_EQ(Recorder.Messages[0].DlgType, mdtError);
  EXPECT_EQ(QApplication::focusWidget(), A);
  EXPECT_TRUE(A->RangeError());
  EXPECT_EQ(A->text(), QStringLiteral("0")) << "the text stays for correcting";
  EXPECT_GE(Beeps.Count, 1);

  A->setText(QStringLiteral("7200"));
  QTest::keyClick(A, Qt::Key_Tab);
  Settle();
  EXPECT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(QApplication::focusWidget(), B);
  EXPECT_FALSE(A->RangeError());
}

// With both edits invalid, leaving A gives one message and B's own check never runs; after A is
// fixed, Shift+Tab from the still-invalid B reports B and keeps the focus there.
TEST_F(RangeFocusTest, TwoInvalidEditsDoNotPassTheFocusAndTheErrorBetweenThem)
{
  A->setText(QStringLiteral("0"));
  B->setText(QStringLiteral("9999"));
  QTest::keyClick(A, Qt::Key_Tab);
  Settle();
  Settle();
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(QApplication::focusWidget(), A);
  EXPECT_EQ(B->text(), QStringLiteral("9999")) << "B was never really entered nor left";

  A->setText(QStringLiteral("5"));
  QTest::keyClick(A, Qt::Key_Tab);
  Settle();
  EXPECT_EQ(Recorder.Messages.size(), 1u);
  ASSERT_EQ(QApplication::focusWidget(), B);

  QTest::keyClick(B, Qt::Key_Backtab, Qt::ShiftModifier);
  Settle();
  Settle();
  ASSERT_EQ(Recorder.Messages.size(), 2u);
  EXPECT_EQ(QApplication::focusWidget(), B);
  EXPECT_EQ(A->text(), QStringLiteral("5"));
}

// The click on OK while A is invalid is swallowed and the button is not left pressed; once A holds
// 10 the click counts.
TEST_F(RangeFocusTest, AClickThatLeavesAnInvalidEditDoesNotReachItsButton)
{
  A->setText(QStringLiteral("0"));
  QTest::mouseClick(Ok, Qt::LeftButton);
  Settle();
  EXPECT_EQ(OkClicks, 0);
  EXPECT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(QApplication::focusWidget(), A);
  EXPECT_FALSE(Ok->isDown());

  A->setText(QStringLiteral("10"));
  QTest::mouseClick(Ok, Qt::LeftButton);
  Settle();
  EXPECT_EQ(OkClicks, 1);
  EXPECT_EQ(Recorder.Messages.size(), 1u);
}

// Hiding the form before the queued report runs drops the report.
TEST_F(RangeFocusTest, AnErrorOfAFormClosedMeanwhileIsDropped)
{
  A->setText(QStringLiteral("0"));
  QTest::keyClick(A, Qt::Key_Tab);
  Form.hide();
  Settle();
  EXPECT_TRUE(Recorder.Messages.empty());
}

// Leaving reformats: " 12" becomes "12", B with the check off clamps 0 to 1 without a message,
// "$ff" becomes "$000000FF" at 32 bits; three Tabs end on Ok.
TEST_F(RangeFocusTest, LeavingFormatsTheValue)
{
  A->setText(QStringLiteral(" 12"));
  B->SetRangeCheck(false);
  B->setText(QStringLiteral("0"));
  Hex->setText(QStringLiteral("$ff"));
  QTest::keyClick(A, Qt::Key_Tab);
  QTest::keyClick(B, Qt::Key_Tab);
  QTest::keyClick(Hex, Qt::Key_Tab);
  Settle();
  EXPECT_TRUE(Recorder.Messages.empty());
  EXPECT_EQ(A->text(), QStringLiteral("12"));
  EXPECT_EQ(B->text(), QStringLiteral("1")) << "without the check the value is clamped";
  EXPECT_EQ(Hex->text(), QStringLiteral("$000000FF"));
  EXPECT_EQ(Hex->StoredValue(), 255);
  EXPECT_EQ(QApplication::focusWidget(), Ok);
}

// ---- Up-down buttons ------------------------------------------------------------------------

namespace {

class UpDownTest : public testing::Test {
 protected:
  // The form stays hidden here; each test shows it when it needs events or a picture.
  void SetUp() override
  {
    Form.resize(220, 80);
    Edit = new TRangeEdit(&Form);
    Edit->setObjectName(QStringLiteral("edCount"));
    Edit->setGeometry(20, 10, 60, 22);
    Edit->SetMinValue(1);
    Edit->SetMaxValue(10);
    UpDown = new TNumUpDown(&Form);
    UpDown->setObjectName(QStringLiteral("udCount"));
    UpDown->SetAssociate(Edit);
  }

  QWidget Form;
  TRangeEdit *Edit = nullptr;
  TNumUpDown *UpDown = nullptr;
};

}  // namespace

// The up-down sits right of its edit with the same top and height: edit x 20 + width 60 gives x
// 80; on the left it is 20 - 16 = 4. After the edit moves to 40,30 with height 25 it follows to
// 24,30,16,25, and the halves are 13 high each, overlapping at row 12.
TEST_F(UpDownTest, SitsBesideItsEditAndFollowsIt)
{
  EXPECT_EQ(UpDown->Associate(), Edit);
  EXPECT_EQ(UpDown->geometry(), QRect(80, 10, 16, 22));
  UpDown->SetAlignButton(udLeft);
  EXPECT_EQ(UpDown->geometry(), QRect(4, 10, 16, 22));
  Form.show();  // a hidden edit reports its moves when shown
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Edit->setGeometry(40, 30, 60, 25);
  EXPECT_EQ(UpDown->geometry(), QRect(24, 30, 16, 25));
  EXPECT_EQ(UpDown->UpRect(), QRect(0, 0, 16, 13));
  EXPECT_EQ(UpDown->DownRect(), QRect(0, 12, 16, 13));
}

// A second up-down on the same edit throws an Exception naming both and stays unattached; one with
// another parent is ignored without an exception; once the first lets go, the second can take the
// edit.
TEST_F(UpDownTest, AnEditTakesOneUpDownOfItsParent)
{
  auto *second = new TNumUpDown(&Form);
  try {
    second->SetAssociate(Edit);
    FAIL() << "no exception";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), QStringLiteral("edCount is already associated with udCount"));
  }
  EXPECT_EQ(second->Associate(), nullptr);

  QWidget elsewhere;
  auto *foreign = new TNumUpDown(&elsewhere);
  foreign->SetAssociate(Edit);
  EXPECT_EQ(foreign->Associate(), nullptr) << "an edit of another parent";

  UpDown->SetAssociate(nullptr);
  second->SetAssociate(Edit);
  EXPECT_EQ(second->Associate(), Edit);
}

// Stepping stops at the maximum, yet OnUpClick runs for each click. With increment 4, Minus takes
// 10 to 6 and keypad Plus back to 10. At y 18 the mouse is in the down half (from row 12),
// stepping 10 to 9; pressed at y 3 and released at y 18 gives no step.
TEST_F(UpDownTest, ClicksAndKeysStepTheEditWithinItsRange)
{
  int ups = 0, downs = 0;
  UpDown->OnUpClick = [&](TNumUpDown *) { ++ups; };
  UpDown->OnDownClick = [&](TNumUpDown *) { ++downs; };
  Edit->SetValue(9);
  UpDown->UpClick();
  UpDown->UpClick();
  EXPECT_EQ(Edit->Value(), 10) << "the maximum holds";
  EXPECT_EQ(ups, 2);

  UpDown->SetIncrement(4);
  QTest::keyClick(UpDown, Qt::Key_Minus);
  EXPECT_EQ(Edit->Value(), 6);
  QTest::keyClick(UpDown, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(Edit->Value(), 10);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 3);

  // The mouse: a press and release in the same half clicks it.
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  UpDown->SetIncrement(1);
  QTest::mousePress(UpDown, Qt::LeftButton, {}, QPoint(8, 18));
  EXPECT_TRUE(UpDown->DownPressed());
  QTest::mouseRelease(UpDown, Qt::LeftButton, {}, QPoint(8, 18));
  EXPECT_FALSE(UpDown->DownPressed());
  EXPECT_EQ(Edit->Value(), 9);

  // Pressed in the up half and released in the down half: no click.
  QTest::mousePress(UpDown, Qt::LeftButton, {}, QPoint(8, 3));
  EXPECT_TRUE(UpDown->UpPressed());
  QTest::mouseRelease(UpDown, Qt::LeftButton, {}, QPoint(8, 18));
  EXPECT_EQ(Edit->Value(), 9);
  EXPECT_EQ(ups, 3);
}

// The up half is held down during the grab, so the picture shows a pressed button and a disabled
// up-down; the release at the same spot then steps 7 to 8.
TEST_F(UpDownTest, RenderedForALook)
{
  Edit->SetValue(7);
  auto *hex = new TNumberEdit(&Form);
  hex->setGeometry(20, 45, 140, 22);
  hex->SetNumMode(nmHex);
  hex->SetBits(16);
  hex->SetBytes(true);
  hex->SetValue(4660);
  auto *hexUpDown = new TNumUpDown(&Form);
  hexUpDown->SetAssociate(hex);
  hexUpDown->setEnabled(false);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mousePress(UpDown, Qt::LeftButton, {}, QPoint(8, 3));
  SaveArtefact(&Form, QStringLiteral("numedit-updown"));
  QTest::mouseRelease(UpDown, Qt::LeftButton, {}, QPoint(8, 3));
  EXPECT_EQ(Edit->Value(), 8);
}
