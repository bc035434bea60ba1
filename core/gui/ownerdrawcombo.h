// A combo box whose items the program draws itself, with an item height of its own: fixed (every
// item ItemHeight() high) or variable (each item as high as the measure handler says).
#pragma once

#include <QComboBox>

#include <functional>

class QPainter;

class TOwnerDrawComboBox : public QComboBox {
  Q_OBJECT

 public:
  enum class TOwnerDrawStyle { Fixed, Variable };

  // How an item is drawn: Selected for the highlighted entry of the open list (and the edit
  // field while the box has the focus), Disabled for a disabled box, InEditField for the item
  // shown in the closed box.
  struct TDrawItemState {
    bool Selected = false;
    bool Disabled = false;
    bool InEditField = false;
  };
  // Draws item Index into Rect. Without a handler the items are drawn as plain text.
  using TDrawItemHandler =
      std::function<void(QPainter &Painter, int Index, const QRect &Rect, const TDrawItemState &State)>;
  // The height of item Index under the variable style.
  using TMeasureItemHandler = std::function<int(int Index)>;

  explicit TOwnerDrawComboBox(QWidget *Parent = nullptr, TOwnerDrawStyle Style = TOwnerDrawStyle::Fixed);

  TOwnerDrawStyle Style() const { return FStyle; }
  void SetStyle(TOwnerDrawStyle Style);
  // The height of the items (under the variable style: of the items the measure handler leaves
  // alone, and of the edit field). At least 1.
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int Height);

  void SetOnDrawItem(TDrawItemHandler Handler);
  void SetOnMeasureItem(TMeasureItemHandler Handler);

  // The height of item Index in the open list.
  int ItemHeightOf(int Index) const;
  void DrawItem(QPainter &Painter, int Index, const QRect &Rect, const TDrawItemState &State) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  QSize WithItemHeight(QSize Hint) const;

  TOwnerDrawStyle FStyle;
  int FItemHeight;
  TDrawItemHandler FOnDrawItem;
  TMeasureItemHandler FOnMeasureItem;
};
