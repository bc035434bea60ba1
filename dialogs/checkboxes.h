// Two controls with check boxes:
//
//   TCheckComboBox  a drop-down box whose list items carry check boxes. A click on an item or
//                   the space bar in the open list toggles the item and the list stays open;
//                   Enter, Escape or a click outside close it. The closed box shows the short
//                   names of the checked items joined by "," (the weekdays or days of a
//                   schedule), its tool tip the long names.
//   TCheckGroupBox  a group box whose caption is a check box that enables or disables every
//                   control in the group, also those added later.
//
// GUI thread only.
#pragma once

#include "core/gui/ownerdrawcombo.h"
#include "core/gui/styles.h"

#include <QGroupBox>
#include <QPointer>
#include <QString>

#include <bitset>
#include <cstdint>
#include <functional>

class QAbstractItemView;

// Item indexes 0 .. 255.
using TSelected = std::bitset<256>;

class TCheckComboBox : public TOwnerDrawComboBox {
  Q_OBJECT

 public:
  // clSkyBlue of the class library: the closed box's colour while it has the focus.
  static constexpr TColor clSkyBlue = 0xF0CAA6;

  explicit TCheckComboBox(QWidget *Parent = nullptr);

  // Items are texts "long name|short name": the list and the tool tip show the long name, the
  // closed box the short name; a text without "|" is both. An item is checked exactly when its
  // Qt::CheckStateRole is Qt::Checked (items added with addItem start unchecked); every routine
  // here reads it by that one rule.

  // Forgets the open list it watches, so that the list is watched afresh when next shown (a
  // dialog may call it each time it is shown; the list is never watched twice).
  void Init();

  // Ignored outside 0 .. count()-1; stores the state, repaints and calls OnCheckClick.
  void SetChecked(int Index, bool Checked);
  // Appends Value with the state Checked; returns its index.
  int AddChecked(const QString &Value, bool Checked);
  // False outside the range.
  bool IsChecked(int Index) const;
  // Sets every item (no OnCheckClick).
  void CheckAll(bool Checked);
  // The long and the short name of an item; empty text outside the range.
  QString GetLongString(int Index) const;
  QString GetShortString(int Index) const;

  // The number of checked items, after the texts are brought up to date (which checks the
  // default item when the last count was 0).
  int CheckedCount();
  // The text the closed box shows: the fixed text (Caption) when set, else the short names of
  // the checked items joined by ","; with one blank in front. Brings the texts up to date.
  QString ClosedText();

  // The checked items below min(count(), 256). Reading changes nothing. Writing a set equal to
  // the current one does nothing; otherwise each of these items is checked exactly when its
  // index is in the set, and the closed box is repainted.
  TSelected SelectedIndexes() const;
  void SetSelectedIndexes(const TSelected &Value);
  // Bit i for item i of the first min(count(), 32) items. Reading changes nothing. Writing sets
  // each of those items checked exactly when its bit is set (items from 32 on keep their state)
  // and repaints.
  uint32_t Selected() const;
  void SetSelected(uint32_t Value);

  // A fixed text of the closed box (empty: the short names).
  QString Caption() const { return FFixedText; }
  void SetCaption(const QString &Value);
  // The tool tip is HintPrefix followed by the checked items' long names joined by ",".
  QString HintPrefix() const { return FHintPrefix; }
  void SetHintPrefix(const QString &Value);
  // The item checked automatically when none is (-1: none). Writing unchecks the item of the
  // previous default index.
  int DefaultIndex() const { return FDefaultIndex; }
  void SetDefaultIndex(int Value);
  // The closed box's colours with and without the focus (while the start style is active).
  TColor ColorFocus() const { return FColorFocus; }
  void SetColorFocus(TColor Value);
  TColor ColorNotFocus() const { return FColorNotFocus; }
  void SetColorNotFocus(TColor Value);

  // Runs after SetChecked, and so after each toggle by the user. The box itself sends no other
  // notification for a toggle (its current index does not change).
  std::function<void(TCheckComboBox *Sender)> OnCheckClick;

  void showPopup() override;
  void hidePopup() override;

 protected:
  void paintEvent(QPaintEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void WatchList();
  void Toggle(int Index);
  // Marks the texts for recalculation and repaints the closed box.
  void TextsChanged();
  void RecalcText();
  void SetState(int Index, bool Checked);
  // Sets items 0 .. Count-1 to Checked(index), counts the checked ones and repaints.
  void SetFirstStates(int Count, const std::function<bool(int Index)> &Checked);
  void DrawListItem(QPainter &Painter, int Index, const QRect &Rect, const TDrawItemState &State);

  QPointer<QAbstractItemView> FListView;  // the list being watched, nullptr until first shown
  TColor FColorFocus = clSkyBlue;
  TColor FColorNotFocus = clInfoBk;
  int FDefaultIndex = -1;
  int FCheckedCount = 0;
  QString FFixedText;
  QString FHintPrefix;
  QString FShortText;  // the joined short names
  bool FCalcText = true;
};

class TCheckGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  // Unchecked after creation, so its controls start disabled.
  explicit TCheckGroupBox(QWidget *Parent = nullptr);

  // The caption beside the check box.
  QString Caption() const { return title(); }
  void SetCaption(const QString &Value);
  // Checked: the controls of the group are enabled (those disabled on their own stay so);
  // unchecked: all of them are disabled, also controls added while it is unchecked.
  bool Checked() const { return isChecked(); }
  void SetChecked(bool Value) { setChecked(Value); }

  // Runs whenever the check changes, by the user or by SetChecked.
  std::function<void(TCheckGroupBox *Sender)> OnCheckClick;
};
