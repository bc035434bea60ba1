/*
 * The viewer dialog and the routines that open it. ShowTextFile makes a fresh viewer for a modal
 * call and reuses one guarded modeless viewer otherwise. Execute sets captions and buttons, then
 * shows the dialog, and showEvent loads the file through LoadTextFile into FLoaded. FPieces turns
 * FLoaded.Text into the memo's display text and maps positions between the two. Search,
 * navigation, caret status, deletion and printing all work on offsets and lines of FLoaded.Text,
 * not on memo positions. Deleting a selection rewrites the file through WriteBackText and
 * redisplays the result.
 */
#include "dialogs/textviewer.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/msgdialog.h"
#include "dialogs/printlayout.h"
#include "dialogs/selectdlg.h"
#include "platform/diskfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The ini section that LoadViewSettings reads and the destructor writes: window geometry and the
// memo font.
const QString ViewSection = QStringLiteral("View");

// QPointer turns null when the viewer is deleted, so after FreeTextViewer the next modeless
// ShowTextFile builds a new one.
QPointer<TShowTextDialog> ModelessViewer;
// Set by SetViewSettingsFile; ShowTextFile applies it only when the caller's position is not (0,
// -1).
QString ViewIniName;

// Pixel sizes of the tool panel and its buttons; the button widths are minima that a wider size
// hint overrides.
constexpr int PanelHeight = 46;
constexpr int ButtonHeight = 41;
constexpr int CaptionButtonWidth = 101;
constexpr int GlyphButtonWidth = 36;
constexpr int CloseButtonWidth = 131;

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Text,
                        const QString &Hint, QStyle::StandardPixmap Glyph)
{
  QPushButton *button = MakeGlyphButton(Parent, Name, Text, Glyph);
  button->setToolTip(Hint);
  // Tab focus only: a click on a button does not take the focus away from the memo.
  button->setFocusPolicy(Qt::TabFocus);
  const int width = Text.isEmpty() ? GlyphButtonWidth : CaptionButtonWidth;
  // A caption button is at least 101 pixels wide and a glyph-only button at least 36; a button
  // whose size hint is wider gets that width instead.
  button->setFixedSize(std::max(width, button->sizeHint().width()), ButtonHeight);
  return button;
}

QFont StyledFont(const QString &Name, int Size, TFontStyles Style)
{
  QFont font(Name);
  // The typewriter hint lets Qt fall back to a monospaced face when the named family is missing. A
  // Size of 0 or less keeps the default size, which PrintLines relies on before it sets a pixel
  // size.
  font.setStyleHint(QFont::TypeWriter);
  if (Size > 0)
    font.setPointSize(Size);
  font.setBold(Style.Contains(fsBold));
  font.setItalic(Style.Contains(fsItalic));
  font.setUnderline(Style.Contains(fsUnderline));
  font.setStrikeOut(Style.Contains(fsStrikeOut));
  return font;
}

// The inverse of StyledFont; its bits are what the destructor writes as FontStyle.
TFontStyles FontStyles(const QFont &Font)
{
  TFontStyles style;
  if (Font.bold())
    style.Include(fsBold);
  if (Font.italic())
    style.Include(fsItalic);
  if (Font.underline())
    style.Include(fsUnderline);
  if (Font.strikeOut())
    style.Include(fsStrikeOut);
  return style;
}

// The default PrinterSetup: true only when the user accepts the print dialog, which also updates
// Printer.
bool RunPrintDialog(QPrinter &Printer, QWidget *Parent)
{
  QPrintDialog dialog(&Printer, Parent);
  return dialog.exec() == QDialog::Accepted;
}

// The memo copies and drags the file's own lines: the breaks between display pieces stay out.
class TViewerMemo : public QPlainTextEdit {
 public:
  TViewerMemo(const TDisplayPieces &Pieces, QWidget *Parent)
      : QPlainTextEdit(Parent), FPieces(Pieces)
  {
  }

 protected:
  // With pieces assigned, the selected display text and its start are mapped back to the file's
  // text. With none, for example after a failed load, Qt's own copy is used.
  QMimeData *createMimeDataFromSelection() const override
  {
    if (FPieces.IsEmpty())
      return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(FPieces.TextOf(cursor.selectedText(), cursor.selectionStart()));
    return data;
  }

 private:
  // Bound to the viewer's FPieces, so copy and drag always use the mapping of the text shown at
  // that moment.
  const TDisplayPieces &FPieces;
};

}  // namespace

// ---- Settings -------------------------------------------------------------------------------

TPrinterSettings DefaultPrinterSettings()
{
  // Used as is when no ini file or section is given, and as the defaults for each value read from
  // one.
  TPrinterSettings settings;
  settings.Margins = {200, 150, 100, 150};
  settings.FontName = QStringLiteral("Courier New");
  settings.FontSize = 10;
  return settings;
}

TPrinterSettings LoadPrinterSettings(const QString &IniName, const QString &Section)
{
  TPrinterSettings settings = DefaultPrinterSettings();
  // An empty name or section gives the defaults, with no printer name; showEvent then chooses the
  // default printer.
  if (IniName.isEmpty() || Section.isEmpty())
    return settings;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  settings.PrtName = ini.ReadString(Section, QStringLiteral("Printer"), QString());
  TPrinterMargins &m = settings.Margins;
  m.Top = ini.ReadInteger(Section, QStringLiteral("TopMargin"), m.Top);
  m.Bottom = ini.ReadInteger(Section, QStringLiteral("BottomMargin"), m.Bottom);
  m.Left = ini.ReadInteger(Section, QStringLiteral("LeftMargin"), m.Left);
  m.Right = ini.ReadInteger(Section, QStringLiteral("RightMargin"), m.Right);
  settings.FontName = ini.ReadString(Section, QStringLiteral("FontName"), settings.FontName);
  settings.FontSize = ini.ReadInteger(Section, QStringLiteral("FontSize"), settings.FontSize);
  // Only the low four bits are kept, so stray bits in the file are dropped.
  settings.FontStyle.Bits = uint32_t(ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0)) & 0xF;
  const int orientation = ini.ReadInteger(Section, QStringLiteral("Orientation"), 0);
  // Only the value 1 means landscape; any other stored value prints portrait.
  settings.Orientation = orientation == 1 ? poLandscape : poPortrait;
  return settings;
}

void SetViewSettingsFile(const QString &IniName)
{
  ViewIniName = IniName;
}

QString ViewSettingsFile()
{
  return ViewIniName;
}

// ---- The routines the programs call ---------------------------------------------------------

void ShowTextFile(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                  const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                  const QString &NextCap2, const QString &SrchText2, const QString &Filter,
                  QPoint APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings &PrtSettings, int CodePage)
{
  // A position of (0, -1) tells the viewer to skip the saved view settings and keep its own
  // placement.
  auto prepare = [&](TShowTextDialog *Viewer) {
    if (APos != QPoint(0, -1))
      Viewer->LoadViewSettings(ViewIniName);
  };
  if (DlgType == stModal) {
    // A modal viewer of its own, so that a modeless one the user keeps open stays as it is.
    TShowTextDialog viewer;
    prepare(&viewer);
    viewer.Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2,
                   Filter, APos, Line, DlgType, Buttons, PrtSettings, CodePage);
    return;
  }
  if (!ModelessViewer) {
    // Created without parent. At application exit FreeTextViewer deletes it, so its destructor
    // still writes the view settings. The connection ends by itself if the viewer is deleted
    // earlier.
    ModelessViewer = new TShowTextDialog();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, ModelessViewer.data(),
                     [] { FreeTextViewer(); });
    // View settings are read only when the modeless viewer is created; later calls keep its
    // current geometry and font.
    prepare(ModelessViewer);
  }
  ModelessViewer->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2,
                          SrchText2, Filter, APos, Line, DlgType, Buttons, PrtSettings, CodePage);
}

void ShowLogFile(const QString &Title, const QString &TextDatei, QPoint APos,
                 TShowDlgType DlgType, TShowDlgButtons Buttons,
                 const TPrinterSettings &PrtSettings, bool FromEnd, int CodePage)
{
  // A Line of -1 opens a large file at its end with the caret at the end; 1 loads its beginning
  // and puts the caret on the first line.
  ShowTextFile(Title, TextDatei, QString(), QString(), QString(), QString(), QString(), QString(),
               QString(), APos, FromEnd ? -1 : 1, DlgType, Buttons, PrtSettings, CodePage);
}

TShowTextDialog *TextViewer()
{
  return ModelessViewer;
}

void FreeTextViewer()
{
  // Deleting through the guarded pointer nulls it; with no viewer the pointer is null and delete
  // does nothing.
  delete ModelessViewer.data();
}

// ---- The find dialog ------------------------------------------------------------------------

TFindTextDialog::TFindTextDialog(QWidget *Parent)
    : QDialog(Parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("FindDialog"));
  setWindowTitle(D_("Find"));
  laText = new QLabel(D_("Fi&nd what:"), this);
  laText->setObjectName(QStringLiteral("laText"));
  edText = new QLineEdit(this);
  edText->setObjectName(QStringLiteral("edText"));
  // The buddy makes the "n" mnemonic of the label move the focus into the edit.
  laText->setBuddy(edText);
  cbMatchCase = new QCheckBox(D_("Match &case"), this);
  cbMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
  cbWholeWord = new QCheckBox(D_("Match &whole word only"), this);
  cbWholeWord->setObjectName(QStringLiteral("cbWholeWord"));
  auto *direction = new QGroupBox(D_("Direction"), this);
  direction->setObjectName(QStringLiteral("gbDirection"));
  rbUp = new QRadioButton(D_("&Up"), direction);
  rbUp->setObjectName(QStringLiteral("rbUp"));
  rbDown = new QRadioButton(D_("&Down"), direction);
  rbDown->setObjectName(QStringLiteral("rbDown"));
  rbDown->setChecked(true);
  auto *directionLayout = new QHBoxLayout(direction);
  directionLayout->addWidget(rbUp);
  directionLayout->addWidget(rbDown);
  btFind = new QPushButton(D_("&Find Next"), this);
  btFind->setObjectName(QStringLiteral("btFind"));
  // The default button, so Enter in the edit runs Find Next.
  btFind->setDefault(true);
  btCancel = new QPushButton(D_("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto *grid = new QGridLayout(this);
  grid->addWidget(laText, 0, 0);
  grid->addWidget(edText, 0, 1, 1, 2);
  grid->addWidget(btFind, 0, 3);
  grid->addWidget(cbMatchCase, 1, 0, 1, 2);
  grid->addWidget(direction, 1, 2, 2, 1);
  grid->addWidget(btCancel, 1, 3);
  grid->addWidget(cbWholeWord, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  // OnFind may be unset; the viewer sets it to FindNext(false), which searches in the dialog's
  // direction.
  connect(btFind, &QPushButton::clicked, this, [this] {
    if (OnFind)
      OnFind();
  });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFindTextDialog::FindText() const
{
  return edText->text();
}

void TFindTextDialog::SetFindText(const QString &Text)
{
  edText->setText(Text);
}

bool TFindTextDialog::Down() const
{
  return rbDown->isChecked();
}

void TFindTextDialog::SetDown(bool Down)
{
  (Down ? rbDown : rbUp)->setChecked(true);
}

TFindOptions TFindTextDialog::Options() const
{
  // Built in the field order of TFindOptions: MatchCase, then WholeWord.
  return {cbMatchCase->isChecked(), cbWholeWord->isChecked()};
}

// ---- The viewer -----------------------------------------------------------------------------

TShowTextDialog::TShowTextDialog(QWidget *Parent)
    : QDialog(Parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("ShowTextDialog"));
  PrinterSettings = DefaultPrinterSettings();
  // PrinterSetup can be replaced; PrintBtnClick prints only when it returns true.
  PrinterSetup = [this](QPrinter &Printer) { return RunPrintDialog(Printer, this); };

  TopPanel = new QWidget(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  TopPanel->setFixedHeight(PanelHeight);
  OpenBtn = MakeButton(TopPanel, "OpenBtn", D_("&Open"), D_("Open file"),
                       QStyle::SP_DialogOpenButton);
  UpdateBtn = MakeButton(TopPanel, "UpdateBtn", QString(), D_("Update"), QStyle::SP_BrowserReload);
  FontBtn = MakeButton(TopPanel, "FontBtn", QString(), D_("Select font"),
                       QStyle::SP_FileDialogDetailedView);
  EncBtn = MakeButton(TopPanel, "EncBtn", QString(), D_("Select codepage"),
                      QStyle::SP_FileDialogInfoView);
  PrintBtn = MakeButton(TopPanel, "PrintBtn", D_("&Print"), D_("Print text"),
                        QStyle::SP_FileDialogListView);
  DeleteBtn = MakeButton(TopPanel, "DeleteBtn", D_("&Delete"), D_("Delete selected text or file"),
                         QStyle::SP_TrashIcon);
  SearchBtn = MakeButton(TopPanel, "SearchBtn", D_("&Search"), D_("Search text (Ctrl+F)"),
                         QStyle::SP_FileDialogContentsView);
  PrevSectBtn = MakeButton(TopPanel, "PrevSectBtn", QString(), D_("Go to previous section"),
                           QStyle::SP_ArrowUp);
  NextSectBtn = MakeButton(TopPanel, "NextSectBtn", QString(), D_("Go to next section"),
                           QStyle::SP_ArrowDown);
  PrevErrBtn = MakeButton(TopPanel, "PrevErrBtn", QString(), D_("Go to previous error"),
                          QStyle::SP_MediaSeekBackward);
  NextErrBtn = MakeButton(TopPanel, "NextErrBtn", QString(), D_("Go to next error"),
                          QStyle::SP_MediaSeekForward);
  EndeBtn = MakeButton(TopPanel, "EndeBtn", D_("Close"), QString(), QStyle::SP_DialogCloseButton);
  // The close button keeps a wider minimum than the other caption buttons.
  EndeBtn->setFixedWidth(std::max(CloseButtonWidth, EndeBtn->sizeHint().width()));

  auto *panel = new QHBoxLayout(TopPanel);
  panel->setContentsMargins(2, 2, 2, 2);
  panel->setSpacing(2);
  for (QPushButton *button : {OpenBtn, UpdateBtn, FontBtn, EncBtn, PrintBtn, DeleteBtn, SearchBtn,
                              PrevSectBtn, NextSectBtn, PrevErrBtn, NextErrBtn})
    panel->addWidget(button);
  // The stretch pushes the close button to the right edge of the panel.
  panel->addStretch(1);
  panel->addWidget(EndeBtn);

  laPartial = new QLabel(this);
  laPartial->setObjectName(QStringLiteral("laPartial"));
  laPartial->setWordWrap(true);
  laPartial->setAutoFillBackground(true);
  // Tooltip colours set the partial-load notice apart from the text; LoadFile shows the notice
  // only for a partial file.
  laPartial->setBackgroundRole(QPalette::ToolTipBase);
  laPartial->setForegroundRole(QPalette::ToolTipText);
  laPartial->setContentsMargins(6, 3, 6, 3);
  laPartial->hide();

  // The memo gets the viewer's FPieces by reference. FPieces is declared before this line runs, so
  // the reference is valid from the start.
  Memo = new TViewerMemo(FPieces, this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  // Read-only but selectable, so the text changes only through DeleteSelection, which goes through
  // the file.
  Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(StyledFont(QStringLiteral("Courier New"), 8, {}));
  // The filter sees F3, Ctrl+F and Delete before the memo handles them.
  Memo->installEventFilter(this);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusLine = new QLabel(StatusBar);
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setMinimumWidth(200);
  StatusMessage = new QLabel(StatusBar);
  StatusMessage->setObjectName(QStringLiteral("StatusMessage"));
  StatusBar->addWidget(StatusLine);
  StatusBar->addWidget(StatusMessage, 1);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(TopPanel);
  layout->addWidget(laPartial);
  layout->addWidget(Memo, 1);
  layout->addWidget(StatusBar);

  FindDialog = new TFindTextDialog(this);
  // Find Next in the dialog searches in its own direction, without reversal.
  FindDialog->OnFind = [this] { FindNext(false); };
  ListSelectDialog = new TListSelectDialog(this);
  // Unsorted, so the code pages appear in the list's own order; a choice reloads the file through
  // SetCodePage.
  ListSelectDialog->SetSorted(false);
  ListSelectDialog->SetOnSelect([this](int CodePage) { SetCodePage(CodePage); });

  connect(OpenBtn, &QPushButton::clicked, this, &TShowTextDialog::OpenBtnClick);
  // Reloads the current file with the current code page and line.
  connect(UpdateBtn, &QPushButton::clicked, this, [this] { LoadFile(); });
  connect(FontBtn, &QPushButton::clicked, this, &TShowTextDialog::FontBtnClick);
  connect(EncBtn, &QPushButton::clicked, this, &TShowTextDialog::EncBtnClick);
  connect(PrintBtn, &QPushButton::clicked, this, &TShowTextDialog::PrintBtnClick);
  connect(DeleteBtn, &QPushButton::clicked, this, &TShowTextDialog::DeleteBtnClick);
  connect(SearchBtn, &QPushButton::clicked, this, &TShowTextDialog::SearchBtnClick);
  // Next buttons pass Scroll true and previous buttons false; Navigate uses this to decide on
  // extra scrolling and on showing the end when nothing is found.
  connect(PrevSectBtn, &QPushButton::clicked, this,
          [this] { Navigate(SectText, false, false, D_("No further sections!")); });
  connect(NextSectBtn, &QPushButton::clicked, this,
          [this] { Navigate(SectText, true, true, D_("No further sections!")); });
  connect(PrevErrBtn, &QPushButton::clicked, this,
          [this] { Navigate(ErrText, false, false, D_("No further errors!")); });
  connect(NextErrBtn, &QPushButton::clicked, this,
          [this] { Navigate(ErrText, true, true, D_("No further errors!")); });
  connect(EndeBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Every caret move refreshes the line shown in the status bar.
  connect(Memo, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::MemoChange);

  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
  resize(845, 512);
}

TShowTextDialog::~TShowTextDialog()
{
  // Settings are written only when LoadViewSettings gave an ini file that still exists.
  if (FIniName.isEmpty() || !platform::IsFile(FIniName))
    return;
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
    const QRect frame = frameGeometry();
    ini.WriteInteger(ViewSection, QStringLiteral("Top"), frame.top());
    ini.WriteInteger(ViewSection, QStringLiteral("Left"), frame.left());
    ini.WriteInteger(ViewSection, QStringLiteral("Height"), height());
    // A hidden viewer's width may not be its last visible one, so the width remembered at close is
    // written instead.
    ini.WriteInteger(ViewSection, QStringLiteral("Width"), isVisible() ? width() : LWidth);
    const QFont font = Memo->font();
    ini.WriteString(ViewSection, QStringLiteral("FontName"), font.family());
    ini.WriteInteger(ViewSection, QStringLiteral("FontSize"), font.pointSize());
    ini.WriteInteger(ViewSection, QStringLiteral("FontStyle"), int(FontStyles(font).Bits));
    ini.UpdateFile();
  } catch (const EWriteError &) {
    // The view settings are a convenience: a file that cannot be written keeps its old values.
  }
}

void TShowTextDialog::Execute(const QString &Title, const QString &TextDatei,
                              const QString &PrevCap1, const QString &NextCap1,
                              const QString &SrchText1, const QString &PrevCap2,
                              const QString &NextCap2, const QString &SrchText2,
                              const QString &Filter, QPoint APos, int Line,
                              TShowDlgType DlgType, TShowDlgButtons Buttons,
                              const TPrinterSettings &PrtSettings, int CodePage)
{
  // Stored before delegating, so showEvent and printing use the caller's printer settings.
  PrinterSettings = PrtSettings;
  Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter,
          APos, Line, DlgType, Buttons, CodePage);
}

void TShowTextDialog::Execute(const QString &Title, const QString &TextDatei,
                              const QString &PrevCap1, const QString &NextCap1,
                              const QString &SrchText1, const QString &PrevCap2,
                              const QString &NextCap2, const QString &SrchText2,
                              const QString &Filter, QPoint APos, int Line,
                              TShowDlgType DlgType, TShowDlgButtons Buttons, int CodePage)
{
  // An open viewer only loads the new file, when it exists, and comes to the front. Title,
  // captions, buttons and line stay as they were, and a modal call does not block here.
  if (isVisible()) {
    if (platform::IsFile(TextDatei)) {
      LoadFile(TextDatei);
      raise();
      activateWindow();
    }
    return;
  }
  // A position read from the ini file takes precedence over the caller's APos.
  if (!PosFromIni)
    PlaceForm(this, APos);
  FTitle = Title;
  setWindowTitle(Title + QStringLiteral(" [") + TextDatei + QLatin1Char(']'));
  FFilter = Filter;
  // The line to show, counted from 1; 0 or less means the end of the file.
  LPos = Line;
  PrevSectBtn->setToolTip(PrevCap1);
  NextSectBtn->setToolTip(NextCap1);
  SectText = SrchText1;
  PrevErrBtn->setToolTip(PrevCap2);
  NextErrBtn->setToolTip(NextCap2);
  ErrText = SrchText2;
  LayOutButtons(Buttons);
  // The code page list is filled once, on the first call that shows the code page button.
  if (Buttons.Contains(sbCodepage) && CodePageList.isEmpty())
    GetCodePageList(CodePageList, D_("Automatic"));
  // A code page already chosen in this viewer is kept; the caller's CodePage applies only while
  // none is set.
  if (FCodePage == 0)
    FCodePage = CodePage;
  FDlgType = DlgType;
  // Captions and buttons are already set, but the viewer does not open for a missing file.
  if (!platform::IsFile(TextDatei)) {
    ErrorDialog(D_("File: ") + TryFormat(D_("\"%s\" not found!"), {TextDatei}));
    return;
  }
  TextName = TextDatei;
  // Both paths load the file in showEvent; exec blocks until the modal viewer closes.
  if (DlgType == stModal) {
    exec();
  } else {
    show();
    raise();
    activateWindow();
  }
}

void TShowTextDialog::LayOutButtons(TShowDlgButtons Buttons)
{
  OpenBtn->setVisible(Buttons.Contains(sbOpen));
  // The update button comes and goes with the open button.
  UpdateBtn->setVisible(Buttons.Contains(sbOpen));
  FontBtn->setVisible(Buttons.Contains(sbFont));
  EncBtn->setVisible(Buttons.Contains(sbCodepage));
  PrintBtn->setVisible(Buttons.Contains(sbPrint));
  DeleteBtn->setVisible(Buttons.Contains(sbErase));
  SearchBtn->setVisible(Buttons.Contains(sbSearch));
  PrevSectBtn->setVisible(Buttons.Contains(sbSection));
  NextSectBtn->setVisible(Buttons.Contains(sbSection));
  PrevErrBtn->setVisible(Buttons.Contains(sbError));
  NextErrBtn->setVisible(Buttons.Contains(sbError));
  // The form is never narrower than its tool buttons.
  TopPanel->layout()->activate();
  setMinimumWidth(TopPanel->layout()->minimumSize().width());
}

void TShowTextDialog::LoadViewSettings(const QString &AIniName)
{
  if (AIniName.isEmpty() || !platform::IsFile(AIniName))
    return;
  // FIniName makes the destructor write the settings back; PosFromIni makes Execute skip
  // PlaceForm.
  FIniName = AIniName;
  PosFromIni = true;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AIniName);
  // Each value missing from the file keeps the current geometry or font.
  const QRect frame = frameGeometry();
  const int top = ini.ReadInteger(ViewSection, QStringLiteral("Top"), frame.top());
  const int left = ini.ReadInteger(ViewSection, QStringLiteral("Left"), frame.left());
  const int h = ini.ReadInteger(ViewSection, QStringLiteral("Height"), height());
  LWidth = ini.ReadInteger(ViewSection, QStringLiteral("Width"), width());
  move(left, top);
  // The form is never narrower than its buttons nor lower than 200 pixels: a saved width of 300
  // with a minimum of 700 gives 700.
  resize(std::max(LWidth, minimumWidth()), std::max(h, 200));
  const QFont font = Memo->font();
  Memo->setFont(StyledFont(
      ini.ReadString(ViewSection, QStringLiteral("FontName"), font.family()),
      ini.ReadInteger(ViewSection, QStringLiteral("FontSize"), font.pointSize()),
      TFontStyles{uint32_t(ini.ReadInteger(ViewSection, QStringLiteral("FontStyle"), 0)) & 0xF}));
}

void TShowTextDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // The printer of the settings when it is installed, else the default one; printing into a
  // PDF file is always offered by the print dialog, so the print button stays enabled.
  const QPrinterInfo printer = PrinterSettings.PrtName.isEmpty()
                                   ? QPrinterInfo::defaultPrinter()
                                   : QPrinterInfo::printerInfo(PrinterSettings.PrtName);
  // When the named printer is not installed, printerInfo returns a null entry and the default
  // printer's name is used. With no printer at all the name becomes empty.
  PrinterSettings.PrtName =
      printer.isNull() ? QPrinterInfo::defaultPrinter().printerName() : printer.printerName();
  // Restores the width remembered at the last close, since a reopened dialog may come back at
  // another width.
  if (LWidth > 0)
    resize(std::max(LWidth, minimumWidth()), height());
  AdjustFormPosition(this);
  // Every show reloads the file, so reopening the viewer shows the file's current content.
  LoadFile();
  raise();
  Memo->setFocus();
}

void TShowTextDialog::closeEvent(QCloseEvent *Event)
{
  // Remembered for the next show and for the settings written by the destructor.
  LWidth = width();
  QDialog::closeEvent(Event);
}

void TShowTextDialog::reject()
{
  LWidth = width();
  // The find tool window is hidden along with the viewer.
  FindDialog->hide();
  QDialog::reject();
}

void TShowTextDialog::ReloadText()
{
  // A hidden viewer loads the file anyway on its next show.
  if (isVisible())
    LoadFile();
}

bool TShowTextDialog::LoadFile(const QString &FileName)
{
  // An empty name reloads the current file.
  if (!FileName.isEmpty())
    TextName = FileName;
  TLoadOptions options;
  // A negative code page counts as 0, which lets LoadTextFile choose the encoding.
  options.CodePage = uint32_t(std::max(FCodePage, 0));
  // Same rule as PlaceCaret: a positive line loads a large file from its beginning, otherwise from
  // its end.
  options.FromEnd = LPos <= 0;
  options.MaxBytes = MaxLoadBytes;
  const bool loaded = LoadTextFile(TextName, options, FLoaded);
  // After a failed code page the viewer switches to Windows-1252, so later reloads do not show the
  // message again.
  if (loaded && FLoaded.CodePageFailed) {
    ErrorDialogAt(BottomRightPos(EncBtn), D_("Invalid code page - Windows-1252 is used!"));
    FCodePage = int(AnsiCodePage);
  }
  StatusMessage->clear();
  if (!loaded) {
    // The state is reset but keeps the file name; without pieces, the error line in the memo is
    // copied as Qt copies it.
    FLoaded = TLoadedText();
    FLoaded.FileName = TextName;
    FPieces.Clear();
    Memo->setPlainText(QStringLiteral("*** ") +
                       TryFormat(D_("Error loading file: \"%s\""), {TextName}));
    laPartial->hide();
    MemoChange();
    return false;
  }
  ShowLoadedText();
  // A partial file ending before FileSize was loaded from its beginning; otherwise its end is
  // shown.
  if (FLoaded.Partial()) {
    const QString shown = FormatByteSize(FLoaded.End - FLoaded.Start, false, true);
    const QString whole = FormatByteSize(FLoaded.FileSize, false, true);
    laPartial->setText(
        FLoaded.End < FLoaded.FileSize
            ? TryFormat(D_("The file is too large to be shown whole: only its first %s of %s are shown."),
                        {shown, whole})
            : TryFormat(D_("The file is too large to be shown whole: only its last %s of %s are shown."),
                        {shown, whole}));
    laPartial->show();
  } else {
    laPartial->hide();
  }
  // The layout is settled with the notice shown or hidden, so the memo has its final height before
  // the caret is centred or scrolled.
  layout()->activate();
  PlaceCaret();
  // After each load the find direction is upward, which matches a caret placed at the end.
  FindDialog->SetDown(false);
  return true;
}

void TShowTextDialog::PlaceCaret()
{
  QTextCursor cursor(Memo->document());
  const int count = FLoaded.LineCount();
  // LPos counts from 1: a LPos of 5 in a 100-line text puts the caret on the first display block
  // of line index 4. Values of 0 or less, or of the line count or more, show the end.
  if (LPos > 0 && LPos < count) {
    cursor.setPosition(
        Memo->document()->findBlockByNumber(FPieces.FirstBlockOfLine(LPos - 1)).position());
    Memo->setTextCursor(cursor);
    Memo->centerCursor();
  } else {
    cursor.movePosition(QTextCursor::End);
    Memo->setTextCursor(cursor);
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
  }
  MemoChange();
}

// Assign rebuilds the mapping from the loaded text and returns the text the memo displays.
void TShowTextDialog::ShowLoadedText() { Memo->setPlainText(FPieces.Assign(FLoaded.Text)); }

QString TShowTextDialog::MemoText() const
{
  // The whole display text, mapped back to the file's own lines.
  return FPieces.TextOf(Memo->document()->toRawText(), 0);
}

QPoint TShowTextDialog::CaretPos() const
{
  const QTextDocument *document = Memo->document();
  const int start = Memo->textCursor().selectionStart();
  // The line is a file line found from the display block, so wrapped display pieces of one line
  // share a number.
  const int line = FPieces.LineOfBlock(document->findBlock(start).blockNumber());
  const int lineStart = document->findBlockByNumber(FPieces.FirstBlockOfLine(line)).position();
  // The column is the distance in text characters between the caret and the start of its line,
  // both mapped through FPieces.
  return {int(FPieces.ToText(start) - FPieces.ToText(lineStart)), line};
}

void TShowTextDialog::SelectText(qsizetype Start, qsizetype End)
{
  QTextCursor cursor(Memo->document());
  // Offsets into FLoaded.Text are mapped to display positions; an End at or before Start only
  // places the caret.
  cursor.setPosition(int(FPieces.ToDisplay(Start)));
  if (End > Start)
    cursor.setPosition(int(FPieces.ToDisplay(End, true)), QTextCursor::KeepAnchor);
  Memo->setTextCursor(cursor);
}

void TShowTextDialog::MemoChange()
{
  // With no loaded text, for example after a failed load, the memo's blocks are counted instead.
  const int lines = FLoaded.Text.isEmpty() ? Memo->document()->blockCount() - 1
                                           : FLoaded.LineCount();
  StatusLine->setText(
      TryFormat(D_(" Line: %u of %u"), {qint64(CaretPos().y() + 1), qint64(lines + 1)}));
}

void TShowTextDialog::SetCodePage(int CodePage)
{
  // A code page of 0 reloads with automatic detection.
  FCodePage = CodePage;
  LoadFile();
}

bool TShowTextDialog::eventFilter(QObject *Watched, QEvent *Event)
{
  if (Watched == Memo) {
    if (Event->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(Event);
      // F3 and Ctrl+F go to the dialog's key handler and are swallowed, so the memo never acts on
      // them.
      if (key->key() == Qt::Key_F3 || (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier)) {
        keyPressEvent(key);
        return true;
      }
    } else if (Event->type() == QEvent::KeyRelease) {
      auto *key = static_cast<QKeyEvent *>(Event);
      qsizetype start = 0, end = 0;
      // Delete acts on key release and not on auto-repeat, so holding the key asks once. It asks
      // only when text is selected.
      if (key->key() == Qt::Key_Delete && !key->isAutoRepeat() && SelectionInMemo(start, end) &&
          ConfirmDialogAt(QPoint(x() + 200, y() + 100), D_("Delete selected text?")))
        DeleteSelection();
    }
  }
  // The base handler still runs, so other keys, and Delete itself, reach the memo as usual.
  return QDialog::eventFilter(Watched, Event);
}

void TShowTextDialog::keyPressEvent(QKeyEvent *Event)
{
  // The keypad flag is ignored so that the exact modifier comparisons below hold.
  const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
  if (Event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
    SearchBtnClick();
  } else if (Event->key() == Qt::Key_F3 && mods == Qt::NoModifier) {
    FindNext(false);
  } else if (Event->key() == Qt::Key_F3 && mods == Qt::ShiftModifier) {
    FindNext(true);
  } else {
    QDialog::keyPressEvent(Event);
    return;
  }
  // Only the keys handled here are accepted; all others went to QDialog above.
  Event->accept();
}

void TShowTextDialog::OpenBtnClick()
{
  // The dialog starts in the folder of the current file, if there is one.
  QFileDialog dialog(this, FTitle,
                     TextName.isEmpty() ? QString() : QFileInfo(TextName).absolutePath(),
                     FFilter);
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  const int line = LPos;
  // The new file loads from its end; the caller's line is restored afterwards for later reloads of
  // the file.
  LPos = -1;  // the end of the file opened
  LoadFile(dialog.selectedFiles().constFirst());
  LPos = line;
  // The title follows the file just opened, since Execute's title showed the previous one.
  setWindowTitle(FTitle + QStringLiteral(" [") + TextName + QLatin1Char(']'));
}

void TShowTextDialog::FontBtnClick()
{
  QFontDialog dialog(Memo->font(), this);
  dialog.setObjectName(QStringLiteral("FontDialog"));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  // Only monospaced fonts are offered. The choice is saved by the destructor, not here.
  dialog.setOption(QFontDialog::MonospacedFonts);
  if (dialog.exec() == QDialog::Accepted)
    Memo->setFont(dialog.selectedFont());
}

void TShowTextDialog::EncBtnClick()
{
  int index = 0;
  // The list entry of the current code page is preselected; with no match the index stays 0, and
  // with duplicates the last one wins.
  for (qsizetype i = 0; i < CodePageList.size(); ++i)
    if (int(CodePageList[i].CodePage) == FCodePage)
      index = int(i);
  ListSelectDialog->Assign(CodePageList, index);
  // The list is a quarter of the memo's width.
  ListSelectDialog->SetWidth(Memo->width() / 4);
  ListSelectDialog->ShowList(BottomLeftPos(EncBtn, 0, 2), Memo->height());
}

void TShowTextDialog::SearchBtnClick()
{
  FindDialog->adjustSize();
  FindDialog->move(TopRightPos(SearchBtn));
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
  FindDialog->edText->setFocus();
  // All the find text is selected, so typing replaces the previous search.
  FindDialog->edText->selectAll();
}

void TShowTextDialog::FindNext(bool Reverse)
{
  const QString what = FindDialog->FindText();
  if (what.isEmpty())
    return;
  const QTextCursor cursor = Memo->textCursor();
  // Reverse flips the dialog's direction: with Down checked and Shift+F3 the search runs upward.
  const bool down = FindDialog->Down() != Reverse;
  // The search uses the loaded text with the selection mapped to text offsets. A repeated downward
  // search therefore starts at the end of the current match and finds the next one.
  const qsizetype at =
      FindInText(FLoaded.Text, what, FPieces.ToText(cursor.selectionStart()),
                 FPieces.ToText(cursor.selectionEnd()), down, FindDialog->Options());
  if (at < 0) {
    InfoDialog(TryFormat(D_("\"%s\" not found!"), {what}));
    return;
  }
  SelectText(at, at + what.size());
  Memo->ensureCursorVisible();
  MemoChange();
}

void TShowTextDialog::Navigate(const QString &Text, bool Down, bool Scroll,
                               const QString &NoneText)
{
  // The find dialog takes over the text and direction, so F3 continues the same navigation.
  FindDialog->SetFindText(Text);
  FindDialog->SetDown(Down);
  const QTextCursor cursor = Memo->textCursor();
  const qsizetype at =
      FindInText(FLoaded.Text, Text, FPieces.ToText(cursor.selectionStart()),
                 FPieces.ToText(cursor.selectionEnd()), Down, FindDialog->Options());
  if (at >= 0) {
    SelectText(at, at + Text.size());
    Memo->ensureCursorVisible();
    // While scrolling, if the match is below the top visible block, the view moves two more
    // scroll-bar steps down to show lines after the match.
    if (Scroll && Memo->cursorForPosition(QPoint(0, 0)).blockNumber() <
                      Memo->textCursor().block().blockNumber()) {
      QScrollBar *bar = Memo->verticalScrollBar();
      bar->setValue(bar->value() + 2);
    }
    StatusMessage->clear();
  } else {
    // With no further match the caret goes to the end (downward) or the start (upward).
    QTextCursor target(Memo->document());
    target.movePosition(Down ? QTextCursor::End : QTextCursor::Start);
    Memo->setTextCursor(target);
    if (Down == Scroll)  // the end of the sections is shown, that of the errors is not
      Memo->ensureCursorVisible();
    StatusMessage->setText(NoneText);
  }
  MemoChange();
}

bool TShowTextDialog::SelectionInMemo(qsizetype &Start, qsizetype &End) const
{
  const QTextCursor cursor = Memo->textCursor();
  Start = FPieces.ToText(cursor.selectionStart());
  End = FPieces.ToText(cursor.selectionEnd());
  // True only for a non-empty selection in a loaded text; after a failed load the text is empty,
  // so nothing can be deleted.
  return End > Start && !FLoaded.Text.isEmpty();
}

void TShowTextDialog::DeleteSelection()
{
  qsizetype start = 0, end = 0;
  if (!SelectionInMemo(start, end))
    return;
  // The deletion is made on a copy. WriteBackText writes it to the file and, on success, updates
  // FLoaded, which the display is rebuilt from.
  QString text = FLoaded.Text;
  text.remove(start, end - start);
  QString error;
  // On failure the memo is left as it was and only the error is shown.
  if (!WriteBackText(FLoaded, text, error)) {
    ErrorDialog(error);
    return;
  }
  ShowLoadedText();
  // The caret goes to where the selection started, clamped to the shortened text; an End of 0
  // places it without a selection.
  SelectText(std::min(start, FLoaded.Text.size()), 0);
  Memo->ensureCursorVisible();
  MemoChange();
}

void TShowTextDialog::DeleteBtnClick()
{
  const QPoint at(x() + 200, y() + 100);
  qsizetype start = 0, end = 0;
  // With a selection, only that text is deleted and the viewer stays open.
  if (SelectionInMemo(start, end)) {
    if (ConfirmDialogAt(at, D_("Delete selected text?")))
      DeleteSelection();
    return;
  }
  // The viewer closes whatever the answer.
  if (ConfirmDialogAt(at, TryFormat(D_("Delete file \"%s\"?"), {TextName}))) {
    // After a successful file deletion the viewer drops the loaded text and its mapping.
    if (platform::RemoveFile(TextName)) {
      Memo->clear();
      FLoaded = TLoadedText();
      FPieces.Clear();
    } else {
      ErrorDialog(TryFormat(D_("Could not delete file \"%s\"!"), {TextName}));
    }
  }
  reject();
}

void TShowTextDialog::PrintBtnClick()
{
  // First 0 and last -1 print every line; PrintLines treats a negative LastLine as no limit.
  int first = 0;
  int last = -1;
  qsizetype start = 0, end = 0;
  if (SelectionInMemo(start, end) && ConfirmDialog(D_("Print selected lines?"))) {
    const QTextCursor cursor = Memo->textCursor();
    const QTextDocument *document = Memo->document();
    // The selection is widened to the whole file lines of its start and end blocks.
    first = FPieces.LineOfBlock(document->findBlock(cursor.selectionStart()).blockNumber());
    last = FPieces.LineOfBlock(document->findBlock(cursor.selectionEnd()).blockNumber());
  }
  QPrinter printer(QPrinter::HighResolution);
  if (!PrinterSettings.PrtName.isEmpty())
    printer.setPrinterName(PrinterSettings.PrtName);
  printer.setDocName(windowTitle());
  // Printing happens only when PrinterSetup exists and returns true; the wait cursor covers the
  // whole print run.
  if (PrinterSetup && PrinterSetup(printer)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PrintLines(printer, first, last);
    QApplication::restoreOverrideCursor();
  }
  Memo->setFocus();
}

void TShowTextDialog::PrintLines(QPrinter &Printer, int FirstLine, int LastLine)
{
  Printer.setPageOrientation(PrinterSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
  // Full-page mode makes the coordinates count from the paper's edge, so the margins from the
  // settings apply as given.
  Printer.setFullPage(true);
  if (Printer.docName().isEmpty())
    Printer.setDocName(windowTitle());
  const QRectF page = Printer.pageLayout().fullRect(QPageLayout::Millimeter);
  TPrintGeometry geometry;
  // The page size in tenths of a millimetre: A4 at 210 mm gives 2100. A layout without a size
  // falls back to 2000 by 2900.
  geometry.PageWidth = page.width() > 0 ? int(std::lround(page.width() * 10)) : 2000;
  geometry.PageHeight = page.height() > 0 ? int(std::lround(page.height() * 10)) : 2900;
  geometry.Margins = PrinterSettings.Margins;
  // Without a font size in the settings, the line height is taken for size 10.
  geometry.LineHeight = PrintLineHeight(PrinterSettings.FontSize > 0 ? PrinterSettings.FontSize : 10);

  QStringList lines = FLoaded.Text.split(u'\n');
  // A text ending in a line break would split into a trailing empty line, which LineCount does not
  // count either.
  if (FLoaded.Text.endsWith(u'\n'))
    lines.removeLast();
  if (LastLine >= 0)
    lines = lines.mid(FirstLine, LastLine - FirstLine + 1);

  QPainter painter;
  if (!painter.begin(&Printer))
    return;
  // At 1200 dpi, scale is 1200 / 254, about 4.72 device pixels per tenth of a millimetre.
  const double scale = Printer.resolution() / 254.0;  // device pixels per 0.1 mm
  QFont regular = StyledFont(PrinterSettings.FontName, 0, PrinterSettings.FontStyle);
  // The font's pixel size equals the layout's line height, and is never less than 1 pixel.
  regular.setPixelSize(std::max(1, int(std::lround(geometry.LineHeight * scale))));
  QFont bold = regular;
  bold.setBold(true);
  const QFontMetricsF regularMetrics(regular, &Printer);
  const QFontMetricsF boldMetrics(bold, &Printer);
  // Widths go back to the layout in tenths of a millimetre, rounded up, so a line is never
  // measured narrower than it prints.
  const TPrintTextWidth textWidth = [&](const QString &Text) {
    return int(std::ceil(regularMetrics.horizontalAdvance(Text) / scale));
  };
  painter.setBackground(Qt::white);
  painter.setPen(Qt::black);
  bool firstPage = true;
  // The layout calls this once per page; each page after the first starts with newPage.
  LayOutPrintPages(lines, FTitle, TextName, geometry, textWidth, [&](const TPrintPage &Page) {
    if (!firstPage)
      Printer.newPage();
    firstPage = false;
    for (const TPrintItem &item : Page.Items) {
      switch (item.Kind) {
        case pkText:
          painter.setFont(regular);
          // Item Y is the top of the line, so the ascent is added to reach the baseline for
          // drawText.
          painter.drawText(QPointF(item.X * scale, item.Y * scale + regularMetrics.ascent()),
                           item.Text);
          break;
        case pkBold:
          painter.setFont(bold);
          painter.drawText(QPointF(item.X * scale, item.Y * scale + boldMetrics.ascent()),
                           item.Text);
          break;
        case pkBoldRight:
          painter.setFont(bold);
          // For right-aligned items X is the right edge, so the text's width is subtracted.
          painter.drawText(QPointF(item.X * scale - boldMetrics.horizontalAdvance(item.Text),
                                   item.Y * scale + boldMetrics.ascent()),
                           item.Text);
          break;
        case pkRule:
          // A rule is a horizontal line at Y from X to X2.
          painter.drawLine(QPointF(item.X * scale, item.Y * scale),
                           QPointF(item.X2 * scale, item.Y * scale));
          break;
      }
    }
  });
  // Ending the painter finishes the print job.
  painter.end();
}
