// The desktop-icon form offscreen: options read into the controls and written back, the task
// list, Zelvane's reduced form, the name check and the look light and dark.
#include "thunderbird/desktopicondlg.h"

#include "dialogs/radiogroup.h"
#include "formlook.h"
#include "modaldriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace zelvane;

namespace {

// Fills the form with fixed name, description, and shortcut texts plus the given Options and
// Tasks, with no automatic backups listed.
void LoadOptions(TDesktopIconDialog &Dialog, const QString &Options,
                 const QString &Tasks = QStringLiteral("work"))
{
  Dialog.Load(QStringLiteral("Backup mail data"), Tasks, QString(),
              QStringLiteral("Backup tb-work"), QStringLiteral("Thunderbird mail backup: work"),
              Options, -1);
}

}  // namespace

TEST(DesktopIconDialog, OptionsAreReadAndWrittenBackInTheirOrder)
{
  TDesktopIconDialog dialog(dkProfileBackup);
  // "/hide" is read into cbSplash, and "silent" selects status item 4.
  LoadOptions(dialog, QStringLiteral("/prompt:silent /wait:5 /status:normal /hide /force"));
  EXPECT_EQ(dialog.StatusItem(), 4);
  EXPECT_TRUE(dialog.cbSplash->isChecked());
  // The built string follows the form's fixed order, not the input order: prompt, hide, wait,
  // status, force.
  EXPECT_EQ(dialog.BuildOptions(),
            QStringLiteral("/prompt:silent /hide /wait:5 /status:normal /force"));
  // A kept option with a blank stays one argument.
  LoadOptions(dialog, QStringLiteral("\"/ini:/home/u/my settings.ini\" -prompt:q"));
  // "-q" after a dash prefix is read as quiet, item 0.
  EXPECT_EQ(dialog.StatusItem(), 0);
  EXPECT_EQ(dialog.BuildOptions(),
            QStringLiteral("/prompt:quiet /hide \"/ini:/home/u/my settings.ini\""));
  // What is an option follows the project's one rule: a path is none and is not kept as one.
  LoadOptions(dialog, QStringLiteral("--end:power /home/u/notes.txt /x:1"));
  EXPECT_EQ(dialog.Action(), iaShutdown);
  // "--end:power" is read as shutdown, the unknown "/x:1" is kept, and a missing prompt is written
  // as delay.
  EXPECT_EQ(dialog.BuildOptions(), QStringLiteral("/prompt:delay /hide /end:shutdown /x:1"));
}

TEST(DesktopIconDialog, ActionsByFormKind)
{
  // Each row gives options, the form kind, the action they should select, and the string rebuilt
  // from the form. Unknown end or suspend values select no action, while other options such as
  // /force survive.
  const struct {
    const char *Options;
    TDesktopIconKind Kind;
    TIconAction Action;
    const char *Built;
  } cases[] = {
      {"/end:restart", dkProfileBackup, iaRestart, "/prompt:delay /hide /end:restart"},
      {"/end:log", dkProfileBackup, iaLogoff, "/prompt:delay /hide /end:logoff"},
      {"/suspend:hib", dkProfileBackup, iaHibernate, "/prompt:delay /hide /suspend:hibernate"},
      {"/end:sideways /force", dkProfileBackup, iaNone, "/prompt:delay /hide /force"},
      {"/suspend:off", dkProfileBackup, iaNone, "/prompt:delay /hide"},
      {"/end:lockdown", dkProfileBackup, iaLockDown, "/prompt:delay /hide /end:lockdown"},
      {"/end:hy", dkProfileBackup, iaHybridDown, "/prompt:delay /hide /end:hybrid"},
      {"/end:lockdown /erractions:3", dkGeneral, iaLockDown,
       "/prompt:delay /hide /end:lockdown /erractions:3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Options);
    TDesktopIconDialog dialog(c.Kind);
    LoadOptions(dialog, QLatin1String(c.Options));
    EXPECT_EQ(dialog.Action(), c.Action);
    // The error-action button is enabled exactly when some action is selected.
    EXPECT_EQ(dialog.bbErrorAction->isEnabled(), c.Action != iaNone);
    EXPECT_EQ(dialog.BuildOptions(), QLatin1String(c.Built));
  }
}

// The reduced form offers only what Zelvane's unattended run carries out.
TEST(DesktopIconDialog, ProfileBackupFormOffersWhatTheRunDoes)
{
  TDesktopIconDialog reduced(dkProfileBackup), general(dkGeneral);
  LoadOptions(reduced, QString());
  // Loads again over LoadOptions with an automatic backup listed, so that cbAutoTask has entries
  // in both forms.
  reduced.Load(QString(), QStringLiteral("work"), QStringLiteral("1: Daily"), QString(), QString(),
               QString(), 0);
  general.Load(QString(), QStringLiteral("work"), QStringLiteral("1: Daily"), QString(), QString(),
               QString(), 0);
  for (QWidget *choice : std::initializer_list<QWidget *>{general.cbAction, general.bbErrorAction,
                                                          general.cbRunAs, general.cbAutoTask}) {
    EXPECT_TRUE(choice->isVisibleTo(&general)) << choice->objectName().toStdString();
    EXPECT_FALSE(reduced.findChild<QWidget *>(choice->objectName())->isVisibleTo(&reduced))
        << choice->objectName().toStdString();
  }
  // Every action after the backup is one the run carries out, so each is offered.
  for (int action = iaNone; action <= iaHybridDown; ++action)
    EXPECT_TRUE(reduced.ActionButtons[action]->isVisibleTo(&reduced)) << action;
  // Unchecking "Action changeable" writes "noaction" only where the run knows it.
  general.ActionButtons[iaShutdown]->click();
  general.cbAction->setChecked(false);
  EXPECT_EQ(general.BuildOptions(), QStringLiteral("/prompt:delay /hide /noaction /end:shutdown"));
  reduced.ActionButtons[iaShutdown]->click();
  reduced.cbAction->setChecked(false);
  EXPECT_EQ(reduced.BuildOptions(), QStringLiteral("/prompt:delay /hide /end:shutdown"));
}

TEST(DesktopIconDialog, TaskListCountsQuotedNamesAsOne)
{
  const struct {
    const char *Tasks;
    int Count;
    const char *Shown;
    // More than one task is shown as a count and makes the parallel choice visible; a quoted name
    // with a blank counts as one and is shown with its quotes.
    bool Parallel;
  } cases[] = {{"one two", 2, "2 selected tasks", true},
               {"\"my mail\"", 1, "\"my mail\"", false},
               {"work", 1, "work", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Tasks);
    TDesktopIconDialog dialog(dkGeneral);
    LoadOptions(dialog, QString(), QLatin1String(c.Tasks));
    EXPECT_EQ(dialog.TaskCount(), c.Count);
    EXPECT_EQ(dialog.edTasks->text(), QLatin1String(c.Shown));
    EXPECT_EQ(dialog.cbParallel->isVisibleTo(&dialog), c.Parallel);
  }
}

TEST(DesktopIconDialog, AutomaticBackupReplacesTheTaskText)
{
  TDesktopIconDialog dialog(dkGeneral);
  dialog.Load(QString(), QStringLiteral("work"), QStringLiteral("3: Nightly,x: Odd"), QString(),
              QStringLiteral("desc"), QString(), -1);
  // Two listed automatic backups give five entries in all.
  ASSERT_EQ(dialog.cbAutoTask->count(), 5);
  // Choosing an automatic backup replaces the task text and hides the changeable-action box.
  dialog.AutoTaskChosen(2);
  EXPECT_EQ(dialog.edTasks->text(), QStringLiteral("Automatic backup 3: Nightly"));
  EXPECT_FALSE(dialog.cbAction->isVisibleTo(&dialog));
  QString name, desc, options;
  int runAs = -1, autoTask = -1;
  // Collect reports the chosen backup's number, 3 here; the entry at index 3 collects 1, and the
  // one at index 4 collects -1 and puts the loaded task text back, while the description stays
  // unchanged.
  dialog.Collect(name, desc, options, runAs, autoTask);
  EXPECT_EQ(autoTask, 3);
  dialog.AutoTaskChosen(3);
  dialog.Collect(name, desc, options, runAs, autoTask);
  EXPECT_EQ(autoTask, 1);
  dialog.AutoTaskChosen(4);
  dialog.Collect(name, desc, options, runAs, autoTask);
  EXPECT_EQ(autoTask, -1);
  EXPECT_EQ(desc, QStringLiteral("desc"));
  EXPECT_EQ(dialog.edTasks->text(), QStringLiteral("work"));
}

// OK keeps the form open while the name cannot be a shortcut's file name.
TEST(DesktopIconDialog, OkNeedsAUsableName)
{
  TDesktopIconDialog dialog(dkProfileBackup);
  LoadOptions(dialog, QString());
  // A slash cannot appear in a file name, so this name must be refused.
  dialog.edShortcut->setText(QStringLiteral("a/b"));
  {
    // Collects the texts of the messages shown during the click inside this block.
    TMessageLog messages;
    dialog.OKBtn->click();
    EXPECT_EQ(messages.Texts(),
              QStringList{QStringLiteral("\"a/b\" is not a valid name for a shortcut!")});
  }
  // A result of 0 means the dialog was not accepted and stays open.
  EXPECT_EQ(dialog.result(), 0);
  dialog.edShortcut->setText(QStringLiteral("Backup tb-work"));
  dialog.OKBtn->click();
  EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

TEST(DesktopIconDialog, Look)
{
  for (const TDesktopIconKind kind : {dkProfileBackup, dkGeneral}) {
    TDesktopIconDialog dialog(kind);
    dialog.Load(QStringLiteral("Backup mail data"), QStringLiteral("one two"),
                QStringLiteral("1: Daily"), QStringLiteral("Backup tb-work"),
                QStringLiteral("Thunderbird mail backup: work"),
                QStringLiteral("/prompt:error /end:restart"), 0);
    // The dialog is sized to its hint and shown before its look is compared, so the layout has
    // settled.
    dialog.resize(dialog.sizeHint());
    dialog.show();
    const QString name =
        kind == dkGeneral ? QStringLiteral("desktop-icon-general") : QStringLiteral("desktop-icon");
    // The check runs once per style, with a suffix that gives each kind its own reference per
    // style.
    dialogtest::InBothStyles(
        [&](const QString &Suffix) { dialogtest::CheckFormLook(dialog, name + Suffix); });
  }
}
