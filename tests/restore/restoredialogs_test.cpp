#include "restore/detailinfodlg.h"
#include "restore/filterdlg.h"
#include "restore/previewdlg.h"
#include "restore/timecomparedlg.h"

#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "dialogs/numedit.h"
#include "dialogs/selectdlg.h"
#include "engine/filters/textfilter.h"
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
#include <QTreeView>

using dialogtest::CheckFormLook;

namespace {

// Runs Test once with the light and once with the dark style, naming the pictures after it.
void InBothStyles(const std::function<void(const QString &Suffix)> &Test)
{
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  Test(QStringLiteral("light"));
  ASSERT_TRUE(ApplyDarkMode(true));
  Test(QStringLiteral("dark"));
  ApplyDarkMode(false);
}

struct TFilterState {
  TFilterMode Mode;
  bool Regular;
  QString Text;
  bool operator==(const TFilterState &) const = default;
};

TFilterState StateOf(const TTextFilter &Filter)
{
  return {Filter.Mode(), Filter.Regular(), Filter.Filter()};
}

void MakeFilter(TTextFilter &Filter, TFilterMode Mode, bool Regular, const QString &Text)
{
  Filter.SetMode(Mode);
  Filter.SetRegular(Regular);
  Filter.SetFilter(Text);
}

}  // namespace

// ---- Filter dialog ---------------------------------------------------------------------------

TEST(FilterDialog, CancelAfterARefusedTextKeepsTheFilter)
{
  TTextFilter filter(true, true);
  MakeFilter(filter, fmInclude, false, "*.doc");
  const TFilterState before = StateOf(filter);
  TMessageLog log;
  TModalDriver driver({On<TFilterDialog>([&](TFilterDialog &d) {
    d.ExcMaskBtn->click();
    d.RegExpCB->click();
    d.cbFilter->setEditText("([");
    d.OKBtn->click();
    EXPECT_TRUE(d.isVisible());  // refused
    d.CancelBtn->click();
  })});
  TFilterDialog dialog;
  EXPECT_FALSE(dialog.Execute(QPoint(20, 20), "Filter", "Files", true, true, filter));
  EXPECT_EQ(StateOf(filter), before);
  ASSERT_EQ(log.Texts().size(), 1);
  EXPECT_TRUE(log.Texts().first().startsWith("Invalid filter mask!"));
  EXPECT_TRUE(log.Texts().first().contains("A+[bc]."));
}

TEST(FilterDialog, ClosingWithOk)
{
  struct TCase {
    const char *What;
    TFilterState Start;
    std::function<void(TFilterDialog &)> Edit;
    TFilterState Expected;
  } cases[] = {
      {"AND shown and turned into OR", {fmInclude, false, "+*.a|*.b"},
       [](TFilterDialog &d) {
         EXPECT_TRUE(d.rbAnd->isChecked());
         d.rbOr->click();
         EXPECT_EQ(d.cbFilter->currentText(), "*.a|*.b");
       },
       {fmInclude, false, "*.a|*.b"}},
      {"empty text gives the match-all text", {fmExclude, true, "^x"},
       [](TFilterDialog &d) { d.cbFilter->setEditText(""); },
       {fmExclude, false, "*.*"}},
      {"All keeps the text", {fmInclude, false, "*.jpg"},
       [](TFilterDialog &d) {
         d.NoMaskBtn->click();
         EXPECT_FALSE(d.cbFilter->isEnabled());
         EXPECT_EQ(d.cbFilter->currentText(), "*");
       },
       {fmOff, false, "*.jpg"}},
      {"regular expressions turn * into .", {fmInclude, false, "*.*"},
       [](TFilterDialog &d) {
         d.cbFilter->setEditText("*");
         d.RegExpCB->click();
         EXPECT_EQ(d.cbFilter->currentText(), ".");
         EXPECT_FALSE(d.btnEditMask->isEnabled());
       },
       {fmInclude, true, "."}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TTextFilter filter(true, true);
    MakeFilter(filter, c.Start.Mode, c.Start.Regular, c.Start.Text);
    TModalDriver driver({On<TFilterDialog>([&](TFilterDialog &d) {
      c.Edit(d);
      d.OKBtn->click();
    })});
    TFilterDialog dialog;
    EXPECT_TRUE(dialog.Execute(QPoint(20, 20), "Filter", "Files", true, true, filter));
    EXPECT_EQ(StateOf(filter), c.Expected);
  }
}

TEST(FilterDialog, EditExpressionsOffersTheMasks)
{
  TTextFilter filter(true, true);
  MakeFilter(filter, fmInclude, false, "+*.a|*.b");
  // The list editor opens inside the filter dialog's action and is answered by the next one.
  TModalDriver driver({On<TFilterDialog>([](TFilterDialog &d) {
                         d.btnEditMask->click();
                         EXPECT_EQ(d.cbFilter->currentText(), "+*.a|*.b");
                         d.OKBtn->click();
                       }),
                       On<TSelectFromListDialog>([](TSelectFromListDialog &l) {
                         ASSERT_EQ(l.lbxStringList->count(), 2);
                         EXPECT_EQ(l.lbxStringList->item(0)->text(), "*.a");
                         EXPECT_EQ(l.lbxStringList->item(1)->text(), "*.b");
                         l.OKBtn->click();
                       })});
  TFilterDialog dialog;
  EXPECT_TRUE(dialog.Execute(QPoint(20, 20), "Filter", "Files", true, true, filter));
  EXPECT_EQ(filter.Filter(), "+*.a|*.b");
}

TEST(FilterDialog, HistoryKeptBetweenCallsOfShowFilterDialog)
{
  QTemporaryDir dir;
  const QString ini = dir.filePath("Pholix.ini");
  InitFilterDialog(ini, "FileFilter");
  TTextFilter filter(true, true);
  MakeFilter(filter, fmInclude, false, "*.jpg");
  {
    TModalDriver driver({On<TFilterDialog>([](TFilterDialog &d) { d.OKBtn->click(); })});
    EXPECT_TRUE(ShowFilterDialog("Filter", "Files", true, true, filter));
  }
  MakeFilter(filter, fmInclude, false, "*.png");
  {
    TModalDriver driver({On<TFilterDialog>([](TFilterDialog &d) {
      QStringList items;
      for (int i = 0; i < d.cbFilter->count(); ++i)
        items << d.cbFilter->itemText(i);
      EXPECT_EQ(items, QStringList({"*.png", "*.jpg"}));
      d.CancelBtn->click();
    })});
    EXPECT_FALSE(ShowFilterDialog(QPoint(10, 10), "Filter", "Files", true, true, filter));
  }
  InitFilterDialog(QString(), QString());
}

TEST(FilterDialog, Look)
{
  InBothStyles([](const QString &Suffix) {
    TTextFilter filter(true, true);
    MakeFilter(filter, fmInclude, false, "+*.doc|*.txt");
    TModalDriver driver({On<TFilterDialog>([&](TFilterDialog &d) {
      CheckFormLook(d, "filterdialog-" + Suffix);
      d.CancelBtn->click();
    })});
    TFilterDialog dialog;
    dialog.Execute(QPoint(20, 20), "File filter", "Restore these files", true, true, filter);
  });
}

// ---- Preview ---------------------------------------------------------------------------------

namespace {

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
    EXPECT_EQ(d.VisibleLines(), QList<int>({0, 1, 2, 5, 6}));
    // A plain word is looked for anywhere in the line; a mask that ends with the extension
    // finds nothing, since the line goes on with the date and size.
    d.edSearch->setText("notes");
    d.btSearch->click();
    EXPECT_EQ(d.CurrentRow(), 2);
    d.edSearch->setText("*.odt");
    d.btSearch->click();
    EXPECT_EQ(log.Texts(), QStringList{"No more matches found!"});
    d.edSearch->setText("*");
    d.btSearch->click();
    d.btSearchNext->click();
    EXPECT_EQ(d.CurrentRow(), 1);
    d.OKBtn->click();
  })});
  TShowFilePreview preview;
  preview.Execute("Files selected for restore", "/srv/backup", "3 files totaling 43 KB", 0, list);
}

TEST(FilePreview, WithoutFolderChoice)
{
  const TPreviewList list = SampleList();
  TModalDriver driver({On<TShowFilePreview>([&](TShowFilePreview &d) {
    EXPECT_FALSE(d.rgDirs->isVisible());
    EXPECT_EQ(d.VisibleLines(), QList<int>({0, 1, 2, 5, 6}));
    const QModelIndex folder = d.lvwFiles->model()->index(0, 1);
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
      const int closed = d.height();
      CheckFormLook(d, "detailinfo-" + Suffix);
      d.btDetails->click();
      EXPECT_TRUE(d.lbDetails->isVisible());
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

TEST(TimeCompareDialog, OkStoresCancelKeeps)
{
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
    EXPECT_TRUE(dialog.Execute(QPoint(40, 40), false, true, false, mode, diff, dst));
    EXPECT_EQ(mode, 3);
  });
}
