// Mnemonics given to the controls of a form in their order: each letter once, word starts first,
// mnemonics of the texts kept, labels only with a buddy; one control whose text changes gets a
// letter the controls beside it have not taken.
#include "dialogs/mnemonics.h"

#include <QCheckBox>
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

// The mark under a narrow letter beside one that reaches below the line (g, j, p, q, y) reads as
// that letter's ("Reply" with "l" marked shows a "p"): such a letter is taken only when no other
// is free, a word's start still first.
TEST(Mnemonics, AMarkIsNotPutWhereItReadsAsTheNeighbourLetter)
{
  const struct {
    const char *Text, *Taken, *Given;
  } cases[] = {
      {"Reply-To:", "repto", "Repl&y-To:"},
      {"Subject:", "suect", "Su&bject:"},  // "b" is wide enough
      {"Digest", "dgs", "Dig&est"},        // not the "i" before the "g"
      {"Reply", "repy", "Rep&ly"},         // the only letter left
      {"Type", "", "&Type"},               // a word's start is read as what it is
      {"Type Ygg", "t", "Type &Ygg"},
      {"Copying", "copy", "Copyi&ng"},
  };
  for (const auto &c : cases) {
    QSet<QChar> taken;
    for (const char *t = c.Taken; *t; ++t)
      taken.insert(QChar(*t));
    EXPECT_EQ(WithFreeMnemonic(QString::fromUtf8(c.Text), taken), QString::fromUtf8(c.Given))
        << c.Text;
  }
}

// More controls than letters: the first ones keep letters of their own; the rest share, a letter
// no push button has first, the least shared first, never a kept one.
TEST(Mnemonics, ControlsBeyondTheLettersShareThemButNotTheKeptOnes)
{
  QWidget form;
  auto button = [&](const char *Text) { return new QPushButton(QString::fromUtf8(Text), &form); };
  auto box = [&](const char *Text) { return new QCheckBox(QString::fromUtf8(Text), &form); };
  QPushButton *start = button("Start"), *quit = button("Quit"), *log = button("Log");
  QCheckBox *ab = box("ab"), *ba = box("ba"), *abc = box("abc"), *sq = box("sq"), *lo = box("lo"),
            *x = box("x");
  AssignSharedMnemonics({start, quit, log, ab, ba, abc, sq, lo, x}, 2);
  const struct {
    QAbstractButton *Control;
    const char *Given;
  } cases[] = {
      {start, "&Start"}, {quit, "&Quit"}, {log, "&Log"},
      {ab, "&ab"},       {ba, "&ba"},     {abc, "ab&c"},  // the first round: letters of their own
      {sq, "sq"},                                         // only the kept letters s and q
      {lo, "l&o"},  // o was free; the button's l only when nothing else is
      {x, "&x"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.Control->text(), QString::fromUtf8(c.Given));
  // Sharing: the next boxes with a, b, l take the least shared letter, then a push button's.
  QCheckBox *again = box("ab"), *third = box("ba"), *onlyL = box("l");
  AssignSharedMnemonics({start, quit, log, ab, ba, again, third, onlyL}, 2);
  EXPECT_EQ(again->text(), QStringLiteral("&ab"));
  EXPECT_EQ(third->text(), QStringLiteral("&ba"));
  EXPECT_EQ(onlyL->text(), QStringLiteral("&l"));
}
