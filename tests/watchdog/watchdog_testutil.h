// Helpers of the watchdog tests: waiting for posted reports, and a tree of files to change.
#pragma once

#include "core/inifile.h"
#include "support/testutil.h"
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"
#include "watchdog/trayicon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <utility>
#include <vector>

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

// Gives Path the last-write (and access) time Seconds, whole seconds since 1970.
inline void SetWriteTime(const QString &Path, qint64 Seconds)
{
  const struct timespec times[2] = {{time_t(Seconds), 0}, {time_t(Seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0);
}

// The whole seconds of Path's last-write time; -1 when it cannot be looked at.
inline qint64 WriteSeconds(const QString &Path)
{
  struct stat st;
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : -1;
}

inline QByteArray ReadAll(const QString &Path)
{
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using TKeys = std::vector<std::pair<QString, QString>>;

// Writes a backup task file: [Global] keys and one section per source.
inline QString WriteTask(const QString &File, const TKeys &Global, const std::vector<TKeys> &Dirs)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(File, true);
  for (const auto &[k, v] : Global)
    ini.WriteString("Global", k, v);
  ini.WriteInteger("Global", "DirCount", int(Dirs.size()));
  for (size_t i = 0; i < Dirs.size(); ++i)
    for (const auto &[k, v] : Dirs[i])
      ini.WriteString(QStringLiteral("Dir%1").arg(i, 3, 10, QChar('0')), k, v);
  ini.UpdateFile();
  return File;
}

// The pending files of the only folder in the settings file IniName, as the next start of the
// program reads them ("no folder" when there is not exactly one).
inline QStringList StoredPendingFiles(const QString &IniName)
{
  TMonitorModel model;
  TKavrinConfig config;
  LoadKavrinSettings(IniName, config, model);
  return model.Tasks.size() == 1 ? model.Tasks[0]->FileList.Items() : QStringList({"no folder"});
}

// Records what the window asks of the notification-area icon.
class RecordingTray : public TTrayIcon {
 public:
  bool Available() const override { return HasArea; }
  void Show(TTaskBarStatus Status, const QString &Tip) override
  {
    FVisible = true;
    Statuses.push_back(Status);
    Tips << Tip;
  }
  void SetStatus(TTaskBarStatus Status) override { Statuses.push_back(Status); }
  void SetTip(const QString &Tip) override { Tips << Tip; }
  void ShowBalloon(const QString &, const QString &Text) override { Balloons << Text; }
  void Remove() override { FVisible = false; }
  bool Visible() const override { return FVisible; }

  bool HasArea = true;  // false: a desktop without a notification area
  std::vector<TTaskBarStatus> Statuses;
  QStringList Tips, Balloons;

 private:
  bool FVisible = false;
};

}  // namespace watchdogtest
