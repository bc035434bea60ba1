#include "core/privatetemp.h"

#include "core/exceptions.h"
#include "core/uniquename.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/folders.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TPrivateFolder {
  std::mutex Mutex;
  QByteArray Path;   // native form, without trailing "/"; empty when none is made
  pid_t Owner = 0;   // the process that made it
  int SignalSlot = -1;  // its registration for removal on a signal
  bool ExitHookSet = false;
};

TPrivateFolder &Folder()
{
  // Never destroyed: the exit hook and late callers may still use it.
  static auto *folder = new TPrivateFolder;
  return *folder;
}

// Removes the tree at Path without following symbolic links and without crossing into other
// file systems.
void RemoveTree(const QByteArray &Path)
{
  platform::TreeRemoval counts;
  platform::RemoveFolderTree(platform::NameFromNative(Path), true, counts, true);
}

// True when Path is still our private folder: a real folder (no link), ours, mode 0700.
bool StillOurs(const QByteArray &Path)
{
  platform::FileStatus st;
  return platform::StatusOf(platform::NameFromNative(Path), st, false) && S_ISDIR(st.Mode) &&
         st.Owner == ::geteuid() && (st.Mode & 0777) == 0700;
}

// The folder the private folders are made below, by its bytes: $TMPDIR as it is given (a
// TMPDIR that cannot hold one sends them to the runtime folder), else /tmp.
QByteArray TempBase()
{
  const QByteArray temp = qgetenv("TMPDIR");
  return temp.isEmpty() ? QByteArrayLiteral("/tmp") : temp;
}

// "<program>-private-": the start of the names of this program's folders.
QByteArray FolderPrefix()
{
  const char *program = program_invocation_short_name;
  return (program && *program ? QByteArray(program) : QByteArray("program")) + "-private-";
}

QByteArray MakeFolderBelow(const QByteArray &Base)
{
  if (Base.isEmpty())
    return QByteArray();
  QByteArray pattern = Base;
  if (!pattern.endsWith('/'))
    pattern += '/';
  // The process id in the name tells a later start whether the folder's owner still runs.
  pattern += FolderPrefix() + QByteArray::number(::getpid()) + '-';
  // The folder gets mode 0700 and six characters after the prefix that nobody else holds.
  const QString made = platform::MakeUniqueFolder(platform::NameFromNative(pattern));
  if (made.isEmpty())
    return QByteArray();
  platform::SetPermissions(made, 0700);  // whatever the umask left
  return platform::NativeFileName(made);
}


// The folder of this process (native form, no trailing "/"); the caller holds the mutex.
QByteArray EnsureFolder(TPrivateFolder &f)
{
  if (!f.Path.isEmpty() && f.Owner == ::getpid() && StillOurs(f.Path))
    return f.Path;
  if (f.Owner != ::getpid())
    f.Path.clear();  // the parent's folder after a fork: not ours to use or remove
  static bool swept = false;
  if (!swept) {
    // Once per process, before its first folder: what ended runs left.
    swept = true;
    RemoveStalePrivateTempDirs();
  }
  QByteArray path = MakeFolderBelow(TempBase());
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
  // An empty folder goes on SIGINT, SIGTERM and SIGHUP too (its files are registered by their
  // streams).
  platform::UnregisterRemoveOnSignal(f.SignalSlot);
  f.SignalSlot = platform::RegisterRemoveOnSignal(AT_FDCWD, f.Path, true);
  if (!f.ExitHookSet) {
    f.ExitHookSet = true;
    std::atexit(RemovePrivateTempDir);
  }
  return f.Path;
}

// The process id in the name of a private folder of this program made by MakeFolderBelow
// ("<program>-private-<pid>-XXXXXX"); 0 for any other name.
pid_t OwnerOfFolderName(const QByteArray &Name)
{
  const QByteArray prefix = FolderPrefix();
  if (!Name.startsWith(prefix))
    return 0;
  const QByteArray rest = Name.mid(prefix.size());
  const qsizetype dash = rest.indexOf('-');
  if (dash <= 0 || rest.size() - dash - 1 != 6)
    return 0;
  for (qsizetype i = 0; i < dash; ++i)
    if (rest[i] < '0' || rest[i] > '9')
      return 0;
  bool ok = false;
  const long pid = rest.left(dash).toLong(&ok);
  return ok && pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

void RemoveStaleBelow(const QByteArray &Base)
{
  if (Base.isEmpty())
    return;
  const int dirFd =
      platform::OpenDescriptor(platform::NameFromNative(Base), O_RDONLY | O_DIRECTORY);
  if (dirFd < 0)
    return;
  // Only the names are listed: the few that are a private folder's are looked at.
  std::vector<platform::FolderEntry> entries;
  platform::ListOpenFolder(dirFd, entries, false);
  for (const platform::FolderEntry &entry : entries) {
    const QByteArray &name = entry.Name;
    const pid_t owner = OwnerOfFolderName(name);
    if (owner == 0 || owner == ::getpid())
      continue;
    // Ours and a real folder (a link of that name is left alone), and its process is gone.
    platform::FileStatus st;
    if (platform::ReadFileStatusAt(dirFd, name, false, st) != 0 || !S_ISDIR(st.Mode) ||
        st.Owner != ::geteuid())
      continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH)
      continue;
    QByteArray path = Base;
    if (!path.endsWith('/'))
      path += '/';
    RemoveTree(path + name);
  }
  ::close(dirFd);
}

}  // namespace

void RemoveStalePrivateTempDirs()
{
  RemoveStaleBelow(TempBase());
  RemoveStaleBelow(qgetenv("XDG_RUNTIME_DIR"));
}

QString PrivateTempDir()
{
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  const QByteArray path = EnsureFolder(f);
  return path.isEmpty() ? QString() : platform::NameFromNative(path) + QLatin1Char('/');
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
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  const QByteArray folder = EnsureFolder(f);
  if (folder.isEmpty())
    return -1;
  QByteArray name;
  const int fd = CreateUniquelyNamed(
      folder + '/' + platform::NativeFileName(Prefix) + '-', ".tmp",
      [](const QByteArray &Name) {
        return platform::OpenDescriptor(platform::NameFromNative(Name), O_RDWR | O_CREAT | O_EXCL,
                                        0600);
      },
      name);
  if (fd >= 0)
    Path = platform::NameFromNative(name);
  return fd;
}

void RemovePrivateTempDir()
{
  TPrivateFolder &f = Folder();
  std::lock_guard<std::mutex> lock(f.Mutex);
  if (!f.Path.isEmpty() && f.Owner == ::getpid())
    RemoveTree(f.Path);
  f.Path.clear();
  platform::UnregisterRemoveOnSignal(f.SignalSlot);
  f.SignalSlot = -1;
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
  FSignalSlot = platform::RegisterRemoveOnSignal(AT_FDCWD, platform::NativeFileName(FFileName));
}

TPrivateTempStream::~TPrivateTempStream()
{
  if (!FFileName.isEmpty())
    platform::RemoveFile(FFileName);
  platform::UnregisterRemoveOnSignal(FSignalSlot);
}
