#include "platform/appwindows.h"

#include "platform/filenames.h"
#include "platform/folders.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

namespace platform {

namespace {

constexpr int MaxCaption = 1024;

// One connection with the window manager's atoms, for one call.
class TDisplay {
 public:
  TDisplay()
  {
    FConnection = xcb_connect(nullptr, nullptr);
    if (!FConnection || xcb_connection_has_error(FConnection))
      return;
    if (!xcb_ewmh_init_atoms_replies(&FEwmh, xcb_ewmh_init_atoms(FConnection, &FEwmh), nullptr))
      return;
    FEwmhReady = true;
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  }
  ~TDisplay()
  {
    if (FEwmhReady)
      xcb_ewmh_connection_wipe(&FEwmh);
    if (FConnection)
      xcb_disconnect(FConnection);
  }
  TDisplay(const TDisplay &) = delete;
  TDisplay &operator=(const TDisplay &) = delete;

  bool Ok() const { return FEwmhReady; }
  xcb_connection_t *Connection() const { return FConnection; }
  xcb_ewmh_connection_t *Ewmh() { return &FEwmh; }
  xcb_window_t Root() const { return FRoot; }

 private:
  xcb_connection_t *FConnection = nullptr;
  xcb_ewmh_connection_t FEwmh = {};
  bool FEwmhReady = false;
  xcb_window_t FRoot = 0;
};

template <class T>
using TReply = std::unique_ptr<T, decltype(&free)>;

bool HasAtom(const xcb_ewmh_get_atoms_reply_t &Atoms, xcb_atom_t Atom)
{
  return std::find(Atoms.atoms, Atoms.atoms + Atoms.atoms_len, Atom) != Atoms.atoms + Atoms.atoms_len;
}

// A round trip: the server has handled every request sent before it. A request only flushed can
// be dropped when the connection closes right after it.
void WaitForServer(xcb_connection_t *C)
{
  free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
}

bool IsAppWindowOn(TDisplay &Display, xcb_window_t Window)
{
  xcb_connection_t *c = Display.Connection();
  xcb_ewmh_connection_t *ewmh = Display.Ewmh();
  TReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, Window), nullptr), &free);
  if (!attributes || attributes->override_redirect)
    return false;
  bool hidden = false, skipTaskbar = false;
  xcb_ewmh_get_atoms_reply_t state;
  if (xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, Window), &state, nullptr)) {
    hidden = HasAtom(state, ewmh->_NET_WM_STATE_HIDDEN);
    skipTaskbar = HasAtom(state, ewmh->_NET_WM_STATE_SKIP_TASKBAR);
    xcb_ewmh_get_atoms_reply_wipe(&state);
  }
  // Shown, or minimised (a window manager unmaps a minimised window but keeps it).
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE && !hidden)
    return false;
  // Owned by another window (a dialog of a program): not listed.
  TReply<xcb_get_property_reply_t> transient(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, Window, XCB_ATOM_WM_TRANSIENT_FOR,
                                              XCB_ATOM_WINDOW, 0, 1),
                             nullptr),
      &free);
  if (transient && xcb_get_property_value_length(transient.get()) >= 4) {
    const xcb_window_t owner = *static_cast<xcb_window_t *>(xcb_get_property_value(transient.get()));
    if (owner != XCB_NONE && owner != Display.Root())
      return false;
  }
  // A tool window (palette, menu, panel...) is listed only when it also calls itself normal.
  bool tool = skipTaskbar, normal = false;
  xcb_ewmh_get_atoms_reply_t types;
  if (xcb_ewmh_get_wm_window_type_reply(ewmh, xcb_ewmh_get_wm_window_type(ewmh, Window), &types,
                                        nullptr)) {
    normal = HasAtom(types, ewmh->_NET_WM_WINDOW_TYPE_NORMAL);
    for (xcb_atom_t t : {ewmh->_NET_WM_WINDOW_TYPE_UTILITY, ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR,
                         ewmh->_NET_WM_WINDOW_TYPE_MENU, ewmh->_NET_WM_WINDOW_TYPE_DOCK,
                         ewmh->_NET_WM_WINDOW_TYPE_DESKTOP, ewmh->_NET_WM_WINDOW_TYPE_SPLASH,
                         ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
                         ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU, ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP,
                         ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION, ewmh->_NET_WM_WINDOW_TYPE_COMBO,
                         ewmh->_NET_WM_WINDOW_TYPE_DND})
      tool = tool || HasAtom(types, t);
    xcb_ewmh_get_atoms_reply_wipe(&types);
  }
  return !tool || normal;
}

QString CaptionOf(TDisplay &Display, xcb_window_t Window)
{
  xcb_ewmh_connection_t *ewmh = Display.Ewmh();
  QString caption;
  xcb_ewmh_get_utf8_strings_reply_t name;
  if (xcb_ewmh_get_wm_name_reply(ewmh, xcb_ewmh_get_wm_name(ewmh, Window), &name, nullptr)) {
    caption = QString::fromUtf8(name.strings, qsizetype(name.strings_len));
    xcb_ewmh_get_utf8_strings_reply_wipe(&name);
  } else {
    xcb_connection_t *c = Display.Connection();
    TReply<xcb_get_property_reply_t> legacy(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, Window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                                                0, MaxCaption),
                               nullptr),
        &free);
    if (legacy)
      caption = QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(legacy.get())),
                                    xcb_get_property_value_length(legacy.get()));
  }
  const qsizetype nul = caption.indexOf(QChar(0));
  if (nul >= 0)
    caption.truncate(nul);
  return caption.left(MaxCaption);
}

}  // namespace

bool IsAppWindow(uint32_t Window)
{
  TDisplay display;
  return display.Ok() && IsAppWindowOn(display, Window);
}

bool GetTopLevelWindows(std::vector<AppWindow> &List)
{
  TDisplay display;
  if (!display.Ok())
    return false;
  xcb_ewmh_connection_t *ewmh = display.Ewmh();
  std::vector<xcb_window_t> windows;  // bottom to top
  xcb_ewmh_get_windows_reply_t clients;
  if (xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, 0),
                                              &clients, nullptr)) {
    windows.assign(clients.windows, clients.windows + clients.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&clients);
  } else {
    xcb_connection_t *c = display.Connection();
    TReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, display.Root()), nullptr), &free);
    if (!tree)
      return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
  }
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if (!IsAppWindowOn(display, *w))
      continue;
    const QString caption = CaptionOf(display, *w);
    if (caption.isEmpty())
      continue;
    AppWindow item;
    item.Handle = *w;
    item.Caption = caption;
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, *w), &pid, nullptr))
      item.Pid = pid_t(pid);
    List.push_back(item);
  }
  return true;
}

bool CloseAppWindow(uint32_t Window)
{
  TDisplay display;
  if (!display.Ok() || Window == 0)
    return false;
  xcb_connection_t *c = display.Connection();
  xcb_ewmh_connection_t *ewmh = display.Ewmh();
  // A window manager closes it on request; without one the window hears the delete message of
  // its protocols itself.
  xcb_window_t manager = XCB_NONE;
  if (xcb_ewmh_get_supporting_wm_check_reply(
          ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, display.Root()), &manager, nullptr) &&
      manager != XCB_NONE) {
    xcb_ewmh_request_close_window(ewmh, 0, Window, XCB_CURRENT_TIME,
                                  XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    WaitForServer(c);
    return true;
  }
  TReply<xcb_intern_atom_reply_t> protocols(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "WM_PROTOCOLS"), nullptr), &free);
  TReply<xcb_intern_atom_reply_t> deleteWindow(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "WM_DELETE_WINDOW"), nullptr), &free);
  if (protocols && deleteWindow) {
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = Window;
    event.type = protocols->atom;
    event.data.data32[0] = deleteWindow->atom;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
  }
  WaitForServer(c);
  return true;
}

namespace {

// Waits until Fd can be read or Deadline has passed: false then (or on an error).
bool WaitReadable(int Fd, const QDeadlineTimer &Deadline)
{
  for (;;) {
    // Data that keep coming never stretch the time: once it has passed, nothing more is read.
    if (Deadline.hasExpired())
      return false;
    pollfd wait = {Fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, int(Deadline.remainingTime()));
    if (ready < 0 && errno == EINTR)
      continue;
    return ready == 1;
  }
}

// Reads exactly Size bytes from Fd (not blocking) into Buffer before Deadline: 1 when they
// came, 0 when the time ran out first, -1 when the peer closed the connection or it failed.
int ReadBefore(int Fd, char *Buffer, size_t Size, const QDeadlineTimer &Deadline)
{
  size_t done = 0;
  while (done < Size) {
    if (!WaitReadable(Fd, Deadline))
      return Deadline.hasExpired() ? 0 : -1;
    const ssize_t n = ::recv(Fd, Buffer + done, Size - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      return -1;
    done += size_t(n);
  }
  return 1;
}

}  // namespace

DisplayProbe ProbeXDisplay(const QByteArray &Display, int WaitMs, DisplayHold *Hold)
{
  if (Hold)
    Hold->Release();
  if (Display.isEmpty())
    return dpUnreachable;
  // The X library's connect waits for the server's answer without a bound, and a server that
  // took the connection may never give one. It is made in a child process that reports back;
  // a child that has not reported in time is ended. Only the child makes the connection, so no
  // half-open one is left in this process. A child that holds the connection for Hold waits
  // until the other end of its release pipe is closed.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return dpUnreachable;
  int release[2] = {-1, -1};
  if (Hold && ::pipe2(release, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return dpUnreachable;
  }
  const auto closeRelease = [&release] {
    for (int &fd : release)
      if (fd >= 0)
        ::close(std::exchange(fd, -1));
  };
  const pid_t caller = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    closeRelease();
    return dpUnreachable;
  }
  if (child == 0) {
    // The child ends with its caller: a stop signal that ends the caller while it waits here
    // leaves nothing connected to a server that may never answer.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != caller)
      ::_exit(0);
    // Only the caller keeps the release pipe's writing end: its close is the end of the hold.
    if (release[1] >= 0)
      ::close(release[1]);
    // The library tells a refused connection's reason on standard error, which a scheduler
    // would mail: the caller says what matters in its own words.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
      ::dup2(null, STDERR_FILENO);
    // A server that closes the connection before it answers makes the library's write fail,
    // and that failure is an answer of its own, not the end of the child.
    ::signal(SIGPIPE, SIG_IGN);
    // A server whose last client has just left resets, and closes a connection that came in
    // that moment before it answers; one made after that waits until the server is up again.
    // The second one's answer counts (a refusal or no server there answer the same twice).
    xcb_connection_t *connection = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (connection)
        xcb_disconnect(connection);
      int screen = 0;
      connection = xcb_connect(Display.constData(), &screen);
      if (connection && xcb_connection_has_error(connection) == 0)
        break;
    }
    const char answer = connection && xcb_connection_has_error(connection) == 0 ? 'y' : 'n';
    ssize_t written;
    do
      written = ::write(report[1], &answer, 1);
    while (written < 0 && errno == EINTR);
    if (answer == 'y' && release[0] >= 0) {
      // Held until the caller closes its end (Release, the caller's end, or its exec).
      char byte;
      while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
    }
    ::_exit(0);
  }
  ::close(report[1]);
  if (release[0] >= 0)
    ::close(std::exchange(release[0], -1));
  char answer = 0;
  const QDeadlineTimer deadline(WaitMs);
  DisplayProbe result = dpSilent;
  while (WaitReadable(report[0], deadline)) {
    const ssize_t n = ::read(report[0], &answer, 1);
    if (n < 0 && errno == EINTR)
      continue;
    result = n == 1 && answer == 'y' ? dpAnswers : dpUnreachable;
    break;
  }
  ::close(report[0]);
  if (result == dpAnswers && Hold) {
    Hold->FChild = child;
    Hold->FRelease = std::exchange(release[1], -1);
    return result;
  }
  closeRelease();
  if (result == dpSilent)
    ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return result;
}

void DisplayHold::Release()
{
  if (FChild <= 0)
    return;
  // The child sees the pipe's end, closes its connection and ends.
  ::close(std::exchange(FRelease, -1));
  const pid_t child = std::exchange(FChild, 0);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

DisplayProbe ProbeWaylandDisplay(const QByteArray &Name, int WaitMs)
{
  if (Name.isEmpty())
    return dpUnreachable;
  QByteArray path = Name;
  if (!path.startsWith('/')) {
    // As the Wayland client library finds it: below the user's runtime folder.
    const QString runtime = RuntimeFolder();
    if (runtime.isEmpty())
      return dpUnreachable;
    path = NativeFileName(runtime) + '/' + Name;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof(address.sun_path))
    return dpUnreachable;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  // Without blocking: a socket whose queue is full (nobody takes its connections) would hold
  // the connect for ever.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return dpUnreachable;
  DisplayProbe result = dpUnreachable;
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    // A full queue: something listens there and takes no one.
    if (errno == EAGAIN)
      result = dpSilent;
  } else {
    // A socket that accepts is not yet a compositor: the platform plugin would wait for its
    // first answer for ever. It is asked what every client asks first (wl_display.sync on the
    // display, object 1, opcode 0, with a new callback object 2). A compositor answers with the
    // callback's "done" event (object 2, opcode 0, 12 bytes with its serial); events it sends
    // before that are passed over, and an error of the display (object 1, opcode 0) is a
    // refusal. Every event's header names its object and holds its opcode and its size (the 8
    // bytes of the header included, a multiple of 4).
    constexpr uint32_t DisplayObject = 1, CallbackObject = 2;
    const uint32_t sync[3] = {DisplayObject, (12u << 16) | 0u, CallbackObject};
    const QDeadlineTimer deadline(WaitMs);
    if (::send(fd, sync, sizeof(sync), MSG_NOSIGNAL) == ssize_t(sizeof(sync))) {
      result = dpSilent;
      for (;;) {
        uint32_t header[2];
        const int got = ReadBefore(fd, reinterpret_cast<char *>(header), sizeof(header), deadline);
        if (got <= 0) {
          result = got == 0 ? dpSilent : dpUnreachable;
          break;
        }
        const uint32_t size = header[1] >> 16, opcode = header[1] & 0xffff;
        if (size < 8 || size % 4 != 0) {
          result = dpUnreachable;  // no Wayland message
          break;
        }
        if (header[0] == CallbackObject && opcode == 0 && size == 12) {
          result = dpAnswers;
          break;
        }
        if (header[0] == DisplayObject && opcode == 0 && size >= 20) {
          // The display's error (the object, a code and a text): it refuses this client.
          result = dpUnreachable;
          break;
        }
        char body[256];
        int skipped = 1;
        for (uint32_t left = size - 8; left > 0 && skipped > 0;) {
          const uint32_t part = std::min<uint32_t>(left, sizeof(body));
          skipped = ReadBefore(fd, body, part, deadline);
          left -= part;
        }
        if (skipped <= 0) {
          result = skipped == 0 ? dpSilent : dpUnreachable;
          break;
        }
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace platform
