/*
 * Tests TDialogPrompts, the layer through which the program asks questions and shows messages,
 * status and progress. Most tests install a message hook with TScopedMessageHook that records each
 * TMessageRequest and returns the answer, so no window opens. The tests without a hook let the
 * real dialog open and use TModalAnswerer, a 10 ms timer that clicks or rejects whatever modal
 * window is active. Unattended runs must never wait: their messages become log lines and
 * standard-error output. The status window tests poll Cancelled the way a scan does, and the
 * progress test checks how done and total values reach both a callback and a bar.
 */
#include "program/gui/dialogprompts.h"

#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Answers the modal windows that open while it lives: Answer gets each one (once) and closes it.
// A modal window nobody expected is rejected, counted in Unexpected, so a test that would block
// fails instead.
class TModalAnswerer {
 public:
  explicit TModalAnswerer(std::function<bool(QWidget *Modal)> Answer = {})
      : FAnswer(std::move(Answer))
  {
    // While a modal window stays open the timer fires again and again, so FLast makes sure each
    // window is answered only once.
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal || modal == FLast)
        return;
      FLast = modal;
      ++Seen;
      // A window the answer function declines is counted as Unexpected; it is rejected only if it
      // is a QDialog, so other kinds of modal window are only counted.
      if (!FAnswer || !FAnswer(modal)) {
        ++Unexpected;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
          dialog->reject();
      }
    });
    // The timer fires only while an event loop runs, for example the one the modal dialog runs
    // during its exec, so it can answer the very window that blocks the test.
    FTimer.start(10);
  }
  int Seen = 0;
  int Unexpected = 0;

 private:
  std::function<bool(QWidget *)> FAnswer;
  // QPointer turns null when the window is destroyed, so a later window that reuses the same
  // address is not mistaken for the one already answered.
  QPointer<QWidget> FLast;
  QTimer FTimer;
};

struct TRecordedMessage {
  TMsgDialogType Type;
  QString Caption, Text;
  // Holds UnattendedAnswer for the request, the answer an unattended run would take, recorded next
  // to what was asked.
  TModalResult Default;
};

}  // namespace

TEST(DialogPrompts, MessagesGoThroughTheHook)
{
  QList<TRecordedMessage> seen;
  QList<TModalResult> answers{mrYes, mrNo};
  TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
    seen << TRecordedMessage{Request.DlgType, Request.Caption, Request.Text,
                             UnattendedAnswer(Request)};
    // The two Confirm calls use up the queue (mrYes, then mrNo); the three messages after them get
    // mrCancel, which they do not use.
    return answers.isEmpty() ? mrCancel : answers.takeFirst();
  });
  // TModalAnswerer must see nothing: with the hook in place, no window may open.
  TModalAnswerer none;
  TDialogPrompts prompts;
  EXPECT_TRUE(prompts.Confirm(QStringLiteral("Go on?")));
  EXPECT_FALSE(prompts.Confirm(QStringLiteral("Really?")));
  prompts.ShowError(QStringLiteral("a|b"));
  prompts.ShowInfo(QStringLiteral("Done."));
  prompts.ShowDetails(QStringLiteral("Left out:"),
                      {QStringLiteral("x.txt"), QStringLiteral("y.txt")});

  ASSERT_EQ(seen.size(), 5);
  EXPECT_EQ(seen[0].Type, mdtConfirm);
  EXPECT_EQ(seen[0].Text, QStringLiteral("Go on?"));
  EXPECT_EQ(seen[2].Type, mdtError);
  EXPECT_EQ(seen[2].Caption, StandardMsgCaption(mdtError));
  EXPECT_EQ(seen[2].Text, QStringLiteral("a|b"));  // a "|" in the text makes no caption
  EXPECT_EQ(seen[3].Type, mdtInformation);
  // ShowDetails joins the heading, a blank line and one item per line into the text of a single
  // message.
  EXPECT_EQ(seen[4].Text, QStringLiteral("Left out:\n\nx.txt\ny.txt"));
  EXPECT_EQ(none.Seen, 0);
}

TEST(DialogPrompts, OverwriteAnswersThroughTheHook)
{
  const struct {
    TModalResult Result;
    TOverwriteAnswer Answer;
  } cases[] = {{mrYes, oaYes},         {mrNo, oaNo},         {mrYesToAll, oaYesToAll},
               {mrNoToAll, oaNoToAll}, {mrCancel, oaCancel}, {mrOk, oaCancel}};
  TModalAnswerer none;
  TDialogPrompts prompts;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Result);
    TMessageRequest asked;
    // The hook is scoped to one iteration, so each case installs a fresh hook with its own result
    // and replaces the previous one.
    TScopedMessageHook hook([&](const TMessageRequest &Request) -> std::optional<TModalResult> {
      asked = Request;
      return c.Result;
    });
    EXPECT_EQ(prompts.AskOverwrite(QStringLiteral("/t/a.txt"), QStringLiteral("12 bytes")),
              c.Answer);
    EXPECT_TRUE(asked.Text.contains(QStringLiteral("/t/a.txt")));
    EXPECT_TRUE(asked.Text.contains(QStringLiteral("12 bytes")));
    // The question offers five buttons: yes, no, each "to all", and cancel.
    EXPECT_EQ(asked.Buttons.size(), 5);
    // An unattended run keeps the file.
    EXPECT_EQ(UnattendedAnswer(asked), mrNo);
  }
  EXPECT_EQ(none.Seen, 0);
}

TEST(DialogPrompts, OverwriteDialogWithoutHook)
{
  const struct {
    int Button;  // index of the button pressed, -1: Escape
    TOverwriteAnswer Answer;
  } cases[] = {{0, oaYes},     {1, oaYesToAll}, {2, oaNo},
               {3, oaNoToAll}, {4, oaCancel},   {-1, oaCancel}};
  TDialogPrompts prompts;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Button);
    TModalAnswerer answerer([&](QWidget *Modal) {
      auto *dialog = qobject_cast<TOverwriteDialog *>(Modal);
      // Any other modal window is refused here, so TModalAnswerer counts it as Unexpected and
      // rejects it.
      if (!dialog)
        return false;
      EXPECT_TRUE(dialog->stInfo->text().contains(QStringLiteral("/t/b.txt")));
      if (c.Button < 0)
        dialog->reject();
      else
        dialog->Buttons.at(c.Button)->click();
      return true;
    });
    EXPECT_EQ(prompts.AskOverwrite(QStringLiteral("/t/b.txt"), QString()), c.Answer);
    // Each question opens exactly one window.
    EXPECT_EQ(answerer.Seen, 1);
    EXPECT_EQ(answerer.Unexpected, 0);
  }
}

TEST(DialogPrompts, UnattendedMessagesNeverWait)
{
  QStringList log;
  TModalAnswerer none;
  TDialogPrompts prompts;
  prompts.SetUnattended(true);
  prompts.SetLogLineWriter([&](const QString &Line) { log << Line; });
  testing::internal::CaptureStderr();
  prompts.ShowError(QStringLiteral("Disk full"));
  prompts.ShowInfo(QStringLiteral("Two lines\nhere"));
  const std::string err = testing::internal::GetCapturedStderr();
  // Each unattended message becomes one log line, "caption: text", with line breaks in the text
  // kept as they are; the message text also goes to standard error.
  EXPECT_EQ(
      log, (QStringList{StandardMsgCaption(mdtError) + QStringLiteral(": Disk full"),
                        StandardMsgCaption(mdtInformation) + QStringLiteral(": Two lines\nhere")}));
  EXPECT_NE(err.find("Disk full"), std::string::npos);
  EXPECT_EQ(none.Seen, 0);
}

TEST(DialogPrompts, TheInstalledUnattendedHookAnswersToo)
{
  QStringList log;
  TModalAnswerer none;
  const TMessageHook previous =
      InstallUnattendedMessageHook([&](const QString &Line) { log << Line; });
  TDialogPrompts prompts;
  testing::internal::CaptureStderr();
  prompts.ShowError(QStringLiteral("Cannot read"));
  const TOverwriteAnswer answer = prompts.AskOverwrite(QStringLiteral("/t/c"), QString());
  testing::internal::GetCapturedStderr();
  SetMessageHook(previous);
  // The unattended hook answers the overwrite question with no, so the file is kept; the question
  // is also logged, which makes two lines in all.
  EXPECT_EQ(answer, oaNo);
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(log[0].endsWith(QStringLiteral(": Cannot read")));
  EXPECT_EQ(none.Seen, 0);
}

TEST(DialogPrompts, PasswordWithSkipAndKeyMode)
{
  enum TPress { prOk, prSkip, prCancel };
  TDialogPrompts prompts;
  TArchivePassword password("old", 1);
  auto ask = [&](TPress Press, bool Skip, const QString &Typed,
                 QRadioButton *TPasswordDialog::*Mode) {
    TModalAnswerer answerer([&](QWidget *Modal) {
      auto *dialog = qobject_cast<TPasswordDialog *>(Modal);
      if (!dialog)
        return false;
      EXPECT_EQ(dialog->btnSkip->isVisibleTo(dialog), Skip);
      EXPECT_TRUE(dialog->gbEncrypt->isVisibleTo(dialog));
      // The proposal's key mode is preset.
      EXPECT_TRUE(dialog->rbEnc128->isChecked());
      dialog->edtPwd->setText(Typed);
      (dialog->*Mode)->setChecked(true);
      (Press == prOk     ? dialog->OKBtn
       : Press == prSkip ? dialog->btnSkip
                         : dialog->CancelBtn)
          ->click();
      return true;
    });
    const TPasswordAnswer answer = prompts.AskPassword(QStringLiteral("a.zip"), Skip, password);
    EXPECT_EQ(answerer.Unexpected, 0);
    return answer;
  };
  EXPECT_EQ(ask(prCancel, false, QStringLiteral("x"), &TPasswordDialog::rbEnc256), paCancel);
  // Cancel and Skip both leave the password and its key mode untouched.
  EXPECT_EQ(password, TArchivePassword("old", 1));
  EXPECT_EQ(ask(prSkip, true, QStringLiteral("x"), &TPasswordDialog::rbEnc256), paSkip);
  EXPECT_EQ(password, TArchivePassword("old", 1));
  EXPECT_EQ(ask(prOk, true, QStringLiteral("gehe\u00efm"), &TPasswordDialog::rbEnc128), paOk);
  EXPECT_EQ(password, TArchivePassword("gehe\xefm", 1));  // Windows-1252
  // This keeps the key mode at 1, so the rbEnc128 preset checked inside ask still holds; choosing
  // rbEnc256 then stores key mode 3.
  password.SetKeyMode(1);
  EXPECT_EQ(ask(prOk, false, QStringLiteral("p"), &TPasswordDialog::rbEnc256), paOk);
  EXPECT_EQ(password, TArchivePassword("p", 3));
}

TEST(DialogPrompts, CancelInTheStatusWindow)
{
  TDialogPrompts prompts;
  {
    TStatusScope status(&prompts, QStringLiteral("Scanning"));
    TStatusWindow *window = prompts.StatusWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->btnCancel->isVisible());
    status.SetStatus(QStringLiteral("/data"));
    EXPECT_FALSE(status.Cancelled());
    // The press waits in the event queue: only the scan's own polling can handle it.
    QTimer::singleShot(0, window->btnCancel, [window] { window->btnCancel->click(); });
    QElapsedTimer deadline;
    deadline.start();
    bool cancelled = false;
    // The loop polls for at most 30 seconds; each Cancelled call is where the queued click can be
    // handled.
    while (!cancelled && deadline.elapsed() < 30000)
      cancelled = status.Cancelled();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(status.Cancelled());  // it stays
    {
      TStatusScope inner(&prompts, QStringLiteral("Inner"));
      EXPECT_FALSE(inner.Cancelled());  // until the next Begin
    }
    EXPECT_TRUE(window->isVisible());  // the outer scope still shows it
  }
  // The window is hidden once the last scope ends, but it still exists.
  EXPECT_FALSE(prompts.StatusWindow()->isVisible());
}

// Work that cannot be broken off shows its status without Cancel; the next status that may be
// cancelled offers it again.
TEST(DialogPrompts, AStatusThatCannotBeCancelledOffersNoCancel)
{
  TDialogPrompts prompts;
  {
    // The third argument, false, marks the work as not cancellable: the Cancel button is hidden
    // and Cancelled stays false.
    TStatusScope status(&prompts, QStringLiteral("Removing files"), false);
    TStatusWindow *window = prompts.StatusWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->btnCancel->isVisible());
    EXPECT_FALSE(status.Cancelled());
  }
  TStatusScope again(&prompts, QStringLiteral("Scanning"));
  // Cancel comes back for the next scope that may be cancelled.
  EXPECT_TRUE(prompts.StatusWindow()->btnCancel->isVisible());
}

TEST(DialogPrompts, ProgressToCallbackAndBar)
{
  TDialogPrompts prompts;
  QList<int64_t> done;
  prompts.SetProgressCallback([&](int64_t Done, int64_t Total, const QString &Item) {
    done << Done;
    // Only the call with a total of 0 (done 7) differs; the callback receives the raw values,
    // including 400 of 200.
    EXPECT_EQ(Total, Done == 7 ? 0 : 200);
    EXPECT_EQ(Item, QStringLiteral("f"));
  });
  TNewProgressBar bar;
  bar.SetMin(0);
  bar.SetMax(100);
  prompts.SetProgressBar(&bar);
  prompts.ShowProgress(50, 200, QStringLiteral("f"));
  // The bar scales done over total onto its own range: 50 of 200 on 0..100 gives 25.
  EXPECT_EQ(bar.Position(), 25);
  EXPECT_EQ(bar.Style(), npsNormal);
  prompts.ShowProgress(7, 0, QStringLiteral("f"));
  // A total of 0 means the amount is unknown, so the bar switches to its continuous style.
  EXPECT_EQ(bar.Style(), npsContinuous);
  prompts.ShowProgress(400, 200, QStringLiteral("f"));
  // 400 of 200 would be 200 on the bar; it is held at the maximum, 100.
  EXPECT_EQ(bar.Position(), 100);
  EXPECT_EQ(done, (QList<int64_t>{50, 7, 400}));
}
