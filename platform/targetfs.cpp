#include "platform/targetfs.h"

#include "platform/filestatus.h"

#include <QList>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Opens the folder Name in DirFd without following a link; -1 with errno ELOOP for a link and
// ENOTDIR for anything else that is no folder.
int OpenFolderNoFollow(int DirFd, const char *Name)
{
  int fd;
  do
    fd = ::openat(DirFd, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    // The kernel may report a link as either: tell them apart for a clear message.
    struct stat st;
    if (::fstatat(DirFd, Name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  }
  return fd;
}

}  // namespace

int OpenFolderBeneath(int BaseFd, const QByteArray &RelPath, bool Create, QByteArray *FailedAt)
{
  int current = ::fcntl(BaseFd, F_DUPFD_CLOEXEC, 0);
  if (current < 0)
    return -1;
  qsizetype start = 0;
  while (start < RelPath.size()) {
    qsizetype end = RelPath.indexOf('/', start);
    if (end < 0)
      end = RelPath.size();
    const QByteArray component = RelPath.mid(start, end - start);
    const QByteArray upTo = RelPath.left(end);
    if (component.isEmpty() || component == "." || component == ".." || component.contains('\0')) {
      ::close(current);
      if (FailedAt)
        *FailedAt = upTo;
      errno = EINVAL;
      return -1;
    }
    int next = OpenFolderNoFollow(current, component.constData());
    if (next < 0 && errno == ENOENT && Create) {
      if (::mkdirat(current, component.constData(), 0777) == 0 || errno == EEXIST)
        next = OpenFolderNoFollow(current, component.constData());
    }
    if (next < 0) {
      const int err = errno;
      ::close(current);
      if (FailedAt)
        *FailedAt = upTo;
      errno = err;
      return -1;
    }
    ::close(current);
    current = next;
    start = end + 1;
  }
  return current;
}

bool UnnamedFilesAvailable()
{
  const char *forced = std::getenv("QY_NAMED_TEMP_FILES");
  if (forced && std::strcmp(forced, "1") == 0)
    return false;
#ifdef O_TMPFILE
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
#else
  return false;
#endif
}

int OpenUnnamedFile(int DirFd, int Flags, mode_t Mode)
{
#ifdef O_TMPFILE
  int fd;
  do
    fd = ::openat(DirFd, ".", Flags | O_TMPFILE | O_CLOEXEC, Mode);
  while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)DirFd;
  (void)Flags;
  (void)Mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

QByteArray DescriptorPath(int Fd)
{
  return QByteArray("/proc/self/fd/") + QByteArray::number(Fd);
}

int LinkUnnamedFile(int Fd, int DirFd, const char *Name)
{
  // AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the magic link in /proc needs nothing.
  return ::linkat(AT_FDCWD, DescriptorPath(Fd).constData(), DirFd, Name, AT_SYMLINK_FOLLOW);
}

int OpenNamelessFile(const QByteArray &Folder, const QByteArray &Prefix)
{
  int fd;
  do
    fd = ::open(Folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // The file system has no unnamed files: a unique name, removed at once.
    QByteArray name = Folder;
    if (!name.endsWith('/'))
      name += '/';
    name += Prefix + "XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
      ::unlink(name.constData());
  }
  return fd;
}

int RenameNoReplace(int FromDirFd, const char *From, int ToDirFd, const char *To)
{
  if (::renameat2(FromDirFd, From, ToDirFd, To, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return -1;
  // The file system cannot rename without replacing: a hard link fails for an existing name
  // as well; without hard links the name is checked first.
  if (::linkat(FromDirFd, From, ToDirFd, To, 0) == 0) {
    ::unlinkat(FromDirFd, From, 0);
    return 0;
  }
  if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS))
    return -1;
  struct stat st;
  if (::fstatat(ToDirFd, To, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(FromDirFd, From, ToDirFd, To);
}

// ---- Removal on termination ---------------------------------------------------------------------

namespace {

enum TSlotState : int { SlotFree = 0, SlotFilling, SlotReady, SlotHandling };

struct TCleanupSlot {
  std::atomic<int> State{SlotFree};
  int DirFd = AT_FDCWD;
  pid_t Pid = 0;  // the registering process: a child made by fork leaves its parent's names
  bool Folder = false;
  char Name[PATH_MAX] = {};
};

constexpr int SlotCount = 64;
TCleanupSlot Slots[SlotCount];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

void RemoveRegistered(bool Folders)
{
  for (TCleanupSlot &slot : Slots) {
    int expected = SlotReady;
    if (slot.State.load(std::memory_order_acquire) != SlotReady || slot.Folder != Folders ||
        slot.Pid != ::getpid())
      continue;
    if (slot.State.compare_exchange_strong(expected, SlotHandling, std::memory_order_acq_rel))
      ::unlinkat(slot.DirFd, slot.Name, Folders ? AT_REMOVEDIR : 0);
  }
}

void OnTerminationSignal(int Signal)
{
  // Files first, then the folders that held them.
  RemoveRegistered(false);
  RemoveRegistered(true);
  // SA_RESETHAND restored the default action: the signal ends the process as it would have.
  ::raise(Signal);
}

void InstallHandlers()
{
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0)
      continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
      continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

int RegisterRemoveOnSignal(int DirFd, const QByteArray &Name, bool Folder)
{
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  if (Name.isEmpty() || Name.size() >= PATH_MAX)
    return -1;
  for (int i = 0; i < SlotCount; ++i) {
    TCleanupSlot &slot = Slots[i];
    int expected = SlotFree;
    if (!slot.State.compare_exchange_strong(expected, SlotFilling, std::memory_order_acq_rel))
      continue;
    slot.DirFd = DirFd;
    slot.Pid = ::getpid();
    slot.Folder = Folder;
    std::memcpy(slot.Name, Name.constData(), size_t(Name.size()));
    slot.Name[Name.size()] = '\0';
    slot.State.store(SlotReady, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterRemoveOnSignal(int Slot)
{
  if (Slot < 0 || Slot >= SlotCount)
    return;
  // A slot the handler is working on stays as it is: the process is ending.
  int expected = SlotReady;
  Slots[Slot].State.compare_exchange_strong(expected, SlotFree, std::memory_order_acq_rel);
}

// ---- What a file system takes -------------------------------------------------------------------

namespace {

// Makes the empty file Name in DirFd; true when it was made (and is then there).
bool MakeProbeFile(int DirFd, const QByteArray &Name)
{
  const int fd = ::openat(DirFd, Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

}  // namespace

int ProbeFolderNameRules(const QByteArray &Folder, FolderNameRules &Rules,
                         const std::function<void(const QByteArray &Made)> &Made)
{
  Rules = FolderNameRules();
  QByteArray base = Folder;
  if (!base.endsWith('/'))
    base += '/';
  base += ".qy-names-";
  // The name is told before the folder is made: a kill in between leaves nothing unnoted.
  static const char ProbeLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray probe;
  for (int attempt = 0;; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
      return -1;
    probe = base;
    for (const unsigned char byte : random)
      probe += ProbeLetters[byte % (sizeof ProbeLetters - 1)];
    if (Made)
      Made(probe);
    if (::mkdir(probe.constData(), 0700) == 0)
      break;
    if (errno != EEXIST || attempt == 100)
      return -1;
  }
  const int dirFd = ::open(probe.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    const int error = errno;
    ::rmdir(probe.constData());
    errno = error;
    return -1;
  }
  // Each name in question, with what its refusal means.
  struct Candidate {
    QByteArray Name;
    char Byte = 0;         // a refused character
    bool *Flag = nullptr;  // or a refused form
  };
  QList<Candidate> candidates;
  for (const char c : QByteArray("<>:\"|?*"))
    candidates.append({QByteArray("q") + c + 'q', c, nullptr});
  for (int c = 1; c < 0x20; ++c)
    candidates.append({QByteArray("q") + char(c) + 'q', char(c), nullptr});
  candidates.append({QByteArray("q\x7Fq"), '\x7F', nullptr});
  candidates.append({QByteArray("qdot."), 0, &Rules.RefusesTrailingDot});
  candidates.append({QByteArray("qblank "), 0, &Rules.RefusesTrailingBlank});
  candidates.append({QByteArray("q\xFFq"), 0, &Rules.RefusesNonUtf8});
  QList<bool> taken;
  for (const Candidate &candidate : std::as_const(candidates))
    taken.append(MakeProbeFile(dirFd, candidate.Name));
  // A name is taken only when the folder lists it as it was given: some file systems keep
  // another name than the one they were given.
  std::vector<FolderEntry> listed;
  const bool read = ListOpenFolder(dirFd, listed, false) == 0;
  const auto isListed = [&listed](const QByteArray &Name) {
    return std::any_of(listed.begin(), listed.end(),
                       [&Name](const FolderEntry &Entry) { return Entry.Name == Name; });
  };
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    const bool kept = taken[i] && (!read || isListed(candidates[i].Name));
    if (kept)
      continue;
    if (candidates[i].Flag)
      *candidates[i].Flag = true;
    else
      Rules.RefusedBytes.append(candidates[i].Byte);
  }
  for (const FolderEntry &entry : listed)
    ::unlinkat(dirFd, entry.Name.constData(), 0);
  for (qsizetype i = 0; i < candidates.size(); ++i)
    if (taken[i])
      ::unlinkat(dirFd, candidates[i].Name.constData(), 0);
  // Letter case: the file made in lower case is found under its name in upper case.
  if (MakeProbeFile(dirFd, "case-probe")) {
    struct stat st;
    Rules.CaseBlind = ::fstatat(dirFd, "CASE-PROBE", &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(dirFd, "case-probe", 0);
  }
  ::close(dirFd);
  ::rmdir(probe.constData());
  return 0;
}

}  // namespace platform
