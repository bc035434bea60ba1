#include "fuzz/fuzz_support.h"

#include "engine/workers/copythread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

namespace {

// Removes what lies below Folder (and Folder itself unless KeepRoot), by the bytes of each name:
// an extracted member may be named by bytes that are not UTF-8, or be a folder without write
// access. Nothing here uses Qt, so that it may run at exit.
void RemoveBelow(const std::filesystem::path &Folder, bool KeepRoot,
                 const std::vector<std::string> &Keep = {})
{
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::find(Keep.begin(), Keep.end(), it->path().filename().string()) != Keep.end())
      continue;
    if (it->is_directory(ec) && !it->is_symlink(ec))
      RemoveBelow(it->path(), false);
    else
      fs::remove(it->path(), ec);
  }
  if (!KeepRoot)
    fs::remove(Folder, ec);
}

std::string &ScratchPath()
{
  static std::string path;
  return path;
}

void RemoveScratch() { RemoveBelow(ScratchPath(), false); }

}  // namespace

const QString &ScratchDir()
{
  static QString path;
  if (path.isEmpty()) {
    // Memory-backed where the system has it: the readers open every input by name.
    std::string base = QDir(QStringLiteral("/dev/shm")).exists()
                           ? std::string("/dev/shm")
                           : QFile::encodeName(QDir::tempPath()).toStdString();
    std::string pattern = base + "/qy-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      std::abort();
    ScratchPath() = pattern;
    std::atexit(RemoveScratch);
    path = QFile::decodeName(QByteArray::fromStdString(pattern)) + QLatin1Char('/');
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
  ScratchDir();
  std::vector<std::string> keep;
  for (const QString &name : Keep)
    keep.push_back(QFile::encodeName(name).toStdString());
  RemoveBelow(ScratchPath(), true, keep);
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
