#include "core/gui/termsignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int Signal)
{
  const char byte = char(Signal);
  [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
}

}  // namespace

void OnTerminationSignals(QObject *Context, std::function<void()> Action)
{
  if (SignalPipe[0] >= 0 || pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto *notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, Context);
  QObject::connect(notifier, &QSocketNotifier::activated, Context, [Action = std::move(Action)] {
    char byte;
    while (read(SignalPipe[0], &byte, 1) > 0) {
    }
    Action();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(signal, &action, nullptr);
}
