// Pholix's window on the offscreen platform, over folder devices: browsing, tasks, runs and the
// option controls, through the window's public operations; messages answered by the hook.
#include "devicebackup/mainform.h"
#include "devicebackup/pholixstart.h"
#include "devices/folderdevice.h"

#include "../devices/devicefixture.h"
#include "formlook.h"

#include "core/gui/styles.h"
#include "core/inifile.h"
#include "core/qysettings.h"
#include "dialogs/mnemonics.h"
#include "dialogs/msgdialog.h"
#include "support/testutil.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using dialogtest::CheckFormLook;

namespace {

class PholixWindowTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    FPrevHook = SetMessageHook([this](const TMessageRequest &Request) {
      FMessages << Request.Text;
      return std::optional<TModalResult>(FAnswer);
    });
    FStart.IniName = FDir.filePath("Pholix.ini");
    FStart.DataFolder = FDir.path() + u'/';
    FStart.TaskFolder = FDir.path() + u'/';
    FStart.DesktopFolder = FDir.filePath("Desktop");
    FStart.ProgramFile = "/usr/bin/pholix";
    FStart.Backends = {std::make_shared<FolderDeviceBackend>(QStringList{FDevices.Root()})};
    // The camera: storage Card with DCIM/100 (two pictures) and Music.
    FDevices.Text("Cam/device.ini",
                  "[Device]\nFriendlyName=Camera\nManufacturer=Acme\n"
                  "SerialNumber=C1\n");
    FDevices.File("Cam/Card/DCIM/100/a.jpg", "aaaa");
    FDevices.File("Cam/Card/DCIM/100/b.txt", "bbbbbbbb");
    FDevices.File("Cam/Card/Music/song.mp3", "ssss");
  }
  void TearDown() override { SetMessageHook(FPrevHook); }
  std::unique_ptr<pholix::TMainForm> Open() { return std::make_unique<pholix::TMainForm>(FStart); }
  int Object(pholix::TMainForm &Form, const QString &Path)
  {
    return Form.Browser().Device()->Content()->GetObjectIndexByPath(Path);
  }
  QString Dest() const { return FDir.filePath("dest"); }
  // Saves the task of Device's folders Dirs with the built-in options (and Destination when
  // given) as File in the test's folder; its path.
  QString SaveTask(const QString &File, const QString &Device, const QStringList &Dirs,
                   const QString &Destination = QString())
  {
    TDeviceTask task;
    task.DeviceName = Device;
    task.Options = DefaultBackupOptions(QDate::currentDate());
    if (!Destination.isEmpty())
      task.Options.Destination = Destination;
    task.Dirs = Dirs;
    const QString path = FDir.filePath(File);
    SaveTaskFile(path, task);
    return path;
  }

  TempHome FHome;
  QTemporaryDir FDir;
  TDeviceFolders FDevices;
  pholix::TStartOptions FStart;
  QStringList FMessages;
  TModalResult FAnswer = mrOk;
  TMessageHook FPrevHook;
};

}  // namespace

TEST_F(PholixWindowTest, ListsDevicesAndShowsDataTreeAndFiles)
{
  auto form = Open();
  EXPECT_EQ(form->LoadDeviceList(), 1);
  EXPECT_EQ(form->DeviceListItems(), QStringList({"Camera"}));
  form->SelectDevice(0);
  EXPECT_EQ(form->DeviceCaption(), "Camera");
  EXPECT_TRUE(form->DeviceInfoText().startsWith("Acme\n"));
  EXPECT_EQ(form->Browser().Tree().TickedObjects(), QList<int>({Object(*form, "Card")}));
  form->ShowFolderFiles(Object(*form, "Card\\DCIM\\100"));
  EXPECT_EQ(form->Browser().Files().rowCount(), 2);
  EXPECT_TRUE(form->LogLines().contains("  Selected: Camera"));
}

// Every reload of the device list and a declined task load leave no tree, file list or device
// data of a device the window no longer has open.
TEST_F(PholixWindowTest, ReloadAndDeclinedTaskLoadEmptyTreeFilesAndDeviceBox)
{
  const QString task = SaveTask("tablet.pxj", "Tablet", {"Card"});

  auto form = Open();
  const std::vector<std::pair<const char *, std::function<void()>>> cases = {
      {"reload", [&] { form->LoadDeviceList(); }},
      {"declined load",
       [&] {
         FAnswer = mrNo;
         EXPECT_FALSE(form->LoadTask(task));
         FAnswer = mrOk;
       }},
  };
  for (const auto &[name, action] : cases) {
    SCOPED_TRACE(name);
    form->LoadDeviceList();
    form->SelectDevice(0);
    form->ShowFolderFiles(Object(*form, "Card\\Music"));
    ASSERT_EQ(form->Browser().Files().rowCount(), 1);
    action();
    EXPECT_EQ(form->Browser().Tree().rowCount(), 0);
    EXPECT_TRUE(form->Browser().Tree().TickedObjects().isEmpty());
    EXPECT_EQ(form->Browser().Files().rowCount(), 0);
    EXPECT_EQ(form->Browser().Device(), nullptr);
    EXPECT_TRUE(form->DeviceCaption().isEmpty());
  }
  EXPECT_TRUE(FMessages.last().contains("\"Tablet\" is not ready!"))
      << FMessages.last().toStdString();
}

// Two devices of one name: the task's device is found by its serial number.
TEST_F(PholixWindowTest, TaskDeviceIsMatchedBySerialThenName)
{
  FDevices.Text("Ph1/device.ini", "[Device]\nFriendlyName=Phone\nSerialNumber=111\n");
  FDevices.Text("Ph2/device.ini", "[Device]\nFriendlyName=Phone\nSerialNumber=222\n");
  FDevices.File("Ph1/One/x.txt", "1");
  FDevices.File("Ph2/Two/y.txt", "2");
  struct TCase {
    const char *Serial;
    const char *Storage;
  };
  for (const TCase &c : {TCase{"222", "Two"}, TCase{"111", "One"}, TCase{"", "One"}}) {
    SCOPED_TRACE(c.Serial);
    TDeviceTask task;
    task.DeviceName = "phone";
    task.DeviceSerial = c.Serial;
    task.Options = DefaultBackupOptions(QDate::currentDate());
    task.Dirs = {c.Storage};
    const QString file = FDir.filePath("phone.pxj");
    SaveTaskFile(file, task);
    auto form = Open();
    form->LoadDeviceList();
    ASSERT_TRUE(form->LoadTask(file));
    const QList<int> ticked = form->Browser().Tree().TickedObjects();
    ASSERT_EQ(ticked.size(), 1);
    EXPECT_EQ(form->Browser().Device()->Content()->GetObject(ticked[0])->Path(), c.Storage);
  }
}

TEST_F(PholixWindowTest, BackupCopiesTheTickedFoldersBelowTheExpandedDestination)
{
  auto form = Open();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->LoadDeviceList();
  form->SelectDevice(0, false);
  form->SetDestination(Dest() + "/%device%");
  ASSERT_TRUE(form->Browser().Tree().SetTicked(Object(*form, "Card\\DCIM\\100"), true));
  // Started from its button, which is disabled while the run goes: the focus comes back to it.
  QPushButton *start = nullptr;
  for (QPushButton *button : form->findChildren<QPushButton *>())
    if (WithoutMnemonic(button->text()) == "Start backup")
      start = button;
  ASSERT_TRUE(start);
  start->setFocus();
  ASSERT_TRUE(form->StartBackup());
  EXPECT_EQ(QApplication::focusWidget(), start);
  EXPECT_TRUE(QFileInfo::exists(Dest() + "/Camera/Card/DCIM/100/a.jpg"));
  EXPECT_TRUE(QFileInfo::exists(Dest() + "/Camera/Card/DCIM/100/b.txt"));
  EXPECT_FALSE(QFileInfo::exists(Dest() + "/Camera/Card/Music"));
  EXPECT_TRUE(form->LogLines().contains("  2 files copied"))
      << form->LogLines().join('\n').toStdString();
  // The run begins and ends with its lines, as an unattended run's log does.
  EXPECT_TRUE(form->LogLines().first().startsWith("==> Start: "));
  EXPECT_TRUE(form->LogLines().last().startsWith("==> Backup finished: "));
  EXPECT_EQ(form->LastDirText(), "Card/DCIM/100");
  // Nothing ticked: only the line that says so.
  form->Browser().Tree().ClearTicks();
  ASSERT_TRUE(form->StartBackup());
  EXPECT_EQ(form->LogLines(), QStringList({"No directory selected"}));
}

// A loaded task whose folders the device lacks: the run names them, as the unattended run does,
// instead of only saying that no folder was chosen.
TEST_F(PholixWindowTest, ATaskFolderTheDeviceLacksIsNamedWhenTheRunStarts)
{
  const QString file = SaveTask("gone.pxj", "Camera", {"Card\\Gone"}, Dest());
  auto form = Open();
  form->LoadDeviceList();
  ASSERT_TRUE(form->LoadTask(file));
  ASSERT_TRUE(form->StartBackup());
  EXPECT_EQ(form->LogLines(), QStringList({"  *** Directory not found on the device: Card/Gone",
                                           "No directory selected"}));
}

// A file that is no task, opened in the window: one message (the reader of settings files does
// not report it again), and the window keeps its task, device, ticked folders and log. The
// device list taking the focus back as the message closes opens no device nobody chose.
TEST_F(PholixWindowTest, AJunkTaskFileIsRefusedOnceAndTheWindowKeepsWhatItHad)
{
  // Reports of damaged files are shown to the user as messages, as the program layer does.
  const auto oldNotices =
      TUnicodeIniFile::SetNoticeHandler([this](const QString &Text) { FMessages << Text; });
  const QString cam = SaveTask("cam.pxj", "Camera", {"Card\\Music"});
  auto form = Open();
  form->show();
  form->LoadDeviceList();
  ASSERT_TRUE(form->LoadTask(cam));
  const QStringList log = form->LogLines();
  const QList<int> ticked = form->Browser().Tree().TickedObjects();
  ASSERT_EQ(ticked, QList<int>({Object(*form, "Card\\Music")}));
  const QString junk = FDir.filePath("junk.pxj");
  const struct {
    const char *What;
    QByteArray Bytes;
  } cases[] = {
      {"a picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"text", "Dear diary,\nthis is no task.\n"},
      {"another program's settings", "[View]\nColour=blue\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(junk, c.Bytes);
    FMessages.clear();
    EXPECT_FALSE(form->LoadTask(junk));
    EXPECT_EQ(FMessages.size(), 1) << FMessages.join('\n').toStdString();
    EXPECT_EQ(form->TaskName(), cam);
    EXPECT_EQ(form->DeviceCaption(), "Camera");
    EXPECT_EQ(form->Browser().Tree().TickedObjects(), ticked);
    EXPECT_EQ(form->LogLines(), log);
  }
  TUnicodeIniFile::SetNoticeHandler(oldNotices);

  for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::TabFocusReason}) {
    auto fresh = Open();
    fresh->show();
    fresh->LoadDeviceList();
    fresh->FocusDeviceList(reason);
    EXPECT_FALSE(fresh->DeviceOpenPending()) << reason;
    EXPECT_EQ(fresh->Browser().Device(), nullptr) << reason;
  }
}

// A narrow file list (its divider dragged) keeps the names readable: it scrolls instead of
// cutting them to a few letters.
TEST_F(PholixWindowTest, TheFileNamesStayReadableWhenTheListIsNarrowed)
{
  FDevices.File("Cam/Card/DCIM/100/IMG_20250105_235959.jpg", "x");
  auto form = Open();
  form->show();
  form->LoadDeviceList();
  form->SelectDevice(0);
  form->ShowFolderFiles(Object(*form, "Card\\DCIM\\100"));
  form->SetFileListWidth(200);
  QApplication::processEvents();
  EXPECT_GE(form->FileNameColumnWidth(),
            form->fontMetrics().horizontalAdvance("IMG_20250105_2359"));
}

// While a run waits for its workers the window stays live: a second start is refused and so is
// closing the window; the run ends as it would have.
TEST_F(PholixWindowTest, SecondStartAndClosingDuringARunAreRefused)
{
  auto form = Open();
  form->show();
  form->LoadDeviceList();
  form->SelectDevice(0, false);
  form->SetDestination(Dest());
  ASSERT_TRUE(form->Browser().Tree().SetTicked(Object(*form, "Card"), true));
  int folders = 0;
  std::vector<bool> secondStarts, closes;
  form->OnFolder = [&](const QString &) {
    ++folders;
    EXPECT_TRUE(form->Running());
    secondStarts.push_back(form->StartBackup());
    closes.push_back(form->close());
  };
  ASSERT_TRUE(form->StartBackup());
  EXPECT_GT(folders, 0);
  EXPECT_EQ(secondStarts, std::vector<bool>(folders, false));
  EXPECT_EQ(closes, std::vector<bool>(folders, false));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->Running());
  EXPECT_TRUE(QFileInfo::exists(Dest() + "/Card/Music/song.mp3"));
  EXPECT_TRUE(form->LogLines().contains("  3 files copied"))
      << form->LogLines().join('\n').toStdString();
  // After the run the window closes as usual.
  EXPECT_TRUE(form->close());
}

TEST_F(PholixWindowTest, TimeSlotControlsFollowTheMode)
{
  auto form = Open();
  struct TCase {
    int Mode;
    QStringList Shown;
    bool TimePicker;
  };
  const TCase cases[] = {
      {0, {}, false},
      {1, {"from"}, false},
      {2, {"to"}, false},
      {4, {"from"}, true},
      {3, {"from", "to"}, false},  // two date pickers again after "Today
                                   // from"
      {5, {"days"}, false},
      {6, {"days"}, false},
  };
  for (const TCase &c : cases) {
    form->SetTimeSlotMode(c.Mode);
    EXPECT_EQ(form->TimeSlotMode(), c.Mode);
    EXPECT_EQ(form->TimeSlotControlsShown(), c.Shown) << c.Mode;
    EXPECT_EQ(form->FromIsTimePicker(), c.TimePicker) << c.Mode;
  }
  // A from-date after the to-date moves the to-date to the next day; a to-date before the
  // from-date moves the from-date to it.
  form->SetTimeSlotMode(3);
  form->SetToDate(QDate(2026, 5, 10));
  form->SetFromDate(QDate(2026, 5, 20));
  EXPECT_EQ(form->ToDateValue(), QDate(2026, 5, 21));
  form->SetToDate(QDate(2026, 5, 1));
  EXPECT_EQ(form->FromDateValue(), QDate(2026, 5, 1));
  const TBackupOptions options = form->Options();
  EXPECT_EQ(options.TimeSlot.Mode, tmSpan);
  EXPECT_EQ(options.TimeSlot.Dat1, QDate(2026, 5, 1));
  EXPECT_EQ(options.TimeSlot.Dat2, QDate(2026, 5, 1));
}

TEST_F(PholixWindowTest, CompressionPlaceholdersAndNoCompressionList)
{
  auto form = Open();
  form->SetCompress(true, true);
  EXPECT_TRUE(form->ZipCompressShown());
  EXPECT_TRUE(form->Options().CompressAsZip);
  form->SetCompress(false, true);
  EXPECT_FALSE(form->ZipCompressShown());
  EXPECT_FALSE(form->Options().CompressAsZip);

  // The empty entry shows as "<ohne>" and is never kept as a type.
  form->SetNoCompList({"jpg", "", "PNG"});
  EXPECT_EQ(form->NoCompListShown(), QStringList({"jpg", "PNG", "<ohne>"}));
  EXPECT_EQ(form->Options().NoCompTypes, QStringList({"jpg", "PNG"}));

  struct TCase {
    int Caret;  // -1: never placed
    const char *Expected;
  };
  for (const TCase &c : {TCase{2, "/b%date%up"}, TCase{-1, "/bup%date%"}}) {
    form->SetDestination("/bup");
    form->RememberCaret(c.Caret);
    form->InsertPlaceholder("%date%");
    EXPECT_EQ(form->Destination(), c.Expected);
  }
}

TEST_F(PholixWindowTest, ResetKeepsArchiveBitDestinationAndTypes)
{
  auto form = Open();
  form->SetArchiveBit(true);
  form->SetDestination("/backup/%device%");
  form->SetNoCompList({"abc"});
  form->SetOverwrite(2);
  form->SetCompress(true, true);
  form->SetTimeSlotMode(5);
  FAnswer = mrYes;
  form->ResetOptions();
  const TBackupOptions options = form->Options();
  EXPECT_TRUE(options.ArchBit);
  EXPECT_EQ(options.Destination, "/backup/%device%");
  EXPECT_EQ(options.NoCompTypes, QStringList({"abc"}));
  EXPECT_EQ(options.Overwrite, omOlder);
  EXPECT_FALSE(options.Compress);
  EXPECT_EQ(options.TimeSlot.Mode, tmAll);
  EXPECT_EQ(options.FilterMode, fmOff);
}

TEST_F(PholixWindowTest, SavedTaskLoadsBackWithDeepFoldersAndChangesMarkIt)
{
  auto form = Open();
  form->LoadDeviceList();
  form->SelectDevice(0);
  // A folder deeper than the storages' direct folders stays in the task.
  ASSERT_TRUE(form->Browser().Tree().SetTicked(Object(*form, "Card\\DCIM\\100"), true));
  const QString task = FDir.filePath("cam.pxj");
  ASSERT_TRUE(form->SaveTask(task));
  EXPECT_EQ(form->EditStatus(), esSaved);
  EXPECT_FALSE(form->SaveEnabled());
  EXPECT_TRUE(form->ShortcutEnabled());
  form->SetArchiveBit(true);
  EXPECT_EQ(form->EditStatus(), esSaved);
  form->SetOverwrite(1);
  EXPECT_EQ(form->EditStatus(), esChanged);
  EXPECT_TRUE(form->SaveEnabled());
  // Loading it back gives the saved options and folders.
  auto other = Open();
  other->LoadDeviceList();
  ASSERT_TRUE(other->LoadTask(task));
  EXPECT_EQ(other->Browser().Tree().TickedObjects(),
            QList<int>({Object(*other, "Card"), Object(*other, "Card\\DCIM\\100")}));
  EXPECT_EQ(other->Options().Overwrite, omOlder);
}

TEST_F(PholixWindowTest, SettingsAreWrittenOnCloseAndReadAtStart)
{
  {
    auto form = Open();
    form->SetDestination(FDir.filePath("bup"));
    form->SetCompress(true, false);
    form->SetTimeSlotMode(5);
    form->SetDays(12);
    EXPECT_TRUE(form->close());
  }
  auto form = Open();
  const TBackupOptions options = form->Options();
  EXPECT_TRUE(options.Compress);
  EXPECT_EQ(options.TimeSlot.Mode, tmLastDays);
  EXPECT_EQ(options.TimeSlot.Days, 12);
  EXPECT_EQ(form->Destination(), FDir.filePath("bup"));
}

// A run with "force" but without "close" runs from the open window, leaves it open and saves no
// log; with "close" it is the start-up's unattended work: the window is never shown, the log is
// saved and no settings are written (it may run beside a window on the same file).
TEST_F(PholixWindowTest, ForcedStartRunsTheTask)
{
  const QString file = SaveTask("cam.pxj", "Camera", {"Card\\Music"}, Dest());
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    QFile::remove(FDir.filePath("px-cam.log"));
    QFile::remove(FStart.IniName);
    QDir(Dest()).removeRecursively();
    FStart.CommandLine = {file, true, close, false};
    auto form = Open();
    if (close) {
      EXPECT_EQ(form->RunForcedTask(), 0) << form->LogLines().join('\n').toStdString();
    } else {
      form->show();
      form->RunStartTask();
    }
    EXPECT_EQ(form->ExitCode(), 0) << form->LogLines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(Dest() + "/Card/Music/song.mp3"));
    EXPECT_EQ(QFileInfo::exists(FDir.filePath("px-cam.log")), close);
    EXPECT_EQ(form->isVisible(), !close);
    if (!close)
      form->close();
    form.reset();
    EXPECT_EQ(QFileInfo::exists(FStart.IniName), !close);
  }
}

// "pholix TASK -force" handed to the open window: the second start waits for the run and gets
// its exit code (0 only when every file was copied), and the window shows what it ran: the
// task's device, its folders ticked and its destination.
TEST_F(PholixWindowTest, AForcedRunHandedToTheWindowGivesItsResultAndShowsTheTask)
{
  const QString good = SaveTask("good.pxj", "Camera", {"Card\\Music"}, Dest());
  const QString lacking = SaveTask("lacking.pxj", "Camera", {"Card\\Music", "Card\\Gone"}, Dest());
  auto form = Open();
  form->show();
  form->RunStartTask();
  // A device that is not there: the result says so, and nothing waits for a click.
  const QString absent = SaveTask("absent.pxj", "Tablet", {"Card"}, Dest());
  const THandOverReply absentReply = form->HandOver({absent, true, false, false});
  ASSERT_TRUE(absentReply.WaitedWork);
  EXPECT_EQ(absentReply.WaitedWork(), 3);
  for (const auto &[file, code] : {std::pair{good, 0}, std::pair{lacking, 1}}) {
    SCOPED_TRACE(file.toStdString());
    const THandOverReply reply = form->HandOver({file, true, false, false});
    ASSERT_TRUE(reply.Refusal.isEmpty()) << reply.Refusal.toStdString();
    ASSERT_TRUE(reply.WaitedWork);
    EXPECT_FALSE(reply.Work);
    EXPECT_EQ(reply.WaitedWork(), code) << form->LogLines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(Dest() + "/Card/Music/song.mp3"));
    EXPECT_EQ(form->DeviceCaption(), "Camera");
    EXPECT_EQ(form->Destination(), Dest());
    EXPECT_EQ(form->Browser().Tree().TickedObjects(), QList<int>{Object(*form, "Card\\Music")});
    EXPECT_TRUE(form->isVisible());
  }
  EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
  form->close();
}

// The device list works from the keyboard: the arrows move the highlight and open nothing on
// the way, the device the highlight rests on opens once after a moment, Enter and Space open the
// highlighted one at once and never read an open device again; every button and box of the
// window has its own mnemonic.
TEST_F(PholixWindowTest, DevicesOpenFromTheKeyboardAndButtonsHaveMnemonics)
{
  FDevices.File("Phone/Internal/x.txt", "x");
  auto form = Open();
  ASSERT_EQ(form->LoadDeviceList(), 2);
  const auto reads = [&] {
    return int(form->LogLines().filter("Reading the directory structure").size());
  };
  form->Browser().CloseDevice();
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
    form->PressDeviceListKey(key);
  EXPECT_EQ(reads(), 0);  // passed over, nothing read
  EXPECT_EQ(form->Browser().Device(), nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Browser().Device() != nullptr; }));
  EXPECT_EQ(form->DeviceCaption(), "Camera");
  EXPECT_EQ(reads(), 1);
  struct Step {
    Qt::Key Key;
    const char *Device;
    int Reads;
  };
  for (const Step &step : {Step{Qt::Key_Return, "Camera", 1}, Step{Qt::Key_Down, "Camera", 1},
                           Step{Qt::Key_Space, "Phone", 2}, Step{Qt::Key_Return, "Phone", 2},
                           Step{Qt::Key_Up, "Phone", 2}, Step{Qt::Key_Enter, "Camera", 3}}) {
    form->PressDeviceListKey(step.Key);
    EXPECT_EQ(form->DeviceCaption(), QString::fromUtf8(step.Device)) << step.Key;
    EXPECT_EQ(reads(), step.Reads) << step.Key;
  }
  // The pause of a highlight moved away and back opens nothing new.
  form->PressDeviceListKey(Qt::Key_Down);
  form->PressDeviceListKey(Qt::Key_Up);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form->DeviceOpenPending(); }));
  EXPECT_EQ(reads(), 3);
  QSet<QChar> letters;
  const QStringList texts = form->MnemonicTexts();
  EXPECT_GE(texts.size(), 10);
  for (const QString &text : texts) {
    const QChar letter = MnemonicOf(text);
    ASSERT_FALSE(letter.isNull()) << text.toStdString();
    EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
    letters.insert(letter);
  }
}

// What the user opened before the start-up work ran (a second after the window shows) stays.
TEST_F(PholixWindowTest, EarlyChoicesAreNotUndoneByTheStartUpWork)
{
  auto form = Open();
  form->LoadDeviceList();
  form->SelectDevice(0);
  form->RunStartTask();
  ASSERT_NE(form->Browser().Device(), nullptr);
  EXPECT_EQ(form->DeviceCaption(), "Camera");
}

TEST_F(PholixWindowTest, LooksRightInBothStyles)
{
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  for (const bool dark : {false, true}) {
    ASSERT_TRUE(ApplyDarkMode(dark));
    auto form = Open();
    form->LoadDeviceList();
    form->SelectDevice(0);
    form->ShowFolderFiles(Object(*form, "Card\\DCIM\\100"));
    form->SetCompress(true, false);
    form->SetTimeSlotMode(3);
    form->show();
    CheckFormLook(*form, dark ? "pholix-mainwindow-dark" : "pholix-mainwindow");
  }
  ApplyDarkMode(false);
}

// The command line's task and "dark", and the colour mode Quillory's view settings choose.
TEST(PholixStart, CommandLineAndColourMode)
{
  TempHome home;
  TProgramStart start;
  start.UserPath = home.Path() + "/Documents/";
  start.SettingsFolder = home.Path() + "/";
  start.IniName = start.SettingsFolder + "Pholix.ini";
  struct TCase {
    QStringList Params;
    bool QyDark;
    bool Dark, FollowSystem;
    bool Unattended = false;  // run without the window, the run's code the program's
  };
  const TCase cases[] = {
      {{"phone"}, false, false, false},
      {{"/D", "phone"}, false, true, false},
      {{"-f", "phone"}, true, false, true},
      {{"phone", "-force", "-close"}, false, false, false, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Params.join(' ').toStdString());
    start.Params = c.Params;
    QySettings.ViewSettings.DarkMode = c.QyDark;
    TProgramWindow window = MakePholixWindow(start);
    QySettings.ViewSettings.DarkMode = false;
    auto *form = qobject_cast<pholix::TMainForm *>(window.Form.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->TaskName(), home.Path() + "/Documents/Quillory/phone.pxj");
    EXPECT_EQ(window.DarkMode, c.Dark);
    QySettings.ViewSettings.DarkMode = c.QyDark;
    EXPECT_EQ(window.FollowSystemColours(), c.FollowSystem);
    QySettings.ViewSettings.DarkMode = false;
    EXPECT_EQ(bool(window.RunUnattended), c.Unattended);
    EXPECT_EQ(bool(window.Started), !c.Unattended);
  }
}
