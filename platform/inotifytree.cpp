#include "platform/inotifytree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// How long a rename's first half waits for its second half when the two fall into two reads.
constexpr int kMovePairWaitMs = 10;

uint32_t MaskOf(uint32_t Filter)
{
  // Creations, deletions and moves are always needed to keep the tree's watches in step.
  // A move of the root itself is seen by IN_MOVE_SELF, its deletion by IN_IGNORED.
  uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR |
                  IN_EXCL_UNLINK;
  if (Filter & (twSize | twLastWrite))
    mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (Filter & (twAttributes | twSecurity | twCreation))
    mask |= IN_ATTRIB;
  if (Filter & twLastAccess)
    mask |= IN_ACCESS;
  return mask;
}

QByteArray Join(const QByteArray &Rel, const char *Name)
{
  return Rel.isEmpty() ? QByteArray(Name) : Rel + '/' + Name;
}

bool IsBelow(const QByteArray &Path, const QByteArray &Dir)
{
  return Path == Dir ||
         (Path.startsWith(Dir) && Path.size() > Dir.size() && Path[Dir.size()] == '/');
}

}  // namespace

InotifyTree::~InotifyTree() { Close(); }

void InotifyTree::Close()
{
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
  FPaths.clear();
  FUnwatched.clear();
  FMove = PendingMove();
}

QByteArray InotifyTree::FullPath(const QByteArray &Rel) const
{
  if (Rel.isEmpty())
    return FRoot;
  return FRoot.endsWith('/') ? FRoot + Rel : FRoot + '/' + Rel;
}

int InotifyTree::Open(const QByteArray &Root, uint32_t Filter, bool SubTree,
                      std::vector<TreeEvent> &Events)
{
  Close();
  FRoot = Root;
  while (FRoot.size() > 1 && FRoot.endsWith('/'))
    FRoot.chop(1);
  FFilter = Filter;
  FMask = MaskOf(Filter);
  FSubTree = SubTree;
  return WatchRoot(false, Events);
}

int InotifyTree::Reopen(std::vector<TreeEvent> &Events)
{
  Close();
  // The entries of the folder are not reported: most of them are those it had before it went
  // away. The caller looks at the folder again (Rewatched) and tells the changed ones apart.
  if (WatchRoot(false, Events) != 0)
    return -1;
  TreeEvent back;
  back.Kind = TreeEventKind::Rewatched;
  back.IsDir = true;
  Events.push_back(std::move(back));
  return 0;
}

int InotifyTree::WatchRoot(bool ReportEntries, std::vector<TreeEvent> &Events)
{
  FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0)
    return -1;
  if (AddWatch(QByteArray()) < 0) {
    int err = errno;
    Close();
    errno = err;
    return -1;
  }
  AddTree(QByteArray(), ReportEntries, Events, false);
  return 0;
}

int InotifyTree::AddWatch(const QByteArray &Rel)
{
  if (FMaxWatches != 0 && FPaths.size() >= FMaxWatches) {
    errno = ENOSPC;
    return -1;
  }
  int wd = inotify_add_watch(FFd, FullPath(Rel).constData(), FMask);
  if (wd >= 0)
    FPaths[wd] = Rel;
  return wd;
}

bool InotifyTree::Wants(bool IsDir) const
{
  return (FFilter & (IsDir ? twDirName : twFileName)) != 0;
}

void InotifyTree::Report(std::vector<TreeEvent> &Events, TreeEventKind Kind, const QByteArray &Name,
                         bool IsDir)
{
  if (!Wants(IsDir) && Kind != TreeEventKind::Modified)
    return;
  // A run of writes to one file is one change.
  if (Kind == TreeEventKind::Modified && !Events.empty() && Events.back().Kind == Kind &&
      Events.back().Name == Name)
    return;
  TreeEvent e;
  e.Kind = Kind;
  e.Name = Name;
  e.IsDir = IsDir;
  Events.push_back(std::move(e));
}

void InotifyTree::AddTree(const QByteArray &Rel, bool ReportEntries, std::vector<TreeEvent> &Events,
                          bool WatchRel)
{
  std::vector<QByteArray> stack{Rel};
  while (!stack.empty()) {
    QByteArray dir = std::move(stack.back());
    stack.pop_back();
    const bool watched = !WatchRel && dir == Rel;
    if (!watched && AddWatch(dir) < 0) {
      TreeEvent e;
      e.Kind = TreeEventKind::WatchFailed;
      e.Name = dir;
      e.IsDir = true;
      e.Error = errno;
      // A folder that vanished before its watch needs no report: its removal is reported.
      if (e.Error == ENOSPC)
        FUnwatched.push_back(dir);
      if (e.Error != ENOENT && e.Error != ENOTDIR)
        Events.push_back(std::move(e));
      continue;
    }
    if (!FSubTree && !ReportEntries && !dir.isEmpty())
      continue;
    DIR *d = ::opendir(FullPath(dir).constData());
    if (!d)
      continue;
    while (dirent *entry = ::readdir(d)) {
      const char *name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        continue;
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = ::fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      QByteArray child = Join(dir, name);
      if (ReportEntries)
        Report(Events, TreeEventKind::Added, child, isDir);
      if (isDir && FSubTree)
        stack.push_back(std::move(child));
    }
    ::closedir(d);
  }
}

void InotifyTree::RetryUnwatched(std::vector<TreeEvent> &Events)
{
  while (!FUnwatched.empty()) {
    const QByteArray dir = FUnwatched.back();
    FUnwatched.pop_back();
    if (AddWatch(dir) < 0) {
      if (errno == ENOSPC) {
        FUnwatched.push_back(dir);  // still no room: the next freed watch tries again
        return;
      }
      continue;  // gone meanwhile: its removal was reported
    }
    // What lies below it is watched (or refused) as in a new tree.
    AddTree(dir, false, Events, false);
    TreeEvent e;
    e.Kind = TreeEventKind::Rewatched;
    e.Name = dir;
    e.IsDir = true;
    Events.push_back(std::move(e));
  }
}

void InotifyTree::ForgetTree(const QByteArray &Rel)
{
  std::erase_if(FUnwatched, [&](const QByteArray &Dir) { return IsBelow(Dir, Rel); });
  for (auto it = FPaths.begin(); it != FPaths.end();) {
    if (IsBelow(it->second, Rel)) {
      inotify_rm_watch(FFd, it->first);
      it = FPaths.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifyTree::LoseRoot(std::vector<TreeEvent> &Events)
{
  FlushMove(Events);
  for (const auto &entry : FPaths)
    inotify_rm_watch(FFd, entry.first);
  FPaths.clear();
  FUnwatched.clear();
  TreeEvent e;
  e.Kind = TreeEventKind::RootGone;
  e.IsDir = true;
  Events.push_back(std::move(e));
}

void InotifyTree::MoveTree(const QByteArray &From, const QByteArray &To)
{
  for (QByteArray &dir : FUnwatched)
    if (IsBelow(dir, From))
      dir = To + dir.mid(From.size());
  for (auto &entry : FPaths)
    if (IsBelow(entry.second, From))
      entry.second = To + entry.second.mid(From.size());
}

void InotifyTree::FlushMove(std::vector<TreeEvent> &Events)
{
  if (!FMove.Valid)
    return;
  // Moved out of the tree: for the tree it is gone.
  Report(Events, TreeEventKind::Removed, FMove.Name, FMove.IsDir);
  if (FMove.IsDir)
    ForgetTree(FMove.Name);
  FMove = PendingMove();
}

int InotifyTree::ReadAvailable(std::vector<TreeEvent> &Events, bool &GotAny)
{
  alignas(inotify_event) char buffer[65536];
  GotAny = false;
  for (;;) {
    ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN)
        return 0;
      return -1;
    }
    if (n == 0)
      return 0;
    GotAny = true;
    for (ssize_t pos = 0; pos + ssize_t(sizeof(inotify_event)) <= n;) {
      auto *ev = reinterpret_cast<const inotify_event *>(buffer + pos);
      pos += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        FlushMove(Events);
        TreeEvent e;
        e.Kind = TreeEventKind::Overflow;
        Events.push_back(std::move(e));
        continue;
      }
      auto found = FPaths.find(ev->wd);
      if (found == FPaths.end())
        continue;
      const bool isRoot = found->second.isEmpty();
      if (ev->mask & IN_IGNORED) {
        FPaths.erase(found);
        if (isRoot)
          LoseRoot(Events);
        else
          RetryUnwatched(Events);
        continue;
      }
      if (isRoot && (ev->mask & IN_MOVE_SELF)) {
        // The watches went along with the folder: what they see is no longer below the root.
        LoseRoot(Events);
        continue;
      }
      if (ev->len == 0 || ev->name[0] == 0)
        continue;  // an event of the watched folder itself: its parent reports it
      const QByteArray rel = Join(found->second, ev->name);
      const bool isDir = (ev->mask & IN_ISDIR) != 0;

      if (ev->mask & IN_MOVED_TO) {
        if (FMove.Valid && FMove.Cookie == ev->cookie) {
          Report(Events, TreeEventKind::RenamedOld, FMove.Name, isDir);
          Report(Events, TreeEventKind::RenamedNew, rel, isDir);
          if (isDir)
            MoveTree(FMove.Name, rel);
          FMove = PendingMove();
        } else {
          FlushMove(Events);
          Report(Events, TreeEventKind::Added, rel, isDir);
          if (isDir && FSubTree)
            AddTree(rel, true, Events);
        }
        continue;
      }
      FlushMove(Events);
      if (ev->mask & IN_MOVED_FROM) {
        FMove.Valid = true;
        FMove.Cookie = ev->cookie;
        FMove.Name = rel;
        FMove.IsDir = isDir;
      } else if (ev->mask & IN_CREATE) {
        Report(Events, TreeEventKind::Added, rel, isDir);
        if (isDir && FSubTree)
          AddTree(rel, true, Events);
      } else if (ev->mask & IN_DELETE) {
        Report(Events, TreeEventKind::Removed, rel, isDir);
      } else if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_ACCESS)) {
        // A folder is read by every listing; its changes are those of its entries.
        if (!isDir)
          Report(Events, TreeEventKind::Modified, rel, isDir);
      }
    }
  }
}

int InotifyTree::Read(std::vector<TreeEvent> &Events)
{
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  bool gotAny = false;
  if (ReadAvailable(Events, gotAny) < 0)
    return -1;
  // The second half of a rename may still be on its way.
  while (FMove.Valid) {
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, kMovePairWaitMs) <= 0)
      break;
    if (ReadAvailable(Events, gotAny) < 0)
      return -1;
    if (!gotAny)
      break;
  }
  FlushMove(Events);
  return 0;
}

}  // namespace platform
