// Prompts for tests: answers the questions of program logic from a script and records what it
// was asked and told.
#pragma once

#include "program/prompts.h"

#include <QRegularExpression>
#include <QStringList>

#include <deque>
#include <utility>

// Answers the run's questions from a script and records what it was told.
class TScriptedPrompts : public TPrompts {
 public:
  // Each Confirm takes the front answer. With none left it answers false, and the question is
  // logged either way.
  std::deque<bool> Confirms;
  // Each Choose takes the front index, or returns -1 when none are left.
  std::deque<int> Choices;
  // SelectFolder returns first and sets Folder only when first is true. A (false, anything) entry
  // leaves Folder as it was.
  std::deque<std::pair<bool, QString>> Folders;  // (chosen, folder)
  std::deque<QString> Passwords;                 // account passwords (none left: cancelled)
  QStringList Log;  // "error: ...", "info: ...", "confirm: ...", "choose: ...", "folder: ..."

  // AskPassword and AskOverwrite always cancel and log nothing.
  TPasswordAnswer AskPassword(const QString &, bool, TArchivePassword &) override { return paCancel; }
  bool AskAccountPassword(const QString &, const QString &Prompt, QString &Password) override
  {
    Log << "password: " + Prompt;
    if (Passwords.empty())
      return false;
    Password = Passwords.front();
    Passwords.pop_front();
    return true;
  }
  bool Confirm(const QString &Question) override
  {
    Log << "confirm: " + Question;
    if (Confirms.empty())
      return false;
    const bool answer = Confirms.front();
    Confirms.pop_front();
    return answer;
  }
  TOverwriteAnswer AskOverwrite(const QString &, const QString &) override { return oaCancel; }
  int Choose(const QString &, const QString &Text, const QStringList &, int,
             const QString &OptionText, bool &) override
  {
    // With OptionText "Always" and Text "Replace?", the entry is "choose: Replace? [Always]".
    // Without option text the brackets are left out.
    Log << "choose: " + Text + (OptionText.isEmpty() ? QString() : " [" + OptionText + "]");
    if (Choices.empty())
      return -1;
    const int answer = Choices.front();
    Choices.pop_front();
    return answer;
  }
  bool SelectFolder(const QString &Title, const QString &, QString &Folder) override
  {
    Log << "folder: " + Title;
    if (Folders.empty())
      return false;
    const auto answer = Folders.front();
    Folders.pop_front();
    if (answer.first)
      Folder = answer.second;
    // Running out of entries is logged just like a scripted answer.
    return answer.first;
  }
  void ShowError(const QString &Text) override { Log << "error: " + Text; }
  void ShowInfo(const QString &Text) override { Log << "info: " + Text; }
  void ShowDetails(const QString &Text, const QStringList &) override { Log << "details: " + Text; }
  void BeginStatus(const QString &) override {}
  void SetStatus(const QString &) override {}
  void SetStatusInfo(const QString &) override {}
  bool StatusCancelled() override { return false; }
  void EndStatus() override {}
  void ShowProgress(int64_t, int64_t, const QString &) override {}

  // Only log entries that start with "error: " are returned, in the order they were logged.
  QStringList Errors() const { return Log.filter(QRegularExpression("^error: ")); }
};
