/*
 * Routes SIGTERM, SIGINT and SIGHUP through a pipe, so that the action runs in the event loop
 * rather than in the handler. The handler sets a flag, reports the stop request and writes the
 * signal number as one byte into the pipe. A socket notifier on the read end, owned by Context,
 * empties the pipe and then runs the stored action. ExecUnlessTerminated reads the same flag and
 * pipe for signals that arrive before the loop starts.
 */
#include "core/gui/termsignals.h"

#include "core/stoprequest.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace {

int SignalPipe[2] = {-1, -1};
volatile sig_atomic_t SignalReceived = 0;

struct TSignalAction {
  QPointer<QObject> Context;
  std::function<void()> Action;
};

TSignalAction &SignalAction()
{
  static TSignalAction action;
  return action;
}

void OnSignal(int Signal)
{
  SignalReceived = 1;
  // The waits of a run see the request at once, also before the action has run.
  NoteStopSignal(Signal);
  const char byte = char(Signal);
  // A failed write, such as into a full pipe, is ignored; SignalReceived is already set by then.
  [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
}

// Empties the pipe; true when it held a signal whose action has not run.
bool TakePendingSignals()
{
  bool pending = false;
  char byte;
  // The read end is non-blocking, so read returns -1 once the pipe is empty and the loop ends
  // instead of waiting.
  while (read(SignalPipe[0], &byte, 1) > 0)
    pending = true;
  return pending;
}

void RunAction()
{
  const TSignalAction &action = SignalAction();
  // QPointer turns null when Context is destroyed, so the action is skipped after that.
  if (action.Context && action.Action)
    action.Action();
}

}  // namespace

void OnTerminationSignals(QObject *Context, std::function<void()> Action)
{
  // A second call, or a pipe that cannot be made, returns without changing the action or the
  // handlers.
  if (SignalPipe[0] >= 0 || pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  SignalAction() = {Context, std::move(Action)};
  auto *notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, Context);
  QObject::connect(notifier, &QSocketNotifier::activated, Context, [] {
    TakePendingSignals();
    RunAction();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(signal, &action, nullptr);
}

int ExecUnlessTerminated()
{
  if (SignalReceived) {
    if (TakePendingSignals())
      RunAction();
    return 0;
  }
  return QCoreApplication::exec();
}
