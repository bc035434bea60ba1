// A TPrompts for tests: answers every question from a script and records every call in order.
//
// Each kind of question has its queue of answers; when the queue is empty the kind's default
// answers (set with the SetDefault... routines). The record keeps the kind and the texts of each
// call, never a password: a password question records its prompt, whether Skip was offered and
// the proposed key mode.
#pragma once

#include "program/prompts.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>

// The kinds of TPrompts calls.
enum TPromptKind {
  pkPassword,
  pkConfirm,
  pkOverwrite,
  pkError,
  pkInfo,
  pkDetails,
  pkBeginStatus,
  pkSetStatus,
  pkSetStatusInfo,
  pkStatusCancelled,
  pkEndStatus,
  pkProgress,
  pkAccountPassword,
  pkChoose,
  pkSelectFolder,
  pkRetry,
};

// One recorded call. Text is the call's main text (prompt, question, target, message, title,
// status line or progress item); the other fields are filled where the call has them.
struct TPromptCall {
  TPromptKind Kind = pkInfo;
  QString Text;
  QString Details;              // pkOverwrite: the details text
  QStringList DetailList;       // pkDetails: the lines below the message
  bool Skip = false;            // pkPassword: "Skip" was offered
  int KeyMode = 0;              // pkPassword: the key mode of the proposal
  int64_t Done = 0, Total = 0;  // pkProgress
  bool Answer = false;          // pkConfirm and pkStatusCancelled: what was answered
  TConfirmDefault Default = cdYes;  // pkConfirm: the button the question started on
  QString Title;                // pkAccountPassword, pkChoose, pkSelectFolder: the title
  QStringList Buttons;          // pkChoose: the buttons
  QString Option;               // pkChoose: the option box's text
  int Choice = -1;  // pkChoose: the index answered (-1 Cancel); pkRetry: the TRetryAnswer
  int Focus = -1;               // pkChoose: the button that had the focus (-1 Cancel)
};

class TRecordingPrompts : public TPrompts {
 public:
  // ---- The script ----
  // The next password question gets Answer; with paOk Password is the password entered.
  void QueuePassword(TPasswordAnswer Answer, const TArchivePassword &Password = {});
  void QueueConfirm(bool Answer);
  // The next retry question: true for Retry (Cancel when none is queued).
  void QueueRetry(TRetryAnswer Answer) { FRetries.enqueue(Answer); }
  void QueueOverwrite(TOverwriteAnswer Answer);
  // The next account password question: Ok with Password, or cancelled.
  void QueueAccountPassword(bool Ok, const QString &Password = QString());
  // The next choice: the index of the button (-1 Cancel), and the option box's state when given
  // (else as proposed).
  void QueueChoice(int Answer, std::optional<bool> Option = std::nullopt);
  // The next folder picker: Ok with Folder, or cancelled.
  void QueueFolder(bool Ok, const QString &Folder = QString());
  // The answers when the queues are empty: paCancel, false and oaCancel unless set.
  void SetDefaultPassword(TPasswordAnswer Answer, const TArchivePassword &Password = {});
  void SetDefaultConfirm(bool Answer) { FDefaultConfirm = Answer; }
  void SetDefaultOverwrite(TOverwriteAnswer Answer) { FDefaultOverwrite = Answer; }
  // Cancel is pressed at the Count-th StatusCancelled question (1 the first) after each
  // BeginStatus, so that one and all later ones until the next BeginStatus answer true. 0: never.
  void CancelStatusAt(int Count) { FCancelAt = Count; }

  // ---- The record ----
  const QList<TPromptCall> &Calls() const { return FCalls; }
  // The calls of one kind, in order.
  QList<TPromptCall> CallsOf(TPromptKind Kind) const;
  qsizetype Count(TPromptKind Kind) const;
  // The Text of each call of one kind, in order.
  QStringList Texts(TPromptKind Kind) const;
  // The kinds of all calls, in order.
  QList<TPromptKind> Kinds() const;
  // Whether a status window is open (BeginStatus without its EndStatus).
  bool StatusOpen() const { return FStatusDepth > 0; }
  // Forgets the record (not the script).
  void ClearRecord() { FCalls.clear(); }

  // ---- TPrompts ----
  TPasswordAnswer AskPassword(const QString &Prompt, bool Skip,
                              TArchivePassword &Password) override;
  bool Confirm(const QString &Question, TConfirmDefault Default = cdYes) override;
  TOverwriteAnswer AskOverwrite(const QString &Target, const QString &Details) override;
  void ShowError(const QString &Text) override;
  TRetryAnswer AskRetry(const QString &Text) override;
  void ShowInfo(const QString &Text) override;
  void ShowDetails(const QString &Text, const QStringList &Details) override;
  void BeginStatus(const QString &Title) override;
  void SetStatus(const QString &Text) override;
  void SetStatusInfo(const QString &Text) override;
  bool StatusCancelled() override;
  void EndStatus() override;
  void ShowProgress(int64_t Done, int64_t Total, const QString &Item) override;
  bool AskAccountPassword(const QString &Title, const QString &Prompt, QString &Password) override;
  int Choose(const QString &Title, const QString &Text, const QStringList &Buttons, int Focus,
             const QString &OptionText, bool &Option) override;
  bool SelectFolder(const QString &Title, const QString &Root, QString &Folder) override;

 private:
  struct TPasswordReply {
    TPasswordAnswer Answer = paCancel;
    TArchivePassword Password;
  };

  TPromptCall &Record(TPromptKind Kind, const QString &Text);

  QList<TPromptCall> FCalls;
  QQueue<TPasswordReply> FPasswords;
  QQueue<bool> FConfirms;
  QQueue<TRetryAnswer> FRetries;
  QQueue<TOverwriteAnswer> FOverwrites;
  // Empty answers (no queued one) cancel.
  QQueue<std::pair<bool, QString>> FAccountPasswords, FFolders;
  QQueue<std::pair<int, std::optional<bool>>> FChoices;
  TPasswordReply FDefaultPassword;
  bool FDefaultConfirm = false;
  TOverwriteAnswer FDefaultOverwrite = oaCancel;
  int FCancelAt = 0;
  int FCancelQuestions = 0;  // StatusCancelled questions since the last BeginStatus
  int FStatusDepth = 0;
};
