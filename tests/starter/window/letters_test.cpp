// Alt+letter in Trovik's dialogs: every button, field and box has a letter, a button's letter is
// its own (it presses the button), and Alt+letter on a field's label moves the focus to the field
// rather than typing the letter.
#include "dialogs/mnemonics.h"
#include "dialogs/shortcutdlg.h"
#include "starter/appdlg.h"
#include "starter/groups.h"
#include "starter/mailsettingsdlg.h"
#include "starter/shortcutdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace trovik;

namespace {

// Checks the letters of the shown Dialog: each visible control that takes one has one, and no
// push button shares its letter.
void ExpectLetters(QWidget *Dialog)
{
  QMap<QChar, QStringList> byLetter;
  QStringList without;
  for (QWidget *w : Dialog->findChildren<QWidget *>()) {
    const QString text = MnemonicTextOf(w);
    const auto *group = qobject_cast<QGroupBox *>(w);
    if (!w->isVisible() || text.isEmpty() || (group && !group->isCheckable()))
      continue;  // an icon button, a label of no field, a frame
    const QChar letter = MnemonicOf(text);
    if (letter.isNull())
      without << text;
    else
      byLetter[letter] << (qobject_cast<QPushButton *>(w) ? "button " : "") + text;
  }
  EXPECT_TRUE(without.isEmpty()) << without.join(", ").toStdString();
  for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it)
    if (it.value().size() > 1)
      for (const QString &control : it.value())
        EXPECT_FALSE(control.startsWith("button "))
            << control.toStdString() << " shares its letter";
}

// Presses Alt with the letter of Control's text on Dialog.
void PressLetterOf(QWidget *Dialog, const QString &Text)
{
  const QChar letter = MnemonicOf(Text);
  ASSERT_FALSE(letter.isNull()) << Text.toStdString();
  ASSERT_TRUE(letter.isLetter() && letter.unicode() < 128) << Text.toStdString();
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Dialog,
                  Qt::Key(Qt::Key_A + (letter.toLower().unicode() - u'a')), Qt::AltModifier);
}

}  // namespace

// The desktop-shortcut dialog and the scheduled task's: the name's label takes the focus to the
// name (no letter typed into it), and the OK button's letter presses it.
TEST(StarterLetters, TheShortcutDialogsHaveTheirLetters)
{
  for (const TShortcutKind kind : {skDesktop, skScheduledTask}) {
    SCOPED_TRACE(kind);
    TShortcutDialog form;
    LoadShortcutDialog(form, kind, {QStringLiteral("Daily"), QStringLiteral("Docs")}, QString());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ExpectLetters(&form);
    form.lbConfigs->setFocus();
    PressLetterOf(&form, form.lbName->text());
    EXPECT_EQ(QApplication::focusWidget(), form.edName);
    EXPECT_TRUE(form.edName->text().isEmpty());
    QTest::keyClicks(form.edName, QStringLiteral("Nightly"));
    form.lbConfigs->item(0)->setSelected(true);
    bool pressed = false;
    QObject::connect(form.OKBtn, &QPushButton::pressed, [&] { pressed = true; });
    QObject::connect(form.OKBtn, &QPushButton::clicked, [&] { pressed = true; });
    PressLetterOf(&form, form.OKBtn->text());
    EXPECT_TRUE(pressed);
    form.hide();
  }
}

TEST(StarterLetters, TheApplicationAndMailDialogsHaveTheirLetters)
{
  {
    TAppDialog dialog;
    dialog.Load(QStringLiteral("backup"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ExpectLetters(&dialog);
  }
  {
    TMailDialog dialog;
    dialog.Load(QStringLiteral("Send mail on errors"), false, DefaultMailValues());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ExpectLetters(&dialog);
  }
}
