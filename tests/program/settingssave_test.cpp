#include "program/settingssave.h"

#include "core/inifile.h"
#include "core/stoprequest.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// A window whose close saves through a save that fails Failures times with the error of a full
// disk, then succeeds: Close is what the window's close event does.
struct TClosingWindow {
  TRecordingPrompts Prompts;
  QObject Window;
  int Failures = 0;
  int Saves = 0;
  int Closed = 0;
  bool Close()
  {
    const bool closes = SaveSettingsOnClose(
        Prompts, &Window,
        [this] {
          if (++Saves <= Failures)
            throw EWriteError("Error writing to \"/s/Trovik.ini\": No space left on device", 112);
        },
        [this] { Close(); });
    Closed += closes;
    return closes;
  }
};

}  // namespace

// A failed save keeps the window and asks Retry, Close without saving or Cancel with the file
// and the reason, once the close event is over; Retry closes (and saves) again, Close without
// saving closes without writing (also at every later close), Cancel keeps the window open.
TEST(SettingsSaveOnClose, RetryWritesAgainLeaveClosesAndCancelKeepsTheWindow)
{
  const struct {
    const char *What;
    int Failures;
    QList<TRetryAnswer> Answers;
    int Closed;
    int Saves;
  } cases[] = {
      {"saved at once", 0, {}, 1, 1},
      {"Retry, then saved", 2, {raRetry, raRetry}, 1, 3},
      {"Retry, then Cancel", 3, {raRetry, raCancel}, 0, 2},
      {"never written: Close without saving", 1000, {raRetry, raCloseWithoutSaving}, 1, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TClosingWindow w;
    w.Failures = c.Failures;
    for (const TRetryAnswer answer : c.Answers)
      w.Prompts.QueueRetry(answer);
    EXPECT_EQ(w.Close(), c.Failures == 0);
    // Nothing is asked inside the close event.
    EXPECT_EQ(w.Prompts.Count(pkRetry), 0);
    ProcessEventsUntil([&] { return w.Prompts.Count(pkRetry) == c.Answers.size(); }, 10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Closed, c.Closed);
    EXPECT_EQ(w.Saves, c.Saves);
    ASSERT_EQ(w.Prompts.Count(pkRetry), c.Answers.size());
    for (const TPromptCall &call : w.Prompts.Calls()) {
      EXPECT_TRUE(
          call.Text.startsWith("Error writing to \"/s/Trovik.ini\": No space left on device"))
          << call.Text.toStdString();
    }
    // A window let go without its settings closes at once from now on.
    if (!c.Answers.isEmpty() && c.Answers.last() == raCloseWithoutSaving) {
      EXPECT_TRUE(w.Close());
      EXPECT_EQ(w.Saves, c.Saves);
    }
    EXPECT_EQ(w.Prompts.Count(pkError), 0);
  }
}

// A window gone before the question is asked asks nothing; after a termination signal the
// program ends: nobody is asked.
TEST(SettingsSaveOnClose, NothingIsAskedForAGoneWindowOrAfterATerminationSignal)
{
  TRecordingPrompts prompts;
  const auto failing = [] { throw EWriteError("Error writing to \"/s/Trovik.ini\": x", 5); };
  {
    QObject window;
    EXPECT_FALSE(SaveSettingsOnClose(prompts, &window, failing, [] {}));
  }
  QCoreApplication::processEvents();
  NoteStopSignal(SIGTERM);
  QObject window;
  EXPECT_TRUE(SaveSettingsOnClose(prompts, &window, failing, [] {}));
  ClearStopSignal();
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompts.Calls().isEmpty());
}
