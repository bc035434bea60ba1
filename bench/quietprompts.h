// The prompts of a benchmark: nobody is there. No password, every question "yes", errors and
// information to standard error, no status window, no progress.
#pragma once

#include "program/prompts.h"

#include <cstdio>

class TQuietPrompts : public TPrompts {
 public:
  // Every password question is cancelled, and the password argument is left as it came.
  TPasswordAnswer AskPassword(const QString &, bool, TArchivePassword &) override
  {
    return paCancel;
  }
  // Account passwords are never given: the answer is false and the text argument stays untouched.
  bool AskAccountPassword(const QString &, const QString &, QString &) override { return false; }
  // Every confirmation is answered yes, whatever its default.
  bool Confirm(const QString &, TConfirmDefault) override { return true; }
  TOverwriteAnswer AskOverwrite(const QString &, const QString &) override { return oaYes; }
  // The answer is -1, below any index of the list, and the bool argument is left untouched.
  int Choose(const QString &, const QString &, const QStringList &, int, const QString &,
             bool &) override
  {
    return -1;
  }
  bool SelectFolder(const QString &, const QString &, QString &) override { return false; }
  void ShowError(const QString &Text) override { std::fprintf(stderr, "%s\n", qPrintable(Text)); }
  // A retry question is printed like an error and answered with cancel rather than retry.
  TRetryAnswer AskRetry(const QString &Text) override
  {
    ShowError(Text);
    return raCancel;
  }
  void ShowInfo(const QString &Text) override { std::fprintf(stderr, "%s\n", qPrintable(Text)); }
  void ShowDetails(const QString &Text, const QStringList &Details) override
  {
    // At most the first ten details are printed, one per line, under the text; a shorter list
    // gives fewer lines or none.
    std::fprintf(stderr, "%s\n%s\n", qPrintable(Text), qPrintable(Details.mid(0, 10).join('\n')));
  }
  void BeginStatus(const QString &) override {}
  void SetStatus(const QString &) override {}
  void SetStatusInfo(const QString &) override {}
  // Cancellation is never reported, so a status-driven loop runs to its end.
  bool StatusCancelled() override { return false; }
  void EndStatus() override {}
  void ShowProgress(int64_t, int64_t, const QString &) override {}
};
