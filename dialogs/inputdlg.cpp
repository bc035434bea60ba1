/*
 * Provides four modal dialogs, each run through Execute, which fills the controls from its
 * arguments, sizes the form to the text, runs exec() and on OK writes the result back through the
 * reference argument: a one-line text field, a one-line combo with history and a character-table
 * button, a 16 by 16 character table, and a multi-line memo. The wrapper routines at the end
 * create a dialog per call and return its result; after Cancel the text argument is unchanged.
 * TInputTextDialog keeps its combo items as a history: LoadFromIni stores the INI names and loads,
 * and the destructor saves to the same section. InputTextHistory copies an outside list into the
 * combo and, on OK, back out. The text dialog's character button reaches the table through
 * SelectCharacter.
 */
#include "dialogs/inputdlg.h"

#include "core/delimitedtext.h"
#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/historylist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// The layout of the one-line dialogs: the description above the field, the buttons in a row at
// the bottom (Left at the left, OK and Cancel at the right).
void LayOutLineDialog(QDialog *Dialog, QLabel *Descriptor, QWidget *Field, QPushButton *Left,
                      QPushButton *Ok, QPushButton *Cancel)
{
  // The stretch after the optional Left button pushes OK and Cancel to the right edge.
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  if (Left)
    buttons->addWidget(Left);
  buttons->addStretch(1);
  buttons->addWidget(Ok);
  buttons->addWidget(Cancel);

  // Constructing the layout with Dialog as parent installs it as the dialog's layout, which is the
  // layout SetClientWidth later reads through Dialog->layout().
  auto *layout = new QVBoxLayout(Dialog);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(4);
  layout->addWidget(Descriptor);
  layout->addWidget(Field);
  // The stretch takes any height beyond what the content needs, so the field stays under the
  // description and the buttons stay at the bottom when the design height is larger.
  layout->addStretch(1);
  layout->addSpacing(6);
  layout->addLayout(buttons);
}

// Fixes the client size of a dialog without sizable border: Width, or the width the controls
// need when that is more (translated texts can be longer); the design height, or the height the
// content needs at that width.
void SetClientWidth(QDialog *Dialog, int Width, int DesignHeight)
{
  QLayout *layout = Dialog->layout();
  // Activating first makes the size hints reflect the current texts, e.g. a description set just
  // before by Execute.
  layout->activate();
  // Example: Width 300 and a layout minimum of 340 give 340; a minimum of 250 gives 300.
  const int width = qMax(Width, layout->totalMinimumSize().width());
  // The word-wrapped description gives the layout a height-for-width, so a long description that
  // wraps into more lines at this width raises the needed height.
  const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : layout->totalMinimumSize().height();
  // A fixed size keeps the user from resizing; every Execute call sets it again for its own text.
  Dialog->setFixedSize(width, qMax(DesignHeight, needed));
}

// The widest client a one-line dialog placed at APos gets: the work area of its screen less the
// placement margins, so that a very long text scrolls in its field instead of pushing the form
// off the screen.
int MaxClientWidth(QPoint APos)
{
  // A position with a negative coordinate is not looked up; the screen then comes from the main
  // form, else from the primary screen.
  const QScreen *screen =
      APos.x() >= 0 && APos.y() >= 0 ? QGuiApplication::screenAt(APos) : nullptr;
  if (!screen && MainForm())
    screen = MainForm()->screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  // Without any screen there is no upper limit and the text width alone decides.
  if (!screen)
    return QWIDGETSIZE_MAX;
  // Example: an available width of 1920 and a scaled margin of 10 give 1900.
  return screen->availableGeometry().width() - 2 * ScaleForMonitor(WorkAreaMargin, screen);
}

// The width a field needs to show Text whole: the text, the margins a line edit keeps around
// its text (2 pixels at each side), the caret, and the style's frame (and the drop-down button of
// a combo box).
int FieldWidthForText(const QWidget *Field, const QString &Text)
{
  const QFontMetrics metrics(Field->font());
  // Example: a text 200 pixels wide gives a content width of 205 (200 + 2 * 2 margins + 1 for the
  // caret).
  const QSize content(GetTextWidth(Text, Field->font()) + 2 * 2 + 1, metrics.height());
  // Editable and frame are copied so that the style measures the same kind of combo, including its
  // drop-down button.
  if (const auto *combo = qobject_cast<const QComboBox *>(Field)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, combo).width();
  }
  if (const auto *edit = qobject_cast<const QLineEdit *>(Field)) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                         : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // The line edit's own text margins are added to the content before the style adds its frame.
    const QMargins margins = edit->textMargins();
    return edit->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option,
                           content + QSize(margins.left() + margins.right(), 0), edit)
        .width();
  }
  // Other widgets get the bare content width.
  return content.width();
}

// The lines of a text: CR LF, LF and CR end a line; a final line break adds no empty line.
QStringList TextLines(const QString &Text)
{
  // An empty text yields no lines at all rather than one empty line.
  if (Text.isEmpty())
    return {};
  QString text = Text;
  // CR LF is replaced first; replacing lone CR first would turn each CR LF into two breaks.
  // Example: "a\r\nb\rc\n" becomes "a\nb\nc\n".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Only one final break is dropped: "a\n\n" gives the lines "a" and "".
  if (text.endsWith(QLatin1Char('\n')))
    text.chop(1);
  return text.split(QLatin1Char('\n'));
}

// The memo's plain text separates lines with LF; an empty memo gives an empty list, not one empty
// line.
QStringList MemoLines(const QPlainTextEdit *Memo)
{
  const QString text = Memo->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Draws a character cell with its text 3 pixels right of and below the cell's corner.
class TCharCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
             const QModelIndex &Index) const override
  {
    // The style draws background, selection and focus with the text cleared, so the text is drawn
    // only once, by the code below, at the 3-pixel offset.
    QStyleOptionViewItem option(Option);
    initStyleOption(&option, Index);
    const QString text = option.text;
    option.text.clear();
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, option.widget);
    // Saving and restoring the painter keeps this cell's font and pen from carrying over into
    // later painting.
    Painter->save();
    Painter->setFont(option.font);
    // Selected cells use the highlighted-text colour so the character stays readable on the
    // selection background.
    Painter->setPen(option.palette.color(option.state & QStyle::State_Selected
                                             ? QPalette::HighlightedText
                                             : QPalette::Text));
    Painter->drawText(option.rect.adjusted(3, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    Painter->restore();
  }
};

}  // namespace

// ---- TInputStringDialog ---------------------------------------------------------------------

TInputStringDialog::TInputStringDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("InputStringDialog"));
  setWindowTitle(D_("Edit text"));
  Descriptor = new QLabel(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setWordWrap(true);
  TextFeld = new QLineEdit(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  // The buddy lets the label's mnemonic put the focus into the field.
  Descriptor->setBuddy(TextFeld);
  OKBtn = MakeGlyphButton(this, "OKBtn", D_("OK"), QStyle::SP_DialogOkButton);
  // As default button OK is triggered by Enter in the line edit.
  OKBtn->setDefault(true);
  CancelBtn = MakeGlyphButton(this, "CancelBtn", D_("Cancel"), QStyle::SP_DialogCancelButton);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  LayOutLineDialog(this, Descriptor, TextFeld, nullptr, OKBtn, CancelBtn);

  // defWidth is the lower bound for the width in every Execute call.
  defWidth = ScaleForForm(DesignClientWidth, this);
  SetClientWidth(this, defWidth, ScaleForForm(DesignClientHeight, this));
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

bool TInputStringDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                 QString &AText)
{
  // An empty title keeps the current one, "Edit text" on first use.
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  Descriptor->setText(Desc);
  TextFeld->setText(AText);
  TextFeld->setToolTip(Desc);
  // Example: defWidth 300, a field need of 500 plus 20 gives 520; with a screen limit of 1900 the
  // client is 520, a need of 2500 is cut to 1900, a need of 150 is raised to 300. defWidth is
  // applied last, so it wins even over a smaller screen limit.
  const int w = FieldWidthForText(TextFeld, AText) + ScaleForForm(20, this);
  SetClientWidth(this, qMax(qMin(w, MaxClientWidth(APos)), defWidth),
                 ScaleForForm(DesignClientHeight, this));
  // Placement comes after sizing so that it works with the final size.
  PlaceForm(this, APos);
  TextFeld->setFocus();
  // With all text selected, typing replaces the given text.
  TextFeld->selectAll();
  if (exec() != QDialog::Accepted)
    return false;
  AText = TextFeld->text();
  return true;
}

void TInputStringDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

// ---- TInputTextDialog -----------------------------------------------------------------------

TInputTextDialog::TInputTextDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("InputTextDialog"));
  setWindowTitle(D_("Edit text"));
  Descriptor = new QLabel(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setWordWrap(true);
  TextFeld = new QComboBox(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  TextFeld->setEditable(true);
  // NoInsert keeps Enter from adding the typed text to the items; the history changes only through
  // AddToComboHistory in Execute, which puts the text on top.
  TextFeld->setInsertPolicy(QComboBox::NoInsert);
  // The drop-down count is also the history's maximum length, since AddToComboHistory and
  // SaveComboHistory with their default count use the combo's drop-down count.
  TextFeld->setMaxVisibleItems(DropDownCount);
  // The field has no drop-down until it holds items; StyleAndComplete switches the style once they
  // are there.
  SetComboBoxStyle(TextFeld, csSimple);
  Descriptor->setBuddy(TextFeld);
  CharTabBtn = MakeGlyphButton(this, "CharTabBtn", D_("Character table"), QStyle::SP_FileDialogContentsView);
  OKBtn = MakeGlyphButton(this, "OKBtn", D_("OK"), QStyle::SP_DialogOkButton);
  OKBtn->setDefault(true);
  CancelBtn = MakeGlyphButton(this, "CancelBtn", D_("Cancel"), QStyle::SP_DialogCancelButton);
  // Enter closes with OK also while an inline completion is pending (the field would take the
  // first Enter for the completion alone); the completed text is the result.
  connect(TextFeld->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // The dialog is accepted only while it is shown.
    if (isVisible())
      accept();
  });
  connect(CharTabBtn, &QPushButton::clicked, this, &TInputTextDialog::CharTabBtnClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  LayOutLineDialog(this, Descriptor, TextFeld, CharTabBtn, OKBtn, CancelBtn);

  defWidth = ScaleForForm(TInputStringDialog::DesignClientWidth, this);
  SetClientWidth(this, defWidth, ScaleForForm(TInputStringDialog::DesignClientHeight, this));
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

TInputTextDialog::~TInputTextDialog()
{
  // Saving needs both names given to LoadFromIni; without them the history is not written
  // anywhere.
  if (FIniName.isEmpty() || FIniSection.isEmpty())
    return;
  try {
    // Erase is set, so the section afterwards holds exactly the current items.
    SaveComboHistory(FIniName, FIniSection, true, TextFeld);
  } catch (const std::exception &error) {
    // A failed write is reported on standard error instead of leaving the destructor as an
    // exception.
    std::fprintf(stderr, "%s\n", error.what());
  }
}

void TInputTextDialog::StyleAndComplete()
{
  // Example: no items gives csSimple, one or more give csDropDown.
  SetComboBoxStyle(TextFeld, TextFeld->count() > 0 ? csDropDown : csSimple);
  // The combo's completer completes from its items; inline mode fills in the rest of the first
  // matching item as selected text, matching without regard to case.
  if (QCompleter *completer = TextFeld->completer()) {
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
  }
}

bool TInputTextDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                               bool ShowTable, const QString &AFontName, QString &AText)
{
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  Descriptor->setText(Desc);
  CharTabBtn->setVisible(ShowTable);
  // An empty font name keeps the field's current font, including one set by an earlier call on the
  // same dialog.
  if (!AFontName.isEmpty()) {
    QFont font = TextFeld->font();
    font.setFamily(AFontName);
    TextFeld->setFont(font);
  }
  StyleAndComplete();
  TextFeld->setEditText(AText);
  TextFeld->setToolTip(Desc);
  const int w = FieldWidthForText(TextFeld, AText) + ScaleForForm(20, this);
  SetClientWidth(this, qMax(qMin(w, MaxClientWidth(APos)), defWidth),
                 ScaleForForm(TInputStringDialog::DesignClientHeight, this));
  PlaceForm(this, APos);
  TextFeld->setFocus();
  TextFeld->lineEdit()->selectAll();
  if (exec() != QDialog::Accepted)
    return false;
  // For an editable combo the current text is the edit text, also one completed inline.
  AText = TextFeld->currentText();
  // The accepted text goes on top of the history; it reaches the INI file only when the dialog is
  // destroyed.
  AddToComboHistory(TextFeld, AText);
  return true;
}

void TInputTextDialog::LoadFromIni(const QString &AIniName, const QString &AIniSection)
{
  // Both names are stored even when one is empty, and the destructor tests them again before
  // saving.
  FIniName = AIniName;
  FIniSection = AIniSection;
  if (FIniName.isEmpty() || FIniSection.isEmpty())
    return;
  LoadComboHistory(FIniName, FIniSection, TextFeld);
  StyleAndComplete();
}

void TInputTextDialog::CharTabBtnClick()
{
  // The table opens at the button's top-right corner and shows the field's font family, so the
  // characters look as they will in the field.
  const QChar c = SelectCharacter(TopRightPos(CharTabBtn), TextFeld->font().family());
  // A null character means the table was cancelled (or code 0 was chosen) and leaves the text
  // unchanged; otherwise the character is appended at the end, not at the caret.
  if (!c.isNull())
    TextFeld->setEditText(TextFeld->currentText() + c);
  TextFeld->setFocus();
  // Deselecting and moving the caret to the end lets further typing continue after the new
  // character instead of replacing the text.
  TextFeld->lineEdit()->deselect();
  TextFeld->lineEdit()->setCursorPosition(int(TextFeld->currentText().size()));
}

void TInputTextDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

// ---- TCharTableDialog -----------------------------------------------------------------------

TCharTableDialog::TCharTableDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("CharTableDialog"));
  setWindowTitle(D_("Character table"));

  // One cell per character code 0..255: row is code / 16, column is code % 16. Example: 0x41 is
  // row 4, column 1.
  CharGrid = new QTableWidget(16, 16, this);
  CharGrid->setObjectName(QStringLiteral("CharGrid"));
  CharGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CharGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  CharGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  CharGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CharGrid->setItemDelegate(new TCharCellDelegate(CharGrid));
  DefFontName = CharGrid->font().family();
  QStringList numbers;
  // Both headers read "00" .. "0F", two uppercase hexadecimal digits.
  for (int i = 0; i < 16; ++i)
    numbers << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
  CharGrid->setHorizontalHeaderLabels(numbers);
  CharGrid->setVerticalHeaderLabels(numbers);
  for (QHeaderView *header : {CharGrid->horizontalHeader(), CharGrid->verticalHeader()}) {
    header->setFont(QFont(DefFontName, FontPoints));
    header->setMinimumSectionSize(CellSize);
    header->setDefaultSectionSize(CellSize);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
  }
  CharGrid->horizontalHeader()->setFixedHeight(CellSize);
  CharGrid->verticalHeader()->setFixedWidth(CellSize);
  // Cells are selectable but not editable, and each holds the character of its code.
  for (int code = 0; code < 256; ++code) {
    auto *cell = new QTableWidgetItem(QString(QChar(code)));
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    CharGrid->setItem(code / 16, code % 16, cell);
  }
  // With cell 0,0 current, accepting at once yields code 0, which SelectedChar returns as the null
  // character.
  CharGrid->setCurrentCell(0, 0);
  // The whole width of the grid: the numbers' column, 16 cells, the frame and the scroll bar.
  const int frame = 2 * CharGrid->frameWidth();
  CharGrid->setMinimumWidth(17 * CellSize + frame +
                            style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, CharGrid));
  // The header row and four cell rows stay visible; the vertical scroll bar reaches the other
  // rows.
  CharGrid->setMinimumHeight(5 * CellSize + frame);
  // A double-click accepts with the clicked cell as the current one.
  connect(CharGrid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  lbValue = new QLabel(D_("Hex value:"), this);
  lbValue->setObjectName(QStringLiteral("lbValue"));
  leValue = new QLineEdit(this);
  leValue->setObjectName(QStringLiteral("leValue"));
  // Example: "0041" fits the four characters and selects 0x41.
  leValue->setMaxLength(4);
  leValue->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  lbValue->setBuddy(leValue);
  connect(leValue, &QLineEdit::textChanged, this, &TCharTableDialog::leValueChange);

  SelectBtn = MakeGlyphButton(this, "SelectBtn", D_("Select"), QStyle::SP_DialogOkButton);
  SelectBtn->setDefault(true);
  CancelBtn = MakeGlyphButton(this, "CancelBtn", D_("Cancel"), QStyle::SP_DialogCancelButton);
  connect(SelectBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto *row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(lbValue);
  row->addWidget(leValue);
  row->addStretch(1);
  row->addWidget(SelectBtn);
  row->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(CharGrid, 1);
  layout->addLayout(row);

  // An empty name gives the grid's own font family.
  SetGridFontName(QString());
  resize(ScaleForForm(401, this), ScaleForForm(255, this));
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

void TCharTableDialog::SetGridFontName(const QString &Name)
{
  // Example: "" gives DefFontName; any other name is used as given.
  GridFontName = Name.isEmpty() ? DefFontName : Name;
  QFont font(GridFontName, FontPoints);
  // Bold and italic are cleared so every grid shows plain glyphs; the headers keep their own font.
  font.setBold(false);
  font.setItalic(false);
  for (int code = 0; code < 256; ++code)
    CharGrid->item(code / 16, code % 16)->setFont(font);
}

QChar TCharTableDialog::SelectedChar() const
{
  // Without a current cell the result is the null character.
  const int row = CharGrid->currentRow();
  const int column = CharGrid->currentColumn();
  if (row < 0 || column < 0)
    return QChar();
  // Example: row 4, column 1 gives 4 * 16 + 1 = 0x41.
  return QChar(row * 16 + column);
}

void TCharTableDialog::leValueChange(const QString &Text)
{
  bool ok = false;
  // The text is read as hexadecimal. Example: "7f" gives 127, row 7, column 15; "100" or "xyz" is
  // ignored and the selection stays.
  const int value = Text.trimmed().toInt(&ok, 16);
  if (!ok || value < 0 || value > 0xFF)
    return;
  CharGrid->setCurrentCell(value / 16, value % 16);
  // Only a few rows are visible at once, so the grid scrolls to the newly selected cell.
  CharGrid->scrollToItem(CharGrid->currentItem());
}

void TCharTableDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

// ---- TMemoDialog ----------------------------------------------------------------------------

TMemoDialog::TMemoDialog(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
  // The window flags give a title bar without system buttons; the dialog is closed through OK,
  // Cancel or Escape.
  setObjectName(QStringLiteral("MemoDialog"));
  setWindowTitle(D_("Dialog"));
  Descriptor = new QLabel(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setWordWrap(true);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves the focus on instead of inserting a tab character.
  Memo->setTabChangesFocus(true);
  Descriptor->setBuddy(Memo);
  OKBtn = MakeGlyphButton(this, "OKBtn", D_("OK"), QStyle::SP_DialogOkButton);
  OKBtn->setDefault(true);
  CancelBtn = MakeGlyphButton(this, "CancelBtn", D_("Cancel"), QStyle::SP_DialogCancelButton);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  layout->addWidget(Descriptor);
  layout->addWidget(Memo, 1);
  layout->addLayout(buttons);

  // Unlike the one-line dialogs the memo form gets a plain resize, so the user can still change
  // its size; its height is at least what the layout needs.
  resize(ScaleForForm(DesignClientWidth, this),
         qMax(ScaleForForm(DesignClientHeight, this), layout->totalMinimumSize().height()));
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

bool TMemoDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText,
                          bool UseCommaText)
{
  // Placed once at the current size; placed again below when the form gets wider.
  PlaceForm(this, APos);
  // The title is set even when empty, unlike the one-line dialogs.
  setWindowTitle(Titel);
  Descriptor->setText(Desc);
  Memo->setToolTip(Desc);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // With UseCommaText, AText is comma text and each element becomes a line; otherwise it is split
  // at its line breaks.
  const QStringList lines = UseCommaText ? FromCommaText(AText) : TextLines(AText);
  Memo->setPlainText(lines.join(QLatin1Char('\n')));
  // The widest line plus 10 percent. Example: 400 pixels give 440.
  const int w = GetMaxStringsWidth(lines, Memo->font()) * 110 / 100;
  Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo->moveCursor(QTextCursor::End);
  // The form only gets wider, never narrower, and at most half of its screen's work area. Example:
  // a work area 1920 wide caps the width at 960, so 1200 becomes 960.
  if (width() < w) {
    const QScreen *screen = QGuiApplication::screenAt(frameGeometry().topLeft());
    if (!screen)
      screen = this->screen();
    // Without a screen the full width w is used.
    const int half = screen ? screen->availableGeometry().width() / 2 : w;
    resize(qMin(w, half), height());
    // Keep the widened form where PlaceForm would put it.
    PlaceForm(this, APos);
  }
  Memo->setFocus();
  if (exec() != QDialog::Accepted)
    return false;
  const QStringList result = MemoLines(Memo);
  // Lines are joined with CR LF and no break is added after the last line, or turned back into
  // comma text. Example: lines "a" and "b" give "a\r\nb".
  AText = UseCommaText ? ToCommaText(result) : result.join(QStringLiteral("\r\n"));
  return true;
}

void TMemoDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

// ---- Wrapper routines -----------------------------------------------------------------------

bool EditString(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
  // A dialog of its own per call, destroyed on return; it has no history.
  TInputStringDialog dialog;
  return dialog.Execute(APos, Titel, Desc, AText);
}

namespace {
// The text input dialog while InputTextHistory runs.
QPointer<TInputTextDialog> InputTextDialog;
}  // namespace

bool InputTextHistory(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                      const QString &AFontName, QStringList *HList, bool Sorted, QString &AText)
{
  // A call made while another one runs (from a timer, say) gets a dialog of its own.
  const QPointer<TInputTextDialog> previous = InputTextDialog;
  auto *dialog = new TInputTextDialog;
  InputTextDialog = dialog;
  // The dialog gets a copy of HList; the caller's list changes only on OK.
  if (HList) {
    QStringList entries = *HList;
    // The stable sort keeps entries that differ only in case in their given order. Example: "b",
    // "A", "a" become "A", "a", "b".
    if (Sorted)
      std::stable_sort(entries.begin(), entries.end(), [](const QString &A, const QString &B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
      });
    SetComboItems(dialog->TextFeld, entries);
  }
  const bool ok = dialog->Execute(APos, Titel, Desc, ShowTable, AFontName, AText);
  // The list written back is the combo's items after Execute put the accepted text on top, so a
  // sorted input list comes back with that text first.
  if (ok && HList)
    *HList = ComboItems(dialog->TextFeld);
  // Freed once the events still queued for it are handled.
  dialog->deleteLater();
  // The outer call's dialog becomes current again; if that dialog was already deleted, the pointer
  // is null.
  InputTextDialog = previous;
  return ok;
}

bool InputText(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
               QString &AText)
{
  // No font name and no history list.
  return InputTextHistory(APos, Titel, Desc, ShowTable, QString(), nullptr, false, AText);
}

QChar SelectCharacter(QPoint APos, const QString &AFontName)
{
  TCharTableDialog dialog;
  PlaceForm(&dialog, APos);
  dialog.SetGridFontName(AFontName);
  // Cancel gives the null character, the same as accepting code 0.
  if (dialog.exec() != QDialog::Accepted)
    return QChar();
  return dialog.SelectedChar();
}

bool ExecuteMemoDialog(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
  TMemoDialog dialog;
  // The text is split and joined at line breaks, not as comma text.
  return dialog.Execute(APos, Titel, Desc, AText, false);
}
