// The text and log viewer: shows a text file read-only (above all the logs of Quillory and of the
// programs), reloads it, opens another file, changes font and code page, finds text, steps
// between sections and error lines, prints all or the selected lines and deletes the selected
// text or the whole file. The caller chooses which of these tools appear.
//
// A program shows the viewer modally (freed after the call) or modelessly (one viewer per
// program, reused by later calls and freed at program end or by FreeTextViewer).
//
// The logic that draws nothing lives in classes of its own, tested without widgets:
//   textfile.h     loading in bounded pieces, the encoding, writing back after a deletion
//   displaypieces.h  long lines cut into display pieces, positions and lines mapped
//   textfind.h     finding text, section and error navigation
//   printlayout.h  the print page layout
// This header holds the routines the programs call and the form. GUI thread only.
#pragma once

#include "core/gui/codepages.h"
#include "core/qysettings.h"
#include "dialogs/displaypieces.h"
#include "dialogs/textfile.h"
#include "dialogs/textfind.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QStatusBar;
class TListSelectDialog;

// ---- What the programs pass -----------------------------------------------------------------

enum TShowDlgType {
  stShow,   // modeless: one viewer per program, kept alive between calls
  stModal,  // modal: freed when the call returns
};

// The tools of the viewer (the ordinal values are stable).
enum TShowDlgBtn { sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage };

// A set of TShowDlgBtn: bit n for tool n. The programs pass 253 (all but sbErase) or 189 (all
// but sbErase and sbFont).
struct TShowDlgButtons {
  uint32_t Bits = 0;

  constexpr TShowDlgButtons() = default;
  constexpr explicit TShowDlgButtons(uint32_t ABits) : Bits(ABits) {}
  constexpr TShowDlgButtons(std::initializer_list<TShowDlgBtn> Buttons)
  {
    for (const TShowDlgBtn button : Buttons)
      Bits |= 1u << button;
  }
  constexpr bool Contains(TShowDlgBtn Button) const { return (Bits >> Button) & 1u; }
  bool operator==(const TShowDlgButtons &) const = default;
};

// Every tool but sbErase; every tool but sbErase and sbFont.
inline constexpr TShowDlgButtons AllButtonsButErase{253};
inline constexpr TShowDlgButtons LogViewerButtons{189};

// TPrinterSettings (core/qysettings.h) with the viewer's defaults: no printer, margins left 200,
// top 150, right 100, bottom 150 (0.1 mm), "Courier New" 10 pt without style, portrait.
TPrinterSettings DefaultPrinterSettings();

// Reads the printer settings from the section Section of the INI file IniName: "Printer" (the
// printer name), "TopMargin", "BottomMargin", "LeftMargin", "RightMargin", "FontName",
// "FontSize", "FontStyle" (the style set as a number) and "Orientation" (a value other than 0
// or 1 reads as 0), each missing key with its DefaultPrinterSettings value. With an empty
// IniName or Section nothing is read and the defaults come back. The programs call it at
// start-up with Quillory's INI file and the section "Printer"; the file is only read.
TPrinterSettings LoadPrinterSettings(const QString &IniName, const QString &Section);

// The calling program's own settings file, which keeps the viewer's section "View" (position,
// size and font). The viewer reads it when it is created and writes the section back when it is
// freed, provided the file exists; nothing is kept while no file is set. Quillory's files are
// never written by the viewer.
void SetViewSettingsFile(const QString &IniName);
QString ViewSettingsFile();

// Shows the file TextDatei. Title is the window title (the file name is added in brackets);
// PrevCap1/NextCap1 are the hints of the section buttons, which step through the lines holding
// SrchText1; PrevCap2/NextCap2 those of the error buttons, which step through SrchText2. Filter
// is the file filter of the open dialog. APos places the form (DefaultPos: the main form's
// centre; (0, -1) also skips the view settings). Line: the line (from 1) the caret goes to; 0 or
// less: the end. CodePage: 0 = automatic, else a Windows code page.
//
// When the modeless viewer is visible it only loads TextDatei and comes to the front. A missing
// file is reported by an error message and the viewer is not shown.
void ShowTextFile(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                  const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                  const QString &NextCap2, const QString &SrchText2, const QString &Filter,
                  QPoint APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings &PrtSettings, int CodePage);

// ShowTextFile without hints, search texts and filter, at the end of the file with FromEnd,
// else at its first line.
void ShowLogFile(const QString &Title, const QString &TextDatei, QPoint APos,
                 TShowDlgType DlgType, TShowDlgButtons Buttons,
                 const TPrinterSettings &PrtSettings, bool FromEnd, int CodePage);

class TShowTextDialog;
// The modeless viewer while it lives, else nullptr.
TShowTextDialog *TextViewer();
// Frees the modeless viewer (its view settings are written back); the programs' end does it too.
void FreeTextViewer();

// ---- The find dialog -------------------------------------------------------------------------

// The viewer's find dialog: a modeless tool window with the text, match case, whole word and the
// direction. "Find next" (and Enter) calls OnFind.
class TFindTextDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFindTextDialog(QWidget *Parent = nullptr);

  QString FindText() const;
  void SetFindText(const QString &Text);
  bool Down() const;
  void SetDown(bool Down);
  TFindOptions Options() const;

  std::function<void()> OnFind;

  QLabel *laText;
  QLineEdit *edText;
  QCheckBox *cbMatchCase;
  QCheckBox *cbWholeWord;
  QRadioButton *rbUp;
  QRadioButton *rbDown;
  QPushButton *btFind;
  QPushButton *btCancel;
};

// ---- The form -------------------------------------------------------------------------------

class TShowTextDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShowTextDialog(QWidget *Parent = nullptr);
  // Writes the view settings back when they were read from an existing file.
  ~TShowTextDialog() override;

  // Sets the form up for TextDatei (see ShowTextFile) and shows it, modally for stModal (the
  // call then returns when the form is closed). A visible viewer only loads the file.
  void Execute(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
               const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
               const QString &NextCap2, const QString &SrchText2, const QString &Filter,
               QPoint APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
               int CodePage);
  void Execute(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
               const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
               const QString &NextCap2, const QString &SrchText2, const QString &Filter,
               QPoint APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
               const TPrinterSettings &PrtSettings, int CodePage);

  // Reads the section "View" of AIniName when the file exists, and remembers the file for the
  // write-back.
  void LoadViewSettings(const QString &AIniName);
  // Loads the file again (a visible viewer only).
  void ReloadText();
  // Loads FileName (empty: the file shown) into the memo; on failure the memo holds one error
  // line. True on success.
  bool LoadFile(const QString &FileName = QString());
  // Updates the line position in the status bar.
  void MemoChange();
  // Takes the code page (0 = automatic) and reloads.
  void SetCodePage(int CodePage);

  // Prints all lines, or those from FirstLine to LastLine (0-based, inclusive), on Printer.
  // The page layout is that of printlayout.h with the settings of PrinterSettings.
  void PrintLines(QPrinter &Printer, int FirstLine, int LastLine);

  // What the print button does after the question about the selection: asks for the printer
  // and its options and prints. Tests set it to print into a file without asking.
  std::function<bool(QPrinter &Printer)> PrinterSetup;

  // The largest part of a file that is loaded (DefaultMaxLoadBytes).
  qint64 MaxLoadBytes = DefaultMaxLoadBytes;

  // The text in the memo (line breaks as "\n"; the cuts of long lines into display pieces are
  // left out).
  QString MemoText() const;
  // The caret's line and column (0-based) at the start of the selection, in the file's lines.
  QPoint CaretPos() const;
  // How the memo cuts long lines into display pieces.
  const TDisplayPieces &DisplayPieces() const { return FPieces; }

  QString TextName;  // the file shown
  TPrinterSettings PrinterSettings;
  int FCodePage = 0;

  // Components.
  QWidget *TopPanel;
  QPushButton *OpenBtn;
  QPushButton *UpdateBtn;
  QPushButton *FontBtn;
  QPushButton *EncBtn;
  QPushButton *PrintBtn;
  QPushButton *DeleteBtn;
  QPushButton *SearchBtn;
  QPushButton *PrevSectBtn;
  QPushButton *NextSectBtn;
  QPushButton *PrevErrBtn;
  QPushButton *NextErrBtn;
  QPushButton *EndeBtn;
  QLabel *laPartial;  // says that only a part of a large file is shown
  QPlainTextEdit *Memo;
  QStatusBar *StatusBar;
  QLabel *StatusLine;     // panel 0: " Line: %u of %u"
  QLabel *StatusMessage;  // panel 1: navigation messages
  TFindTextDialog *FindDialog;
  TListSelectDialog *ListSelectDialog;

  // The loaded part of the file, its encoding and byte range.
  const TLoadedText &Loaded() const { return FLoaded; }

 protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void reject() override;

 private:
  void LayOutButtons(TShowDlgButtons Buttons);
  void PlaceCaret();
  void OpenBtnClick();
  void FontBtnClick();
  void EncBtnClick();
  void PrintBtnClick();
  void DeleteBtnClick();
  void SearchBtnClick();
  void FindNext(bool Reverse);
  void Navigate(const QString &Text, bool Down, bool Scroll, const QString &NoneText);
  // Shows FLoaded.Text in the memo, its long lines cut into display pieces.
  void ShowLoadedText();
  // Selects the text offsets [Start, End) in the memo.
  void SelectText(qsizetype Start, qsizetype End);
  // Removes the selection from the memo and writes the file back in its own encoding.
  void DeleteSelection();
  // The selection as text offsets; false when nothing of the loaded text is selected.
  bool SelectionInMemo(qsizetype &Start, qsizetype &End) const;

  int LPos = 0;
  QString FIniName;
  QString FTitle;
  QString FFilter;
  QString SectText;
  QString ErrText;
  bool PosFromIni = false;
  TShowDlgType FDlgType = stModal;
  int LWidth = 0;
  TCodePageList CodePageList;
  TLoadedText FLoaded;
  TDisplayPieces FPieces;
};
