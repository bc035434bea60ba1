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

// Processes events until Condition holds, with a generous deadline.
inline bool ProcessUntil(const std::function<bool()> &Condition)
{
  return ProcessEventsUntil(Condition, 60000);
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
