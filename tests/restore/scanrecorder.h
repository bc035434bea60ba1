// A folder scan's window part, recorded: the status and information lines, the begin and end of
// the scan, and Cancel pressed once a given number of entries were looked at.
#pragma once

#include "restore/scanstatus.h"

#include <QStringList>

struct TScanRecorder : TScanStatus {
  QStringList Statuses, Infos;
  int Begun = 0, Ended = 0;
  int Asked = 0;         // Stopped() calls so far
  int CancelAfter = -1;  // Cancel from this many calls on; -1: never

  void Begin() override { ++Begun; }
  void End() override { ++Ended; }
  void SetStatus(const QString &Text) override { Statuses << Text; }
  void SetInfo(const QString &Text) override { Infos << Text; }
  bool Stopped() override
  {
    ++Asked;
    return CancelAfter >= 0 && Asked >= CancelAfter;
  }
};
