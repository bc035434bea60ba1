// Alt+letter in Trovik's dialogs: every button, field and box has a letter, a button's letter is
// its own (it presses the button), and Alt+letter on a field's label moves the focus to the field
// rather than typing the letter.
#include "dialogs/mnemonics.h"
#include "dialogs/shortcutdlg.h"
#include "formlook.h"
#include "modaldriver.h"
#include "program/gui/dialogprompts.h"
#include "starter/appdlg.h"
#include "starter/groups.h"
#include "starter/mailsettingsdlg.h"
#include "starter/mainform.h"
#include "starter/shortcutdlg.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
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

// The mail settings: "Reply-To" shows a letter of its own that reads as what it is (not an "l"
// whose mark reads as the "p" before it), and Alt+P is the password button's.
TEST(StarterLetters, ReplyToShowsALetterThatReadsAsItIs)
{
  TDialogLetters letters;
  TMailDialog dialog;
  dialog.Load(QStringLiteral("Send mail on errors"), false, DefaultMailValues());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QLabel *reply = nullptr;
  for (QLabel *label : dialog.findChildren<QLabel *>())
    if (WithoutMnemonic(label->text()) == QStringLiteral("Reply-To:"))
      reply = label;
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text(), QStringLiteral("Repl&y-To:"));
  reply->buddy()->clearFocus();
  QTest::keyClick(&dialog, Qt::Key_Y, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), reply->buddy());
  const QStringList reached = dialogtest::CheckLettersByKeys(dialog);
  EXPECT_TRUE(reached.contains(QStringLiteral("Password..."))) << reached.join(", ").toStdString();
}

// Every dialog Trovik shows, reached as its buttons reach it (nested ones through the buttons of
// their dialog), with the letters the program gives them: each letter shown reaches the control
// it marks - the mail settings' "Reply-To" its field, not the password button, and the password
// dialog's fields and buttons have theirs.
TEST(StarterLetters, EveryLetterOfEveryDialogReachesItsControl)
{
  TDialogLetters letters;
  TempHome home;
  QTemporaryDir tasks;
  TWindowStart start;
  start.IniName = home.Path() + "/Trovik.ini";
  start.ConfigDir = home.Path() + "/";
  start.QyPath = SupportFile("quillory-standin.sh");
  start.ProgramFile = "/opt/q/bin/trovik";
  TMainForm form(start);
  form.FormShow();
  QStringList seen;
  // Checks the letters of the modal dialog shown, then runs Then on it (a nested dialog) and
  // closes it.
  const auto check = [&](const char *What, std::function<void(QWidget *)> Then = nullptr) {
    return [&seen, What, Then](QWidget *Modal) {
      SCOPED_TRACE(What);
      ASSERT_TRUE(QTest::qWaitForWindowActive(Modal));
      const QStringList reached = dialogtest::CheckLettersByKeys(*Modal);
      EXPECT_FALSE(reached.isEmpty()) << "no letters";
      seen << QString::fromUtf8(What);
      if (Then)
        Then(Modal);
      if (Modal->isVisible())
        static_cast<QDialog *>(Modal)->reject();
    };
  };
  const auto clickNamed = [](QWidget *Dialog, const char *Name) {
    auto *button = Dialog->findChild<QAbstractButton *>(QLatin1String(Name));
    ASSERT_NE(button, nullptr) << Name;
    button->click();
  };
  {
    TModalDriver driver({check("mail settings",
                               [&](QWidget *Mail) {
                                 clickNamed(Mail, "bbPassword");
                                 clickNamed(Mail, "btnAdd");
                               }),
                         check("password of the mail account"), check("new recipient")});
    TMailData mail = DefaultMailValues();
    form.EditMail(mail);
  }
  {
    TModalDriver driver({check("application")});
    QString user, password, app;
    form.ChooseApplication(user, password, app);
  }
  {
    TModalDriver driver({check("new group")});
    QString name;
    form.AskGroupName(name);
  }
  {
    TModalDriver driver({check("group list")});
    TStringItems items;
    items.append({QStringLiteral("Daily"), nullptr});
    int index = 0;
    form.EditGroupNames(items, index);
  }
  {
    TModalDriver driver({check("question")});
    form.Confirm(QStringLiteral("Group \"Daily\" already exists - Edit?"));
  }
  {
    TModalDriver driver({check("password of a group's account")});
    QString password;
    form.AskFixedPassword(QStringLiteral("User name: ann"), password);
  }
  {
    TModalDriver driver({check("log folder")});
    QString dir = home.Path();
    form.ChooseLogDir(dir);
  }
  for (const TShortcutKind kind : {skDesktop, skScheduledTask}) {
    TModalDriver driver({check(kind == skDesktop ? "desktop shortcut" : "scheduled task")});
    QString name, options;
    form.EditShortcut(kind, name, options);
  }
  {
    const QString log = WriteFileIn(tasks, "Quillory.log", "Quillory - 1\r\n  *** error\r\n");
    TModalDriver driver({check("Quillory's log")});
    form.ShowLog(QStringLiteral("Log"), log, true);
  }
  {
    TDialogPrompts prompts(&form);
    TModalDriver driver({check("account password of a run"), check("end action")});
    QString password;
    prompts.AskAccountPassword(QStringLiteral("Trovik"), QStringLiteral("Password of ann"),
                               password);
    bool terminate = false;
    prompts.Choose(QStringLiteral("Trovik"), QStringLiteral("Start configured backups"),
                   {QStringLiteral("Only backup"), QStringLiteral("Backup + Standby"),
                    QStringLiteral("Backup + Hibernate"), QStringLiteral("Backup + Logoff"),
                    QStringLiteral("Backup + Restart"), QStringLiteral("Backup + Shutdown")},
                   0, QStringLiteral("Terminate all running programs before starting backups"),
                   terminate);
  }
  EXPECT_EQ(seen.size(), 14) << seen.join(", ").toStdString();
}
