// Starts where no display is (cron, a systemd timer, a remote shell, a session that has ended):
// the platform is chosen before the application object exists, so that a run without a window
// needs no display and a start that needs the window says so instead of aborting. A display that
// is named but cannot be reached (no server there, or one that refuses this user) counts as
// none, and so does one that does not answer in time (a stopped or frozen server): no start
// waits on it. Without a display nobody answers a question: the prompts take the safe answer and
// say so.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class DisplayHold;
}

enum TPlatformChoice {
  pcAsIs,       // a platform that can start: the one asked for, or a display that answers
  pcOffscreen,  // no display can be reached, and the start runs without a window: offscreen
  pcNoDisplay,  // no display can be reached, and the start needs the window
};

// The choice for a start with Params; RunsWithoutWindow (empty: never) tells the starts that
// need no window. The platforms asked for (QT_QPA_PLATFORM, a list separated by ";"; when none
// is: X and Wayland, Wayland first in a Wayland session) count when their plugin is installed,
// X and Wayland only when their display answers (DISPLAY, WAYLAND_DISPLAY); a name Qt does not
// come with never counts. Platform (when given) receives for pcAsIs the value QT_QPA_PLATFORM
// must hold: the platforms that count, in their order. Unreachable (when given) receives for
// the other choices the display that is set but cannot be reached (":4711"), empty when none is;
// Silent (when given) whether that display took the connection and did not answer in time.
// XHold (when given) receives the X display check's connection when the X display answers: held
// until the application's own connection is up, it keeps a server without other clients from
// resetting in between (platform::DisplayHold).
TPlatformChoice ChoosePlatform(const std::function<bool(const QStringList &)> &RunsWithoutWindow,
                               const QStringList &Params, QString *Unreachable = nullptr,
                               QByteArray *Platform = nullptr, bool *Silent = nullptr,
                               platform::DisplayHold *XHold = nullptr);

// True while the program runs on the offscreen platform because no display was there.
bool NoDisplay();
void SetNoDisplay(bool Value);
// True when nobody sees a window of the program: no display was there, or the offscreen platform
// was asked for (QT_QPA_PLATFORM). A box shown then would wait for ever.
bool NobodySees();

// The one line of a start that needs the window where there is no display: the program, that its
// window needs a display (none is set, or Unreachable cannot be reached, or does not answer when
// Silent), and Hint (how to run its work without one) when not empty.
QString NoDisplayMessage(const QString &Program, const QString &Hint,
                         const QString &Unreachable = QString(), bool Silent = false);

// The line an unattended run writes for a question it did not ask: "No display: not asked: "
// and the question.
QString NotAskedLine(const QString &Question);
