// Change notification for a folder tree through inotify: one watch per folder, new folders
// watched and scanned at once, renames as old/new pairs, a full event queue and a folder that
// cannot be watched reported to the caller instead of passing silently.
//
// InotifyTree is used by one thread at a time; it reports by filling a list of TreeEvents and
// never raises. Names are relative to the watched folder, components separated by "/".
#pragma once

#include <QByteArray>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace platform {

// What to report, as bits (the values of the Windows change-notify filter).
enum : uint32_t {
  twFileName = 0x1,     // files created, deleted, renamed
  twDirName = 0x2,      // folders created, deleted, renamed
  twAttributes = 0x4,   // attributes and owner changed
  twSize = 0x8,         // data written
  twLastWrite = 0x10,   // data written
  twLastAccess = 0x20,  // data read
  twCreation = 0x40,    // (files: reported with the attribute changes)
  twSecurity = 0x100,   // permissions changed
};

enum class TreeEventKind {
  Added,        // Name was created, or appeared in a folder that was just watched
  Removed,      // Name was deleted, or moved out of the tree
  Modified,     // Name's data or attributes changed
  RenamedOld,   // the old name of a rename inside the tree; RenamedNew follows at once
  RenamedNew,   // the new name of that rename
  Overflow,     // the kernel's queue overflowed: changes were lost (Name empty)
  WatchFailed,  // the folder Name (and what lies below it) is not watched; Error tells why
  Rewatched,    // a folder that could not be watched is watched now: changes there before may
                // have been missed (Name empty: the watched folder itself, after Reopen)
  RootGone,     // the watched folder itself was deleted or moved away: nothing is watched any
                // more until Reopen succeeds (Name empty)
};

struct TreeEvent {
  TreeEventKind Kind = TreeEventKind::Added;
  QByteArray Name;
  bool IsDir = false;
  int Error = 0;  // errno of WatchFailed
};

class InotifyTree {
 public:
  InotifyTree() = default;
  ~InotifyTree();
  InotifyTree(const InotifyTree &) = delete;
  InotifyTree &operator=(const InotifyTree &) = delete;

  // Watches Root (and with SubTree every folder below it) for the changes of Filter (tw* bits).
  // Folders that cannot be watched are reported in Events as WatchFailed. 0, or -1 with errno
  // when the root itself cannot be watched (then nothing is open).
  int Open(const QByteArray &Root, uint32_t Filter, bool SubTree, std::vector<TreeEvent> &Events);
  // Ends the watching; Open may be called again afterwards.
  void Close();
  // Opens again on the root, filter and subtree setting of the last Open, for a root that was
  // gone (RootGone). On success Rewatched with an empty name is reported (the entries found are
  // not: what changed while the root was gone is for the caller to find). 0, or -1 with errno
  // as Open.
  int Reopen(std::vector<TreeEvent> &Events);

  // The descriptor to wait on (readable when changes are there); -1 when closed.
  int Fd() const { return FFd; }
  // Reads what is there without blocking and appends the changes to Events. Folders that could
  // not be watched for lack of watches are tried again whenever a watch has been freed. A rename
  // whose second half has not arrived yet is completed by a short wait for it. 0, or -1 with errno
  // when the descriptor fails.
  int Read(std::vector<TreeEvent> &Events);

  // The number of folders watched now.
  size_t WatchCount() const { return FPaths.size(); }
  // At most this many folders are watched (0: as many as the kernel allows); a folder beyond it
  // is reported as WatchFailed with ENOSPC, as at the kernel's limit. Set it before Open.
  void SetMaxWatches(size_t Value) { FMaxWatches = Value; }

 private:
  struct PendingMove {
    bool Valid = false;
    uint32_t Cookie = 0;
    QByteArray Name;
    bool IsDir = false;
  };

  // Watches the folder Rel and, with SubTree, the folders below it; with Report the entries
  // found in them are reported as Added (they may have appeared before the watch). Without
  // WatchRel the folder Rel is watched already.
  void AddTree(const QByteArray &Rel, bool Report, std::vector<TreeEvent> &Events,
               bool WatchRel = true);
  int AddWatch(const QByteArray &Rel);
  // Opens the descriptor and watches the root and, with SubTree, what lies below it.
  int WatchRoot(bool ReportEntries, std::vector<TreeEvent> &Events);
  void ForgetTree(const QByteArray &Rel);
  // The root went away: every watch is dropped and RootGone reported.
  void LoseRoot(std::vector<TreeEvent> &Events);
  void MoveTree(const QByteArray &From, const QByteArray &To);
  QByteArray FullPath(const QByteArray &Rel) const;
  void FlushMove(std::vector<TreeEvent> &Events);
  void Report(std::vector<TreeEvent> &Events, TreeEventKind Kind, const QByteArray &Name,
              bool IsDir);
  bool Wants(bool IsDir) const;
  int ReadAvailable(std::vector<TreeEvent> &Events, bool &GotAny);
  void RetryUnwatched(std::vector<TreeEvent> &Events);

  int FFd = -1;
  QByteArray FRoot;
  uint32_t FFilter = 0;
  uint32_t FMask = 0;
  bool FSubTree = true;
  size_t FMaxWatches = 0;
  std::unordered_map<int, QByteArray> FPaths;  // watch descriptor -> folder relative to the root
  std::vector<QByteArray> FUnwatched;          // folders refused for lack of watches
  PendingMove FMove;
};

}  // namespace platform
