#include "program/gui/nodisplay.h"

#include "program/gui/dialogprompts.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

TEST(NoDisplay, ThePlatformIsChosenBeforeTheApplication)
{
  const std::function<bool(const QStringList &)> unattended = [](const QStringList &Params) {
    return Params.contains("/force");
  };
  struct Case {
    const char *Display, *Wayland, *Platform;
    QStringList Params;
    bool WithRule;
    TPlatformChoice Choice;
  } cases[] = {
      {":5", "", "", {}, true, pcAsIs},
      {"", "wayland-0", "", {}, true, pcAsIs},
      {"", "", "offscreen", {}, true, pcAsIs},
      {"", "", "", {"/force"}, true, pcOffscreen},
      {"", "", "", {}, true, pcNoDisplay},
      // A program whose every start needs the window.
      {"", "", "", {"/force"}, false, pcNoDisplay},
  };
  for (const Case &c : cases) {
    const ScopedEnv display("DISPLAY", c.Display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.Wayland);
    const ScopedEnv platform("QT_QPA_PLATFORM", c.Platform);
    EXPECT_EQ(ChoosePlatform(c.WithRule ? unattended : nullptr, c.Params), c.Choice)
        << c.Display << "|" << c.Wayland << "|" << c.Platform << "|"
        << c.Params.join(' ').toStdString();
  }
  EXPECT_EQ(NoDisplayMessage("trovik", "trovik GROUP /force"),
            "trovik: the window needs a display, and none is set (DISPLAY). To run without a "
            "window: trovik GROUP /force");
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
