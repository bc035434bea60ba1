// Mnemonics given to the controls of a form in their order: each letter once, word starts first,
// mnemonics of the texts kept, labels only with a buddy; one control whose text changes gets a
// letter the controls beside it have not taken.
#include "dialogs/mnemonics.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(Mnemonics, EachControlGetsALetterOfItsOwn)
{
  const struct {
    const char *Text, *Given;
  } cases[] = {
      {"Start backup", "&Start backup"},
      {"&Quit", "&Quit"},  // kept, and q is taken
      {"Start application...", "Start &application..."},
      {"Settings", "S&ettings"},  // no free word start
      {"Q&&A", "Q&&A"},           // every letter taken: none
      {"", ""},
      {"2 files", "&2 files"},
  };
  QWidget form;
  std::vector<QPushButton *> buttons;
  QList<QWidget *> controls;
  for (const auto &c : cases) {
    buttons.push_back(new QPushButton(QString::fromUtf8(c.Text), &form));
    controls << buttons.back();
  }
  auto *group = new QGroupBox(QStringLiteral("Status window"), &form);
  auto *label = new QLabel(QStringLiteral("Name:"), &form);
  label->setBuddy(new QLineEdit(&form));
  auto *plain = new QLabel(QStringLiteral("Note"), &form);
  controls << group << label << plain;
  AssignMnemonics(controls);
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(cases[i].Given)) << cases[i].Text;
  EXPECT_EQ(group->title(), QStringLiteral("Status &window"));
  EXPECT_EQ(label->text(), QStringLiteral("&Name:"));
  EXPECT_EQ(plain->text(), QStringLiteral("Note"));
  EXPECT_EQ(MnemonicOf(QStringLiteral("Sa&ve && go")), u'v');
  EXPECT_TRUE(MnemonicOf(QStringLiteral("Q&&A")).isNull());
  EXPECT_EQ(WithoutMnemonic(QStringLiteral("Sa&ve && go")), QStringLiteral("Save & go"));
}

TEST(Mnemonics, AChangedTextGetsALetterTheOthersHaveNotTaken)
{
  const QSet<QChar> taken{u'p', u'c'};
  const struct {
    const char *Text, *Given;
  } cases[] = {
      {"Continue", "C&ontinue"},
      {"Pause", "P&ause"},
      {"&&Copy", "&&C&opy"},  // "&&" is an ampersand, not a mnemonic
      {"Co&py", "Co&py"},     // its own is kept
      {"Copy && paste", "C&opy && paste"},
      {"pc", "pc"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WithFreeMnemonic(QString::fromUtf8(c.Text), taken), QString::fromUtf8(c.Given))
        << c.Text;
  QWidget form;
  auto *button = new QPushButton(QStringLiteral("&&Pause"), &form);
  AssignMnemonic(button, taken);
  EXPECT_EQ(button->text(), QStringLiteral("&&P&ause"));
  auto *plain = new QLabel(QStringLiteral("Note"), &form);
  AssignMnemonic(plain, taken);
  EXPECT_EQ(plain->text(), QStringLiteral("Note"));
}
