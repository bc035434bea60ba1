// The directory watcher: reports changes below one folder. A thread of its own waits on the
// kernel's change notification (platform/inotifytree.h) and posts every change and every error
// to the thread that created the watcher, where the events run (in a program the GUI thread).
//
//   TDirectoryWatch watch(1);
//   watch.SetDirectory(dir);
//   watch.OnNotify = [](TDirectoryWatch *, int Id, TWatchAction Action, const QString &Name) {...};
//   watch.Start();   // raises EDirWatchError
//   ...
//   watch.Stop();    // cooperative: the thread is told to end and joined
//
// Names are relative to the watched folder, components separated by "/". A rename inside the
// tree is reported as waRenamedOld with the old name, then waRenamedNew with the new one. A new
// folder is watched at once and its content reported as added, so files made in it before its
// watch existed are not missed. When the kernel's queue overflows, or a folder cannot be
// watched (the user's watch limit), OnError receives the error and OnRescan the folder whose
// changes may be lost (empty text: the whole tree), so the owner can look at it again. Such a
// folder is watched as soon as a watch becomes free (a watched folder removed), and handed to
// OnRescan once more then. When the watched folder itself is deleted or moved away, OnFolderGone
// tells so; the watcher looks for a folder of that name every second and, once there is one,
// watches it, calls OnFolderBack and hands the whole tree to OnRescan (its content is not
// reported as added: most of it is what the folder held before it went away).
#pragma once

#include "core/exceptions.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// The kinds of change that are watched (their ordinals give the bits of the notify filter).
enum TWatchOption {
  woFileName,
  woDirName,
  woAttributes,
  woSize,
  woLastWrite,
  woLastAccess,
  woCreation,
  woSecurity
};
// Ordinal n in bit n.
using TWatchOptions = uint32_t;
constexpr TWatchOptions WatchOptionBit(TWatchOption Option) { return 1u << Option; }
inline constexpr TWatchOptions AllWatchOptions = 0xFF;

enum TWatchAction { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };
using TWatchActions = uint32_t;
constexpr TWatchActions WatchActionBit(TWatchAction Action) { return 1u << Action; }
inline constexpr TWatchActions AllWatchActions = 0x1F;

// Error codes of OnError: the Windows numbers of the same conditions.
inline constexpr int WatchErrorOverflow = 1022;     // changes were dropped
inline constexpr int WatchErrorNoResources = 1450;  // a folder could not be watched (limit)

class EDirWatchError : public Exception {
 public:
  using Exception::Exception;
};

class TDirectoryWatch : public QObject {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TDirectoryWatch *Sender, int ChgNotId,
                                          TWatchAction Action, const QString &FileName)>;
  using TErrorEvent =
      std::function<void(TDirectoryWatch *Sender, int ErrorCode, const QString &ErrorMessage)>;
  using TRescanEvent =
      std::function<void(TDirectoryWatch *Sender, int ChgNotId, const QString &Folder)>;

  explicit TDirectoryWatch(int AId, QObject *Parent = nullptr);
  // Stops first.
  ~TDirectoryWatch() override;

  // Starts watching. Raises EDirWatchError "Please specify a directory to watch" for an empty
  // folder and "Error trying to create file handle for "<folder>". Error code: <n>" when the
  // folder cannot be watched. Nothing happens while running.
  void Start();
  // Ends the thread and waits for it; nothing happens when stopped. Changes not yet delivered
  // are dropped.
  void Stop();
  bool Running() const { return FThread.joinable(); }

  int Id() const { return FId; }
  const QString &Directory() const { return FDirectory; }
  // Stored trimmed; a value that differs from the current one only in blanks around it changes
  // nothing (letter case does count: it names another folder). A running watcher restarts with
  // a new value.
  void SetDirectory(const QString &Value);
  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool Value);
  TWatchOptions WatchOptions() const { return FWatchOptions; }
  void SetWatchOptions(TWatchOptions Value);
  TWatchActions WatchActions() const { return FWatchActions; }
  void SetWatchActions(TWatchActions Value);

  // At most this many folders are watched (0: up to the system's limit); folders beyond it are
  // reported as at the system's limit. Takes effect at the next Start.
  void SetMaxWatches(size_t Value) { FMaxWatches = Value; }
  // The number of folders watched now (0 when stopped).
  size_t WatchCount() const { return FWatchCount.load(); }
  // True from OnFolderGone until OnFolderBack (on the thread that created the watcher).
  bool FolderGone() const { return FFolderGone; }

  TNotifyEvent OnNotify;
  TErrorEvent OnError;
  TRescanEvent OnRescan;
  std::function<void(TDirectoryWatch *Sender, int ChgNotId)> OnFolderGone;
  std::function<void(TDirectoryWatch *Sender, int ChgNotId)> OnFolderBack;
  std::function<void(TDirectoryWatch *Sender)> OnChange;

 protected:
  virtual void Change();
  virtual void Notify(TWatchAction Action, const QString &Name);

 private:
  void Restart();
  // Stores a changed setting and restarts a running watcher.
  template <typename T>
  void Assign(T &Field, const T &Value)
  {
    if (Field == Value)
      return;
    Field = Value;
    Restart();
  }
  void Run(void *Tree, int StopFd);
  // OnError, then OnRescan of the folder whose changes may be lost.
  void ReportLost(int Code, const QString &Text, const QString &Folder);
  void PostError(int Code, const QString &Text, const QString &RescanFolder, bool Rescan);

  int FId;
  QString FDirectory;
  bool FWatchSubTree = true;
  TWatchOptions FWatchOptions = AllWatchOptions;
  TWatchActions FWatchActions = AllWatchActions;
  size_t FMaxWatches = 0;
  std::thread FThread;
  int FStopPipe[2] = {-1, -1};
  std::atomic<size_t> FWatchCount{0};
  bool FFolderGone = false;
  // Raised on Stop: posts of the ending thread still in the queue are dropped.
  std::atomic<uint64_t> FGeneration{0};
};
