// TPrompts over the common dialogs: the message dialog for errors, information and questions,
// the password dialog (with Skip and the key mode), a question whether an existing file is
// replaced, and the status window with Cancel. GUI thread only.
//
// Every message and question goes through the message dialog's hook (dialogs/msgdialog.h) when
// one is installed, so tests answer them and record them without a modal window. An unattended
// run - SetUnattended, or an installed unattended message hook - never waits for errors and
// information: they go to the log-line writer and standard error. Without a display (NoDisplay,
// program/gui/nodisplay.h) no question is asked: each takes its safe answer (Cancel, No, keep
// the existing file) and the line NotAskedLine goes to the log-line writer and standard error.
#pragma once

#include "dialogs/msgdialog.h"
#include "program/prompts.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class TNewProgressBar;
class TStatusWindow;

// Modal results of the overwrite question beyond those of the message dialog.
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

// The question whether an existing file is replaced: Yes, No, Yes to all, No to all and Cancel;
// Enter gives No, Escape Cancel.
class TOverwriteDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TOverwriteDialog(QWidget *Parent = nullptr);

  // Asks about Request (made by MakeOverwriteRequest) and returns the result of the button.
  TModalResult Execute(const TMessageRequest &Request);

  QLabel *imgIcon;
  QLabel *stInfo;
  QList<QPushButton *> Buttons;  // in the order of the request's buttons

 private:
  QHBoxLayout *FButtonRow;
};

// The message of the overwrite question for Target with Details, as the message hook gets it.
TMessageRequest MakeOverwriteRequest(const QString &Target, const QString &Details);
// The answer a modal result of the overwrite question gives.
TOverwriteAnswer OverwriteAnswerOf(TModalResult Result);

class TDialogPrompts : public TPrompts {
 public:
  // Window: the window the questions belong to (its title captions the password dialog, the
  // status window is its child); nullptr: the main form (SetMainForm).
  explicit TDialogPrompts(QWidget *Window = nullptr);
  ~TDialogPrompts() override;
  TDialogPrompts(const TDialogPrompts &) = delete;
  TDialogPrompts &operator=(const TDialogPrompts &) = delete;

  // An unattended run: errors, information and details go to the log-line writer and standard
  // error, answered as after their Close button. Questions are still asked.
  void SetUnattended(bool Value) { FUnattended = Value; }
  bool Unattended() const { return FUnattended; }
  // Receives each message line of an unattended run (the run's log).
  void SetLogLineWriter(TMessageLogWriter Writer) { FLogLine = std::move(Writer); }
  // Whether the password dialog offers the choice of the AES key mode (on by default).
  void SetAskKeyMode(bool Value) { FAskKeyMode = Value; }

  // Where ShowProgress goes: to Callback, and to Bar (a bar of the window, filled between its
  // Min and Max in proportion to Done of Total; a running bar while the total is unknown). Both
  // may be set.
  using TProgressCallback = std::function<void(int64_t Done, int64_t Total, const QString &Item)>;
  void SetProgressCallback(TProgressCallback Callback) { FProgress = std::move(Callback); }
  void SetProgressBar(TNewProgressBar *Bar);

  // The status window (made at the first BeginStatus); nullptr before.
  TStatusWindow *StatusWindow() const;
  // The shortest time between two turns of event processing in StatusCancelled.
  static constexpr int StatusEventsIntervalMs = 50;

  TPasswordAnswer AskPassword(const QString &Prompt, bool Skip,
                              TArchivePassword &Password) override;
  bool Confirm(const QString &Question, TConfirmDefault Default = cdYes) override;
  TOverwriteAnswer AskOverwrite(const QString &Target, const QString &Details) override;
  void ShowError(const QString &Text) override;
  // The retry question of the message dialog (Retry, Cancel).
  TRetryAnswer AskRetry(const QString &Text) override;
  void ShowInfo(const QString &Text) override;
  void ShowDetails(const QString &Text, const QStringList &Details) override;
  void BeginStatus(const QString &Title) override;
  void BeginUnbrokenStatus(const QString &Title) override;
  void SetStatus(const QString &Text) override;
  void SetStatusInfo(const QString &Text) override;
  // Handles the pending events of the GUI thread (at most every StatusEventsIntervalMs), so the
  // Cancel button can be pressed, and tells whether it was.
  bool StatusCancelled() override;
  void EndStatus() override;
  void ShowProgress(int64_t Done, int64_t Total, const QString &Item) override;
  bool AskAccountPassword(const QString &Title, const QString &Prompt, QString &Password) override;
  // The selection dialog; its option box's state comes back in Option.
  int Choose(const QString &Title, const QString &Text, const QStringList &Buttons, int Focus,
             const QString &OptionText, bool &Option) override;
  // The folder picker with hidden folders and the file view shown.
  bool SelectFolder(const QString &Title, const QString &Root, QString &Folder) override;
  bool SelectNewFolder(const QString &Title, const QString &Root, QString &Folder) override;

 private:
  QWidget *Window() const;
  // True, after the not-asked line, when Question cannot be asked (no display).
  bool NotAsked(const QString &Question);
  // BeginStatus, with Cancel or without.
  void OpenStatus(const QString &Title, bool AllowBreak);
  // A message of Type with Text as it is (a "|" in it makes no caption).
  void ShowMessage(const QString &Text, TMsgDialogType Type);

  QPointer<QWidget> FWindow;
  bool FUnattended = false;
  bool FAskKeyMode = true;
  TMessageLogWriter FLogLine;
  TProgressCallback FProgress;
  QPointer<TNewProgressBar> FBar;
  QPointer<TStatusWindow> FStatus;
  int FStatusDepth = 0;
  QElapsedTimer FSinceEvents;
};
