// Dialogs that let the user pick from a list or from answers:
//
//   TListSelectDialog      a borderless pop-up list that opens next to a button and reports the
//                          chosen entry's number through OnSelect (code-page choosers, lists of
//                          pending files)
//   TSelectDialog          a modal question with an icon, any number of answer buttons three per
//                          row, a final cancel button and an optional check box
//                          (ExecuteSelectDialog)
//   TSelectFromListDialog  picks one or several entries of a list and, as options allow, adds,
//                          changes, removes, reorders, resets or clears entries (SelectFromList)
//
// Messages and questions of the list editor go through the message dialog (msgdialog.h); added
// and changed entries are typed in EditString (inputdlg.h). GUI thread only.
#pragma once

#include "core/gui/codepages.h"
#include "core/gui/imagelist.h"
#include "core/gui/styles.h"
#include "core/qysettings.h"
#include "dialogs/msgdialog.h"

#include <QChar>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// ---- The pop-up list ------------------------------------------------------------------------

// One entry of the pop-up list: the text shown and the number OnSelect reports for it.
struct TSelectItem {
  QString Text;
  int Value = 0;

  bool operator==(const TSelectItem &) const = default;
};
using TSelectItems = QList<TSelectItem>;

// Receives the number of the chosen entry (not its position).
using TOnSelect = std::function<void(int AIndex)>;

class TListSelectDialog : public QWidget {
  Q_OBJECT

 public:
  // The list lives as long as Parent; it is shown and hidden again for each use.
  explicit TListSelectDialog(QWidget *Parent = nullptr);

  // Empties the list.
  void Clear();
  // Replaces the entries by AItems and selects the entry at position AIndex when it is 0 or more.
  void Assign(const TSelectItems &AItems, int AIndex);
  // The same for a list of code pages: each entry reports its page.
  void Assign(const TCodePageList &AItems, int AIndex);
  // Appends AItem; its number is the count of entries before it.
  void Add(const QString &AItem);
  // Appends AItem with the number AIndex.
  void AddItem(const QString &AItem, int AIndex);
  // Appends Prefix + each entry of AItems (numbered as by Add).
  void AddList(const QStringList &AItems, const QString &Prefix);
  // The text at position Index; empty outside the list.
  QString GetItem(int Index) const;
  // The number of the entry at position Index; -1 outside the list.
  int GetValue(int Index) const;
  int Count() const;

  // Pops the list up with its top-left corner at APos (kept inside the work area): as wide as the
  // widest entry + 22 pixels, or Width() when that is more than the widest entry + 11; 17 pixels
  // per entry + 6, or AHeight when that is not 0 and smaller (the list then scrolls). An empty
  // list is not shown. A click on an entry (or Enter) reports it through OnSelect and closes the
  // list; Escape closes it, and so does losing the focus.
  void ShowList(QPoint APos, int AHeight);

  // Minimum client width (0 after creation).
  int Width() const { return FWidth; }
  void SetWidth(int Value) { FWidth = Value; }
  // The list's colour (clWindow after creation); system colours follow the active palette.
  TColor BakColor() const { return FBakColor; }
  void SetBakColor(TColor Value);
  // Whether the entries are kept sorted by text (true after creation).
  bool Sorted() const;
  void SetSorted(bool Value);
  TOnSelect OnSelect() const { return FOnSelect; }
  void SetOnSelect(TOnSelect Handler) { FOnSelect = std::move(Handler); }

  // Height of an entry in pixels at 96 pixels per inch (more when the font needs it).
  static constexpr int ItemHeight = 17;
  // The height of one entry on this list's screen.
  int EntryHeight() const;

  // The list box filling the form; callers may fill it directly (each entry's number is its
  // Qt::UserRole data).
  QListWidget *lbSelect;

 protected:
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

 private:
  void AppendItem(const QString &Text, int Value);
  void SelectCurrent();

  int FWidth = 0;
  TColor FBakColor = clWindow;
  TOnSelect FOnSelect;
};

// ---- The question with answer buttons -------------------------------------------------------

// The icon of a TSelectDialog (the order of its image list).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

class TSelectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectDialog(QWidget *Parent = nullptr);

  // Escape and the close box: cancel.
  void reject() override;

  // Asks ACaption (lines separated by CR LF, in the font style ACaptionFormat) with one button
  // per entry of AButtons (three per row, ButtonWidth pixels wide at 96 dpi, 105 when 0) and a
  // last button DefaultButton ("Cancel" when empty) that cancels. A non-empty AOption adds a
  // check box with that text. ATitle is the window caption; empty gives the standard caption of
  // DlgType (the application's name for mtCustom, which shows no icon).
  // PreSelection > 0: bits 0..7 name the button focused at the start (the cancel button's index
  // is the number of answers), bit 8 checks the box; 0 focuses answer 0 and a negative value the
  // cancel button, both with the box unchecked.
  // The result is the index of the pressed answer, plus 256 when the box is checked; -1 when
  // the dialog was cancelled (cancel button, Escape or the close box).
  int Execute(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
              TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
              int ButtonWidth = 0, int PreSelection = 0, const QString &DefaultButton = QString());

  QLabel *imgIcon;
  QLabel *stCaption;
  QCheckBox *cbOption;
  TImageList ilIcons{32, 32};  // 0 warning, 1 error, 2 information, 3 confirmation
  // The answer buttons of the running question, the cancel button last; freed after the run.
  QList<QPushButton *> Buttons;
  // The tag of the button that closed the dialog: the answer's index, -1 for none or cancel.
  int Selection = -1;
  // A screen reader was active when the dialog was created: the caption is then a tab stop and
  // no control is given the start focus.
  bool ActiveScreenReader = false;

  // Design measures in pixels at 96 pixels per inch.
  static constexpr int DefaultButtonWidth = 105;
  static constexpr int TextLeft = 50;
  static constexpr int TextMargin = 10;
  static constexpr int IconLeft = 5;
  static constexpr int IconTop = 15;
  static constexpr int ButtonGap = 5;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  void LayOut(const QString &ACaption, TFontStyles ACaptionFormat, const QStringList &AButtons,
              const QString &AOption, int ButtonWidth, int PreSelection,
              const QString &DefaultButton);
};

// TSelectDialog::Execute at the centre of the main form, on a dialog made for this call.
int ExecuteSelectDialog(const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                        TFontStyles ACaptionFormat, const QStringList &AButtons,
                        const QString &AOption, int ButtonWidth = 0, int PreSelection = 0,
                        const QString &DefaultButton = QString());

// ---- The list editor ------------------------------------------------------------------------

enum TSelectOption {
  soPrompt,     // show the "Prompt" button (closes with mrYes)
  soEdit,       // the list may be edited and is handed back
  soOrder,      // show the move buttons
  soMulti,      // several entries may be selected
  soDelAll,     // show "Remove all"
  soNoConfirm,  // no confirmation questions
};

// A set of TSelectOption: bit n for option n (the programs pass 54 and 46).
struct TSelectOptions {
  uint32_t Bits = 0;

  constexpr TSelectOptions() = default;
  constexpr explicit TSelectOptions(uint32_t ABits) : Bits(ABits) {}
  constexpr TSelectOptions(std::initializer_list<TSelectOption> Options)
  {
    for (const TSelectOption option : Options)
      Bits |= 1u << option;
  }
  constexpr bool Contains(TSelectOption Option) const { return (Bits >> Option) & 1u; }
  bool operator==(const TSelectOptions &) const = default;
};

// How the entries' case is changed when the list editor closes (modes of ConvertCase).
enum TTextChange { tcNone, tcLower, tcUpper };

// Decides whether an added or changed entry is taken.
using TCheckEntry = std::function<bool(const QString &AText)>;

class TSelectFromListDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectFromListDialog(QWidget *Parent = nullptr);

  // Escape and the close box: cancel.
  void reject() override;

  // Shows the entries of SList with the caption Titel, the description Desc above the list and
  // the hint Hint beside it; ACols columns (0 = one), the entry equal to AText (ignoring case)
  // selected. Default is the comma text that "Default" restores (no "Default" button when
  // empty). CheckEntry (when set) decides whether an added or changed entry is taken.
  // Unless the result is mrCancel: with Convert the entries change case; with soEdit SList
  // receives the entries; AText becomes the selected entry, with soMulti the selected entries
  // joined by "|", empty without a selection. The result is mrOk, mrYes ("Prompt") or mrCancel.
  TModalResult Execute(QPoint APos, const QString &Titel, const QString &Desc,
                       const QString &Hint, TSelectOptions Options, int ACols,
                       TTextChange Convert, const QString &Default, QStringList &SList,
                       QString &AText, bool ShowCancel, TCheckEntry CheckEntry);

  // Execute; true unless it ended with mrCancel.
  bool Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
              TSelectOptions Options, int ACols, TTextChange Convert, const QString &Default,
              QStringList &SList, QString &AText, bool ShowCancel, TCheckEntry CheckEntry);
  // ListText, split at ADel with the quote character AQuote and sorted, shown without options,
  // without conversion and without check; ListText comes back joined again the same way.
  bool Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
              int ACols, TTextChange Convert, const QString &Default, QString &ListText,
              QChar ADel, QChar AQuote);
  // Execute with soPrompt when Prompt is set, else without options; no columns, conversion,
  // defaults or check; with the Cancel button.
  TModalResult Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                      bool Prompt, QStringList &SList, QString &AText);
  // Shows a list: Execute without options and without the Cancel button.
  void Show(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
            int ACols, const QStringList &SList);

  QLabel *lbDesc;
  QListWidget *lbxStringList;
  QGroupBox *gbEdit;
  QPushButton *btnAdd;
  QPushButton *btnRemove;
  QPushButton *btnChange;
  QPushButton *btnDefault;
  QPushButton *btnRemoveAll;
  QGroupBox *gbMove;
  QPushButton *btnUp;
  QPushButton *btnDown;
  QLabel *lbHint;
  QPushButton *btnPrompt;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  bool FEdit = false;
  bool FNoConfirm = false;
  // Spacing between the controls of the right-hand panel (5 pixels at 96 dpi).
  int dist;
  QString DefDelimitedText;
  TCheckEntry FCheckEntry;

  // Design measures in pixels at 96 pixels per inch.
  static constexpr int PanelWidth = 141;
  static constexpr int ButtonWidth = 111;
  static constexpr int ButtonHeight = 31;
  static constexpr int DesignClientWidth = 460;

 protected:
  void showEvent(QShowEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  void btnAddClick();
  void btnRemoveClick();
  void btnChangeClick();
  void btnRemoveAllClick();
  void btnDefaultClick();
  void btnUpClick();
  void btnDownClick();
  void lbxStringListDblClick(QListWidgetItem *Item);
  // Asks for a new text of the entry at Row at Pos and takes it when FCheckEntry accepts it.
  void EditEntry(int Row, QPoint Pos);
  // True when FCheckEntry is not set or accepts AText; else the error message at the mouse.
  bool CheckEntry(const QString &AText);
  bool Confirm(const QPushButton *Button, const QString &Question);
  int SelectedRow() const;
  void SelectRow(int Row);
  void SetColumns(int ACols);

  int FCols = 0;
};

// TSelectFromListDialog::Select with the Cancel button and without check, on a dialog made for
// this call: what the programs call to edit a list.
bool SelectFromList(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert,
                    const QString &Default, QStringList &SList, QString &AText);
