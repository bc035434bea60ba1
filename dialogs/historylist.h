// Lists of recent entries (servers, user names, subjects, folders) for the dialogs and forms:
//
//   THistoryList    a list with a maximum length that puts the latest entry on top, keeps itself in
//                   an INI section and can mirror its entries as numbered items into menus and
//                   into an outside string list;
//   THistoryCombo   an editable combo box whose drop-down list is such a history: what the user
//                   typed is added when the control is left, and the history is saved when the
//                   combo is destroyed;
//   the combo-history routines (LoadComboHistory, SaveComboHistory, AddToComboHistory, ...) that
//   keep the items of any combo box as a history in an INI section.
//
// INI layout of THistoryList and THistoryCombo: one key per entry, "History" followed by the
// entry's index (0 for the newest), in list order. An entry that is a single blank is stored as
// "?" and read back as a single blank; empty values are skipped when reading.
//
// Entries are compared without regard to case. GUI thread only.
#pragma once

#include "core/inifile.h"

#include <QComboBox>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringListModel>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QPainter;

// ---- Entries with attached objects ----------------------------------------------------------

// The object a program attaches to an entry of a list (a group, an account, ...). The list holds
// a reference; an object is released when the last list or owner that holds it lets it go.
using TEntryObject = std::shared_ptr<void>;

// One entry of a list of texts with attached objects.
struct TStringItem {
  QString Text;
  TEntryObject Object;

  bool operator==(const TStringItem &Other) const = default;
};
using TStringItems = QList<TStringItem>;

// The texts of Items, in order.
QStringList ItemTexts(const TStringItems &Items);
// Entries without objects for the texts of Strings.
TStringItems ItemsFromTexts(const QStringList &Strings);
// Lets go of the object of every entry of List (the entry keeps its text and then has no
// object): an object that no other list or owner holds is destroyed. A window calls it when it
// closes, for the objects (tasks, accounts, ...) it attached to its list's entries.
void FreeListObjects(TStringItems &List);

// ---- THistoryList ---------------------------------------------------------------------------

class THistoryList : public QObject {
  Q_OBJECT

 public:
  // A click on a mirrored menu item: Sender is the mirrored menu, MenuText the entry.
  using TListMenuEvent = std::function<void(QObject *Sender, const QString &MenuText)>;
  // The same by the entry's index (0-based).
  using TListMenuEventIndex = std::function<void(QObject *Sender, int Index)>;
  // Owner drawing of a mirrored item into Rect of Canvas; Selected while it is highlighted.
  using TMenuDrawItemEvent =
      std::function<void(QAction *Item, QPainter &Canvas, const QRect &Rect, bool Selected)>;
  // Owner measuring of a mirrored item: Width and Height come in with the style's size of the
  // item; Canvas has the menu's font.
  using TMenuMeasureItemEvent =
      std::function<void(QAction *Item, QPainter &Canvas, int &Width, int &Height)>;

  static constexpr int DefaultMaxLen = 15;
  static constexpr int MaxMaxLen = 100;

  explicit THistoryList(QObject *Parent = nullptr);
  // Removes the mirrored items from the menus (the outside list keeps its entries).
  ~THistoryList() override;

  // ---- The entries
  int Count() const { return int(FItems.size()); }
  QString Strings(int Index) const { return FItems.at(Index).Text; }
  TEntryObject Objects(int Index) const { return FItems.at(Index).Object; }
  const TStringItems &Items() const { return FItems; }
  QStringList Texts() const { return ItemTexts(FItems); }
  // The index of the entry equal to S without regard to case, else -1.
  int IndexOf(const QString &S) const;

  // Puts S (with AObject) on top: an empty S is ignored; an entry equal to S is removed first;
  // the last entry is dropped when the list then holds more than MaxLen. Menus and outside list
  // are rebuilt.
  void AddString(const QString &S);
  void AddStringObject(const QString &S, TEntryObject AObject);
  // Removes the entry equal to S, if there is one; menus and outside list are rebuilt.
  void RemString(const QString &S);
  // Removes the mirrored menu items and the entries appended to the outside list, then empties
  // the list.
  void ClearAll();
  // Checks the menu item of the entry S. True when S is an entry (also without a menu).
  bool SelectMenuItem(const QString &S);

  // Empties the list and takes the first MaxLen entries of AList; the mirrors are rebuilt.
  void AssignList(const QStringList &AList);
  void AssignList(const TStringItems &AList);

  // Opens IniName for writing (other content kept), stores the list and writes the file at once;
  // raises EWriteError when the file cannot be written.
  void SaveToIni(const QString &IniName, const QString &IniSection, bool Erase) const;
  // With Erase the section is erased first; without, its other keys stay and only the keys
  // "History<n>" beyond the list are removed (they would come back as entries). Then every
  // entry i is written under "History" + i, a single blank as "?". The list is not changed.
  void SaveToIni(TUnicodeIniFile &IniFile, const QString &IniSection, bool Erase) const;
  // Loads the list from IniName (a missing file gives an empty list).
  void LoadFromIni(const QString &IniName, const QString &IniSection);
  // Empties the list and appends the non-empty values of "History0" .. "History<MaxLen-1>" in
  // order, "?" read as a single blank; the mirrors are rebuilt.
  void LoadFromIni(const TUnicodeIniFile &IniFile, const QString &IniSection);

  // ---- Properties
  // The maximum number of entries, 1..100 (default 15). Other values are ignored; a smaller
  // maximum drops entries from the end.
  int MaxLen() const { return FMaxLen; }
  void SetMaxLen(int Value);

  // The menu whose items mirror the list: the items are appended after the menu's own items
  // (MenuSizeBefore), behind a separator when the menu had items before.
  QMenu *Menu() const { return FMenu; }
  void SetMenu(QMenu *Value);
  // A second menu that shows the same mirrored items (with the separator). The list owns the
  // whole content of this menu: it is cleared at every rebuild.
  QMenu *Menu2() const { return FMenu2; }
  void SetMenu2(QMenu *Value);
  // An outside list that gets the entries appended after its own rows (ListSizeBefore).
  QStringListModel *StrList() const { return FList; }
  void SetStrList(QStringListModel *Value);

  // "&" in entries act as mnemonics in the menu items (default true); off, they show as "&".
  bool ShowHotKeys() const { return FShowHotKeys; }
  void SetShowHotKeys(bool Value);
  // The mirrored items are exclusive radio items and the remembered entry stays checked across
  // rebuilds (default false).
  bool RadioMenu() const { return FRadioMenu; }
  void SetRadioMenu(bool Value);

  const TListMenuEvent &OnAutoItemClick() const { return FOnAutoItemClick; }
  void SetOnAutoItemClick(TListMenuEvent Handler) { FOnAutoItemClick = std::move(Handler); }
  const TListMenuEventIndex &OnAutoItemClickIndex() const { return FOnAutoItemClickIndex; }
  void SetOnAutoItemClickIndex(TListMenuEventIndex Handler)
  {
    FOnAutoItemClickIndex = std::move(Handler);
  }
  // With a draw handler the mirrored items are drawn by it (set it before the items are built).
  const TMenuDrawItemEvent &OnAutoDrawItem() const { return FOnAutoDrawItem; }
  void SetOnAutoDrawItem(TMenuDrawItemEvent Handler);
  const TMenuMeasureItemEvent &OnAutoMeasureItem() const { return FOnAutoMeasureItem; }
  void SetOnAutoMeasureItem(TMenuMeasureItemEvent Handler);

  // 1 when a separator stands in front of the mirrored items, else 0.
  int SeparatorCount() const { return FSeparatorCount; }
  int MenuSizeBefore() const { return FMenuSizeBefore; }
  int ListSizeBefore() const { return FListSizeBefore; }
  // The entry whose menu item was checked when the items were last removed.
  QString CheckedItem() const { return FCheckedItem; }
  // The mirrored menu items, one per entry, in list order (without the separator).
  QList<QAction *> MenuItems() const;

  // The caption of the mirrored item of entry Index: "%1x %s" for Index < 15, "%2x %s" from 15
  // on, with the number Index + 1 in hexadecimal ("1" .. "F", "10", ...).
  static QString MenuCaption(int Index, const QString &Entry, bool ShowHotKeys);

  // The click handler of the mirrored items: checks the item, reads the number in front of its
  // caption and reports entry number - 1 to OnAutoItemClick, else to OnAutoItemClickIndex.
  virtual void MenuItemClick(QObject *Sender);

 private:
  void AddMenuItems();
  void RemoveMenuItems();
  void RebuildMenuItems();
  void RemoveListEntries();
  void AddListEntries();
  void RefreshMirrors();
  void InsertTop(const QString &S, TEntryObject AObject);

  TStringItems FItems;
  QPointer<QMenu> FMenu;
  QPointer<QMenu> FMenu2;
  QPointer<QStringListModel> FList;
  int FSeparatorCount = 0;
  int FListSizeBefore = 0;
  int FMenuSizeBefore = 0;
  // The mirrored items of FMenu (separator first when there is one); owned by the list.
  QList<QPointer<QAction>> FMenuActions;
  QActionGroup *FRadioGroup;
  TListMenuEvent FOnAutoItemClick;
  TListMenuEventIndex FOnAutoItemClickIndex;
  TMenuDrawItemEvent FOnAutoDrawItem;
  TMenuMeasureItemEvent FOnAutoMeasureItem;
  bool FShowHotKeys = true;
  bool FRadioMenu = false;
  QString FCheckedItem;
  int FMaxLen = DefaultMaxLen;
};

// ---- Combo box styles -----------------------------------------------------------------------

// csDropDown: an edit field with a drop-down button and list. csSimple: an edit field alone,
// without drop-down button and without list.
enum TComboBoxStyle { csDropDown, csSimple };

// Gives an editable combo box one of the two styles (the style of a combo box that was never
// set is csDropDown).
void SetComboBoxStyle(QComboBox *Combo, TComboBoxStyle Style);
TComboBoxStyle ComboBoxStyle(const QComboBox *Combo);

// ---- THistoryCombo --------------------------------------------------------------------------

class THistoryCombo : public QComboBox {
  Q_OBJECT

 public:
  // AutoUpdate on, EraseSection off, no INI file, an empty history; editable, csSimple.
  explicit THistoryCombo(QWidget *Parent = nullptr);
  // With IniFileName and IniSection both set, the history is saved there (with EraseSection);
  // a write failure is reported as a warning on standard error.
  ~THistoryCombo() override;

  // Run once the properties are set (what a form does after building itself): with IniFileName
  // and IniSection both set, the history is loaded from there and shown.
  void Loaded();

  // Stores both names; when the file exists and the section is not empty, loads the history
  // and shows it.
  void LoadFromIni(const QString &IniName, const QString &IniSection);
  // Loads the history from an open INI file and shows it (the names are not stored).
  void LoadFromIni(const TUnicodeIniFile &IniFile, const QString &IniSection);
  void SaveToIni(TUnicodeIniFile &IniFile, const QString &IniSection, bool Erase) const;

  // The history operations, each followed by UpdateList.
  void AssignList(const QStringList &AList);
  void AddItem(const QString &S);
  void AddItemObject(const QString &S, TEntryObject AObject);
  void DeleteItem(const QString &S);
  // The index of the first entry that begins with AText (without regard to case), else -1.
  int FindItem(const QString &AText) const;
  // The combo's items become the history's entries (the edit text stays); csSimple when there
  // are no entries or ReadOnly is set, else csDropDown.
  void UpdateList();

  THistoryList *HistoryList() const { return FHistoryList; }

  // A read-only combo shows its text without drop-down list and cannot be edited.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The text differs from the one the control had when it was entered (without regard to case);
  // set when the control is left.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // Add the text to the history when the control is left (default true).
  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool Value) { FAutoUpdate = Value; }
  QString IniFileName() const { return FIniFileName; }
  void SetIniFileName(const QString &Value) { FIniFileName = Value; }
  QString IniSection() const { return FIniSection; }
  void SetIniSection(const QString &Value) { FIniSection = Value; }
  // Erase the section before saving at destruction (default false).
  bool EraseSection() const { return FEraseSection; }
  void SetEraseSection(bool Value) { FEraseSection = Value; }
  // The history's maximum length.
  int MaxItems() const { return FHistoryList->MaxLen(); }
  void SetMaxItems(int Value) { FHistoryList->SetMaxLen(Value); }

 protected:
  // Entering keeps the text (unless Modified is set); leaving sets Modified and, with
  // AutoUpdate, adds the text to the history.
  virtual void DoEnter();
  virtual void DoExit();
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;

 private:
  QString FSaveText;
  bool FReadOnly = false;
  bool FModified = false;
  bool FAutoUpdate = true;
  QString FIniFileName;
  QString FIniSection;
  THistoryList *FHistoryList;
  bool FEraseSection = false;
};

// ---- Combo-box histories in INI sections ----------------------------------------------------
// The items of a combo box kept as a history (keys "History0", "History1", ...; see
// core/history.h). Count below 0 stands for the combo box's drop-down count (maxVisibleItems).

// Loads the combo's items from Section of FileName (a missing section keeps the items), selects
// the first item when there is one, and gives the combo csDropDown when it holds more than one
// item, else csSimple.
void LoadComboHistory(const QString &FileName, const QString &Section, QComboBox *Combo,
                      int Count = -1, bool ConvQuotes = false);
// Saves the combo's items into Section of FileName at once; raises EWriteError when the file
// cannot be written.
void SaveComboHistory(const QString &FileName, const QString &Section, bool Erase,
                      QComboBox *Combo, int Count = -1, bool ConvQuotes = false);
// Puts Text on top of the combo's items (core's AddToHistory with the drop-down count as
// maximum), selects item 0 and sets the style as LoadComboHistory does.
void AddToComboHistory(QComboBox *Combo, const QString &Text);
// AddToComboHistory with the combo's current text.
void AddComboTextToHistory(QComboBox *Combo);
// AddToComboHistory(Combo, Text): the name the later programs' windows use for it.
void AddComboHistoryItem(QComboBox *Combo, const QString &Text);

// The items of a combo box, and replacing them without signals: the edit text of an editable
// combo stays; a plain combo keeps the item with its text selected, if there is one.
QStringList ComboItems(const QComboBox *Combo);
void SetComboItems(QComboBox *Combo, const QStringList &Items);
