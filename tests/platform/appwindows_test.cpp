#include "platform/appwindows.h"

#include "support/testutil.h"
#include "support/xvfb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <QDir>
#include <QFile>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A stop signal that ends the caller while the check waits on a silent server ends the check's
// child too: nothing is left connected to the server.
TEST(DisplayCheck, TheChildEndsWithTheCaller)
{
  SilentTcpServer silent;
  const QByteArray display = silent.XDisplay();
  ASSERT_FALSE(display.isEmpty()) << silent.Port();
  const pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    ProbeXDisplay(display, 600000);
    ::_exit(0);
  }
  std::vector<pid_t> probe;
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return silent.Connected() && !(probe = ChildrenOf(caller)).empty(); }, 60000));
  ASSERT_EQ(::kill(caller, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(caller, &status, 0), caller);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Ended(probe[0]); }, 60000));
  if (!Ended(probe[0]))
    ::kill(probe[0], SIGKILL);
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
