// Starts where no display is (cron, a systemd timer, a remote shell): the platform is chosen
// before the application object exists, so that a run without a window needs no display and a
// start that needs the window says so instead of aborting. Without a display nobody answers a
// question: the prompts take the safe answer and say so.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

enum TPlatformChoice {
  pcAsIs,       // a display (DISPLAY, WAYLAND_DISPLAY) or a platform (QT_QPA_PLATFORM) is set
  pcOffscreen,  // none is, and the start runs without a window: the offscreen platform
  pcNoDisplay,  // none is, and the start needs the window
};

// The choice for a start with Params; RunsWithoutWindow (empty: never) tells the starts that
// need no window.
TPlatformChoice ChoosePlatform(const std::function<bool(const QStringList &)> &RunsWithoutWindow,
                               const QStringList &Params);

// True while the program runs on the offscreen platform because no display was there.
bool NoDisplay();
void SetNoDisplay(bool Value);

// The one line of a start that needs the window where there is no display: the program, that its
// window needs a display, and Hint (how to run its work without one) when not empty.
QString NoDisplayMessage(const QString &Program, const QString &Hint);

// The line an unattended run writes for a question it did not ask: "No display: not asked: "
// and the question.
QString NotAskedLine(const QString &Question);
