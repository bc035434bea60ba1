/*
 * Runs a modal picker that returns one placeholder string for a given kind of text. The
 * constructor builds every page at once: AddPage makes a sheet with one radio group and records it
 * in FPages, and SetItems stores each page's items, each holding either a placeholder or a link to
 * another page. Item clicks go through ItemClicked, which either switches page or, on the time
 * page, moves the cycle-count panel next to the clicked counter item. Execute picks the start
 * page, runs the dialog, and on OK reads the answer from Placeholder(), which looks up the chosen
 * item of whichever page is showing then.
 */
#include "dialogs/placeholderdlg.h"

#include "core/gui/windowutils.h"
#include "core/placeholders.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/numedit.h"
#include "dialogs/radiogroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

namespace {

// The counter items of the time page (3 .. 6: days, weeks, months, versions) and the largest
// cycle each allows; the smallest is 2.
constexpr int FirstCycleItem = 3;
// One entry per counter item, in item order: item FirstCycleItem + k gets MaxCycles[k]. For
// example, item 4 (weeks) allows up to 53.
constexpr std::array<int, 4> MaxCycles{366, 53, 12, 99};
constexpr int MinCycle = 2;

// Margin around a page's radio group, in pixels at 96 dpi.
constexpr int PageMargin = 6;

// The date items: the first twelve entries of the date list.
QStringList DateTexts()
{
  // The order must match DatePlaceholders, because fromTable pairs text i with table entry i. The
  // portable page reuses this list after its "Device name" item.
  return {_("Date (e.g. 2010-12-04)"),
          _("Year and week (e.g. 2009-53)"),
          _("Short day of the week (e.g. Mon,Tue)"),
          _("Long day of the week (e.g. Monday)"),
          _("Number of day of week (Monday = 1)"),
          _("Day of year (001 .. 365)"),
          _("Week of year (01 .. 53)"),
          _("Day of month (01 .. 31)"),
          _("Week of month (1 .. 6)"),
          _("Month of year (01 .. 12)"),
          _("Name of month (e.g. January)"),
          _("Year (e.g. 2010)")};
}

}  // namespace

TPlaceHolderDialog::TPlaceHolderDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("PlaceHolderDialog"));
  setWindowTitle(_("Insert placeholder"));

  // Must exist before the first AddPage, which parents every sheet to it.
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));

  // The order of these calls sets the order of FPages and of the stacked pages. Each call also
  // fills the tsX member passed by reference.
  DaPlaceHolderRG = AddPage(tsDateTime, "tsDateTime", _("Date and time"), "DaPlaceHolderRG");
  TmPlaceHolderRG = AddPage(tsTime, "tsTime", _("Time"), "TmPlaceHolderRG");
  PaPlaceHolderRG = AddPage(tsPath, "tsPath", _("File path:"), "PaPlaceHolderRG");
  SyPlaceholderRG = AddPage(tsSystem, "tsSystem", _("System"), "SyPlaceholderRG");
  MaPlaceHolderRG = AddPage(tsMail, "tsMail", _("Mail subject"), "MaPlaceHolderRG");
  PreExPlaceHolderRG =
      AddPage(tsPreExec, "tsPreExec", _("External programs before backup"), "PreExPlaceHolderRG");
  PostExPlaceholderRG =
      AddPage(tsPostExec, "tsPostExec", _("External programs after backup"), "PostExPlaceholderRG");
  BuLogPlaceholderRG = AddPage(tsBuLog, "tsBuLog", _("Log file"), "BuLogPlaceholderRG");
  LogPlaceholderRG = AddPage(tsOtherLog, "tsOtherLog", _("Other logs"), "LogPlaceholderRG");
  PortablePlaceholderRG =
      AddPage(tsPortable, "tsPortable", _("Portable devices"), "PortablePlaceholderRG");

  // Items with the placeholders Table[First], Table[First + 1], ...; and an item that leads to
  // another page.
  const auto fromTable = [](const QStringList &Texts, const auto &Table, int First) {
    // Text i takes Table[First + i], so the texts must follow the table's order and must not run
    // past the table's end.
    QList<TItem> items;
    for (int i = 0; i < int(Texts.size()); ++i)
      items << TItem{Texts[i], Table[size_t(First + i)], nullptr};
    return items;
  };
  const auto other = [](QWidget *GoesTo, const QString &Text) {
    return TItem{Text, QString(), GoesTo};
  };

  // Date and time.
  const QStringList dates = DateTexts();
  // The trailing "Other" item has no placeholder; clicking it switches to the time page, and the
  // time page links back.
  SetItems(DaPlaceHolderRG, fromTable(dates, DatePlaceholders, 0) << other(tsTime, _("Other")));
  const QStringList times{
      _("Time (000000 .. 235959)"), _("Hour (00 .. 23)"),    _("Minute (00 .. 59)"),
      _("Alternating days:"),       _("Alternating weeks:"), _("Alternating months:"),
      _("Alternating versions:"),   _("User name"),          _("Computer name"),
      _("Volume name of source"),   _("Backup mode")};
  SetItems(TmPlaceHolderRG, fromTable(times, TimePlaceholders, 0) << other(tsDateTime, _("Other")));

  // Folders.
  const QStringList paths{_("My Documents"),  _("Application data"), _("User profile"),
                          _("Desktop"),       _("Favorites"),        _("Program files"),
                          _("Quillory path"), _("User name"),        _("Computer name")};
  // The system page is reached only through this link, since Execute never opens it directly and
  // it has no link of its own.
  SetItems(PaPlaceHolderRG, fromTable(paths, PathPlaceholders, 0)
                                << other(tsSystem, _("Other environment variables")));
  const QStringList system{_("User application data"), _("User local application data"),
                           _("All users profile"),     _("Public files"),
                           _("Program files"),         _("Common program files"),
                           _("Program files (x86)"),   _("Common program files (x86)"),
                           _("Program data")};
  SetItems(SyPlaceholderRG, fromTable(system, EnvPlaceholders, 0));

  const QStringList mail{_("Task name"),          _("User name"),
                         _("Computer name"),      _("Start time of action"),
                         _("End time of action"), _("Duration of action"),
                         _("Status of action")};
  SetItems(MaPlaceHolderRG, fromTable(mail, MailPlaceholders, 0));

  // External programs. "%password%" is not offered: a command line is visible to every user of
  // the computer while the program runs.
  const QList<TItem> exec =
      QList<TItem>{other(tsDateTime, _("Date and time"))} << fromTable(
          {_("Filename of task"), _("Destination path"), _("Name of zip archive"),
           _("System directory"), _("Backup task path"), _("Quillory path"), _("User name")},
          ExecPlaceholders, 0);
  // Item 0 here is the link to the date page, so the real placeholders start at item 1.
  SetItems(PreExPlaceHolderRG, exec);
  // The post-run page repeats the pre-run items and adds two more taken from ExecPlaceholders
  // index 8 onward.
  SetItems(PostExPlaceholderRG,
           exec + fromTable({_("Log file"), _("Backup status")}, ExecPlaceholders, 8));

  // Logs.
  const QStringList logs{_("Date (e.g. 2010-12-04)"),
                         _("Time (000000 .. 235959)"),
                         _("Year and week (e.g. 2009-53)"),
                         _("Year and month (e.g. 2019-07)"),
                         _("Year (e.g. 2010)"),
                         _("User name"),
                         _("Computer name"),
                         _("Destination path"),
                         _("Drive of destination"),
                         _("Volume name of destination")};
  SetItems(BuLogPlaceholderRG, fromTable(logs, LogNamePlaceholders, 0));
  // Other logs offer only the first seven log items, from the date through the computer name.
  SetItems(LogPlaceholderRG, fromTable(logs.mid(0, 7), LogNamePlaceholders, 0));
  SetItems(PortablePlaceholderRG,
           fromTable(QStringList{_("Device name")} + dates, DevicePlaceholders, 0));

  for (TRadioGroup *group :
       {DaPlaceHolderRG, TmPlaceHolderRG, PaPlaceHolderRG, SyPlaceholderRG, MaPlaceHolderRG,
        BuLogPlaceholderRG, LogPlaceholderRG, PortablePlaceholderRG})
    group->SetItemIndex(0);
  // On both program pages item 0 is a link with an empty placeholder. Preselecting it would make
  // OK return empty text, so item 1 is chosen instead.
  PreExPlaceHolderRG->SetItemIndex(1);
  PostExPlaceholderRG->SetItemIndex(1);

  // The cycle count beside the chosen counter item of the time page.
  pnCycle = new QWidget(TmPlaceHolderRG);
  pnCycle->setObjectName(QStringLiteral("pnCycle"));
  reCycle = new TRangeEdit(pnCycle);
  reCycle->setObjectName(QStringLiteral("reCycle"));
  reCycle->SetMinValue(MinCycle);
  reCycle->SetMaxValue(MaxCycles[0]);
  reCycle->SetValue(MinCycle);
  // Wide enough for four digits plus a scaled 12-pixel allowance for the frame, which covers the
  // largest maximum, 366.
  const int editWidth =
      reCycle->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + ScaleForForm(12, this);
  reCycle->setGeometry(0, 0, editWidth, reCycle->sizeHint().height());
  udCycle = new TNumUpDown(pnCycle);
  udCycle->setObjectName(QStringLiteral("udCycle"));
  udCycle->SetAssociate(reCycle);
  // The panel reaches to the up-down control's right edge, so both controls fit with nothing cut
  // off.
  pnCycle->setFixedSize(udCycle->geometry().right() + 1, reCycle->height());
  // Reserves column 1 so the grid keeps its width when the panel is shown or moved.
  TmPlaceHolderRG->Grid()->setColumnMinimumWidth(1, pnCycle->width());
  pnCycle->hide();

  // Connected after every SetItems call, so each click is resolved against the page's final item
  // list.
  for (const TPage &page : FPages)
    connect(page.Group, &TRadioGroup::ItemClicked, this,
            [this, group = page.Group](int Index) { ItemClicked(group, Index); });

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  MakeOkCancelButtons(this, pnBottom, _("OK"), _("Cancel"), OKBtn, CancelBtn);
  auto *buttons = new QHBoxLayout(pnBottom);
  const int margin = ScaleForForm(PageMargin, this);
  buttons->setContentsMargins(margin, 0, margin, 0);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  // The bottom strip is at least the scaled design height and always tall enough for the OK button
  // plus one margin.
  pnBottom->setFixedHeight(
      qMax(ScaleForForm(BottomHeight, this), OKBtn->sizeHint().height() + margin));

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(PageControl);
  layout->addWidget(pnBottom);

  InstallHintKey(this);
  // Rescales button glyphs from the 96-dpi design to the form's actual dpi.
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
  ShowPage(tsDateTime);
}

// Creates the sheet, its group and the layout, and appends a TPage with no items. SetItems fills
// the items later.
TRadioGroup *TPlaceHolderDialog::AddPage(QWidget *&Sheet, const char *SheetName,
                                         const QString &Caption, const char *GroupName)
{
  Sheet = new QWidget(PageControl);
  Sheet->setObjectName(QLatin1String(SheetName));
  // The sheet's caption names the page for screen readers; the tabs themselves are hidden.
  Sheet->setAccessibleName(Caption);
  auto *group = new TRadioGroup(Sheet);
  group->setObjectName(QLatin1String(GroupName));
  group->setTitle(_("Placeholder for"));
  auto *layout = new QVBoxLayout(Sheet);
  const int margin = ScaleForForm(PageMargin, this);
  layout->setContentsMargins(margin, margin, margin, 0);
  layout->addWidget(group);
  layout->addStretch(1);
  PageControl->addWidget(Sheet);
  FPages.append(TPage{Sheet, group, {}});
  return group;
}

// The radio group shows only the texts. The full items go to the page that owns Group, and
// ItemClicked and Placeholder index into them by the group's item index.
void TPlaceHolderDialog::SetItems(TRadioGroup *Group, const QList<TItem> &Items)
{
  QStringList texts;
  for (const TItem &item : Items)
    texts << item.Text;
  Group->SetItems(texts);
  for (TPage &page : FPages)
    if (page.Group == Group)
      page.Items = Items;
}

// A linear search over FPages. The returned pointer stays valid because FPages only grows during
// construction.
const TPlaceHolderDialog::TPage *TPlaceHolderDialog::PageOf(const QObject *SheetOrGroup) const
{
  for (const TPage &page : FPages)
    if (page.Sheet == SheetOrGroup || page.Group == SheetOrGroup)
      return &page;
  return nullptr;
}

QWidget *TPlaceHolderDialog::ActivePage() const { return PageControl->currentWidget(); }

// The size is recomputed only for pages recorded in FPages.
void TPlaceHolderDialog::ShowPage(QWidget *Page)
{
  PageControl->setCurrentWidget(Page);
  const TPage *page = PageOf(Page);
  if (!page)
    return;
  // The widest page sets the width, so the form keeps it when the page changes.
  int width = ScaleForForm(DesignClientWidth, this);
  for (const TPage &each : FPages)
    width = qMax(width, each.Sheet->minimumSizeHint().width());
  width = qMax(width, pnBottom->minimumSizeHint().width());
  const int groupHeight = page->Group->sizeHint().height();
  const int margin = ScaleForForm(PageMargin, this);
  // Adds 5% below the group, but never less than one margin. With a 6-pixel margin, a 200-pixel
  // group gives max(210, 206) = 210, and a 100-pixel group gives max(105, 106) = 106.
  const int pageHeight = qMax(MulDiv(groupHeight, 105, 100), groupHeight + margin);
  setFixedSize(width, pageHeight + pnBottom->height());
}

void TPlaceHolderDialog::ItemClicked(TRadioGroup *Group, int Index)
{
  const TPage *page = PageOf(Group);
  // Ignores indexes outside the page's item list, including -1.
  if (!page || Index < 0 || Index >= int(page->Items.size()))
    return;
  // After switching pages, the target's selection is reset to item 0. On the time page, item 0
  // (the time) is not a counter, so the cycle panel is hidden with it.
  if (QWidget *target = page->Items[Index].GoesTo) {
    ShowPage(target);
    if (target == tsTime) {
      TmPlaceHolderRG->SetItemIndex(0);
      pnCycle->hide();
    } else if (target == tsDateTime) {
      DaPlaceHolderRG->SetItemIndex(0);
    } else if (target == tsSystem) {
      SyPlaceholderRG->SetItemIndex(0);
    }
    return;
  }
  // The counter items of the time page show the cycle count beside them; the other items of
  // every page only choose.
  if (Group == TmPlaceHolderRG)
    ShowCycleBeside(Index);
}

void TPlaceHolderDialog::ShowCycleBeside(int Index)
{
  // Counter items 3 to 6 map to cycles 0 to 3. Any other item, such as 2 (minute) or 7 (user
  // name), hides the panel.
  const int cycle = Index - FirstCycleItem;
  if (cycle < 0 || cycle >= int(MaxCycles.size())) {
    pnCycle->hide();
    return;
  }
  reCycle->SetMinValue(MinCycle);
  reCycle->SetMaxValue(MaxCycles[cycle]);
  QGridLayout *grid = TmPlaceHolderRG->Grid();
  // Removing the panel first lets it move to row Index. This assumes grid rows line up with item
  // indexes.
  grid->removeWidget(pnCycle);
  grid->addWidget(pnCycle, Index, 1, Qt::AlignLeft | Qt::AlignVCenter);
  pnCycle->show();
}

QString TPlaceHolderDialog::Placeholder() const
{
  const TPage *page = PageOf(ActivePage());
  if (!page)
    return QString();
  const int index = page->Group->ItemIndex();
  if (index < 0 || index >= int(page->Items.size()))
    return QString();
  QString result = page->Items[index].Placeholder;
  // Only on the time page, and only for a placeholder containing '#', is every '?' replaced with
  // the count. The chosen item decides this, not whether the panel is visible.
  if (page->Sheet == tsTime && result.contains(QLatin1Char('#'))) {
    // A count typed beyond the range counts as its nearest bound.
    const qint64 count = qBound<qint64>(reCycle->MinValue(), reCycle->Value(), reCycle->MaxValue());
    result.replace(QLatin1Char('?'), QString::number(count));
  }
  return result;
}

QString TPlaceHolderDialog::Execute(QPoint APos, TPhType pt, const QString &AAction)
{
  // One entry per TPhType value, in enum order. Any pt outside ptTime to ptPortable falls back to
  // the date page.
  QWidget *pages[] = {tsDateTime, tsPath,  tsMail,     tsPreExec,
                      tsPostExec, tsBuLog, tsOtherLog, tsPortable};
  QWidget *page = pages[pt >= ptTime && pt <= ptPortable ? pt : ptTime];
  if (pt == ptMail)
    MaPlaceHolderRG->setTitle(_("Placeholder for") + QLatin1Char(' ') + AAction);
  ShowPage(page);
  // Any negative coordinate becomes (-1, 0) before being passed to PlaceForm.
  PlaceForm(this, APos.x() < 0 || APos.y() < 0 ? QPoint(-1, 0) : APos);
  if (exec() != QDialog::Accepted)
    return QString();
  return Placeholder();
}

void TPlaceHolderDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // Runs after the base show so that the window's geometry is final when its position is adjusted.
  AdjustFormPosition(this);
}

QString ExecutePlaceholderDialog(QPoint APos, TPhType pt, const QString &AAction)
{
  // The dialog has no parent and is destroyed when this call returns.
  TPlaceHolderDialog dialog;
  return dialog.Execute(APos, pt, AAction);
}
