/*
 * Tests the message layer at three depths: the request that MakeMessageRequest builds (buttons,
 * caption, answers, self-closing time), the wrapper functions as seen by a TScopedMessageHook that
 * answers without any form, and the real TShowMsgDialog driven by TModalDriver actions from inside
 * its event loop. The shared TypeCases table gives, per dialog type and default button, the
 * expected button text, caption and the results of Enter and Escape; both the request test and the
 * form test walk it, so the form has to agree with the request. Hooks are scoped or put back, and
 * an empty TModalDriver makes any form that does appear fail the test. The look tests save a
 * picture of each form to the artefact folder.
 */
#include "dialogs/msgdialog.h"
#include "core/livewait.h"
#include "core/quillory.h"

#include "core/gui/windowutils.h"
#include "modaldriver.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// "text=result" per button, left to right, "*" after the default one.
QString ButtonsText(const QList<TMsgButton> &Buttons)
{
  // Results are printed as numbers so a whole row compares as one string: {"&Yes", 6, default} and
  // {"&No", 7} give "&Yes=6*, &No=7".
  QStringList parts;
  for (const TMsgButton &button : Buttons)
    parts << button.Text + '=' + QString::number(button.Result) + (button.Default ? "*" : "");
  return parts.join(", ");
}

// The same for the visible buttons of a form.
QString FormButtonsText(const TShowMsgDialog &Dialog)
{
  // Only visible buttons count, in the order btLeft, btCenter, btClose, so a hidden button drops
  // out of the text; each result is read back through TShowMsgDialog::ButtonResult rather than
  // taken from the request.
  QList<TMsgButton> buttons;
  for (const QPushButton *button : {Dialog.btLeft, Dialog.btCenter, Dialog.btClose})
    if (button->isVisible())
      buttons.append({button->text(), TShowMsgDialog::ButtonResult(button), 0,
                      button->isDefault()});
  return ButtonsText(buttons);
}

// One row per dialog type and default button; Enter is mrNone where no button is the default, so
// Enter presses nothing.
struct TTypeCase {
  TMsgDialogType Type;
  TMsgDlgBtn DefaultButton;
  const char *Caption;
  const char *Buttons;
  TModalResult Enter;  // mrNone: Enter presses no button
  TModalResult Escape;
};

// A default button the type lacks leaves no default at all (mdtConfirm with mbCancel has no "*"
// and Enter mrNone), while the single Close button of information, warning and error is the
// default whether mbYes or mbCancel is passed.
const TTypeCase TypeCases[] = {
    {mdtInformation, mbYes, "Information", "&Close=2*", mrCancel, mrCancel},
    {mdtWarning, mbYes, "Warning", "&Close=2*", mrCancel, mrCancel},
    {mdtError, mbCancel, "Error", "&Close=2*", mrCancel, mrCancel},
    {mdtConfirm, mbYes, "Confirm", "&Yes=6*, &No=7", mrYes, mrNo},
    {mdtConfirm, mbNo, "Confirm", "&Yes=6, &No=7*", mrNo, mrNo},
    {mdtConfirm, mbCancel, "Confirm", "&Yes=6, &No=7", mrNone, mrNo},
    {mdtConfirmError, mbYes, "Error", "&Yes=1*, Cancel=2", mrOk, mrCancel},
    {mdtConfirmRetry, mbYes, "Error", "&Retry=4, Cancel=2", mrNone, mrCancel},
    {mdtConfirmRetry, mbRetry, "Error", "&Retry=4*, Cancel=2", mrRetry, mrCancel},
    {mdtConfirmCancel, mbYes, "Confirm", "&Yes=6*, Cancel=2", mrYes, mrCancel},
    {mdtConfirmYesNo, mbYes, "Confirm", "&Yes=6*, &No=7, Cancel=2", mrYes, mrCancel},
    {mdtConfirmYesNo, mbNo, "Confirm", "&Yes=6, &No=7*, Cancel=2", mrNo, mrCancel},
    {mdtConfirmRetryClose, mbRetry, "Error", "&Retry=4*, Close &without saving=5, Cancel=2",
     mrRetry, mrCancel},
};

// Enums are printed as numbers; the default button is part of the name because several rows share
// a type.
std::string CaseName(const TTypeCase &Case)
{
  return "type " + std::to_string(Case.Type) + " default " + std::to_string(Case.DefaultButton);
}

}  // namespace

// ---- What a message shows, without the form -------------------------------------------------

TEST(MsgRequest, ButtonsCaptionAndAnswersPerType)
{
  // The request is built directly, with no form; the unattended answer is the Enter result, or the
  // Escape result when Enter presses nothing, so mdtConfirmRetry with mbYes answers mrCancel.
  for (const TTypeCase &c : TypeCases) {
    SCOPED_TRACE(CaseName(c));
    const TMessageRequest r =
        MakeMessageRequest(QPoint(10, 20), "Body", 0, c.Type, c.DefaultButton, dmPrimary);
    EXPECT_EQ(ButtonsText(r.Buttons), c.Buttons);
    EXPECT_EQ(r.Caption, c.Caption);
    EXPECT_EQ(r.Text, "Body");
    EXPECT_EQ(r.DefaultResult(), c.Enter);
    EXPECT_EQ(r.EscapeResult, c.Escape);
    EXPECT_EQ(r.CloseAfterMs, 0);
    EXPECT_EQ(UnattendedAnswer(r), c.Enter != mrNone ? c.Enter : c.Escape);
  }
  // A mdtCustom hint has no buttons at all, and both Escape and the unattended answer are
  // mrCancel.
  const TMessageRequest hint = MakeMessageRequest(DefaultPos, "Tip", 0, mdtCustom, mbYes,
                                                  dmActiveForm);
  EXPECT_TRUE(hint.Buttons.isEmpty());
  EXPECT_EQ(hint.EscapeResult, mrCancel);
  EXPECT_EQ(UnattendedAnswer(hint), mrCancel);
}

TEST(MsgRequest, HintSplitsAtFirstBarAndSelfClosingMessagesAreInformation)
{
  // The caption is the text before the first bar and the text is all after it ("Restore|a|b" keeps
  // "a|b"); an empty part before the bar keeps the type's caption. A positive Delay in seconds
  // becomes CloseAfterMs (5 gives 5000) and, without a bar caption, turns the caption into
  // "Information"; a negative Delay gives 0. A mdtCustom hint closes itself even with Delay 0:
  // 8000 for the 50-character text, 2000 for "Tip|".
  const struct {
    QString Hint;
    TMsgDialogType Type;
    int Delay;
    const char *Caption;
    QString Text;
    int CloseAfterMs;
  } cases[] = {
      {"Restore|Done.", mdtError, 0, "Restore", "Done.", 0},
      {"Restore|a|b", mdtInformation, 0, "Restore", "a|b", 0},
      {"|Done.", mdtWarning, 0, "Warning", "Done.", 0},
      {"No bar at all", mdtConfirmYesNo, 0, "Confirm", "No bar at all", 0},
      {"Disk full", mdtError, 5, "Information", "Disk full", 5000},
      {"Copy|Disk full", mdtError, 5, "Copy", "Disk full", 5000},
      {QString(50, 'x'), mdtCustom, 0, "Information", QString(50, 'x'), 8000},
      {"Tip|", mdtCustom, 0, "Tip", "", 2000},
      {"Tip|Short", mdtCustom, 2, "Tip", "Short", 2000},
      {"Negative delay", mdtInformation, -3, "Information", "Negative delay", 0},
  };
  // Only type, delay and hint vary; default button and monitor stay fixed, since this test checks
  // caption, text and closing time only.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Hint.toStdString());
    const TMessageRequest r =
        MakeMessageRequest(DefaultPos, c.Hint, c.Delay, c.Type, mbYes, dmActiveForm);
    EXPECT_EQ(r.Caption, c.Caption);
    EXPECT_EQ(r.Text, c.Text);
    EXPECT_EQ(r.CloseAfterMs, c.CloseAfterMs);
  }
}

// ---- The wrappers, through the message hook -------------------------------------------------

TEST(MessageWrappers, PassTheirArgumentsToTheMessage)
{
  // Each request the wrappers build is kept; answering mrCancel means no form opens and each
  // wrapper returns at once.
  std::vector<TMessageRequest> seen;
  TScopedMessageHook hook([&](const TMessageRequest &r) -> std::optional<TModalResult> {
    seen.push_back(r);
    return mrCancel;
  });
  // A position unlike DefaultPos, so the "At" variants are seen passing their Pos through.
  const QPoint at(120, 80);
  // The rows fix what each wrapper adds: the plain wrappers use DefaultPos, mbYes and
  // dmActiveForm, ErrorDialog passes its second argument as Delay, and ErrorDialogAt and
  // InfoDialogAt default to mbCancel.
  const struct {
    const char *Name;
    std::function<void()> Call;
    TMsgDialogType Type;
    QPoint Pos;
    int Delay;
    TMsgDlgBtn DefaultButton;
    TDefaultMonitor Monitor;
  } cases[] = {
      {"MessageDialog", [] { MessageDialog("m", mdtCustom); }, mdtCustom, DefaultPos, 0,
       mbYes, dmActiveForm},
      {"ErrorDialog", [] { ErrorDialog("m", 3); }, mdtError, DefaultPos, 3, mbYes,
       dmActiveForm},
      {"ErrorDialogAt", [at] { ErrorDialogAt(at, "m", dmPrimary); }, mdtError, at, 0, mbCancel,
       dmPrimary},
      {"InfoDialog", [] { InfoDialog("m"); }, mdtInformation, DefaultPos, 0, mbYes,
       dmActiveForm},
      {"InfoDialogAt", [at] { InfoDialogAt(at, "m", dmMainForm); }, mdtInformation, at, 0,
       mbCancel, dmMainForm},
      {"ConfirmDialog", [] { ConfirmDialog("m"); }, mdtConfirm, DefaultPos, 0, mbYes,
       dmActiveForm},
      {"ConfirmDialogAt", [at] { ConfirmDialogAt(at, "m", mbNo, dmDesktop); }, mdtConfirm, at, 0,
       mbNo, dmDesktop},
      {"ConfirmRetryDialog", [] { ConfirmRetryDialog("m"); }, mdtConfirmRetry, DefaultPos, 0,
       mbYes, dmActiveForm},
      {"ConfirmYesNoCancel", [at] { ConfirmYesNoCancel(at, "m", mbNo, dmPrimary); },
       mdtConfirmYesNo, at, 0, mbNo, dmPrimary},
  };
  // seen is cleared per row so each call must produce exactly one request; AskedOnPurpose is false
  // because no TAskedOnPurpose scope is open.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    seen.clear();
    c.Call();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].DlgType, c.Type);
    EXPECT_EQ(seen[0].Pos, c.Pos);
    EXPECT_EQ(seen[0].Delay, c.Delay);
    EXPECT_EQ(seen[0].DefaultButton, c.DefaultButton);
    EXPECT_EQ(seen[0].Monitor, c.Monitor);
    EXPECT_EQ(seen[0].Text, "m");
    EXPECT_FALSE(seen[0].AskedOnPurpose);
  }
}

TEST(MessageWrappers, QuestionsAreTrueOnlyForTheirAnswer)
{
  // Captured by reference, so the loop changes the hook's answer without installing a new hook.
  TModalResult answer = mrNone;
  TScopedMessageHook hook([&](const TMessageRequest &) -> std::optional<TModalResult> {
    return answer;
  });
  // Every answer, mrNone included: ConfirmDialog is true only for mrYes and ConfirmRetryDialog
  // only for mrRetry, while ConfirmYesNoCancel and ErrorDialog return the answer unchanged.
  for (const TModalResult a : {mrNone, mrOk, mrCancel, mrRetry, mrYes, mrNo}) {
    SCOPED_TRACE(a);
    answer = a;
    EXPECT_EQ(ConfirmDialog("q"), a == mrYes);
    EXPECT_EQ(ConfirmDialogAt(QPoint(1, 1), "q"), a == mrYes);
    EXPECT_EQ(ConfirmRetryDialog("q"), a == mrRetry);
    EXPECT_EQ(ConfirmYesNoCancel(QPoint(1, 1), "q"), a);
    EXPECT_EQ(ErrorDialog("e"), a);
  }
}

TEST(MessageWrappers, EmptyHintShowsNothing)
{
  int hookCalls = 0;
  // No actions: any form shown fails the test, and Count stays 0 to confirm it.
  TModalDriver driver({});  // no message form may appear
  EXPECT_EQ(InfoDialog(""), mrCancel);  // no hook: no form either
  {
    TScopedMessageHook hook([&](const TMessageRequest &) -> std::optional<TModalResult> {
      ++hookCalls;
      return mrYes;
    });
    // The hook answers mrYes, so a call that reached it would make ConfirmDialog true; false here
    // shows an empty text returns before the hook.
    EXPECT_FALSE(ConfirmDialog(""));
    EXPECT_FALSE(ConfirmRetryDialog(""));
    EXPECT_EQ(ConfirmYesNoCancel(QPoint(1, 1), ""), mrCancel);
    EXPECT_EQ(MessageDialog("", mdtCustom), mrCancel);
  }
  // Neither the hook nor a form was reached by any empty message.
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(driver.Count(), 0);
}

// ---- Unattended runs ------------------------------------------------------------------------

TEST(UnattendedMessages, GoToLogAndStandardErrorAndAreAnsweredAtOnce)
{
  QStringList log;
  // The unattended hook writes each message as one line to this sink and to standard error, and
  // answers without a form.
  TScopedMessageHook hook(MakeUnattendedMessageHook([&](const QString &Line) { log << Line; }));
  TModalDriver driver({});  // no message form may appear

  // gtest's capture must be ended by GetCapturedStderr below, or standard error stays redirected.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ErrorDialog("Copy|Disk full\r\nTry again later"), mrCancel);
  EXPECT_EQ(InfoDialog("Done.", 5), mrCancel);
  // Each question gets the result of its default button: ConfirmDialog defaults to Yes and is
  // true, the mbNo variants give false and mrNo, and a retry question gives false.
  EXPECT_TRUE(ConfirmDialog("Go on?"));
  EXPECT_FALSE(ConfirmDialogAt(QPoint(5, 5), "Overwrite?", mbNo));
  EXPECT_FALSE(ConfirmRetryDialog("Medium missing|Retry?"));  // never an endless retry loop
  EXPECT_EQ(ConfirmYesNoCancel(QPoint(5, 5), "Save?", mbNo), mrNo);
  const std::string err = testing::internal::GetCapturedStderr();

  // Each line is "Caption: Text" with the caption taken as in the request ("Copy" from the bar,
  // "Information" for InfoDialog even with a delay) and "\r\n" turned into "\n"; standard error
  // holds the same lines, each ended by a newline.
  const QStringList expected{"Copy: Disk full\nTry again later", "Information: Done.",
                             "Confirm: Go on?",  "Confirm: Overwrite?",
                             "Medium missing: Retry?",          "Confirm: Save?"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(QString::fromStdString(err), expected.join('\n') + '\n');
  EXPECT_EQ(driver.Count(), 0);
}

TEST(UnattendedMessages, QuestionAskedOnPurposeReachesTheUser)
{
  QStringList log;
  // InstallUnattendedMessageHook hands back the hook it replaced; it is not scoped, so the last
  // line puts the previous one back.
  const TMessageHook previous =
      InstallUnattendedMessageHook([&](const QString &Line) { log << Line; });
  // Clicking btCenter must make ConfirmDialog true, so here btCenter holds the "&Yes" button.
  TModalDriver driver({On<TShowMsgDialog>([](TShowMsgDialog &Dialog) { Dialog.btCenter->click(); })});
  testing::internal::CaptureStderr();
  {
    // While this scope lives, the unattended hook lets a question through to a real form: the
    // driver answers it and nothing is logged.
    TAskedOnPurpose onPurpose;
    EXPECT_TRUE(ConfirmDialog("Shut down now?"));
  }
  EXPECT_EQ(driver.Count(), 1);
  EXPECT_TRUE(log.isEmpty());
  // Once the scope has ended, the hook answers the default Yes itself and logs the line.
  EXPECT_TRUE(ConfirmDialog("Not on purpose"));  // answered by the hook: no form
  EXPECT_EQ(driver.Count(), 1);
  EXPECT_EQ(log, QStringList{"Confirm: Not on purpose"});
  // The captured output is read only to end the capture.
  testing::internal::GetCapturedStderr();
  SetMessageHook(previous);
}

TEST(UnattendedMessages, ShutdownPromptIsAQuestionAskedOnPurpose)
{
  // Nothing here may reach a real session manager.
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qy-test-bus");
  std::vector<TMessageRequest> seen;
  // Answering mrNo declines both prompts, so neither call goes on to log off or restart.
  TScopedMessageHook hook([&](const TMessageRequest &r) -> std::optional<TModalResult> {
    seen.push_back(r);
    return mrNo;
  });
  // InitDialogs comes before the calls so that their prompts arrive at the hook as message
  // requests.
  InitDialogs();
  EXPECT_FALSE(ExitWindowsPrompted("Log off now?", 0, 0));
  EXPECT_FALSE(InitiateShutdown("Restart now?", true, 0));
  // Clears the shutdown confirmation so later tests start without it.
  SetShutdownConfirmation(nullptr);
  // Both prompts are plain confirmations, default Yes, marked as asked on purpose, so an
  // unattended hook would still let them reach the user.
  ASSERT_EQ(seen.size(), 2u);
  for (const TMessageRequest &r : seen) {
    EXPECT_EQ(r.DlgType, mdtConfirm);
    EXPECT_EQ(r.DefaultButton, mbYes);
    EXPECT_TRUE(r.AskedOnPurpose);
  }
  EXPECT_EQ(seen[0].Text, "Log off now?");
  EXPECT_EQ(seen[1].Text, "Restart now?");
}

TEST(UnattendedMessages, PromptsOfTheSharedUnitsGoThroughTheMessageDialog)
{
  TempHome home;
  std::vector<TMessageRequest> seen;
  // Answering mrCancel declines the volume prompt, so the path resolves to vpNotFound.
  TScopedMessageHook hook([&](const TMessageRequest &r) -> std::optional<TModalResult> {
    seen.push_back(r);
    return mrCancel;
  });
  InitDialogs();
  QString path = ":NoSuchVolumeLabel-qy:/data", volume;
  EXPECT_EQ(ResolveVolumePath(path, volume, true), vpNotFound);
  EXPECT_FALSE(ShowHelp("no-such-page-qy.html"));
  // The three setters clear what InitDialogs installed, so later tests start without them.
  SetVolumePromptEvent(nullptr);
  SetErrorMessageEvent(nullptr);
  SetShutdownConfirmation(nullptr);
  // The volume prompt comes first as a retry question naming the label, then the help error with
  // its fixed text.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].DlgType, mdtConfirmRetry);
  EXPECT_TRUE(seen[0].Text.contains("NoSuchVolumeLabel-qy"));
  EXPECT_EQ(seen[1].DlgType, mdtError);
  EXPECT_EQ(seen[1].Text, "Help is not available on this system!");
}

// ---- The form -------------------------------------------------------------------------------

TEST(MsgForm, ComponentsAndKeysPerType)
{
  enum TClose { Enter, Escape, F11, CloseBox };
  // Thirteen rows times four ways to close give 52 form runs, each with its own driver.
  for (const TTypeCase &c : TypeCases) {
    for (const TClose how : {Enter, Escape, F11, CloseBox}) {
      SCOPED_TRACE(CaseName(c) + " close " + std::to_string(how));
      // Set inside the action: Enter should leave the form open only when the type has no default
      // button.
      bool stillOpenAfterEnter = false;
      // The label shows "\n" while MessageText keeps the given "\r\n"; the focus starts on the
      // text rather than on a button, so Enter reaches the default button through the form; Delay
      // 0 leaves the timer off.
      TModalDriver driver({On<TShowMsgDialog>([&](TShowMsgDialog &d) {
        EXPECT_EQ(FormButtonsText(d), c.Buttons);
        EXPECT_EQ(d.windowTitle(), c.Caption);
        EXPECT_EQ(d.stInfo->text(), "Body\ntext");
        EXPECT_EQ(d.MessageText(), "Body\r\ntext");
        EXPECT_TRUE(d.imgIcon->isVisible());
        EXPECT_FALSE(d.imgIcon->pixmap().isNull());
        EXPECT_EQ(d.focusWidget(), d.stInfo);
        EXPECT_FALSE(d.Timer->isActive());
        switch (how) {
          case Enter:
            PressKey(d, Qt::Key_Return);
            stillOpenAfterEnter = d.isVisible();
            // Escape ends a form that Enter left open, so ExecuteMsgDialog still returns.
            if (stillOpenAfterEnter)
              PressKey(d, Qt::Key_Escape);
            break;
          case Escape:
            PressKey(d, Qt::Key_Escape);
            break;
          case F11:
            PressKey(d, Qt::Key_F11);
            break;
          case CloseBox:
            d.close();
            break;
        }
      })});
      // Blocks in the form's event loop until the action closes it.
      const TModalResult result =
          ExecuteMsgDialog(DefaultPos, "Body\r\ntext", 0, c.Type, c.DefaultButton,
                           dmActiveForm);
      EXPECT_EQ(driver.Count(), 1);
      switch (how) {
        case Enter:
          // With no default button, the result is the Escape result pressed after Enter.
          EXPECT_EQ(stillOpenAfterEnter, c.Enter == mrNone);
          EXPECT_EQ(result, c.Enter != mrNone ? c.Enter : c.Escape);
          break;
        case Escape:
          EXPECT_EQ(result, c.Escape);
          break;
        case F11:
        case CloseBox:
          // F11 and the close box both end with mrCancel whatever the type.
          EXPECT_EQ(result, mrCancel);
          break;
      }
      // No form is left registered between runs.
      EXPECT_EQ(CurrentMsgDialog(), nullptr);
    }
  }
}

TEST(MsgForm, EnterPressesTheFocusedButtonAndMnemonicsWork)
{
  {
    // The focused button wins over the default one: keypad Enter on btClose gives "&No" although
    // "&Yes" is the default.
    TModalDriver driver({On<TShowMsgDialog>([](TShowMsgDialog &d) {
      d.btClose->setFocus();
      PressKey(d, Qt::Key_Enter, Qt::KeypadModifier);
    })});
    EXPECT_FALSE(ConfirmDialog("Overwrite?"));  // "&No" has the focus, "&Yes" is the default
  }
  {
    TModalDriver driver({On<TShowMsgDialog>([](TShowMsgDialog &d) {
      // ConfirmRetryDialog defaults to mbYes, which the retry type lacks, so Enter from the text
      // would press nothing; Tab moves to "&Retry" and Return presses it.
      PressKey(d, Qt::Key_Tab);  // from the text to the first button
      EXPECT_EQ(d.focusWidget(), d.btCenter);
      PressKey(d, Qt::Key_Return);
    })});
    EXPECT_TRUE(ConfirmRetryDialog("Medium missing. Retry?"));
  }
  {
    TModalDriver driver({On<TShowMsgDialog>([](TShowMsgDialog &d) {
      // The Alt mnemonic is matched only in the active window, hence the wait before the key.
      d.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
      PressKey(d, Qt::Key_N, Qt::AltModifier);  // "&No"
    })});
    // Alt+N picks "&No" although Yes is the default.
    EXPECT_EQ(ConfirmYesNoCancel(QPoint(30, 30), "Save?"), mrNo);
  }
}

TEST(MsgForm, ErrorWithDelayClosesItselfUnderTheInformationCaption)
{
  // A delayed error closes itself under "Information" with its one Close button; one second of
  // delay gives a timer of 1000 ms.
  TModalDriver driver({On<TShowMsgDialog>([](TShowMsgDialog &d) {
    EXPECT_EQ(d.windowTitle(), "Information");
    EXPECT_TRUE(d.imgIcon->isVisible());
    EXPECT_EQ(FormButtonsText(d), "&Close=2*");
    EXPECT_TRUE(d.RunTimer());
    EXPECT_TRUE(d.Timer->isActive());
    EXPECT_EQ(d.Timer->interval(), 1000);
  })});
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(ErrorDialog("Disk full", 1), mrCancel);
  // At least about the one-second delay, well under five seconds, allowing for a slow machine.
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(driver.Count(), 1);
}

TEST(MsgForm, SelfClosingMessagesCloseOnAnyKey)
{
  // Rows cover the hint box (mdtCustom, no icon, no buttons) and a delayed information message;
  // the interval comes from the text or the delay: 8000 for the 50-character hint, 3800 for
  // "Tip|Focused control", 30000 for a delay of 30.
  const struct {
    QString Hint;
    TMsgDialogType Type;
    int Delay;
    Qt::Key Key;
    int Interval;
  } cases[] = {
      {QString(50, 'h'), mdtCustom, 0, Qt::Key_A, 8000},     // the hint box
      {"Tip|Focused control", mdtCustom, 0, Qt::Key_Shift, 3800},
      {"Saved.", mdtInformation, 30, Qt::Key_Space, 30000},  // a key a button would take
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Hint.toStdString());
    TModalDriver driver({On<TShowMsgDialog>([&](TShowMsgDialog &d) {
      EXPECT_EQ(d.Timer->interval(), c.Interval);
      EXPECT_TRUE(d.Timer->isActive());
      if (c.Type == mdtCustom) {
        EXPECT_FALSE(d.imgIcon->isVisible());
        EXPECT_EQ(FormButtonsText(d), "");
      }
      // With a button focused, keys such as Space that a button would take still have to close the
      // form.
      d.btClose->setFocus();
      PressKey(d, c.Key);
    })});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ExecuteMsgDialog(DefaultPos, c.Hint, c.Delay, c.Type, mbYes, dmActiveForm),
              mrCancel);
    // Shorter than every interval, so the key closed the form, not its timer.
    EXPECT_LT(clock.elapsed(), 3000);
  }
}

TEST(MsgForm, SecondMessageIsShownAfterTheFirst)
{
  QStringList shown;
  QPointer<TShowMsgDialog> first;
  bool firstOpenWhenSecondShown = true;
  // -1 is no result, so a call that never returned would show.
  TModalResult second = -1, third = -1;
  const TModalDriver::TAction answer = On<TShowMsgDialog>([&](TShowMsgDialog &d) {
    shown << d.MessageText();
    // The first form schedules two more messages while it is open, then closes itself after 60 ms
    // with Escape.
    if (shown.size() == 1) {
      first = &d;
      // Two more messages arrive (as from timers) while the first one is open.
      QTimer::singleShot(0, [&] { second = ErrorDialog("second"); });
      QTimer::singleShot(10, [&] { third = ConfirmYesNoCancel(QPoint(5, 5), "third"); });
      QTimer::singleShot(60, &d, [&d] { PressKey(d, Qt::Key_Escape); });
    } else {
      // Ands over the later forms; the expected false shows each later message was shown only once
      // the first had closed.
      firstOpenWhenSecondShown = firstOpenWhenSecondShown && first && first->isVisible();
      PressKey(d, Qt::Key_Return);
    }
  });
  // The same action answers all three forms, telling them apart by how many were seen.
  TModalDriver driver({answer, answer, answer});  // the first message and the two after it
  EXPECT_EQ(InfoDialog("first"), mrCancel);
  EXPECT_EQ(shown.size(), 3);
  EXPECT_EQ(shown.value(0), "first");
  EXPECT_TRUE(shown.contains("second"));
  EXPECT_TRUE(shown.contains("third"));
  EXPECT_FALSE(firstOpenWhenSecondShown);
  // Return on the error gives mrCancel; on the question it gives mrYes, the default of
  // ConfirmYesNoCancel when none is passed.
  EXPECT_EQ(second, mrCancel);
  EXPECT_EQ(third, mrYes);
  EXPECT_EQ(CurrentMsgDialog(), nullptr);
}

// ---- The look of the form -------------------------------------------------------------------

namespace {

// The visible parts of a form, by name, in client coordinates.
QList<QPair<QString, QRect>> VisibleParts(const TShowMsgDialog &d)
{
  // stInfo is left out because it sits inside sbInfo; it is checked separately against the scroll
  // area's viewport.
  QList<QPair<QString, QRect>> parts;
  for (const QWidget *w : std::initializer_list<const QWidget *>{
           d.imgIcon, d.sbInfo, d.btLeft, d.btCenter, d.btClose})
    if (w->isVisible())
      parts.append({w->objectName(), w->geometry()});
  return parts;
}

void CheckNothingCutOrOverlapping(const TShowMsgDialog &d)
{
  const QList<QPair<QString, QRect>> parts = VisibleParts(d);
  // Each part must lie inside the form and no two may overlap; j starts after i so each pair is
  // checked once.
  for (int i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(d.rect().contains(parts[i].second))
        << parts[i].first.toStdString() << " leaves the form";
    for (int j = i + 1; j < parts.size(); ++j)
      EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
          << parts[i].first.toStdString() << " overlaps " << parts[j].first.toStdString();
  }
  // A button narrower than its size hint would cut its caption.
  for (const QPushButton *b : {d.btLeft, d.btCenter, d.btClose}) {
    if (b->isVisible()) {
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
    }
  }
  // The text: every line as wide as the view at most, all of it in view or a scroll bar to
  // reach the rest.
  const QLabel &text = *d.stInfo;
  // The label must fit the viewport's width and get at least its hinted height.
  const QSize view = d.sbInfo->viewport()->size();
  EXPECT_GE(view.width(), text.sizeHint().width());
  EXPECT_GE(text.height(), text.sizeHint().height());
  // A visible scroll bar must be needed and must reach the last line: its maximum equals label
  // height minus view height.
  if (d.sbInfo->verticalScrollBar()->isVisible()) {
    EXPECT_GT(text.sizeHint().height(), view.height());
    EXPECT_EQ(d.sbInfo->verticalScrollBar()->maximum(), text.height() - view.height());
  } else {
    EXPECT_GE(view.height(), text.sizeHint().height());
  }
  // The window stays on its screen.
  const QRect area = d.screen()->availableGeometry();
  // The whole frame stays within the usable area of the form's screen.
  EXPECT_TRUE(area.contains(d.geometry())) << "form " << d.geometry().width() << "x"
                                           << d.geometry().height();
}

}  // namespace

TEST(MsgFormLook, EveryTypeAndTextSizeFitsAndIsSavedAsPicture)
{
  // 120 lines, far more than fit, to force the scroll bar.
  QStringList lines;
  for (int i = 1; i <= 120; ++i)
    lines << QString("Line %1 of a long list of files that could not be copied").arg(i);
  // One line of 30 nested folders, to test how a long line is laid out.
  const QString longPath =
      "/home/user/" + QStringList(QList<QString>(30, "deeply-nested-folder")).join('/');
  const struct {
    const char *Name;
    TMsgDialogType Type;
    QString Hint;
  } cases[] = {
      {"information", mdtInformation, "Restore|All 12 files were restored."},
      {"warning", mdtWarning, "The destination folder is almost full."},
      {"error", mdtError, "Error reading archive:\r\n/home/user/backup/archive.zip"},
      {"confirm", mdtConfirm, "Overwrite the existing file?"},
      {"confirm-error", mdtConfirmError, "Could not open the file. Go on?"},
      {"confirm-retry", mdtConfirmRetry, "The medium is missing. Retry?"},
      {"confirm-cancel", mdtConfirmCancel, "Delete the selected entries?"},
      {"confirm-yes-no", mdtConfirmYesNo, "Save?"},
      {"hint", mdtCustom, "Destination|The folder the files are restored to"},
      {"hint-short", mdtCustom, "Name"},
      {"long-line", mdtError, "Cannot create " + longPath},
      {"long-word", mdtWarning, QString(400, 'w')},
      {"many-lines", mdtError, "Copy errors|" + lines.join("\r\n")},
  };
  // Pictures go to msg-<Name>.png in the artefact folder.
  const QString folder = QStringLiteral(QY_ARTEFACT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TModalDriver driver({On<TShowMsgDialog>([&](TShowMsgDialog &d) {
      CheckNothingCutOrOverlapping(d);
      if (c.Type == mdtConfirmYesNo) {
        EXPECT_GE(d.width(), 2 * TShowMsgDialog::InfoTop + TShowMsgDialog::InfoLeft + 87 + 87 +
                                 112);
      }
      EXPECT_TRUE(d.grab().save(folder + "/msg-" + c.Name + ".png"));
      // Closes the form once it has been checked and saved.
      d.done(mrCancel);
    })});
    ExecuteMsgDialog(DefaultPos, c.Hint, 0, c.Type, mbYes, dmActiveForm);
    EXPECT_EQ(driver.Count(), 1);
  }
}

// A message that asks nothing, shown by a handler while work waits below it (a run waits for its
// worker and the user pressed Quit), does not hold the work up: the wait ends while the message is
// still open, and the message stays until it is closed.
TEST(MessageWhileWorkWaits, AMessageThatAsksNothingDoesNotStopTheWork)
{
  // Set when the message is on screen, standing for the work's end that WaitLive waits for.
  bool workDone = false;
  QPointer<TShowMsgDialog> shown;
  // The handler: a message box while the wait runs.
  QTimer::singleShot(
      0, [&] { InfoDialog("A backup is running. Please wait until it has finished."); });
  // The work's end comes once the message is on the screen.
  QTimer watch;
  // Polls every 5 ms for the message form as the active modal and then marks the work done.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto *form = qobject_cast<TShowMsgDialog *>(QApplication::activeModalWidget())) {
      shown = form;
      workDone = true;
    }
  });
  watch.start(5);
  // Only a wait that never ends without the fix is ended here, by closing the message.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (shown)
      shown->close();
  });
  guard.start(10000);
  // Expected to return once workDone is true, while the InfoDialog it started is still open.
  WaitLive([&] { return workDone; }, {}, 5);
  ASSERT_TRUE(shown);
  // A visible form shows that the wait ended before the guard closed the message.
  EXPECT_TRUE(shown->isVisible()) << "the work waited until the message was closed";
  EXPECT_EQ(shown->MessageText(), "A backup is running. Please wait until it has finished.");
  // Closed by the user, the form is freed.
  shown->close();
  // Closing the form deletes it, which nulls the QPointer within ten seconds.
  EXPECT_TRUE(ProcessEventsUntil([&] { return shown.isNull(); }, 10000));
}
