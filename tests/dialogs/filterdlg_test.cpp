/*
 * Tests the filter dialog by answering it through TModalDriver. Execute and ShowFilterDialog
 * change the TTextFilter only when the dialog is closed with OK. Each test compares the filter's
 * mode, regular flag and text after closing. Together they cover a refused regular expression, AND
 * and OR masks, the empty text, the All mode, the switch to regular expressions, the mask list
 * editor, the history kept in a settings file, and the look in both styles.
 */
#include "dialogs/filterdlg.h"

#include "core/gui/styles.h"
#include "core/inifile.h"
#include "dialogs/msgdialog.h"
#include "dialogs/selectdlg.h"
#include "engine/filters/textfilter.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {


// A snapshot of the three values a filter dialog can change. The defaulted == lets one EXPECT_EQ
// compare them all.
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

// Sets the mode, then the regular flag, then the text, matching what StateOf reads back.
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
  // Switches to exclude, turns on regular expressions and types "([", which is not a valid
  // pattern. OK must then keep the dialog open, and Cancel closes it.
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
  // Exactly one message is shown. It starts with the error and includes an example pattern,
  // A+[bc].
  ASSERT_EQ(log.Texts().size(), 1);
  EXPECT_TRUE(log.Texts().first().startsWith("Invalid filter mask!"));
  EXPECT_TRUE(log.Texts().first().contains("A+[bc]."));
}

TEST(FilterDialog, ClosingWithOk)
{
  // Each case starts a new filter, edits the open dialog, closes it with OK and compares the
  // result.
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
         // In the All mode the field is disabled and shows "*". The filter keeps its old text and
         // only its mode turns to fmOff.
         d.NoMaskBtn->click();
         EXPECT_FALSE(d.cbFilter->isEnabled());
         EXPECT_EQ(d.cbFilter->currentText(), "*");
       },
       {fmOff, false, "*.jpg"}},
      {"regular expressions turn * into .", {fmInclude, false, "*.*"},
       [](TFilterDialog &d) {
         d.cbFilter->setEditText("*");
         // Turning on regular expressions rewrites "*" as "." and disables the mask list editor.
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
                         // "+*.a|*.b" is split at "|" into two masks, with the "+" left out.
                         // Closing the list with OK changes nothing.
                         ASSERT_EQ(l.lbxStringList->count(), 2);
                         EXPECT_EQ(l.lbxStringList->item(0)->text(), "*.a");
                         EXPECT_EQ(l.lbxStringList->item(1)->text(), "*.b");
                         l.OKBtn->click();
                       })});
  TFilterDialog dialog;
  EXPECT_TRUE(dialog.Execute(QPoint(20, 20), "Filter", "Files", true, true, filter));
  EXPECT_EQ(filter.Filter(), "+*.a|*.b");
}

// ShowFilterDialog keeps its history in the file given to InitFilterDialog. The second call lists
// the current text first, then the earlier one, "*.png" before "*.jpg".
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
    // Cancel makes the overload that takes a position return false.
    EXPECT_FALSE(ShowFilterDialog(QPoint(10, 10), "Filter", "Files", true, true, filter));
  }
  // Unbinding the file keeps later tests from reading this history.
  InitFilterDialog(QString(), QString());
}

// Saves the filter dialog's look in the light style and in the dark one, then cancels.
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
