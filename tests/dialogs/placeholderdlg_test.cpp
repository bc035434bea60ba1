/*
 * Tests the placeholder dialog and the error-action dialog by running each modally through
 * ExecutePlaceholderDialog or ExecuteErrorActionDialog while a TModalDriver handler acts on the
 * shown form and closes it. For the placeholder dialog, the tests check which page each
 * placeholder kind opens, the text that item clicks produce, the cycle field of the counter items,
 * cancelling, and centring. For the error-action dialog, they check how the mask maps onto five
 * check boxes and back. The last two tests render every page and form in both styles through
 * CheckFormLook.
 */
#include "dialogs/placeholderdlg.h"

#include "dialogs/erroractiondlg.h"
#include "dialogs/numedit.h"
#include "dialogs/radiogroup.h"
#include "formlook.h"
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>

#include <functional>

using dialogtest::CheckFormLook;
using dialogtest::InBothStyles;

namespace {

// The group of the page the dialog shows.
TRadioGroup *ShownGroup(TPlaceHolderDialog &Dialog)
{
  // findChild returns a group under whichever page is active now, so after a click that switches
  // pages, the next call returns the new page's group.
  return Dialog.ActivePage()->findChild<TRadioGroup *>();
}

// A click on item Index of Group, as the user makes it.
void Choose(TRadioGroup *Group, int Index)
{
  // A failed ASSERT here returns only from Choose, not from the test, so the click is skipped but
  // the test goes on; the streamed index names the missing item.
  ASSERT_NE(Group->Button(Index), nullptr) << Index;
  Group->Button(Index)->click();
}

// Runs ExecutePlaceholderDialog for pt with Action on the shown form; the result.
QString RunPlaceholder(TPhType pt, const std::function<void(TPlaceHolderDialog &)> &Action,
                       const QString &AAction = QString())
{
  // The driver is set up before the modal call, and its handler runs against the dialog while
  // ExecutePlaceholderDialog is still executing it.
  TModalDriver driver({On<TPlaceHolderDialog>([&](TPlaceHolderDialog &d) {
    Action(d);
    // Action may already have closed the dialog with Cancel, as the cycle and look tests do, so OK
    // is clicked only on a dialog still open.
    if (d.isVisible())
      d.OKBtn->click();
  })});
  // AAction defaults to empty; only the mail test passes one, and it shows up in the group title.
  return ExecutePlaceholderDialog(QPoint(30, 30), pt, AAction);
}

}  // namespace

TEST(PlaceholderDialog, EachKindOpensItsPageWithItsPreselection)
{
  // Each case names the page the kind opens, that page's item count, and what OK returns when the
  // preselected item is left alone.
  struct Case {
    TPhType pt;
    const char *page;
    int items;
    const char *result;  // OK without a choice
  } cases[] = {
      {ptTime, "tsDateTime", 13, "%date%"},       {ptPath, "tsPath", 10, "%perspath%"},
      {ptMail, "tsMail", 7, "%taskname%"},        {ptPreEx, "tsPreExec", 8, "%taskname%"},
      {ptPostEx, "tsPostExec", 10, "%taskname%"}, {ptBuLog, "tsBuLog", 10, "%date%"},
      {ptOtherLog, "tsOtherLog", 7, "%date%"},    {ptPortable, "tsPortable", 13, "%device%"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    const QString result = RunPlaceholder(c.pt, [&](TPlaceHolderDialog &d) {
      EXPECT_EQ(d.ActivePage()->objectName(), QLatin1String(c.page));
      EXPECT_EQ(ShownGroup(d)->Count(), c.items);
      // The client height follows the page's group.
      EXPECT_GE(d.height(), ShownGroup(d)->sizeHint().height() + d.pnBottom->height());
      EXPECT_LE(d.height(),
                ShownGroup(d)->sizeHint().height() * 106 / 100 + 12 + d.pnBottom->height());
    });
    EXPECT_EQ(result, QLatin1String(c.result));
  }
}

TEST(PlaceholderDialog, ChoicesGiveTheirPlaceholders)
{
  // Item 12 of the date page switches to the time page, so {12, 4} picks time item 4. A typed
  // cycle above the item's maximum is clamped, so 40 on the monthly item (maximum 12) gives
  // %m#12%, and an untouched field keeps its start value 2.
  struct Case {
    const char *name;
    TPhType pt;
    QList<int> clicks;  // items clicked in turn, each on the page shown then
    const char *cycle;  // typed into the cycle field, or nullptr
    const char *result;
  } cases[] = {
      {"weekly cycle of 4 through Other", ptTime, {12, 4}, "4", "%w#4%"},
      {"daily cycle keeps the start value", ptTime, {12, 3}, nullptr, "%d#2%"},
      {"monthly cycle above its maximum", ptTime, {12, 5}, "40", "%m#12%"},
      {"versions", ptTime, {12, 6}, "99", "%v#99%"},
      {"back to the date page", ptTime, {12, 11, 10}, nullptr, "%lmonth%"},
      {"time item", ptTime, {12, 0}, nullptr, "%time%"},
      {"path", ptPath, {6}, nullptr, "%progpath%"},
      {"system folder through Other", ptPath, {9, 8}, nullptr, "%programdata%"},
      {"mail", ptMail, {6}, nullptr, "%status%"},
      {"log file after backup", ptPostEx, {8}, nullptr, "%logfile%"},
      {"status after backup", ptPostEx, {9}, nullptr, "%status%"},
      {"date before backup", ptPreEx, {0, 7}, nullptr, "%dom%"},
      {"user before backup", ptPreEx, {7}, nullptr, "%username%"},
      {"log drive", ptBuLog, {8}, nullptr, "%drive%"},
      {"other log", ptOtherLog, {6}, nullptr, "%computername%"},
      {"device year", ptPortable, {12}, nullptr, "%year%"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString result = RunPlaceholder(c.pt, [&](TPlaceHolderDialog &d) {
      for (const int item : c.clicks)
        Choose(ShownGroup(d), item);
      // The text is set after the clicks, because the field is shown only while a counter item is
      // chosen.
      if (c.cycle)
        d.reCycle->setText(QString::fromUtf8(c.cycle));
    });
    EXPECT_EQ(result, QLatin1String(c.result));
  }
}

TEST(PlaceholderDialog, PasswordIsNotOfferedForOtherPrograms)
{
  RunPlaceholder(ptPostEx, [](TPlaceHolderDialog &d) {
    // Every item of both program groups is tried, so no item yields %password%.
    for (TRadioGroup *group : {d.PreExPlaceHolderRG, d.PostExPlaceholderRG}) {
      for (int i = 0; i < group->Count(); ++i) {
        // The group's own page is brought forward before each click, so each choice is made on the
        // page shown, as in the choice cases.
        d.ShowPage(group->parentWidget());
        Choose(group, i);
        EXPECT_NE(d.Placeholder(), QLatin1String("%password%")) << group->Items()[i].toStdString();
      }
      EXPECT_FALSE(group->Items().contains(QStringLiteral("Password")));
    }
  });
}

TEST(PlaceholderDialog, CycleFieldFollowsTheCounterItems)
{
  RunPlaceholder(ptTime, [](TPlaceHolderDialog &d) {
    // Item 12 of the date page moves to the time page, with its first item chosen and no cycle
    // field.
    Choose(d.DaPlaceHolderRG, 12);
    EXPECT_EQ(d.ActivePage(), d.tsTime);
    EXPECT_EQ(d.TmPlaceHolderRG->ItemIndex(), 0);
    EXPECT_FALSE(d.pnCycle->isVisible());
    // The maxima for time items 3 to 6, in order; the minimum is always 2.
    const int maxima[] = {366, 53, 12, 99};
    for (int item = 3; item <= 6; ++item) {
      Choose(d.TmPlaceHolderRG, item);
      EXPECT_TRUE(d.reCycle->isVisible());
      EXPECT_TRUE(d.udCycle->isVisible());
      EXPECT_EQ(d.reCycle->MinValue(), 2);
      EXPECT_EQ(d.reCycle->MaxValue(), maxima[item - 3]);
      // Beside its item.
      QApplication::processEvents();
      const QRect button = d.TmPlaceHolderRG->Button(item)->geometry();
      const QRect cycle = d.pnCycle->geometry();
      EXPECT_GE(cycle.left(), button.left() + d.TmPlaceHolderRG->Button(item)->sizeHint().width());
      EXPECT_LE(qAbs(cycle.center().y() - button.center().y()), 2);
    }
    // Moves the value from its start of 2 to 3.
    d.udCycle->UpClick();
    EXPECT_EQ(d.reCycle->Value(), 3);
    Choose(d.TmPlaceHolderRG, 7);
    EXPECT_FALSE(d.reCycle->isVisible());
    EXPECT_FALSE(d.udCycle->isVisible());
    d.CancelBtn->click();
  });
}

TEST(PlaceholderDialog, CancelGivesEmptyTextAndMailNamesTheAction)
{
  QString title;
  // The title is read inside the handler, since the dialog no longer exists once the call returns.
  TModalDriver driver({On<TPlaceHolderDialog>([&](TPlaceHolderDialog &d) {
    title = d.MaPlaceHolderRG->title();
    Choose(d.MaPlaceHolderRG, 3);
    d.CancelBtn->click();
  })});
  EXPECT_EQ(ExecutePlaceholderDialog(QPoint(10, 10), ptMail, QStringLiteral("subject")), QString());
  // The mail group's title is built from the action text passed in.
  EXPECT_EQ(title, QStringLiteral("Placeholder for subject"));
}

TEST(PlaceholderDialog, NegativePositionCentresOnTheScreen)
{
  QPoint centre, screenCentre;
  QSize frameMargins;
  // The frame geometry is read while the dialog is shown, because only then is the window frame
  // known.
  TModalDriver driver({On<TPlaceHolderDialog>([&](TPlaceHolderDialog &d) {
    centre = d.frameGeometry().center();
    screenCentre = d.screen()->availableGeometry().center();
    frameMargins = d.frameGeometry().size() - d.size();
    d.CancelBtn->click();
  })});
  // A negative position asks for the dialog to be centred on the screen.
  ExecutePlaceholderDialog(QPoint(-1, -1), ptPath, QString());
  // Centred as far as the window frame was known when it was placed (only once it is shown).
  EXPECT_LE(qAbs(centre.x() - screenCentre.x()), frameMargins.width() / 2 + 1);
  EXPECT_LE(qAbs(centre.y() - screenCentre.y()), frameMargins.height() / 2 + 1);
}

// ---- The error-action dialog ----------------------------------------------------------------

TEST(ErrorActionDialog, MaskInBoxesAndBack)
{
  // Bits 1, 2, 4, 8 and 16 map to cbErr1 through cbErr16. From 5, clearing cbErr1 gives 4, setting
  // cbErr16 gives 20, and setting cbErr8 gives 28; 0x1FF keeps only its low five bits, 31.
  struct Case {
    const char *name;
    int mask;
    QList<const char *> toggle;  // boxes clicked
    bool ok;
    int result;
  } cases[] = {
      {"unchanged", 5, {}, true, 5},
      {"changed", 5, {"cbErr1", "cbErr16", "cbErr8"}, true, 28},
      {"bits beyond the five boxes go", 0x1FF, {}, true, 31},
      {"cancel keeps the mask", 5, {"cbErr2"}, false, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QList<bool> shown;
    QString title;
    // The box states are recorded before any toggle, so they show how the incoming mask was spread
    // over the boxes.
    TModalDriver driver({On<TErrorActionDialog>([&](TErrorActionDialog &d) {
      title = d.gbSettings->title();
      for (QCheckBox *box : {d.cbErr1, d.cbErr2, d.cbErr4, d.cbErr8, d.cbErr16})
        shown << box->isChecked();
      for (const char *name : c.toggle)
        d.findChild<QCheckBox *>(QLatin1String(name))->click();
      (c.ok ? d.OKBtn : d.CancelBtn)->click();
    })});
    int mask = c.mask;
    // The result tells whether OK closed the dialog; the mask is passed by reference and is
    // expected unchanged after Cancel.
    EXPECT_EQ(ExecuteErrorActionDialog(QPoint(20, 20), QStringLiteral("Shutdown"), mask), c.ok);
    EXPECT_EQ(mask, c.result);
    // The title is built from the action name passed in.
    EXPECT_EQ(title, QStringLiteral("No Shutdown on these errors"));
    QList<bool> expected;
    // The expected box states are the low five bits of the incoming mask, lowest bit first.
    for (int bit = 0; bit < 5; ++bit)
      expected << bool((c.mask >> bit) & 1);
    EXPECT_EQ(shown, expected);
  }
}

// ---- How the forms look ---------------------------------------------------------------------

TEST(PlaceholderDialogLook, EveryPageInBothStyles)
{
  // The body runs once per style, and Suffix tells apart the looks recorded for each.
  InBothStyles([](const QString &Suffix) {
    const TPhType kinds[] = {ptTime,   ptPath,  ptMail,     ptPreEx,
                             ptPostEx, ptBuLog, ptOtherLog, ptPortable};
    for (const TPhType pt : kinds) {
      RunPlaceholder(pt, [&](TPlaceHolderDialog &d) {
        const QString name = QStringLiteral("placeholder-") + d.ActivePage()->objectName();
        CheckFormLook(d, name + Suffix);
        CheckFormLook(*d.ActivePage(), name + QStringLiteral("-page") + Suffix);
        // The time page is also recorded with a counter item chosen, so the cycle field is part of
        // the look.
        if (pt == ptTime) {
          Choose(d.DaPlaceHolderRG, 12);
          Choose(d.TmPlaceHolderRG, 6);
          CheckFormLook(d, QStringLiteral("placeholder-tsTime") + Suffix);
          CheckFormLook(*d.ActivePage(), QStringLiteral("placeholder-tsTime-page") + Suffix);
        }
        if (pt == ptPath) {
          // Item 9 of the path page leads to the system-folder page, which is recorded on its own.
          Choose(d.PaPlaceHolderRG, 9);
          CheckFormLook(*d.ActivePage(), QStringLiteral("placeholder-tsSystem-page") + Suffix);
        }
        // Cancel closes the dialog here, so RunPlaceholder finds it hidden and clicks no OK.
        d.CancelBtn->click();
      });
    }
  });
}

TEST(ErrorActionDialogLook, InBothStyles)
{
  InBothStyles([](const QString &Suffix) {
    TModalDriver driver({On<TErrorActionDialog>([&](TErrorActionDialog &d) {
      CheckFormLook(d, QStringLiteral("erroraction") + Suffix);
      d.CancelBtn->click();
    })});
    // Mask 9 checks the boxes for bits 1 and 8.
    int mask = 9;
    ExecuteErrorActionDialog(QPoint(20, 20), QStringLiteral("Hibernate"), mask);
  });
}
