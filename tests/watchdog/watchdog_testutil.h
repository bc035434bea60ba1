// Helpers of the watchdog tests: waiting for posted reports, and a tree of files to change.
#pragma once

#include "support/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

namespace watchdogtest {

// Processes events until Condition holds; false when it still does not after a generous
// deadline (the deadline only ends a test that would hang, it measures nothing).
inline bool ProcessUntil(const std::function<bool()> &Condition, int DeadlineMs = 60000)
{
  QElapsedTimer timer;
  timer.start();
  while (!Condition()) {
    if (timer.elapsed() > DeadlineMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

inline void WriteText(const QString &Path, const QByteArray &Data)
{
  QDir().mkpath(QFileInfo(Path).path());
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
  ASSERT_EQ(f.write(Data), Data.size());
}

inline QByteArray ReadAll(const QString &Path)
{
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace watchdogtest
