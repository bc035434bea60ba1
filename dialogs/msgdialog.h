// The message dialog: every information, warning and error message and every yes/no and retry
// question of the programs goes through one modal form and the free routines around it. The
// self-closing hint box (what F11 shows) is the same form without icon and buttons.
//
// A message is one string, the hint: an optional caption, a "|" and the text. Without a "|" the
// whole string is the text and the window caption follows the message type.
//
// A message hook can take the place of the form: tests install one to record each message and
// answer it, unattended runs one that writes each message to the run's log and standard error.
//
// GUI thread only.
#pragma once

#include "core/gui/imagelist.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScreen;
class QScrollArea;
class QTimer;

// Modal results: how a dialog was closed. The values are kept where callers test them.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// Kinds of message (the ordinal values are stable).
enum TMsgDialogType {
  mdtInformation,
  mdtWarning,
  mdtError,
  mdtConfirm,
  mdtConfirmError,
  mdtConfirmRetry,
  mdtConfirmCancel,
  mdtConfirmYesNo,
  mdtCustom,             // the hint box: no icon, no button, closes by itself
  mdtConfirmRetryClose,  // an error at closing: Retry, Close without saving (mrIgnore), Cancel
};

// The button a caller asks to be the default one (pressed by Enter).
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry };

// The monitor a dialog opens on when its position does not name one. Carried in the message
// request; the form itself is placed by PlaceForm, which centres on the main form, or on the
// active window's screen for (-1, 0): what dmActiveForm, the callers' choice, gives.
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// The position that centres a dialog on the main form.
inline constexpr QPoint DefaultPos{-1, -1};

// One button of a message, as the form shows it.
struct TMsgButton {
  QString Text;         // translated, with its "&" mnemonic
  TModalResult Result;  // what pressing it returns
  int Glyph;            // index into the form's ilGlyphs
  bool Default;         // pressed by Enter
};

// Everything the form would show for one message; what a message hook receives.
struct TMessageRequest {
  TMsgDialogType DlgType = mdtInformation;
  QString Caption;  // the window caption as shown (the type's standard one when the hint has none)
  QString Text;     // the message text (the hint after its first "|")
  QPoint Pos = DefaultPos;
  int Delay = 0;  // seconds; 0 = no delay
  TMsgDlgBtn DefaultButton = mbYes;
  TDefaultMonitor Monitor = dmActiveForm;
  QList<TMsgButton> Buttons;         // left to right; empty for the hint box
  TModalResult EscapeResult = mrCancel;  // what Escape answers
  int CloseAfterMs = 0;              // > 0: the message closes by itself after this time
  bool AskedOnPurpose = false;       // see TAskedOnPurpose

  // The result of the default button, or mrNone when Enter presses no button.
  TModalResult DefaultResult() const;
};

// What the form will show for these arguments (step by step as the form does it).
TMessageRequest MakeMessageRequest(QPoint APos, const QString &AHint, int Delay,
                                   TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                   TDefaultMonitor AMonitor);

// The standard caption of a message type ("Information", "Warning", "Error", "Confirm"),
// translated.
QString StandardMsgCaption(TMsgDialogType DlgType);

// ---- The message hook -----------------------------------------------------------------------

// Receives each non-empty message in place of the form. A result is the answer; no value
// (std::nullopt) lets the form show the message after all.
using TMessageHook = std::function<std::optional<TModalResult>(const TMessageRequest &)>;

// Installs Hook (an empty function removes it) and returns the hook it replaces.
TMessageHook SetMessageHook(TMessageHook Hook);

// Installs a hook for its lifetime and puts back the previous one when destroyed.
class TScopedMessageHook {
 public:
  explicit TScopedMessageHook(TMessageHook Hook) : FPrevious(SetMessageHook(std::move(Hook))) {}
  ~TScopedMessageHook() { SetMessageHook(std::move(FPrevious)); }
  TScopedMessageHook(const TScopedMessageHook &) = delete;
  TScopedMessageHook &operator=(const TScopedMessageHook &) = delete;

 private:
  TMessageHook FPrevious;
};

// Marks the messages asked during its lifetime as questions asked on purpose: an unattended run
// still shows them to the user (TMessageRequest::AskedOnPurpose is set). Nestable.
class TAskedOnPurpose {
 public:
  TAskedOnPurpose();
  ~TAskedOnPurpose();
  TAskedOnPurpose(const TAskedOnPurpose &) = delete;
  TAskedOnPurpose &operator=(const TAskedOnPurpose &) = delete;
};

// The answer an unattended run gives: what the default button gives (Enter), else what Escape
// gives. Information, warning and error messages thus end as after their "Close" button; a
// retry question is not retried.
TModalResult UnattendedAnswer(const TMessageRequest &Request);

// The line an unattended run writes for a message: the caption, ": " and the text, with the
// text's line breaks as "\n".
QString UnattendedMessageLine(const TMessageRequest &Request);

// Receives one message line of an unattended run.
using TMessageLogWriter = std::function<void(const QString &Line)>;

// The message hook of an unattended run: each message goes as UnattendedMessageLine to
// LogWriter (when set) and to standard error, and is answered with UnattendedAnswer without
// waiting. Questions marked with TAskedOnPurpose are shown to the user as usual.
TMessageHook MakeUnattendedMessageHook(TMessageLogWriter LogWriter);
// Installs MakeUnattendedMessageHook(LogWriter) as the message hook; returns the previous hook.
TMessageHook InstallUnattendedMessageHook(TMessageLogWriter LogWriter);

// ---- The form -------------------------------------------------------------------------------

// Adds the icons of the message types to List in the order warning, error, information,
// question, as Form's style draws them, scaled from 96 pixels per inch to Form's screen.
void AddMessageTypeIcons(TImageList &List, const QWidget *Form);

class TShowMsgDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShowMsgDialog(QWidget *Parent = nullptr);

  // Shows the message modally and returns how it was closed; Delay in seconds (0 = none). An
  // empty hint shows nothing and gives mrCancel.
  TModalResult Execute(QPoint APos, const QString &AHint, int Delay, TMsgDialogType DlgType,
                       TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);
  // Shows the message as Execute does (modal to the user), but returns at once; the form is
  // freed when it closes.
  void ShowWithoutWaiting(const TMessageRequest &Request);

  // The form's components.
  QLabel *imgIcon;
  QScrollArea *sbInfo;  // holds stInfo; scrolls only a text taller than the screen
  QLabel *stInfo;
  QPushButton *btLeft;
  QPushButton *btCenter;
  QPushButton *btClose;
  QTimer *Timer;
  TImageList ilIcons{32, 32};   // 0 warning, 1 error, 2 information, 3 question
  TImageList ilGlyphs{16, 16};  // 0 close, 1 cancel, 2 yes, 3 no, 4 retry

  // The result a button of the form gives.
  static TModalResult ButtonResult(const QPushButton *Button);

  bool RunTimer() const { return FRunTimer; }
  TMsgDialogType DlgType() const { return FDlgType; }
  // The message text (not the window caption).
  QString MessageText() const { return FCaption; }

  // Design measures in pixels at 96 dpi.
  static constexpr int InfoLeft = 45;
  static constexpr int InfoTop = 15;
  static constexpr int IconLeft = 5;
  static constexpr int ButtonGap = 3;
  static constexpr int ButtonMarginRight = 9;
  static constexpr int ButtonMarginBottom = 10;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void reject() override;

 private:
  void Prepare(const TMessageRequest &Request);
  void FitToText(const QScreen *Screen);
  bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  void TimerTimer();

  bool FRunTimer = false;
  TMsgDialogType FDlgType = mdtInformation;
  QString FCaption;
};

// ---- Free routines --------------------------------------------------------------------------

// Shows one message: through the message hook when one is installed, else in a new form that
// lives for this call. A message asked while another one is open is shown after that one has
// closed (the later caller waits with a live event loop). A message that asks nothing (one
// button) shown while work of the program waits below the caller (LiveWaitDepth) does not wait
// for its answer: the form stays open and the work goes on behind it; the result is then the
// button's. An empty hint shows nothing and gives mrCancel.
TModalResult ExecuteMsgDialog(QPoint APos, const QString &AHint, int Delay,
                              TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                              TDefaultMonitor AMonitor);

// Start-up of the dialogs: makes the message dialog the question box of the log-off and
// shut-down routines (SetShutdownConfirmation); their prompt is a question asked on purpose,
// which an unattended run shows as well. Takes the screen-reader flag of the settings
// (IsScreenReader, core/qysettings.h) from the desktop's accessibility service. Programs call it
// once after creating the application.
void InitDialogs();

// The form of the message being shown, or nullptr.
TShowMsgDialog *CurrentMsgDialog();

// A message of the given type at the centre of the main form; with mdtCustom the hint box.
TModalResult MessageDialog(const QString &AHint, TMsgDialogType DlgType);
// An error message; Delay > 0 closes it by itself after that many seconds.
TModalResult ErrorDialog(const QString &AHint, int Delay = 0);
TModalResult ErrorDialogAt(QPoint APos, const QString &AHint,
                           TDefaultMonitor AMonitor = dmActiveForm);
// An information message; Delay > 0 closes it by itself after that many seconds.
TModalResult InfoDialog(const QString &AHint, int Delay = 0);
TModalResult InfoDialogAt(QPoint APos, const QString &AHint,
                          TDefaultMonitor AMonitor = dmActiveForm);
// A yes/no question; true for Yes.
bool ConfirmDialog(const QString &AHint);
bool ConfirmDialogAt(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton = mbYes,
                     TDefaultMonitor AMonitor = dmActiveForm);
// A retry/cancel question without default button; true for Retry.
bool ConfirmRetryDialog(const QString &AHint);
// An error at closing a window that another try may mend: mrRetry, mrIgnore (close without
// saving) or mrCancel (the window stays); Retry is the default button.
TModalResult ConfirmRetryCloseDialog(const QString &AHint);
// A yes/no/cancel question: mrYes, mrNo or mrCancel.
TModalResult ConfirmYesNoCancel(QPoint APos, const QString &AHint,
                                TMsgDlgBtn DefaultButton = mbYes,
                                TDefaultMonitor AMonitor = dmActiveForm);
