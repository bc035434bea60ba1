#include "platform/appwindows.h"

#include "support/testutil.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

using namespace platform;

namespace {

// A private X server for one test.
class AppWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
      QY_MISSING_PEER("Xvfb");
    FServer.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    ASSERT_TRUE(FServer.waitForStarted());
    ASSERT_TRUE(ProcessEventsUntil([&] {
      FServer.waitForReadyRead(100);
      FOutput += FServer.readAllStandardOutput();
      return FOutput.contains('\n') || FServer.state() == QProcess::NotRunning;
    }));
    const QByteArray display = ":" + FOutput.trimmed();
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
    FServer.terminate();
    FServer.waitForFinished();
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

  QProcess FServer;
  QByteArray FOutput;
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
