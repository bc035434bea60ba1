// Small modal dialogs that ask the user for a text:
//
//   TInputStringDialog  one line in a plain edit field               (EditString)
//   TInputTextDialog    one line in a combo box with an optional history and character table
//                                                                     (InputText, InputTextHistory)
//   TCharTableDialog    the characters 0..255 of a font in a 16 x 16 grid (SelectCharacter)
//   TMemoDialog         a text of several lines                       (ExecuteMemoDialog)
//
// The wrapper routines create the dialog, run it and free it. Each dialog is placed with
// PlaceForm at the point the caller gives (MsgDefaultPos: the centre of the main form) and kept
// inside the work area of its screen when shown. F11 shows the focused control's hint (not in the
// character table). GUI thread only.
#pragma once

#include <QChar>
#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// ---- One line in an edit field --------------------------------------------------------------

class TInputStringDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TInputStringDialog(QWidget *Parent = nullptr);

  // Shows the dialog with the caption Titel (when not empty), the description Desc and the
  // text AText. When the field needs more room to show the whole text, the client width becomes
  // that field width + 20 pixels (at most the width of the screen's work area less its margins;
  // a longer text scrolls in the field).
  // True on OK, and AText is the edited text; Enter gives OK, Escape Cancel.
  bool Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);

  QLabel *Descriptor;
  QLineEdit *TextFeld;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;
  // The client width at creation.
  int defWidth;

  // Design measures at 96 pixels per inch.
  static constexpr int DesignClientWidth = 311;
  static constexpr int DesignClientHeight = 106;

 protected:
  void showEvent(QShowEvent *Event) override;
};

// ---- One line in a combo box with history ---------------------------------------------------

class TInputTextDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TInputTextDialog(QWidget *Parent = nullptr);
  // With an INI file and section set by LoadFromIni, the combo's entries are saved there
  // (SaveComboHistory); a write failure is reported as a warning on standard error.
  ~TInputTextDialog() override;

  // As TInputStringDialog::Execute, and: "Character table" is shown only with ShowTable; the
  // combo box takes the font AFontName when that is not empty; it shows its drop-down list only
  // when it holds entries and completes typed text from them. On OK the text is also put on top
  // of the combo's entries (AddToComboHistory: at most the drop-down count, 15, are kept).
  bool Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
               const QString &AFontName, QString &AText);

  // Stores where the combo's history is kept; with both names set the combo is filled from
  // there (LoadComboHistory).
  void LoadFromIni(const QString &AIniName, const QString &AIniSection);

  QLabel *Descriptor;
  QComboBox *TextFeld;
  QPushButton *CharTabBtn;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;
  int defWidth;

  static constexpr int DropDownCount = 15;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  void CharTabBtnClick();
  void StyleAndComplete();

  QString FIniName;
  QString FIniSection;
};

// ---- The character table --------------------------------------------------------------------

class TCharTableDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TCharTableDialog(QWidget *Parent = nullptr);

  // The grid: 16 x 16 cells of 20 x 20 pixels with the column numbers (00 .. 0F) above and the
  // row numbers at the left; cell (Row, Column) shows the character Row * 16 + Column.
  QTableWidget *CharGrid;
  // "Hex value:": a hexadecimal value 0..FF typed here selects its cell.
  QLineEdit *leValue;
  QLabel *lbValue;
  QPushButton *SelectBtn;
  QPushButton *CancelBtn;
  // The grid's font at creation (used for the numbers) and the font of the characters.
  QString DefFontName;
  QString GridFontName;

  // Shows the characters in GridFontName (the grid's font when empty).
  void SetGridFontName(const QString &Name);
  // The character of the selected cell.
  QChar SelectedChar() const;

  static constexpr int CellSize = 20;
  static constexpr int FontPoints = 8;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  void leValueChange(const QString &Text);
};

// ---- Several lines --------------------------------------------------------------------------

class TMemoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TMemoDialog(QWidget *Parent = nullptr);

  // Shows AText (with UseCommaText: the comma text, one entry per line) with the caption Titel
  // and the description Desc. The client widens to the widest line + 10 %, at most to half the
  // width of the work area. True on OK, and AText is the lines joined with CR LF (with
  // UseCommaText: as comma text).
  bool Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText,
               bool UseCommaText);

  QLabel *Descriptor;
  QPlainTextEdit *Memo;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  static constexpr int DesignClientWidth = 301;
  static constexpr int DesignClientHeight = 146;

 protected:
  void showEvent(QShowEvent *Event) override;
};

// ---- Wrapper routines -----------------------------------------------------------------------

// TInputStringDialog at APos; true on OK with AText the edited text.
bool EditString(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);

// TInputTextDialog at APos. With HList the combo box offers its entries (sorted when Sorted is
// set) and, on OK, HList receives the combo's updated entries (the text on top). True on OK with
// AText the text.
bool InputTextHistory(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                      const QString &AFontName, QStringList *HList, bool Sorted, QString &AText);
// InputTextHistory without font name, history list or sorting.
bool InputText(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
               QString &AText);

// TCharTableDialog at APos with the characters of AFontName: the chosen character, or
// character 0 when cancelled.
QChar SelectCharacter(QPoint APos, const QString &AFontName);

// TMemoDialog at APos; true on OK with AText the lines joined with CR LF.
bool ExecuteMemoDialog(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);
