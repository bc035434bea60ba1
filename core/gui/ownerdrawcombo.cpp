/*
 * Provides a combo box whose popup rows and closed field are both painted by DrawItem. DrawItem
 * uses the OnDrawItem handler when one is set, otherwise plain text in palette colours. Row
 * heights come from ItemHeightOf: FItemHeight, or OnMeasureItem in the Variable style. The private
 * delegate passes the view's size and paint requests to the combo box. Each setter that changes
 * heights or measuring calls doItemsLayout, so the popup asks for row heights again.
 */
#include "core/gui/ownerdrawcombo.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace {

// The list part: item heights and drawing come from the combo box.
class TOwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // Parented to the combo box, so it is deleted with it. FCombo does not own the combo box.
  explicit TOwnerDrawDelegate(TOwnerDrawComboBox *Combo) : QStyledItemDelegate(Combo), FCombo(Combo) {}

  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
  {
    QSize size = QStyledItemDelegate::sizeHint(Option, Index);
    // The width comes from the base delegate; only the height is replaced.
    size.setHeight(FCombo->ItemHeightOf(Index.row()));
    return size;
  }

  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
  {
    TOwnerDrawComboBox::TDrawItemState state;
    state.Selected = Option.state.testFlag(QStyle::State_Selected);
    state.Disabled = !Option.state.testFlag(QStyle::State_Enabled);
    // The clip keeps the drawing inside the row. Save and restore leave the painter unchanged for
    // the next row.
    Painter->save();
    Painter->setClipRect(Option.rect);
    FCombo->DrawItem(*Painter, Index.row(), Option.rect, state);
    Painter->restore();
  }

 private:
  TOwnerDrawComboBox *FCombo;
};

}  // namespace

// Initial row height is the font height plus 2, at least 1.
TOwnerDrawComboBox::TOwnerDrawComboBox(QWidget *Parent, TOwnerDrawStyle Style)
    : QComboBox(Parent), FStyle(Style), FItemHeight(qMax(1, fontMetrics().height() + 2))
{
  setItemDelegate(new TOwnerDrawDelegate(this));
  SetStyle(Style);
}

void TOwnerDrawComboBox::SetStyle(TOwnerDrawStyle Style)
{
  FStyle = Style;
  // Uniform sizes let the view measure one row for all rows. This is allowed only in the Fixed
  // style, because Variable rows may differ.
  if (auto *list = qobject_cast<QListView *>(view()))
    list->setUniformItemSizes(Style == TOwnerDrawStyle::Fixed);
  if (view())
    view()->doItemsLayout();
}

void TOwnerDrawComboBox::SetItemHeight(int Height)
{
  Height = qMax(1, Height);
  if (Height == FItemHeight)
    return;
  FItemHeight = Height;
  if (view())
    view()->doItemsLayout();
  updateGeometry();
  update();
}

void TOwnerDrawComboBox::SetOnDrawItem(TDrawItemHandler Handler)
{
  FOnDrawItem = std::move(Handler);
  update();
}

void TOwnerDrawComboBox::SetOnMeasureItem(TMeasureItemHandler Handler)
{
  FOnMeasureItem = std::move(Handler);
  if (view())
    view()->doItemsLayout();
}

int TOwnerDrawComboBox::ItemHeightOf(int Index) const
{
  // In the Variable style without a measure handler, FItemHeight is used. Handler results below 1
  // are raised to 1.
  if (FStyle == TOwnerDrawStyle::Variable && FOnMeasureItem)
    return qMax(1, FOnMeasureItem(Index));
  return FItemHeight;
}

void TOwnerDrawComboBox::DrawItem(QPainter &Painter, int Index, const QRect &Rect,
                                  const TDrawItemState &State) const
{
  if (FOnDrawItem) {
    FOnDrawItem(Painter, Index, Rect, State);
    return;
  }
  const QPalette::ColorGroup group = State.Disabled ? QPalette::Disabled : QPalette::Normal;
  if (State.Selected)
    Painter.fillRect(Rect, palette().brush(group, QPalette::Highlight));
  Painter.setPen(palette().color(group, State.Selected ? QPalette::HighlightedText : QPalette::Text));
  // Text is inset 2 pixels on each side and centred vertically.
  Painter.drawText(Rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, itemText(Index));
}

QSize TOwnerDrawComboBox::WithItemHeight(QSize Hint) const
{
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Asks the style how large a combo box must be to hold content of FItemHeight height. For a hint
  // height of 24, the larger of 24 and the style's needed height is used, and the width stays as
  // hinted.
  const QSize needed =
      style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(Hint.width(), FItemHeight), this);
  return {Hint.width(), qMax(Hint.height(), needed.height())};
}

QSize TOwnerDrawComboBox::sizeHint() const
{
  return WithItemHeight(QComboBox::sizeHint());
}

QSize TOwnerDrawComboBox::minimumSizeHint() const
{
  return WithItemHeight(QComboBox::minimumSizeHint());
}

void TOwnerDrawComboBox::paintEvent(QPaintEvent *)
{
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The frame and the arrow come from the style; the current item is drawn like the list's.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Nothing goes in the field when no item is current or when the box is editable, since the
  // editor then shows the text.
  if (currentIndex() < 0 || isEditable())
    return;
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  TDrawItemState state;
  // In the closed field, Selected means the box has focus, so the default drawing highlights the
  // field while it is focused.
  state.Selected = hasFocus();
  state.Disabled = !isEnabled();
  state.InEditField = true;
  painter.save();
  painter.setClipRect(field);
  DrawItem(painter, currentIndex(), field, state);
  painter.restore();
}
