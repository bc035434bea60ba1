/*
 * Implements two modal password forms and the strength score shown by the new-password form's bar.
 * AnalysePassword counts character classes, repeated characters, neighbours of one class and
 * alphabet, digit or symbol-row triples. PasswordQuality turns those counts into a score clamped
 * to 0..500 and maps it onto 0..99 with an exponential curve. Both dialogs build their panels once
 * in the constructor. Each Execute then sizes the form, runs exec(), copies the text out only on
 * OK and leaves the fields empty. The QByteArray overloads wrap the QString ones and convert with
 * StringToAnsi, and TNewPwdDialog sends OK through done, where FormCloseQuery can keep the form
 * open.
 */
#include "dialogs/passworddlg.h"

#include "core/codepage.h"
#include "core/crypt.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/strings.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr Qt::WindowFlags DialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;  // no border icons

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Text,
                        QStyle::StandardPixmap Glyph)
{
  QPushButton *button = MakeGlyphButton(Parent, Name, Text, Glyph);
  // Every dialog button gets the same scaled minimum width, so short captions such as "OK" still
  // match the longer ones in the row.
  button->setMinimumWidth(ScaleForForm(87, Parent));
  return button;
}

// A password field: shows "*" in place of its characters; F11 shows its text hint.
QLineEdit *MakePasswordEdit(QWidget *Parent, const char *Name, const QString &TextHint)
{
  auto *edit = new QLineEdit(Parent);
  edit->setObjectName(QLatin1String(Name));
  // Password echo hides the text. Only TNewPwdDialog's show button switches the fields back to
  // Normal.
  edit->setEchoMode(QLineEdit::Password);
  edit->setPlaceholderText(TextHint);
  edit->setToolTip(TextHint);
  return edit;
}

// Glyphs of the tool buttons, drawn for 96 pixels per inch in the button text's colour.
enum class TGlyph { Paste, Eye };

QIcon DrawGlyph(const QWidget *Button, TGlyph Glyph)
{
  const int size = 16;
  const qreal ratio = Button->devicePixelRatioF();
  // The pixmap has 16 logical pixels at the button's device pixel ratio, so the glyph stays sharp
  // on high-density screens. Its colours are read from the palette once, when it is drawn.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = Button->palette().color(QPalette::ButtonText);
  painter.setPen(QPen(ink, 1.2));
  if (Glyph == TGlyph::Paste) {
    // A clipboard with a sheet on it.
    painter.drawRoundedRect(QRectF(2.5, 2.5, 10, 12), 1.5, 1.5);
    painter.setBrush(ink);
    painter.drawRect(QRectF(5.5, 1.5, 4, 2.5));
    painter.setBrush(Button->palette().color(QPalette::Base));
    painter.drawRect(QRectF(7.5, 6.5, 7, 8));
    painter.drawLine(QPointF(9, 9), QPointF(13, 9));
    painter.drawLine(QPointF(9, 11.5), QPointF(13, 11.5));
  } else {
    // An eye.
    QPainterPath lid;
    lid.moveTo(1, 8);
    lid.quadTo(8, 1, 15, 8);
    lid.quadTo(8, 15, 1, 8);
    painter.drawPath(lid);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(8, 8), 2.5, 2.5);
  }
  painter.end();
  return QIcon(pixmap);
}

// A panel of fixed height: the design height, or what its content needs when that is more.
void FixPanelHeight(QWidget *Panel, int DesignHeight)
{
  // This must run after the layout has all its widgets, so that minimumSize reflects the content.
  // A panel without a layout counts as needing 0.
  const int needed = Panel->layout() ? Panel->layout()->minimumSize().height() : 0;
  Panel->setFixedHeight(qMax(ScaleForForm(DesignHeight, Panel), needed));
}

int ClampChannel(double Value)
{
  // The value is rounded to the nearest integer first and then clamped, so a gradient share a
  // little past 1 cannot give a channel above 255.
  return std::clamp(int(std::lround(Value)), 0, 255);
}

}  // namespace

// ---- Rating ---------------------------------------------------------------------------------

TPasswordAnalysis AnalysePassword(const QString &Pwd)
{
  TPasswordAnalysis a;
  // Length and every position below refer to the text with its blanks removed. For example, "a b"
  // is analysed as "ab" with length 2.
  const QString text = RemoveSpaces(Pwd);
  const int length = int(text.size());
  a.Length = length;

  int lastUpper = -1, lastLower = -1, lastDigit = -1, lastSymbol = -1;
  // Counts one character of a class. If the previous character, at Position - 1, was the last one
  // of the same class, it also counts one consecutive pair for that class and one for the total.
  const auto count = [](int &Last, int Position, int32_t &Consecutive, int32_t &Total,
                        int32_t &Class) {
    if (Last >= 0 && Last + 1 == Position) {
      ++Consecutive;
      ++Total;
    }
    ++Class;
    Last = Position;
  };
  for (int i = 0; i < length; ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    // Digits and symbols earn the Middle count only when they are neither the first nor the last
    // character.
    const bool middle = i > 0 && i < length - 1;
    if (u >= u'A' && u <= u'Z') {
      count(lastUpper, i, a.ConsecutiveUpper, a.ConsecutiveTotal, a.Upper);
    } else if (u >= u'a' && u <= u'z') {
      count(lastLower, i, a.ConsecutiveLower, a.ConsecutiveTotal, a.Lower);
    } else if (u >= u'0' && u <= u'9') {
      if (middle)
        ++a.Middle;
      count(lastDigit, i, a.ConsecutiveDigits, a.ConsecutiveTotal, a.Digits);
    } else {
      if (middle)
        ++a.Middle;
      count(lastSymbol, i, a.ConsecutiveSymbols, a.ConsecutiveTotal, a.Symbols);
    }

    bool repeated = false;
    // Compares every position with every other one. Each match adds length divided by the distance
    // between them. For "aa", position 0 adds 2 and position 1 adds 2.
    for (int j = 0; j < length; ++j)
      if (j != i && text.at(j) == c) {
        repeated = true;
        a.RepeatIncrement += std::abs(double(length) / double(j - i));
      }
    if (repeated) {
      ++a.Repeats;
      // The running sum is divided by the unique count and rounded up each time a repeated
      // position is found. For "aa": after position 0, Unique is 1 and the value is 2. After
      // position 1, Unique is 0, so 2 + 2 = 4 is only rounded up, giving 4.
      a.Unique = length - a.Repeats;
      a.RepeatIncrement = a.Unique != 0 ? std::ceil(a.RepeatIncrement / a.Unique)
                                        : std::ceil(a.RepeatIncrement);
    }
  }

  // Runs of three along the alphabet, the digits and the symbols of a keyboard row, either way.
  const QString lower = text.toLower();
  // Each triple counts once, however often it occurs. The search runs on the lower-cased text, so
  // "ABC" counts like "abc". "abcd" holds "abc" and "bcd" and counts 2.
  const auto sequences = [&lower](const QString &Row, int32_t &Class, int32_t &Total) {
    for (int s = 0; s + 3 <= Row.size(); ++s) {
      const QString forward = Row.mid(s, 3);
      const QString backward = QString(forward.at(2)) + forward.at(1) + forward.at(0);
      if (lower.contains(forward) || lower.contains(backward)) {
        ++Class;
        ++Total;
      }
    }
  };
  sequences(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), a.SequentialLetters,
            a.SequentialTotal);
  sequences(QStringLiteral("0123456789"), a.SequentialDigits, a.SequentialTotal);
  sequences(QStringLiteral("!@#$%^&+-/*=?()[]{}~"), a.SequentialSymbols, a.SequentialTotal);

  const int letters = a.Upper + a.Lower;
  // These two fields hold the whole length as a penalty, and only when the text consists of one
  // kind of character.
  if (letters > 0 && a.Symbols == 0 && a.Digits == 0)
    a.LettersOnly = length;
  if (letters == 0 && a.Symbols == 0 && a.Digits > 0)
    a.DigitsOnly = length;
  // Gives one point for each of the five conditions, so the value is 0..5.
  a.Requirements = (length > 7 ? 1 : 0) + (a.Upper > 0 ? 1 : 0) + (a.Lower > 0 ? 1 : 0) +
                   (a.Digits > 0 ? 1 : 0) + (a.Symbols > 0 ? 1 : 0);
  return a;
}

int PasswordQuality(const QString &Pwd)
{
  const TPasswordAnalysis a = AnalysePassword(Pwd);
  // The score starts at 4 per character. The upper- and lower-case bonuses are paid only when that
  // class is present but not the whole text.
  int32_t score = a.Length * 4;
  if (a.Upper > 0 && a.Upper < a.Length)
    score += (a.Length - a.Upper) * 2;
  if (a.Lower > 0 && a.Lower < a.Length)
    score += (a.Length - a.Lower) * 2;
  if (a.Digits > 0 && a.Digits < a.Length)
    score += a.Digits * 4;
  score += a.Symbols * 6;
  // A text made only of digits gets no bonus for digits in the middle.
  if (a.DigitsOnly == 0)
    score += a.Middle * 2;
  if (a.Requirements > 3)
    score += a.Requirements * 2;
  // Penalties for one-kind texts, repeats, neighbours of the same case or digit class, and
  // triples. For "ab": 8 - 2 (letters only) - 2 (one lower-case pair) = 4.
  score -= a.LettersOnly + a.DigitsOnly + int32_t(std::trunc(a.RepeatIncrement)) +
           a.ConsecutiveUpper * 2 + a.ConsecutiveLower * 2 + a.ConsecutiveDigits * 2 +
           a.SequentialLetters * 3 + a.SequentialDigits * 3 + a.SequentialSymbols * 3;
  // The clamp keeps the curve below in its range: a score of 0 gives a negative value, and 500
  // gives about 99.3.
  score = std::clamp<int32_t>(score, 0, 500);
  // Rounded to the nearest integer, halves to even (the default rounding mode).
  const double quality = (1.0 - std::exp(-score / 100.0) / 0.993) * 100.0;
  // For "ab", a score of 4 gives (1 - e^-0.04 / 0.993) * 100 ≈ 3.2, which becomes 3. An empty text
  // gives about -0.7, which rounds to -1 and is raised to 0.
  return qMax(0, int(std::nearbyint(quality)));
}

// ---- TPasswordDialog ------------------------------------------------------------------------

TPasswordDialog::TPasswordDialog(QWidget *Parent) : QDialog(Parent, DialogFlags)
{
  setObjectName(QStringLiteral("PasswordDialog"));
  // The panels use the prompt's left offset as their margin, so the label, the field and the
  // buttons line up under the prompt.
  const int margin = ScaleForForm(PromptLeft, this);

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  lblPrompt = new QLabel(pnTop);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  lblPrompt->setTextFormat(Qt::PlainText);
  lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = lblPrompt->font();
  bold.setBold(true);
  lblPrompt->setFont(bold);

  pnInput = new QWidget(this);
  pnInput->setObjectName(QStringLiteral("pnInput"));
  Label1 = new QLabel(D_("Password:"), pnInput);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(bold);
  edtPwd = MakePasswordEdit(pnInput, "edtPwd", D_("Password"));
  // The buddy lets the label's mnemonic move focus to the password field.
  Label1->setBuddy(edtPwd);
  bbPaste = new QToolButton(pnInput);
  bbPaste->setObjectName(QStringLiteral("bbPaste"));
  bbPaste->setToolTip(D_("Paste from clipboard"));
  bbPaste->setIcon(DrawGlyph(bbPaste, TGlyph::Paste));
  bbPaste->setFocusPolicy(Qt::TabFocus);
  auto *inputLayout = new QGridLayout(pnInput);
  inputLayout->setContentsMargins(margin, margin / 2, margin, margin / 2);
  inputLayout->setVerticalSpacing(ScaleForForm(3, this));
  inputLayout->addWidget(Label1, 0, 0, 1, 2);
  inputLayout->addWidget(edtPwd, 1, 0);
  inputLayout->addWidget(bbPaste, 1, 1);
  FixPanelHeight(pnInput, InputHeight);

  gbEncrypt = new QGroupBox(D_("AES encryption depth:"), this);
  gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
  rbEncAuto = new QRadioButton(D_("Automatic"), gbEncrypt);
  rbEncAuto->setObjectName(QStringLiteral("rbEncAuto"));
  rbEnc128 = new QRadioButton(D_("128 bit"), gbEncrypt);
  rbEnc128->setObjectName(QStringLiteral("rbEnc128"));
  rbEnc256 = new QRadioButton(D_("256 bit"), gbEncrypt);
  rbEnc256->setObjectName(QStringLiteral("rbEnc256"));
  auto *encryptLayout = new QHBoxLayout(gbEncrypt);
  // An equal stretch gives the three radio buttons equal widths across the group box.
  for (QRadioButton *button : {rbEncAuto, rbEnc128, rbEnc256})
    encryptLayout->addWidget(button, 1);
  rbEncAuto->setChecked(true);
  auto *encryptPanel = new QWidget(this);
  encryptPanel->setObjectName(QStringLiteral("paEncrypt"));
  auto *encryptPanelLayout = new QVBoxLayout(encryptPanel);
  encryptPanelLayout->setContentsMargins(margin, 0, margin, 0);
  encryptPanelLayout->addWidget(gbEncrypt);
  // This is stored because the encryption panel's height is not fixed. Execute adds it to the form
  // height only when the group is shown.
  FEncryptHeight = qMax(ScaleForForm(EncryptHeight, this),
                        encryptPanelLayout->minimumSize().height());

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  btnSkip = MakeButton(pnBottom, "btnSkip", D_("Skip"), QStyle::SP_MediaSkipForward);
  OKBtn = MakeButton(pnBottom, "OKBtn", D_("OK"), QStyle::SP_DialogOkButton);
  // As the default button, OK is the one Enter presses.
  OKBtn->setDefault(true);
  CancelBtn = MakeButton(pnBottom, "CancelBtn", D_("Cancel"), QStyle::SP_DialogCancelButton);
  auto *bottomLayout = new QHBoxLayout(pnBottom);
  bottomLayout->setContentsMargins(margin, margin / 2, margin, margin / 2);
  // The leading stretch pushes the buttons to the right edge.
  bottomLayout->addStretch(1);
  for (QPushButton *button : {btnSkip, OKBtn, CancelBtn})
    bottomLayout->addWidget(button);
  FixPanelHeight(pnBottom, BottomHeight);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnTop);
  layout->addWidget(pnInput);
  layout->addWidget(encryptPanel, 1);
  layout->addWidget(pnBottom);

  connect(bbPaste, &QToolButton::clicked, this, &TPasswordDialog::bbPasteClick);
  // Skip closes the form with mrYes, which Execute hands back unchanged.
  connect(btnSkip, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

void TPasswordDialog::SizePrompt(const QString &Prompt)
{
  const int m = ScaleForForm(2, this);
  const int left = ScaleForForm(PromptLeft, this);
  QString text = Prompt;
  // CR LF is replaced before a lone CR, otherwise each CR LF would become two line breaks. After
  // this, QLabel breaks at every LF.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  lblPrompt->setText(text);
  const QFont font = lblPrompt->font();
  const int width = qMax(GetMaxTextWidth(text, font), lblPrompt->sizeHint().width());
  // One line per CR LF separated line, each as high as the font plus m (at least the font's
  // line spacing), and m above and below.
  const int lineHeight =
      qMax(qAbs(QFontInfo(font).pixelSize()) + m, QFontMetrics(font).lineSpacing());
  // Example with m of 2, a pixel size of 12 and a line spacing of 15: each line is max(14, 15) =
  // 15 high. Three lines give 45 + 4 = 49, and the panel is 53 high.
  const int height = CountLines(Prompt) * lineHeight + 2 * m;
  lblPrompt->setGeometry(left, m, width, height);
  pnTop->setFixedHeight(height + 2 * m);
}

int TPasswordDialog::Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                             bool Enc, QString &Pwd, int &EncMode)
{
  setWindowTitle(Title);
  SizePrompt(Prompt);
  // The field is emptied first, so a reused form never shows an earlier entry.
  edtPwd->clear();
  btnSkip->setVisible(Skip);
  // The whole encryption panel, not only the group box, is hidden, so its margins take no room
  // either.
  gbEncrypt->parentWidget()->setVisible(Enc);
  if (EncMode == EncMode128)
    rbEnc128->setChecked(true);
  else if (EncMode == EncMode256)
    rbEnc256->setChecked(true);
  else
    rbEncAuto->setChecked(true);

  // The form widens to the prompt; its height is the sum of its panels.
  int clientWidth = ScaleForForm(DesignClientWidth, this);
  // Twice the label's x leaves a right margin as wide as the left one. With x 10 and width 600,
  // the form is at least 620 wide.
  const int promptRight = lblPrompt->width() + 2 * lblPrompt->x();
  if (clientWidth < promptRight)
    clientWidth = promptRight;
  const int clientHeight = pnTop->height() + pnInput->height() + pnBottom->height() +
                           (Enc ? FEncryptHeight : 0);
  setFixedSize(clientWidth, clientHeight);
  edtPwd->setFocus();
  PlaceForm(this, APos);

  const int result = exec();
  if (result == mrOk) {
    Pwd = edtPwd->text();
    // EncMode is written only when the key-mode group was shown. Without Enc, the caller's value
    // stays as it was.
    if (Enc)
      EncMode = rbEnc128->isChecked() ? EncMode128 : rbEnc256->isChecked() ? EncMode256
                                                                            : EncModeAuto;
  }
  edtPwd->clear();  // the form keeps no password
  return result;
}

int TPasswordDialog::Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                             QByteArray &Pwd, int &EncMode)
{
  QString text;
  // Enc is false here, so the inner call never writes EncMode.
  const int result = Execute(APos, Title, Prompt, Skip, false, text, EncMode);
  if (result == mrOk)
    Pwd = StringToAnsi(text);
  return result;
}

int TPasswordDialog::Execute(QPoint APos, const QString &Title, const QString &Prompt,
                             QByteArray &Pwd)
{
  int encMode = EncModeAuto;
  return Execute(APos, Title, Prompt, false, Pwd, encMode);
}

int TPasswordDialog::Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd)
{
  return Execute(DefaultPos, Title, Prompt, Pwd);
}

void TPasswordDialog::bbPasteClick()
{
  // The field is cleared first, so the paste replaces the entry instead of being inserted at the
  // cursor.
  edtPwd->clear();
  edtPwd->paste();
  edtPwd->setFocus();
}

void TPasswordDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

void TPasswordDialog::reject()
{
  // Escape and the close box end with mrCancel rather than QDialog's own rejected code, so callers
  // compare against one set of results.
  done(mrCancel);
}

int ExecutePasswordDialog(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                          bool Enc, QString &Pwd, int &EncMode)
{
  TPasswordDialog dialog;
  return dialog.Execute(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
}

int PasswordDialogAnsi(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                       QByteArray &Pwd, int &EncMode)
{
  QString text;
  const int result = ExecutePasswordDialog(APos, Title, Prompt, Skip, false, text, EncMode);
  if (result == mrOk)
    Pwd = StringToAnsi(text);
  return result;
}

int InputPassword(const QString &Title, const QString &Prompt, bool Skip, QByteArray &Pwd)
{
  int encMode = EncModeAuto;
  return PasswordDialogAnsi(DefaultPos, Title, Prompt, Skip, Pwd, encMode);
}

bool InputPasswordAt(QPoint Pos, const QString &Title, const QString &Prompt, QString &Password)
{
  int encMode = EncModeAuto;
  return ExecutePasswordDialog(Pos, Title, Prompt, false, false, Password, encMode) == mrOk;
}

// ---- The quality bar ------------------------------------------------------------------------

TQualityBar::TQualityBar(QWidget *Parent) : QWidget(Parent)
{
  // The bar takes all spare width in the bottom row, but its height comes from sizeHint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TQualityBar::SetPercent(int Value)
{
  Value = std::clamp(Value, 0, 100);
  // An unchanged value causes no repaint.
  if (Value == FPercent)
    return;
  FPercent = Value;
  update();
}

QSize TQualityBar::sizeHint() const
{
  return QSize(ScaleForForm(236, this), ScaleForForm(21, this));
}

void TQualityBar::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  const QPalette &colours = palette();
  // The percentage stands on the gradient once the rated share reaches the middle, else on
  // the background.
  const bool onGradient = MulDiv(width(), FPercent, 100) > width() / 2;
  TNewPwdDialog::DrawQualityBar(painter, colours.color(QPalette::Window), QColor(255, 0, 0),
                                QColor(255, 255, 0), QColor(0, 128, 0), rect(), FPercent,
                                colours.color(QPalette::WindowText),
                                onGradient ? QColor(Qt::black)
                                           : colours.color(QPalette::WindowText));
}

void TNewPwdDialog::DrawQualityBar(QPainter &Canvas, const QColor &BackColor,
                                   const QColor &Color1, const QColor &Color2,
                                   const QColor &Color3, const QRect &Rect, int Percent,
                                   const QColor &FrameColor, const QColor &TextColor)
{
  if (Rect.isEmpty())
    return;
  Canvas.save();
  Canvas.setPen(Qt::NoPen);
  const int left = Rect.left();
  const int width = Rect.width();
  // The gradient runs from Color1 to Color2 over the first half and from Color2 to Color3 over the
  // second. Column half is drawn by both loops, and both give exactly Color2.
  const int half = width / 2;
  const auto column = [&](int I, const QColor &From, const QColor &To, double Share) {
    Canvas.fillRect(QRect(left + I, Rect.top(), 1, Rect.height()),
                    QColor(ClampChannel(From.red() + (To.red() - From.red()) * Share),
                           ClampChannel(From.green() + (To.green() - From.green()) * Share),
                           ClampChannel(From.blue() + (To.blue() - From.blue()) * Share)));
  };
  if (half > 0) {
    for (int i = 0; i <= half && i < width; ++i)
      column(i, Color1, Color2, double(i) / half);
    for (int i = half; i < width; ++i)
      column(i, Color2, Color3, double(i - half) / half);
  } else {
    // With a width of 1, there is no half to blend over, so the bar is a single colour.
    Canvas.fillRect(Rect, Color1);
  }
  const int rated = MulDiv(width, std::clamp(Percent, 0, 100), 100);
  // The part past the rated share is painted over in the background colour. At 40 % of 200,
  // everything from x 80 onwards is covered.
  Canvas.fillRect(QRect(left + rated, Rect.top(), width - rated, Rect.height()), BackColor);
  Canvas.setPen(QPen(FrameColor, 1));
  Canvas.setBrush(Qt::NoBrush);
  Canvas.drawRect(Rect.adjusted(0, 0, -1, -1));

  const QString text = QString::number(Percent) + QLatin1Char('%');
  const QFontMetrics metrics = Canvas.fontMetrics();
  Canvas.setPen(TextColor);
  // The text is centred on the middle column. The baseline is placed so that the font's full
  // height is centred vertically in the bar.
  Canvas.drawText(QPoint(left + half - metrics.horizontalAdvance(text) / 2,
                         Rect.top() + (Rect.height() - metrics.height()) / 2 + metrics.ascent()),
                  text);
  // The painter's pen, brush and font come back as they were before this call.
  Canvas.restore();
}

// ---- TNewPwdDialog --------------------------------------------------------------------------

TNewPwdDialog::TNewPwdDialog(QWidget *Parent) : QDialog(Parent, DialogFlags)
{
  setObjectName(QStringLiteral("NewPwdDialog"));
  const int margin = ScaleForForm(10, this);

  paPwd = new QWidget(this);
  paPwd->setObjectName(QStringLiteral("paPwd"));
  lbPwd = new QLabel(D_("Enter password:"), paPwd);
  lbPwd->setObjectName(QStringLiteral("lbPwd"));
  edtPwd = MakePasswordEdit(paPwd, "edtPwd", D_("Password"));
  lbPwd->setBuddy(edtPwd);
  btnShow = new QToolButton(paPwd);
  btnShow->setObjectName(QStringLiteral("btnShow"));
  btnShow->setToolTip(D_("Show password"));
  btnShow->setCheckable(true);
  btnShow->setIcon(DrawGlyph(btnShow, TGlyph::Eye));
  btnShow->setMinimumSize(ScaleForForm(26, this), ScaleForForm(21, this));
  // The button takes no focus, so clicking it leaves the caret in the password field.
  btnShow->setFocusPolicy(Qt::NoFocus);  // a speed button
  auto *pwdLayout = new QGridLayout(paPwd);
  // There is no bottom margin, so the repeat panel follows the password field closely.
  pwdLayout->setContentsMargins(margin, margin / 2, margin, 0);
  pwdLayout->setVerticalSpacing(ScaleForForm(3, this));
  pwdLayout->addWidget(lbPwd, 0, 0);
  pwdLayout->addWidget(edtPwd, 1, 0);
  pwdLayout->addWidget(btnShow, 1, 1);
  FixPanelHeight(paPwd, PwdHeight);

  paConfirm = new QWidget(this);
  paConfirm->setObjectName(QStringLiteral("paConfirm"));
  lbRepPwd = new QLabel(D_("Repeat password:"), paConfirm);
  lbRepPwd->setObjectName(QStringLiteral("lbRepPwd"));
  edtRepPwd = MakePasswordEdit(paConfirm, "edtRepPwd", D_("Confirm password"));
  lbRepPwd->setBuddy(edtRepPwd);
  auto *confirmLayout = new QGridLayout(paConfirm);
  confirmLayout->setContentsMargins(margin, 0, margin, 0);
  confirmLayout->setVerticalSpacing(ScaleForForm(3, this));
  // The repeat field is as wide as the password field with the show button beside it (the
  // password field alone when the button is hidden).
  confirmLayout->addWidget(lbRepPwd, 0, 0);
  confirmLayout->addWidget(edtRepPwd, 1, 0);
  FixPanelHeight(paConfirm, ConfirmHeight);
  // The height is recorded here because paConfirm may be hidden later. Execute adds it only when
  // Confirm is set.
  FConfirmHeight = paConfirm->height();

  paBottom = new QWidget(this);
  paBottom->setObjectName(QStringLiteral("paBottom"));
  Label1 = new QLabel(D_("Quality:"), paBottom);
  Label1->setObjectName(QStringLiteral("Label1"));
  imgBar = new TQualityBar(paBottom);
  imgBar->setObjectName(QStringLiteral("imgBar"));
  OKBtn = MakeButton(paBottom, "OKBtn", D_("OK"), QStyle::SP_DialogOkButton);
  OKBtn->setDefault(true);
  CancelBtn = MakeButton(paBottom, "CancelBtn", D_("Cancel"), QStyle::SP_DialogCancelButton);
  auto *bottomLayout = new QHBoxLayout(paBottom);
  bottomLayout->setContentsMargins(margin, margin / 2, margin, margin / 2);
  bottomLayout->addWidget(Label1);
  bottomLayout->addWidget(imgBar, 1);
  bottomLayout->addSpacing(margin);
  bottomLayout->addWidget(OKBtn);
  bottomLayout->addWidget(CancelBtn);
  FixPanelHeight(paBottom, BottomHeight);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(paPwd);
  layout->addWidget(paConfirm);
  // The stretch takes any extra height, so the bottom row stays at the foot of the form.
  layout->addStretch(1);
  layout->addWidget(paBottom);

  connect(edtPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::edtPwdExit);
  // The rating updates on every keystroke and again when the field loses focus or Enter is
  // pressed.
  connect(edtPwd, &QLineEdit::editingFinished, this, &TNewPwdDialog::edtPwdExit);
  connect(btnShow, &QToolButton::toggled, this, &TNewPwdDialog::btnShowClick);
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

bool TNewPwdDialog::Execute(QPoint APos, const QString &Title, QString &Pwd, bool Confirm,
                            bool Show, int MinLen)
{
  setWindowTitle(Title);
  btnShow->setChecked(false);
  // The direct call resets both fields to Password echo even when the button was already up and
  // setChecked emitted nothing.
  btnShowClick();
  btnShow->setVisible(Show);
  FConf = Confirm;
  // FMinLen is set before the fields are filled, so the rating that setText triggers already
  // applies the new minimum.
  FMinLen = MinLen;
  if (Show) {
    edtPwd->setText(Pwd);
    edtRepPwd->setText(Pwd);
  } else {
    edtPwd->clear();
    edtRepPwd->clear();
  }
  // This explicit call also refreshes the bar when the text did not change, so no textChanged was
  // emitted.
  ShowQuality(edtPwd->text());
  paConfirm->setVisible(Confirm);
  // Without Confirm, the hidden repeat field is also taken out of keyboard focus.
  edtRepPwd->setFocusPolicy(Confirm ? Qt::StrongFocus : Qt::NoFocus);
  setFixedSize(ScaleForForm(DesignClientWidth, this),
               paPwd->height() + paBottom->height() + (Confirm ? FConfirmHeight : 0));
  edtPwd->setFocus();
  PlaceForm(this, APos);

  const bool accepted = exec() == mrOk;
  if (accepted)
    Pwd = edtPwd->text();
  // The form keeps no password.
  edtPwd->clear();
  // Both fields are emptied on every exit, whether OK or Cancel.
  edtRepPwd->clear();
  return accepted;
}

bool TNewPwdDialog::Execute(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm,
                            bool Show, int MinLen)
{
  QString text;
  // FAnsi is set only for the length of this call. FormCloseQuery then also refuses characters
  // that the code page cannot hold.
  FAnsi = true;
  const bool accepted = Execute(APos, Title, text, Confirm, Show, MinLen);
  FAnsi = false;
  if (!accepted)
    return false;
  Pwd = StringToAnsi(text);
  return true;
}

bool TNewPwdDialog::Execute(const QString &Title, QString &Pwd, bool Confirm, bool Show,
                            int MinLen)
{
  return Execute(DefaultPos, Title, Pwd, Confirm, Show, MinLen);
}

bool TNewPwdDialog::Execute(const QString &Title, QByteArray &Pwd, bool Confirm, bool Show,
                            int MinLen)
{
  return Execute(DefaultPos, Title, Pwd, Confirm, Show, MinLen);
}

void TNewPwdDialog::ShowQuality(const QString &Text)
{
  // Below the minimum length, the bar shows 0 whatever the score would be.
  imgBar->SetPercent(Text.size() < FMinLen ? 0 : PasswordQuality(Text));
}

void TNewPwdDialog::edtPwdExit()
{
  ShowQuality(edtPwd->text());
}

void TNewPwdDialog::btnShowClick()
{
  const QLineEdit::EchoMode mode = btnShow->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
  edtPwd->setEchoMode(mode);
  edtRepPwd->setEchoMode(mode);
}

bool TNewPwdDialog::FormCloseQuery()
{
  const QString pwd = edtPwd->text();
  // Only with a confirmation field can the two entries differ.
  const bool differs = FConf && pwd != edtRepPwd->text();
  // An empty password is always taken; any other must have the minimum length, with or
  // without the confirmation field.
  const bool tooShort = !pwd.isEmpty() && pwd.size() < FMinLen;
  // A password for encryption must be one the code page holds: a character it lacks would
  // become "?" and match any other such character.
  const QString unusable = FAnsi ? UnusablePasswordCharsMessage(pwd) : QString();
  if (!differs && !tooShort && unusable.isEmpty())
    return true;
  // A text that is too short is reported first. Otherwise unusable characters are reported before
  // a mismatch.
  if (!tooShort && !unusable.isEmpty()) {
    edtPwd->setFocus();
    ErrorDialogAt(BottomLeftPos(edtPwd), unusable);
    return false;
  }
  // This is reached only by a text that is too short or by two entries that differ.
  if (pwd.size() < FMinLen) {
    edtPwd->setFocus();
    ErrorDialogAt(BottomLeftPos(edtPwd),
                  TryFormat(D_("Minimum length of password is %u characters"), {FMinLen}));
  } else {
    edtRepPwd->setFocus();
    ErrorDialogAt(BottomLeftPos(edtRepPwd), D_("Passwords do not match!"));
  }
  return false;
}

void TNewPwdDialog::done(int Result)
{
  // Only OK is checked. Cancel and Escape always close, whatever the fields hold.
  if (Result == mrOk && !FormCloseQuery())
    return;
  QDialog::done(Result);
}

void TNewPwdDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

void TNewPwdDialog::reject()
{
  done(mrCancel);
}

bool ExecuteNewPwdDialog(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm,
                         bool Show, int MinLen)
{
  TNewPwdDialog dialog;
  return dialog.Execute(APos, Title, Pwd, Confirm, Show, MinLen);
}

bool ExecuteNewPwdDialog(QPoint APos, const QString &Title, QByteArray &Pwd)
{
  // This uses the QByteArray form, so the code-page check applies along with the minimum of 8.
  return ExecuteNewPwdDialog(APos, Title, Pwd, false, false, 8);
}

bool ExecuteNewPwdDialog(const QString &Title, QString &Password)
{
  TNewPwdDialog dialog;
  // This passes a QString, so FAnsi stays false and any character is accepted.
  return dialog.Execute(DefaultPos, Title, Password, false, false, 8);
}
