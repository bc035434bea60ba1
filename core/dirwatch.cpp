/*
 * Runs a directory watch on a worker thread and passes each result to the watcher's own thread
 * through queued calls. Start opens an inotify tree and a stop pipe, then starts Run. Run polls
 * both descriptors, tries once per second to reopen a root that has vanished, and posts each batch
 * of tree events. Stop writes to the pipe, joins the thread and raises FGeneration, so queued
 * posts from the ended run do nothing. A setting changed through Assign restarts a running watch.
 */
#include "core/dirwatch.h"

#include "core/format.h"
#include "core/translation.h"
#include "platform/filenames.h"
#include "platform/inotifytree.h"
#include "platform/winerror.h"

#include <QPointer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Maps option bit i to the i-th platform filter flag, in TWatchOption order, and ignores bits
// above 7. For example, options 0b101 give twFileName | twAttributes.
uint32_t TreeFilter(TWatchOptions Options)
{
  static constexpr uint32_t Bits[] = {
      platform::twFileName,  platform::twDirName,    platform::twAttributes, platform::twSize,
      platform::twLastWrite, platform::twLastAccess, platform::twCreation,   platform::twSecurity};
  uint32_t filter = 0;
  for (int i = 0; i < 8; ++i)
    if (Options & (1u << i))
      filter |= Bits[i];
  return filter;
}

struct TPosted {
  enum { Change, Error, Rescan } Kind;
  TWatchAction Action = waAdded;
  QString Name;
  int Code = 0;
};

// How often a watched folder that went away is looked for.
constexpr int FolderRetryMs = 1000;

QString WatchFailedText(const QString &Folder, int Err)
{
  return TryFormat(U_("Folder \"%s\" cannot be watched: %s"), {Folder, ErrnoMessage(Err)});
}

// Run casts the first five tree event kinds straight to TWatchAction, so these ordinals must stay
// equal.
static_assert(int(platform::TreeEventKind::Added) == waAdded &&
              int(platform::TreeEventKind::Removed) == waRemoved &&
              int(platform::TreeEventKind::Modified) == waModified &&
              int(platform::TreeEventKind::RenamedOld) == waRenamedOld &&
              int(platform::TreeEventKind::RenamedNew) == waRenamedNew);

}  // namespace

// The QPointer notices when an OnError handler deletes the watcher; OnRescan is then skipped.
void TDirectoryWatch::ReportLost(int Code, const QString &Text, const QString &Folder)
{
  QPointer<TDirectoryWatch> self(this);
  if (OnError)
    OnError(this, Code, Text);
  if (self && OnRescan)
    OnRescan(this, FId, Folder);
}

TDirectoryWatch::TDirectoryWatch(int AId, QObject *Parent) : QObject(Parent), FId(AId) {}

TDirectoryWatch::~TDirectoryWatch() { Stop(); }

void TDirectoryWatch::Change()
{
  if (OnChange)
    OnChange(this);
}

void TDirectoryWatch::Notify(TWatchAction Action, const QString &Name)
{
  if (OnNotify && (FWatchActions & WatchActionBit(Action)))
    OnNotify(this, FId, Action, Name);
}

void TDirectoryWatch::SetDirectory(const QString &Value)
{
  // Folder names compare as the file system compares them: case-sensitively.
  Assign(FDirectory, Value.trimmed());
}

void TDirectoryWatch::SetWatchSubTree(bool Value) { Assign(FWatchSubTree, Value); }

void TDirectoryWatch::SetWatchOptions(TWatchOptions Value) { Assign(FWatchOptions, Value); }

void TDirectoryWatch::SetWatchActions(TWatchActions Value) { Assign(FWatchActions, Value); }

// A stopped watcher stays stopped, and OnChange fires either way.
void TDirectoryWatch::Restart()
{
  if (Running()) {
    Stop();
    Start();
  }
  Change();
}

void TDirectoryWatch::Start()
{
  if (FDirectory.isEmpty())
    throw EDirWatchError(U_("Please specify a directory to watch"));
  if (Running())
    return;
  auto tree = std::make_unique<platform::InotifyTree>();
  std::vector<platform::TreeEvent> initial;
  tree->SetMaxWatches(FMaxWatches);
  if (tree->Open(platform::NativeFileName(FDirectory), TreeFilter(FWatchOptions), FWatchSubTree,
                 initial) != 0) {
    int code = int(platform::ErrnoToWinError(errno));
    throw EDirWatchError(TryFormat(
        U_("Error trying to create file handle for \"%s\". Error code: %d"), {FDirectory, code}));
  }
  if (::pipe2(FStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    int code = int(platform::ErrnoToWinError(errno));
    throw EDirWatchError(TryFormat(
        U_("Error trying to create file handle for \"%s\". Error code: %d"), {FDirectory, code}));
  }
  // WatchFailed events from the initial open are posted, not called directly, so they arrive after
  // Start returns. They are tagged with the current generation.
  FWatchCount = tree->WatchCount();
  FFolderGone = false;
  for (const auto &e : initial)
    if (e.Kind == platform::TreeEventKind::WatchFailed)
      PostError(WatchErrorNoResources, WatchFailedText(platform::NameFromNative(e.Name), e.Error),
                platform::NameFromNative(e.Name), true);
  // The thread takes ownership of the tree through the raw pointer and deletes it when Run
  // returns. Before this point, a throw frees the tree through the unique_ptr.
  platform::InotifyTree *raw = tree.release();
  int stopFd = FStopPipe[0];
  // Running() tests whether FThread is joinable. The watcher therefore counts as running from here
  // until Stop joins, even when Run has already ended on its own.
  FThread = std::thread([this, raw, stopFd] {
    std::unique_ptr<platform::InotifyTree> owned(raw);
    Run(owned.get(), stopFd);
  });
  Change();
}

void TDirectoryWatch::Stop()
{
  if (!Running())
    return;
  // One byte on the pipe wakes either poll in Run, and the result of the write is ignored.
  char b = 1;
  (void)!::write(FStopPipe[1], &b, 1);
  FThread.join();
  ::close(FStopPipe[0]);
  ::close(FStopPipe[1]);
  FStopPipe[0] = FStopPipe[1] = -1;
  // The generation is raised after the join, so every post from this run still in the queue sees a
  // different generation and returns at once.
  ++FGeneration;
  FWatchCount = 0;
  Change();
}

void TDirectoryWatch::PostError(int Code, const QString &Text, const QString &RescanFolder,
                                bool Rescan)
{
  // The generation is captured now. The lambda runs later on the watcher's thread and drops itself
  // if Stop has come in between or the watcher is gone.
  const uint64_t gen = FGeneration.load();
  QPointer<TDirectoryWatch> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, gen, Code, Text, RescanFolder, Rescan] {
        if (!self || self->FGeneration.load() != gen)
          return;
        if (Rescan)
          self->ReportLost(Code, Text, RescanFolder);
        else if (self->OnError)
          self->OnError(self, Code, Text);
      },
      Qt::QueuedConnection);
}

void TDirectoryWatch::Run(void *TreePtr, int StopFd)
{
  auto *tree = static_cast<platform::InotifyTree *>(TreePtr);
  // gen is read once when the thread starts. Stop raises the counter only after joining, so this
  // value matches every post of this run.
  const uint64_t gen = FGeneration.load();
  std::vector<platform::TreeEvent> events;
  for (;;) {
    // A negative Fd means the tree was closed after a RootGone event.
    if (tree->Fd() < 0) {
      // The folder went away: it is watched again once a folder of its name is there.
      pollfd stop{StopFd, POLLIN, 0};
      // Waits up to FolderRetryMs on the stop pipe alone. A positive result is a stop request; a
      // timeout or EINTR falls through to a reopen attempt.
      const int r = ::poll(&stop, 1, FolderRetryMs);
      if (r > 0)
        return;
      if (r < 0 && errno != EINTR) {
        PostError(int(platform::LastWinError()), ErrnoMessage(errno), QString(), false);
        return;
      }
      events.clear();
      // When Reopen fails, the loop waits another second; when it succeeds, its events are posted
      // below.
      if (tree->Reopen(events) != 0)
        continue;
    } else {
      // Waits without a time limit on both descriptors. The stop pipe is checked first, so a stop
      // wins over pending changes.
      pollfd fds[2] = {{StopFd, POLLIN, 0}, {tree->Fd(), POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR)
          continue;
        PostError(int(platform::LastWinError()), ErrnoMessage(errno), QString(), false);
        return;
      }
      if (fds[0].revents)
        return;
      if (!fds[1].revents)
        continue;
      events.clear();
      if (tree->Read(events) != 0) {
        // The descriptor failed: reported once, then the thread ends (the watcher still counts
        // as running until Stop).
        PostError(int(platform::LastWinError()), ErrnoMessage(errno), QString(), true);
        return;
      }
      // After RootGone the tree is closed, which sends the loop into the retry branch above; the
      // batch is still posted so the owner hears of it.
      const bool gone = std::any_of(events.begin(), events.end(), [](const auto &E) {
        return E.Kind == platform::TreeEventKind::RootGone;
      });
      if (gone)
        tree->Close();
    }
    // FWatchCount is atomic, so the owner's thread can read it while the worker updates it.
    FWatchCount = tree->WatchCount();
    if (events.empty())
      continue;
    // The batch goes into a shared_ptr so the copyable queued lambda carries it without copying
    // the events. events is then reset, because a moved-from vector has no guaranteed content.
    auto batch = std::make_shared<std::vector<platform::TreeEvent>>(std::move(events));
    events = {};
    QPointer<TDirectoryWatch> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, gen, batch] {
          for (const auto &e : *batch) {
            // The check runs before each event, because a callback may delete the watcher or call
            // Stop; the rest of the batch is then dropped.
            if (!self || self->FGeneration.load() != gen)
              return;
            const QString name = platform::NameFromNative(e.Name);
            switch (e.Kind) {
              case platform::TreeEventKind::Overflow:
                self->ReportLost(WatchErrorOverflow,
                                 U_("Too many changes at once: some were not reported"), QString());
                break;
              case platform::TreeEventKind::WatchFailed:
                self->ReportLost(WatchErrorNoResources, WatchFailedText(name, e.Error), name);
                break;
              case platform::TreeEventKind::RootGone:
                self->FFolderGone = true;
                if (self->OnFolderGone)
                  self->OnFolderGone(self, self->FId);
                break;
              case platform::TreeEventKind::Rewatched:
                // Watched after a watch was freed, or the folder itself is back: what changed
                // meanwhile is looked at.
                if (name.isEmpty()) {
                  // Only an empty name, meaning the root itself, ends the FolderGone state.
                  self->FFolderGone = false;
                  if (self->OnFolderBack)
                    self->OnFolderBack(self, self->FId);
                }
                // self is checked again because OnFolderBack may delete the watcher.
                if (self && self->OnRescan)
                  self->OnRescan(self, self->FId, name);
                break;
              default:  // the changes, in the order of the actions
                // Notify drops actions whose bit is not set in FWatchActions.
                self->Notify(TWatchAction(int(e.Kind)), name);
                break;
            }
          }
        },
        Qt::QueuedConnection);
  }
}
