/*
 * Provides scheduling test helpers. TSchedHome builds a home directory whose bin holds shell
 * scripts named systemctl and crontab, placed first on PATH. Each script appends its arguments to
 * <tool>.calls, keeps the crontab in crontab.txt, and fails when a .broken or crontab.unreadable
 * flag file exists. The accessors read and set those files, and Setup points a backend at them.
 * SystemdRuns asks systemd-analyze for the elapses of calendar lines. CronFirings simulates a cron
 * line minute by minute across a zone's clock changes, so tests can compare the two schedules.
 */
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

// One field of a crontab line ("*", "30", "1,15", "10-59/20", "2-23/3"): the values it names in
// [Low, High].
uint64_t SchedCronField(const QString &Field, int Low, int High)
{
  // Bit v set means value v is named. For example, "10-59/20" runs from 10 to 59 in steps of 20
  // and sets bits 10, 30 and 50.
  uint64_t values = 0;
  for (const QString &item : Field.split(u',')) {
    const QString range = item.section(u'/', 0, 0);
    bool ok = true;
    // A step that fails to parse or is not positive fails the expectation, and the loop below then
    // adds nothing for that item.
    const int step = item.contains(u'/') ? item.section(u'/', 1).toInt(&ok) : 1;
    EXPECT_TRUE(ok && step > 0) << Field.toStdString();
    int from = Low, to = High;
    if (range != QLatin1String("*")) {
      bool okFrom = false, okTo = true;
      from = range.section(u'-', 0, 0).toInt(&okFrom);
      // A lone number with a step, like "5/15", runs on to High (5, 20, 35, 50 for minutes).
      // Without a step it names only itself.
      to = range.contains(u'-') ? range.section(u'-', 1).toInt(&okTo)
                                : (item.contains(u'/') ? High : from);
      // Values out of range fail the expectation but are still used.
      EXPECT_TRUE(okFrom && okTo && from >= Low && to <= High) << Field.toStdString();
    }
    // The step > 0 test keeps a zero or negative step from looping forever.
    for (int v = from; v <= to && step > 0; v += step)
      values |= uint64_t(1) << v;
  }
  return values;
}

}  // namespace

TSchedHome::TSchedHome()
{
  const QString bin = FHome.Path() + QStringLiteral("/bin");
  QDir().mkpath(bin);
  for (const char *tool : {"systemctl", "crontab"}) {
    const QString file = bin + u'/' + QLatin1String(tool);
    // Both scripts have the same text and pick their behaviour by their own file name.
    WriteFileBytes(file, StandIn);
    QFile::setPermissions(file,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // bin goes before the inherited PATH, so the names "crontab" and "systemctl" resolve to the
  // scripts written here.
  FPath = std::make_unique<ScopedEnv>("PATH",
                                      (bin + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
  // The tools by name, found in PATH: the stand-ins above.
  FCrontab = std::make_unique<ScopedEnv>("QY_CRONTAB", "crontab");
  FSystemctl = std::make_unique<ScopedEnv>("QY_SYSTEMCTL", "systemctl");
  const QString runtime = FHome.Path() + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  // The runtime directory is left readable, writable and searchable by its owner only.
  QFile::setPermissions(runtime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  FRuntime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
}

QStringList TSchedHome::Calls(const QString &Tool) const
{
  // One entry per call, with arguments joined by "|". A call with no arguments writes an empty
  // line, which is skipped. A tool never called gives an empty list.
  return ReadText(FHome.Path() + u'/' + Tool + QStringLiteral(".calls"))
      .split(u'\n', Qt::SkipEmptyParts);
}

QString TSchedHome::Crontab() const
{
  // Gives an empty string both when no crontab was written and when the file cannot be read.
  return ReadText(FHome.Path() + QStringLiteral("/crontab.txt"));
}

void TSchedHome::SetCrontab(const QString &Text) const
{
  WriteFileBytes(FHome.Path() + QStringLiteral("/crontab.txt"), Text.toUtf8());
}

QByteArray TSchedHome::CrontabBytes() const
{
  QFile f(FHome.Path() + QStringLiteral("/crontab.txt"));
  // Returns the bytes undecoded, so tests can check exact encodings.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TSchedHome::SetCrontabBytes(const QByteArray &Bytes) const
{
  WriteFileBytes(FHome.Path() + QStringLiteral("/crontab.txt"), Bytes);
}

void TSchedHome::SetCrontabUnreadable(bool Unreadable) const
{
  const QString flag = FHome.Path() + QStringLiteral("/crontab.unreadable");
  // The flag only makes "crontab -l" fail with a permission error. Writing with "crontab -" still
  // works.
  if (Unreadable)
    WriteFileBytes(flag, QByteArray());
  else
    QFile::remove(flag);
}

void TSchedHome::Break(const QString &Tool) const
{
  // Later calls of Tool still log their arguments, then exit with status 1.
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
  // The lines are checked against systemd's calendar only where a test asks for it.
  setup.SystemdAnalyze.clear();
  return setup;
}

bool WaitUntil(const std::function<bool()> &Condition)
{
  // Polls every 10 ms for up to 60 s. The condition is checked once more after expiry, so a change
  // during the last sleep still counts.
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
    // Drops " zone" from each line, so each line is read on TZ's clock instead.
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
  // With "(in UTC)" lines present, those are parsed. Otherwise, on a single zone, the plain elapse
  // is already UTC.
  const bool utc = oneZone && inUtc.match(out).hasMatch();
  auto it = (utc ? inUtc : elapse).globalMatch(out);
  while (it.hasNext()) {
    const QDateTime t =
        QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Without one common zone, the printed times are taken as the local clock.
    runs << QDateTime(t.date(), t.time(), oneZone ? Qt::UTC : Qt::LocalTime);
  }
  // Elapses of all lines are merged, duplicates removed, and only the earliest Count are kept.
  std::sort(runs.begin(), runs.end());
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  return runs.mid(0, Count);
}

QList<QDateTime> CronFirings(const QString &Fields, const QTimeZone &Zone, const QDateTime &From,
                             const QDateTime &To)
{
  const QStringList f = Fields.split(u' ');
  EXPECT_EQ(f.size(), 5) << Fields.toStdString();
  if (f.size() != 5)
    return {};
  // Jobs with '*' in the minute or hour field run on the current clock after a jump instead of
  // catching up.
  const bool wild = f[0].startsWith(u'*') || f[1].startsWith(u'*');
  const uint64_t minutes = SchedCronField(f[0], 0, 59), hours = SchedCronField(f[1], 0, 23),
                 doms = SchedCronField(f[2], 1, 31), months = SchedCronField(f[3], 1, 12),
                 dows = SchedCronField(f[4], 0, 7);
  // When either day field starts with '*', both must match. Otherwise either may match, so "0 0 1
  // * 1" fires on the 1st and on every Monday.
  const bool anyDay = f[2].startsWith(u'*') || f[4].startsWith(u'*');
  const auto names = [&](qint64 WallMinute) {
    // Normalises negative minutes so that -1 becomes 1439.
    const qint64 minuteOfDay = ((WallMinute % 1440) + 1440) % 1440;
    if (!(minutes >> (minuteOfDay % 60) & 1) || !(hours >> (minuteOfDay / 60) & 1))
      return false;
    const QDate d =
        QDate::fromJulianDay(QDate(1970, 1, 1).toJulianDay() + (WallMinute - minuteOfDay) / 1440);
    // dayOfWeek is 1..7 from Monday, so %7 makes Sunday 0. Bit 7 is also accepted as Sunday.
    const int dow = d.dayOfWeek() % 7;
    const bool dom = doms >> d.day() & 1, wd = (dows >> dow & 1) || (dow == 0 && dows >> 7 & 1);
    return (months >> d.month() & 1) && (anyDay ? dom && wd : dom || wd);
  };
  // The offsets of the zone over the window, from its changes.
  QList<QPair<qint64, int>> offsets{
      {From.toSecsSinceEpoch() - 86400, Zone.offsetFromUtc(From.addSecs(-86400))}};
  for (const QTimeZone::OffsetData &c : Zone.transitions(From.addSecs(-86400), To))
    offsets.append({c.atUtc.toSecsSinceEpoch(), c.offsetFromUtc});
  qsizetype current = 0;
  const auto wallMinute = [&](qint64 Secs) {
    // current only moves forward, so calls must come with non-decreasing Secs, as the loop below
    // does.
    while (current + 1 < offsets.size() && offsets[current + 1].first <= Secs)
      ++current;
    return (Secs + offsets[current].second) / 60;
  };
  QList<QDateTime> firings;
  // Rounds From down to a whole minute.
  const qint64 first = From.toSecsSinceEpoch() / 60 * 60;
  qint64 virtualTime = wallMinute(first - 60);
  for (qint64 t = first; t < To.toSecsSinceEpoch(); t += 60) {
    const qint64 running = wallMinute(t);
    const qint64 diff = running - virtualTime;
    bool fires = false;
    // A step of 1 to 5 wall minutes fires if any minute passed names the line. Skipped minutes are
    // caught up.
    if (diff >= 1 && diff <= 5) {
      for (qint64 v = virtualTime + 1; v <= running; ++v)
        fires = fires || names(v);
      virtualTime = running;
    } else if (diff > 5 && diff < 180) {
      fires = wild && names(running);
      for (qint64 v = virtualTime + 1; v <= running; ++v)
        fires = fires || (!wild && names(v));
      virtualTime = running;
    } else if (diff <= 0 && diff > -180) {
      fires = wild && names(running);
    } else {
      // A jump of three hours or more resets to the current clock with no catch-up.
      fires = names(running);
      virtualTime = running;
    }
    if (fires)
      firings << QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
  }
  return firings;
}
