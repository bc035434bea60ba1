#include "platform/appwindows.h"

#include "support/testutil.h"
#include "support/xvfb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

using namespace platform;

namespace {

// A private X server for one test.
class AppWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (const QString missing = PrivateDesktop::MissingTool(false); !missing.isEmpty())
      QY_MISSING_PEER(missing.toStdString());
    ASSERT_TRUE(FDesktop.StartServer("640x480x24")) << FDesktop.Error().toStdString();
    const QByteArray display = FDesktop.Display();
    FDisplay = std::make_unique<ScopedEnv>("DISPLAY", display);
    FConnection = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(FConnection));
    ASSERT_TRUE(xcb_ewmh_init_atoms_replies(&FEwmh, xcb_ewmh_init_atoms(FConnection, &FEwmh),
                                            nullptr));
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  }
  void TearDown() override
  {
    if (FConnection) {
      xcb_ewmh_connection_wipe(&FEwmh);
      xcb_disconnect(FConnection);
    }
  }

  struct Spec {
    QByteArray Name;
    std::vector<xcb_atom_t> Types;
    bool Mapped = true;
    xcb_window_t Owner = XCB_NONE;
    bool OverrideRedirect = false;
    uint32_t Pid = 0;
  };
  xcb_window_t Make(const Spec &S)
  {
    const xcb_window_t w = xcb_generate_id(FConnection);
    const uint32_t values[] = {S.OverrideRedirect ? 1u : 0u};
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, w, FRoot, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    if (!S.Name.isEmpty())
      xcb_ewmh_set_wm_name(&FEwmh, w, uint32_t(S.Name.size()), S.Name.constData());
    if (!S.Types.empty())
      xcb_ewmh_set_wm_window_type(&FEwmh, w, uint32_t(S.Types.size()),
                                  const_cast<xcb_atom_t *>(S.Types.data()));
    if (S.Owner != XCB_NONE)
      xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR,
                          XCB_ATOM_WINDOW, 32, 1, &S.Owner);
    if (S.Pid)
      xcb_ewmh_set_wm_pid(&FEwmh, w, S.Pid);
    if (S.Mapped)
      xcb_map_window(FConnection, w);
    xcb_aux_sync();
    return w;
  }
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

  PrivateDesktop FDesktop;
  std::unique_ptr<ScopedEnv> FDisplay;
  xcb_connection_t *FConnection = nullptr;
  xcb_ewmh_connection_t FEwmh = {};
  xcb_window_t FRoot = 0;
};

}  // namespace

TEST_F(AppWindowsTest, ListsTheApplicationWindowsFrontToBackWithTitleAndProcess)
{
  const xcb_window_t main = Make({"Main editor", {}, true, XCB_NONE, false, 4242});
  Make({"Palette", {FEwmh._NET_WM_WINDOW_TYPE_UTILITY}});
  const xcb_window_t both =
      Make({"Both", {FEwmh._NET_WM_WINDOW_TYPE_UTILITY, FEwmh._NET_WM_WINDOW_TYPE_NORMAL}});
  Make({"Hidden", {}, false});
  Make({"Dialog", {}, true, main});
  const xcb_window_t longTitle = Make({QByteArray(2000, 'x'), {}});
  Make({"", {}});
  Make({"Popup", {}, true, XCB_NONE, true});
  const xcb_window_t ownedByRoot = Make({QByteArray("R\xC3\xBC" "ckseite"), {}, true, FRoot});

  std::vector<AppWindow> list = {{7, "kept", 0}};
  ASSERT_TRUE(GetTopLevelWindows(list));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].Caption, "kept");  // items already there stay first
  EXPECT_EQ(list[1].Handle, ownedByRoot);
  EXPECT_EQ(list[1].Caption, QString::fromUtf8("R\xC3\xBC" "ckseite"));
  EXPECT_EQ(list[2].Handle, longTitle);
  EXPECT_EQ(list[2].Caption, QString(1024, 'x'));
  EXPECT_EQ(list[3].Handle, both);
  EXPECT_EQ(list[4].Handle, main);
  EXPECT_EQ(list[4].Caption, "Main editor");
  EXPECT_EQ(list[4].Pid, 4242);
  EXPECT_EQ(list[3].Pid, 0);

  EXPECT_TRUE(IsAppWindow(main));
  EXPECT_FALSE(IsAppWindow(0x7fffffff));  // no such window
}

TEST(AppWindows, NothingWithoutADisplay)
{
  ScopedEnv noDisplay("DISPLAY", ":987654");
  std::vector<AppWindow> list;
  EXPECT_FALSE(GetTopLevelWindows(list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(IsAppWindow(1));
}

// The display check: a server that answers, no server at all, and a server that takes the
// connection and never answers (a stopped or frozen one), which is given up after the time limit.
TEST_F(AppWindowsTest, TheDisplayCheckWaitsNoLongerThanItsLimit)
{
  SilentTcpServer silent;
  ASSERT_FALSE(silent.XDisplay().isEmpty()) << silent.Port();
  EXPECT_EQ(ProbeXDisplay(qgetenv("DISPLAY")), dpAnswers);
  EXPECT_EQ(ProbeXDisplay(":987654"), dpUnreachable);
  EXPECT_EQ(ProbeXDisplay(""), dpUnreachable);
  EXPECT_EQ(ProbeXDisplay(silent.XDisplay(), 200), dpSilent);
  EXPECT_TRUE(silent.Connected());  // it was asked
}

namespace {

// The children of the process Parent, from the parent field of every process's status.
std::vector<pid_t> ChildrenOf(pid_t Parent)
{
  std::vector<pid_t> children;
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = pid_t(entry.toInt(&number));
    QFile stat("/proc/" + entry + "/stat");
    if (!number || !stat.open(QIODevice::ReadOnly))
      continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1].toInt() == Parent)
      children.push_back(pid);
  }
  return children;
}

// True when the process Pid has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t Pid)
{
  QFile stat("/proc/" + QString::number(Pid) + "/stat");
  if (!stat.open(QIODevice::ReadOnly))
    return true;
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

}  // namespace

// A stop signal that ends the caller ends the check's child too: while the check waits on a
// silent server, and while it holds the connection of one that answered. Nothing is left
// connected to the server.
TEST(DisplayCheck, TheChildEndsWithTheCaller)
{
  if (const QString missing = PrivateDesktop::MissingTool(false); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString());
  SilentTcpServer silent;
  ASSERT_FALSE(silent.XDisplay().isEmpty()) << silent.Port();
  PrivateDesktop answering;
  ASSERT_TRUE(answering.StartServer("320x200x24")) << answering.Error().toStdString();
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold);
    const QByteArray display = hold ? answering.Display() : silent.XDisplay();
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
      ::close(told[0]);
      DisplayHold held;
      const char answer = ProbeXDisplay(display, 600000, &held) == dpAnswers ? 'y' : 'n';
      (void)!::write(told[1], &answer, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(told[1]);
    std::vector<pid_t> probe;
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
          if (hold) {
            pollfd answered = {told[0], POLLIN, 0};
            if (::poll(&answered, 1, 0) != 1)
              return false;
          } else if (!silent.Connected()) {
            return false;
          }
          return !(probe = ChildrenOf(caller)).empty();
        },
        60000));
    if (hold) {
      char answer = 0;
      EXPECT_EQ(::read(told[0], &answer, 1), 1);
      EXPECT_EQ(answer, 'y');
    }
    ::close(told[0]);
    ASSERT_EQ(::kill(caller, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Ended(probe[0]); }, 60000));
    if (!Ended(probe[0]))
      ::kill(probe[0], SIGKILL);
  }
}

namespace {

// The base of the resource ids the X server gives a new connection to Display: the server takes
// the lowest free client slot, and the base follows the slot. 0 when no connection was had.
uint32_t NewClientIdBase(const QByteArray &Display, xcb_connection_t **Keep = nullptr)
{
  xcb_connection_t *c = xcb_connect(Display.constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return 0;
  }
  const uint32_t base = xcb_get_setup(c)->resource_id_base;
  if (Keep)
    *Keep = c;
  else
    xcb_disconnect(c);
  return base;
}

}  // namespace

// A server with no other client resets when its last client leaves, and turns away a client that
// connects in that moment. The check that found the display answering holds its connection until
// it is let go: the caller's own connection comes while the check is still the server's first
// client, and takes that client's slot once it is let go (the server did not reset in between).
// Nothing is left of the hold: no child, no connection.
TEST(DisplayCheck, AHeldAnswerKeepsTheServerUpUntilItIsLetGo)
{
  if (const QString missing = PrivateDesktop::MissingTool(false); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString());
  PrivateDesktop bare;
  ASSERT_TRUE(bare.StartServer("320x200x24")) << bare.Error().toStdString();
  const std::vector<pid_t> before = ChildrenOf(::getpid());
  DisplayHold hold;
  ASSERT_EQ(ProbeXDisplay(bare.Display(), DisplayProbeWaitMs, &hold), dpAnswers);
  EXPECT_TRUE(hold.Held());
  xcb_connection_t *own = nullptr;
  const uint32_t ownBase = NewClientIdBase(bare.Display(), &own);
  ASSERT_NE(ownBase, 0u);
  hold.Release();
  EXPECT_FALSE(hold.Held());
  EXPECT_EQ(ChildrenOf(::getpid()), before);
  // The slot the check held is free once the server has seen its connection close.
  uint32_t laterBase = 0;
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return (laterBase = NewClientIdBase(bare.Display())) != 0 && laterBase < ownBase; },
      60000))
      << std::hex << ownBase << " " << laterBase;
  xcb_disconnect(own);
  // Without a hold nothing stays.
  EXPECT_EQ(ProbeXDisplay(bare.Display()), dpAnswers);
  EXPECT_EQ(ChildrenOf(::getpid()), before);
}

namespace {

// An X display (TCP, "127.0.0.1:N") in front of a real server: it closes the first connection
// before any answer, as a server does that resets while the connection comes in, and passes
// every later one through to the server's local socket.
class ResetOnceXProxy {
 public:
  explicit ResetOnceXProxy(const QByteArray &ServerDisplay)
      : FServerSocket("/tmp/.X11-unix/X" + ServerDisplay.mid(1))
  {
    FListener = LoopbackListener(8, FPort);
    if (FListener < 0 || ::pipe2(FStop, O_CLOEXEC) != 0)
      return;
    FThread = std::thread([this] { Serve(); });
  }
  ~ResetOnceXProxy()
  {
    if (FThread.joinable()) {
      ::close(FStop[1]);
      FThread.join();
      ::close(FStop[0]);
    }
    if (FListener >= 0)
      ::close(FListener);
  }
  ResetOnceXProxy(const ResetOnceXProxy &) = delete;
  ResetOnceXProxy &operator=(const ResetOnceXProxy &) = delete;

  // "127.0.0.1:N" (the port 6000 + N); empty when no port above X's first one could be had.
  QByteArray XDisplay() const
  {
    return FThread.joinable() ? LoopbackXDisplay(FPort) : QByteArray();
  }
  // The connections it accepted.
  int Connections() const { return FConnections; }

 private:
  // Accepts until the stop; each connection after the first is joined to one of the server's.
  void Serve()
  {
    std::vector<std::pair<int, int>> joined;
    for (;;) {
      std::vector<pollfd> wait = {{FStop[0], POLLIN, 0}, {FListener, POLLIN, 0}};
      for (const auto &[client, server] : joined) {
        wait.push_back({client, POLLIN, 0});
        wait.push_back({server, POLLIN, 0});
      }
      if (::poll(wait.data(), wait.size(), -1) < 0)
        continue;
      if (wait[0].revents)
        break;
      for (size_t n = 0; n < joined.size(); ++n)
        for (int side = 0; side < 2; ++side) {
          const pollfd &ready = wait[2 + n * 2 + size_t(side)];
          if (!ready.revents || joined[n].first < 0)
            continue;
          const int from = side == 0 ? joined[n].first : joined[n].second;
          const int to = side == 0 ? joined[n].second : joined[n].first;
          char buffer[4096];
          const ssize_t got = ::read(from, buffer, sizeof buffer);
          if (got <= 0 || ::send(to, buffer, size_t(got), MSG_NOSIGNAL) != got) {
            ::close(joined[n].first);
            ::close(joined[n].second);
            joined[n] = {-1, -1};
          }
        }
      std::erase(joined, std::pair<int, int>(-1, -1));
      if (!wait[1].revents)
        continue;
      const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        continue;
      if (FConnections++ == 0) {
        ::close(client);
        continue;
      }
      const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, FServerSocket.constData(), size_t(FServerSocket.size()));
      if (server < 0 ||
          ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
          ::close(server);
        continue;
      }
      joined.emplace_back(client, server);
    }
    for (const auto &[client, server] : joined) {
      ::close(client);
      ::close(server);
    }
  }

  QByteArray FServerSocket;
  int FListener = -1;
  int FStop[2] = {-1, -1};
  int FPort = 0;
  std::atomic<int> FConnections = 0;
  std::thread FThread;
};

}  // namespace

// A server that had a client a moment ago may be resetting when the check connects: it closes
// that connection before it answers, and takes the next one once it is up again. The check asks
// once more, and the display counts as answering.
TEST(DisplayCheck, AConnectionTurnedAwayByAResetIsAskedForAgain)
{
  if (const QString missing = PrivateDesktop::MissingTool(false); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString());
  PrivateDesktop bare;
  ASSERT_TRUE(bare.StartServer("320x200x24")) << bare.Error().toStdString();
  ResetOnceXProxy proxy(bare.Display());
  ASSERT_FALSE(proxy.XDisplay().isEmpty());
  // No key of this user's is sent: the server lets in what comes through its local socket.
  const QTemporaryDir keys;
  const ScopedEnv noKey("XAUTHORITY", (keys.path() + "/none").toUtf8());
  EXPECT_EQ(ProbeXDisplay(proxy.XDisplay()), dpAnswers);
  EXPECT_EQ(proxy.Connections(), 2);
}

TEST_F(AppWindowsTest, CloseAsksTheWindowThroughItsDeleteProtocol)
{
  const xcb_window_t w = Make({"Editor", {}});
  // Without a window manager the window itself hears the delete message.
  ASSERT_TRUE(CloseAppWindow(w));
  xcb_generic_event_t *event = nullptr;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    while (!event || (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
      free(event);
      event = xcb_poll_for_event(FConnection);
      if (!event)
        return false;
    }
    return true;
  }));
  const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
  EXPECT_EQ(message->window, w);
  free(event);
  EXPECT_FALSE(CloseAppWindow(0));
}

namespace {

// The manager and its clients start slowly on a busy machine: a generous deadline that only
// ends a test that would hang.
constexpr int kManagerDeadline = 180000;

// X clients under a window manager (openbox) on the test's server: the manager reparents them
// into its frames and keeps the client list.
class ManagedWindowsTest : public AppWindowsTest {
 protected:
  void SetUp() override
  {
    if (const QString missing = PrivateDesktop::MissingTool(true); !missing.isEmpty())
      QY_MISSING_PEER(missing.toStdString());
    for (const char *tool : {"xlogo", "xprop"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        QY_MISSING_PEER(tool);
    AppWindowsTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    ASSERT_TRUE(FDesktop.StartManager()) << FDesktop.Error().toStdString();
  }
  void TearDown() override
  {
    for (auto &client : FClients) {
      client->kill();
      client->waitForFinished();
    }
    AppWindowsTest::TearDown();
  }
  QProcess &StartClient(const QString &Program, const QStringList &Args)
  {
    FClients.push_back(std::make_unique<QProcess>());
    FClients.back()->start(Program, Args);
    EXPECT_TRUE(FClients.back()->waitForStarted());
    return *FClients.back();
  }

  using Entry = std::tuple<uint32_t, pid_t, QString>;  // window, process, title
  // The windows the manager keeps, as the desktop's own tools list them: "wmctrl -lp", else the
  // manager's client list read with xprop.
  std::set<Entry> ManagedWindows()
  {
    std::set<Entry> result;
    if (!QStandardPaths::findExecutable("wmctrl").isEmpty()) {
      // 0x00a00003  0 4242   host Title with blanks
      const QRegularExpression line(R"(^(0x[0-9a-f]+)\s+-?\d+\s+(\d+)\s+\S+\s(.*)$)");
      for (const QString &text : Run("wmctrl", {"-lp"}).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        if (m.hasMatch())
          result.insert({m.captured(1).toUInt(nullptr, 16), m.captured(2).toInt(),
                         m.captured(3)});
      }
      return result;
    }
    const QString list = Run("xprop", {"-root", "_NET_CLIENT_LIST"});
    const QRegularExpression id("0x[0-9a-f]+");
    for (auto it = id.globalMatch(list.mid(list.indexOf(u'#'))); it.hasNext();) {
      const QString window = it.next().captured();
      const QString props = Run("xprop", {"-id", window, "_NET_WM_PID", "_NET_WM_NAME", "WM_NAME"});
      const QRegularExpressionMatch pid =
          QRegularExpression(R"(_NET_WM_PID\(CARDINAL\) = (\d+))").match(props);
      QRegularExpressionMatch name =
          QRegularExpression(R"re(_NET_WM_NAME\(UTF8_STRING\) = "(.*)")re").match(props);
      if (!name.hasMatch())
        name = QRegularExpression(R"re(WM_NAME\([A-Z_]+\) = "(.*)")re").match(props);
      result.insert({window.toUInt(nullptr, 16), pid.hasMatch() ? pid.captured(1).toInt() : 0,
                     name.hasMatch() ? name.captured(1) : QString()});
    }
    return result;
  }
  std::set<Entry> Listed()
  {
    std::vector<AppWindow> list;
    EXPECT_TRUE(GetTopLevelWindows(list));
    std::set<Entry> result;
    for (const AppWindow &w : list)
      result.insert({w.Handle, w.Pid, w.Caption});
    return result;
  }
  static QString Run(const QString &Program, const QStringList &Args)
  {
    QProcess p;
    p.start(Program, Args);
    EXPECT_TRUE(p.waitForFinished());
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  std::vector<std::unique_ptr<QProcess>> FClients;
};

}  // namespace

TEST_F(ManagedWindowsTest, ListsWhatTheWindowManagerKeepsAndClosesThroughIt)
{
  StartClient("xlogo", {"-title", "First logo"});
  StartClient("xlogo", {"-title", QString("Second logo"), "-iconic"});
  QProcess &third = StartClient("xlogo", {"-title", "Third logo"});
  // The manager has taken all three when its client list names them.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ManagedWindows().size() == 3; }, kManagerDeadline))
      << Run("xprop", {"-root"}).toStdString();
  const std::set<Entry> managed = ManagedWindows();
  EXPECT_EQ(Listed(), managed);
  std::map<QString, uint32_t> byTitle;
  for (const auto &[window, pid, title] : managed)
    byTitle[title] = window;
  ASSERT_EQ(byTitle.size(), 3u);
  // A managed window sits in the manager's frame, not below the root.
  EXPECT_TRUE(IsAppWindow(byTitle["First logo"]));
  EXPECT_TRUE(IsAppWindow(byTitle[QString("Second logo")]));  // minimised

  // Closing goes through the manager, which asks the program; the program ends.
  ASSERT_TRUE(CloseAppWindow(byTitle["Third logo"]));
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return third.state() == QProcess::NotRunning; }, kManagerDeadline));
  ASSERT_TRUE(ProcessEventsUntil([&] { return ManagedWindows().size() == 2; }, kManagerDeadline));
  EXPECT_EQ(Listed(), ManagedWindows());
}
