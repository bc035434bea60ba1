/*
 * Drives the restore program's modal dialogs through TModalDriver: each test registers a handler
 * for one dialog type and then calls Execute. The handler runs while the dialog is open, checks
 * and changes its widgets, and closes it with a button or key so that Execute returns. The preview
 * tests feed a TPreviewList whose lines start with "*." for a folder with its file count, a space
 * for a file ("name|date|size") or "#" for the marked line. Look tests repeat a run in both styles
 * and check each form under a per-style name.
 */
#include "restore/detailinfodlg.h"
#include "restore/previewdlg.h"
#include "restore/timecomparedlg.h"

#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "dialogs/numedit.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

// ---- Preview ---------------------------------------------------------------------------------

namespace {

// Seven lines: the empty folder "*.\\empty" with count 0 sits at index 3 and the marked line at
// index 4; the counts and visible indexes checked below follow from these positions.
TPreviewList SampleList()
{
  return {{"*.\\", 2},
          {" report.doc|03.05.2026 10:00:00|12 KB", 0},
          {" notes.txt|04.05.2026 11:00:00|1 KB", 0},
          {"*.\\empty", 0},
          {"#skipped.tmp", 0},
          {"*.\\letters", 1},
          {" ann.odt|01.05.2026 09:00:00|30 KB", 0}};
}

}  // namespace

TEST(FilePreview, FolderFilterAndSearch)
{
  const TPreviewList list = SampleList();
  TMessageLog log;
  TModalDriver driver({On<TShowFilePreview>([&](TShowFilePreview &d) {
    EXPECT_TRUE(d.rgDirs->isVisible());
    EXPECT_EQ(d.FileCount(), 6);  // only selected: without the marked line
    d.SetFolderFilter(0);
    EXPECT_EQ(d.FileCount(), 7);
    d.SetFolderFilter(2);
    // Filter 2 hides indexes 3 and 4, the folder without files and the marked line, which leaves
    // 0, 1, 2, 5 and 6.
    EXPECT_EQ(d.VisibleLines(), QList<int>({0, 1, 2, 5, 6}));
    // A plain word is looked for anywhere in the line; a mask that ends with the extension
    // finds nothing, since the line goes on with the date and size.
    d.edSearch->setText("notes");
    // Row 2 is notes.txt, the first line holding that word.
    d.btSearch->click();
    EXPECT_EQ(d.CurrentRow(), 2);
    d.edSearch->setText("*.odt");
    d.btSearch->click();
    // The failed search is reported as a message that the log collects.
    EXPECT_EQ(log.Texts(), QStringList{"No more matches found!"});
    d.edSearch->setText("*");
    d.btSearch->click();
    d.btSearchNext->click();
    EXPECT_EQ(d.CurrentRow(), 1);
    d.OKBtn->click();
  })});
  TShowFilePreview preview;
  // Option 0 keeps the folder choice visible, which the handler checks and then changes.
  preview.Execute("Files selected for restore", "/srv/backup", "3 files totaling 43 KB", 0, list);
}

TEST(FilePreview, WithoutFolderChoice)
{
  const TPreviewList list = SampleList();
  TModalDriver driver({On<TShowFilePreview>([&](TShowFilePreview &d) {
    // poNoDirSel hides the folder choice, yet the same lines as with folder filter 2 stay visible.
    EXPECT_FALSE(d.rgDirs->isVisible());
    EXPECT_EQ(d.VisibleLines(), QList<int>({0, 1, 2, 5, 6}));
    const QModelIndex folder = d.lvwFiles->model()->index(0, 1);
    // Column 1 of a folder row shows the count from its list entry, here 2 for "*.\\"; column 2 of
    // a file row shows the third field of its line.
    EXPECT_EQ(folder.data().toString(), "2 files");
    EXPECT_EQ(d.lvwFiles->model()->index(1, 2).data().toString(), "12 KB");
    d.OKBtn->click();
  })});
  TShowFilePreview preview;
  preview.Execute("Preview", "/srv", "", PreviewOption(poNoDirSel), list);
}

TEST(FilePreview, Look)
{
  const TPreviewList list = SampleList();
  InBothStyles([&](const QString &Suffix) {
    // Each style gets its own driver and dialog, so the handler runs once per style.
    TModalDriver driver({On<TShowFilePreview>([&](TShowFilePreview &d) {
      CheckFormLook(d, "preview-" + Suffix);
      d.OKBtn->click();
    })});
    TShowFilePreview preview;
    preview.Execute("Files selected for restore", "/srv/backup", "3 files totaling 43 KB",
                    PreviewOption(poNotEmpty), list);
  });
}

// ---- Detail and time dialogs -----------------------------------------------------------------

TEST(DetailInfoDialog, DetailsHiddenUntilAsked)
{
  InBothStyles([](const QString &Suffix) {
    TModalDriver driver({On<TDetailInfoDialog>([&](TDetailInfoDialog &d) {
      EXPECT_FALSE(d.lbDetails->isVisible());
      // The closed height is kept to check that the details add exactly their own height and that
      // a second click takes it away again.
      const int closed = d.height();
      CheckFormLook(d, "detailinfo-" + Suffix);
      d.btDetails->click();
      EXPECT_TRUE(d.lbDetails->isVisible());
      // The list's height is DetailsHeight scaled by pixels per inch over 96: a DetailsHeight of
      // 100 at 144 ppi gives 150.
      EXPECT_EQ(d.lbDetails->height(), d.DetailsHeight * FormPixelsPerInch(&d) / 96);
      EXPECT_EQ(d.height(), closed + d.lbDetails->height());
      CheckFormLook(d, "detailinfo-details-" + Suffix);
      d.btDetails->click();
      EXPECT_EQ(d.height(), closed);
      d.OKBtn->click();
    })});
    TDetailInfoDialog dialog;
    EXPECT_EQ(dialog.Execute(QPoint(30, 30), "Restore", "2 errors occurred during the restore.",
                             iiError, {"a.txt: access denied", "b.txt: disk full"}),
              QDialog::Accepted);
    EXPECT_EQ(dialog.windowTitle(), "Restore");
  });
}

// Opened near the bottom of the screen, the dialog grown by its details stays on the work area;
// Return closes it, with the focus on either button.
TEST(DetailInfoDialog, GrownStaysOnTheWorkAreaAndReturnCloses)
{
  const QRect work = ScreenAreas().constFirst().WorkArea;
  for (const bool focusDetails : {false, true}) {
    SCOPED_TRACE(focusDetails);
    bool grown = false;
    TModalDriver driver({On<TDetailInfoDialog>([&](TDetailInfoDialog &d) {
      d.btDetails->click();
      grown = d.ShowDetails;
      EXPECT_LE(d.frameGeometry().bottom(), work.bottom());
      EXPECT_GE(d.frameGeometry().top(), work.top());
      if (focusDetails)
        d.btDetails->setFocus();
      // Return goes to the focused details button in one pass and to the dialog in the other; both
      // must accept the dialog.
      QTest::keyClick(focusDetails ? static_cast<QWidget *>(d.btDetails) : &d, Qt::Key_Return);
    })});
    TDetailInfoDialog dialog;
    // Placed 60 pixels above the work area's bottom, the grown dialog has to move up to keep its
    // frame inside.
    EXPECT_EQ(dialog.Execute(QPoint(work.left() + 10, work.bottom() - 60), "Restore",
                             "2 errors occurred during the restore.", iiError,
                             {"a.txt: access denied", "b.txt: disk full"}),
              QDialog::Accepted);
    EXPECT_TRUE(grown);
    EXPECT_TRUE(dialog.ShowDetails);  // Return did not toggle them
  }
}

// The error lines of a run are shown whole: the dialog is as wide as its longest line, but never
// wider than the work area.
TEST(DetailInfoDialog, WideAsItsLongestLineWithinTheWorkArea)
{
  const QRect work = ScreenAreas().constFirst().WorkArea;
  const QString line =
      "  *** Error - Could not write to file: \"/home/anna/Reports/q3.odt\" (No space left on "
      "device)";
  // In the first case the longest line fits within the work area and must be shown whole; eight
  // copies joined together cannot fit, so the viewport stays narrower than that line.
  const struct {
    QStringList Details;
    bool Whole;
  } cases[] = {{{"short", line}, true}, {{QString(line).repeated(8)}, false}};
  for (const auto &c : cases) {
    TModalDriver driver({On<TDetailInfoDialog>([&](TDetailInfoDialog &d) {
      d.btDetails->click();
      // The last detail is the longest in both cases, so its advance is the width the list needs.
      const int longest = d.lbDetails->fontMetrics().horizontalAdvance(c.Details.last());
      EXPECT_EQ(d.lbDetails->viewport()->width() >= longest, c.Whole)
          << d.width() << " " << longest;
      EXPECT_LE(d.frameGeometry().width(), work.width());
      EXPECT_GE(d.frameGeometry().left(), work.left());
      EXPECT_LE(d.frameGeometry().right(), work.right());
      d.OKBtn->click();
    })});
    TDetailInfoDialog dialog;
    dialog.Execute(QPoint(work.left() + 10, work.top() + 10), "Restore", "1 error occurred.",
                   iiError, c.Details);
  }
}

TEST(TimeCompareDialog, OkStoresCancelKeeps)
{
  // OK writes the edited values back; Cancel leaves the caller's starting values, 2 and false.
  struct {
    bool Ok;
    int Diff;
    bool Dst;
  } cases[] = {{true, 3600, true}, {false, 2, false}};
  for (const auto &c : cases) {
    int diff = 2;
    bool dst = false;
    TModalDriver driver({On<TTimeCompareDialog>([&](TTimeCompareDialog &d) {
      EXPECT_FALSE(d.pnTop->isVisible());  // the restore program's form has no compare modes
      d.reTimeDiff->SetValue(3600);
      d.cbDstIgnore->setChecked(true);
      (c.Ok ? d.OKBtn : d.CancelBtn)->click();
    })});
    TTimeCompareDialog dialog;
    EXPECT_EQ(dialog.Execute(QPoint(-1, -1), diff, dst), c.Ok);
    EXPECT_EQ(diff, c.Diff);
    EXPECT_EQ(dst, c.Dst);
  }
}

TEST(TimeCompareDialog, BackupFormWithModes)
{
  InBothStyles([](const QString &Suffix) {
    // Mode 2 shows as the time-and-size choice; picking size only must return mode 3.
    int mode = 2, diff = 7;
    bool dst = true;
    TModalDriver driver({On<TTimeCompareDialog>([&](TTimeCompareDialog &d) {
      EXPECT_TRUE(d.pnTop->isVisible());
      EXPECT_TRUE(d.rbTimeSize->isChecked());
      EXPECT_EQ(d.reTimeDiff->GetValue(), 7);
      CheckFormLook(d, "timecompare-" + Suffix);
      d.rbSizeOnly->click();
      d.OKBtn->click();
    })});
    TTimeCompareDialog dialog;
    // The three extra flags give the backup form, whose top panel of compare modes is visible.
    EXPECT_TRUE(dialog.Execute(QPoint(40, 40), false, true, false, mode, diff, dst));
    EXPECT_EQ(mode, 3);
  });
}

// The date column is as wide as its dates need: none is cut.
TEST(FilePreview, DatesAreNotCut)
{
  TModalDriver driver({On<TShowFilePreview>([&](TShowFilePreview &d) {
    const QString date = "28.12.2000 20:58:58";
    const int needed = d.lvwFiles->fontMetrics().horizontalAdvance(date);
    // The column must be strictly wider than the date text itself.
    EXPECT_GT(d.lvwFiles->columnWidth(1), needed);
    d.OKBtn->click();
  })});
  TShowFilePreview preview;
  // One folder line and one file whose date is the one measured above.
  preview.Execute("Files selected for restore", "/srv/backup", "1 file", 0,
                  {{"*.\\", 1}, {" report.doc|28.12.2000 20:58:58|12 KB", 0}});
}
