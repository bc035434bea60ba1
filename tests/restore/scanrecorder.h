// The prompts of the logic, recorded for the scans: the status and information lines, the begin
// and end of the status window, and Cancel pressed once it was asked a given number of times
// since the window was opened. Questions are answered No (Cancel); messages are dropped.
#pragma once

#include "program/prompts.h"

#include <QStringList>

struct TScanRecorder : TPrompts {
  QStringList Statuses, Infos;
  int Begun = 0, Ended = 0;
  int Asked = 0;         // StatusCancelled() calls since the status window was opened
  int CancelAfter = -1;  // Cancel from this many calls on; -1: never

  void BeginStatus(const QString &) override
  {
    ++Begun;
    Asked = 0;
  }
  void EndStatus() override { ++Ended; }
  void SetStatus(const QString &Text) override { Statuses << Text; }
  void SetStatusInfo(const QString &Text) override { Infos << Text; }
  bool StatusCancelled() override
  {
    ++Asked;
    return CancelAfter >= 0 && Asked >= CancelAfter;
  }

  TPasswordAnswer AskPassword(const QString &, bool, TArchivePassword &) override
  {
    return paCancel;
  }
  bool Confirm(const QString &) override { return false; }
  TOverwriteAnswer AskOverwrite(const QString &, const QString &) override { return oaCancel; }
  void ShowError(const QString &) override {}
  void ShowInfo(const QString &) override {}
  void ShowDetails(const QString &, const QStringList &) override {}
  void ShowProgress(int64_t, int64_t, const QString &) override {}
};
