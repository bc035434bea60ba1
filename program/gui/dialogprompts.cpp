/*
 * Puts the program's questions, messages, progress and status window on the common dialogs. Each
 * question first checks NotAsked, which writes a line when there is no display and lets the method
 * return its safe answer. Messages pass through ShowMessage, which installs an unattended message
 * hook for the call when SetUnattended is on. The overwrite question is a request that an
 * installed message hook may answer; otherwise TOverwriteDialog shows it. BeginStatus and
 * EndStatus nest by a depth counter around one status window, which is made once and reused, and
 * StatusCancelled lets events run so its Cancel button can be pressed.
 */
#include "program/gui/dialogprompts.h"

#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/dirdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "dialogs/selectdlg.h"
#include "program/gui/nodisplay.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The message hook installed now. The hook has no reader of its own: it is taken out and put
// back, which leaves it as it was.
TMessageHook InstalledMessageHook()
{
  TMessageHook hook = SetMessageHook({});
  SetMessageHook(hook);
  return hook;
}

int DialogKeyMode(int KeyMode)
{
  // Any other key mode is offered in the dialog as the automatic choice.
  return KeyMode == EncMode128 || KeyMode == EncMode256 ? KeyMode : EncModeAuto;
}

}  // namespace

// ---- The overwrite question -----------------------------------------------------------------

TMessageRequest MakeOverwriteRequest(const QString &Target, const QString &Details)
{
  // The text reads "The file exists already:", a line break and Target, then Details after a blank
  // line when there are any, and "Replace it?" after another blank line.
  TMessageRequest request;
  request.DlgType = mdtConfirm;
  request.Caption = U_("Replace file");
  request.Text = U_("The file exists already:") + u'\n' + Target;
  if (!Details.isEmpty())
    request.Text += QStringLiteral("\n\n") + Details;
  request.Text += QStringLiteral("\n\n") + U_("Replace it?");
  request.DefaultButton = mbNo;
  // Execute uses each button's text, modal result and default flag; No is the default, as
  // DefaultButton says.
  request.Buttons = {{D_("&Yes"), mrYes, 2, false},
                     {U_("Yes to &all"), mrYesToAll, 2, false},
                     {D_("&No"), mrNo, 3, true},
                     {U_("No to a&ll"), mrNoToAll, 3, false},
                     {D_("Cancel"), mrCancel, 1, false}};
  request.EscapeResult = mrCancel;
  return request;
}

TOverwriteAnswer OverwriteAnswerOf(TModalResult Result)
{
  switch (Result) {
    case mrYes:
      return oaYes;
    case mrNo:
      return oaNo;
    case mrYesToAll:
      return oaYesToAll;
    case mrNoToAll:
      return oaNoToAll;
    // mrCancel and every result not listed here, such as an unknown answer from a hook, give
    // oaCancel.
    default:
      return oaCancel;
  }
}

// Lays out the icon and the text above a row that Execute fills with buttons.
TOverwriteDialog::TOverwriteDialog(QWidget *Parent) : QDialog(Parent)
{
  setObjectName(QStringLiteral("OverwriteDialog"));
  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  const int iconSize = ScaleForForm(32, this);
  imgIcon->setPixmap(
      style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(iconSize, iconSize));
  imgIcon->setAlignment(Qt::AlignTop);
  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  // The text is plain, so a file name that looks like markup shows as it stands.
  stInfo->setTextFormat(Qt::PlainText);
  stInfo->setWordWrap(true);
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *top = new QHBoxLayout;
  top->addWidget(imgIcon);
  top->addWidget(stInfo, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  FButtonRow = new QHBoxLayout;
  // The stretch comes first, so the buttons sit at the right.
  FButtonRow->addStretch();
  layout->addLayout(FButtonRow);
}

TModalResult TOverwriteDialog::Execute(const TMessageRequest &Request)
{
  setWindowTitle(Request.Caption);
  stInfo->setText(Request.Text);
  // The buttons of an earlier Execute are deleted, so one dialog can ask again.
  qDeleteAll(Buttons);
  Buttons.clear();
  for (const TMsgButton &button : Request.Buttons) {
    auto *push = new QPushButton(button.Text, this);
    push->setDefault(button.Default);
    push->setAutoDefault(button.Default);
    const TModalResult result = button.Result;
    // Each button's result is captured by value; done ends exec with that result.
    connect(push, &QPushButton::clicked, this, [this, result] { done(result); });
    FButtonRow->addWidget(push);
    Buttons << push;
  }
  for (QPushButton *push : std::as_const(Buttons))
    if (push->isDefault())
      push->setFocus();
  PlaceForm(this, Request.Pos);
  const int result = exec();
  // Escape and the close box give what Escape answers.
  return result == QDialog::Rejected ? Request.EscapeResult : result;
}

// ---- The prompts ----------------------------------------------------------------------------

TDialogPrompts::TDialogPrompts(QWidget *Window) : FWindow(Window) {}

TDialogPrompts::~TDialogPrompts()
{
  // A window of its own (without a parent to free it) goes with the prompts.
  if (FStatus && !FStatus->parent())
    delete FStatus.data();
}

bool TDialogPrompts::NotAsked(const QString &Question)
{
  if (!NoDisplay())
    return false;
  const QString line = NotAskedLine(Question);
  // The log-line writer is optional; the line always reaches standard error.
  if (FLogLine)
    FLogLine(line);
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
  return true;
}

void TDialogPrompts::SetProgressBar(TNewProgressBar *Bar) { FBar = Bar; }

TStatusWindow *TDialogPrompts::StatusWindow() const { return FStatus; }

// FWindow is a QPointer, so when that window has been destroyed the main form takes its place.
QWidget *TDialogPrompts::Window() const { return FWindow ? FWindow.data() : MainForm(); }

void TDialogPrompts::ShowMessage(const QString &Text, TMsgDialogType Type)
{
  // "|" + Text: the type's own caption, and a "|" inside the text stays text.
  const QString hint = QLatin1Char('|') + Text;
  // The hook is made only for an unattended run and is destroyed when this call returns.
  std::optional<TScopedMessageHook> unattended;
  if (FUnattended)
    unattended.emplace(MakeUnattendedMessageHook(FLogLine));
  ExecuteMsgDialog(DefaultPos, hint, 0, Type, mbOK, dmActiveForm);
}

TPasswordAnswer TDialogPrompts::AskPassword(const QString &Prompt, bool Skip,
                                            TArchivePassword &Password)
{
  if (NotAsked(Prompt))
    return paCancel;
  QWidget *window = Window();
  const QString title = window ? window->windowTitle() : QGuiApplication::applicationDisplayName();
  QString text;
  int keyMode = DialogKeyMode(Password.KeyMode());
  const int result =
      ExecutePasswordDialog(DefaultPos, title, Prompt, Skip, FAskKeyMode, text, keyMode);
  TPasswordAnswer answer = paCancel;
  if (result == mrOk) {
    // Without the key-mode choice, the password keeps the key mode it had.
    Password = TArchivePassword::FromText(text, FAskKeyMode ? keyMode : Password.KeyMode());
    answer = paOk;
  } else if (result == mrYes && Skip) {
    answer = paSkip;
  }
  // The local copy of the typed text is overwritten with zeros once the password has been made.
  text.fill(QChar(0));
  return answer;
}

bool TDialogPrompts::Confirm(const QString &Question, TConfirmDefault Default)
{
  if (NotAsked(Question))
    return false;
  // Default picks the focused button; only Yes gives true.
  return ExecuteMsgDialog(DefaultPos, QLatin1Char('|') + Question, 0, mdtConfirm,
                          Default == cdNo ? mbNo : mbYes, dmActiveForm) == mrYes;
}

TRetryAnswer TDialogPrompts::AskRetry(const QString &Text)
{
  // Without a display nobody can mend it: the window closes (the line says what was lost).
  if (NotAsked(Text))
    return raCloseWithoutSaving;
  const TModalResult answer = ConfirmRetryCloseDialog(QLatin1Char('|') + Text);
  // Retry gives raRetry, Ignore closes without saving, and every other answer cancels.
  return answer == mrRetry ? raRetry : answer == mrIgnore ? raCloseWithoutSaving : raCancel;
}

TOverwriteAnswer TDialogPrompts::AskOverwrite(const QString &Target, const QString &Details)
{
  const TMessageRequest request = MakeOverwriteRequest(Target, Details);
  // Without a display the existing file stays.
  if (NotAsked(request.Text))
    return oaNo;
  // An installed hook answers first; a hook that gives no answer leaves the question to the
  // dialog.
  if (const TMessageHook hook = InstalledMessageHook())
    if (const std::optional<TModalResult> answer = hook(request))
      return OverwriteAnswerOf(*answer);
  TOverwriteDialog dialog(Window());
  return OverwriteAnswerOf(dialog.Execute(request));
}

void TDialogPrompts::ShowError(const QString &Text) { ShowMessage(Text, mdtError); }

void TDialogPrompts::ShowInfo(const QString &Text) { ShowMessage(Text, mdtInformation); }

void TDialogPrompts::ShowDetails(const QString &Text, const QStringList &Details)
{
  ShowMessage(Details.isEmpty() ? Text : Text + QStringLiteral("\n\n") + Details.join(u'\n'),
              mdtInformation);
}

void TDialogPrompts::BeginStatus(const QString &Title) { OpenStatus(Title, true); }

void TDialogPrompts::BeginUnbrokenStatus(const QString &Title) { OpenStatus(Title, false); }

void TDialogPrompts::OpenStatus(const QString &Title, bool AllowBreak)
{
  // The window is made once, with Window() as its parent, and reused for later statuses.
  if (!FStatus)
    FStatus = new TStatusWindow(Window());
  // Each Begin raises the depth; only the EndStatus that brings it back to zero hides the window.
  ++FStatusDepth;
  // Shows the window (or retitles the visible one) and clears an earlier Cancel.
  FStatus->ShowStatus(DefaultPos, Title, QString(), AllowBreak, 10);
  // The timer is invalidated, so the next StatusCancelled handles events at once.
  FSinceEvents.invalidate();
}

void TDialogPrompts::SetStatus(const QString &Text)
{
  if (FStatus)
    FStatus->SetStatus(Text);
}

void TDialogPrompts::SetStatusInfo(const QString &Text)
{
  if (FStatus)
    FStatus->SetInfo(Text);
}

bool TDialogPrompts::StatusCancelled()
{
  // For example, calls 10 ms apart handle events on about every fifth call.
  if (!FSinceEvents.isValid() || FSinceEvents.elapsed() >= StatusEventsIntervalMs) {
    QCoreApplication::processEvents();
    FSinceEvents.start();
  }
  return FStatus && FStatus->Stopped();
}

void TDialogPrompts::EndStatus()
{
  // An EndStatus without a matching Begin is ignored; inner ones only lower the depth.
  if (FStatusDepth == 0 || --FStatusDepth > 0 || !FStatus)
    return;
  // The bar goes back to its normal style for the next status.
  FStatus->pbStatus->SetStyle(npsNormal);
  FStatus->hide();
}

void TDialogPrompts::ShowProgress(int64_t Done, int64_t Total, const QString &Item)
{
  if (FProgress)
    FProgress(Done, Total, Item);
  if (!FBar)
    return;
  // An unknown total makes the bar run without a position.
  if (Total <= 0) {
    if (FBar->Style() != npsContinuous)
      FBar->SetStyle(npsContinuous);
    return;
  }
  if (FBar->Style() != npsNormal)
    FBar->SetStyle(npsNormal);
  const int span = FBar->Max() - FBar->Min();
  // Done is clamped to 0..Total. For example, Min 0, Max 100 and Done 30 of 120 give a share of
  // 0.25 and position 25; Done 150 of 120 gives 100.
  const double share = double(std::clamp<int64_t>(Done, 0, Total)) / double(Total);
  FBar->SetPosition(FBar->Min() + int(share * span));
}

bool TDialogPrompts::AskAccountPassword(const QString &Title, const QString &Prompt,
                                        QString &Password)
{
  if (NotAsked(Prompt))
    return false;
  return InputPasswordAt(DefaultPos, Title, Prompt, Password);
}

int TDialogPrompts::Choose(const QString &Title, const QString &Text, const QStringList &Buttons,
                           int Focus, const QString &OptionText, bool &Option)
{
  if (NotAsked(Text))
    return -1;
  // The focused button (the cancel button's index is the number of answers) and the box.
  const int focus = Focus < 0 || Focus >= Buttons.size() ? int(Buttons.size()) : Focus;
  // Bit 256 checks the option box, and only when there is one; the low bits carry the focused
  // index.
  const int preSelection = (Option && !OptionText.isEmpty() ? 256 : 0) | focus;
  const int result = ExecuteSelectDialog(Title, Text, mtConfirmation, TFontStyles(), Buttons,
                                         OptionText, 0, preSelection);
  if (result < 0)
    return -1;
  // The result is packed the same way: bit 256 holds the box, and the low 8 bits hold the chosen
  // button.
  Option = (result & 256) != 0;
  return result & 255;
}

bool TDialogPrompts::SelectFolder(const QString &Title, const QString &Root, QString &Folder)
{
  // Without a display no folder is picked, and the result is false.
  if (NotAsked(Title))
    return false;
  return ExecuteDirDialog(Title, true, true, true, Root, Folder);
}

bool TDialogPrompts::SelectNewFolder(const QString &Title, const QString &Root, QString &Folder)
{
  // The picker shows hidden folders and the file view, and offers a button for new folders.
  TDirDialogOptions options;
  options.Hidden = true;
  options.FileView = true;
  options.NewFolder = true;
  return ExecuteDirDialog(Title, options, Root, Folder);
}
