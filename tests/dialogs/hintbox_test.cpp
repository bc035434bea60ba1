/*
 * Tests the hint box, which shows a focused control's tool tip as a message sent through the
 * message hook. The fixture's hook records each request and answers Cancel, so no box opens. Its
 * dialog holds an edit whose tip has a caption before the bar, a plain edit with no tip and an
 * editable combo box whose tip has no bar. The first test calls ShowFocusedControlHint directly,
 * and the second reaches it with F11 after InstallHintKey.
 */
#include "dialogs/hintbox.h"

#include "dialogs/msgdialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

namespace {

class HintKeyTest : public ::testing::Test {
 protected:
  HintKeyTest()
      : Hook([this](const TMessageRequest &r) -> std::optional<TModalResult> {
          Seen.push_back(r);
          return mrCancel;
        })
  {
    auto *layout = new QVBoxLayout(&Form);
    Edit = new QLineEdit(&Form);
    // The part before the bar becomes the caption and the rest becomes the text, as the first test
    // checks.
    Edit->setToolTip("Destination|The folder the files go to");
    Plain = new QLineEdit(&Form);
    Combo = new QComboBox(&Form);
    Combo->setEditable(true);
    Combo->setToolTip("File masks to include");
    layout->addWidget(Edit);
    layout->addWidget(Plain);
    layout->addWidget(Combo);
  }

  QDialog Form;
  QLineEdit *Edit, *Plain;
  QComboBox *Combo;
  std::vector<TMessageRequest> Seen;
  TScopedMessageHook Hook;
};

}  // namespace

TEST_F(HintKeyTest, FocusedControlsHintGoesToTheHintBox)
{
  Form.show();
  Edit->setFocus();
  EXPECT_TRUE(ShowFocusedControlHint(&Form));
  // The inner edit of the combo box has the focus; the hint is the combo box's.
  Combo->lineEdit()->setFocus();
  EXPECT_TRUE(ShowFocusedControlHint(&Form));
  Plain->setFocus();
  // The plain edit has no tip, so the call returns false and records nothing; that is why only two
  // requests are seen.
  EXPECT_FALSE(ShowFocusedControlHint(&Form));

  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0].DlgType, mdtCustom);
  EXPECT_EQ(Seen[0].Pos, DefaultPos);
  EXPECT_EQ(Seen[0].Caption, "Destination");
  EXPECT_EQ(Seen[0].Text, "The folder the files go to");
  // A tip without a bar gets the caption "Information".
  EXPECT_EQ(Seen[1].Caption, "Information");
  EXPECT_EQ(Seen[1].Text, "File masks to include");
}

TEST_F(HintKeyTest, F11ShowsTheHintWhileTheFormIsActive)
{
  InstallHintKey(&Form);
  Form.show();
  Form.activateWindow();
  // The key is handled only while the form is active, so the test waits for that before pressing
  // F11.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  Edit->setFocus();
  QTest::keyClick(Edit, Qt::Key_F11);
  Plain->setFocus();
  QTest::keyClick(Plain, Qt::Key_F11);  // no hint: nothing shown
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].Text, "The folder the files go to");
}
