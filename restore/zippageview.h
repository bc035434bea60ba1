// The views of the zip page: the folder tree over TZipPage's nodes (a small item model and a
// delegate that draws each node's check image), the file list's owner drawing (state image with
// check box and file kind, shortened texts), the pictures of both, and the two view classes that
// hand mouse presses and keys to the window after the view has taken its part.
//
// Drawing and hit tests take their distances from the same routines (ZipListTextLeft,
// ZipTreeCheckRect), scaled with the form's pixels per inch as everything else, so a click
// lands where the check box is drawn at any scale.
#pragma once

#include "restore/zippage.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <memory>

// A state image of the file list (32 x 16 scaled: the check box, then the kind's symbol; Index as
// TZipFileModel::StateImageRole gives it: 0 plain file, 2 link, 4 compressed, 6 encrypted, 8
// compressed and encrypted, 10 folder, one higher selected) and a
// check image of the tree (16 x 16 scaled; State 0 none, 1 all, 2 partly), drawn in View's
// style and at its device pixel ratio.
QPixmap ZipStateImage(int Index, const QWidget *View);
QPixmap ZipTreeCheckImage(int State, const QWidget *View);

// The file list's distances in View's pixels: the state image's left edge in a row and the
// caption's left edge, which is also the end of the check-box area a click toggles in.
int ZipListImageLeft(const QWidget *View);
int ZipListTextLeft(const QWidget *View);
// The tree's check image inside an item rectangle.
QRect ZipTreeCheckRect(const QRect &ItemRect, const QWidget *View);

// The folder tree as an item model: one row per node, the node's text, its state as the
// check image (StateRole) and its node (NodeRole). Reset() after the page rebuilt its
// tree; StatesChanged() after node states changed.
class TZipTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  static constexpr int NodeRole = Qt::UserRole + 1;
  static constexpr int StateRole = Qt::UserRole + 2;

  explicit TZipTreeModel(TZipPage &Page, QObject *Parent = nullptr);

  void Reset();
  void StatesChanged();
  QModelIndex IndexOf(const TZipTreeNode *Node) const;
  static TZipTreeNode *NodeOf(const QModelIndex &Index);

  QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &Child) const override;
  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;

 private:
  TZipPage &FPage;
  // A node's row under its parent and its parent, taken when the tree is reset (the view may
  // ask for parents while the page's old tree is already gone).
  QHash<const TZipTreeNode *, int> FRows;
  QHash<const TZipTreeNode *, TZipTreeNode *> FParents;
};

// Draws a tree node: its check image at ZipTreeCheckRect, the text after it.
class TZipTreeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
             const QModelIndex &Index) const override;
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
};

// Draws the rows of the file list from the list model (TZipFileModel): the row's background (the
// style's colours, sky blue and white by default), in the name column the state image and the
// caption shortened with "...", in the others the date and size texts shortened the same way.
class TZipListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
             const QModelIndex &Index) const override;
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
  // Clicks act through the window's hit test, never through the check state of the model.
  bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                   const QModelIndex &Index) override;
};

// A tree view that tells the window about mouse presses (after the view has moved its current
// item) and keys (before the view sees them: a handled key goes no further). F11 and Space
// reach the view even where a window shortcut claims them.
class TZipItemView : public QTreeView {
  Q_OBJECT

 public:
  using QTreeView::QTreeView;
  std::function<void(QMouseEvent *Event)> OnMousePress;
  std::function<bool(QKeyEvent *Event)> OnKey;
  std::function<void(QMouseEvent *Event)> OnMouseMove;
  std::function<void()> OnMouseLeave;
  std::function<void()> OnResize;
  // The first column is as wide as the widest shown row and at least as wide as the view: no
  // row is cut (the view scrolls sideways) and a click anywhere on a row reaches it.
  bool FitColumnToRows = false;

 protected:
  void updateGeometries() override;
  void resizeEvent(QResizeEvent *Event) override;
  bool event(QEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  bool viewportEvent(QEvent *Event) override;
};
