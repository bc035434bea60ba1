// Kavrin's window on the offscreen platform: folders added once, the settings written when it
// closes, the logon launcher left alone, a daily log shown, and going to the background
// with and without a notification area.
#include "watchdog/mainform.h"
#include "watchdog/kavrinstart.h"
#include "watchdog/smallwindows.h"
#include "watchdog_testutil.h"

#include "core/quillory.h"
#include "core/startup.h"
#include "core/stoprequest.h"
#include "core/versioninfo.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "dialogs/textviewer.h"
#include "formlook.h"
#include "modaldriver.h"
#include "support/tools.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

using namespace watchdogtest;

namespace {

// Types File into the open dialog's name field and confirms it, as a user does.
void ChooseFile(QFileDialog &Dialog, const QString &File)
{
  auto *name = Dialog.findChild<QLineEdit *>("fileNameEdit");
  ASSERT_TRUE(name);
  name->setText(File);
  QTest::keyClick(name, Qt::Key_Return);
}

class KavrinWindowTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FPrevHook = SetMessageHook([this](const TMessageRequest &Request) {
      FMessages << Request.Text;
      return std::optional<TModalResult>(mrOk);
    });
    FStart.IniName = FDir.filePath("Kavrin.ini");
    FStart.ConfigDir = FDir.path() + u'/';
    FStart.ProgramFile = "/usr/bin/kavrin";
    FStart.TickMs = 5;
  }
  void TearDown() override
  {
    SetMessageHook(FPrevHook);
    // a forced start's start screen closes itself a while later, when the test is over: none
    // outlives its test
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (dynamic_cast<TStartScreen *>(widget))
        delete widget;
  }
  QString Source(int N)
  {
    const QString dir = FDir.filePath(QStringLiteral("src%1").arg(N));
    QDir().mkpath(dir);
    return dir;
  }
  QString Task(int N, const QStringList &Sources)
  {
    std::vector<TKeys> dirs;
    for (const QString &s : Sources)
      dirs.push_back({{"Source", s}, {"BackupMode", "1"}});
    return WriteTask(FDir.filePath(QStringLiteral("task%1.buj").arg(N)),
                     {{"Destination", FDir.filePath("dest")}, {"DestMode", "1"}}, dirs);
  }
  // The program's window as the start-up makes it from Params with the fixture's settings; the
  // form does not end the test's application when it closes.
  TProgramWindow MakeWindow(const QStringList &Params = {})
  {
    TProgramStart start;
    start.SettingsFolder = FStart.ConfigDir;
    start.IniName = FStart.IniName;
    start.Params = Params;
    TProgramWindow window = MakeKavrinWindow(start);
    if (auto *form = qobject_cast<kavrin::TMainForm *>(window.Form.get())) {
      form->OnClosedForGood = nullptr;
      form->OnForcedStartFailed = [this](int Code) { FEndCodes.push_back(Code); };
    }
    return window;
  }
  // The program's window watching Folder (every ten minutes), as the start-up makes it.
  TProgramWindow MakeWatchingWindow(const QString &Folder)
  {
    SaveWatched({Folder}, 600);
    TProgramWindow window = MakeWindow();
    if (auto *form = qobject_cast<kavrin::TMainForm *>(window.Form.get()))
      form->StartMonitoring();
    return window;
  }
  // Settings that watch Folders, each for a task of its own, copying every Interval seconds
  // into the folder "dest".
  void SaveWatched(const QStringList &Folders, int Interval)
  {
    QDir().mkpath(FDir.filePath("dest"));
    TMonitorModel model;
    for (int i = 0; i < Folders.size(); ++i)
      model.AddTask(Task(i + 1, {Folders[i]}), Folders[i]);
    TKavrinConfig config;
    config.Interval = Interval;
    SaveKavrinSettings(FStart.IniName, config, model);
  }

  TempHome FHome;
  QTemporaryDir FDir;
  kavrin::TStartOptions FStart;
  QStringList FMessages;
  TMessageHook FPrevHook;
  std::vector<int> FEndCodes;  // the exit codes the windows asked for
};

}  // namespace

TEST_F(KavrinWindowTest, OneFolderMayBeWatchedForTwoTasksAndEveryFolderIsSaved)
{
  QDir().mkpath(FDir.filePath("dest"));
  {
    kavrin::TMainForm form(FStart);
    EXPECT_TRUE(form.AddFolder(Task(1, {Source(1)})));
    EXPECT_TRUE(form.AddFolder(Task(2, {Source(1)})));  // another task, the same folder
    EXPECT_EQ(form.Model.Tasks.size(), 2u);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('|').toStdString();
    // With several sources the chosen one is taken.
    EXPECT_TRUE(form.AddTaskFolder(Task(3, {Source(2), Source(3)}), Source(3)));
    ASSERT_EQ(form.Model.Tasks.size(), 3u);
    EXPECT_EQ(form.Model.Tasks[2]->Dir, Source(3));
    form.close();
  }
  TMonitorModel model;
  TKavrinConfig config;
  LoadKavrinSettings(FStart.IniName, config, model);
  ASSERT_EQ(model.Tasks.size(), 3u);
  EXPECT_EQ(model.Tasks[0]->Dir, model.Tasks[1]->Dir);
  EXPECT_NE(model.Tasks[0]->BuTask, model.Tasks[1]->BuTask);
  // Nothing asked for start at logon, so no launcher was written.
  EXPECT_FALSE(QFileInfo::exists(LogonLinkFile()));
}

TEST_F(KavrinWindowTest, LogButtonPicksADailyLogWhereTheLogsAreWrittenAndShowsIt)
{
  // The logs are written to Quillory's log folder, not to the settings folder.
  const QString logs = FDir.filePath("logs");
  QDir().mkpath(logs);
  FStart.QuilloryIni = FDir.filePath("Quillory.ini");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FStart.QuilloryIni, true);
    ini.WriteString("Config", "ProtDir", logs);
    ini.UpdateFile();
  }
  const QString log = logs + "/Kavrin 2026-12-11.log";
  WriteText(log, "\xEF\xBB\xBFQuillory - B\xC3\xBC" "cher\r\n10:00:01 a.txt\r\n  *** not copied\r\n"
                 "Quillory - Fotos\r\n10:05:00 b.jpg\r\n");
  kavrin::TMainForm form(FStart);
  {
    TModalDriver driver({On<QFileDialog>([&](QFileDialog &Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), "Select log file");
      EXPECT_EQ(Dialog.directory().canonicalPath(), QDir(logs).canonicalPath());
      EXPECT_TRUE(Dialog.selectedNameFilter().contains("Kavrin*.log"))
          << Dialog.selectedNameFilter().toStdString();
      EXPECT_EQ(Dialog.defaultSuffix(), "log");
      ChooseFile(Dialog, log);
    })});
    form.ShowLogFile();
  }
  TShowTextDialog *viewer = TextViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->TextName, log);
  EXPECT_TRUE(viewer->MemoText().startsWith(QString::fromUtf8("Quillory - B\xC3\xBC" "cher\n")))
      << viewer->MemoText().toStdString();
  // Sections and errors to step through.
  EXPECT_EQ(viewer->NextSectBtn->toolTip(), "Next section");
  EXPECT_EQ(viewer->PrevErrBtn->toolTip(), "Previous error");
  viewer->Memo->moveCursor(QTextCursor::Start);
  viewer->NextErrBtn->click();
  EXPECT_EQ(viewer->CaretPos().y(), 2);
  viewer->NextSectBtn->click();
  EXPECT_EQ(viewer->CaretPos().y(), 3);
  FreeTextViewer();
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
}

// Alt+letter reaches the controls of the window, each with a letter of its own; Quit's letter
// follows its text when it becomes "Background".
TEST_F(KavrinWindowTest, ControlsHaveLettersOfTheirOwn)
{
  kavrin::TMainForm form(FStart);
  form.show();
  ASSERT_TRUE(ProcessUntil([&] { return form.isVisible(); }));
  QStringList seen = dialogtest::CheckMnemonicsSeen(form);
  for (const char *text :
       {"Start", "Add directory", "Remove directory", "Quit", "Enable periodic backups",
        "Keep running in background", "Directories to be monitored", "Write log to file"})
    EXPECT_TRUE(seen.contains(QString::fromUtf8(text))) << text;
  QCheckBox *background = nullptr;
  for (QCheckBox *box : form.findChildren<QCheckBox *>())
    if (WithoutMnemonic(box->text()) == "Keep running in background")
      background = box;
  ASSERT_TRUE(background);
  background->setChecked(!background->isChecked());
  seen = dialogtest::CheckMnemonicsSeen(form);
  EXPECT_TRUE(seen.contains(background->isChecked() ? "Background" : "Quit"));
  background->setChecked(!background->isChecked());
  form.close();
}

TEST_F(KavrinWindowTest, FolderListShowsWholePathsWithTheStatePictures)
{
  QDir().mkpath(FDir.filePath("dest"));
  // A path of about 140 characters: a wide window has room for it beside the task's box.
  const QString deep = FDir.filePath("Documents of the department/Projects of the year/"
                                     "Reports for the quarterly meeting/Final");
  QDir().mkpath(deep);
  kavrin::TMainForm form(FStart);
  ASSERT_TRUE(form.AddTaskFolder(Task(1, {deep}), deep));
  form.resize(1400, 700);
  form.show();
  ASSERT_TRUE(ProcessUntil([&] { return form.isVisible(); }));
  EXPECT_EQ(form.DirListCutWidth(), 0);
  // Watching puts the state's picture before the path; the path still shows whole.
  ASSERT_TRUE(form.StartMonitoring());
  QCoreApplication::processEvents();
  EXPECT_EQ(form.DirListCutWidth(), 0);
  form.StopMonitoring();
  form.close();
}

TEST_F(KavrinWindowTest, BackgroundUsesTheIconOnlyWhereThereIsANotificationArea)
{
  for (bool hasArea : {true, false}) {
    RecordingTray tray;
    tray.HasArea = hasArea;
    kavrin::TMainForm form(FStart);
    form.SetTrayIcon(&tray);
    form.show();
    form.GoStandby = true;
    form.close();
    if (hasArea) {
      EXPECT_TRUE(form.isHidden());
      EXPECT_TRUE(tray.Visible());
      EXPECT_EQ(tray.Balloons.size(), 1);
    } else {
      // Without an icon a hidden window could never be brought back.
      EXPECT_FALSE(form.isHidden());
      EXPECT_TRUE(form.isMinimized());
      EXPECT_FALSE(tray.Visible());
    }
    EXPECT_TRUE(QFileInfo::exists(FStart.IniName));
  }
}

TEST_F(KavrinWindowTest, ForcedStartWatchesAndCopiesInTheBackground)
{
  const QString src = Source(1);
  SaveWatched({src}, 2);
  FStart.Options = ParseKavrinCommandLine({"/hide", "/force"});
  RecordingTray tray;
  kavrin::TMainForm form(FStart);
  form.SetTrayIcon(&tray);
  form.CheckForce();
  EXPECT_TRUE(form.Timer.Watching());
  EXPECT_TRUE(form.isHidden());
  EXPECT_TRUE(tray.Visible());
  WriteText(src + "/doc.txt", "text");
  ASSERT_TRUE(ProcessUntil([&] {
    return ReadAll(FDir.filePath("dest") + src + "/doc.txt") == "text";
  })) << form.LogText().toStdString();
  ASSERT_TRUE(ProcessUntil([&] { return form.LogText().contains("doc.txt"); }));
  form.QuitProgram();
  EXPECT_FALSE(form.Timer.Watching());
}

// A watched folder that is gone is marked in the list, and its waiting files do not count
// until it is back.
TEST_F(KavrinWindowTest, AGoneFolderIsMarkedAndItsFilesDoNotCount)
{
  const QString gone = Source(1), kept = Source(2);
  SaveWatched({gone, kept}, 600);
  kavrin::TMainForm form(FStart);
  ASSERT_TRUE(form.StartMonitoring());
  WriteText(gone + "/a.txt", "a");
  WriteText(kept + "/b.txt", "b");
  ASSERT_TRUE(ProcessUntil([&] { return form.Model.FileCount == 2; }));
  // Moved away (an unmounted medium is the same): the waiting file is still there.
  ASSERT_TRUE(QDir().rename(gone, gone + ".away"));
  ASSERT_TRUE(ProcessUntil([&] { return form.Model.Tasks[0]->FolderGone(); }));
  // Both are shown by the next tick (the count may still show a tick of the files' arrival).
  ASSERT_TRUE(ProcessUntil([&] {
    return form.WaitingCountText().startsWith("1") &&
           form.DirListLine(0).contains("not found, watched again when it exists");
  })) << form.WaitingCountText().toStdString() << "\n"
      << form.DirListLine(0).toStdString();
  EXPECT_EQ(form.Model.FileCount, 1);
  EXPECT_FALSE(form.DirListLine(1).contains("not found")) << form.DirListLine(1).toStdString();
  // Back again: marked no more, its files count again.
  ASSERT_TRUE(QDir().rename(gone + ".away", gone));
  ASSERT_TRUE(ProcessUntil([&] { return !form.Model.Tasks[0]->FolderGone(); }));
  ASSERT_TRUE(ProcessUntil([&] { return !form.DirListLine(0).contains("not found"); }));
  EXPECT_EQ(form.Model.FileCount, 2);
  form.StopMonitoring();
}

// A forced start handed to an open window that can watch nothing (the folder and the task file
// on a medium that is not mounted) is refused with the reason, in one line; one that can watch
// is done.
TEST_F(KavrinWindowTest, ForcedStartHandedOverIsRefusedWhenNothingCanBeWatched)
{
  const QString gone = Source(1);
  SaveWatched({gone}, 600);
  kavrin::TMainForm form(FStart);
  ASSERT_TRUE(QDir(gone).removeRecursively());
  THandOverReply reply = form.HandOver(ParseKavrinCommandLine({"-force"}));
  EXPECT_TRUE(reply.Refusal.startsWith("Please specify at least one directory to be monitored!"))
      << reply.Refusal.toStdString();
  EXPECT_TRUE(reply.Refusal.contains("Directory \"" + gone + "\" not found!"))
      << reply.Refusal.toStdString();
  EXPECT_FALSE(reply.Refusal.contains('\n'));
  EXPECT_FALSE(reply.Work);
  ASSERT_TRUE(QFile::remove(FDir.filePath("task1.buj")));
  reply = form.HandOver(ParseKavrinCommandLine({"-force"}));
  EXPECT_TRUE(reply.Refusal.contains("Task not found")) << reply.Refusal.toStdString();
  // Back again: the forced start watches.
  Source(1);
  SaveWatched({gone}, 600);
  reply = form.HandOver(ParseKavrinCommandLine({"-force"}));
  EXPECT_TRUE(reply.Refusal.isEmpty()) << reply.Refusal.toStdString();
  ASSERT_TRUE(reply.Work);
  reply.Work();
  EXPECT_TRUE(form.Timer.Watching());
  form.StopMonitoring();
}

// "Show files" lists each waiting file on one row in the form the log writes it: a line break
// or a byte that is not UTF-8 in a name stays readable and in its row.
TEST_F(KavrinWindowTest, ShownFilesAreEscapedAsTheLogWritesThem)
{
  const QString src = Source(1);
  SaveWatched({src}, 600);
  kavrin::TMainForm form(FStart);
  ASSERT_TRUE(form.StartMonitoring());
  WriteText(src + "/two\nlines.txt", "b");
  const QByteArray notUtf8 = QFile::encodeName(src) + "/caf\xe9.txt";
  const int fd = ::open(notUtf8.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(ProcessUntil([&] { return form.Model.FileCount == 2; }));
  QStringList expected{"01: caf\\xe9.txt", "01: two\\x0alines.txt"};
  EXPECT_EQ(form.WaitingFileLines(), expected) << form.WaitingFileLines().join('|').toStdString();
  form.StopMonitoring();
  EXPECT_EQ(form.WaitingFileLines(), QStringList{"No files"});
}

// The version box opens beside the settings button and gives the program's date.
TEST_F(KavrinWindowTest, VersionBoxBesideTheSettingsButtonWithTheDate)
{
  kavrin::TMainForm form(FStart);
  form.show();
  std::optional<TMessageRequest> shown;
  TScopedMessageHook hook([&](const TMessageRequest &Request) {
    shown = Request;
    return std::optional<TModalResult>(mrOk);
  });
  form.ShowVersionInfo();
  ASSERT_TRUE(shown.has_value());
  QString date;
  GetProgramInfoText(QStringLiteral("Kavrin"), QString(), QString(), 3, date);
  ASSERT_FALSE(date.isEmpty());
  EXPECT_TRUE(shown->Text.contains(QStringLiteral(" - ") + date)) << shown->Text.toStdString();
  EXPECT_NE(shown->Pos, DefaultPos);
  form.close();
}

// A termination signal copies the waiting files before the program ends, and the log says so
// rather than that anything was cancelled.
TEST_F(KavrinWindowTest, ATerminationSignalCopiesTheWaitingFilesAndSaysSo)
{
  const QString src = Source(1);
  TProgramWindow window = MakeWatchingWindow(src);
  auto *form = qobject_cast<kavrin::TMainForm *>(window.Form.get());
  ASSERT_TRUE(form && form->Timer.Watching());
  WriteText(src + "/doc.txt", "text");
  ASSERT_TRUE(ProcessUntil([&] { return form->Model.FileCount == 1; }));
  NoteStopSignal(SIGTERM);
  window.Terminate();
  ClearStopSignal();
  EXPECT_EQ(ReadAll(FDir.filePath("dest") + src + "/doc.txt"), "text");
  EXPECT_TRUE(form->LogText().contains(
      "Monitoring ended by SIGTERM: the waiting files are copied before the program ends"))
      << form->LogText().toStdString();
  EXPECT_FALSE(form->LogText().contains("cancelled")) << form->LogText().toStdString();
  window.CleanUp();
  window.Form.reset();
  QApplication::setQuitOnLastWindowClosed(true);
}

// A second signal while the waiting files are copied breaks the copy in hand off: the program
// ends at once, nothing half-written, and the file waits in the settings for the next start.
TEST_F(KavrinWindowTest, ASecondTerminationSignalBreaksTheLastCopyOff)
{
  const QString src = Source(1);
  TProgramWindow window = MakeWatchingWindow(src);
  auto *form = qobject_cast<kavrin::TMainForm *>(window.Form.get());
  ASSERT_TRUE(form && form->Timer.Watching());
  {
    QFile big(src + "/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(2) << 30));  // holes: read as 2 GiB of zeros
  }
  ASSERT_TRUE(ProcessUntil([&] { return form->Model.FileCount == 1; }));
  NoteStopSignal(SIGTERM);
  // The second signal arrives while the first one's copy runs.
  QTimer::singleShot(0, form, [&window] { window.Terminate(); });
  window.Terminate();
  ClearStopSignal();
  EXPECT_FALSE(form->Timer.Watching());
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("dest") + src + "/big.bin"));
  EXPECT_TRUE(form->LogText().contains("SIGTERM again: the copies in hand are broken off"))
      << form->LogText().toStdString();
  EXPECT_EQ(StoredPendingFiles(FStart.IniName), QStringList{"big.bin"});
  window.CleanUp();
  window.Form.reset();
  QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(KavrinWindowTest, EditingStartsQuilloryWithTheTaskAndChecksItAgain)
{
  const QString record = FDir.filePath("argv.txt");
  ScopedEnv recordEnv("QY_STANDIN_RECORD", record.toUtf8());
  FStart.QyPath = SupportFile("quillory-standin.sh");
  kavrin::TMainForm form(FStart);
  const QString src = Source(1);
  const QString task = WriteTask(FDir.filePath("my task.buj"),
                                 {{"Destination", FDir.filePath("dest")}, {"DestMode", "1"}},
                                 {{{"Source", src}, {"BackupMode", "1"}}});
  ASSERT_TRUE(form.AddFolder(task));
  form.EditTask();
  EXPECT_EQ(ReadAll(record).split('\n').mid(1, 2),
            QList<QByteArray>({task.toUtf8(), "/edit"}));  // one argument each, never a shell line
  EXPECT_EQ(form.Model.Tasks[0]->MonStatus, mtEnabled);
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();

  // The edited task no longer backs up the folder: it becomes invalid, with a message.
  WriteTask(task, {{"Destination", FDir.filePath("dest")}, {"DestMode", "1"}},
            {{{"Source", Source(2)}, {"BackupMode", "1"}}});
  form.EditTask();
  EXPECT_EQ(form.Model.Tasks[0]->MonStatus, mtInvalid);
  ASSERT_EQ(FMessages.size(), 1);
  EXPECT_TRUE(FMessages[0].contains("not specified")) << FMessages[0].toStdString();

  // Quillory failing: an error message, the task keeps its state.
  ScopedEnv exitEnv("QY_STANDIN_EXIT", "3");
  form.EditTask();
  ASSERT_EQ(FMessages.size(), 2);
  EXPECT_TRUE(FMessages[1].contains("Error on executing Quillory")) << FMessages[1].toStdString();
  EXPECT_TRUE(FMessages[1].contains(BackupErrorText(3))) << FMessages[1].toStdString();
  EXPECT_EQ(form.Model.Tasks[0]->MonStatus, mtInvalid);

  // Quillory that cannot be started at all (missing, not executable) says so, never what its
  // own exit code 7 would mean.
  const QString notExecutable = FDir.filePath("quillory");
  WriteText(notExecutable, "#!/bin/sh\nexit 0\n");
  for (const QString &program : {FDir.filePath("no-such-quillory"), notExecutable}) {
    FMessages.clear();
    FStart.QyPath = program;
    kavrin::TMainForm other(FStart);
    ASSERT_TRUE(other.AddFolder(task));
    other.EditTask();
    ASSERT_EQ(FMessages.size(), 1) << program.toStdString();
    EXPECT_TRUE(FMessages[0].startsWith("Error on starting Quillory: "))
        << FMessages[0].toStdString();
    EXPECT_FALSE(FMessages[0].contains(BackupErrorText(7))) << FMessages[0].toStdString();
  }
}

TEST_F(KavrinWindowTest, QuillorySettingsGiveTheDefaultsAndTheLogFolder)
{
  const QString logs = FDir.filePath("logs");
  QDir().mkpath(logs);
  FStart.QuilloryIni = FDir.filePath("Quillory.ini");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FStart.QuilloryIni, true);
    ini.WriteString("Config", "NoCompress", "xyz,ZIP,abc");
    ini.WriteString("Config", "DriveId", "Drive-%d");
    ini.WriteString("Config", "ProtDir", logs);
    ini.WriteBool("Config", "DarkMode", true);
    ini.UpdateFile();
  }
  {
    kavrin::TMainForm form(FStart);
    const QStringList ext = form.Model.NoCompress.split(',');
    EXPECT_EQ(ext.mid(0, 3), QStringList({"7z", "abc", "ace"}));
    EXPECT_EQ(ext.count("xyz"), 1);
    EXPECT_EQ(
        ext.filter(QRegularExpression("^zip$", QRegularExpression::CaseInsensitiveOption)).size(),
        1);  // the user's "ZIP" and the built-in "zip" are one extension
    EXPECT_EQ(form.Model.DriveId, "Drive-%d");
    EXPECT_EQ(form.Model.LogDir, logs);
    EXPECT_TRUE(form.FollowSystemColours());
  }
  // A log folder that does not exist falls back to the settings folder.
  ASSERT_TRUE(QDir(logs).removeRecursively());
  kavrin::TMainForm form(FStart);
  EXPECT_EQ(form.Model.LogDir, FStart.ConfigDir);
}

TEST_F(KavrinWindowTest, WithoutQuillorySettingsTheBuiltInTypesStayUncompressed)
{
  for (const QString &ini : {QString(), FDir.filePath("missing/Quillory.ini")}) {
    FStart.QuilloryIni = ini;
    kavrin::TMainForm form(FStart);
    const QStringList ext = form.Model.NoCompress.split(',');
    for (const char *type : {"zip", "jpg", "7z", "mp4"})
      EXPECT_TRUE(ext.contains(type)) << type << " with " << ini.toStdString();
    EXPECT_EQ(form.Model.LogDir, FStart.ConfigDir);
    EXPECT_FALSE(form.FollowSystemColours());
  }
}

TEST_F(KavrinWindowTest, OneVersionTextInTheTitleTheTrayAndTheSettings)
{
  TFileVersionInfo previous;
  const bool hadResource = GetProgramVersionResource(previous);
  const QString previousVersion = ProgramVersionInfo.Version;
  ProgramVersionInfo.Version.clear();
  SetProgramVersionResource({"Company", "Kavrin", "2.3.4.0", "Kavrin", "Copyright", ""});
  {
    RecordingTray tray;
    kavrin::TMainForm form(FStart);
    form.SetTrayIcon(&tray);
    EXPECT_EQ(form.windowTitle(), "File change monitoring with direct backup (Kavrin" +
                                      BitnessText() + " Version 2.3.4)");
    form.show();
    form.GoStandby = true;
    form.close();
    ASSERT_FALSE(tray.Tips.isEmpty());
    EXPECT_TRUE(tray.Tips[0].startsWith("Kavrin - Version 2.3.4")) << tray.Tips[0].toStdString();
  }
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(FStart.IniName).ReadString("Unicode", "Version", ""),
            "2.3.4");
  if (hadResource)
    SetProgramVersionResource(previous);
  else
    ClearProgramVersionResource();
  ProgramVersionInfo.Version = previousVersion;
}

TEST_F(KavrinWindowTest, StartUpTakesTheOptionsAndAForcedStartIsUnattended)
{
  const struct {
    QStringList Params;
    bool Unattended, Dark;
  } cases[] = {
      {{}, false, false},
      {{"--force"}, true, false},
      {{"/FORCE", "-dark"}, true, true},
      {{"/home/force"}, false, false},  // a path, not an option
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Params.join(' ').toStdString());
    TProgramWindow window = MakeWindow(c.Params);
    auto *form = qobject_cast<kavrin::TMainForm *>(window.Form.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(window.Unattended, c.Unattended);
    EXPECT_EQ(window.DarkMode, c.Dark);
    EXPECT_FALSE(window.Show);  // the window shows itself, or watches in the background
    FEndCodes.clear();
    {
      // As the start-up runs it: a forced start without folders tells why in the log, without
      // waiting for an answer, and ends the program instead of staying without watching.
      std::optional<TScopedMessageHook> unattended;
      if (window.Unattended)
        unattended.emplace(MakeUnattendedMessageHook(window.LogLine));
      window.Started();
    }
    EXPECT_EQ(form->isVisible(), !c.Unattended);
    EXPECT_EQ(FEndCodes, c.Unattended ? std::vector<int>{2} : std::vector<int>{});
    EXPECT_EQ(form->LogText().contains("Please specify at least one directory"), c.Unattended);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
    window.CleanUp();
    window.Form.reset();
  }
  QApplication::setQuitOnLastWindowClosed(true);
}
