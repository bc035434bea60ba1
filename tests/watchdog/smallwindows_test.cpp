// Kavrin's small windows and its main window: what they show, and their pictures through the
// layout check (nothing cut, nothing overlapping) in the light and the dark style.
#include "watchdog/smallwindows.h"
#include "watchdog/clkprogress.h"
#include "watchdog/mainform.h"
#include "watchdog_testutil.h"

#include "formlook.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;
using namespace watchdogtest;

// Checks each of Kavrin's small windows by filling it through its public calls, comparing the
// texts, lists and buttons it shows, and picturing it with CheckFormLook in both styles. The
// information dialog and its popup file list are also anchored at opposite corners of the screen's
// work area, to check that they stay inside it and that status lines do not move the window. The
// main window is pictured idle and while watching a folder, with its timer advanced by direct Tick
// calls. A clock face is rendered straight into an image, and one pixel's colour is checked.
TEST(KavrinFilterDialog, ShowsTheTaskFiltersAsTheyAre)
{
  // Subfolders included, an exclude-mode file filter and extensions, so each caption takes its
  // non-default wording.
  TMonFilter filter;
  filter.IncludeSubDirs = true;
  filter.SubDirList.SetCommaText("docs/,src/");
  filter.SubDirFilter.SetFilter("tmp*|cache");
  filter.FileFilter.SetMode(fmExclude);
  filter.FileFilter.SetFilter("*.bak|*.tmp");
  filter.ExtList.SetCommaText("txt,odt");
  TShowFilterDialog dialog;
  dialog.Fill(filter);
  EXPECT_EQ(dialog.SubDirsCaption(), "included in this list");
  // The comma text becomes one entry per folder, and the "|"-separated masks one entry per mask.
  EXPECT_EQ(dialog.SubDirs(), QStringList({"docs/", "src/"}));
  EXPECT_EQ(dialog.DirFilters(), QStringList({"tmp*", "cache"}));
  EXPECT_EQ(dialog.FileExtCaption(), "not matching these file types");
  // In exclude mode a heading entry comes first, then each mask in order.
  EXPECT_EQ(dialog.FileFilters(), QStringList({"all except :", "*.bak", "*.tmp"}));
  EXPECT_FALSE(dialog.RegularNoteShown());
  // InBothStyles runs the lambda once per style with a name suffix; the dialog is shown only while
  // it is pictured.
  InBothStyles([&](const QString &Suffix) {
    dialog.show();
    CheckFormLook(dialog, "kavrin-filter" + Suffix);
    dialog.hide();
  });
  // The same dialog is filled again, so this checks that Fill replaces the earlier content.
  filter.FileFilter.SetMode(fmOff);
  filter.IncludeSubDirs = false;
  dialog.Fill(filter);
  // With the file filter off, the list is just this single entry.
  EXPECT_EQ(dialog.FileFilters(), QStringList({"All files"}));
  EXPECT_EQ(dialog.DirFilterCaption(), "not matching these filter conditions");
}

TEST(KavrinSelectListItem, FirstEntryIsChosenAndAnEmptyListGivesNone)
{
  TSelectListItemDialog dialog;
  dialog.Prepare(QPoint(20, 20), "Select directory to be monitored", "Source directories found",
                 {"/home/a", "/home/b"});
  EXPECT_EQ(dialog.windowTitle(), "Select directory to be monitored");
  // Selected is an index: 0 is the first entry of a non-empty list.
  EXPECT_EQ(dialog.Selected(), 0);
  InBothStyles([&](const QString &Suffix) {
    dialog.show();
    CheckFormLook(dialog, "kavrin-selectlist" + Suffix);
    dialog.hide();
  });
  // Prepared again with no entries, nothing can be chosen, so Selected gives -1.
  dialog.Prepare(QPoint(20, 20), "Title", "Nothing", {});
  EXPECT_EQ(dialog.Selected(), -1);
}

TEST(KavrinHintWindow, ShowsTheTextAndClosesItselfAfterTheDelay)
{
  TShowHintWindow hint;
  hint.Execute(QPoint(-1, 0), 1, "Kavrin", QString(), 0);
  EXPECT_FALSE(hint.isVisible());  // nothing to say
  // The CR LF pair ends up as exactly one '\n' in the shown text.
  hint.Execute(QPoint(-1, 0), 1, "Kavrin",
               "Backup destination \"/media/x\" not available!\r\n"
               "Please check that the backup medium is connected!",
               0);
  EXPECT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.Text().count('\n'), 1);
  InBothStyles([&](const QString &Suffix) { CheckFormLook(hint, "kavrin-hint" + Suffix); });
  hint.Execute(QPoint(-1, 0), 4, "Kavrin", "Short", 1);
  // ProcessUntil keeps processing events for up to 60 seconds until the window hides itself.
  EXPECT_TRUE(ProcessUntil([&] { return !hint.isVisible(); }));
}

TEST(KavrinInfoDialog, StatusLinesAndPendingFiles)
{
  TShowInfoDialog dialog;
  // The callback fills the pending-file list that the dialog offers.
  dialog.Prepare("Kavrin", "Directories to be monitored\r\n1st Directory: /home/a",
                 "Edit monitoring", QPoint(800, 600), true, true, true, [](QStringList &Files) {
                   Files = {"01: a.txt", "01: b.txt"};
                 });
  dialog.show();
  EXPECT_EQ(dialog.FileList(), QStringList({"01: a.txt", "01: b.txt"}));
  // No status lines appear until ShowStatus is first called.
  EXPECT_TRUE(dialog.ShownStatus().isEmpty());
  dialog.ShowStatus("Next backup: 9 m 59 s", "2 files");
  EXPECT_EQ(dialog.ShownStatus(), QStringList({"Next backup: 9 m 59 s", "2 files"}));
  // The third argument of Prepare gives the edit button its caption.
  EXPECT_EQ(dialog.ShownButtons(),
            QStringList({"Show files", "Start immediate backup", "Edit monitoring", "Close"}));
  InBothStyles([&](const QString &Suffix) { CheckFormLook(dialog, "kavrin-info" + Suffix); });
  // Without a file list there is neither the list nor the start button.
  TShowInfoDialog plain;
  // With no callback and every flag false, only Close is left.
  plain.Prepare("Kavrin", "Text", "Edit monitoring", QPoint(-1, -1), false, false, false, nullptr);
  plain.show();
  EXPECT_EQ(plain.ShownButtons(), QStringList({"Close"}));
}

TEST(KavrinInfoDialog, PlacedWithItsStatusLinesInsideTheWorkArea)
{
  // availableGeometry is the primary screen without its panels; both the dialog and the popup must
  // fit inside it.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Anchored at the work area's bottom-right corner (as the icon's click does) and at its top
  // left; the first status comes after the dialog shows, a long one widens it.
  for (const bool bottomRight : {true, false}) {
    SCOPED_TRACE(bottomRight);
    TShowInfoDialog dialog;
    dialog.Prepare("Kavrin", "Directories to be monitored\r\n1st Directory: /home/a",
                   "Edit monitoring", bottomRight ? area.bottomRight() : area.topLeft(),
                   bottomRight, true, true, [](QStringList &Files) { Files = {"01: a.txt"}; });
    dialog.show();
    // Geometry is only compared once the window is actually shown.
    ASSERT_TRUE(ProcessUntil([&] { return dialog.isVisible(); }));
    const QRect before = dialog.geometry();
    dialog.ShowStatus("Next backup: 9 m 59 s", "1 file");
    QCoreApplication::processEvents();
    // The room for the status lines was there from the start.
    EXPECT_EQ(dialog.geometry(), before);
    // A 40-digit countdown is wider than the dialog, so the dialog must grow; at the bottom-right
    // anchor it can only stay inside the area by moving left.
    dialog.ShowStatus("Next backup: " + QString(40, u'9') + " s", "1 file");
    QCoreApplication::processEvents();
    const QRect frame = dialog.frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // At least as wide as its size hint, so the long status line is not cut.
    EXPECT_GE(dialog.width(), dialog.sizeHint().width());
  }
}

TEST(KavrinPopupList, ClosesOnEscapeOnAClickOutsideAndOnChoosingAnEntry)
{
  TShowInfoDialog dialog;
  dialog.Prepare("Kavrin", "Text", "Edit monitoring", QPoint(-1, -1), false, true, true,
                 [](QStringList &Files) {
                   Files = {"01: a.txt", "01: b.txt"};
                 });
  dialog.show();
  // Each way of closing the popup, paired with a name for SCOPED_TRACE.
  const std::vector<std::pair<const char *, std::function<void(QListWidget *)>>> ways = {
      {"Escape", [](QListWidget *List) { QTest::keyClick(List, Qt::Key_Escape); }},
      {"click outside",
       [](QListWidget *List) {
         // A point left of and below the list, outside the popup.
         QTest::mouseClick(List, Qt::LeftButton, {}, QPoint(-20, List->height() + 20));
       }},
      {"click on the information window",
       [&dialog](QListWidget *) {
         QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
       }},
      {"click on an entry",
       [](QListWidget *List) {
         // Clicking the centre of the second entry chooses it.
         QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                           List->visualItemRect(List->item(1)).center());
       }},
      {"Return on an entry", [](QListWidget *List) {
         List->setCurrentRow(0);
         QTest::keyClick(List->viewport(), Qt::Key_Return);
       }}};
  // Every round opens a fresh popup from the same dialog, so a popup that was not deleted fails
  // the next round's checks.
  for (const auto &[name, close] : ways) {
    SCOPED_TRACE(name);
    // QPointer turns null once the popup is deleted; that is how closing is detected.
    QPointer<QListWidget> list = dialog.ShowFileList();
    ASSERT_TRUE(list);
    // While it is open, the list is Qt's active popup, so it receives the keys and the outside
    // clicks.
    EXPECT_EQ(QApplication::activePopupWidget(), list.data());
    EXPECT_EQ(list->count(), 2);
    close(list);
    EXPECT_TRUE(ProcessUntil([&] { return list.isNull(); }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

TEST(KavrinPopupList, LongListStaysInsideTheWorkAreaAndScrolls)
{
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QStringList files;
  // 400 long entries are far more than a screen holds, so the list has to scroll.
  for (int i = 0; i < 400; ++i)
    files << QStringLiteral("01: folder/%1/a file with a rather long name.txt").arg(i);
  for (const bool bottomRight : {true, false}) {
    SCOPED_TRACE(bottomRight);
    TShowInfoDialog dialog;
    dialog.Prepare("Kavrin", "Text", "Edit monitoring",
                   bottomRight ? area.bottomRight() : area.topLeft(), bottomRight, true, true,
                   [&files](QStringList &Files) { Files = files; });
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.isVisible(); }));
    QPointer<QListWidget> list = dialog.ShowFileList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(ProcessUntil([&] { return list->isVisible(); }));
    const QRect frame = list->frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // A positive scroll maximum means not every entry fits in the view.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The entries are readable in their whole width.
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    // Closed here so the next round's popup is the only one.
    list->close();
  }
}

TEST(KavrinWindowLook, MainWindowAndClockFace)
{
  TempHome home;
  QTemporaryDir dir;
  kavrin::TStartOptions start;
  start.IniName = dir.filePath("Kavrin.ini");
  start.ConfigDir = dir.path() + u'/';
  // An hour-long tick keeps the real timer quiet; the loop below advances it with direct Tick
  // calls.
  start.TickMs = 3600 * 1000;  // ticks by hand
  kavrin::TMainForm form(start);
  form.show();
  InBothStyles([&](const QString &Suffix) { CheckFormLook(form, "kavrin-main" + Suffix); });
  // Watching a folder, with the countdown and the clock face running.
  const QString src = dir.filePath("Documents"), dest = dir.filePath("Backup");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  ASSERT_TRUE(form.AddFolder(WriteTask(
      dir.filePath("docs.buj"), {{"Destination", dest}, {"DestMode", "1"}, {"Compress", "1"}},
      {{{"Source", src}, {"BackupMode", "1"}}})));
  ASSERT_TRUE(form.StartMonitoring());
  // One pending file is put straight into the model, so the watching picture shows a non-empty
  // state.
  form.Model.Tasks[0]->FileList.Add("report.odt");
  form.Model.FileCount = 1;
  for (int i = 0; i < 700; ++i)
    form.Timer.Tick();
  InBothStyles(
      [&](const QString &Suffix) { CheckFormLook(form, "kavrin-main-watching" + Suffix); });
  // The pending files are cleared before monitoring stops.
  form.Model.Tasks[0]->FileList.Clear();
  form.Model.FileCount = 0;
  form.StopMonitoring();
  TClkProgress clock;
  clock.resize(62, 62);
  clock.SetInterval(10);
  // The colour keeps red in its lowest byte: 0x3C14DC is red 0xDC = 220, green 0x14 = 20 and blue
  // 0x3C = 60, the colour the pixel check below expects.
  clock.SetForeColor(0x3C14DC);
  clock.SetPosition(4);
  QImage picture(62, 62, QImage::Format_RGB32);
  picture.fill(Qt::white);
  // Rendered into the image directly, without showing a window.
  clock.render(&picture);
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(picture.save(QStringLiteral(QY_ARTEFACT_DIR "/kavrin-clock.png")));
  EXPECT_EQ(picture.pixel(44, 16), qRgb(220, 20, 60));
}
