// Trovik's shortcut form: the two kinds, and a desktop shortcut made from it that starts the
// chosen groups.
#include "starter/shortcutdlg.h"

#include "dialogs/mnemonics.h"
#include "dialogs/radiogroup.h"
#include "formlook.h"
#include "modaldriver.h"
#include "platform/desktopentry.h"
#include "starter/unattended.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace trovik;
using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {

// Three of these names hold a space, double quotes with a comma, and a dollar and percent sign.
// The desktop test selects exactly those three through Groups.mid(1) and expects them back
// unchanged from the written Exec line.
const QStringList Groups{QStringLiteral("Daily"), QStringLiteral("My group"),
                         QStringLiteral("Say \"hi\", \"all\""), QStringLiteral("$HOME 100%")};

void Select(TShortcutDialog &Form, const QStringList &Names)
{
  // Each item's selection is set to whether its text is in Names, so items not named end up
  // deselected. Names with no matching item are ignored.
  for (int i = 0; i < Form.lbConfigs->count(); ++i)
    Form.lbConfigs->item(i)->setSelected(Names.contains(Form.lbConfigs->item(i)->text()));
}

}  // namespace

TEST(StarterShortcutDialog, EachKindShowsItsFormWithTheLogChecked)
{
  struct Case {
    TShortcutKind kind;
    const char *title, *prompt, *ok;
    // Whether cbLockScreen is shown: only the desktop kind shows it.
    bool lock;
  } cases[] = {
      {skDesktop, "Create Desktop shortcut", "Name of shortcut:", "OK", true},
      {skScheduledTask, "Create Scheduled Task", "Name of task:", "Next", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    TShortcutDialog form;
    // The ini path given here must show up both as lbIniPath's tooltip and as the /ini: switch in
    // the collected options.
    LoadShortcutDialog(form, c.kind, Groups, QStringLiteral("/srv/trovik/Trovik.ini"));
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(WithoutMnemonic(form.lbName->text()), QString::fromUtf8(c.prompt));
    EXPECT_EQ(WithoutMnemonic(form.OKBtn->text()), QString::fromUtf8(c.ok));
    // isHidden is used because the form is never shown, which would make isVisible false for every
    // child. isHidden is true only after an explicit hide.
    EXPECT_EQ(!form.cbLockScreen->isHidden(), c.lock);
    EXPECT_TRUE(form.cbWritelog->isChecked());
    EXPECT_TRUE(form.edName->text().isEmpty());
    EXPECT_EQ(form.lbConfigs->count(), Groups.size());
    EXPECT_EQ(form.lbIniPath->toolTip(), QStringLiteral("/srv/trovik/Trovik.ini"));
    Select(form, {QStringLiteral("Daily")});
    QString name, options;
    // With only Daily selected, the options are the group name, then /force, then /ini: with the
    // path, then /logmode:1. The last switch comes from cbWritelog, which starts checked.
    form.Collect(name, options);
    EXPECT_EQ(options, QStringLiteral("Daily /force /ini:/srv/trovik/Trovik.ini /logmode:1"));
  }
  // With an empty ini path the preset has neither an /ini: switch nor group names.
  EXPECT_EQ(PresetShortcutOptions(QString()), QStringLiteral("/force /logmode:1"));
}

TEST(StarterShortcutDialog, DesktopShortcutStartsTheChosenGroups)
{
  // The written file is checked with desktop-file-validate, so the test needs that tool.
  REQUIRE_TOOL("desktop-file-validate");
  TMessageLog messages;
  QTemporaryDir desktop;
  TShortcutDialog form;
  QString name, options;
  {
    // For its one modal run, the handler selects the three names with special characters, ticks
    // the lock box, sets the name and presses OK. The driver lives only in this block.
    TModalDriver driver({On<TShortcutDialog>([](TShortcutDialog &Form) {
      Select(Form, Groups.mid(1));
      Form.cbLockScreen->setChecked(true);
      Form.edName->setText(QStringLiteral("Nightly backups"));
      Form.OKBtn->click();
    })});
    // True means the form was accepted; name and options are filled from it.
    ASSERT_TRUE(ExecuteShortcutDialog(form, skDesktop, Groups, QString(), name, options));
  }
  EXPECT_EQ(name, QStringLiteral("Nightly backups"));
  const TGroupShortcut shortcut{name, options, QStringLiteral("/usr/bin/trovik"),
                                QStringLiteral("trovik"), name};
  ASSERT_TRUE(CreateDesktopShortcut(desktop.path(), shortcut));
  // desktop-file-validate must exit with 0, and its output is printed when it does not.
  const QString file = GroupShortcutFile(desktop.path(), name);
  QString output;
  EXPECT_EQ(RunWithOutput(QStringLiteral("desktop-file-validate"), {file}, &output), 0)
      << output.toStdString();
  platform::DesktopEntry entry;
  ASSERT_EQ(platform::ReadDesktopEntry(file, entry), 0u);
  // Parsing the Exec entries after the first must give back the three groups exactly, together
  // with force, log and lock.
  const TStarterOptions started = ParseStarterCommandLine(entry.Exec.mid(1));
  EXPECT_EQ(started.Groups, Groups.mid(1));
  EXPECT_TRUE(started.Force);
  EXPECT_TRUE(started.WriteLog);
  EXPECT_TRUE(started.LockScreen);

  // an existing shortcut is replaced only after Yes
  const TGroupShortcut other{name, QStringLiteral("Daily /force"),
                             QStringLiteral("/usr/bin/trovik")};
  // With the replace question answered No, CreateDesktopShortcut fails and the file still starts
  // the three groups.
  messages.Answer = mrNo;
  EXPECT_FALSE(CreateDesktopShortcut(desktop.path(), other));
  ASSERT_EQ(platform::ReadDesktopEntry(file, entry), 0u);
  EXPECT_EQ(ParseStarterCommandLine(entry.Exec.mid(1)).Groups, Groups.mid(1));
  messages.Answer = mrYes;
  // Answered Yes, the file is rewritten and now starts only Daily.
  EXPECT_TRUE(CreateDesktopShortcut(desktop.path(), other));
  ASSERT_EQ(platform::ReadDesktopEntry(file, entry), 0u);
  EXPECT_EQ(ParseStarterCommandLine(entry.Exec.mid(1)).Groups, QStringList{"Daily"});
  // Two questions were asked, one per attempt, and each names the shortcut.
  ASSERT_EQ(messages.Texts().size(), 2);
  EXPECT_EQ(messages.Texts().at(0),
            QStringLiteral("Replace existing desktop shortcut \"Nightly backups\"?"));
}

TEST(StarterShortcutDialog, WriteFailureIsShown)
{
  TMessageLog messages;
  QTemporaryDir dir;
  // a file where the desktop folder should be
  const QString notAFolder = WriteFileIn(dir, QStringLiteral("Desktop"), "x");
  EXPECT_FALSE(
      CreateDesktopShortcut(notAFolder, {QStringLiteral("Backups"), QStringLiteral("Daily /force"),
                                         QStringLiteral("/usr/bin/trovik")}));
  ASSERT_EQ(messages.Texts().size(), 1);
  EXPECT_TRUE(messages.Texts().at(0).startsWith(QStringLiteral("Error creating desktop shortcut!")))
      << messages.Texts().at(0).toStdString();
}

TEST(StarterShortcutDialogLook, InBothStyles)
{
  // The lambda runs once per style with a suffix for the reference name. Each kind's form is
  // compared with its reference and then cancelled, so ExecuteShortcutDialog returns false.
  InBothStyles([](const QString &Suffix) {
    for (const TShortcutKind kind : {skDesktop, skScheduledTask}) {
      TShortcutDialog form;
      QString name, options;
      TModalDriver driver({On<TShortcutDialog>([&](TShortcutDialog &Form) {
        CheckFormLook(Form, (kind == skDesktop ? QStringLiteral("shortcut-desktop")
                                               : QStringLiteral("shortcut-task")) +
                                Suffix);
        Form.CancelBtn->click();
      })});
      EXPECT_FALSE(ExecuteShortcutDialog(form, kind, Groups, QStringLiteral("/srv/Trovik.ini"),
                                         name, options));
    }
  });
}
