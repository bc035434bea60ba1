// Trovik's window offscreen: edits kept when groups change, the delay box, a group started with
// the stand-in for Quillory, shortcuts and scheduled tasks through the replaceable dialogs, and
// the look in both styles.
#include "starter/mainform.h"

#include "core/inifile.h"
#include "core/shellutils.h"
#include "dialogs/mnemonics.h"
#include "dialogs/passworddlg.h"
#include "formlook.h"
#include "modaldriver.h"
#include "starter/accountpwd.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace trovik;

namespace {

class TrovikWindowTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    FPrevHook = SetMessageHook([this](const TMessageRequest &Request) {
      Messages << Request.Text;
      return std::optional<TModalResult>(mrOk);
    });
    Start.IniName = FHome.Path() + "/Trovik.ini";
    Start.ConfigDir = FHome.Path() + "/";
    Start.QyPath = SupportFile("quillory-standin.sh");
    Start.ProgramFile = "/opt/q/bin/trovik";
    TaskA = WriteFileIn(FTasks, "a.buj", "[Global]\n");
    TaskB = WriteFileIn(FTasks, "b $(x).buj", "[Global]\n");
  }
  void TearDown() override { SetMessageHook(FPrevHook); }

  std::unique_ptr<TMainForm> Open()
  {
    auto form = std::make_unique<TMainForm>(Start);
    form->DesktopFolder = FHome.Path() + "/Desktop/";
    form->FormShow();
    return form;
  }
  QString Record() const { return FHome.Path() + "/argv.txt"; }

  TempHome FHome;
  QTemporaryDir FTasks;
  QString TaskA, TaskB;
  TWindowStart Start;
  QStringList Messages;
  TMessageHook FPrevHook;
};

}  // namespace

TEST_F(TrovikWindowTest, ValuesTypedAreStoredBeforeAnotherGroupShows)
{
  auto form = Open();
  ASSERT_EQ(form->GroupItems(), QStringList({"New group"}));
  const auto typeAccount = [&](const QString &Account) {
    TGroupFields typed = form->ControlValues();
    typed.Account = Account;
    form->SetControlValues(typed);
  };

  typeAccount("ann");
  form->AskGroupName = [](QString &Name) {
    Name = "Second";
    return true;
  };
  form->NewGroupClicked();
  EXPECT_EQ(form->GroupItems(), QStringList({"New group", "Second"}));
  EXPECT_EQ(form->CurrentGroupItem(), 1);
  EXPECT_EQ(form->Settings.Groups[0]->User, "ann");
  EXPECT_EQ(form->ControlValues().Account, "");

  typeAccount("bob");
  form->EditGroupNames = [](TStringItems &Items, int &Index) {
    std::swap(Items[0], Items[1]);
    Items[0].Text = "Second renamed";
    Index = 0;
    return true;
  };
  form->EditGroupsClicked();
  EXPECT_EQ(form->GroupItems(), QStringList({"Second renamed", "New group"}));
  EXPECT_EQ(form->Settings.Groups[0]->User, "bob");
  EXPECT_EQ(form->ControlValues().Account, "bob");

  typeAccount("carol");
  form->ChangeGroup(1);
  EXPECT_EQ(form->Settings.Groups[0]->User, "carol");
  EXPECT_EQ(form->ControlValues().Account, "ann");

  // An existing name shows that group after Yes, again keeping what was typed.
  typeAccount("dave");
  form->AskGroupName = [](QString &Name) {
    Name = "Second renamed";
    return true;
  };
  QStringList asked;
  form->Confirm = [&](const QString &Question) {
    asked << Question;
    return true;
  };
  form->NewGroupClicked();
  EXPECT_EQ(asked, QStringList({"Group \"Second renamed\" already exists - Edit?"}));
  EXPECT_EQ(form->GroupItems().size(), 2);
  EXPECT_EQ(form->CurrentGroupItem(), 0);
  EXPECT_EQ(form->Settings.Groups[1]->User, "dave");
}

TEST_F(TrovikWindowTest, DelayBoxFollowsParallelProcessingAndTheValue)
{
  auto form = Open();
  EXPECT_FALSE(form->DelayBoxEnabled());
  form->ClickParallel(true);
  EXPECT_TRUE(form->DelayBoxEnabled());
  EXPECT_FALSE(form->DelayBoxChecked());
  form->ClickDelay(true);
  EXPECT_EQ(form->ControlValues().StartDelay, DefaultStartDelay);
  form->ClickDelay(false);
  EXPECT_FALSE(form->DelayBoxChecked());
  EXPECT_EQ(form->ControlValues().StartDelay, DefaultStartDelay);
  // Shown again, the group's delay checks the box.
  form->ChangeGroup(0);
  EXPECT_TRUE(form->DelayBoxChecked());

  TGroupFields typed = form->ControlValues();
  for (int status = swNone; status <= swSilent; ++status) {
    typed.Status = status;
    form->SetControlValues(typed);
    EXPECT_EQ(form->WaitPanelVisible(), status == swDelay || status == swError) << status;
  }
}

// Stored names reach the group box, the task list and the boxes as the log writes them: a line
// break, a carriage return or a mark that turns the text right to left is escaped. What is done
// with them uses the names themselves.
TEST_F(TrovikWindowTest, StoredNamesAreShownEscapedAndKeptWhole)
{
  auto form = Open();
  const QString group = QString::fromUtf8("two\nlines \u202Egpj.exe");
  const QString cr = WriteFileIn(FTasks, "cr\r.buj", "[Global]\n");
  const QString rtl = WriteFileIn(FTasks, "\u202Ejub.exe", "[Global]\n");
  form->EditGroupNames = [&](TStringItems &Items, int &Index) {
    Items[0].Text = group;
    Index = 0;
    return true;
  };
  form->EditGroupsClicked();
  form->ChooseTaskFiles = [&](const QString &) { return QStringList({cr, rtl}); };
  form->AddTaskClicked();
  EXPECT_EQ(form->GroupItems(), QStringList({"two\\x0alines \\u202egpj.exe"}));
  EXPECT_EQ(form->TaskLines(),
            QStringList({FTasks.path() + "/cr\\x0d.buj", FTasks.path() + "/\\u202ejub.exe"}));
  ASSERT_EQ(form->ControlValues().Tasks.size(), 2u);
  EXPECT_EQ(form->ControlValues().Tasks[0].FileName, cr);
  EXPECT_EQ(form->ControlValues().Tasks[1].FileName, rtl);
  ASSERT_TRUE(form->SaveSettings());
  TStarterSettings saved;
  ReadStarterSettings(Start.IniName, saved, false);
  ASSERT_EQ(saved.Groups.size(), 1u);
  EXPECT_EQ(saved.Groups[0]->Desc, group);
  ASSERT_EQ(saved.Groups[0]->Tasks.size(), 2u);
  EXPECT_EQ(saved.Groups[0]->Tasks[0].FileName, cr);
  // A name typed for a new group that is there already.
  form->AskGroupName = [&](QString &Name) {
    Name = group;
    return true;
  };
  QStringList asked;
  form->Confirm = [&](const QString &Question) {
    asked << Question;
    return false;
  };
  form->NewGroupClicked();
  EXPECT_EQ(asked, QStringList({"Group \"two\\x0alines \\u202egpj.exe\" already exists - Edit?"}));
}

TEST_F(TrovikWindowTest, StartRunsTheGroupAndSavesTheSettings)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record().toUtf8());
  auto form = Open();
  form->ChooseTaskFiles = [&](const QString &) { return QStringList({TaskA, TaskB}); };
  form->AddTaskClicked();
  TGroupFields typed = form->ControlValues();
  typed.Status = swWait;
  typed.LogDir = FHome.Path() + "/my logs";
  form->SetControlValues(typed);
  form->StartClicked();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
  const QStringList argv =
      QString::fromUtf8(ReadWholeFile(Record())).split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(argv.size(), 2);
  EXPECT_EQ(argv.mid(1),
            QStringList({"/startapp:trovik", "/prompt:wait", "/logdir:" + FHome.Path() + "/my logs",
                         "/nosound", "/force", "/noaction", TaskA, TaskB}));
  // The start saved the group first.
  TStarterSettings saved;
  ReadStarterSettings(Start.IniName, saved, false);
  ASSERT_EQ(saved.Groups.size(), 1u);
  EXPECT_EQ(saved.Groups[0]->Status, swWait);
  EXPECT_EQ(saved.Groups[0]->Tasks.size(), 2u);

  // Editing a task starts Quillory with the selected file.
  form->SelectTaskLine(1);
  form->EditTaskClicked();
  const QStringList edit =
      QString::fromUtf8(ReadWholeFile(Record())).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(edit.mid(1), QStringList({"/startapp:trovik", "/logdir:" + FHome.Path() + "/my logs",
                                      TaskB, "/edit"}));
}

TEST_F(TrovikWindowTest, ButtonsAreReachedByTheirLettersAndAltSStartsTheBackup)
{
  ScopedEnv record("QY_STANDIN_RECORD", Record().toUtf8());
  auto form = Open();
  form->ChooseTaskFiles = [&](const QString &) { return QStringList({TaskA}); };
  form->AddTaskClicked();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The buttons' letters differ from each other; at most one button is left without.
  QSet<QChar> letters;
  int without = 0;
  for (const QPushButton *button : form->findChildren<QPushButton *>()) {
    if (!button->isVisible())
      continue;
    const QChar letter = MnemonicOf(button->text());
    if (letter.isNull())
      ++without;
    else
      EXPECT_FALSE(letters.contains(letter)) << button->text().toStdString();
    letters.insert(letter);
  }
  EXPECT_LE(without, 1);
  QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(ProcessEventsUntil([&] { return QFile::exists(Record()); }, 60000));
  EXPECT_TRUE(ReadWholeFile(Record()).contains(TaskA.toUtf8()));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

// The fields (through their labels), the boxes and the choices have letters too. The window has
// more controls than letters: every button keeps a letter of its own, the fields and boxes may
// share one, and Alt+letter then moves the focus among them in turn without pressing or ticking;
// a field whose every letter is a button's has none.
TEST_F(TrovikWindowTest, EveryControlHasALetterAndTheButtonsKeepTheirsAlone)
{
  auto form = Open();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QMap<QChar, QList<QWidget *>> byLetter;
  QStringList without;
  for (QWidget *w : form->findChildren<QWidget *>()) {
    const auto *label = qobject_cast<QLabel *>(w);
    const QString text = MnemonicTextOf(w);
    if (!w->isVisible() || text.isEmpty() || qobject_cast<QGroupBox *>(w))
      continue;  // an icon button, a label of no field or a frame
    const QChar letter = MnemonicOf(text);
    // A choice whose letters are all the main buttons' is reached through its group's letter.
    const auto *group = qobject_cast<QGroupBox *>(w->parentWidget());
    if (letter.isNull() &&
        !(qobject_cast<QRadioButton *>(w) && group && !MnemonicOf(group->title()).isNull()))
      without << text;
    if (!letter.isNull())
      byLetter[letter] << w;
    if (label)
      EXPECT_TRUE(label->buddy()->isVisible()) << text.toStdString();
  }
  // A control goes without a letter only when every letter of its text is a button's.
  QSet<QChar> buttonLetters;
  for (const QPushButton *button : form->findChildren<QPushButton *>())
    if (const QChar letter = MnemonicOf(button->text()); !letter.isNull())
      buttonLetters.insert(letter);
  for (const QString &text : without)
    for (const QChar c : text)
      if (c.isLetterOrNumber())
        EXPECT_TRUE(buttonLetters.contains(c.toLower())) << text.toStdString();
  // A button's letter is its own: pressing it presses the button, never only moves the focus.
  QList<QWidget *> shared;
  for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it) {
    if (it.value().size() < 2)
      continue;
    for (QWidget *w : it.value())
      if (const auto *button = qobject_cast<QPushButton *>(w))
        ADD_FAILURE() << button->text().toStdString() << " shares its letter";
    // (A disabled control is passed over by its letter.)
    if (shared.isEmpty() && it.key() >= u'a' && it.key() <= u'z' &&
        std::all_of(it.value().cbegin(), it.value().cend(),
                    [](const QWidget *W) { return W->isEnabled(); }))
      shared = it.value();
  }
  // Pressing a shared letter reaches each control that carries it in turn, and changes nothing.
  ASSERT_GE(shared.size(), 2);
  const QChar letter = MnemonicOf(MnemonicTextOf(shared[0]));
  auto focusOf = [](QWidget *W) {
    auto *label = qobject_cast<QLabel *>(W);
    return label ? label->buddy() : W;
  };
  QMap<QAbstractButton *, bool> ticks;
  for (QAbstractButton *button : form->findChildren<QAbstractButton *>())
    ticks[button] = button->isChecked();
  QSet<QWidget *> reached;
  for (int press = 0; press < shared.size(); ++press) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                    Qt::Key_A + (letter.unicode() - u'a'), Qt::AltModifier);
    reached << QApplication::focusWidget();
  }
  for (QWidget *w : shared)
    EXPECT_TRUE(reached.contains(focusOf(w))) << MnemonicTextOf(w).toStdString();
  for (auto it = ticks.cbegin(); it != ticks.cend(); ++it)
    EXPECT_EQ(it.key()->isChecked(), it.value()) << it.key()->text().toStdString();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

TEST_F(TrovikWindowTest, ErrorsOfRunsAndMissingThingsAreShown)
{
  ScopedEnv code("QY_STANDIN_EXIT", "3");
  auto form = Open();
  form->EditTaskClicked();
  form->ShowLogClicked();
  form->ChooseTaskFiles = [&](const QString &) { return QStringList({TaskA}); };
  form->AddTaskClicked();
  form->StartClicked();
  QString askedIn;
  form->ChooseLogFile = [&](const QString &Dir) {
    askedIn = Dir;
    return QString();
  };
  form->SelectTaskLine(0);
  form->ShowQyLogClicked();  // Quillory's default log is not there: a file is asked for
  EXPECT_FALSE(askedIn.isEmpty());
  ASSERT_EQ(Messages.size(), 3) << Messages.join('\n').toStdString();
  EXPECT_EQ(Messages[0], "No backup tasks specified!");
  EXPECT_TRUE(Messages[1].startsWith("Log file not found: " + FHome.Path() + "/Trovik.log"));
  EXPECT_TRUE(Messages[2].startsWith("Error reported by Quillory: ")) << Messages[2].toStdString();
}

TEST_F(TrovikWindowTest, DesktopShortcutRunsTheChosenGroups)
{
  auto form = Open();
  form->AskGroupName = [](QString &Name) {
    Name = "My \"best\" group, daily";
    return true;
  };
  form->NewGroupClicked();
  form->EditShortcut = [&](TShortcutKind Kind, QString &Name, QString &Options) {
    EXPECT_EQ(Kind, skDesktop);
    Name = "Nightly";
    Options = JoinArgumentText({"My \"best\" group, daily"}) + " /force /logmode:1";
    return true;
  };
  form->DesktopClicked();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
  QString target, arguments, workDir, description;
  ASSERT_TRUE(GetShellLinkData(form->DesktopFolder + "Nightly.desktop", target, arguments, workDir,
                               description));
  EXPECT_EQ(target, Start.ProgramFile);
  EXPECT_EQ(SplitArgumentText(arguments),
            QStringList({"My \"best\" group, daily", "/force", "/logmode:1"}));

  // An existing shortcut is replaced only after Yes.
  form->EditShortcut = [&](TShortcutKind, QString &Name, QString &Options) {
    Name = "Nightly";
    Options = "Other /force";
    return true;
  };
  form->DesktopClicked();
  EXPECT_EQ(Messages, QStringList({"Replace existing desktop shortcut \"Nightly\"?"}));
  ASSERT_TRUE(GetShellLinkData(form->DesktopFolder + "Nightly.desktop", target, arguments, workDir,
                               description));
  EXPECT_EQ(SplitArgumentText(arguments).first(), "My \"best\" group, daily");
}

TEST_F(TrovikWindowTest, ScheduledTasksGoThroughTheWizard)
{
  auto form = Open();
  struct Call {
    int Index;
    QString Task, Options;
  };
  QList<Call> calls;
  QList<TModalResult> results;
  const auto wizard = [&](int AIndex, const QString &Task, const QString &Options) {
    calls.append({AIndex, Task, Options});
    return results.isEmpty() ? mrOk : results.takeFirst();
  };
  form->EditShortcut = [&](TShortcutKind Kind, QString &Name, QString &Options) {
    EXPECT_EQ(Kind, skScheduledTask);
    Name = "Weekly";
    Options = "\"New group\" /force /logmode:1";
    return true;
  };
  form->Confirm = [](const QString &) { return true; };

  // Without a scheduler both buttons say why.
  form->SchedulerError = "No scheduler here";
  form->NewWinTaskClicked();
  form->EditWinTaskClicked();
  EXPECT_EQ(Messages, QStringList({"No scheduler here", "No scheduler here"}));
  EXPECT_TRUE(calls.isEmpty());

  form->RunWizard = wizard;
  // An account problem lets the wizard run again.
  results = {TMainForm::WizardRetry, mrOk};
  form->NewWinTaskClicked();
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1].Index, -1);
  EXPECT_EQ(calls[1].Task, "Weekly");
  EXPECT_EQ(calls[1].Options, "\"New group\" /force /logmode:1");

  // No task of the program yet: a new one is offered.
  calls.clear();
  results = {TMainForm::WizardNoTask};
  form->EditWinTaskClicked();
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0].Index, 0);
  EXPECT_EQ(calls[0].Options, "\"New group\"");
  EXPECT_EQ(calls[1].Index, -1);
}

TEST_F(TrovikWindowTest, LooksRightInBothStyles)
{
  auto form = Open();
  form->ChooseTaskFiles = [&](const QString &) { return QStringList({TaskA, TaskB}); };
  form->AddTaskClicked();
  form->ClickParallel(true);
  dialogtest::InBothStyles([&](const QString &Suffix) {
    form->show();
    dialogtest::CheckFormLook(*form, "trovik-mainwindow" + Suffix);
  });
  EXPECT_TRUE(form->VersionText().startsWith("Trovik - "));
  form->hide();
}

TEST_F(TrovikWindowTest, ClosingWritesEveryPartIntoTheOneFileInOneOrder)
{
  const auto sections = [&] {
    const ToolResult read = RunPython(
        "import configparser, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-16')\n"
        "print(','.join(c.sections()))\n"
        "print(c['Task00']['TaskFile00'])\n"
        "print(c['Applications']['Width'])\n",
        {Start.IniName});
    EXPECT_TRUE(read.Ok()) << read.Err.toStdString();
    return QString::fromUtf8(read.Out).split('\n', Qt::SkipEmptyParts);
  };
  {
    auto form = Open();
    form->AskGroupName = [](QString &Name) {
      Name = "Second";
      return true;
    };
    form->NewGroupClicked();
    form->ChangeGroup(0);
    form->ChooseTaskFiles = [&](const QString &) { return QStringList({TaskA}); };
    form->AddTaskClicked();
    form->show();
    form->close();
  }
  ASSERT_TRUE(QFileInfo(Start.IniName).isFile());
  EXPECT_EQ(QFile::permissions(Start.IniName) & (QFile::ReadGroup | QFile::ReadOther), 0);
  const QStringList first = sections();
  ASSERT_EQ(first.size(), 3);
  EXPECT_EQ(first[0].toStdString(), "Unicode,Config,Mail,Task00,Task01,Applications");
  EXPECT_EQ(first[1], TaskA);

  // Saved again with the second group gone: the same order, and nothing left of that group.
  {
    auto form = Open();
    form->EditGroupNames = [](TStringItems &Items, int &Index) {
      Items.removeLast();
      Index = 0;
      return true;
    };
    form->EditGroupsClicked();
    form->show();
    form->close();
  }
  EXPECT_EQ(sections().value(0).toStdString(), "Unicode,Config,Mail,Task00,Applications");
}

// A settings file that cannot be written (a folder at its name) is named with the reason, and
// the window stays open with the user's new group until a retry writes it.
TEST_F(TrovikWindowTest, AFailedSaveOnQuitKeepsTheWindowUntilARetryWrites)
{
  QList<TMsgDialogType> kinds;
  SetMessageHook([&](const TMessageRequest &Request) {
    Messages << Request.Text;
    kinds << Request.DlgType;
    // Cancel first; then the folder is moved away and Retry pressed.
    if (Messages.size() == 1)
      return std::optional<TModalResult>(mrCancel);
    QDir(Start.IniName).removeRecursively();
    return std::optional<TModalResult>(mrRetry);
  });
  auto form = Open();
  form->AskGroupName = [](QString &Name) {
    Name = "Second";
    return true;
  };
  form->NewGroupClicked();
  form->show();
  ASSERT_TRUE(QDir().mkpath(Start.IniName + "/in the way"));
  EXPECT_FALSE(form->close());
  // The question comes once the close event is over; Cancel keeps the window.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Messages.size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(kinds[0], mdtConfirmRetryClose);
  EXPECT_TRUE(Messages[0].contains("Error writing to \"" + Start.IniName + "\": Is a directory"))
      << Messages[0].toStdString();
  EXPECT_EQ(form->GroupItems(), QStringList({"New group", "Second"}));

  // Retry (once the folder is gone) closes the window and writes the settings.
  EXPECT_FALSE(form->close());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form->isVisible(); }));
  ASSERT_EQ(Messages.size(), 2);
  EXPECT_EQ(Messages[1], Messages[0]);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Start.IniName).ReadString("Task01", "Description", ""),
            "Second");
}

// Showing a group and quitting stores what was read: a group without a fixed password that is
// not set to prompt keeps that setting, and the window opens in the size it was left in.
TEST_F(TrovikWindowTest, ShowingAndQuittingChangesNothingStored)
{
  WriteFileBytes(Start.IniName,
                 "[Config]\nTop=40\nLeft=30\nWidth=900\nHeight=800\nTaskCount=1\n"
                 "[Task00]\nDescription=Quiet\nPasswordPrompt=0\nPassword=\n");
  {
    auto form = Open();
    EXPECT_EQ(form->size(), QSize(900, 800));
    form->show();
    form->close();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Start.IniName);
  EXPECT_EQ(ini.ReadString("Task00", "PasswordPrompt", ""), "0");
  EXPECT_EQ(ini.ReadString("Config", "Width", ""), "900");
  EXPECT_EQ(ini.ReadString("Config", "Height", ""), "800");
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

TEST_F(TrovikWindowTest, AccountPasswordsFollowOneLengthRule)
{
  // A password as short as the rule allows is taken for the group's account (typed twice) and
  // for another account (typed once); a shorter one is refused.
  const auto type = [](const QString &Password, bool Twice) {
    return On<TNewPwdDialog>([Password, Twice](TNewPwdDialog &Dialog) {
      Dialog.edtPwd->setText(Password);
      if (Twice)
        Dialog.edtRepPwd->setText(Password);
      Dialog.OKBtn->click();
      if (Dialog.isVisible())
        Dialog.CancelBtn->click();
    });
  };
  const QString shortest(MinAccountPasswordLength, u'x');
  auto form = Open();
  {
    TModalDriver driver{type(shortest, true)};
    form->UserPwdClicked();
  }
  EXPECT_EQ(form->ControlValues().Password, shortest);
  EXPECT_FALSE(form->ControlValues().PwdPrompt);
  {
    TModalDriver driver{type(shortest.left(MinAccountPasswordLength - 1), true)};
    form->UserPwdClicked();
  }
  EXPECT_EQ(form->ControlValues().Password, shortest);
  EXPECT_EQ(Messages.size(), 1);

  QString other;
  {
    TModalDriver driver{type(shortest, false)};
    EXPECT_TRUE(
        AskAccountPasswordAt(form.get(), QPoint(-1, -1), "Password for user: ann", false, other));
  }
  EXPECT_EQ(other, shortest);
}
