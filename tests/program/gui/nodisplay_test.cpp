#include "program/gui/nodisplay.h"

#include "platform/appwindows.h"
#include "program/gui/dialogprompts.h"
#include "support/testutil.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// An authorisation file (the X authority format) with one key for every display: a server
// started with it lets in only the clients that have the key.
QByteArray ServerOnlyKey()
{
  const auto counted = [](const QByteArray &Data) {
    return QByteArray(1, char(Data.size() >> 8)) + char(Data.size() & 0xff) + Data;
  };
  return QByteArray("\xff\xff", 2) + counted("") + counted("") + counted("MIT-MAGIC-COOKIE-1") +
         counted(QByteArray(16, '\x5a'));
}

}  // namespace

TEST(NoDisplay, ThePlatformIsChosenBeforeTheApplication)
{
  if (const QString missing = PrivateDesktop::MissingTool(false); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString());
  // A display that answers, and one that refuses this user (its authorisation file holds no key
  // this process has).
  PrivateDesktop open, refusing;
  ASSERT_TRUE(open.StartServer("320x200x24")) << open.Error().toStdString();
  const QTemporaryDir dir;
  const QString keys = dir.path() + "/keys";
  WriteFileBytes(keys, ServerOnlyKey());
  ASSERT_TRUE(refusing.StartServer("320x200x24", {"-auth", keys}))
      << refusing.Error().toStdString();
  // This process has no key of its own.
  const ScopedEnv noKey("XAUTHORITY", (dir.path() + "/none").toUtf8());
  const QByteArray reachable = open.Display(), refused = refusing.Display();
  const std::function<bool(const QStringList &)> unattended = [](const QStringList &Params) {
    return Params.contains("/force");
  };
  struct Case {
    const char *Display, *Wayland, *Platform;
    QStringList Params;
    bool WithRule;
    TPlatformChoice Choice;
  } cases[] = {
      {reachable.constData(), "", "", {}, true, pcAsIs},
      {"", "", "offscreen", {}, true, pcAsIs},
      // A display that is named but cannot be reached counts as none: no server there, one
      // that refuses the connection, a Wayland socket that is gone.
      {":4711", "", "", {"/force"}, true, pcOffscreen},
      {":4711", "", "", {}, true, pcNoDisplay},
      {refused.constData(), "", "", {"/force"}, true, pcOffscreen},
      {refused.constData(), "", "", {}, true, pcNoDisplay},
      {"", "wayland-gone", "", {"/force"}, true, pcOffscreen},
      {":4711", "", "offscreen", {}, true, pcAsIs},
      {"", "", "", {"/force"}, true, pcOffscreen},
      {"", "", "", {}, true, pcNoDisplay},
      // A program whose every start needs the window.
      {"", "", "", {"/force"}, false, pcNoDisplay},
  };
  for (const Case &c : cases) {
    const ScopedEnv display("DISPLAY", c.Display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.Wayland);
    const ScopedEnv platform("QT_QPA_PLATFORM", c.Platform);
    QString unreachable;
    platform::DisplayHold xHold;
    EXPECT_EQ(ChoosePlatform(c.WithRule ? unattended : nullptr, c.Params, &unreachable, nullptr,
                             nullptr, &xHold),
              c.Choice)
        << c.Display << "|" << c.Wayland << "|" << c.Platform << "|"
        << c.Params.join(' ').toStdString();
    // Only the X display that answered keeps the check's connection for the application.
    EXPECT_EQ(xHold.Held(), c.Display == reachable);
    if (c.Choice != pcAsIs)
      EXPECT_EQ(unreachable, QString(*c.Display ? c.Display : c.Wayland));
  }
  EXPECT_EQ(NoDisplayMessage("trovik", "trovik GROUP /force"),
            "trovik: the window needs a display, and none is set (DISPLAY). To run without a "
            "window: trovik GROUP /force");
  EXPECT_EQ(NoDisplayMessage("mendral", QString(), ":4711"),
            "mendral: the window needs a display, and the display :4711 cannot be reached.");
}

// Without a display no question waits: each takes its safe answer and says it was not asked.
TEST(NoDisplay, QuestionsTakeTheSafeAnswer)
{
  SetNoDisplay(true);
  // A dialog that opened anyway would wait for ever: it is rejected and counted.
  int opened = 0;
  QTimer sweeper;
  QObject::connect(&sweeper, &QTimer::timeout, [&] {
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      ++opened;
      dialog->reject();
    }
  });
  sweeper.start(10);
  QStringList log;
  TDialogPrompts prompts;
  prompts.SetLogLineWriter([&](const QString &Line) { log << Line; });
  TArchivePassword password;
  EXPECT_EQ(prompts.AskPassword("Password of a.zip", true, password), paCancel);
  QString account;
  EXPECT_FALSE(prompts.AskAccountPassword("Trovik", "Password of bob", account));
  EXPECT_FALSE(prompts.Confirm("Delete it?"));
  EXPECT_EQ(prompts.AskOverwrite("/data/a.txt", "12 bytes"), oaNo);
  bool option = true;
  EXPECT_EQ(
      prompts.Choose("Quillory", "Which end\r\naction?", {"Only backup"}, 0, "Terminate", option),
      -1);
  QString folder = "/data";
  EXPECT_FALSE(prompts.SelectFolder("Select a folder", QString(), folder));
  EXPECT_EQ(folder, "/data");
  SetNoDisplay(false);
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(log.size(), 6) << log.join('\n').toStdString();
  for (const QString &line : log)
    EXPECT_TRUE(line.startsWith("No display: not asked: ")) << line.toStdString();
  EXPECT_EQ(log[4], "No display: not asked: Which end action?");
}

namespace {

// A Unix socket in Folder that takes connections: one that never says a word (as a socket left
// by a compositor that hangs), one that answers the first request as a compositor does
// (wl_callback.done on the new object), also after an event of its own, or one that answers
// with something else. Answering needs a thread: the probe waits on it.
enum TWaylandAnswer {
  waNone,           // takes the connection, says nothing
  waCompositor,     // the callback's done event
  waEventThenDone,  // another event first (of an object of its own), then the done event
  waHeaderOnly,     // 8 bytes that look like an event's header, then nothing
  waOtherEvent,     // a whole event of another object, then nothing
  waDisplayError,   // the display's error event
  waFlood,          // events of another object without end, until the peer goes (or a minute)
};

class TWaylandSocket {
 public:
  TWaylandSocket(const QString &Path, TWaylandAnswer Answer)
  {
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    Ok = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
         ::listen(FFd, 8) == 0;
    if (Ok && Answer != waNone)
      FThread = std::thread([fd = FFd, Answer, GaveUp = FGaveUp] {
        for (;;) {
          const int peer = ::accept(fd, nullptr, nullptr);
          if (peer < 0)
            return;
          uint32_t request[3] = {};
          if (::recv(peer, request, sizeof(request), MSG_WAITALL) == ssize_t(sizeof(request))) {
            const uint32_t callback = request[2];
            std::vector<uint32_t> answer;
            switch (Answer) {
              case waEventThenDone:
                answer = {7, (16u << 16) | 1u, 5, 6, callback, (12u << 16) | 0u, 1};
                break;
              case waCompositor:
                answer = {callback, (12u << 16) | 0u, 1};
                break;
              case waHeaderOnly:
                answer = {1, 8u << 16};
                break;
              case waOtherEvent:
                answer = {callback + 1, (12u << 16) | 0u, 1};
                break;
              case waDisplayError:
                answer = {1, (24u << 16) | 0u, 1, 0, 2, 0x78};
                break;
              case waNone:
              case waFlood:
                break;
            }
            ::send(peer, answer.data(), answer.size() * sizeof(uint32_t), MSG_NOSIGNAL);
            if (Answer == waFlood) {
              // Many events in each write: the reader always finds more waiting.
              std::vector<uint32_t> events;
              for (int i = 0; i < 4096; ++i)
                events.insert(events.end(), {callback + 1, (12u << 16) | 0u, 1});
              const ssize_t size = ssize_t(events.size() * sizeof(uint32_t));
              const QDeadlineTimer bound(60000);
              while (::send(peer, events.data(), size_t(size), MSG_NOSIGNAL) == size)
                if (bound.hasExpired()) {
                  *GaveUp = true;
                  break;
                }
            }
          }
          // The probe gives up on a peer that says nothing more; one that answered goes.
          if (Answer == waHeaderOnly || Answer == waOtherEvent) {
            char rest;
            ::recv(peer, &rest, 1, 0);
          }
          ::close(peer);
        }
      });
  }
  // Fills the queue of connections nobody takes, as a compositor that hangs lets it fill.
  void Fill(const QString &Path)
  {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    for (;;) {
      const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(client);
        return;
      }
      FClients.push_back(client);
    }
  }
  ~TWaylandSocket()
  {
    for (const int client : FClients)
      ::close(client);
    ::shutdown(FFd, SHUT_RDWR);
    ::close(FFd);
    if (FThread.joinable())
      FThread.join();
  }
  bool Ok = false;
  // A flood ended by its own bound of a minute, not by the peer going.
  bool GaveUp() const { return *FGaveUp; }

 private:
  int FFd = -1;
  std::shared_ptr<std::atomic<bool>> FGaveUp = std::make_shared<std::atomic<bool>>(false);
  std::thread FThread;
  std::vector<int> FClients;
};

}  // namespace

// A Wayland socket that takes the connection but never answers counts as no display (Qt's
// Wayland platform would wait on it for ever); one that answers as a compositor does counts.
// Of the platforms asked for, only those that can start are handed on; nothing that cannot start
// is ever left to Qt, which would abort.
TEST(NoDisplay, OnlyAPlatformThatCanStartIsHandedToQt)
{
  const QTemporaryDir dir;
  TWaylandSocket silent(dir.path() + "/silent", waNone),
      compositor(dir.path() + "/answers", waCompositor), full(dir.path() + "/full", waNone);
  ASSERT_TRUE(silent.Ok && compositor.Ok && full.Ok);
  full.Fill(dir.path() + "/full");
  const QByteArray silentPath = QFile::encodeName(dir.path() + "/silent");
  const QByteArray answering = QFile::encodeName(dir.path() + "/answers");
  const bool waylandPlugin = QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                               "/platforms/libqwayland-generic.so");
  const std::function<bool(const QStringList &)> unattended = [](const QStringList &Params) {
    return Params.contains("-force");
  };
  struct Case {
    const char *Display, *Platform, *Session;
    QByteArray Wayland;
    QStringList Params;
    TPlatformChoice Choice;
    QByteArray Handed;  // QT_QPA_PLATFORM for pcAsIs
  } cases[] = {
      {"", "", "", silentPath, {"-force"}, pcOffscreen, ""},
      {"", "", "", silentPath, {}, pcNoDisplay, ""},
      {"", "", "", QFile::encodeName(dir.path() + "/full"), {"-force"}, pcOffscreen, ""},
      {"", "wayland", "wayland", silentPath, {"-force"}, pcOffscreen, ""},
      {"", "xcb", "", silentPath, {}, pcNoDisplay, ""},
      {":4711", "wayland;xcb", "", silentPath, {"-force"}, pcOffscreen, ""},
      {"", "no-such-platform", "", QByteArray(), {}, pcNoDisplay, ""},
      {"", "no-such-platform;offscreen", "", silentPath, {}, pcAsIs, "offscreen"},
      {"", "minimal:some=option", "", QByteArray(), {}, pcAsIs, "minimal:some=option"},
      {":4711",
       "",
       "wayland",
       answering,
       {},
       waylandPlugin ? pcAsIs : pcNoDisplay,
       waylandPlugin ? "wayland" : ""},
      {"",
       "xcb;wayland",
       "",
       answering,
       {"-force"},
       waylandPlugin ? pcAsIs : pcOffscreen,
       waylandPlugin ? "wayland" : ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Display) + "|" + c.Platform + "|" + c.Wayland.toStdString() + "|" +
                 c.Params.join(' ').toStdString());
    const ScopedEnv display("DISPLAY", c.Display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.Wayland);
    const ScopedEnv platform("QT_QPA_PLATFORM", c.Platform);
    const ScopedEnv session("XDG_SESSION_TYPE", c.Session);
    QString unreachable;
    QByteArray handed;
    EXPECT_EQ(ChoosePlatform(unattended, c.Params, &unreachable, &handed), c.Choice);
    EXPECT_EQ(handed, c.Handed);
  }
}

// Only the compositor's answer to the check's own request counts, within the time limit: bytes
// that merely look like an event, another object's event or the display's error do not.
TEST(NoDisplay, OnlyTheCompositorsCallbackPassesTheWaylandCheck)
{
  const QTemporaryDir dir;
  const struct {
    const char *Name;
    TWaylandAnswer Answer;
    platform::DisplayProbe Probe;
  } cases[] = {
      {"compositor", waCompositor, platform::dpAnswers},
      {"event-then-done", waEventThenDone, platform::dpAnswers},
      {"header-only", waHeaderOnly, platform::dpSilent},
      {"other-event", waOtherEvent, platform::dpSilent},
      {"error", waDisplayError, platform::dpUnreachable},
      {"silent", waNone, platform::dpSilent},
      // The time limit holds however many events come.
      {"flood", waFlood, platform::dpSilent},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TWaylandSocket socket(dir.path() + '/' + c.Name, c.Answer);
    ASSERT_TRUE(socket.Ok);
    EXPECT_EQ(platform::ProbeWaylandDisplay(QFile::encodeName(dir.path() + '/' + c.Name), 300),
              c.Probe);
    EXPECT_FALSE(socket.GaveUp());
  }
  EXPECT_EQ(platform::ProbeWaylandDisplay(QFile::encodeName(dir.path() + "/gone"), 300),
            platform::dpUnreachable);
  // What Qt is handed: never a Wayland socket that only looked like a compositor.
  TWaylandSocket lookalike(dir.path() + "/lookalike", waHeaderOnly);
  ASSERT_TRUE(lookalike.Ok);
  const ScopedEnv display("DISPLAY", "");
  const ScopedEnv wayland("WAYLAND_DISPLAY", QFile::encodeName(dir.path() + "/lookalike"));
  const ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
  QString unreachable;
  QByteArray handed;
  bool silent = false;
  EXPECT_EQ(ChoosePlatform(nullptr, {}, &unreachable, &handed, &silent), pcNoDisplay);
  EXPECT_EQ(handed, "");
  EXPECT_EQ(unreachable, dir.path() + "/lookalike");
  EXPECT_TRUE(silent);
}

// An X server that takes the connection and never answers (stopped, frozen, a forwarding whose
// far end hangs) holds no start: a run that needs no window goes on without it, one that needs
// the window is refused with a line that says the display does not answer.
TEST(NoDisplay, AnXServerThatDoesNotAnswerCountsAsNone)
{
  SilentTcpServer server;
  const QByteArray x = server.XDisplay();
  ASSERT_FALSE(x.isEmpty()) << server.Port();
  const std::function<bool(const QStringList &)> unattended = [](const QStringList &Params) {
    return Params.contains("-force");
  };
  const ScopedEnv display("DISPLAY", x);
  const ScopedEnv wayland("WAYLAND_DISPLAY", "");
  const ScopedEnv session("XDG_SESSION_TYPE", "");
  // Each check waits for the time limit.
  const struct {
    const char *Asked;
    bool Force;
  } cases[] = {{"", true}, {"xcb", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Asked);
    const ScopedEnv platform("QT_QPA_PLATFORM", c.Asked);
    QString unreachable;
    QByteArray handed;
    bool silent = false;
    EXPECT_EQ(ChoosePlatform(unattended, c.Force ? QStringList{"-force"} : QStringList{},
                             &unreachable, &handed, &silent),
              c.Force ? pcOffscreen : pcNoDisplay);
    EXPECT_EQ(handed, "");
    EXPECT_EQ(unreachable, QString::fromLatin1(x));
    EXPECT_TRUE(silent);
  }
  EXPECT_TRUE(server.Connected());
  EXPECT_EQ(NoDisplayMessage("kavrin", "kavrin -force", "127.0.0.1:30000", true),
            "kavrin: the window needs a display, and the display 127.0.0.1:30000 does not "
            "answer. To run without a window: kavrin -force");
}
