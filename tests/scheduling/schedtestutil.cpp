#include "schedtestutil.h"

#include "support/tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A stand-in that records its arguments (one call per line, arguments separated by "|").
const char StandIn[] =
    "#!/bin/sh\n"
    "home=\"$(dirname \"$0\")/..\"\n"
    "name=$(basename \"$0\")\n"
    "line=''\n"
    "for a in \"$@\"; do line=\"$line|$a\"; done\n"
    "printf '%s\\n' \"${line#|}\" >> \"$home/$name.calls\"\n"
    "[ -e \"$home/$name.broken\" ] && exit 1\n"
    "if [ \"$name\" = crontab ] && [ \"$1\" = -l ] && [ -e \"$home/crontab.unreadable\" ]; then\n"
    "  echo 'crontab: cannot open your crontab: Permission denied' >&2; exit 1\n"
    "fi\n"
    "if [ \"$name\" = crontab ]; then\n"
    "  case \"$1\" in\n"
    "    -l) [ -f \"$home/crontab.txt\" ] || { echo 'no crontab for user' >&2; exit 1; }\n"
    "        cat \"$home/crontab.txt\" ;;\n"
    "    -) cat > \"$home/crontab.txt\" ;;\n"
    "  esac\n"
    "fi\n"
    "exit 0\n";

}  // namespace

TSchedHome::TSchedHome()
{
  const QString bin = FHome.Path() + QStringLiteral("/bin");
  QDir().mkpath(bin);
  for (const char *tool : {"systemctl", "crontab"}) {
    const QString file = bin + u'/' + QLatin1String(tool);
    WriteFileBytes(file, StandIn);
    QFile::setPermissions(file,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  FPath = std::make_unique<ScopedEnv>("PATH",
                                      (bin + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
  // The tools by name, found in PATH: the stand-ins above.
  FCrontab = std::make_unique<ScopedEnv>("QY_CRONTAB", "crontab");
  FSystemctl = std::make_unique<ScopedEnv>("QY_SYSTEMCTL", "systemctl");
  const QString runtime = FHome.Path() + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  FRuntime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
}

QStringList TSchedHome::Calls(const QString &Tool) const
{
  return ReadText(FHome.Path() + u'/' + Tool + QStringLiteral(".calls"))
      .split(u'\n', Qt::SkipEmptyParts);
}

QString TSchedHome::Crontab() const
{
  return ReadText(FHome.Path() + QStringLiteral("/crontab.txt"));
}

void TSchedHome::SetCrontab(const QString &Text) const
{
  WriteFileBytes(FHome.Path() + QStringLiteral("/crontab.txt"), Text.toUtf8());
}

QByteArray TSchedHome::CrontabBytes() const
{
  QFile f(FHome.Path() + QStringLiteral("/crontab.txt"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TSchedHome::SetCrontabBytes(const QByteArray &Bytes) const
{
  WriteFileBytes(FHome.Path() + QStringLiteral("/crontab.txt"), Bytes);
}

void TSchedHome::SetCrontabUnreadable(bool Unreadable) const
{
  const QString flag = FHome.Path() + QStringLiteral("/crontab.unreadable");
  if (Unreadable)
    WriteFileBytes(flag, QByteArray());
  else
    QFile::remove(flag);
}

void TSchedHome::Break(const QString &Tool) const
{
  WriteFileBytes(FHome.Path() + u'/' + Tool + QStringLiteral(".broken"), QByteArray());
}

TBackendSetup TSchedHome::Setup() const
{
  TBackendSetup setup = DefaultBackendSetup(StoreRoot());
  setup.Runner = QStringLiteral(QY_TASKRUN_PATH);
  setup.Systemctl = QStringLiteral("systemctl");
  setup.Crontab = QStringLiteral("crontab");
  // Cron reads its lines in the zone the test's session has, unless a test says otherwise.
  setup.CronZone = SessionZoneId();
  return setup;
}

bool WaitUntil(const std::function<bool()> &Condition)
{
  QDeadlineTimer deadline(60000);
  while (!Condition()) {
    if (deadline.hasExpired())
      return Condition();
    QThread::msleep(10);
  }
  return true;
}

QString ReadText(const QString &File)
{
  QFile f(File);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QList<QDateTime> SystemdRuns(const QStringList &Lines, const QDateTime &Base, int Count)
{
  QList<QDateTime> runs;
  // Lines that all end in one zone are computed on that zone's clock (TZ), which systemd-analyze
  // does many times faster than a zone named in the line; it shows each elapse in UTC as well.
  const QString zone = Lines.value(0).section(u' ', -1);
  const bool oneZone = !zone.contains(u':') && std::all_of(Lines.begin(), Lines.end(), [&](const QString &L) {
                         return L.endsWith(u' ' + zone);
                       });
  QStringList lines = Lines;
  ToolRun how;
  if (oneZone) {
    for (QString &line : lines)
      line.chop(zone.size() + 1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zone);
    how.Environment = env;
  }
  static const QRegularExpression elapse(QStringLiteral(
      "(?:Next elapse|Iter\\. #\\d+): \\w+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)")),
      inUtc(QStringLiteral("\\(in UTC\\): \\w+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"));
  // One call for all the lines: it shows the elapses of each.
  const ToolResult r = RunProgram(FindTool(QStringLiteral("systemd-analyze")),
                                  QStringList{QStringLiteral("calendar"),
                                              QStringLiteral("--iterations=%1").arg(Count),
                                              QStringLiteral("--base-time=@%1")
                                                  .arg(Base.toSecsSinceEpoch())} +
                                      lines,
                                  how);
  EXPECT_TRUE(r.Ok()) << Lines.join(u'|').toStdString() << ": " << r.Err.toStdString();
  // Where the zone is UTC itself, the elapses show no second time in UTC.
  const QString out = QString::fromUtf8(r.Out);
  const bool utc = oneZone && inUtc.match(out).hasMatch();
  auto it = (utc ? inUtc : elapse).globalMatch(out);
  while (it.hasNext()) {
    const QDateTime t =
        QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    runs << QDateTime(t.date(), t.time(), oneZone ? Qt::UTC : Qt::LocalTime);
  }
  std::sort(runs.begin(), runs.end());
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  return runs.mid(0, Count);
}
