/*
 * Checks the shortcut dialog end to end: Execute reads a start command line into the group list,
 * the action radio group and the check boxes, and on OK writes the command line and the name back.
 * RunShortcut drives one modal showing through TModalDriver, whose handler runs the test's action
 * on the shown form and then closes it. SelectedGroups reads the list's selection afterwards.
 * Further tests cover where focus starts on each showing, how the action rules the terminate box,
 * the refusals of the close check, escaped group names, the shortened settings path, and the parse
 * and build routines used on a form that is never shown.
 */
#include "dialogs/shortcutdlg.h"

#include "core/qysettings.h"
#include "dialogs/radiogroup.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>

using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {

// Four groups; the empty entry at the end is left out.
const QString Groups = QStringLiteral("Daily,\"My group\",Weekly,\"Say \"\"hi\"\"\",");

// Outcome of one Execute. Name starts as "Backup" and is passed in and read back, so a test can
// tell whether the dialog changed it.
struct TRun {
  bool Result = false;
  QString Name = QStringLiteral("Backup");
  QString CmdLine;
};

// Runs Execute on a new form with Action on the shown form (which then presses OK unless it
// closed the form itself).
TRun RunShortcut(const QString &CmdLine, bool ShowLock,
                 const std::function<void(TShortcutDialog &)> &Action,
                 const QString &ConfigList = Groups)
{
  TRun run;
  run.CmdLine = CmdLine;
  // OK goes first. If the close check refuses and the form is still visible, Cancel closes it, so
  // Execute always returns and the test cannot wait forever on an open modal form.
  TModalDriver driver({On<TShortcutDialog>([&](TShortcutDialog &d) {
    Action(d);
    if (d.isVisible())
      d.OKBtn->click();
    if (d.isVisible())
      d.CancelBtn->click();
  })});
  TShortcutDialog dialog;
  // Execute writes the edited name and the rebuilt command line back into run.Name and
  // run.CmdLine; the Name test further down sees "Weekly run" there.
  run.Result = dialog.Execute(QStringLiteral("Shortcut"), QStringLiteral("Name of shortcut:"),
                              ShowLock, ConfigList, run.Name, run.CmdLine, QString());
  return run;
}

// Collects the selected items in list order, not in the order they were selected, and with the
// text the list shows rather than the raw group name.
QStringList SelectedGroups(const TShortcutDialog &d)
{
  QStringList groups;
  for (int i = 0; i < d.lbConfigs->count(); ++i)
    if (d.lbConfigs->item(i)->isSelected())
      groups << d.lbConfigs->item(i)->text();
  return groups;
}

}  // namespace

TEST(ShortcutDialog, CommandLineIntoControlsAndBack)
{
  // Each case feeds one command line in, checks the controls it produced, presses OK and compares
  // the rebuilt line. The rebuilt line always has the groups first, spelled as the list spells
  // them, then "/force", then the options in a fixed order. For example, "daily /prompt" selects
  // "Daily" without regard to case and comes back as "Daily /force /prompt". "/end:poweroff" comes
  // back as "/end:shutdown", a group missing from the list ("unknown") is dropped, and
  // "/erractions:0" is left out.
  struct Case {
    const char *in;
    bool showLock;
    QStringList groups;  // selected after parsing
    TEndAction action;
    bool term, termEnabled, lock, log;
    const char *out;
  } cases[] = {
      {"daily /prompt",
       true,
       {"Daily"},
       eaPrompt,
       false,
       false,
       false,
       false,
       "Daily /force /prompt"},
      {"Daily /end:poweroff /term",
       true,
       {"Daily"},
       eaShutdown,
       true,
       true,
       false,
       false,
       "Daily /force /end:shutdown /term"},
      // "term" counts only with an action from "Standby" on
      {"Daily /term", true, {"Daily"}, eaNone, false, false, false, false, "Daily /force"},
      {"Daily /suspend:standby /term",
       true,
       {"Daily"},
       eaStandby,
       true,
       true,
       false,
       false,
       "Daily /force /suspend:standby /term"},
      // a hidden lock-screen box keeps the option through the edit
      {"Daily /lockscreen",
       false,
       {"Daily"},
       eaNone,
       false,
       false,
       true,
       false,
       "Daily /force /lockscreen"},
      {"Daily /end:lockdown /term",
       false,
       {"Daily"},
       eaShutdown,
       true,
       true,
       true,
       false,
       "Daily /force /end:lockdown /term"},
      {"Daily /end:lockdown",
       true,
       {"Daily"},
       eaShutdown,
       false,
       true,
       true,
       false,
       "Daily /force /end:lockdown"},
      {"Daily /lockscreen /logmode:1",
       true,
       {"Daily"},
       eaNone,
       false,
       false,
       true,
       true,
       "Daily /force /logmode:1 /lockscreen"},
      {"\"my GROUP\" unknown Weekly /erractions:24",
       true,
       {"My group", "Weekly"},
       eaNone,
       false,
       false,
       false,
       false,
       "\"My group\" Weekly /force /erractions:24"},
      {"Daily /erractions:0", true, {"Daily"}, eaNone, false, false, false, false, "Daily /force"},
      {"\"Say \"\"hi\"\"\" \"/ini:/tmp/my settings.ini\"",
       true,
       {"Say \"hi\""},
       eaNone,
       false,
       false,
       false,
       false,
       "\"Say \"\"hi\"\"\" /force \"/ini:/tmp/my settings.ini\""},
  };
  // SCOPED_TRACE tags every failure with the input line, because all the cases run inside one
  // test.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    // These checks run while the form is shown, after parsing and before OK rebuilds the line.
    const TRun run = RunShortcut(QString::fromUtf8(c.in), c.showLock, [&](TShortcutDialog &d) {
      EXPECT_EQ(d.lbConfigs->count(), 4);
      EXPECT_EQ(SelectedGroups(d), c.groups);
      EXPECT_EQ(d.rgAction->ItemIndex(), c.action);
      EXPECT_EQ(d.cbTerm->isChecked(), c.term);
      EXPECT_EQ(d.cbTerm->isEnabled(), c.termEnabled);
      // The lock-screen box is shown only when Execute is called with ShowLock set; the cases with
      // showLock false check that a hidden box still keeps its parsed state.
      EXPECT_EQ(d.cbLockScreen->isVisible(), c.showLock);
      EXPECT_EQ(d.cbLockScreen->isChecked(), c.lock);
      EXPECT_EQ(d.cbWritelog->isChecked(), c.log);
    });
    // Result is true because the handler presses OK and none of these inputs fails the close
    // check.
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(run.CmdLine, QString::fromUtf8(c.out));
    EXPECT_EQ(run.Name, QStringLiteral("Backup"));
  }
}

// Each showing starts at the name with its focus mark, also after Escape left the last one
// elsewhere; without the name field the groups have the focus.
TEST(ShortcutDialog, FocusStartsAtTheNameEachTime)
{
  // One dialog object is reused for three showings. The handler moves focus to the list by mouse
  // reason and clears the keyboard-focus mark before Escape, so each following showing has to set
  // both again.
  TShortcutDialog dialog;
  QList<QWidget *> focused;
  QList<bool> marked;
  const auto look = On<TShortcutDialog>([&](TShortcutDialog &d) {
    focused << d.focusWidget();
    marked << d.testAttribute(Qt::WA_KeyboardFocusChange);
    d.lbConfigs->setFocus(Qt::MouseFocusReason);
    d.setAttribute(Qt::WA_KeyboardFocusChange, false);
    QTest::keyClick(d.lbConfigs, Qt::Key_Escape);
  });
  // One handler per Execute call: three showings, three copies of the same handler.
  TModalDriver driver({look, look, look});
  QString name, cmdLine;
  // Escape cancels, so each of these showings returns false.
  for (int i = 0; i < 2; ++i)
    EXPECT_FALSE(dialog.Execute("Shortcut", "Name of shortcut:", true, Groups, name, cmdLine, ""));
  // With the name field hidden before the third showing, the first focus falls to the groups list
  // instead.
  dialog.edName->hide();
  dialog.Execute("Shortcut", "Name of shortcut:", true, Groups, name, cmdLine, "");
  ASSERT_EQ(focused.size(), 3);
  EXPECT_EQ(focused[0], dialog.edName);
  EXPECT_EQ(focused[1], dialog.edName);
  EXPECT_EQ(focused[2], dialog.lbConfigs);
  // WA_KeyboardFocusChange being set on every showing means the focused widget draws its focus
  // mark even though the last showing ended with a mouse focus change.
  EXPECT_EQ(marked, QList<bool>({true, true, true}));
}

// The input starts with restart and /term checked. Prompt disables the box and unchecks it, and
// logoff enables it but leaves it unchecked. So /term shows up in the output only because the box
// was clicked again afterwards.
TEST(ShortcutDialog, ActionClickRulesTheTerminateBox)
{
  const TRun run =
      RunShortcut(QStringLiteral("Weekly /end:restart /term"), false, [](TShortcutDialog &d) {
        EXPECT_TRUE(d.cbTerm->isChecked());
        d.rgAction->Button(eaPrompt)->click();
        EXPECT_FALSE(d.cbTerm->isEnabled());
        EXPECT_FALSE(d.cbTerm->isChecked());
        d.rgAction->Button(eaLogoff)->click();
        EXPECT_TRUE(d.cbTerm->isEnabled());
        EXPECT_FALSE(d.cbTerm->isChecked());
        d.cbTerm->click();
        d.edName->setText(QStringLiteral("Weekly run"));
      });
  // The new action and the clicked box both reach the command line. "Weekly" stays the only group
  // because the input selected only that one.
  EXPECT_EQ(run.CmdLine, QStringLiteral("Weekly /force /end:logoff /term"));
  EXPECT_EQ(run.Name, QStringLiteral("Weekly run"));
}

TEST(ShortcutDialog, CloseQueryRefusesWhatCannotWork)
{
  // Each case shows the first refusal the dialog reports, and the objectName of the widget that
  // holds focus afterwards, which is the control the user has to fix.
  struct Case {
    const char *name;
    const char *configs;
    const char *cmdLine;
    const char *typed;    // name typed
    const char *message;  // the first refusal, then the test cancels
    const char *focus;
  } cases[] = {
      {"no group", "Daily", "", "Backup", "Please select at least one backup group!", "lbConfigs"},
      {"no name", "Daily", "Daily", " ", "Please specify a name for this task!", "edName"},
      {"invalid name", "Daily", "Daily", "a/b",
       "The name \"a/b\" contains invalid characters (* ? < > : \" / \\ |)!", "edName"},
      {"group read as an option", "\"-term\",Daily", "", "Backup",
       "The backup group \"-term\" cannot be started from a shortcut: its name begins with "
       "\"-\" or \"/\", has blanks at its ends or holds control characters.",
       "lbConfigs"},
      // The name in the message as the list shows it.
      {"group with a line break", "\"two\nlines\",Daily", "", "Backup",
       "The backup group \"two\\x0alines\" cannot be started from a shortcut: its name begins "
       "with \"-\" or \"/\", has blanks at its ends or holds control characters.",
       "lbConfigs"},
      {"name with an escape", "Daily", "Daily", "a\x1b[2Jb",
       "The name \"a\\x1b[2Jb\" contains invalid characters (* ? < > : \" / \\ |)!", "edName"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // TMessageLog records the message boxes the dialog shows; Answer mrOk dismisses each one as it
    // comes up.
    TMessageLog log;
    log.Answer = mrOk;
    QString focus;
    bool stayedOpen = false;
    const TRun run = RunShortcut(
        QString::fromUtf8(c.cmdLine), false,
        [&](TShortcutDialog &d) {
          // When the group list begins with a quoted odd name, that name is item 0 and is selected
          // by hand here, since no command line can select it. In the other cases the command line
          // decides the selection: "Daily", or none at all.
          if (QString::fromUtf8(c.configs).startsWith('"'))
            d.lbConfigs->item(0)->setSelected(true);
          // Setting the name text before OK feeds the name checks: a lone blank counts as no name,
          // and "/" or an escape character count as invalid characters.
          d.edName->setText(QString::fromUtf8(c.typed));
          d.OKBtn->click();
          stayedOpen = d.isVisible();
          // Reads the focus right after the refused OK and before Cancel moves it.
          focus = d.focusWidget() ? d.focusWidget()->objectName() : QString();
          d.CancelBtn->click();
        },
        QString::fromUtf8(c.configs));
    // The form stayed open after OK, so the handler's own Cancel is what ended the showing. That
    // is why Result is false and Name keeps its starting value.
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(run.Result);
    EXPECT_EQ(run.Name, QStringLiteral("Backup"));
    EXPECT_EQ(log.Texts(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(focus, QLatin1String(c.focus));
  }
}

// The list shows each group as the log writes it (a line break, a carriage return, a mark that
// turns the text right to left escaped), and the command line takes the names themselves.
TEST(ShortcutDialog, GroupNamesAreShownEscapedAndPassedWhole)
{
  // Three groups holding a carriage return, a line break and a right-to-left mark. The command
  // line selects the third one by its raw name.
  QStringList shown;
  const TRun run = RunShortcut(
      QString::fromUtf8("\u202Egpj.exe"), false,
      [&](TShortcutDialog &d) {
        for (int i = 0; i < d.lbConfigs->count(); ++i)
          shown << d.lbConfigs->item(i)->text();
      },
      QString::fromUtf8("\"cr\r.buj\",\"two\nlines\",\"\u202Egpj.exe\""));
  EXPECT_EQ(shown, QStringList({"cr\\x0d.buj", "two\\x0alines", "\\u202egpj.exe"}));
  EXPECT_TRUE(run.Result);
  // The command line starts with the raw name and a blank, not with the escaped text the list
  // shows.
  EXPECT_TRUE(run.CmdLine.startsWith(QString::fromUtf8("\u202Egpj.exe ")))
      << run.CmdLine.toStdString();
}

TEST(ShortcutDialog, SettingsPathShownShortened)
{
  // IniPath is a global that the settings label displays. It is saved here and restored at the
  // end, so later tests see their own value.
  const QString savedIniPath = IniPath;
  IniPath = QStringLiteral("/home/ann/.config/Quillory6/");
  RunShortcut(QStringLiteral("Daily"), false, [](TShortcutDialog &d) {
    // A short settings path is shown whole.
    EXPECT_EQ(d.lbIniPath->text(), IniPath);
    d.CancelBtn->click();
  });
  // A path of more than 300 characters passed through a quoted "/ini:" option, which must be
  // shortened.
  const QString deep = QStringLiteral("/srv/") + QString(QLatin1Char('x')).repeated(300) +
                       QStringLiteral("/settings.ini");
  RunShortcut(QStringLiteral("Daily \"/ini:") + deep + QLatin1Char('"'), false,
              [&](TShortcutDialog &d) {
                // The tool tip keeps the full path. The label keeps the file-name end and fits
                // within the width of the groups list.
                EXPECT_EQ(d.lbIniPath->toolTip(), deep);
                EXPECT_TRUE(d.lbIniPath->text().endsWith(QStringLiteral("/settings.ini")));
                EXPECT_LE(d.lbIniPath->fontMetrics().horizontalAdvance(d.lbIniPath->text()),
                          d.lbConfigs->width());
                d.CancelBtn->click();
              });
  IniPath = savedIniPath;
}

// ParseStartOptions and BuildStartOptions also work on a form that is never shown, with the list
// filled by hand.
TEST(ShortcutDialog, RoutinesWorkOnTheFormAlone)
{
  TShortcutDialog d;
  EXPECT_EQ(d.Label1->text(), QStringLiteral("Select backup groups"));
  d.lbConfigs->addItems({"Daily", "Weekly"});
  ParseStartOptions(&d, QStringLiteral("weekly /end:poweroff /term /erractions:24"));
  EXPECT_EQ(SelectedGroups(d), QStringList{"Weekly"});
  EXPECT_EQ(d.rgAction->ItemIndex(), eaShutdown);
  // The built text starts at "/force" and has no group names. "/end:poweroff" is written back as
  // "/end:shutdown".
  EXPECT_EQ(BuildStartOptions(&d), QStringLiteral("/force /end:shutdown /term /erractions:24"));
  // Parsing adds to what the form shows.
  ParseStartOptions(&d, QStringLiteral("Daily /logmode:1"));
  // The second parse selects "Daily" without clearing "Weekly". It also keeps the action and the
  // terminate box from the first parse, since "Daily /logmode:1" names neither.
  EXPECT_EQ(SelectedGroups(d), QStringList({"Daily", "Weekly"}));
  EXPECT_EQ(BuildStartOptions(&d),
            QStringLiteral("/force /logmode:1 /end:shutdown /term /erractions:24"));
}

TEST(ShortcutDialogLook, InBothStyles)
{
  const QString savedIniPath = IniPath;
  // A fixed IniPath makes the path label the same on every machine, so the stored look can match.
  IniPath = QStringLiteral("/home/ann/.config/Quillory6/");
  // InBothStyles runs the check once for each style, with a suffix that picks the stored look for
  // that style.
  InBothStyles([](const QString &Suffix) {
    RunShortcut(QStringLiteral("Daily /end:restart /term /logmode:1"), true,
                [&](TShortcutDialog &d) {
                  CheckFormLook(d, QStringLiteral("shortcut") + Suffix);
                  d.CancelBtn->click();
                });
  });
  IniPath = savedIniPath;
}
