/*
 * Provides two check-box controls. TCheckComboBox keeps each item's check state in the model's
 * Qt::CheckStateRole and works out its texts lazily: every change calls TextsChanged, which marks
 * them stale and schedules a repaint. The paint, CheckedCount or ClosedText then run RecalcText,
 * which rebuilds the short text, the tool tip and the count, and may check the default item. While
 * the list is shown, an event filter on the list and its viewport turns clicks and Space into
 * toggles and keeps the list open. TCheckGroupBox is a checkable QGroupBox that passes each
 * toggled signal on to OnCheckClick.
 */
#include "dialogs/checkboxes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace {

// The style's check-box indicator width for this widget; it sizes both the item height and the
// check box drawn in each list row.
int CheckMarkSize(const QWidget *Widget)
{
  return Widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Widget);
}

// The long name (before the first "|") or the short name (after it) of an item's text; a text
// without "|" is both.
QString NamePart(const QString &Text, bool Short)
{
  // The split is at the first bar only: "Monday|Mo" gives long "Monday" and short "Mo", while
  // "A|B|C" gives long "A" and short "B|C".
  const qsizetype bar = Text.indexOf(QLatin1Char('|'));
  if (bar < 0)
    return Text;
  return Short ? Text.mid(bar + 1) : Text.left(bar);
}

}  // namespace

// ---- TCheckComboBox -------------------------------------------------------------------------

TCheckComboBox::TCheckComboBox(QWidget *Parent)
    : TOwnerDrawComboBox(Parent, TOwnerDrawStyle::Variable)
{
  // Rows are at least as tall as the check mark plus 4 pixels, so the indicator centred in
  // DrawListItem fits; a larger base height stays.
  SetItemHeight(qMax(ItemHeight(), CheckMarkSize(this) + 4));
  SetOnDrawItem([this](QPainter &Painter, int Index, const QRect &Rect,
                       const TDrawItemState &State) { DrawListItem(Painter, Index, Rect, State); });
  // Items added by the plain combo box routines (addItem, insertItem, clear) change the texts.
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { TextsChanged(); });
  connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { TextsChanged(); });
  connect(model(), &QAbstractItemModel::modelReset, this, [this] { TextsChanged(); });
}

// FListView is a QPointer, so it is already nullptr when the list was destroyed. The filters are
// then not removed, and WatchList installs them again at the next showPopup.
void TCheckComboBox::Init()
{
  if (FListView) {
    FListView->removeEventFilter(this);
    FListView->viewport()->removeEventFilter(this);
  }
  FListView = nullptr;
}

void TCheckComboBox::WatchList()
{
  QAbstractItemView *list = view();
  // Returns for a list that is already watched, so the filters are never installed twice on one
  // list.
  if (!list || list == FListView)
    return;
  Init();
  // Installed after the combo box's own filters, so these run first.
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);
  FListView = list;
}

void TCheckComboBox::showPopup()
{
  // The filters must be in place before the base class shows the list, or the first click would
  // close it.
  WatchList();
  TOwnerDrawComboBox::showPopup();
}

void TCheckComboBox::hidePopup()
{
  TOwnerDrawComboBox::hidePopup();
  // With nothing checked the default item comes in at the next recalculation.
  bool any = false;
  // The loop stops at the first checked item it finds.
  for (int i = 0; i < count() && !any; ++i)
    any = IsChecked(i);
  if (!any)
    TextsChanged();
}

bool TCheckComboBox::eventFilter(QObject *Watched, QEvent *Event)
{
  // Events of any other object, or all events before a list is watched, go to the base class
  // unchanged.
  if (!FListView || (Watched != FListView && Watched != FListView->viewport()))
    return TOwnerDrawComboBox::eventFilter(Watched, Event);
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      // Only left presses on the viewport toggle. Presses on the list's frame or scroll bars pass
      // through untouched.
      if (Watched != FListView->viewport() || mouse->button() != Qt::LeftButton)
        break;
      // indexAt takes viewport coordinates. A press below the last item gives an invalid index and
      // toggles nothing.
      const QModelIndex index = FListView->indexAt(mouse->position().toPoint());
      if (index.isValid())
        Toggle(index.row());
      // The press goes on to the list: it moves the list's current item.
      break;
    }
    case QEvent::MouseButtonDblClick:
      // The second click of a double click has come as a press already.
      return Watched == FListView->viewport();
    case QEvent::MouseButtonRelease:
      // The combo box closes its list on a release inside it: the list stays open.
      return Watched == FListView->viewport();
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      if (Watched != FListView)
        break;
      const int key = static_cast<QKeyEvent *>(Event)->key();
      // Space toggles the list's current row only on the KeyPress. It is consumed so the list does
      // not take it as a selection; a Space ShortcutOverride falls through to the base class.
      if (key == Qt::Key_Space && Event->type() == QEvent::KeyPress) {
        const QModelIndex current = FListView->currentIndex();
        if (current.isValid())
          Toggle(current.row());
        return true;
      }
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Closes without taking the highlighted item as the box's current item (the combo box
        // takes it on the shortcut check that comes before the key press).
        Event->accept();
        // Runs this class's hidePopup, so the default-item check below also applies to Enter.
        hidePopup();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return TOwnerDrawComboBox::eventFilter(Watched, Event);
}

// Goes through SetChecked, so each toggle by mouse or key also calls OnCheckClick.
void TCheckComboBox::Toggle(int Index) { SetChecked(Index, !IsChecked(Index)); }

void TCheckComboBox::SetState(int Index, bool Checked)
{
  // Writes only the model role. It neither repaints nor calls OnCheckClick, so every caller calls
  // TextsChanged itself.
  setItemData(Index, Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TCheckComboBox::TextsChanged()
{
  FCalcText = true;
  update();
}

void TCheckComboBox::SetChecked(int Index, bool Checked)
{
  if (Index < 0 || Index >= count())
    return;
  SetState(Index, Checked);
  TextsChanged();
  if (OnCheckClick)
    OnCheckClick(this);
}

int TCheckComboBox::AddChecked(const QString &Value, bool Checked)
{
  // addItem already raises rowsInserted; the new item starts unchecked until SetState writes the
  // wanted state.
  addItem(Value);
  const int index = count() - 1;
  SetState(index, Checked);
  TextsChanged();
  return index;
}

bool TCheckComboBox::IsChecked(int Index) const
{
  if (Index < 0 || Index >= count())
    return false;
  // An item with no CheckStateRole data reads as 0, which is Qt::Unchecked. Qt::PartiallyChecked
  // also counts as unchecked.
  return itemData(Index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool Checked)
{
  // Writes states directly, without OnCheckClick, and repaints once at the end.
  for (int i = 0; i < count(); ++i)
    SetState(i, Checked);
  TextsChanged();
}

QString TCheckComboBox::GetLongString(int Index) const
{
  return NamePart(itemText(Index), false);  // itemText is empty outside the range
}

QString TCheckComboBox::GetShortString(int Index) const { return NamePart(itemText(Index), true); }

void TCheckComboBox::RecalcText()
{
  if (!FCalcText)
    return;
  // FCheckedCount is the count from the previous recalculation. When the last item is unchecked,
  // the next recalculation finds 0 and stores it; only the recalculation after that checks the
  // default item. The item checked here is counted by the loop below in the same pass.
  if (FCheckedCount == 0 && FDefaultIndex >= 0 && FDefaultIndex < count())
    SetState(FDefaultIndex, true);
  QStringList shorts, longs;
  for (int i = 0; i < count(); ++i) {
    if (!IsChecked(i))
      continue;
    shorts << GetShortString(i);
    longs << GetLongString(i);
  }
  FCheckedCount = int(shorts.size());
  FShortText = shorts.join(QLatin1Char(','));
  // The tool tip, like FShortText, is current only after a recalculation, which the paint after
  // each change brings about.
  setToolTip(FHintPrefix + longs.join(QLatin1Char(',')));
  FCalcText = false;
}

int TCheckComboBox::CheckedCount()
{
  // Not const: bringing the texts up to date may check the default item.
  RecalcText();
  return FCheckedCount;
}

QString TCheckComboBox::ClosedText()
{
  RecalcText();
  return QLatin1Char(' ') + (FFixedText.isEmpty() ? FShortText : FFixedText);
}

TSelected TCheckComboBox::SelectedIndexes() const
{
  TSelected set;
  // Items beyond the bitset's 256 bits or beyond count() are left out.
  const int last = qMin(count(), int(set.size()));
  for (int i = 0; i < last; ++i)
    set[size_t(i)] = IsChecked(i);
  return set;
}

void TCheckComboBox::SetSelectedIndexes(const TSelected &Value)
{
  // A set equal to the current states causes no write and no repaint.
  if (Value == SelectedIndexes())
    return;
  SetFirstStates(qMin(count(), int(Value.size())), [&](int Index) { return Value[size_t(Index)]; });
}

uint32_t TCheckComboBox::Selected() const
{
  uint32_t bits = 0;
  // Only the first 32 items fit the mask. Items 0 and 2 checked give 0b101 = 5.
  const int last = qMin(count(), 32);
  for (int i = 0; i < last; ++i)
    if (IsChecked(i))
      bits |= uint32_t(1) << i;
  return bits;
}

void TCheckComboBox::SetSelected(uint32_t Value)
{
  // Value 6 (0b110) checks items 1 and 2 and unchecks item 0; items from 32 on keep their state.
  SetFirstStates(qMin(count(), 32), [&](int Index) { return bool((Value >> Index) & 1u); });
}

void TCheckComboBox::SetFirstStates(int Count, const std::function<bool(int Index)> &Checked)
{
  // Counts only the items written. When the written set is empty the count is 0, and the next
  // recalculation then checks the default item.
  FCheckedCount = 0;
  for (int i = 0; i < Count; ++i) {
    const bool checked = Checked(i);
    SetState(i, checked);
    FCheckedCount += checked ? 1 : 0;
  }
  TextsChanged();
}

void TCheckComboBox::SetCaption(const QString &Value)
{
  if (Value == FFixedText)
    return;
  FFixedText = Value;
  TextsChanged();
}

void TCheckComboBox::SetHintPrefix(const QString &Value)
{
  if (Value == FHintPrefix)
    return;
  FHintPrefix = Value;
  TextsChanged();
}

void TCheckComboBox::SetDefaultIndex(int Value)
{
  if (Value == FDefaultIndex)
    return;
  // The old default item is unchecked. FCheckedCount is set to 0, so the next recalculation checks
  // the new default item if it is in range, whatever else is checked.
  if (FDefaultIndex >= 0 && FDefaultIndex < count())
    SetState(FDefaultIndex, false);
  FDefaultIndex = Value;
  FCheckedCount = 0;
  TextsChanged();
}

void TCheckComboBox::SetColorFocus(TColor Value)
{
  FColorFocus = Value;
  update();
}

void TCheckComboBox::SetColorNotFocus(TColor Value)
{
  FColorNotFocus = Value;
  update();
}

void TCheckComboBox::paintEvent(QPaintEvent *)
{
  // ClosedText comes first because its recalculation may check the default item before anything is
  // drawn.
  const QString text = ClosedText();
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Current text and icon are cleared so the style draws only the frame and arrow; the checked
  // names are drawn over the edit field below.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const bool focused = hasFocus();
  // The background depends on focus (FColorFocus or FColorNotFocus as fallback), the text colour
  // on whether the box is enabled.
  const TColor back = focused ? GetStyledColor(scHintGradientBase, FColorFocus)
                              : GetStyledColor(scComboBox, FColorNotFocus);
  const TColor fore = !isEnabled() ? GetStyledFontColor(sfComboBoxItemDisabled, clGrayText)
                                   : GetStyledFontColor(sfComboBoxItemNormal, clWindowText);
  painter.fillRect(field, TColorToQColor(back));
  painter.setPen(TColorToQColor(fore));
  // The clip keeps a long joined text from running over the arrow button.
  painter.setClipRect(field);
  painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  if (focused) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = field;
    focus.backgroundColor = TColorToQColor(back);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

void TCheckComboBox::DrawListItem(QPainter &Painter, int Index, const QRect &Rect,
                                  const TDrawItemState &State)
{
  const TColor back = GetStyledColor(scButtonNormal, clWindow);
  const TColor fore = State.Disabled ? GetStyledFontColor(sfComboBoxItemDisabled, clBtnShadow)
                                     : GetStyledFontColor(sfComboBoxItemNormal, clWindowText);
  Painter.fillRect(Rect, TColorToQColor(back));

  const int mark = CheckMarkSize(this);
  QStyleOptionButton check;
  check.initFrom(this);
  // The box sits 2 px from the left and is centred vertically: a 20 px row with a 13 px mark puts
  // it 3 px below the top.
  check.rect = QRect(Rect.left() + 2, Rect.top() + (Rect.height() - mark) / 2, mark, mark);
  // Focus and hover states are removed so the indicator shows only on or off.
  check.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  check.state |= IsChecked(Index) ? QStyle::State_On : QStyle::State_Off;
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, &Painter, this);

  // The text starts after the mark plus 2 px, with one leading blank.
  const QRect textRect = Rect.adjusted(mark + 2, 0, 0, 0);
  Painter.setPen(TColorToQColor(fore));
  Painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QLatin1Char(' ') + GetLongString(Index));
  // The highlighted row gets only a focus frame; its background keeps the normal fill.
  if (State.Selected) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = Rect;
    focus.backgroundColor = TColorToQColor(back);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &Painter, this);
  }
}

// ---- TCheckGroupBox -------------------------------------------------------------------------

TCheckGroupBox::TCheckGroupBox(QWidget *Parent) : QGroupBox(Parent)
{
  // A checkable QGroupBox enables and disables its child widgets with its check; starting
  // unchecked disables them.
  setCheckable(true);
  setChecked(false);
  // toggled fires both for user clicks and for setChecked, so OnCheckClick runs in both cases.
  connect(this, &QGroupBox::toggled, this, [this] {
    if (OnCheckClick)
      OnCheckClick(this);
  });
}

void TCheckGroupBox::SetCaption(const QString &Value)
{
  if (Value != title())
    setTitle(Value);
}
