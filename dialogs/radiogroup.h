// A group box of radio buttons made from a list of texts, one of which is chosen (ItemIndex).
// The items fill the columns from top to bottom: with N items in C columns, each column holds
// (N + C - 1) / C items. GUI thread only.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget *Parent = nullptr);

  // Replaces the items; none is chosen afterwards.
  void SetItems(const QStringList &Items);
  QStringList Items() const;
  int Count() const { return int(FButtons.size()); }

  // The chosen item, -1 for none. Setting it outside 0..Count-1 clears the choice. Setting it
  // does not emit ItemClicked.
  int ItemIndex() const;
  void SetItemIndex(int Index);

  int Columns() const { return FColumns; }
  void SetColumns(int Value);

  // The radio button of item Index, or nullptr.
  QRadioButton *Button(int Index) const;
  // The grid the buttons sit in (column 0 and on); callers may put controls into further
  // columns.
  QGridLayout *Grid() const { return FGrid; }

 signals:
  // The user chose item Index (by mouse or keyboard).
  void ItemClicked(int Index);

 private:
  void Arrange();

  QGridLayout *FGrid;
  QButtonGroup *FGroup;
  QList<QRadioButton *> FButtons;
  int FColumns = 1;
};
