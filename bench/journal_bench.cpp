// Kavrin's start after an end that was not clean: the journal of changed files that the killed
// instance left is read and its names made pending again. The time of that start (the journal
// read, decoded and sorted into each task's list) for journals of many names:
//
//   journal-bench [names ...] [--dir work folder]    defaults: 10000 100000 1000000, $TMPDIR
//
// The names are spread over a tree as an unpacked archive is (a few hundred folders, long file
// names), two tasks watch the folder (every name belongs to the first), and the journal is
// written through TPendingJournal as a watching instance writes it.
#include "watchdog/monitormodel.h"

#include "core/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString JournalBenchTask(const QString &File, const QString &Source, const QString &Dest)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(File, true);
  ini.WriteString(QStringLiteral("Global"), QStringLiteral("Destination"), Dest);
  ini.WriteString(QStringLiteral("Global"), QStringLiteral("DestMode"), QStringLiteral("1"));
  ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("DirCount"), 1);
  ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("Source"), Source);
  ini.WriteString(QStringLiteral("Dir000"), QStringLiteral("BackupMode"), QStringLiteral("1"));
  ini.UpdateFile();
  return File;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QList<qint64> counts;
  QString base = QDir::tempPath();
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--dir") && i + 1 < args.size())
      base = args[++i];
    else
      counts << args[i].toLongLong();
  }
  if (counts.isEmpty())
    counts = {10000, 100000, 1000000};
  QTemporaryDir dir(base + QStringLiteral("/journal-bench-XXXXXX"));
  if (!dir.isValid())
    return 1;
  const QString source = dir.path() + QStringLiteral("/watched"),
                dest = dir.path() + QStringLiteral("/copies");
  QDir().mkpath(source);
  QDir().mkpath(dest);
  std::printf("%10s %12s %12s %12s %10s\n", "names", "journal MiB", "write s", "start s",
              "pending");
  for (const qint64 count : counts) {
    const QString journal = dir.path() + QStringLiteral("/Kavrin.changes");
    const QString task = JournalBenchTask(dir.path() + QStringLiteral("/t0.buj"), source, dest);
    QElapsedTimer timer;
    timer.start();
    {
      TPendingJournal writer;
      writer.SetFileName(journal);
      if (!writer.Open())
        return 2;
      for (qint64 i = 0; i < count; ++i) {
        const QString name = QStringLiteral("unpacked/project-%1/src/module-%2/file-%3.txt")
                                 .arg(i % 37)
                                 .arg(i % 211, 3, 10, QLatin1Char('0'))
                                 .arg(i, 7, 10, QLatin1Char('0'));
        if (!writer.Record({source, task, name}))
          return 3;
      }
    }
    const double written = double(timer.nsecsElapsed()) / 1e9;
    const double size = double(QFileInfo(journal).size()) / (1 << 20);

    TMonitorModel model;
    QStringList log;
    model.OnLogLine = [&log](const QString &Line) { log << Line; };
    TMonTask &t = model.AddTask(task, source);
    model.LoadMonTask(t);
    model.AddTask(JournalBenchTask(dir.path() + QStringLiteral("/t1.buj"), source, dest),
                  source);
    model.Journal.SetFileName(journal);
    timer.restart();
    model.TakeLeftJournal();
    const double start = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%10lld %12.1f %12.2f %12.2f %10lld\n", static_cast<long long>(count), size,
                written, start, static_cast<long long>(t.FileList.Count()));
    for (const QString &line : std::as_const(log))
      std::printf("    log: %s\n", qPrintable(line));
    QFile::remove(journal);
  }
  return 0;
}
