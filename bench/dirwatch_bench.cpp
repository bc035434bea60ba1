// The directory watcher on a large tree, next to inotifywait -rm on the same tree:
//   - setting up the watches of a tree of FOLDERS folders (time, watches, memory of the process)
//   - a burst of FILES new files spread over the tree: how many each watcher reported, and the
//     time until the last one arrived.
//
//   dirwatch-bench [folders] [files] [work folder]     defaults: 20000, 10000, $TMPDIR
//
// Our memory figure is the growth of the process's resident set while the watches are set up;
// the kernel's own memory per watch (about 1 KiB) is the same for both watchers and not shown.
#include "core/dirwatch.h"

#include "platform/filenames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {

long RssKiB()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// FOLDERS folders in two levels: top/dNNN/eNNN.
QStringList MakeTree(const QString &Root, int Folders)
{
  QStringList leaves;
  const int perTop = 100;
  for (int i = 0; i < Folders;) {
    const QString top = QStringLiteral("%1/d%2").arg(Root).arg(i / perTop);
    QDir().mkpath(top);
    ++i;
    for (int j = 1; j < perTop && i < Folders; ++j, ++i) {
      const QString leaf = QStringLiteral("%1/e%2").arg(top).arg(j);
      ::mkdir(platform::NativeFileName(leaf).constData(), 0755);
      leaves += leaf;
    }
  }
  return leaves;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const int folders = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  QTemporaryDir work(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/dwb-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/dwb-XXXXXX"));
  const QString root = work.path() + QStringLiteral("/tree");
  QDir().mkpath(root);
  const QStringList leaves = MakeTree(root, folders);
  std::printf("tree: %d folders below %s\n", folders, qPrintable(root));

  // inotifywait first, so its set-up does not run beside ours.
  QProcess peer;
  QElapsedTimer timer;
  qint64 peerSetup = -1;
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("inotifywait"));
  if (!tool.isEmpty()) {
    timer.start();
    peer.start(tool, {QStringLiteral("-rm"), QStringLiteral("-e"), QStringLiteral("create"),
                      QStringLiteral("--format"), QStringLiteral("%w%f"), root});
    QByteArray err;
    while (!err.contains("Watches established") && peer.state() != QProcess::NotRunning) {
      peer.waitForReadyRead(50);
      err += peer.readAllStandardError();
    }
    peerSetup = timer.elapsed();
  }

  QSet<QString> seen;
  bool overflow = false;
  TDirectoryWatch watch(1);
  watch.SetDirectory(root);
  watch.SetWatchOptions(WatchOptionBit(woFileName) | WatchOptionBit(woDirName) |
                        WatchOptionBit(woSize) | WatchOptionBit(woLastWrite) |
                        WatchOptionBit(woCreation));
  watch.OnNotify = [&](TDirectoryWatch *, int, TWatchAction Action, const QString &Name) {
    if (Action == waAdded)
      seen.insert(Name);
  };
  watch.OnRescan = [&](TDirectoryWatch *, int, const QString &) { overflow = true; };
  const long rssBefore = RssKiB();
  timer.start();
  watch.Start();
  const qint64 setup = timer.elapsed();
  const long rssAfter = RssKiB();
  std::printf("set-up: ours %lld ms, %zu watches, +%ld KiB resident; inotifywait %lld ms\n",
              static_cast<long long>(setup), watch.WatchCount(), rssAfter - rssBefore,
              static_cast<long long>(peerSetup));

  // The burst: FILES new files, one at a time, spread over the leaves.
  QStringList made;
  timer.start();
  for (int i = 0; i < files; ++i) {
    const QString name = QStringLiteral("%1/f%2.txt").arg(leaves[i % leaves.size()]).arg(i);
    int fd = ::open(platform::NativeFileName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "x", 1);
      ::close(fd);
    }
    made += name.mid(root.size() + 1);
  }
  const qint64 written = timer.elapsed();
  QByteArray peerOut;
  QSet<QString> peerSeen;
  QElapsedTimer idle;
  idle.start();
  qint64 oursDone = -1, peerDone = tool.isEmpty() ? 0 : -1;
  // Until both have everything, or nothing new arrived for ten seconds.
  while ((oursDone < 0 || peerDone < 0) && idle.elapsed() < 10000) {
    const qsizetype before = seen.size() + peerSeen.size();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!tool.isEmpty()) {
      peer.waitForReadyRead(5);
      peerOut += peer.readAllStandardOutput();
      qsizetype end = peerOut.lastIndexOf('\n');
      if (end >= 0) {
        for (const QByteArray &line : peerOut.left(end).split('\n'))
          if (line.endsWith(".txt"))
            peerSeen.insert(QString::fromUtf8(line).mid(root.size() + 1));
        peerOut.remove(0, end + 1);
      }
    }
    if (oursDone < 0 && seen.size() >= files)
      oursDone = timer.elapsed();
    if (peerDone < 0 && peerSeen.size() >= files)
      peerDone = timer.elapsed();
    if (seen.size() + peerSeen.size() != before)
      idle.restart();
  }
  int missing = 0;
  for (const QString &m : made)
    if (!seen.contains(m))
      ++missing;
  std::printf("burst: %d files written in %lld ms\n", files, static_cast<long long>(written));
  std::printf("  ours: %lld/%d reported, last after %lld ms, %d missing%s\n",
              static_cast<long long>(seen.size()), files, static_cast<long long>(oursDone), missing,
              overflow ? " (overflow reported: rescan asked for)" : "");
  if (!tool.isEmpty())
    std::printf("  inotifywait: %lld/%d reported, last after %lld ms\n",
                static_cast<long long>(peerSeen.size()), files, static_cast<long long>(peerDone));
  else
    std::printf("  inotifywait: not installed\n");
  watch.Stop();
  peer.kill();
  peer.waitForFinished();
  return missing == 0 || overflow ? 0 : 1;
}
