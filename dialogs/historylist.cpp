/*
 * Keeps a most-recent list of texts, newest first, unique without regard to case and limited to a
 * maximum length, each text with an optional attached object, and mirrors it into a menu, an
 * optional second menu sharing the same actions, and the tail rows of a string list model. Every
 * change follows the same order: RemoveMenuItems (which remembers the checked entry's text), the
 * change to FItems, then RefreshMirrors to add the menu actions and list rows again. The list
 * saves and loads itself as keys History0, History1, and so on in an INI section. THistoryCombo
 * wraps one list in an editable combo box and refills its items after each change, and free
 * functions keep plain combo box histories in INI files and switch combos between a drop-down and
 * an edit-only look.
 */
#include "dialogs/historylist.h"

#include "core/format.h"
#include "core/gui/styles.h"
#include "core/history.h"
#include "platform/diskfiles.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStringListModel>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidgetAction>

#include <cstdio>

namespace {

const QString HistoryKey = QStringLiteral("History");
// An entry of a single space is written as "?" and read back as a single space, so a stored "?"
// also loads as a space.
const QString BlankEntry = QStringLiteral(" ");
const QString StoredBlank = QStringLiteral("?");

// All lookups and duplicate checks of entries use this case-insensitive comparison.
bool SameText(const QString &A, const QString &B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// ---- Owner-drawn menu items -----------------------------------------------------------------

// The face of one owner-drawn mirrored item in one menu: the list's draw and measure handlers
// paint and size it; a click, Enter or Space triggers the action.
class TOwnerDrawItem : public QWidget {
 public:
  TOwnerDrawItem(QAction *Action, THistoryList *List, QWidget *Parent)
      : QWidget(Parent), FAction(Action), FList(List)
  {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
  }

  // Starts from the style's size of a normal menu item for the text, then lets the measure handler
  // change width and height; a 1 by 1 image serves as the canvas, so the handler can measure with
  // the widget's font without painting on screen.
  QSize sizeHint() const override
  {
    QStyleOptionMenuItem option;
    option.initFrom(this);
    option.text = FAction->text();
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = FAction->isCheckable() ? QStyleOptionMenuItem::Exclusive
                                              : QStyleOptionMenuItem::NotCheckable;
    const QFontMetrics metrics(font());
    QSize size = style()->sizeFromContents(
        QStyle::CT_MenuItem, &option,
        QSize(metrics.horizontalAdvance(option.text), metrics.height()), this);
    if (FList && FList->OnAutoMeasureItem()) {
      QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
      QPainter canvas(&image);
      canvas.setFont(font());
      int width = size.width();
      int height = size.height();
      FList->OnAutoMeasureItem()(FAction, canvas, width, height);
      size = QSize(width, height);
    }
    return size;
  }

 protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter canvas(this);
    // Without a draw handler the item stays blank; it is drawn highlighted while hovered or
    // focused.
    if (FList && FList->OnAutoDrawItem())
      FList->OnAutoDrawItem()(FAction, canvas, rect(), underMouse() || hasFocus());
  }
  void enterEvent(QEnterEvent *) override { update(); }
  void leaveEvent(QEvent *) override { update(); }
  void focusInEvent(QFocusEvent *) override { update(); }
  void focusOutEvent(QFocusEvent *) override { update(); }
  void mouseReleaseEvent(QMouseEvent *) override { Activate(); }
  void keyPressEvent(QKeyEvent *Event) override
  {
    switch (Event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        Activate();
        break;
      default:
        Event->ignore();  // the menu navigates
    }
  }

 private:
  // All open popup menus are closed first, stopping when one refuses; the guarded pointer covers
  // an action deleted while the menus close, so trigger then is skipped.
  void Activate()
  {
    QPointer<QAction> action = FAction;
    while (QWidget *popup = QApplication::activePopupWidget())
      if (!popup->close())
        break;
    if (action)
      action->trigger();
  }

  QPointer<QAction> FAction;
  QPointer<THistoryList> FList;
};

// A mirrored item that the list's handlers draw; it can stand in several menus at once.
class TOwnerDrawAction : public QWidgetAction {
 public:
  explicit TOwnerDrawAction(THistoryList *List) : QWidgetAction(List), FList(List) {}

 protected:
  // Each menu showing the action gets its own widget, so one action can be shown in both history
  // menus.
  QWidget *createWidget(QWidget *Parent) override
  {
    return new TOwnerDrawItem(this, FList, Parent);
  }

 private:
  THistoryList *FList;
};

// ---- The simple combo style -----------------------------------------------------------------

// Draws an editable combo box as an edit field alone: no drop-down button, the edit field over
// the whole width. Follows the application's widget style.
class TSimpleComboStyle : public QProxyStyle {
 public:
  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex *Option,
                          QPainter *Painter, const QWidget *Widget) const override
  {
    if (Control != CC_ComboBox) {
      QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
      return;
    }
    // Paints only a sunken line edit panel with the base style's frame width, so no button or
    // arrow appears.
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(*Option);
    frame.lineWidth = baseStyle()->pixelMetric(PM_DefaultFrameWidth, Option, Widget);
    frame.midLineWidth = 0;
    frame.state |= State_Sunken;
    proxy()->drawPrimitive(PE_PanelLineEdit, &frame, Painter, Widget);
  }

  QRect subControlRect(ComplexControl Control, const QStyleOptionComplex *Option,
                       SubControl Sub, const QWidget *Widget) const override
  {
    if (Control == CC_ComboBox) {
      // An empty arrow rectangle gives the drop-down button no area.
      if (Sub == SC_ComboBoxArrow)
        return QRect();
      if (Sub == SC_ComboBoxEditField) {
        // The edit field is widened to the right with the same margin it has on the left: with the
        // control's left at 0 and the field's left at 3, the field ends 3 pixels before the
        // control's right edge.
        QRect field = QProxyStyle::subControlRect(Control, Option, Sub, Widget);
        const int margin = qMax(0, field.left() - Option->rect.left());
        field.setRight(Option->rect.right() - margin);
        return field;
      }
    }
    return QProxyStyle::subControlRect(Control, Option, Sub, Widget);
  }

  // Follows a change of the application's widget style.
  void FollowApplicationStyle()
  {
    const QString name = WidgetStyleName();
    // The base style is replaced only when the application's style name differs; QProxyStyle takes
    // ownership of the new base style.
    if (baseStyle()->name().compare(name, Qt::CaseInsensitive) != 0)
      if (QStyle *style = QStyleFactory::create(name))
        setBaseStyle(style);
  }
};

// Keeps the keys that open the drop-down list away from a combo box of the simple style.
class TSimpleComboKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    // F4, Alt+Down and Alt+Up: the key press is swallowed, while the ShortcutOverride of the same
    // keys is passed on unchanged.
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
      const auto *key = static_cast<QKeyEvent *>(Event);
      const bool alt = key->modifiers() & Qt::AltModifier;
      if (key->key() == Qt::Key_F4 ||
          (alt && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)))
        return Event->type() == QEvent::KeyPress;
    }
    return QObject::eventFilter(Watched, Event);
  }
};

TSimpleComboStyle *SimpleComboStyle()
{
  // One shared style for all simple combos, parented to the application and created again if it
  // was deleted; each call brings its base style in line with the application's style.
  static QPointer<TSimpleComboStyle> style;
  if (!style) {
    style = new TSimpleComboStyle;
    style->setParent(QCoreApplication::instance());
  }
  style->FollowApplicationStyle();
  return style;
}

TSimpleComboKeys *SimpleComboKeys()
{
  static QPointer<TSimpleComboKeys> keys;
  if (!keys)
    keys = new TSimpleComboKeys(QCoreApplication::instance());
  return keys;
}

// Dynamic property on each combo recording the style last set by SetComboBoxStyle, read back by
// ComboBoxStyle.
const char ComboStyleProperty[] = "qyComboBoxStyle";

// Removes the keys "History<n>" with n >= Count from Section.
void EraseHistoryKeysFrom(TUnicodeIniFile &IniFile, const QString &Section, int Count)
{
  // With Count 3 the keys History3 and History10 are deleted and History2 stays; keys not of the
  // form History plus digits are never touched.
  static const QRegularExpression key(QStringLiteral("^History(\\d+)$"),
                                      QRegularExpression::CaseInsensitiveOption);
  for (const QString &name : IniFile.ReadSection(Section)) {
    const QRegularExpressionMatch match = key.match(name);
    bool ok = false;
    const int index = match.hasMatch() ? match.captured(1).toInt(&ok) : -1;
    if (ok && index >= Count)
      IniFile.DeleteKey(Section, name);
  }
}

}  // namespace

// ---- Entries with attached objects ----------------------------------------------------------

QStringList ItemTexts(const TStringItems &Items)
{
  QStringList texts;
  texts.reserve(Items.size());
  for (const TStringItem &item : Items)
    texts << item.Text;
  return texts;
}

TStringItems ItemsFromTexts(const QStringList &Strings)
{
  TStringItems items;
  items.reserve(Strings.size());
  for (const QString &text : Strings)
    items.append({text, nullptr});
  return items;
}

void FreeListObjects(TStringItems &List)
{
  // Drops each entry's reference to its object; the entries and their texts stay.
  for (TStringItem &item : List)
    item.Object.reset();
}

// ---- THistoryList ---------------------------------------------------------------------------

THistoryList::THistoryList(QObject *Parent) : QObject(Parent), FRadioGroup(new QActionGroup(this))
{
  // Exclusive group: checking one radio item unchecks the others.
  FRadioGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

THistoryList::~THistoryList()
{
  // Takes this list's actions out of the menus and deletes them before the list goes.
  RemoveMenuItems();
}

int THistoryList::IndexOf(const QString &S) const
{
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems.at(i).Text, S))
      return i;
  return -1;
}

void THistoryList::AddString(const QString &S)
{
  AddStringObject(S, nullptr);
}

void THistoryList::AddStringObject(const QString &S, TEntryObject AObject)
{
  if (S.isEmpty())
    return;
  RemoveMenuItems();
  InsertTop(S, std::move(AObject));
  RefreshMirrors();
}

// A text already present, in any case, is replaced by the new text and object and moves to the
// top. With a maximum of 3 and entries a, b, c, adding "B" gives B, a, c, and adding "d" then
// gives d, B, a.
void THistoryList::InsertTop(const QString &S, TEntryObject AObject)
{
  const int found = IndexOf(S);
  if (found >= 0)
    FItems.removeAt(found);
  FItems.prepend({S, std::move(AObject)});
  while (Count() > FMaxLen)
    FItems.removeLast();
}

void THistoryList::RemString(const QString &S)
{
  const int found = IndexOf(S);
  if (found < 0)
    return;
  RemoveMenuItems();
  FItems.removeAt(found);
  RefreshMirrors();
}

// No RefreshMirrors here: the menus and list rows stay empty until the next change.
void THistoryList::ClearAll()
{
  RemoveMenuItems();
  RemoveListEntries();
  FItems.clear();
}

bool THistoryList::SelectMenuItem(const QString &S)
{
  const int index = IndexOf(S);
  if (index < 0)
    return false;
  // Menu item i shows entry i since MenuItems skips the separator; the entry's item is checked
  // when a menu exists, and the result is true whenever the text is in the list.
  const QList<QAction *> items = MenuItems();
  if (index < items.size()) {
    items[index]->setCheckable(true);
    items[index]->setChecked(true);
  }
  return true;
}

void THistoryList::AssignList(const QStringList &AList)
{
  AssignList(ItemsFromTexts(AList));
}

void THistoryList::AssignList(const TStringItems &AList)
{
  RemoveMenuItems();
  // Only the first FMaxLen entries are kept.
  FItems = AList.mid(0, FMaxLen);
  RefreshMirrors();
}

void THistoryList::SaveToIni(const QString &IniName, const QString &IniSection, bool Erase) const
{
  // The changes are written to the file by UpdateFile after the section has been written.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  SaveToIni(ini, IniSection, Erase);
  ini.UpdateFile();
}

void THistoryList::SaveToIni(TUnicodeIniFile &IniFile, const QString &IniSection, bool Erase) const
{
  // Erase drops the whole section; otherwise other keys of the section stay and only stale History
  // keys go.
  if (Erase)
    IniFile.EraseSection(IniSection);
  else
    // Keys of a longer list saved before would come back as entries when loading.
    EraseHistoryKeysFrom(IniFile, IniSection, Count());
  for (int i = 0; i < Count(); ++i) {
    const QString &text = FItems.at(i).Text;
    IniFile.WriteString(IniSection, HistoryKey + QString::number(i),
                        text == BlankEntry ? StoredBlank : text);
  }
}

void THistoryList::LoadFromIni(const QString &IniName, const QString &IniSection)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  LoadFromIni(ini, IniSection);
}

void THistoryList::LoadFromIni(const TUnicodeIniFile &IniFile, const QString &IniSection)
{
  RemoveMenuItems();
  FItems.clear();
  // Reads History0 up to History(FMaxLen - 1); missing or empty values are skipped, so later
  // entries close the gap, and loaded entries have no objects.
  for (int i = 0; i < FMaxLen; ++i) {
    QString value = IniFile.ReadString(IniSection, HistoryKey + QString::number(i), QString());
    if (value == StoredBlank)
      value = BlankEntry;
    if (!value.isEmpty())
      FItems.append({value, nullptr});
  }
  RefreshMirrors();
}

void THistoryList::SetMaxLen(int Value)
{
  // Values below 1, above MaxMaxLen or equal to the current length are ignored; the mirrors are
  // rebuilt only when entries are cut off.
  if (Value < 1 || Value > MaxMaxLen || Value == FMaxLen)
    return;
  FMaxLen = Value;
  if (Count() <= FMaxLen)
    return;
  RemoveMenuItems();
  FItems.resize(FMaxLen);
  RefreshMirrors();
}

void THistoryList::SetMenu(QMenu *Value)
{
  RemoveMenuItems();
  FMenu = Value;
  // The actions the menu had before are counted, so a separator goes between them and the history
  // only when there were some.
  FMenuSizeBefore = Value ? int(Value->actions().size()) : 0;
  FSeparatorCount = 0;
  AddMenuItems();
}

void THistoryList::SetMenu2(QMenu *Value)
{
  RemoveMenuItems();
  FMenu2 = Value;
  AddMenuItems();
}

void THistoryList::SetStrList(QStringListModel *Value)
{
  RemoveListEntries();
  FList = Value;
  // Rows already in the model belong to its owner; the history is appended after them and only the
  // rows past FListSizeBefore are ever removed.
  FListSizeBefore = Value ? Value->rowCount() : 0;
  AddListEntries();
}

void THistoryList::SetShowHotKeys(bool Value)
{
  if (Value == FShowHotKeys)
    return;
  FShowHotKeys = Value;
  RebuildMenuItems();
}

void THistoryList::SetRadioMenu(bool Value)
{
  if (Value == FRadioMenu)
    return;
  FRadioMenu = Value;
  RebuildMenuItems();
}

void THistoryList::SetOnAutoDrawItem(TMenuDrawItemEvent Handler)
{
  // Only switching between having and not having a draw handler rebuilds the items, since that
  // decides whether they are owner-drawn actions; the measure handler is read by sizeHint each
  // time, so setting it needs no rebuild.
  const bool wasSet = bool(FOnAutoDrawItem);
  FOnAutoDrawItem = std::move(Handler);
  if (wasSet != bool(FOnAutoDrawItem))
    RebuildMenuItems();
}

void THistoryList::SetOnAutoMeasureItem(TMenuMeasureItemEvent Handler)
{
  FOnAutoMeasureItem = std::move(Handler);
}

QList<QAction *> THistoryList::MenuItems() const
{
  QList<QAction *> items;
  for (const QPointer<QAction> &action : FMenuActions)
    if (action && !action->isSeparator())
      items << action;
  return items;
}

QString THistoryList::MenuCaption(int Index, const QString &Entry, bool ShowHotKeys)
{
  QString entry = Entry;
  // Without hot keys each '&' is doubled so the menu shows it literally instead of taking it as an
  // accelerator.
  if (!ShowHotKeys)
    entry.replace(QLatin1Char('&'), QStringLiteral("&&"));
  // The caption begins with the number Index + 1 followed by a space; MenuItemClick reads that
  // number back as hexadecimal.
  return TryFormat(Index < 15 ? QStringLiteral("%1x %s") : QStringLiteral("%2x %s"),
                   {Index + 1, entry});
}

void THistoryList::MenuItemClick(QObject *Sender)
{
  auto *item = qobject_cast<QAction *>(Sender);
  if (!item)
    return;
  item->setCheckable(true);
  item->setChecked(true);
  // The number is the caption's text before the first space with its first '&' removed, parsed as
  // hexadecimal: a caption beginning "A " gives 10 and entry 9. A failed parse or a number past
  // the count gives 0, and no handler is called.
  QString number = item->text().section(QLatin1Char(' '), 0, 0);
  const qsizetype mark = number.indexOf(QLatin1Char('&'));
  if (mark >= 0)
    number.remove(mark, 1);
  bool ok = false;
  int n = number.toInt(&ok, 16);
  if (!ok || n > Count())
    n = 0;
  // The text handler takes precedence over the index handler; both get FMenu even when the click
  // came from the second menu.
  if (FOnAutoItemClick && n > 0)
    FOnAutoItemClick(FMenu, Strings(n - 1));
  else if (FOnAutoItemClickIndex && n > 0)
    FOnAutoItemClickIndex(FMenu, n - 1);
}

void THistoryList::AddMenuItems()
{
  // Without a first menu nothing is added, not even to the second menu.
  if (!FMenu)
    return;
  if (FMenuSizeBefore > 0) {
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    FMenu->addAction(separator);
    FMenuActions << separator;
    FSeparatorCount = 1;
  }
  for (int i = 0; i < Count(); ++i) {
    // The actions are owned by the list, not by the menus; owner-drawn actions are used only while
    // a draw handler is set.
    QAction *item = FOnAutoDrawItem ? new TOwnerDrawAction(this) : new QAction(this);
    item->setText(MenuCaption(i, FItems.at(i).Text, FShowHotKeys));
    if (FRadioMenu) {
      item->setCheckable(true);
      item->setActionGroup(FRadioGroup);
      // In radio mode the entry whose text RemoveMenuItems remembered as checked is checked again,
      // so the check survives a rebuild.
      item->setChecked(!FCheckedItem.isEmpty() && SameText(FItems.at(i).Text, FCheckedItem));
    }
    item->setEnabled(true);
    connect(item, &QAction::triggered, this, [this, item] { MenuItemClick(item); });
    FMenu->addAction(item);
    FMenuActions << item;
  }
  if (FMenu2) {
    FMenu2->clear();
    // The same actions: state, handlers and hints are shared with the first menu.
    for (const QPointer<QAction> &action : std::as_const(FMenuActions))
      if (action)
        FMenu2->addAction(action);
  }
}

void THistoryList::RemoveMenuItems()
{
  // The checked entry is read before the actions are deleted; the backward loop lets the lowest
  // checked index win.
  FCheckedItem.clear();
  if (FMenu2)
    FMenu2->clear();
  const QList<QAction *> items = MenuItems();
  for (int i = int(items.size()) - 1; i >= 0; --i)
    if (items[i]->isChecked() && i < Count())
      FCheckedItem = FItems.at(i).Text;
  // Actions already deleted elsewhere are null in the guarded pointers and skipped.
  for (int i = int(FMenuActions.size()) - 1; i >= 0; --i) {
    QAction *action = FMenuActions[i];
    if (!action)
      continue;
    if (FMenu)
      FMenu->removeAction(action);
    delete action;
  }
  FMenuActions.clear();
}

void THistoryList::RebuildMenuItems()
{
  RemoveMenuItems();
  AddMenuItems();
}

void THistoryList::RemoveListEntries()
{
  // Only the rows appended after the owner's own rows are removed.
  if (FList && FList->rowCount() > FListSizeBefore)
    FList->removeRows(FListSizeBefore, FList->rowCount() - FListSizeBefore);
}

void THistoryList::AddListEntries()
{
  if (!FList || FItems.isEmpty())
    return;
  const int first = FList->rowCount();
  FList->insertRows(first, Count());
  for (int i = 0; i < Count(); ++i)
    FList->setData(FList->index(first + i), FItems.at(i).Text);
}

// Callers remove the menu items first; this adds the menu items back and replaces the list rows.
void THistoryList::RefreshMirrors()
{
  AddMenuItems();
  RemoveListEntries();
  AddListEntries();
}

// ---- Combo box styles -----------------------------------------------------------------------

void SetComboBoxStyle(QComboBox *Combo, TComboBoxStyle Style)
{
  if (!Combo)
    return;
  // The style is recorded on the combo before the look changes, so ComboBoxStyle reports it.
  Combo->setProperty(ComboStyleProperty, int(Style));
  if (Style == csSimple) {
    Combo->hidePopup();
    Combo->setStyle(SimpleComboStyle());
    Combo->installEventFilter(SimpleComboKeys());
  } else {
    // The combo's style is reset only if it is still the shared simple style, so a style set on
    // the combo by other code stays; a null style returns the combo to the application's style.
    if (Combo->style() == SimpleComboStyle())
      Combo->setStyle(nullptr);
    Combo->removeEventFilter(SimpleComboKeys());
  }
}

TComboBoxStyle ComboBoxStyle(const QComboBox *Combo)
{
  // A null combo or any value other than csSimple counts as csDropDown.
  return Combo && Combo->property(ComboStyleProperty).toInt() == int(csSimple) ? csSimple
                                                                              : csDropDown;
}

// ---- THistoryCombo --------------------------------------------------------------------------

THistoryCombo::THistoryCombo(QWidget *Parent)
    : QComboBox(Parent), FHistoryList(new THistoryList(this))
{
  setEditable(true);
  // The history alone decides the items: Enter adds nothing.
  setInsertPolicy(QComboBox::NoInsert);
  // With an empty history this starts the combo in the simple, edit-only style.
  UpdateList();
}

THistoryCombo::~THistoryCombo()
{
  // The history is saved only when both a file name and a section are known; an exception while
  // saving is printed instead of leaving the destructor.
  if (FIniFileName.isEmpty() || FIniSection.isEmpty())
    return;
  try {
    FHistoryList->SaveToIni(FIniFileName, FIniSection, FEraseSection);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
}

void THistoryCombo::Loaded()
{
  if (!FIniFileName.isEmpty() && !FIniSection.isEmpty()) {
    FHistoryList->LoadFromIni(FIniFileName, FIniSection);
    UpdateList();
  }
}

void THistoryCombo::LoadFromIni(const QString &IniName, const QString &IniSection)
{
  // The name and section are kept even when the file does not exist yet, so the destructor can
  // still save there.
  FIniFileName = IniName;
  FIniSection = IniSection;
  if (platform::Exists(IniName) && !IniSection.isEmpty()) {
    FHistoryList->LoadFromIni(IniName, IniSection);
    UpdateList();
  }
}

void THistoryCombo::LoadFromIni(const TUnicodeIniFile &IniFile, const QString &IniSection)
{
  FHistoryList->LoadFromIni(IniFile, IniSection);
  UpdateList();
}

void THistoryCombo::SaveToIni(TUnicodeIniFile &IniFile, const QString &IniSection,
                              bool Erase) const
{
  FHistoryList->SaveToIni(IniFile, IniSection, Erase);
}

void THistoryCombo::AssignList(const QStringList &AList)
{
  FHistoryList->AssignList(AList);
  UpdateList();
}

void THistoryCombo::AddItem(const QString &S)
{
  FHistoryList->AddString(S);
  UpdateList();
}

void THistoryCombo::AddItemObject(const QString &S, TEntryObject AObject)
{
  FHistoryList->AddStringObject(S, std::move(AObject));
  UpdateList();
}

void THistoryCombo::DeleteItem(const QString &S)
{
  FHistoryList->RemString(S);
  UpdateList();
}

int THistoryCombo::FindItem(const QString &AText) const
{
  // Returns the first entry, in history order, that starts with AText without regard to case; an
  // empty AText matches entry 0 when there is one.
  for (int i = 0; i < FHistoryList->Count(); ++i)
    if (FHistoryList->Strings(i).startsWith(AText, Qt::CaseInsensitive))
      return i;
  return -1;
}

void THistoryCombo::UpdateList()
{
  SetComboItems(this, FHistoryList->Texts());
  // An empty or read-only history shows no drop-down.
  SetComboBoxStyle(this, FHistoryList->Count() == 0 || FReadOnly ? csSimple : csDropDown);
}

void THistoryCombo::SetReadOnly(bool Value)
{
  if (Value == FReadOnly)
    return;
  FReadOnly = Value;
  if (lineEdit())
    lineEdit()->setReadOnly(Value);
  UpdateList();
}

void THistoryCombo::DoEnter()
{
  // While the text counts as modified, the text saved on an earlier entry stays the reference for
  // DoExit.
  if (!FModified)
    FSaveText = currentText();
}

void THistoryCombo::DoExit()
{
  FModified = !SameText(currentText(), FSaveText);
  if (FAutoUpdate) {
    // An empty text is ignored by AddString.
    FHistoryList->AddString(currentText());
    UpdateList();
  }
}

// Opening the drop-down list or switching windows does not enter or leave the control.
static bool EntersOrLeaves(const QFocusEvent *Event)
{
  return Event->reason() != Qt::PopupFocusReason &&
         Event->reason() != Qt::ActiveWindowFocusReason;
}

void THistoryCombo::focusInEvent(QFocusEvent *Event)
{
  QComboBox::focusInEvent(Event);
  if (EntersOrLeaves(Event))
    DoEnter();
}

void THistoryCombo::focusOutEvent(QFocusEvent *Event)
{
  QComboBox::focusOutEvent(Event);
  if (EntersOrLeaves(Event))
    DoExit();
}

// ---- Combo-box histories in INI sections ----------------------------------------------------

QStringList ComboItems(const QComboBox *Combo)
{
  QStringList items;
  for (int i = 0; i < Combo->count(); ++i)
    items << Combo->itemText(i);
  return items;
}

void SetComboItems(QComboBox *Combo, const QStringList &Items)
{
  // Refilling the list is no change of the text: the combo's signals stay quiet.
  const QString text = Combo->currentText();
  const QSignalBlocker block(Combo);
  Combo->clear();
  Combo->addItems(Items);
  // An editable combo gets back its edit text with no item selected; a non-editable one selects
  // the item with the old text, or none when it is gone.
  if (Combo->isEditable()) {
    Combo->setCurrentIndex(-1);
    Combo->setEditText(text);
  } else {
    Combo->setCurrentIndex(Combo->findText(text));
  }
}

static int HistoryCount(const QComboBox *Combo, int Count)
{
  // A negative count means the combo's number of visible items.
  return Count < 0 ? Combo->maxVisibleItems() : Count;
}

static void SelectFirstAndStyle(QComboBox *Combo)
{
  if (Combo->count() > 0)
    Combo->setCurrentIndex(0);
  // Only two or more items give a drop-down; with one or none the combo shows the simple style.
  SetComboBoxStyle(Combo, Combo->count() > 1 ? csDropDown : csSimple);
}

void LoadComboHistory(const QString &FileName, const QString &Section, QComboBox *Combo,
                      int Count, bool ConvQuotes)
{
  if (!Combo)
    return;
  // The file's history is loaded on top of the items the combo already has.
  QStringList items = ComboItems(Combo);
  LoadHistoryFromFile(FileName, Section, HistoryKey, items, HistoryCount(Combo, Count),
                      ConvQuotes);
  SetComboItems(Combo, items);
  SelectFirstAndStyle(Combo);
}

void SaveComboHistory(const QString &FileName, const QString &Section, bool Erase,
                      QComboBox *Combo, int Count, bool ConvQuotes)
{
  if (!Combo)
    return;
  SaveHistoryToFile(FileName, Section, HistoryKey, Erase, ComboItems(Combo),
                    HistoryCount(Combo, Count), ConvQuotes);
}

void AddToComboHistory(QComboBox *Combo, const QString &Text)
{
  if (!Combo)
    return;
  QStringList items = ComboItems(Combo);
  // The history is limited to the combo's number of visible items.
  AddToHistory(items, Text, Combo->maxVisibleItems());
  SetComboItems(Combo, items);
  SelectFirstAndStyle(Combo);
}

void AddComboHistoryItem(QComboBox *Combo, const QString &Text)
{
  AddToComboHistory(Combo, Text);
}

void AddComboTextToHistory(QComboBox *Combo)
{
  if (Combo)
    AddToComboHistory(Combo, Combo->currentText());
}
