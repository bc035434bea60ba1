// Helpers of the scheduling tests: a temporary home with a task store, recording stand-ins for
// systemctl and crontab, and waiting for a condition.
#pragma once

#include "scheduling/taskbackend.h"
#include "support/testutil.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>

// A temporary home (XDG folders, store) with stand-ins for systemctl and crontab in a folder
// put first in PATH. The stand-ins append their arguments, one call per line, to
// "<name>.calls" in the home; the crontab stand-in keeps the table in "crontab.txt".
class TSchedHome {
 public:
  TSchedHome();
  QString Path() const { return FHome.Path(); }
  QString StoreRoot() const { return FHome.Path() + QStringLiteral("/store"); }
  QString UnitDir() const { return FHome.ConfigHome() + QStringLiteral("/systemd/user"); }
  // The recorded calls of a stand-in ("systemctl" or "crontab").
  QStringList Calls(const QString &Tool) const;
  QString Crontab() const;
  void SetCrontab(const QString &Text) const;
  QByteArray CrontabBytes() const;
  void SetCrontabBytes(const QByteArray &Bytes) const;
  // Makes "crontab -l" fail with an error other than a missing table (or lets it work again).
  void SetCrontabUnreadable(bool Unreadable) const;
  // Makes the stand-in fail (exit 1) from now on.
  void Break(const QString &Tool) const;
  TBackendSetup Setup() const;

 private:
  TempHome FHome;
  std::unique_ptr<ScopedEnv> FPath, FRuntime, FCrontab, FSystemctl;
};

// Waits until Condition holds, at most a generous deadline; its last value.
bool WaitUntil(const std::function<bool()> &Condition);

QString ReadText(const QString &File);

// The next Count elapses of every calendar line after Base, as systemd-analyze computes them
// (read as local times), merged as one timer with these lines fires.
QList<QDateTime> SystemdRuns(const QStringList &Lines, const QDateTime &Base, int Count);

// The moments cron starts the command of a line with the time fields Fields, in [From, To),
// cron's clock showing the times of Zone. Cron looks at its clock every minute: a line runs at
// each minute its fields name; when the clock jumped forward by more than five minutes and
// less than three hours (summer time begins), a line with a fixed minute and hour runs at once
// for each minute skipped; while the clock shows an hour again, only lines with "*" for the
// minute or the hour run.
QList<QDateTime> CronFirings(const QString &Fields, const QTimeZone &Zone, const QDateTime &From,
                             const QDateTime &To);
