/*
 * Draws and drives the zip page's views from the state TZipPage holds. It provides check-box and
 * entry-kind pixmaps, a tree model over the page's TZipTreeNode tree, delegates that paint tree
 * rows and file list rows, and a QTreeView subclass that hands mouse, key, resize and leave events
 * to callbacks. TZipTreeModel caches each node's row and parent, so Reset must follow every
 * rebuild of the page's tree before the view asks for indexes. StatesChanged must follow state
 * changes so the check boxes repaint. The delegates read StateRole, or TZipFileModel's
 * StateImageRole, and build their pixmaps anew on each paint at the view's scale.
 */
#include "restore/zippageview.h"

#include "core/fitting.h"
#include "core/format.h"
#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "core/paths.h"
#include "core/translation.h"
#include "dialogs/historylist.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "restore/zipfilemodel.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QToolTip>

#include <cerrno>

namespace {

constexpr TColor kSelectedRow = 0xF0CAA6;  // sky blue
constexpr TColor kRow = 0xFFFFFF;

// A pixmap of Width x Height of View's pixels at its device pixel ratio, cleared.
QPixmap BlankPixmap(int Width, int Height, const QWidget *View)
{
  // The pixmap is sized in device pixels and tagged with the ratio, so it paints sharp yet keeps
  // its logical size: 32 x 16 at ratio 1.5 becomes 48 x 24 device pixels drawn into a 32 x 16
  // area.
  const qreal ratio = View ? View->devicePixelRatioF() : 1.0;
  QPixmap pixmap(QSize(qRound(Width * ratio), qRound(Height * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A check box of Size pixels at (X, Y): unchecked (0), checked (1) or partly checked (2).
void DrawCheckBox(QPainter &Painter, const QWidget *View, int X, int Y, int Size, int State)
{
  QStyleOptionButton option;
  option.rect = QRect(X, Y, Size, Size);
  // The same encoding as TZipTreeNode::State: 1 is on, 2 is the partly look, and any other value
  // is off.
  option.state = QStyle::State_Enabled | (State == 1   ? QStyle::State_On
                                          : State == 2 ? QStyle::State_NoChange
                                                       : QStyle::State_Off);
  if (View)
    option.palette = View->palette();
  QStyle *style = View ? View->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &Painter, View);
  // On a dark base the style's frame hardly shows: an empty box would vanish.
  if (option.palette.color(QPalette::Base).lightness() < 128) {
    QColor frame = option.palette.color(QPalette::Text);
    frame.setAlpha(150);
    Painter.setPen(QPen(frame, 1));
    Painter.setBrush(Qt::NoBrush);
    // The half-pixel offset puts the 1-pixel pen on pixel centres, so the frame does not blur
    // across two pixels when antialiasing is on.
    Painter.drawRect(QRectF(X + 0.5, Y + 0.5, Size - 1, Size - 1));
  }
}

// The small padlock of encrypted entries, in the lower right corner of Rect.
void DrawLock(QPainter &Painter, const QRectF &Rect)
{
  // The body takes the right half and the lower 40% of Rect. The shackle is stroked first without
  // a fill, then the filled body is painted over its lower end. For a 16 x 16 rect the body is 8 x
  // 6.4 at (8, 9.6), and the shackle runs from y 5.12 to 12.16, so its bottom lies hidden under
  // the body.
  const qreal w = Rect.width() * 0.5, h = Rect.height() * 0.4;
  const QRectF body(Rect.right() - w, Rect.bottom() - h, w, h);
  Painter.setPen(QPen(QColor(0x60, 0x40, 0x00), Rect.width() / 16.0));
  Painter.setBrush(QColor(0xE8, 0xB0, 0x20));
  QPainterPath shackle;
  shackle.addRoundedRect(QRectF(body.left() + w * 0.2, body.top() - h * 0.7, w * 0.6, h * 1.1),
                         w * 0.3, w * 0.3);
  Painter.setBrush(Qt::NoBrush);
  Painter.drawPath(shackle);
  Painter.setBrush(QColor(0xE8, 0xB0, 0x20));
  Painter.drawRect(body);
}

// The zipper band of compressed entries, down the left half of Rect.
void DrawZipper(QPainter &Painter, const QRectF &Rect)
{
  // Four teeth one step high, with a step of gap between them (i = 0, 2, 4, 6). The teeth at i = 2
  // and 6 shift right by one step, so they alternate. With height 16 the step is 2, the teeth
  // start at y 0, 4, 8 and 12, and each is 3 wide.
  const qreal step = Rect.height() / 8.0;
  const qreal x = Rect.left() + Rect.width() * 0.3;
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(QColor(0x30, 0x60, 0xC0));
  for (int i = 0; i < 8; i += 2)
    Painter.drawRect(QRectF(x + (i % 4 ? step : 0), Rect.top() + i * step, step * 1.5, step));
}

}  // namespace

// Two squares side by side: the check box on the left, the entry symbol on the right. Index % 2
// picks the box, so only unchecked or checked appears here. The rest, Index - Index % 2, is
// compared with TZipFileModel's image kinds.
QPixmap ZipStateImage(int Index, const QWidget *View)
{
  const int size = ScaleForForm(16, View);
  QPixmap pixmap = BlankPixmap(2 * size, size, View);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawCheckBox(painter, View, 0, 0, size, Index % 2);
  const int kind = Index - Index % 2;
  QStyle *style = View ? View->style() : QApplication::style();
  // Folder and link kinds get their own standard icons, and every other kind gets the file icon.
  // The compressed and encrypted kinds add the zipper and lock overlays on top.
  const QStyle::StandardPixmap symbol = kind == TZipFileModel::ikFolder ? QStyle::SP_DirIcon
                                        : kind == TZipFileModel::ikLink ? QStyle::SP_FileLinkIcon
                                                                        : QStyle::SP_FileIcon;
  const QRect place(size, 0, size, size);
  style->standardIcon(symbol, nullptr, View).paint(&painter, place);
  if (kind == TZipFileModel::ikCompressed || kind == TZipFileModel::ikCompressedEncrypted)
    DrawZipper(painter, place);
  if (kind == TZipFileModel::ikEncrypted || kind == TZipFileModel::ikCompressedEncrypted)
    DrawLock(painter, place);
  return pixmap;
}

QPixmap ZipTreeCheckImage(int State, const QWidget *View)
{
  const int size = ScaleForForm(16, View);
  QPixmap pixmap = BlankPixmap(size, size, View);
  QPainter painter(&pixmap);
  DrawCheckBox(painter, View, 0, 0, size, State);
  return pixmap;
}

int ZipListImageLeft(const QWidget *View) { return ScaleForForm(1, View); }

// The text starts after the two-square state image and a small gap. At scale 1 that is 1 + 34 = 35
// pixels, with the image occupying pixels 1 to 32.
int ZipListTextLeft(const QWidget *View) { return ZipListImageLeft(View) + ScaleForForm(34, View); }

// The box sits 2 scaled pixels in and is centred vertically. For an item 20 high and a box 16
// high, the box's top is the item's top + 2.
QRect ZipTreeCheckRect(const QRect &ItemRect, const QWidget *View)
{
  const int size = ScaleForForm(16, View);
  return QRect(ItemRect.left() + ScaleForForm(2, View),
               ItemRect.top() + (ItemRect.height() - size) / 2, size, size);
}

// ---- Tree model ---------------------------------------------------------------------------------

TZipTreeModel::TZipTreeModel(TZipPage &Page, QObject *Parent)
    : QAbstractItemModel(Parent), FPage(Page)
{
}

// Rows and parents are kept in hashes because nodes store no row number. The root gets row 0 and
// no parent entry, so its lookup yields nullptr and parent() returns the invalid index. The
// recursion goes as deep as the folder levels.
void TZipTreeModel::Reset()
{
  beginResetModel();
  FRows.clear();
  FParents.clear();
  std::function<void(TZipTreeNode *)> number = [&](TZipTreeNode *Node) {
    for (size_t i = 0; i < Node->Children.size(); ++i) {
      FRows.insert(Node->Children[i].get(), int(i));
      FParents.insert(Node->Children[i].get(), Node);
      number(Node->Children[i].get());
    }
  };
  if (TZipTreeNode *root = FPage.RootNode()) {
    FRows.insert(root, 0);
    number(root);
  }
  endResetModel();
}

// One dataChanged per sibling group, from the first child to the last, plus one for the root. Only
// StateRole is named, so views need to repaint only the check boxes.
void TZipTreeModel::StatesChanged()
{
  // The states of any node may have changed: every row repaints.
  const TZipTreeNode *root = FPage.RootNode();
  if (!root)
    return;
  const QList<int> roles{StateRole};
  emit dataChanged(index(0, 0), index(0, 0), roles);
  std::function<void(const TZipTreeNode *)> each = [&](const TZipTreeNode *Node) {
    if (Node->Children.empty())
      return;
    emit dataChanged(IndexOf(Node->Children.front().get()), IndexOf(Node->Children.back().get()),
                     roles);
    for (const auto &child : Node->Children)
      each(child.get());
  };
  each(root);
}

// Nodes missing from the cache, such as those of a tree rebuilt but not yet Reset, get an invalid
// index rather than a wrong row.
QModelIndex TZipTreeModel::IndexOf(const TZipTreeNode *Node) const
{
  if (!Node || !FRows.contains(Node))
    return QModelIndex();
  return createIndex(FRows.value(Node), 0, const_cast<TZipTreeNode *>(Node));
}

TZipTreeNode *TZipTreeModel::NodeOf(const QModelIndex &Index)
{
  return Index.isValid() ? static_cast<TZipTreeNode *>(Index.internalPointer()) : nullptr;
}

QModelIndex TZipTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
  if (Column != 0 || Row < 0)
    return QModelIndex();
  // The top level holds only the root, at row 0; below it, rows are positions in Children.
  if (!Parent.isValid()) {
    TZipTreeNode *root = FPage.RootNode();
    return root && Row == 0 ? createIndex(0, 0, root) : QModelIndex();
  }
  const TZipTreeNode *parent = NodeOf(Parent);
  if (size_t(Row) >= parent->Children.size())
    return QModelIndex();
  return createIndex(Row, 0, parent->Children[size_t(Row)].get());
}

QModelIndex TZipTreeModel::parent(const QModelIndex &Child) const
{
  const TZipTreeNode *node = NodeOf(Child);
  return node ? IndexOf(FParents.value(node)) : QModelIndex();
}

int TZipTreeModel::rowCount(const QModelIndex &Parent) const
{
  if (!Parent.isValid())
    return FPage.RootNode() ? 1 : 0;
  if (Parent.column() != 0)
    return 0;
  return int(NodeOf(Parent)->Children.size());
}

int TZipTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant TZipTreeModel::data(const QModelIndex &Index, int Role) const
{
  const TZipTreeNode *node = NodeOf(Index);
  if (!node)
    return QVariant();
  switch (Role) {
    case Qt::DisplayRole:
      return node->Text;
    case StateRole:
      return node->State;
    case NodeRole:
      // The node pointer passes as void*, so a view can reach the page's node without a model
      // lookup.
      return QVariant::fromValue(static_cast<void *>(const_cast<TZipTreeNode *>(node)));
    default:
      return QVariant();
  }
}

// ---- Tree delegate ------------------------------------------------------------------------------

void TZipTreeDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option,
                             const QModelIndex &Index) const
{
  const QWidget *view = Option.widget;
  QStyleOptionViewItem option = Option;
  initStyleOption(&option, Index);
  const QString text = option.text;
  // The style draws background, selection and focus with the text cleared. The check pixmap and
  // the text are then painted by hand so the text starts after the box.
  option.text.clear();
  QStyle *style = view ? view->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, view);  // background, focus
  const QRect check = ZipTreeCheckRect(Option.rect, view);
  Painter->drawPixmap(check.topLeft(),
                      ZipTreeCheckImage(Index.data(TZipTreeModel::StateRole).toInt(), view));
  const QRect textRect(check.right() + 1 + ScaleForForm(4, view), Option.rect.top(),
                       Option.rect.right() - check.right() - ScaleForForm(4, view),
                       Option.rect.height());
  Painter->save();
  Painter->setPen(Option.palette.color(
      Option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
  Painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
  Painter->restore();
}

QSize TZipTreeDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
  const QWidget *view = Option.widget;
  // Matches paint's layout: 2 scaled pixels of margin, 16 for the box and 4 of gap make the 22,
  // plus the text and 4 at the end.
  const int width = ScaleForForm(22, view) +
                    Option.fontMetrics.horizontalAdvance(Index.data(Qt::DisplayRole).toString()) +
                    ScaleForForm(4, view);
  const int height =
      std::max(Option.fontMetrics.height(), ScaleForForm(16, view)) + ScaleForForm(2, view);
  return QSize(width, height);
}

// ---- List delegate ------------------------------------------------------------------------------

void TZipListDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option,
                             const QModelIndex &Index) const
{
  const QWidget *view = Option.widget;
  const bool selected = Option.state & QStyle::State_Selected;
  const TColor row = GetStyledSystemColor(GetStyledColor(scListView, kRow));
  TColor marked = GetStyledSystemColor(GetStyledColor(scButtonPressed, kSelectedRow));
  // The row and marked colours come from the styled list and pressed-button colours, through
  // GetStyledSystemColor.
  QColor font = TColorToQColor(GetStyledSystemColor(clWindowText));
  // A style whose pressed colour is hardly apart from the list's marks rows as its views do.
  if (selected && ColorDistance(marked, row) < 24) {
    marked = QColorToTColor(Option.palette.color(QPalette::Highlight));
    font = Option.palette.color(QPalette::HighlightedText);
  }
  const QColor background = TColorToQColor(selected ? marked : row);
  // A style whose list background is dark keeps its text readable.
  if (qAbs(font.lightness() - background.lightness()) < 90)
    font = background.lightness() < 128 ? Qt::white : Qt::black;
  Painter->save();
  Painter->fillRect(Option.rect, background);
  Painter->setPen(font);
  Painter->setFont(Option.font);
  const QFontMetrics metrics(Option.font);
  const auto width = [&metrics](const QString &Text) { return metrics.horizontalAdvance(Text); };
  const QString text = Index.data(Qt::DisplayRole).toString();
  // Column 0 has the state image 1 scaled pixel in and 1 down, and its text starts at
  // ZipListTextLeft. The text is shortened to the cell width less 40 scaled pixels.
  if (Index.column() == 0) {
    const QVariant image = Index.data(TZipFileModel::StateImageRole);
    if (image.isValid())
      Painter->drawPixmap(Option.rect.left() + ZipListImageLeft(view),
                          Option.rect.top() + ScaleForForm(1, view),
                          ZipStateImage(image.toInt(), view));
    const int left = Option.rect.left() + ZipListTextLeft(view);
    const QString shown =
        ShortenTextToWidth(text, width, Option.rect.width() - ScaleForForm(40, view));
    Painter->drawText(
        QRect(left, Option.rect.top(), Option.rect.right() - left + 1, Option.rect.height()),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
  } else {
    const QString shown =
        ShortenTextToWidth(text, width, Option.rect.width() - ScaleForForm(6, view));
    // The other columns take their alignment from the model when it gives one, else left. They
    // keep a 3-pixel right margin.
    const QVariant align = Index.data(Qt::TextAlignmentRole);
    const int flags = align.isValid() ? align.toInt() : int(Qt::AlignVCenter | Qt::AlignLeft);
    const QRect place = Option.rect.adjusted(0, 0, -ScaleForForm(3, view), 0);
    Painter->drawText(place, flags | Qt::TextSingleLine, shown);
  }
  // The focus frame is drawn only on the first column's cell.
  if (Option.state & QStyle::State_HasFocus && Index.column() == 0) {
    QStyleOptionFocusRect focus;
    focus.rect = Option.rect;
    focus.state = Option.state;
    focus.backgroundColor = background;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, Painter, view);
  }
  Painter->restore();
}

QSize TZipListDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
  const QWidget *view = Option.widget;
  const int height =
      std::max(Option.fontMetrics.height(), ScaleForForm(16, view)) + ScaleForForm(2, view);
  const int text = Option.fontMetrics.horizontalAdvance(Index.data(Qt::DisplayRole).toString());
  // Mirrors paint: column 0 adds the image area before the text; every column adds 6 scaled pixels
  // of margin.
  return QSize((Index.column() == 0 ? ZipListTextLeft(view) : 0) + text + ScaleForForm(6, view),
               height);
}

bool TZipListDelegate::editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                                   const QModelIndex &)
{
  // Returning false without calling the base means the delegate handles no mouse or key event, so
  // no editing or check toggling starts from it.
  return false;
}

// ---- The views ----------------------------------------------------------------------------------

bool TZipItemView::event(QEvent *Event)
{
  // F11 and Space are claimed at the shortcut stage, so they arrive as key presses at
  // keyPressEvent and OnKey instead of firing a shortcut elsewhere.
  if (Event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(Event);
    if (key->key() == Qt::Key_F11 || key->key() == Qt::Key_Space) {
      Event->accept();
      return true;
    }
  }
  return QTreeView::event(Event);
}

void TZipItemView::mousePressEvent(QMouseEvent *Event)
{
  // The base runs first, so the current item and the selection already follow the click when
  // OnMousePress sees it.
  QTreeView::mousePressEvent(Event);
  if (OnMousePress)
    OnMousePress(Event);
}

void TZipItemView::mouseMoveEvent(QMouseEvent *Event)
{
  QTreeView::mouseMoveEvent(Event);
  if (OnMouseMove)
    OnMouseMove(Event);
}

void TZipItemView::keyPressEvent(QKeyEvent *Event)
{
  // OnKey returning true consumes the key; otherwise the view's own navigation handles it.
  if (OnKey && OnKey(Event)) {
    Event->accept();
    return;
  }
  QTreeView::keyPressEvent(Event);
}

void TZipItemView::resizeEvent(QResizeEvent *Event)
{
  QTreeView::resizeEvent(Event);
  if (OnResize)
    OnResize();
}

void TZipItemView::updateGeometries()
{
  // With FitColumnToRows, column 0 is as wide as the viewport or as the widest row, whichever is
  // larger. Narrow rows then fill the view, and wide rows get a horizontal scroll bar. The section
  // is resized only when the width differs, before the base lays out the scroll bars.
  if (FitColumnToRows && model() && model()->columnCount() > 0) {
    const int width = std::max(viewport()->width(), sizeHintForColumn(0));
    if (header()->sectionSize(0) != width)
      header()->resizeSection(0, width);
  }
  QTreeView::updateGeometries();
}

bool TZipItemView::viewportEvent(QEvent *Event)
{
  // Leaving the viewport is reported to OnMouseLeave before the base handles the event.
  if (Event->type() == QEvent::Leave && OnMouseLeave)
    OnMouseLeave();
  return QTreeView::viewportEvent(Event);
}
