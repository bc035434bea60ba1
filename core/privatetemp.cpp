#include "core/privatetemp.h"

#include "core/exceptions.h"
#include "platform/folders.h"
#include "platform/winerror.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TPrivateFolder {
  std::mutex Mutex;
  QByteArray Path;   // native form, without trailing "/"; empty when none is made
  pid_t Owner = 0;   // the process that made it
  bool ExitHookSet = false;
};

TPrivateFolder &Folder()
{
  // Never destroyed: the exit hook and late callers may still use it.
  static auto *folder = new TPrivateFolder;
  return *folder;
}

int RemoveEntry(const char *Path, const struct stat *, int Flag, struct FTW *)
{
  if (Flag == FTW_DP)
    ::rmdir(Path);
  else
    ::unlink(Path);
  return 0;
}

// Removes the tree at Path without following symbolic links and without crossing into other
// file systems.
void RemoveTree(const QByteArray &Path)
{
  ::nftw(Path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// True when Path is still our private folder: a real folder (no link), ours, mode 0700.
bool StillOurs(const QByteArray &Path)
{
  struct stat st;
  return ::lstat(Path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

QByteArray MakeFolderBelow(const QByteArray &Base)
{
  if (Base.isEmpty())
    return QByteArray();
  const char *program = program_invocation_short_name;
  QByteArray pattern = Base;
  if (!pattern.endsWith('/'))
    pattern += '/';
  pattern += (program && *program ? QByteArray(program) : QByteArray("program")) + "-private-XXXXXX";
  // mkdtemp makes the folder with mode 0700 and a name nobody else holds.
  if (!::mkdtemp(pattern.data()))
    return QByteArray();
  ::chmod(pattern.constData(), 0700);  // whatever the umask left
  return pattern;
}

void RemoveAtExit()
{
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  if (!f.Path.isEmpty() && f.Owner == ::getpid())
    RemoveTree(f.Path);
  f.Path.clear();
}

// The folder of this process (native form, no trailing "/"); the caller holds the mutex.
QByteArray EnsureFolder(TPrivateFolder &f)
{
  if (!f.Path.isEmpty() && f.Owner == ::getpid() && StillOurs(f.Path))
    return f.Path;
  if (f.Owner != ::getpid())
    f.Path.clear();  // the parent's folder after a fork: not ours to use or remove
  QByteArray path = MakeFolderBelow(QFile::encodeName(QDir::tempPath()));
  if (path.isEmpty()) {
    const int err = errno;
    path = MakeFolderBelow(qgetenv("XDG_RUNTIME_DIR"));
    if (path.isEmpty()) {
      errno = err;
      return QByteArray();
    }
  }
  f.Path = path;
  f.Owner = ::getpid();
  if (!f.ExitHookSet) {
    f.ExitHookSet = true;
    std::atexit(RemoveAtExit);
  }
  return f.Path;
}

}  // namespace

QString PrivateTempDir()
{
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  const QByteArray path = EnsureFolder(f);
  return path.isEmpty() ? QString() : QFile::decodeName(path) + QLatin1Char('/');
}

QString GetTempDir()
{
  const QString folder = PrivateTempDir();
  if (!folder.isEmpty())
    return folder;
  QString system = platform::TempFolder();
  if (system.isEmpty())
    system = QStringLiteral("/tmp");
  return system.endsWith(QLatin1Char('/')) ? system : system + QLatin1Char('/');
}

int CreatePrivateTempFile(const QString &Prefix, QString &Path)
{
  Path.clear();
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  const QByteArray folder = EnsureFolder(f);
  if (folder.isEmpty())
    return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    QByteArray name = folder + '/' + QFile::encodeName(Prefix) + '-';
    for (int i = 0; i < 12; ++i)
      name += Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))];
    name += ".tmp";
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Path = QFile::decodeName(name);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR)
      return -1;
  }
  errno = EEXIST;
  return -1;
}

void RemovePrivateTempDir()
{
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  if (!f.Path.isEmpty() && f.Owner == ::getpid())
    RemoveTree(f.Path);
  f.Path.clear();
}

// ---- TPrivateTempStream -------------------------------------------------------------------------

TPrivateTempStream::TPrivateTempStream(const QString &Prefix) : THandleStream(-1)
{
  FHandle = CreatePrivateTempFile(Prefix, FFileName);
  if (FHandle < 0) {
    const int err = errno;
    throw EStreamError(QStringLiteral("Cannot create a temporary file: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(err))),
                       platform::ErrnoToWinError(err));
  }
}

TPrivateTempStream::~TPrivateTempStream()
{
  if (!FFileName.isEmpty())
    ::unlink(QFile::encodeName(FFileName).constData());
}
