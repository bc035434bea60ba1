// The one vocabulary through which a program's logic asks its user something or tells them
// something. The logic holds a TPrompts reference and never a widget; the window passes the
// implementation over the common dialogs (TDialogPrompts), the tests a recorder that answers
// from a script and keeps what was asked (TRecordingPrompts).
//
// Calls come from the thread that owns the logic (the GUI thread in the programs). A question
// waits for its answer; in an unattended run the dialog implementation answers errors and
// information without waiting (they go to the run's log and standard error).
#pragma once

#include "core/archivepassword.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Answers of the password question.
enum TPasswordAnswer { paOk, paCancel, paSkip };

// The button a yes/no question starts on: Yes, or No for a question whose Yes loses something.
enum TConfirmDefault { cdYes, cdNo };

// Answers of the question whether an existing file is replaced.
enum TOverwriteAnswer { oaYes, oaNo, oaYesToAll, oaNoToAll, oaCancel };

// Answers of the question after a failed save as a window closes.
enum TRetryAnswer { raRetry, raCloseWithoutSaving, raCancel };

class TPrompts {
 public:
  virtual ~TPrompts() = default;

  // The password of an archive or encrypted file. Prompt names what it is for; with Skip the
  // dialog offers "Skip" (this file only). Password comes in as the proposal (the last one
  // typed, its key mode the one chosen before) and holds the answer after paOk; an empty
  // password is a valid answer.
  virtual TPasswordAnswer AskPassword(const QString &Prompt, bool Skip,
                                      TArchivePassword &Password) = 0;
  // The password of an account (to start a program under it): Title and Prompt, no Skip and no
  // key mode. False when cancelled; else Password holds what was typed.
  virtual bool AskAccountPassword(const QString &Title, const QString &Prompt,
                                  QString &Password) = 0;
  // A yes/no question whose focus starts on Default; true for yes.
  virtual bool Confirm(const QString &Question, TConfirmDefault Default = cdYes) = 0;
  // Whether the existing Target is replaced; Details says by what (name, size, time).
  virtual TOverwriteAnswer AskOverwrite(const QString &Target, const QString &Details) = 0;
  // A choice: Text under Title with one button per entry of Buttons and Cancel, and an option
  // box labelled OptionText (none when empty) whose state Option brings in and takes out.
  // Focus is the index of the button that has the focus (-1: Cancel). Result: the index of the
  // button chosen, -1 for Cancel.
  virtual int Choose(const QString &Title, const QString &Text, const QStringList &Buttons,
                     int Focus, const QString &OptionText, bool &Option) = 0;
  // A folder picker titled Title, starting at Folder (Root, when given, is where its tree
  // begins). False when cancelled; else Folder holds the chosen folder.
  virtual bool SelectFolder(const QString &Title, const QString &Root, QString &Folder) = 0;
  // The same for a folder the action makes when it is missing: a typed path goes to the picker's
  // folder field, and a folder that does not exist yet may be chosen.
  virtual bool SelectNewFolder(const QString &Title, const QString &Root, QString &Folder)
  {
    return SelectFolder(Title, Root, Folder);
  }

  virtual void ShowError(const QString &Text) = 0;
  // An error at closing the window that another try may mend (a settings file that could not be
  // written): Text with the buttons Retry, Close without saving and Cancel (the window stays).
  virtual TRetryAnswer AskRetry(const QString &Text) = 0;
  virtual void ShowInfo(const QString &Text) = 0;
  // A message with a list of lines below it (the errors of a run, the files left out).
  virtual void ShowDetails(const QString &Text, const QStringList &Details) = 0;

  // The status of a long scan: a window with a status line, an information line and Cancel.
  // Begin and End pair up (use TStatusScope); Cancelled is asked between steps of the work and
  // stays true from the moment Cancel was pressed until the next Begin.
  virtual void BeginStatus(const QString &Title) = 0;
  // BeginStatus for work that cannot be broken off: the window offers no Cancel (where it shows
  // one otherwise). StatusCancelled still keeps the window live.
  virtual void BeginUnbrokenStatus(const QString &Title) { BeginStatus(Title); }
  virtual void SetStatus(const QString &Text) = 0;
  virtual void SetStatusInfo(const QString &Text) = 0;
  virtual bool StatusCancelled() = 0;
  virtual void EndStatus() = 0;

  // The progress of the running work: Done of Total (Total 0: unknown), with the item at work.
  virtual void ShowProgress(int64_t Done, int64_t Total, const QString &Item) = 0;
};

// Shows the status window of Prompts from now until the scope is left, also by an exception.
// A null Prompts shows nothing and is never cancelled. Without CanCancel the window offers no
// Cancel (BeginUnbrokenStatus).
class TStatusScope {
 public:
  TStatusScope(TPrompts *Prompts, const QString &Title, bool CanCancel = true) : FPrompts(Prompts)
  {
    if (!FPrompts)
      return;
    if (CanCancel)
      FPrompts->BeginStatus(Title);
    else
      FPrompts->BeginUnbrokenStatus(Title);
  }
  ~TStatusScope()
  {
    if (FPrompts)
      FPrompts->EndStatus();
  }
  TStatusScope(const TStatusScope &) = delete;
  TStatusScope &operator=(const TStatusScope &) = delete;

  void SetStatus(const QString &Text)
  {
    if (FPrompts)
      FPrompts->SetStatus(Text);
  }
  void SetInfo(const QString &Text)
  {
    if (FPrompts)
      FPrompts->SetStatusInfo(Text);
  }
  bool Cancelled() { return FPrompts && FPrompts->StatusCancelled(); }

 private:
  TPrompts *FPrompts;
};
