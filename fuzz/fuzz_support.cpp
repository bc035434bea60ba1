#include "fuzz/fuzz_support.h"

#include "engine/workers/copythread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace fuzz {

void InitApplication()
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = nullptr;
  if (!app) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = new QCoreApplication(argc, argv);
  }
}

const QString &ScratchDir()
{
  static std::unique_ptr<QTemporaryDir> dir;
  static QString path;
  if (!dir) {
    // Memory-backed where the system has it: the readers open every input by name.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                   : QDir::tempPath();
    dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/qy-fuzz-XXXXXX"));
    if (!dir->isValid())
      std::abort();
    path = dir->path() + QLatin1Char('/');
  }
  return path;
}

QString WriteInput(const QString &Name, const uint8_t *Data, size_t Size)
{
  const QString path = ScratchDir() + Name;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      f.write(reinterpret_cast<const char *>(Data), qint64(Size)) != qint64(Size))
    std::abort();
  return path;
}

void ClearScratch(const QStringList &Keep)
{
  QDir dir(ScratchDir());
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &name : entries) {
    if (Keep.contains(name))
      continue;
    QFileInfo info(dir.filePath(name));
    if (info.isDir() && !info.isSymLink())
      QDir(info.filePath()).removeRecursively();
    else
      dir.remove(name);
  }
}

void RunWorker(TWorkerThread &Worker)
{
  Worker.Start();
  while (!Worker.Done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::yieldCurrentThread();
  }
}

void SplitAtNul(const uint8_t *Data, size_t Size, QByteArray &Head, QByteArray &Tail)
{
  const QByteArray all(reinterpret_cast<const char *>(Data), qsizetype(Size));
  const qsizetype nul = all.indexOf('\0');
  Head = nul < 0 ? all : all.left(nul);
  Tail = nul < 0 ? QByteArray() : all.mid(nul + 1);
}

}  // namespace fuzz
