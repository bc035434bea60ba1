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
#include "program/gui/dialogprompts.h"
#include "restore/mainform.h"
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
    Painter.drawRect(QRectF(X + 0.5, Y + 0.5, Size - 1, Size - 1));
  }
}

// The small padlock of encrypted entries, in the lower right corner of Rect.
void DrawLock(QPainter &Painter, const QRectF &Rect)
{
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
  const qreal step = Rect.height() / 8.0;
  const qreal x = Rect.left() + Rect.width() * 0.3;
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(QColor(0x30, 0x60, 0xC0));
  for (int i = 0; i < 8; i += 2)
    Painter.drawRect(QRectF(x + (i % 4 ? step : 0), Rect.top() + i * step, step * 1.5, step));
}

}  // namespace

QPixmap ZipStateImage(int Index, const QWidget *View)
{
  const int size = ScaleForForm(16, View);
  QPixmap pixmap = BlankPixmap(2 * size, size, View);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawCheckBox(painter, View, 0, 0, size, Index % 2);
  const int kind = Index - Index % 2;
  QStyle *style = View ? View->style() : QApplication::style();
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

int ZipListTextLeft(const QWidget *View) { return ZipListImageLeft(View) + ScaleForForm(34, View); }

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
    const QVariant align = Index.data(Qt::TextAlignmentRole);
    const int flags = align.isValid() ? align.toInt() : int(Qt::AlignVCenter | Qt::AlignLeft);
    const QRect place = Option.rect.adjusted(0, 0, -ScaleForForm(3, view), 0);
    Painter->drawText(place, flags | Qt::TextSingleLine, shown);
  }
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
  return QSize((Index.column() == 0 ? ZipListTextLeft(view) : 0) + text + ScaleForForm(6, view),
               height);
}

bool TZipListDelegate::editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                                   const QModelIndex &)
{
  return false;
}

// ---- The views ----------------------------------------------------------------------------------

bool TZipItemView::event(QEvent *Event)
{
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

bool TZipItemView::viewportEvent(QEvent *Event)
{
  if (Event->type() == QEvent::Leave && OnMouseLeave)
    OnMouseLeave();
  return QTreeView::viewportEvent(Event);
}

// ---- The window's zip page ----------------------------------------------------------------------

void TMainForm::SetZipListModel() { lvFiles->setModel(new TZipFileModel(*Zip, this)); }

void TMainForm::ConnectZipPage()
{
  Zip->OnTreeReset = [this] {
    ZipTreeModel->Reset();
    const QModelIndex root = ZipTreeModel->index(0, 0);
    tvFiles->expand(root);
    // The page shows the root's files after every opening.
    FTreeFollows = false;
    tvFiles->setCurrentIndex(root);
    FTreeFollows = true;
    lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  };
  Zip->OnTreeStatesChanged = [this] { ZipTreeModel->StatesChanged(); };
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &Current) {
            // Moving through the tree by keys shows each folder's files too.
            TZipTreeNode *node = TZipTreeModel::NodeOf(Current);
            if (!FTreeFollows || !node || node == Zip->SelectedNode())
              return;
            Zip->SetSelectedNode(node);
            FillZipFileList();
            ShowZipCounts();
          });
  tvFiles->OnMousePress = [this](QMouseEvent *Event) { tvFilesMouseDown(Event); };
  tvFiles->OnKey = [this](QKeyEvent *Event) { return tvFilesKeyDown(Event); };
  lvFiles->OnMousePress = [this](QMouseEvent *Event) { lvFilesMouseDown(Event); };
  lvFiles->OnKey = [this](QKeyEvent *Event) { return lvFilesKeyDown(Event); };
  lvFiles->OnMouseMove = [this](QMouseEvent *Event) { lvFilesMouseMove(Event); };
  lvFiles->OnMouseLeave = [this] { lvFilesMouseLeave(); };
  lvFiles->OnResize = [this] { AdjustZipListLayout(); };
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvFilesColumnClick);
  connect(VSplitter, &QSplitter::splitterMoved, this, &TMainForm::AdjustZipListLayout);
  connect(btSelAll, &QPushButton::clicked, this, [this] { SelectAllZipEntries(true); });
  connect(btSelNone, &QPushButton::clicked, this, [this] { SelectAllZipEntries(false); });
  connect(btReload, &QPushButton::clicked, this, &TMainForm::btReloadClick);
  connect(btZipOpen, &QPushButton::clicked, this, &TMainForm::btZipOpenClick);
  connect(bbExpand, &QToolButton::clicked, this, &TMainForm::bbExpandClick);
  connect(bbCollaps, &QToolButton::clicked, this, &TMainForm::bbCollapsClick);
  connect(bbArchive, &QToolButton::clicked, this, &TMainForm::bbArchiveClick);
  connect(rbZipFile, &QRadioButton::clicked, this, &TMainForm::rbZipFileClick);
  connect(rbZipDir, &QRadioButton::clicked, this, &TMainForm::rbZipDirClick);
  connect(edZipArchive, qOverload<int>(&QComboBox::activated), this,
          &TMainForm::edZipArchiveCloseUp);
}

bool TMainForm::ZipLoaded() const { return Zip->RootNode() != nullptr; }

void TMainForm::UpdateZipButtons()
{
  const bool loaded = ZipLoaded();
  for (QWidget *button :
       std::initializer_list<QWidget *>{btSelNone, btSelAll, btReload, bbExpand, bbCollaps})
    button->setEnabled(loaded);
  btZipOpen->setEnabled(loaded && bool(ExtractForViewing));
}

bool TMainForm::SelectZipArchive(bool PerDir)
{
  const QString title = PerDir ? _("Select zip archive in root folder for restore")
                               : _("Select zip archive for restore");
  const QString text = edZipArchive->currentText();
  QString folder, name;
  if (text.isEmpty()) {
    folder = Start.Source.isEmpty() ? UserPath : Start.Source;
  } else {
    const QFileInfo info(text);
    folder = info.path();
    name = info.fileName();
  }
  QFileDialog dialog(
      this, title, folder,
      _("Zip archives") + QStringLiteral(" (*.zip);;") + _("all") + QStringLiteral(" (*)"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("zip"));
  if (!name.isEmpty())
    dialog.selectFile(name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    edZipArchive->setEditText(folder);
    return false;
  }
  const QString file = dialog.selectedFiles().constFirst();
  AddToComboHistory(edZipArchive, file);
  OpenZipArchive(file);
  ZipDirMode = PerDir;
  return true;
}

void TMainForm::rbZipFileClick()
{
  if (isVisible() && ZipDirMode && !SelectZipArchive(false))
    rbZipDir->setChecked(true);
}

void TMainForm::rbZipDirClick()
{
  if (isVisible() && !ZipDirMode && !SelectZipArchive(true))
    rbZipFile->setChecked(true);
}

void TMainForm::bbArchiveClick() { SelectZipArchive(ZipDirMode); }

void TMainForm::btReloadClick() { OpenZipArchive(edZipArchive->currentText()); }

void TMainForm::edZipArchiveCloseUp(int Index) { OpenZipArchive(edZipArchive->itemText(Index)); }

void TMainForm::bbExpandClick() { tvFiles->expandAll(); }

void TMainForm::bbCollapsClick()
{
  tvFiles->collapseAll();
  tvFiles->expand(ZipTreeModel->index(0, 0));
}

bool TMainForm::OpenZipArchive(const QString &FileName)
{
  // The status window lets events through while reading: a second opening waits for no one.
  // A running restore holds the page's list: it is not replaced under it.
  if (FZipReading || Runner->Running())
    return false;
  FZipReading = true;
  lvFilesMouseLeave();
  const bool done = Zip->OpenZipArchive(FileName, rbZipDir->isChecked());
  FZipReading = false;
  ShowZipCounts();
  UpdateZipButtons();
  UpdateRestoreButton();
  return done;
}

void TMainForm::ShowZipCounts()
{
  lbCount->setText(ZipLoaded() ? Zip->ZipCountsText() : QString());
}

void TMainForm::FillZipFileList()
{
  FLastFileIndex = -1;
  Zip->FillZipFileList();
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
}

void TMainForm::SelectAllZipEntries(bool Value)
{
  Zip->SelectAllZipEntries(Value);
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  ShowZipCounts();
}

void TMainForm::ToggleTreeNode(TZipTreeNode *Node)
{
  if (Node)
    Zip->ToggleTreeNode(Node);
}

void TMainForm::tvFilesMouseDown(QMouseEvent *Event)
{
  const QModelIndex current = tvFiles->currentIndex();
  TZipTreeNode *node = TZipTreeModel::NodeOf(current);
  if (!node)
    return;
  const QRect check = ZipTreeCheckRect(tvFiles->visualRect(current), tvFiles);
  if (Event->button() == Qt::LeftButton && check.contains(Event->position().toPoint()))
    ToggleTreeNode(node);
  Zip->SetSelectedNode(node);
  FillZipFileList();
  ShowZipCounts();
}

bool TMainForm::tvFilesKeyDown(QKeyEvent *Event)
{
  TZipTreeNode *node = TZipTreeModel::NodeOf(tvFiles->currentIndex());
  const bool plain =
      !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  if (Event->key() == Qt::Key_Space && plain) {
    if (node) {
      ToggleTreeNode(node);
      Zip->SetSelectedNode(node);
      FillZipFileList();
      ShowZipCounts();
    }
    return true;
  }
  if (Event->key() == Qt::Key_F11 && node) {
    MessageDialog(_("Subdirectory") + QStringLiteral(": ") + node->Text + QStringLiteral(" - ") +
                      (node->State != 0 ? _("All files selected!") : _("No files selected!")),
                  mdtCustom);
    return true;
  }
  return false;
}

void TMainForm::lvFilesMouseDown(QMouseEvent *Event)
{
  if (Event->button() != Qt::LeftButton)
    return;
  const QPoint pos = Event->position().toPoint();
  const QModelIndex index = lvFiles->indexAt(pos);
  if (!index.isValid())
    return;
  const int rowLeft = lvFiles->visualRect(index.siblingAtColumn(0)).left();
  if (pos.x() - rowLeft >= ZipListTextLeft(lvFiles))
    return;
  Zip->ToggleZipFileSelection(index.row());
  ShowZipCounts();
  lvFiles->viewport()->update();
}

bool TMainForm::lvFilesKeyDown(QKeyEvent *Event)
{
  const QModelIndex current = lvFiles->currentIndex();
  const bool plain =
      !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  if (Event->key() == Qt::Key_Space && plain) {
    if (current.isValid()) {
      Zip->ToggleZipFileSelection(current.row());
      ShowZipCounts();
      lvFiles->viewport()->update();
    }
    return true;
  }
  if (Event->key() == Qt::Key_F11 && current.isValid() && current.row() < Zip->FileIndex().size()) {
    const int entry = Zip->FileIndex()[current.row()];
    MessageDialog(_("File") + QStringLiteral(": ") + Zip->List().Strings(entry) +
                      QStringLiteral(" - ") +
                      (Zip->List().GetSelected(entry) ? _("Selected!") : _("Not selected!")),
                  mdtCustom);
    return true;
  }
  return false;
}

void TMainForm::lvFilesMouseMove(QMouseEvent *Event)
{
  const QModelIndex index = lvFiles->indexAt(Event->position().toPoint());
  if (!index.isValid() || index.row() >= Zip->FileIndex().size()) {
    lvFilesMouseLeave();
    return;
  }
  // A hint shows only from the second move over the same entry on.
  const int entry = Zip->FileIndex()[index.row()];
  if (entry != FLastFileIndex) {
    lvFilesMouseLeave();
    FLastFileIndex = entry;
    return;
  }
  const TFileTransferInfo &info = Zip->List().GetFileTransferInfo(entry);
  if (info.FType != ftFile) {
    lvFilesMouseLeave();
    return;
  }
  const QString text = _("Restore to: ") + CombinePath(cbTarget->currentText(), info.FDest);
  if (FFileHint == text)
    return;
  const QRect row = lvFiles->visualRect(index.siblingAtColumn(0));
  QPoint point = lvFiles->viewport()->mapToGlobal(
      QPoint(row.left() + lvFiles->fontMetrics().horizontalAdvance(text) / 2, row.bottom()));
  if (const QScreen *screen = lvFiles->screen();
      screen && point.y() > screen->geometry().center().y())
    point.ry() += row.height();
  FFileHint = text;
  QToolTip::showText(point, text, lvFiles->viewport());
}

void TMainForm::lvFilesMouseLeave()
{
  if (FFileHint.isEmpty())
    return;
  FFileHint.clear();
  QToolTip::hideText();
}

void TMainForm::lvFilesColumnClick(int Column)
{
  if (!Zip->FileIndex().isEmpty()) {
    Zip->ColumnClick(Column);
    lvFiles->viewport()->update();
  }
  // The header flips its arrow by itself: it shows the page's order.
  lvFiles->header()->setSortIndicator(Zip->Column(),
                                      Zip->Reverse() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMainForm::AdjustZipListLayout()
{
  QHeaderView *header = lvFiles->header();
  if (header->count() < 3)
    return;
  // The date column as designed, or as wide as the locale's date and time need.
  const QString sample = TZipFileModel::DateText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)));
  const int date =
      std::max(ScaleForForm(120, this),
               lvFiles->fontMetrics().horizontalAdvance(sample) + ScaleForForm(8, this));
  const int size = ScaleForForm(70, this);
  header->resizeSection(1, date);
  header->resizeSection(2, size);
  header->resizeSection(0, std::max(ScaleForForm(100, this),
                                    lvFiles->width() - date - size - ScaleForForm(25, this)));
}

void TMainForm::btZipOpenClick()
{
  if (!ExtractForViewing)
    return;
  QModelIndex current = lvFiles->currentIndex();
  const QModelIndexList rows = lvFiles->selectionModel()->selectedRows();
  if (!lvFiles->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    current = rows.isEmpty() ? QModelIndex() : rows.first();
  const int row = current.isValid() ? current.row() : -1;
  const int index = row >= 0 && row < Zip->FileIndex().size() ? Zip->FileIndex()[row] : -1;
  if (!Zip->List().IsValidIndex(index))
    return;
  const QString folder = TOpenSelectedFile::MakeCopyFolder();
  if (folder.isEmpty()) {
    ErrorDialog(SystemErrorMessage(uint32_t(errno)));
    return;
  }
  QString fileName;
  if (!ExtractForViewing(Zip->List(), index, folder, Zip->CryptPwd(), Zip->KeyMode(), fileName))
    return;
  const TOpenSelectedFile::TResult result = Opener.OpenExtracted(fileName);
  if (result.Outcome == TOpenSelectedFile::ooError)
    ErrorDialog(result.Message);
}
