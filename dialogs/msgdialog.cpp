#include "dialogs/msgdialog.h"

#include "core/livewait.h"
#include "core/quillory.h"
#include "core/qysettings.h"

#include "core/gui/screenreader.h"
#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/formparts.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// The form of the message being shown; empty between messages.
QPointer<TShowMsgDialog> MsgDialog;
TMessageHook MessageHook;
int OnPurposeDepth = 0;

const char ResultProperty[] = "modalResult";

// Index into ilIcons of a message type; -1 for none.
int IconIndex(TMsgDialogType DlgType)
{
  switch (DlgType) {
    case mdtWarning:
      return 0;
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry:
    case mdtConfirmRetryClose:
      return 1;
    case mdtInformation:
      return 2;
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo:
      return 3;
    case mdtCustom:
      break;
  }
  return -1;
}

// Texts of the form keep Windows line breaks; the labels and logs take "\n".
QString UnixLineBreaks(QString Text)
{
  Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

// Text broken into lines no wider than Width in Font: at word boundaries, and anywhere within a
// word that is wider than a line by itself (a long path).
QString WrapText(const QString &Text, const QFont &Font, int Width)
{
  QStringList lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString &paragraph : Text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, Font);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList broken;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(Width);
      broken << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The blanks at which a line was broken go with it.
    for (int i = 0; i + 1 < broken.size(); ++i)
      while (broken[i].endsWith(QLatin1Char(' ')))
        broken[i].chop(1);
    lines << (broken.isEmpty() ? QStringList{QString()} : broken);
  }
  return lines.join(QLatin1Char('\n'));
}

// Waits with a live event loop until no message form is shown. A message asked while another
// one is open thus comes after it. Nested waits are served innermost first, since an outer wait
// can only go on once the inner ones have returned.
void WaitWhileMessageOpen()
{
  while (MsgDialog) {
    QEventLoop loop;
    QObject::connect(MsgDialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(MsgDialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (loop.exec() != 0)  // the application is quitting
      break;
  }
}

// The screen a message form will be placed on, the one whose work area limits its size: the
// screen at a given point, else the one PlaceForm centres on.
const QScreen *TargetScreen(QPoint APos)
{
  const TPlacementKind kind = PlacementKind(APos);
  if (kind == TPlacementKind::AtPoint) {
    const QScreen *screen = QGuiApplication::screenAt(APos);
    return screen ? screen : QGuiApplication::primaryScreen();
  }
  const QWidget *mainForm = MainForm();
  const QWidget *anchor = QApplication::activeWindow() ? QApplication::activeWindow() : mainForm;
  if (kind == TPlacementKind::MainFormCentre && mainForm && mainForm->isVisible())
    anchor = mainForm;
  if (anchor && anchor->screen())
    return anchor->screen();
  return QGuiApplication::primaryScreen();
}

}  // namespace

// ---- Requests and hooks ---------------------------------------------------------------------

TModalResult TMessageRequest::DefaultResult() const
{
  for (const TMsgButton &button : Buttons)
    if (button.Default)
      return button.Result;
  return mrNone;
}

QString StandardMsgCaption(TMsgDialogType DlgType)
{
  switch (DlgType) {
    case mdtWarning:
      return D_("Warning");
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry:
    case mdtConfirmRetryClose:
      return D_("Error");
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo:
      return D_("Confirm");
    case mdtInformation:
    case mdtCustom:
      break;
  }
  return D_("Information");
}

TMessageRequest MakeMessageRequest(QPoint APos, const QString &AHint, int Delay,
                                   TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                   TDefaultMonitor AMonitor)
{
  TMessageRequest request;
  request.DlgType = DlgType;
  request.Pos = APos;
  request.Delay = Delay;
  request.DefaultButton = DefaultButton;
  request.Monitor = AMonitor;

  const TMsgButton yes{D_("&Yes"), mrYes, 2, DefaultButton == mbYes};
  const TMsgButton cancel{D_("Cancel"), mrCancel, 1, false};
  switch (DlgType) {
    case mdtInformation:
    case mdtWarning:
    case mdtError:
      request.Buttons = {{D_("&Close"), mrCancel, 0, true}};
      break;
    case mdtConfirm:
      request.Buttons = {yes, {D_("&No"), mrNo, 3, DefaultButton == mbNo}};
      break;
    case mdtConfirmCancel:
      request.Buttons = {yes, cancel};
      break;
    case mdtConfirmError:
      request.Buttons = {{D_("&Yes"), mrOk, 2, DefaultButton == mbYes}, cancel};
      break;
    case mdtConfirmRetry:
      request.Buttons = {{D_("&Retry"), mrRetry, 4, DefaultButton == mbRetry}, cancel};
      break;
    case mdtConfirmYesNo:
      request.Buttons = {yes, {D_("&No"), mrNo, 3, DefaultButton == mbNo}, cancel};
      break;
    case mdtConfirmRetryClose:
      request.Buttons = {{D_("&Retry"), mrRetry, 4, DefaultButton == mbRetry},
                         {D_("Close &without saving"), mrIgnore, 0, false},
                         cancel};
      break;
    case mdtCustom:
      break;
  }
  // The rightmost button is the form's Cancel button: Escape presses it.
  request.EscapeResult = request.Buttons.isEmpty() ? mrCancel : request.Buttons.last().Result;

  const int bar = AHint.indexOf(QLatin1Char('|'));
  const QString caption = bar < 0 ? QString() : AHint.left(bar);
  request.Text = bar < 0 ? AHint : AHint.mid(bar + 1);

  if (DlgType == mdtCustom || Delay > 0) {
    request.Caption = caption.isEmpty() ? D_("Information") : caption;
    request.CloseAfterMs = Delay > 0 ? Delay * 1000 : 2000 + 120 * int(request.Text.length());
  } else {
    request.Caption = caption.isEmpty() ? StandardMsgCaption(DlgType) : caption;
  }
  return request;
}

TMessageHook SetMessageHook(TMessageHook Hook)
{
  TMessageHook previous = std::move(MessageHook);
  MessageHook = std::move(Hook);
  return previous;
}

TAskedOnPurpose::TAskedOnPurpose() { ++OnPurposeDepth; }
TAskedOnPurpose::~TAskedOnPurpose() { --OnPurposeDepth; }

TModalResult UnattendedAnswer(const TMessageRequest &Request)
{
  const TModalResult result = Request.DefaultResult();
  return result != mrNone ? result : Request.EscapeResult;
}

QString UnattendedMessageLine(const TMessageRequest &Request)
{
  return Request.Caption + QLatin1String(": ") + UnixLineBreaks(Request.Text);
}

TMessageHook MakeUnattendedMessageHook(TMessageLogWriter LogWriter)
{
  return [LogWriter = std::move(LogWriter)](
             const TMessageRequest &Request) -> std::optional<TModalResult> {
    if (Request.AskedOnPurpose)
      return std::nullopt;
    const QString line = UnattendedMessageLine(Request);
    if (LogWriter)
      LogWriter(line);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return UnattendedAnswer(Request);
  };
}

TMessageHook InstallUnattendedMessageHook(TMessageLogWriter LogWriter)
{
  return SetMessageHook(MakeUnattendedMessageHook(std::move(LogWriter)));
}

// ---- The form -------------------------------------------------------------------------------

void AddMessageTypeIcons(TImageList &List, const QWidget *Form)
{
  const QStyle *style = Form->style();
  for (const QStyle::StandardPixmap icon :
       {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
        QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion})
    List.Add(style->standardIcon(icon).pixmap(List.Size(), Form->devicePixelRatioF()));
  // The artwork is drawn for 96 pixels per inch.
  ScaleImageList(List, 96, FormPixelsPerInch(Form));
}

TShowMsgDialog::TShowMsgDialog(QWidget *Parent) : QDialog(Parent, FixedDialogFlags)
{
  const QStyle *style = this->style();
  const qreal ratio = devicePixelRatioF();
  AddMessageTypeIcons(ilIcons, this);
  for (const QStyle::StandardPixmap glyph :
       {QStyle::SP_DialogCloseButton, QStyle::SP_DialogCancelButton, QStyle::SP_DialogYesButton,
        QStyle::SP_DialogNoButton, QStyle::SP_BrowserReload})
    ilGlyphs.Add(style->standardIcon(glyph).pixmap(ilGlyphs.Size(), ratio));
  // The artwork is drawn for 96 pixels per inch.
  ScaleImageList(ilGlyphs, 96, FormPixelsPerInch(this));

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(IconLeft, InfoTop, ilIcons.Width(), ilIcons.Height());

  sbInfo = new QScrollArea(this);
  sbInfo->setObjectName(QStringLiteral("sbInfo"));
  sbInfo->setFrameShape(QFrame::NoFrame);
  sbInfo->setFocusPolicy(Qt::NoFocus);
  sbInfo->setWidgetResizable(true);
  sbInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbInfo->viewport()->setAutoFillBackground(false);
  sbInfo->setGeometry(InfoLeft, InfoTop, 491, 66);

  stInfo = new QLabel;
  stInfo->setObjectName(QStringLiteral("stInfo"));
  stInfo->setTextFormat(Qt::PlainText);
  stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stInfo->setFocusPolicy(Qt::StrongFocus);  // a tab stop, and the active control
  stInfo->setAutoFillBackground(false);
  sbInfo->setWidget(stInfo);

  const auto makeButton = [this](const char *Name, int Width) {
    auto *button = new QPushButton(this);
    button->setObjectName(QLatin1String(Name));
    button->setAutoDefault(false);  // Enter presses only the default or the focused button
    button->resize(Width, 32);
    button->setIconSize(ilGlyphs.Size());
    connect(button, &QPushButton::clicked, this, [this, button] { done(ButtonResult(button)); });
    return button;
  };
  btLeft = makeButton("btLeft", 87);
  btCenter = makeButton("btCenter", 87);
  btClose = makeButton("btClose", 112);
  setTabOrder(stInfo, btLeft);
  setTabOrder(btLeft, btCenter);
  setTabOrder(btCenter, btClose);

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setSingleShot(true);
  Timer->setInterval(5000);
  connect(Timer, &QTimer::timeout, this, &TShowMsgDialog::TimerTimer);
  connect(this, &QDialog::finished, Timer, &QTimer::stop);

  // Key preview: the form sees every key before its controls do.
  for (QObject *watched : {static_cast<QObject *>(this), static_cast<QObject *>(stInfo),
                           static_cast<QObject *>(btLeft), static_cast<QObject *>(btCenter),
                           static_cast<QObject *>(btClose)})
    watched->installEventFilter(this);

  resize(545, 127);
}

TModalResult TShowMsgDialog::ButtonResult(const QPushButton *Button)
{
  return Button->property(ResultProperty).toInt();
}

TModalResult TShowMsgDialog::Execute(QPoint APos, const QString &AHint, int Delay,
                                     TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                     TDefaultMonitor AMonitor)
{
  if (AHint.isEmpty())
    return mrCancel;
  Prepare(MakeMessageRequest(APos, AHint, Delay, DlgType, DefaultButton, AMonitor));
  FitToText(TargetScreen(APos));
  PlaceForm(this, APos);
  const int result = exec();
  Timer->stop();
  return result;
}

void TShowMsgDialog::ShowWithoutWaiting(const TMessageRequest &Request)
{
  Prepare(Request);
  FitToText(TargetScreen(Request.Pos));
  PlaceForm(this, Request.Pos);
  setAttribute(Qt::WA_DeleteOnClose);
  // Modal to the user (the windows behind it take no input), without a loop of its own.
  setWindowModality(Qt::ApplicationModal);
  show();
}

void TShowMsgDialog::Prepare(const TMessageRequest &Request)
{
  for (QPushButton *button : {btLeft, btCenter, btClose}) {
    button->hide();
    button->setDefault(false);
    button->setIcon(QIcon());
    button->setProperty(ResultProperty, mrCancel);
  }
  // The buttons fill the row from the right: btClose is always the last one.
  const QList<QPushButton *> rows[] = {{}, {btClose}, {btCenter, btClose},
                                       {btLeft, btCenter, btClose}};
  const QList<QPushButton *> &used = rows[qMin<qsizetype>(Request.Buttons.size(), 3)];
  for (int i = 0; i < used.size(); ++i) {
    const TMsgButton &spec = Request.Buttons[i];
    QPushButton *button = used[i];
    button->setText(spec.Text);
    button->setIcon(ilGlyphs.Icon(spec.Glyph));
    button->setProperty(ResultProperty, spec.Result);
    button->setDefault(spec.Default);
    button->show();
  }

  const int icon = IconIndex(Request.DlgType);
  imgIcon->clear();
  imgIcon->setVisible(icon >= 0);
  if (icon >= 0)
    imgIcon->setPixmap(ilIcons.Image(icon));

  FRunTimer = Request.CloseAfterMs > 0;
  if (FRunTimer)
    Timer->setInterval(Request.CloseAfterMs);
  setWindowTitle(Request.Caption);
  FCaption = Request.Text;
  FDlgType = Request.DlgType;
  stInfo->setFocus();
}

void TShowMsgDialog::FitToText(const QScreen *Screen)
{
  // Buttons at least their design size, wider when their text needs it.
  for (QPushButton *button : {btLeft, btCenter, btClose}) {
    const int designWidth = button == btClose ? 112 : 87;
    const QSize hint = button->sizeHint();
    button->resize(qMax(designWidth, hint.width()), qMax(32, hint.height()));
  }
  int buttonsWidth = btCenter->width() + ButtonGap + btClose->width();
  if (!btLeft->isHidden())
    buttonsWidth += btLeft->width() + ButtonGap;

  // The hint box has neither icon nor buttons: its text gets the same margin on every side.
  const bool hintBox = FDlgType == mdtCustom;
  const int infoLeft = hintBox ? InfoTop : InfoLeft;
  const int leastHeight = hintBox ? 2 * InfoTop : InfoTop + ilIcons.Height();
  const int buttonRow = hintBox ? 0 : InfoTop + btClose->height();

  // The text's own size; a text wider than the work area is wrapped, a taller one scrolled, so
  // that nothing of it is cut off.
  const QString plain = UnixLineBreaks(FCaption);
  stInfo->setText(plain);
  QSize text = stInfo->sizeHint().expandedTo(GetTextExtent(plain, stInfo->font()));
  const QRect area = Screen ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int frame = 40;  // title bar and borders of the window manager, roughly
  const int maxTextWidth =
      qMax(buttonsWidth, area.width() - ScaleForMonitor(2 * WorkAreaMargin, Screen) -
                             (2 * InfoTop + infoLeft) - frame);
  if (text.width() > maxTextWidth) {
    stInfo->setText(WrapText(plain, stInfo->font(), maxTextWidth));
    text = stInfo->sizeHint();
  }
  const int maxTextHeight = qMax(
      leastHeight, area.height() - ScaleForMonitor(WorkAreaMargin + WorkAreaBottomMargin, Screen) -
                       (2 * InfoTop + buttonRow) - frame);
  const bool scrolled = text.height() > maxTextHeight;
  int infoWidth = text.width();
  if (scrolled) {
    text.setHeight(maxTextHeight);
    infoWidth += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sbInfo);
  }

  // At least as wide as the buttons, the hint box too (its caption needs the room).
  const int clientWidth = 2 * InfoTop + infoLeft + qMax(buttonsWidth, infoWidth);
  const int infoHeight = qMax(text.height(), leastHeight);
  const int clientHeight = 2 * InfoTop + infoHeight + buttonRow;
  sbInfo->setVerticalScrollBarPolicy(scrolled ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  sbInfo->setGeometry(infoLeft, InfoTop,
                      clientWidth - infoLeft - (hintBox ? InfoTop : ButtonMarginRight),
                      infoHeight);
  setFixedSize(clientWidth, clientHeight);

  int right = clientWidth - ButtonMarginRight;
  for (QPushButton *button : {btClose, btCenter, btLeft}) {
    right -= button->width();
    button->move(right, clientHeight - ButtonMarginBottom - button->height());
    right -= ButtonGap;
  }
}

void TShowMsgDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
  if (FRunTimer)
    Timer->start();
}

void TShowMsgDialog::reject()
{
  done(mrCancel);  // the close box
}

bool TShowMsgDialog::eventFilter(QObject *Watched, QEvent *Event)
{
  if (Event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(Event);
    if (FormKeyDown(key->key(), key->modifiers()))
      return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

bool TShowMsgDialog::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers)
{
  if (FRunTimer || Key == Qt::Key_F11) {
    done(mrCancel);
    return true;
  }
  if ((Modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    // The focused button, else the default button; with the text focused and no default
    // button Enter does nothing.
    auto *target = qobject_cast<QPushButton *>(focusWidget());
    if (!target || !target->isVisible()) {
      target = nullptr;
      for (QPushButton *button : {btLeft, btCenter, btClose})
        if (button->isVisible() && button->isDefault())
          target = button;
    }
    if (target)
      target->click();
    return true;
  }
  if (Key == Qt::Key_Escape) {
    if (btClose->isVisible())
      btClose->click();
    else
      done(mrCancel);
    return true;
  }
  return false;
}

void TShowMsgDialog::TimerTimer()
{
  done(mrCancel);
}

// ---- Free routines --------------------------------------------------------------------------

void InitDialogs()
{
  IsScreenReader = IsScreenReaderActive();
  SetShutdownConfirmation([](const QString &Prompt) {
    TAskedOnPurpose onPurpose;
    return ExecuteMsgDialog(DefaultPos, Prompt, 0, mdtConfirm, mbYes, dmActiveForm);
  });
  // the prompts of the shared units: a missing medium and errors of the help
  SetVolumePromptEvent([](const QString &Text) { return ConfirmRetryDialog(Text); });
  SetErrorMessageEvent([](const QString &Text, TMessagePlace Place) {
    if (Place == mpMousePointer)
      ErrorDialogAt(GetCursorPosition(), Text);
    else
      ErrorDialog(Text);
  });
}

TShowMsgDialog *CurrentMsgDialog()
{
  return MsgDialog;
}

TModalResult ExecuteMsgDialog(QPoint APos, const QString &AHint, int Delay,
                              TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                              TDefaultMonitor AMonitor)
{
  if (AHint.isEmpty())
    return mrCancel;
  if (MessageHook) {
    TMessageRequest request =
        MakeMessageRequest(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
    request.AskedOnPurpose = OnPurposeDepth > 0;
    const TMessageHook hook = MessageHook;  // the hook may replace itself while it runs
    if (const std::optional<TModalResult> answer = hook(request))
      return *answer;
  }

  const TMessageRequest request =
      MakeMessageRequest(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
  // Work of the program waits below this call (a run waits for its worker or child and this
  // message came from a handler, as after Quit): a message that asks nothing must not hold the
  // work up until it is closed.
  const bool withoutWaiting = LiveWaitDepth() > 0 && request.Buttons.size() <= 1;
  if (!withoutWaiting)
    WaitWhileMessageOpen();
  QPointer<TShowMsgDialog> dialog = new TShowMsgDialog;
  if (QWidget *active = QApplication::activeWindow()) {
    dialog->winId();
    if (dialog->windowHandle() && active->windowHandle())
      dialog->windowHandle()->setTransientParent(active->windowHandle());
  }
  if (withoutWaiting) {
    dialog->ShowWithoutWaiting(request);
    return request.Buttons.isEmpty() ? mrCancel : request.Buttons.first().Result;
  }
  MsgDialog = dialog;
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
    if (MsgDialog == dialog)
      MsgDialog = nullptr;
  });
  const TModalResult result = dialog->Execute(APos, AHint, Delay, DlgType, DefaultButton,
                                              AMonitor);
  if (MsgDialog == dialog)
    MsgDialog = nullptr;
  delete dialog;
  return result;
}

TModalResult MessageDialog(const QString &AHint, TMsgDialogType DlgType)
{
  return ExecuteMsgDialog(DefaultPos, AHint, 0, DlgType, mbYes, dmActiveForm);
}

TModalResult ErrorDialog(const QString &AHint, int Delay)
{
  return ExecuteMsgDialog(DefaultPos, AHint, Delay, mdtError, mbYes, dmActiveForm);
}

TModalResult ErrorDialogAt(QPoint APos, const QString &AHint, TDefaultMonitor AMonitor)
{
  return ExecuteMsgDialog(APos, AHint, 0, mdtError, mbCancel, AMonitor);
}

TModalResult InfoDialog(const QString &AHint, int Delay)
{
  return ExecuteMsgDialog(DefaultPos, AHint, Delay, mdtInformation, mbYes, dmActiveForm);
}

TModalResult InfoDialogAt(QPoint APos, const QString &AHint, TDefaultMonitor AMonitor)
{
  return ExecuteMsgDialog(APos, AHint, 0, mdtInformation, mbCancel, AMonitor);
}

bool ConfirmDialog(const QString &AHint)
{
  return ExecuteMsgDialog(DefaultPos, AHint, 0, mdtConfirm, mbYes, dmActiveForm) == mrYes;
}

bool ConfirmDialogAt(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton,
                     TDefaultMonitor AMonitor)
{
  return ExecuteMsgDialog(APos, AHint, 0, mdtConfirm, DefaultButton, AMonitor) == mrYes;
}

bool ConfirmRetryDialog(const QString &AHint)
{
  return ExecuteMsgDialog(DefaultPos, AHint, 0, mdtConfirmRetry, mbYes, dmActiveForm) ==
         mrRetry;
}

TModalResult ConfirmRetryCloseDialog(const QString &AHint)
{
  return ExecuteMsgDialog(DefaultPos, AHint, 0, mdtConfirmRetryClose, mbRetry, dmActiveForm);
}

TModalResult ConfirmYesNoCancel(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton,
                                TDefaultMonitor AMonitor)
{
  return ExecuteMsgDialog(APos, AHint, 0, mdtConfirmYesNo, DefaultButton, AMonitor);
}
