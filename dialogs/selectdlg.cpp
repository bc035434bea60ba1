/*
 * Implements three selection dialogs. TListSelectDialog is a frameless pop-up QListWidget whose
 * entries carry an int value in Qt::UserRole and are drawn by a delegate with its own colours and
 * heights; a click, Return or Enter hides it and passes the chosen value to FOnSelect, while
 * Escape or lost activation only hide it. TSelectDialog builds its answer buttons afresh on each
 * Execute, lays them out in rows of three with a trailing cancel button, runs modally and returns
 * the clicked button's tag, plus 256 when the option box is checked. TSelectFromListDialog shows a
 * string list with optional edit, order and remove panels and, on acceptance, writes the list and
 * the selection back to the caller's references.
 */
#include "dialogs/selectdlg.h"

#include "dialogs/mnemonics.h"

#include "core/delimitedtext.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/qysettings.h"
#include "core/strings.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mnemonics.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Name of the dynamic property on each answer button that holds its return value.
const char TagProperty[] = "tag";

// Texts of the callers keep Windows line breaks; labels take "\n".
QString UnixLineBreaks(QString Text)
{
  // CRLF is replaced first, so it does not become two line breaks.
  Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

// The height of a font in pixels (the class library's font height, taken as positive).
int FontPixelHeight(const QFont &Font)
{
  return qAbs(QFontInfo(Font).pixelSize());
}

QFont StyledFont(QFont Font, TFontStyles Styles)
{
  Font.setBold(Styles.Contains(fsBold));
  Font.setItalic(Styles.Contains(fsItalic));
  Font.setUnderline(Styles.Contains(fsUnderline));
  Font.setStrikeOut(Styles.Contains(fsStrikeOut));
  return Font;
}

// Text broken into lines of at most Width pixels in Font (at blanks where possible); existing
// line breaks stay.
QString WrapText(const QString &Text, const QFont &Font, int Width)
{
  QStringList lines;
  for (const QString &paragraph : Text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, Font);
    layout.beginLayout();
    bool any = false;
    // QTextLayout breaks the paragraph at the given width; each line's slice is taken from the
    // paragraph, and the blanks the break leaves at its end are dropped.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(Width);
      QString part = paragraph.mid(line.textStart(), line.textLength());
      while (part.endsWith(QLatin1Char(' ')))
        part.chop(1);
      lines << part;
      any = true;
    }
    layout.endLayout();
    // A paragraph that yields no lines still keeps its place as an empty line.
    if (!any)
      lines << QString();
  }
  return lines.join(QLatin1Char('\n'));
}

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Text)
{
  auto *button = new QPushButton(Text, Parent);
  button->setObjectName(QLatin1String(Name));
  button->setAutoDefault(false);  // Enter presses the default button
  return button;
}

// ---- Drawing of the pop-up list's entries ---------------------------------------------------

// A list entry that sorts by text without regard to case, as the system's list boxes do.
class TSortedItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem &Other) const override
  {
    return text().compare(Other.text(), Qt::CaseInsensitive) < 0;
  }
};

// Sizes and paints the pop-up's entries: every row takes the owner's EntryHeight, and the text is
// inset from the left and top.
class TListSelectDelegate : public QStyledItemDelegate {
 public:
  explicit TListSelectDelegate(TListSelectDialog *Owner)
      : QStyledItemDelegate(Owner), FOwner(Owner)
  {
  }

  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
  {
    const int height = FOwner->EntryHeight();
    const QString text = Index.data(Qt::DisplayRole).toString();
    // The width adds the inset on both sides: a 20-pixel entry gives lround(3.6) = 4, so the text
    // advance plus 8.
    return QSize(Option.fontMetrics.horizontalAdvance(text) + 2 * Inset(height), height);
  }

  void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
             const QModelIndex &Index) const override
  {
    const QRect rect = Option.rect;
    QColor back, fore;
    if (Option.state & QStyle::State_Selected) {
      // The start style marks the choice in light blue with navy text; another style (the
      // dark one) with its own highlight.
      if (IsCustomStyleActive()) {
        back = Option.palette.color(QPalette::Highlight);
        fore = Option.palette.color(QPalette::HighlightedText);
      } else {
        back = TColorToQColor(0xF0CAA6);
        fore = TColorToQColor(0x800000);
      }
    } else {
      // Unselected rows use the owner's list colour, so SetBakColor recolours the rows as well.
      back = TColorToQColor(FOwner->BakColor());
      fore = Option.palette.color(QPalette::Text);
    }
    Painter->save();
    Painter->fillRect(rect, back);
    if (Option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      // Copies the common option fields, such as rect, state and palette, into the focus option;
      // the background colour tells the style what the focus frame sits on.
      focus.QStyleOption::operator=(Option);
      focus.backgroundColor = back;
      const QWidget *widget = Option.widget;
      (widget ? widget->style() : QApplication::style())
          ->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, Painter, widget);
    }
    // The text 18 % of the entry's height from the left and top edges, higher up when the
    // font would not fit below that.
    const int inset = Inset(rect.height());
    // Height 20 with a 16-pixel font: inset 4 and centred gap (20 - 16) / 2 = 2, so the text
    // starts 2 pixels down; a 12-pixel font gives the gap 4, so the inset 4 is used.
    const int top = qMin(inset, qMax(0, (rect.height() - Option.fontMetrics.height()) / 2));
    Painter->setPen(fore);
    Painter->setFont(Option.font);
    Painter->drawText(rect.adjusted(inset, top, 0, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      Index.data(Qt::DisplayRole).toString());
    Painter->restore();
  }

 private:
  static int Inset(int Height) { return int(std::lround(Height * 0.18)); }

  TListSelectDialog *FOwner;
};

}  // namespace

// ---- TListSelectDialog ----------------------------------------------------------------------

TListSelectDialog::TListSelectDialog(QWidget *Parent)
    : QWidget(Parent, Qt::Popup | Qt::FramelessWindowHint)
{
  setObjectName(QStringLiteral("ListSelectDialog"));
  lbSelect = new QListWidget(this);
  lbSelect->setObjectName(QStringLiteral("lbSelect"));
  lbSelect->setSelectionMode(QAbstractItemView::SingleSelection);
  lbSelect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The delegate is parented to the dialog and reads EntryHeight and BakColor from it on each
  // call.
  lbSelect->setItemDelegate(new TListSelectDelegate(this));
  // Uniform sizes let the view take one row's size for all rows, which the delegate makes equal
  // anyway.
  lbSelect->setUniformItemSizes(true);
  // Sorting is on by default, so items take TSortedItem's case-insensitive order as they are
  // added; the index given to Assign therefore refers to the sorted rows.
  lbSelect->setSortingEnabled(true);
  // The filter on the list catches Return, Enter and Escape before the list handles them.
  lbSelect->installEventFilter(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lbSelect);
  // A single click chooses and closes.
  connect(lbSelect, &QListWidget::itemClicked, this, [this] { SelectCurrent(); });
  SetBakColor(clWindow);
}

void TListSelectDialog::Clear()
{
  lbSelect->clear();
}

void TListSelectDialog::AppendItem(const QString &Text, int Value)
{
  // The value is carried in Qt::UserRole and is what FOnSelect receives; the row itself is never
  // reported.
  auto *item = new TSortedItem(Text);
  item->setData(Qt::UserRole, Value);
  lbSelect->addItem(item);
}

void TListSelectDialog::Assign(const TSelectItems &AItems, int AIndex)
{
  lbSelect->clear();
  for (const TSelectItem &item : AItems)
    AppendItem(item.Text, item.Value);
  if (AIndex >= 0 && AIndex < lbSelect->count())
    lbSelect->setCurrentRow(AIndex);
}

void TListSelectDialog::Assign(const TCodePageList &AItems, int AIndex)
{
  TSelectItems items;
  for (const TCodePageEntry &entry : AItems)
    items.append({entry.Name, int(entry.CodePage)});
  Assign(items, AIndex);
}

void TListSelectDialog::Add(const QString &AItem)
{
  // The value is the count at insertion, so with sorting on it records the order of adding, not
  // the final row: adding b and then a gives a the value 1 and b the value 0.
  AppendItem(AItem, lbSelect->count());
}

void TListSelectDialog::AddItem(const QString &AItem, int AIndex)
{
  // AIndex is stored as the item's value; the row still follows the sorting.
  AppendItem(AItem, AIndex);
}

void TListSelectDialog::AddList(const QStringList &AItems, const QString &Prefix)
{
  for (const QString &item : AItems)
    Add(Prefix + item);
}

QString TListSelectDialog::GetItem(int Index) const
{
  const QListWidgetItem *item = lbSelect->item(Index);
  return item ? item->text() : QString();
}

int TListSelectDialog::GetValue(int Index) const
{
  const QListWidgetItem *item = lbSelect->item(Index);
  // -1 for a row that does not exist.
  return item ? item->data(Qt::UserRole).toInt() : -1;
}

int TListSelectDialog::Count() const
{
  return lbSelect->count();
}

void TListSelectDialog::SetBakColor(TColor Value)
{
  FBakColor = Value;
  // Only the list colour is the list's own; every other colour follows the active style.
  QPalette palette;
  // A default QPalette is the application's, so only the Base colour differs from the style.
  palette.setColor(QPalette::Base, TColorToQColor(Value));
  lbSelect->setPalette(palette);
  lbSelect->viewport()->update();
}

bool TListSelectDialog::Sorted() const
{
  return lbSelect->isSortingEnabled();
}

void TListSelectDialog::SetSorted(bool Value)
{
  if (Value == Sorted())
    return;
  lbSelect->setSortingEnabled(Value);
  // Turning sorting on re-sorts the present items at once; turning it off keeps their current
  // order.
  if (Value)
    lbSelect->sortItems();
}

int TListSelectDialog::EntryHeight() const
{
  // The larger of the scaled design height and the font height plus 2, so large fonts are not
  // clipped.
  return qMax(ScaleForForm(ItemHeight, this), QFontMetrics(lbSelect->font()).height() + 2);
}

void TListSelectDialog::ShowList(QPoint APos, int AHeight)
{
  const int count = lbSelect->count();
  // An empty list is never shown.
  if (count == 0)
    return;
  const QFontMetrics metrics(lbSelect->font());
  int widest = 0;
  for (int i = 0; i < count; ++i)
    widest = qMax(widest, metrics.horizontalAdvance(lbSelect->item(i)->text()));
  // The preset FWidth is used when the widest text plus 11 fits in it, else the widest text plus
  // 22: FWidth 100 with a 95-pixel text gives 117.
  int width = widest + 11 < FWidth ? FWidth : widest + 22;

  const int entries = count * EntryHeight();
  // AHeight 0 means no limit; a list taller than AHeight scrolls at that height, otherwise it
  // takes all entries plus 6 pixels: 5 entries of 20 give 106.
  const bool scrolls = AHeight != 0 && AHeight < entries;
  const int height = scrolls ? AHeight : entries + 6;
  // A scrolling list keeps the widest entry clear of its scroll bar.
  if (scrolls && width < widest + 22 + style()->pixelMetric(QStyle::PM_ScrollBarExtent))
    width = widest + 22 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  setFixedSize(width, height);
  // A system colour follows the style that is active now.
  SetBakColor(FBakColor);
  PlaceForm(this, APos);
  show();
  // Focus goes to the list, so the key filter sees Return and Escape.
  lbSelect->setFocus();
  // Brings the row preselected by Assign into view.
  if (lbSelect->currentItem())
    lbSelect->scrollToItem(lbSelect->currentItem());
}

void TListSelectDialog::SelectCurrent()
{
  const QListWidgetItem *item = lbSelect->currentItem();
  // Only an item that is both current and selected counts; a current but unselected row closes
  // without a choice.
  const bool chosen = item && item->isSelected();
  const int value = chosen ? item->data(Qt::UserRole).toInt() : 0;
  // Hiding comes first, so FOnSelect runs with the pop-up already hidden.
  hide();
  if (chosen && FOnSelect)
    FOnSelect(value);
}

bool TListSelectDialog::event(QEvent *Event)
{
  // A pop-up losing activation, such as by a click on another window, closes without a choice.
  if (Event->type() == QEvent::WindowDeactivate && isVisible())
    hide();
  return QWidget::event(Event);
}

bool TListSelectDialog::eventFilter(QObject *Watched, QEvent *Event)
{
  if (Watched == lbSelect && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      SelectCurrent();
      // Returning true keeps the key from the list's own handling.
      return true;
    }
    if (key == Qt::Key_Escape) {
      hide();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TListSelectDialog::showEvent(QShowEvent *Event)
{
  QWidget::showEvent(Event);
  AdjustFormPosition(this);
}

// ---- TSelectDialog --------------------------------------------------------------------------

TSelectDialog::TSelectDialog(QWidget *Parent)
    : QDialog(Parent, FixedDialogFlags | Qt::WindowStaysOnTopHint)
{
  setObjectName(QStringLiteral("SelectDialog"));
  AddMessageTypeIcons(ilIcons, this);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(ScaleForForm(IconLeft, this), ScaleForForm(IconTop, this),
                       ilIcons.Width(), ilIcons.Height());

  stCaption = new QLabel(this);
  stCaption->setObjectName(QStringLiteral("stCaption"));
  stCaption->setTextFormat(Qt::PlainText);
  stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Selectable, so the user can copy the question.
  stCaption->setTextInteractionFlags(Qt::TextSelectableByMouse);

  cbOption = new QCheckBox(this);
  cbOption->setObjectName(QStringLiteral("cbOption"));

  // The value taken here decides the tab order and the start focus in every later LayOut.
  ActiveScreenReader = IsScreenReader;
  InstallHintKey(this);
}

void TSelectDialog::LayOut(const QString &ACaption, TFontStyles ACaptionFormat,
                           const QStringList &AButtons, const QString &AOption, int ButtonWidth,
                           int PreSelection, const QString &DefaultButton)
{
  const auto scaled = [this](int Value) { return ScaleForForm(Value, this); };
  // The buttons: the width asked for, or wider where a text needs it.
  const QString cancelText = DefaultButton.isEmpty() ? D_("Cancel") : DefaultButton;
  // bw starts at the requested or default width, scaled, and grows to the widest size hint of any
  // answer or of the cancel text, so all buttons share one width.
  int bw = scaled(ButtonWidth > 0 ? ButtonWidth : DefaultButtonWidth);
  QPushButton sizing;
  sizing.setFont(font());
  for (const QString &text : AButtons + QStringList{cancelText}) {
    sizing.setText(text);
    bw = qMax(bw, sizing.sizeHint().width());
  }
  // The client starts as three buttons plus 70 design pixels.
  int clientWidth = scaled(70) + 3 * bw;
  const int left = scaled(TextLeft);
  const int margin = scaled(TextMargin);

  // The question: as wide as its widest line in its own font (at least up to the right margin),
  // one line height per line plus a margin.
  const QFont captionFont = StyledFont(font(), ACaptionFormat);
  const QString caption = UnixLineBreaks(ACaption);
  stCaption->setFont(captionFont);
  stCaption->setText(caption);
  // The wider of the measured longest line and the label's own size hint.
  int textWidth = qMax(GetMaxTextWidth(caption, captionFont), stCaption->sizeHint().width());
  // 1.2 font heights, or the font's line spacing if that is larger: a 15-pixel font gives 18.
  const int lineHeight = qMax(FontPixelHeight(captionFont) * 12 / 10,
                              QFontMetrics(captionFont).lineSpacing());
  const int textHeight = CountLines(ACaption) * lineHeight + margin;
  // A short question is widened to the right margin; a long one widens the client instead, to left
  // + textWidth + margin.
  if (textWidth < clientWidth - left - margin)
    textWidth = clientWidth - left - margin;
  else
    clientWidth = left + textWidth + margin;
  stCaption->setGeometry(left, scaled(IconTop), textWidth, textHeight);
  // bottom() is the last pixel row, hence + 1; two margins separate the question from what
  // follows.
  int y = stCaption->geometry().bottom() + 1 + 2 * margin;
  const QPushButton probe(QStringLiteral("X"));
  // 2.4 font heights, or the style's hint for a one-letter button if that is larger.
  const int bh = qMax(FontPixelHeight(font()) * 24 / 10, probe.sizeHint().height());
  stCaption->setFocusPolicy(ActiveScreenReader ? Qt::TabFocus : Qt::NoFocus);

  cbOption->setChecked(false);
  if (!AOption.isEmpty()) {
    const int boxWidth = clientWidth - left - margin;
    QStyleOptionButton option;
    option.initFrom(cbOption);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, cbOption) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, cbOption);
    // QCheckBox does not wrap its text, so the text is wrapped to the box width minus the
    // indicator, its spacing and 4 design pixels.
    cbOption->setText(WrapText(AOption, cbOption->font(), boxWidth - indicator - scaled(4)));
    const int boxHeight = cbOption->sizeHint().height();
    // Raised by half a margin to sit closer to the question.
    cbOption->setGeometry(left, y - margin / 2, boxWidth, boxHeight);
    // Bit 0x100 of a positive PreSelection checks the option box beforehand; its low byte picks
    // the start button further down.
    if (PreSelection > 0)
      cbOption->setChecked((PreSelection & 0x100) != 0);
    cbOption->show();
    y += boxHeight;
  } else {
    cbOption->hide();
  }

  // Answers three per row; the last row holds the rest and the cancel button, right-aligned.
  const int answers = int(AButtons.size());
  const int gap = scaled(ButtonGap);
  // Where a full row of three starts, right-aligned: three buttons and four gaps in from the right
  // edge.
  const int x0 = clientWidth - 3 * bw - 4 * gap;
  // Rows are spaced 30 / 26 of a button height: 26 pixels give 30.
  const int rowStep = bh * 30 / 26;
  const auto makeButton = [this, bw, bh](const QString &Text, int Tag) {
    auto *button = new QPushButton(Text, this);
    button->setObjectName(QStringLiteral("Button%1").arg(Buttons.size()));
    button->setProperty(TagProperty, Tag);
    button->resize(bw, bh);
    connect(button, &QPushButton::clicked, this, [this, button] {
      // The tag is the answer's index, or -1 for cancel; the click stores it and closes the dialog
      // with mrOk.
      Selection = button->property(TagProperty).toInt();
      done(mrOk);
    });
    Buttons.append(button);
    return button;
  };
  for (int i = 0; i < answers; ++i)
    makeButton(AButtons[i], i);
  // Cancel is always the last entry of Buttons, at index answers.
  makeButton(cancelText, -1);

  // Every answer and the option box reached by a letter of its own.
  QList<QWidget *> lettered;
  for (QPushButton *button : Buttons)
    lettered << button;
  if (!AOption.isEmpty())
    lettered << cbOption;
  AssignMnemonics(lettered);

  const int fullRows = answers / 3;
  for (int row = 0; row < fullRows; ++row) {
    for (int j = 0; j < 3; ++j)
      Buttons[row * 3 + j]->move(x0 + j * (bw + 5), y);
    y += rowStep;
  }
  // The last row holds answers % 3 answers plus cancel, pushed right: with 4 answers k is 2, so
  // answer 3 sits in column 1 and cancel in column 2; with 3 answers cancel sits alone in column
  // 2.
  const int k = answers % 3 + 1;
  for (int j = 0; j < k; ++j)
    Buttons[fullRows * 3 + j]->move(x0 + (j - k + 3) * (bw + 5), y);
  // The height ends one row step below the last row's top, plus a gap.
  setFixedSize(clientWidth, y + rowStep + gap);
  // Reset here, so a close without any click reads as cancel.
  Selection = -1;

  // Tab order: the caption and the check box first for a screen reader, which then chooses
  // where to start; else the buttons, then the check box, and the start focus on button p.
  int p = PreSelection > 0 ? (PreSelection & 0xFF) : PreSelection;
  // A positive PreSelection keeps its low byte as the button index, so 0x102 starts on answer 2
  // with the option checked; an index equal to the answer count, or any negative one, lands on
  // cancel.
  if (p > answers)
    p = -1;
  QList<QWidget *> chain;
  if (ActiveScreenReader) {
    chain << stCaption;
    if (cbOption->isVisibleTo(this))
      chain << cbOption;
  }
  for (QPushButton *button : Buttons)
    chain << button;
  if (!ActiveScreenReader && cbOption->isVisibleTo(this))
    chain << cbOption;
  // Links each widget to the next in the chain built above.
  for (int i = 1; i < chain.size(); ++i)
    setTabOrder(chain[i - 1], chain[i]);
  for (QPushButton *button : Buttons)
    button->show();
  // The start button is the default too: Return gives its answer also once the focus went to
  // the check box (else the button after it in the tab order, Cancel, would be the default).
  Buttons[p < 0 ? answers : p]->setDefault(true);
  // With a screen reader, no start focus is forced.
  if (!ActiveScreenReader)
    Buttons[p < 0 ? answers : p]->setFocus();
}

int TSelectDialog::Execute(QPoint APos, const QString &ATitle, const QString &ACaption,
                           TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                           const QStringList &AButtons, const QString &AOption, int ButtonWidth,
                           int PreSelection, const QString &DefaultButton)
{
  QString title = ATitle;
  if (title.isEmpty()) {
    // An empty title is replaced by the name of the dialog type; mtCustom takes the application's
    // display name.
    switch (DlgType) {
      case mtWarning:
        title = D_("Warning");
        break;
      case mtError:
        title = D_("Error");
        break;
      case mtInformation:
        title = D_("Information");
        break;
      case mtConfirmation:
        title = D_("Confirm");
        break;
      case mtCustom:
        title = QGuiApplication::applicationDisplayName();
        break;
    }
  }
  setWindowTitle(title);

  // Buttons left from an earlier run are deleted before the new layout.
  qDeleteAll(Buttons);
  Buttons.clear();
  LayOut(ACaption, ACaptionFormat, AButtons, AOption, ButtonWidth, PreSelection, DefaultButton);

  // The icon's index is the TMsgDlgType value.
  imgIcon->setVisible(DlgType != mtCustom);
  if (DlgType != mtCustom)
    imgIcon->setPixmap(ilIcons.Image(int(DlgType)));

  PlaceForm(this, APos);
  exec();
  int result = Selection;
  // A visible, checked option box adds 256 to a real answer, while cancel stays -1: answer 1 with
  // the box checked gives 257.
  if (result >= 0 && cbOption->isVisibleTo(this) && cbOption->isChecked())
    result += 256;
  // The buttons are freed again, so the dialog holds none between runs.
  qDeleteAll(Buttons);
  Buttons.clear();
  return result;
}

void TSelectDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

void TSelectDialog::reject()
{
  Selection = -1;  // Escape and the close box
  done(mrCancel);
}

int ExecuteSelectDialog(const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                        TFontStyles ACaptionFormat, const QStringList &AButtons,
                        const QString &AOption, int ButtonWidth, int PreSelection,
                        const QString &DefaultButton)
{
  // A dialog on the stack for each call, shown at DefaultPos.
  TSelectDialog dialog;
  return dialog.Execute(DefaultPos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
                        ButtonWidth, PreSelection, DefaultButton);
}

// ---- TSelectFromListDialog ------------------------------------------------------------------

TSelectFromListDialog::TSelectFromListDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("SelectFromListDialog"));
  setWindowTitle(D_("Select item from list"));
  setSizeGripEnabled(true);
  // dist is the scaled 5-pixel spacing unit that all margins below are built from.
  dist = ScaleForForm(5, this);
  const auto scaled = [this](int Value) { return ScaleForForm(Value, this); };
  const QSize buttonSize(scaled(ButtonWidth), scaled(ButtonHeight));

  lbDesc = new QLabel(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbDesc->setBuddy(lbxStringList);

  const auto panelButton = [&](QWidget *Parent, const char *Name, const QString &Text,
                               const QString &Hint) {
    QPushButton *button = MakeButton(Parent, Name, Text);
    button->setToolTip(Hint);
    // Each panel button keeps its design size unless its text needs more.
    button->setFixedSize(buttonSize.expandedTo(button->sizeHint()));
    return button;
  };

  gbEdit = new QGroupBox(D_("Edit items"), this);
  gbEdit->setObjectName(QStringLiteral("gbEdit"));
  btnAdd = panelButton(gbEdit, "btnAdd", D_("Add"), D_("Add item"));
  btnRemove = panelButton(gbEdit, "btnRemove", D_("Remove"), D_("Remove selected items"));
  btnChange = panelButton(gbEdit, "btnChange", D_("Change"), D_("Edit item"));
  btnDefault = panelButton(gbEdit, "btnDefault", D_("Default"), D_("Reset to default values"));
  btnRemoveAll = panelButton(gbEdit, "btnRemoveAll", D_("Remove all"), D_("Remove all items"));
  auto *editLayout = new QVBoxLayout(gbEdit);
  editLayout->setContentsMargins(dist, dist, dist, 2 * dist);
  // The spacing makes the button pitch 35 design pixels.
  editLayout->setSpacing(scaled(35 - ButtonHeight));
  for (QPushButton *button : {btnAdd, btnRemove, btnChange, btnDefault, btnRemoveAll})
    editLayout->addWidget(button, 0, Qt::AlignHCenter);

  gbMove = new QGroupBox(D_("Move item"), this);
  gbMove->setObjectName(QStringLiteral("gbMove"));
  btnUp = MakeButton(gbMove, "btnUp", QString());
  btnUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  btnUp->setToolTip(D_("Move item up"));
  btnDown = MakeButton(gbMove, "btnDown", QString());
  btnDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  btnDown->setToolTip(D_("Move item down"));
  auto *moveLayout = new QHBoxLayout(gbMove);
  moveLayout->setContentsMargins(dist, dist, dist, dist);
  moveLayout->addStretch(1);
  for (QPushButton *button : {btnUp, btnDown}) {
    button->setFixedSize(QSize(scaled(50), buttonSize.height()).expandedTo(button->sizeHint()));
    moveLayout->addWidget(button);
  }
  moveLayout->addStretch(1);

  lbHint = new QLabel(this);
  lbHint->setObjectName(QStringLiteral("lbHint"));
  lbHint->setWordWrap(true);
  lbHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbHint->setTextFormat(Qt::PlainText);

  btnPrompt = panelButton(this, "btnPrompt", D_("Prompt"), QString());
  OKBtn = panelButton(this, "OKBtn", D_("OK"), QString());
  OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  OKBtn->setDefault(true);
  CancelBtn = panelButton(this, "CancelBtn", D_("Cancel"), QString());
  CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

  auto *panel = new QVBoxLayout;
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(dist);
  panel->addWidget(gbEdit);
  panel->addWidget(gbMove);
  panel->addSpacing(dist);
  panel->addWidget(lbHint, 1);
  for (QPushButton *button : {btnPrompt, OKBtn, CancelBtn})
    panel->addWidget(button, 0, Qt::AlignHCenter);
  auto *panelWidget = new QWidget(this);
  panelWidget->setObjectName(QStringLiteral("paRight"));
  panelWidget->setLayout(panel);
  // The right panel has a fixed width: the design width, or the button width plus four units if
  // that is larger.
  panelWidget->setFixedWidth(qMax(scaled(PanelWidth), buttonSize.width() + 4 * dist));

  auto *listLayout = new QVBoxLayout;
  listLayout->setSpacing(dist);
  listLayout->addWidget(lbDesc);
  listLayout->addWidget(lbxStringList, 1);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(2 * dist, 2 * dist, 2 * dist, 2 * dist);
  layout->setSpacing(2 * dist);
  // Only the list column stretches when the dialog is resized.
  layout->addLayout(listLayout, 1);
  layout->addWidget(panelWidget);

  connect(btnAdd, &QPushButton::clicked, this, &TSelectFromListDialog::btnAddClick);
  connect(btnRemove, &QPushButton::clicked, this, &TSelectFromListDialog::btnRemoveClick);
  connect(btnChange, &QPushButton::clicked, this, &TSelectFromListDialog::btnChangeClick);
  connect(btnDefault, &QPushButton::clicked, this, &TSelectFromListDialog::btnDefaultClick);
  connect(btnRemoveAll, &QPushButton::clicked, this, &TSelectFromListDialog::btnRemoveAllClick);
  connect(btnUp, &QPushButton::clicked, this, &TSelectFromListDialog::btnUpClick);
  connect(btnDown, &QPushButton::clicked, this, &TSelectFromListDialog::btnDownClick);
  // Prompt closes with mrYes, which Execute returns as it is, so callers can tell it from OK.
  connect(btnPrompt, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this,
          &TSelectFromListDialog::lbxStringListDblClick);

  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

TModalResult TSelectFromListDialog::Execute(QPoint APos, const QString &Titel,
                                            const QString &Desc, const QString &Hint,
                                            TSelectOptions Options, int ACols,
                                            TTextChange Convert, const QString &Default,
                                            QStringList &SList, QString &AText, bool ShowCancel,
                                            TCheckEntry CheckEntry)
{
  setWindowTitle(Titel);
  CancelBtn->setVisible(ShowCancel);
  // Kept for CheckEntry during this run.
  FCheckEntry = std::move(CheckEntry);
  lbDesc->setText(Desc);
  lbHint->setText(Hint);
  lbHint->setFocusPolicy(Hint.isEmpty() ? Qt::NoFocus : Qt::TabFocus);

  FEdit = Options.Contains(soEdit);
  btnPrompt->setVisible(Options.Contains(soPrompt));
  // soNoConfirm skips every confirmation question.
  FNoConfirm = Options.Contains(soNoConfirm);
  gbEdit->setVisible(FEdit);
  gbMove->setVisible(Options.Contains(soOrder));
  btnDefault->setVisible(!Default.isEmpty());
  btnRemoveAll->setVisible(Options.Contains(soDelAll));

  DefDelimitedText = Default;
  lbxStringList->setToolTip(Desc);
  lbxStringList->clear();
  // The caller's strings, in their own order, with no sorting.
  lbxStringList->addItems(SList);
  // Columns are set after filling, because the grid's row height comes from the first row.
  SetColumns(ACols);
  lbxStringList->setSelectionMode(Options.Contains(soMulti) ? QAbstractItemView::ExtendedSelection
                                                            : QAbstractItemView::SingleSelection);
  // The first entry equal to AText, ignoring case, starts selected.
  for (int i = 0; i < lbxStringList->count(); ++i)
    if (lbxStringList->item(i)->text().compare(AText, Qt::CaseInsensitive) == 0) {
      SelectRow(i);
      break;
    }

  // Activating the layout first makes minimumSizeHint reflect the panels shown or hidden above;
  // the height is the least that fits, and the width is at least the design width.
  layout()->activate();
  const QSize least = minimumSizeHint();
  resize(qMax(ScaleForForm(DesignClientWidth, this), least.width()), least.height());
  PlaceForm(this, APos);
  lbxStringList->setFocus();
  const TModalResult result = exec();
  // Cancel leaves SList and AText untouched.
  if (result == mrCancel)
    return result;

  // The case conversion applies to every item, and only after acceptance.
  if (Convert != tcNone)
    for (int i = 0; i < lbxStringList->count(); ++i) {
      QListWidgetItem *item = lbxStringList->item(i);
      item->setText(ConvertCase(item->text(), int(Convert)));
    }
  QStringList all, selected;
  for (int i = 0; i < lbxStringList->count(); ++i) {
    const QListWidgetItem *item = lbxStringList->item(i);
    all << item->text();
    if (item->isSelected())
      selected << item->text();
  }
  // SList is written back only with soEdit.
  if (FEdit)
    SList = all;
  // No selection empties AText; with soMulti the selected texts are joined by '|' in list order,
  // so a and c selected give a|c.
  if (selected.isEmpty())
    AText.clear();
  else if (Options.Contains(soMulti))
    AText = selected.join(QLatin1Char('|'));
  else
    AText = selected.first();
  return result;
}

bool TSelectFromListDialog::Select(QPoint APos, const QString &Titel, const QString &Desc,
                                   const QString &Hint, TSelectOptions Options, int ACols,
                                   TTextChange Convert, const QString &Default,
                                   QStringList &SList, QString &AText, bool ShowCancel,
                                   TCheckEntry CheckEntry)
{
  // True for OK and also for Prompt (mrYes).
  return Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText,
                 ShowCancel, std::move(CheckEntry)) != mrCancel;
}

bool TSelectFromListDialog::Select(QPoint APos, const QString &Titel, const QString &Desc,
                                   const QString &Hint, int ACols, TTextChange Convert,
                                   const QString &Default, QString &ListText, QChar ADel,
                                   QChar AQuote)
{
  Q_UNUSED(Convert)  // this form of the list is shown as it is
  QStringList list = SplitDelimitedText(ListText, ADel, AQuote);
  // A stable case-insensitive sort, so items that differ only in case keep their order.
  std::stable_sort(list.begin(), list.end(), [](const QString &A, const QString &B) {
    return A.compare(B, Qt::CaseInsensitive) < 0;
  });
  QString text;
  // Without options no edits happen; ListText is rejoined from the sorted list, so it comes back
  // in sorted order even after Cancel.
  const bool result = Select(APos, Titel, Desc, Hint, TSelectOptions(), ACols, tcNone, Default,
                             list, text, true, nullptr);
  ListText = JoinDelimitedText(list, ADel, AQuote);
  return result;
}

TModalResult TSelectFromListDialog::Select(QPoint APos, const QString &Titel,
                                           const QString &Desc, const QString &Hint, bool Prompt,
                                           QStringList &SList, QString &AText)
{
  return Execute(APos, Titel, Desc, Hint, Prompt ? TSelectOptions{soPrompt} : TSelectOptions(),
                 0, tcNone, QString(), SList, AText, true, nullptr);
}

void TSelectFromListDialog::Show(QPoint APos, const QString &Titel, const QString &Desc,
                                 const QString &Hint, int ACols, const QStringList &SList)
{
  // A copy, because Execute takes the list by reference; the result and the selection are dropped.
  QStringList list = SList;
  QString text;
  Execute(APos, Titel, Desc, Hint, TSelectOptions(), ACols, tcNone, QString(), list, text,
          false, nullptr);
}

void TSelectFromListDialog::SetColumns(int ACols)
{
  // 0 means a single plain column.
  FCols = qMax(0, ACols);
  const bool columns = FCols > 0;
  lbxStringList->setFlow(QListView::TopToBottom);
  // With columns, the list flows top to bottom and wraps into further columns.
  lbxStringList->setWrapping(columns);
  lbxStringList->setResizeMode(columns ? QListView::Adjust : QListView::Fixed);
  if (!columns) {
    lbxStringList->setGridSize(QSize());
    return;
  }
  // An empty list takes the font height plus 2 as the row height.
  const int rowHeight = lbxStringList->count() > 0 ? lbxStringList->sizeHintForRow(0)
                                                   : lbxStringList->fontMetrics().height() + 2;
  // Each cell is the viewport width divided by the column count: 600 pixels and 3 columns give
  // 200.
  lbxStringList->setGridSize(
      QSize(qMax(1, lbxStringList->viewport()->width() / FCols), rowHeight));
}

void TSelectFromListDialog::resizeEvent(QResizeEvent *Event)
{
  QDialog::resizeEvent(Event);
  // The cell width depends on the viewport, so it is worked out again on every resize and show.
  if (FCols > 0)
    SetColumns(FCols);
}

void TSelectFromListDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
  if (FCols > 0)
    SetColumns(FCols);
}

void TSelectFromListDialog::reject()
{
  // Escape and the close box both give mrCancel.
  done(mrCancel);
}

int TSelectFromListDialog::SelectedRow() const
{
  const QListWidgetItem *current = lbxStringList->currentItem();
  // The current item wins when it is selected; otherwise the first item of the selection, or -1
  // when none is selected.
  if (current && current->isSelected())
    return lbxStringList->row(current);
  const QList<QListWidgetItem *> selected = lbxStringList->selectedItems();
  return selected.isEmpty() ? -1 : lbxStringList->row(selected.first());
}

void TSelectFromListDialog::SelectRow(int Row)
{
  // ClearAndSelect makes the row the only selection, in extended mode too.
  lbxStringList->setCurrentRow(Row, QItemSelectionModel::ClearAndSelect);
}

bool TSelectFromListDialog::CheckEntry(const QString &AText)
{
  // Without a check function every text passes; a rejected text shows an error at the mouse
  // position and returns false.
  if (!FCheckEntry || FCheckEntry(AText))
    return true;
  ErrorDialogAt(GetCursorPosition(), TryFormat(D_("Invalid entry: \"%s\""), {AText}));
  return false;
}

bool TSelectFromListDialog::Confirm(const QPushButton *Button, const QString &Question)
{
  // soNoConfirm answers yes without asking.
  return FNoConfirm || ConfirmDialogAt(BottomLeftPos(Button, -100, 10), Question);
}

void TSelectFromListDialog::btnAddClick()
{
  QString text;
  // Cancel in the edit box or a rejected text adds nothing; an accepted text goes to the end of
  // the list and is selected.
  if (!EditString(BottomLeftPos(btnAdd, -100, 10), D_("Add item"), WithoutMnemonic(lbDesc->text()), text) ||
      !CheckEntry(text))
    return;
  lbxStringList->addItem(text);
  SelectRow(lbxStringList->count() - 1);
}

void TSelectFromListDialog::EditEntry(int Row, QPoint Pos)
{
  QListWidgetItem *item = lbxStringList->item(Row);
  if (!item)
    return;
  QString text = item->text();
  if (EditString(Pos, D_("Edit item"), WithoutMnemonic(lbDesc->text()), text) && CheckEntry(text))
    item->setText(text);
}

void TSelectFromListDialog::btnChangeClick()
{
  const int row = SelectedRow();
  if (row >= 0)
    EditEntry(row, BottomLeftPos(btnChange, -100, 10));
}

void TSelectFromListDialog::lbxStringListDblClick(QListWidgetItem *Item)
{
  // In a read-only list a double click accepts, as OK does.
  if (!FEdit) {
    done(mrOk);
    return;
  }
  // The same check as the Change button: a rejected text is not taken.
  EditEntry(lbxStringList->row(Item), GetCursorPosOffset(QPoint(-20, 20)));
}

void TSelectFromListDialog::btnRemoveClick()
{
  // Multi-selection removes every selected row after a single question.
  if (lbxStringList->selectionMode() == QAbstractItemView::ExtendedSelection) {
    QList<int> rows;
    for (const QListWidgetItem *item : lbxStringList->selectedItems())
      rows << lbxStringList->row(item);
    if (rows.isEmpty() || !Confirm(btnRemove, D_("Remove all selected items?")))
      return;
    // Highest rows first, so earlier removals do not shift the rows still to be removed.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows)
      delete lbxStringList->takeItem(row);
    return;
  }
  const int row = SelectedRow();
  if (row < 0 ||
      !Confirm(btnRemove, TryFormat(D_("Remove item: \"%s\"?"), {lbxStringList->item(row)->text()})))
    return;
  delete lbxStringList->takeItem(row);
  // The selection moves to the same row, or to the new last one: removing row 4 of 5 selects row
  // 3.
  if (lbxStringList->count() > 0)
    SelectRow(qMin(row, lbxStringList->count() - 1));
}

void TSelectFromListDialog::btnRemoveAllClick()
{
  if (Confirm(btnRemoveAll, D_("Clear whole list") + QLatin1Char('?')))
    lbxStringList->clear();
}

void TSelectFromListDialog::btnDefaultClick()
{
  if (!Confirm(btnDefault, D_("Reset to default values") + QLatin1Char('?')))
    return;
  lbxStringList->clear();
  // The defaults come from the comma text given as Default.
  lbxStringList->addItems(FromCommaText(DefDelimitedText));
}

void TSelectFromListDialog::btnUpClick()
{
  const int row = SelectedRow();
  if (row <= 0)
    return;
  lbxStringList->insertItem(row - 1, lbxStringList->takeItem(row));
  SelectRow(row - 1);
}

void TSelectFromListDialog::btnDownClick()
{
  const int row = SelectedRow();
  // The last row, or no selection at all, cannot move down.
  if (row < 0 || row >= lbxStringList->count() - 1)
    return;
  lbxStringList->insertItem(row + 1, lbxStringList->takeItem(row));
  SelectRow(row + 1);
}

bool SelectFromList(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert,
                    const QString &Default, QStringList &SList, QString &AText)
{
  TSelectFromListDialog dialog;
  return dialog.Select(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText,
                       true, nullptr);
}
