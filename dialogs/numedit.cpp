/*
 * Number edits with their parsing, formatting and stepping. Typed characters pass through the
 * virtual IsValidChar, and the text is parsed into FValue by GetValue on every key release and on
 * leaving. SetValue formats the value back into the text. A TRangeEdit that is left with a value
 * out of range does not reformat. It records itself in file-level state, installs an
 * application-wide click filter and queues ReportRangeError, which takes the focus back and shows
 * the message. While that state is set, other edits skip their exit handling. TNumUpDown follows
 * its bound edit through an event filter and steps it with IncrementValue.
 */
#include "dialogs/numedit.h"

#include "core/format.h"
#include "core/gui/styles.h"
#include "core/translation.h"
#include "dialogs/msgdialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

TErrorBeep ErrorBeepHook;

// Number base and digits per byte field of each mode (in TNumMode order).
constexpr int ModeBase[] = {10, 16, 8, 2, 10};
// Enough digits for a byte in each base: 255 is "255" in decimal, "FF" in hex, "377" in octal and
// "11111111" in binary.
constexpr int ByteDigits[] = {3, 2, 3, 8, 3};

// The mode a leading character selects: "$" hexadecimal, "%" octal, "!" binary, else decimal.
TNumMode ModeOfPrefix(QChar C)
{
  switch (C.unicode()) {
    case '$':
      return nmHex;
    case '%':
      return nmOctal;
    case '!':
      return nmBin;
    default:
      return nmDecimal;
  }
}

QChar PrefixOfMode(TNumMode Mode)
{
  switch (Mode) {
    case nmHex:
      return QLatin1Char('$');
    case nmOctal:
      return QLatin1Char('%');
    case nmBin:
      return QLatin1Char('!');
    default:
      return QChar();
  }
}

// Value in base 16, 8 or 2, zero-padded to Digits and grouped with blanks every Group digits:
// the low 32 bits as the shared routines show them, or with Full64 the whole 64-bit pattern.
QString UnsignedText(qint64 Value, int Base, int Digits, int Group, bool Full64)
{
  if (!Full64) {
    switch (Base) {
      case 16:
        return IntToHexGrouped(Value, Digits, Group);
      case 8:
        return IntToOctGrouped(Value, Digits, Group);
      default:
        return IntToBinGrouped(Value, Digits, Group);
    }
  }
  // The cast to quint64 shows a negative value as its 64-bit two's-complement pattern, for example
  // -1 in hex as sixteen "F" digits. toUpper makes the hex letters capitals.
  const QString text = QString::number(quint64(Value), Base).toUpper();
  return InsertGroupSeparators(AddLeadingChars(text, QLatin1Char('0'), Digits), Group,
                               QLatin1Char(' '));
}

bool FitsInt32(qint64 Value)
{
  return Value >= INT_MIN && Value <= INT_MAX;
}

// A decimal part of a number edit: blanks removed, then a signed integer of 32 bits
// (sign-extended) or, in an edit wider than 32 bits, of 64 bits.
bool TryDecimalPart(const QString &Part, bool Wide, qint64 &Value)
{
  bool ok = false;
  const QString digits = RemoveSpaces(Part);
  // toInt fails on a value outside 32 bits, so a narrow edit refuses such a part instead of
  // truncating it.
  const qint64 v = Wide ? digits.toLongLong(&ok, 10) : digits.toInt(&ok, 10);
  if (ok)
    Value = v;
  return ok;
}

// ---- Range errors under way -----------------------------------------------------------------
// Between a range edit noticing the error on leaving and the focus being back in it, other
// edits that lose the focus on the way skip their exit handling: the focus change that left
// the edit is undone, as if it had not happened. So two invalid edits never pass the focus and
// the error between them.

QPointer<TRangeEdit> PendingRangeError;  // noticed, not yet reported
// A counter rather than a flag, so nested reports each raise and lower it.
int FocusReturnDepth = 0;                // reporting: the focus goes back, the message shows

bool RangeErrorUnderWay()
{
  return !PendingRangeError.isNull() || FocusReturnDepth > 0;
}

// Swallows the mouse clicks in the edit's window that come with the focus change that left it,
// so that a button that took the focus does not act on a value that is being refused.
class TClickGuard : public QObject {
 public:
  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        TRangeEdit *edit = PendingRangeError.data();
        auto *target = qobject_cast<QWidget *>(Watched);
        // Only clicks on other widgets in the edit's own window are eaten. The edit itself and
        // other windows still get theirs.
        if (edit && target && target != edit && target->window() == edit->window())
          return true;
        break;
      }
      default:
        break;
    }
    return false;
  }
};

TClickGuard *ClickGuard = nullptr;

// The filter sits on qApp and so sees every object's events. Calling it twice with the same On
// does nothing.
void SetClickGuard(bool On)
{
  if (On && !ClickGuard) {
    ClickGuard = new TClickGuard;
    qApp->installEventFilter(ClickGuard);
  } else if (!On && ClickGuard) {
    qApp->removeEventFilter(ClickGuard);
    delete ClickGuard;
    ClickGuard = nullptr;
  }
}

}  // namespace

// ---- The error sound ------------------------------------------------------------------------

TErrorBeep SetErrorBeep(TErrorBeep Beep)
{
  TErrorBeep previous = std::move(ErrorBeepHook);
  ErrorBeepHook = std::move(Beep);
  return previous;
}

void ErrorBeep()
{
  if (ErrorBeepHook)
    ErrorBeepHook();
  else
    QApplication::beep();
}

// ---- EUserRangeError ------------------------------------------------------------------------

namespace {

QString RangeText(qint64 Min, qint64 Max, TNumMode NumMode)
{
  const auto number = [NumMode](qint64 Value) {
    if (NumMode == nmHex || NumMode == nmOctal || NumMode == nmBin)
      return PrefixOfMode(NumMode) +
             UnsignedText(Value, ModeBase[NumMode], 1, 0, !FitsInt32(Value));
    return QString::number(Value);
  };
  return number(Min) + QStringLiteral(" .. ") + number(Max);
}

}  // namespace

EUserRangeError::EUserRangeError(qint64 Min, qint64 Max, TNumMode NumMode)
    : Exception(D_("Range check error") + QStringLiteral(" (") + RangeText(Min, Max, NumMode) +
                QLatin1Char(')'))
{
}

// ---- TCustomNumEdit -------------------------------------------------------------------------

TCustomNumEdit::TCustomNumEdit(QWidget *AOwner) : QLineEdit(AOwner)
{
}

void TCustomNumEdit::SetAlignment(Qt::Alignment Value)
{
  if (Value != alignment())
    setAlignment(Value);
}

bool TCustomNumEdit::IsValidChar(QChar)
{
  return true;
}

void TCustomNumEdit::IncrementValue(int)
{
}

void TCustomNumEdit::keyPressEvent(QKeyEvent *Event)
{
  // Shortcuts (copy, paste, undo, select all) pass; typed characters are filtered one by one.
  if (!(Event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    const QString typed = Event->text();
    // Text from one event can hold several characters. One refused character drops the whole
    // event, and accepting it keeps it from reaching the parent.
    for (const QChar c : typed)
      if (!IsValidChar(c)) {
        Event->accept();
        return;
      }
  }
  QLineEdit::keyPressEvent(Event);
}

void TCustomNumEdit::focusInEvent(QFocusEvent *Event)
{
  QLineEdit::focusInEvent(Event);
  switch (Event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::MenuBarFocusReason:
      break;  // a click places the caret; a window coming back keeps its selection
    default:
      if (FAutoSelect)
        selectAll();
      else
        deselect();
      break;
  }
}

// ---- TNumberEdit ----------------------------------------------------------------------------

TNumberEdit::TNumberEdit(QWidget *AOwner) : TCustomNumEdit(AOwner)
{
  setText(QStringLiteral("0"));
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

qint64 TNumberEdit::GetValue()
{
  QString s = text().trimmed();
  if (s == QLatin1String("+") || s == QLatin1String("-"))
    s.clear();
  if (s.isEmpty())
    return 0;
  // The mode is chosen once from the first character and used for every "_" field.
  const TNumMode mode = FPrefix ? ModeOfPrefix(s.at(0)) : FInpNumMd;
  FConvertError = false;
  quint64 result = 0;  // unsigned: many fields wrap instead of overflowing
  while (!s.isEmpty()) {
    // The loop ends only when ReadNextStr has taken all of s.
    const QString part = ReadNextStr(s, QLatin1Char('_'));
    qint64 v = 0;
    bool ok;
    switch (mode) {
      case nmHex:
        ok = TryHexToInt64(part, v);
        break;
      case nmOctal:
        ok = TryOctToInt64(part, v);
        break;
      case nmBin:
        ok = TryBinToInt64(part, v);
        break;
      default:
        ok = TryDecimalPart(part, FBits > 32, v);
        break;
    }
    if (!ok) {
      v = 0;
      ErrorBeep();
      FConvertError = true;
    }
    // Each field shifts the earlier ones up a byte. "1_2" in decimal gives 1*256+2 = 258, and
    // "$12_34" gives 0x1234. A field is not limited to 255, so "1_300" gives 556.
    result = result * 256 + quint64(v);
  }
  // The unsigned sum is read back as the same 64-bit pattern.
  return qint64(result);
}

int TNumberEdit::AutoDigits() const
{
  // Digits for 2^Bits in the mode's base, rounded half to even after adding 0.5 (so 8, 16 and 32
  // bits give 2, 4 and 8 hexadecimal digits). 63 and more bits have no padding.
  const int bits = std::clamp(FBits, 0, 63);
  // 1 << 63 does not fit a positive qint64, so 63 bits and more take no padding.
  if (bits >= 63)
    return 0;
  // Worked through: 8 bits in hex give log(256)/log(16) = 2, plus 0.5 = 2.5, which rounds to even
  // 2. 32 bits in octal give 10.67 + 0.5 = 11.17, so 11.
  const double power = double(qint64(1) << bits);
  return int(std::nearbyint(std::log(power) / std::log(double(ModeBase[FNumMode])) + 0.5));
}

QString TNumberEdit::FormatNumber(qint64 Value, int Digits) const
{
  switch (FNumMode) {
    case nmHex:
    case nmOctal:
    case nmBin: {
      const QString text =
          UnsignedText(Value, ModeBase[FNumMode], Digits, FGroupDigits, FBits > 32);
      return FPrefix ? PrefixOfMode(FNumMode) + text : text;
    }
    case nmZeroDec:
      return IntToDecGrouped(Value, Digits, FGroupDigits, true);
    default:
      return IntToDecGrouped(Value, Digits, FGroupDigits, false);
  }
}

void TNumberEdit::SetValue(qint64 Value)
{
  const bool changed = Value != FValue;
  FValue = Value;
  int digits = FDigits;
  // In decimal an explicit Digits of 0 means no padding. The other modes pad to what Bits need.
  if (digits == 0 && FNumMode != nmDecimal)
    digits = AutoDigits();
  QString text;
  if (!FBytes) {
    text = FormatNumber(Value, digits);
  } else {
    QStringList fields;
    qint64 rest = Value;
    // One field per started byte: 32 bits give 4 fields, 12 bits give 2, 1 bit gives 1. The low
    // byte is formatted first and prepended, so 0x1234 in 16 bits with Prefix shows "$12_$34".
    for (int i = (FBits - 1) / 8 + 1; i > 0; --i) {
      fields.prepend(FormatNumber(rest & 255, ByteDigits[FNumMode]));
      rest /= 256;
    }
    text = fields.join(QLatin1Char('_'));
  }
  // setText clears QLineEdit's modified flag, so it is saved here and restored, and set when the
  // value changed.
  const bool wasModified = isModified();
  setText(text);
  deselect();
  setCursorPosition(text.size());
  setModified(wasModified || changed);
}

void TNumberEdit::IncrementValue(int Delta)
{
  // Stepping goes through unsigned arithmetic so it wraps instead of overflowing. The virtual
  // SetValue lets TRangeEdit clamp the result.
  SetValue(qint64(quint64(FValue) + quint64(qint64(Delta))));
}

bool TNumberEdit::IsValidChar(QChar Key)
{
  const char16_t code = Key.unicode();
  // Characters beyond Latin-1 are refused outright.
  if (code >= 256) {
    ErrorBeep();
    return false;
  }
  if (FPrefix) {
    const QString trimmed = text().trimmed();
    const bool allSelected = hasSelectedText() && selectedText().size() == text().size();
    // The mode follows the text's first character. When the text is empty or wholly selected, the
    // typed key replaces it and decides: "$" selects hex, and a digit selects decimal.
    FInpNumMd = !trimmed.isEmpty() && !allSelected ? ModeOfPrefix(trimmed.at(0))
                                                   : ModeOfPrefix(Key);
  }
  // Control characters and the blank always pass, so keys such as Backspace, whose text is a
  // control character, still edit.
  bool ok = code <= 32;
  if (!ok) {
    const bool digit = code >= '0' && code <= '9';
    switch (FInpNumMd) {
      case nmHex:
        ok = code == '$' || digit || (code >= 'A' && code <= 'F') || (code >= 'a' && code <= 'f');
        break;
      case nmOctal:
        ok = code == '%' || (code >= '0' && code <= '7');
        break;
      case nmBin:
        ok = code == '!' || code == '0' || code == '1';
        break;
      default:
        // The blank is allowed for the group separators that formatting inserts, and "+" and "-"
        // for the sign.
        ok = code == ' ' || code == '+' || code == '-' || digit;
        break;
    }
  }
  if (!ok)
    ErrorBeep();
  return ok;
}

void TNumberEdit::SetBits(int Value)
{
  if (Value == 0)
    Value = 32;
  if (Value != FBits) {
    FBits = Value;
    SetValue(FValue);
  }
}

void TNumberEdit::SetDigits(int Value)
{
  if (Value != FDigits) {
    FDigits = Value;
    SetValue(FValue);
  }
}

void TNumberEdit::SetGroupDigits(int Value)
{
  if (Value != FGroupDigits) {
    FGroupDigits = Value;
    SetValue(FValue);
  }
}

void TNumberEdit::SetPrefix(bool Value)
{
  if (Value != FPrefix) {
    FPrefix = Value;
    SetValue(FValue);
  }
}

void TNumberEdit::SetBytes(bool Value)
{
  if (Value != FBytes) {
    FBytes = Value;
    SetValue(FValue);
  }
}

void TNumberEdit::SetNumMode(TNumMode Value)
{
  // The input mode is reset even when the display mode does not change.
  FInpNumMd = Value;
  if (Value != FNumMode) {
    FNumMode = Value;
    SetValue(FValue);
  }
}

void TNumberEdit::keyReleaseEvent(QKeyEvent *Event)
{
  TCustomNumEdit::keyReleaseEvent(Event);
  // Keeps FValue and the error flag following the text as it is typed.
  FValue = GetValue();
}

bool TNumberEdit::IsExit(const QFocusEvent *Event)
{
  switch (Event->reason()) {
    case Qt::ActiveWindowFocusReason:  // another window came to the front
    case Qt::PopupFocusReason:         // the context menu
    case Qt::MenuBarFocusReason:
      return false;
    default:
      return true;
  }
}

void TNumberEdit::focusOutEvent(QFocusEvent *Event)
{
  TCustomNumEdit::focusOutEvent(Event);
  // While another edit's range error is pending or being reported, this focus change is treated as
  // undone and the text is left as typed.
  if (IsExit(Event) && !RangeErrorUnderWay())
    DoExit();
}

void TNumberEdit::DoExit()
{
  SetValue(GetValue());
}

// ---- TRangeEdit -----------------------------------------------------------------------------

TRangeEdit::TRangeEdit(QWidget *AOwner) : TNumberEdit(AOwner)
{
}

TRangeEdit::~TRangeEdit()
{
  // An edit destroyed while its report is queued clears the pending state and removes the click
  // filter, so no clicks keep being swallowed.
  if (PendingRangeError == this) {
    PendingRangeError = nullptr;
    SetClickGuard(false);
  }
}

void TRangeEdit::SetValue(qint64 Value)
{
  // Equal bounds turn clamping off: 0..0 accepts any value.
  if (FMinValue != FMaxValue) {
    if (Value < FMinValue)
      Value = FMinValue;
    else if (Value > FMaxValue)
      Value = FMaxValue;
  }
  TNumberEdit::SetValue(Value);
}

void TRangeEdit::SetMinValue(qint64 Value)
{
  FMinValue = Value;
  SetValue(FValue);
}

void TRangeEdit::SetMaxValue(qint64 Value)
{
  FMaxValue = Value;
  SetValue(FValue);
}

bool TRangeEdit::CheckRange()
{
  FRangeError = !(FMinValue == FMaxValue || (FMinValue <= FValue && FValue <= FMaxValue));
  return !FRangeError;
}

void TRangeEdit::DoExit()
{
  // The text is parsed but not rewritten when the range check fails, so the wrong text stays in
  // place for correction.
  FValue = GetValue();
  if (FRangeCheck && !CheckRange()) {
    ErrorBeep();
    // The focus is on its way elsewhere: take it back and report once that change is done.
    PendingRangeError = this;
    SetClickGuard(true);
    // Queued, so the report runs from the event loop after this focus-out handling returns and the
    // focus move has finished before it is reversed.
    QMetaObject::invokeMethod(this, &TRangeEdit::ReportRangeError, Qt::QueuedConnection);
    return;
  }
  // The value is in range here, so clamping keeps it. TNumberEdit::DoExit then parses again and
  // reformats the text in the display mode.
  SetValue(FValue);
  TNumberEdit::DoExit();
}

void TRangeEdit::ReportRangeError()
{
  // Another edit may have become pending meanwhile. Only this edit's own entry is cleared, and the
  // filter is removed only when none is left.
  if (PendingRangeError == this)
    PendingRangeError = nullptr;
  if (PendingRangeError.isNull())
    SetClickGuard(false);
  if (!isVisible() || !isEnabled())
    return;  // the form was closed or the edit put away meanwhile
  // Raised around the refocus and the dialog, so focus-outs they cause in other number edits skip
  // their exit handling.
  ++FocusReturnDepth;
  setFocus(Qt::OtherFocusReason);
  ErrorDialog(EUserRangeError(FMinValue, FMaxValue, NumMode()).Message());
  --FocusReturnDepth;
}

// ---- TNumUpDown -----------------------------------------------------------------------------

TNumUpDown::TNumUpDown(QWidget *AOwner) : QWidget(AOwner)
{
  setFocusPolicy(Qt::NoFocus);
  resize(16, 21);
  UpdateRects();
}

QSize TNumUpDown::sizeHint() const
{
  return {16, 21};
}

void TNumUpDown::SetAssociate(TCustomNumEdit *Value)
{
  // Duplicates are searched only among this control's siblings.
  if (Value && parent()) {
    for (QObject *child : parent()->children()) {
      auto *other = qobject_cast<TNumUpDown *>(child);
      if (other && other != this && other->FAssociate == Value)
        throw Exception(TryFormat(D_("%s is already associated with %s"),
                                  {Value->objectName(), other->objectName()}));
    }
  }
  // Unhooks from the previous edit first. A null Value, or an edit with another parent, leaves the
  // control unbound.
  if (FWatched)
    FWatched->removeEventFilter(this);
  FAssociate = nullptr;
  FWatched = nullptr;
  if (Value && Value->parentWidget() == parentWidget()) {
    FAssociate = Value;
    FWatched = Value;
    Value->installEventFilter(this);
    Reposition();
  }
  update();
}

void TNumUpDown::SetIncrement(int Value)
{
  if (Value != FIncrement)
    FIncrement = Value;
}

void TNumUpDown::SetAlignButton(TUDAlignButton Value)
{
  if (Value != FAlignButton) {
    FAlignButton = Value;
    Reposition();
  }
}

void TNumUpDown::Reposition()
{
  if (!FAssociate)
    return;
  constexpr int w = 16;
  const QRect edit = FAssociate->geometry();
  // With udRight the buttons start at the edit's right edge, and with udLeft 16 pixels before its
  // left edge. An edit at x 10 and width 80 gives 90 or -6.
  const int left = FAlignButton == udRight ? edit.x() + edit.width() : edit.x() - w;
  setGeometry(left, edit.y(), w, edit.height());
}

bool TNumUpDown::eventFilter(QObject *Watched, QEvent *Event)
{
  // The comparison is against FWatched, which still matches an edit that is being destroyed.
  if ((Event->type() == QEvent::Move || Event->type() == QEvent::Resize) &&
      Watched == FWatched.data())
    Reposition();
  return QWidget::eventFilter(Watched, Event);
}

void TNumUpDown::UpClick()
{
  if (FAssociate)
    FAssociate->IncrementValue(FIncrement);
  if (OnUpClick)
    OnUpClick(this);
}

void TNumUpDown::DownClick()
{
  if (FAssociate)
    FAssociate->IncrementValue(-FIncrement);
  if (OnDownClick)
    OnDownClick(this);
}

void TNumUpDown::UpdateRects()
{
  const int w = width();
  const int h = height();
  // With height 21 the up area covers rows 0 to 10 and the down area rows 10 to 20. On the shared
  // row 10 the up area wins, since it is tested first.
  rUp = QRect(0, 0, w, h / 2 + 1);
  rDown = QRect(0, h / 2, w, h - h / 2);
}

void TNumUpDown::resizeEvent(QResizeEvent *Event)
{
  QWidget::resizeEvent(Event);
  UpdateRects();
  update();
}

void TNumUpDown::keyPressEvent(QKeyEvent *Event)
{
  switch (Event->key()) {
    case Qt::Key_Plus:
      UpClick();
      Event->accept();
      return;
    case Qt::Key_Minus:
      DownClick();
      Event->accept();
      return;
    default:
      QWidget::keyPressEvent(Event);
  }
}

void TNumUpDown::mousePressEvent(QMouseEvent *Event)
{
  if (Event->button() == Qt::LeftButton && isEnabled()) {
    const QPoint p = Event->position().toPoint();
    if (rUp.contains(p))
      FUpDown = true;
    else if (rDown.contains(p))
      FDownDown = true;
    update();
  }
  QWidget::mousePressEvent(Event);
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent *Event)
{
  // A click fires only when the release falls in the half whose press flag is set.
  if (Event->button() == Qt::LeftButton) {
    const QPoint p = Event->position().toPoint();
    if (rUp.contains(p)) {
      const bool click = FUpDown;
      FUpDown = false;
      if (click)
        UpClick();
    } else if (rDown.contains(p)) {
      const bool click = FDownDown;
      FDownDown = false;
      if (click)
        DownClick();
    }
    update();
  }
  QWidget::mouseReleaseEvent(Event);
}

void TNumUpDown::focusInEvent(QFocusEvent *Event)
{
  QWidget::focusInEvent(Event);
  update();
}

void TNumUpDown::focusOutEvent(QFocusEvent *Event)
{
  QWidget::focusOutEvent(Event);
  update();
}

void TNumUpDown::changeEvent(QEvent *Event)
{
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::EnabledChange)
    update();
}

void TNumUpDown::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  const bool enabled = isEnabled();
  const QPalette &pal = palette();
  const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;

  const auto drawButton = [&](const QRect &Area, bool Pushed, QStyle::PrimitiveElement Arrow) {
    canvas.fillRect(Area, pal.color(group, Pushed ? QPalette::Mid : QPalette::Button));
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    if (Pushed)
      arrow.state |= QStyle::State_Sunken;
    // The arrow in the middle of the visible part, one pixel lower while pushed.
    const int side = std::max(std::min(Area.width(), Area.height()) - 2, 1);
    arrow.rect = QRect(0, 0, side, side);
    arrow.rect.moveCenter(Area.center() + (Pushed ? QPoint(1, 1) : QPoint()));
    style()->drawPrimitive(Arrow, &arrow, &canvas, this);
  };
  drawButton(rUp, FUpDown, QStyle::PE_IndicatorArrowUp);
  drawButton(rDown, FDownDown, QStyle::PE_IndicatorArrowDown);

  canvas.setBrush(Qt::NoBrush);
  // The border takes the button shadow colour when enabled and the active border colour when
  // disabled.
  canvas.setPen(TColorToQColor(GetStyledSystemColor(enabled ? clBtnShadow : clActiveBorder)));
  canvas.drawRect(rUp.adjusted(0, 0, -1, -1));
  canvas.drawRect(rDown.adjusted(0, 0, -1, -1));

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect();
    focus.backgroundColor = pal.color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &canvas, this);
  }
}
