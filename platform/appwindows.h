// The application windows on the X desktop: the top-level windows a user would call programs'
// main windows (shown or minimised, not owned by another window, not a tool window unless it
// is also a normal one), front to back, with their titles and the processes that own them.
// Without an X display (a Wayland-only session, no DISPLAY) there is nothing to list.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace platform {

struct AppWindow {
  uint32_t Handle = 0;  // the X window
  QString Caption;      // its title, at most 1024 characters
  pid_t Pid = 0;        // the owning process when the window names it (_NET_WM_PID), else 0
};

// True when Window is an application window (see above). False without a display.
bool IsAppWindow(uint32_t Window);
// Appends the application windows that have a title to List, front to back (the window
// manager's stacking order when it keeps one, else the server's). False when no X display can
// be reached or the window tree cannot be read; what was appended stays.
bool GetTopLevelWindows(std::vector<AppWindow> &List);

// Asks Window to close as its close box would (the window manager's close request, or the
// window's own delete protocol without one). False without a display.
bool CloseAppWindow(uint32_t Window);

// What a display server did when it was asked whether it takes this process's windows.
enum DisplayProbe {
  dpAnswers,      // it answered, and lets this user in
  dpUnreachable,  // nothing listens there, or the server refused the connection or this user
  dpSilent,       // something took the connection and gave no answer in time (a stopped or
                  // frozen server, a forwarding whose far end hangs): a client would wait for ever
};

class DisplayHold;

// How long a display check waits for the display's answer by default.
inline constexpr int DisplayProbeWaitMs = 3000;

// Asks the X display Display (":0", as DISPLAY names it) for a connection, as a client of this
// process would make it (its authorisation included), and waits at most WaitMs for the answer.
// A connection that fails is asked for once more within that time: a server whose last client
// has just left resets, and closes a connection that came in that moment before it answers. The
// connection is made in a forked child, so the call belongs to the start of a process, while it has
// one thread: a lock another thread held at the fork would stay taken in the child. The child ends
// with the calling thread (a stop signal that ends the process while it waits). With Hold, a
// display that answers keeps the connection until Hold lets it go (see DisplayHold); without, it is
// closed before the return.
DisplayProbe ProbeXDisplay(const QByteArray &Display, int WaitMs = DisplayProbeWaitMs,
                           DisplayHold *Hold = nullptr);

// The connection of an X display check that found the display answering, kept open by the
// check's child until Release (or the end of the object). An X server resets when its last
// client leaves (a server without a window manager or other clients: a test or kiosk server),
// and a client that connects while it resets is turned away: held until the caller's own
// connection is up, the check's connection leaves the server no such moment. The child ends
// with the calling thread, and when the caller's process replaces its program (exec).
class DisplayHold {
 public:
  DisplayHold() = default;
  ~DisplayHold() { Release(); }
  DisplayHold(const DisplayHold &) = delete;
  DisplayHold &operator=(const DisplayHold &) = delete;

  // True while a connection is held.
  bool Held() const { return FChild > 0; }
  // Closes the held connection (nothing when none is held); the child has ended on the return.
  void Release();

 private:
  friend DisplayProbe ProbeXDisplay(const QByteArray &Display, int WaitMs, DisplayHold *Hold);
  pid_t FChild = 0;   // the check's child, which holds the connection
  int FRelease = -1;  // its end closes the child's connection
};

// Asks the Wayland compositor on the socket Name (WAYLAND_DISPLAY: a name in the user's runtime
// folder, or an absolute path) what every client asks first, and waits at most WaitMs for the
// answer to that request (the callback it asked for); whatever else comes is no compositor's
// answer, and however much of it comes, the wait ends at WaitMs.
DisplayProbe ProbeWaylandDisplay(const QByteArray &Name, int WaitMs = DisplayProbeWaitMs);

}  // namespace platform
