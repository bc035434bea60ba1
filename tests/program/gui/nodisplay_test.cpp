#include "program/gui/nodisplay.h"

#include "program/gui/dialogprompts.h"
#include "support/testutil.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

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
    EXPECT_EQ(ChoosePlatform(c.WithRule ? unattended : nullptr, c.Params, &unreachable), c.Choice)
        << c.Display << "|" << c.Wayland << "|" << c.Platform << "|"
        << c.Params.join(' ').toStdString();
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
