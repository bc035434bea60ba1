#include "program/recordingprompts.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Confirm takes true, then false from its queue, then the default set by SetDefaultConfirm. The
// overwrite queue holds one answer and no default was set, so the second AskOverwrite gives
// oaCancel.
TEST(RecordingPrompts, AnswersFromTheQueuesThenTheDefaults)
{
  TRecordingPrompts prompts;
  prompts.QueueConfirm(true);
  prompts.QueueConfirm(false);
  prompts.SetDefaultConfirm(true);
  prompts.QueueOverwrite(oaYesToAll);
  EXPECT_TRUE(prompts.Confirm(QStringLiteral("one?")));
  EXPECT_FALSE(prompts.Confirm(QStringLiteral("two?")));
  EXPECT_TRUE(prompts.Confirm(QStringLiteral("three?")));
  EXPECT_EQ(prompts.AskOverwrite(QStringLiteral("/t/a"), QStringLiteral("1 KB")), oaYesToAll);
  EXPECT_EQ(prompts.AskOverwrite(QStringLiteral("/t/b"), QString()), oaCancel);

  // Texts collects the Text of every call of one kind in call order, including the third confirm,
  // which the default answered.
  EXPECT_EQ(prompts.Texts(pkConfirm), (QStringList{QStringLiteral("one?"), QStringLiteral("two?"),
                                                   QStringLiteral("three?")}));
  const QList<TPromptCall> overwrites = prompts.CallsOf(pkOverwrite);
  ASSERT_EQ(overwrites.size(), 2);
  EXPECT_EQ(overwrites[0].Text, QStringLiteral("/t/a"));
  EXPECT_EQ(overwrites[0].Details, QStringLiteral("1 KB"));
  // Answer holds what the call returned, so the second confirm shows false.
  EXPECT_EQ(prompts.CallsOf(pkConfirm)[1].Answer, false);
}

TEST(RecordingPrompts, PasswordAnswers)
{
  TRecordingPrompts prompts;
  prompts.QueuePassword(paOk, TArchivePassword("secret", 3));
  prompts.QueuePassword(paSkip);
  prompts.QueuePassword(paSkip);  // asked without Skip: a cancel

  TArchivePassword password("last", 1);
  // Only a paOk answer replaces the caller's password; skips and cancels leave it as it was.
  EXPECT_EQ(prompts.AskPassword(QStringLiteral("a.zip"), true, password), paOk);
  EXPECT_EQ(password, TArchivePassword("secret", 3));
  EXPECT_EQ(prompts.AskPassword(QStringLiteral("b.zip"), true, password), paSkip);
  EXPECT_EQ(password, TArchivePassword("secret", 3));  // only OK changes it
  EXPECT_EQ(prompts.AskPassword(QStringLiteral("c.zip"), false, password), paCancel);
  // The queue is empty and no default is set, so the answer is paCancel.
  EXPECT_EQ(prompts.AskPassword(QStringLiteral("d.zip"), false, password), paCancel);  // default
  // A default of OK with an empty password makes the next call succeed and clear the caller's
  // password.
  prompts.SetDefaultPassword(paOk, TArchivePassword(QByteArray()));
  EXPECT_EQ(prompts.AskPassword(QStringLiteral("e.zip"), false, password), paOk);
  EXPECT_TRUE(password.IsEmpty());

  const QList<TPromptCall> calls = prompts.CallsOf(pkPassword);
  ASSERT_EQ(calls.size(), 5);
  EXPECT_EQ(calls[0].Text, QStringLiteral("a.zip"));
  EXPECT_TRUE(calls[0].Skip);
  EXPECT_EQ(calls[0].KeyMode, 1);  // the proposal's mode
  EXPECT_FALSE(calls[2].Skip);
  // The record keeps the password passed in, and by the second call that was the one set by the
  // first OK answer, so the mode is 3 where the first call's was 1.
  EXPECT_EQ(calls[1].KeyMode, 3);
}

TEST(RecordingPrompts, RecordsEveryCallInOrder)
{
  TRecordingPrompts prompts;
  prompts.ShowError(QStringLiteral("bad"));
  prompts.ShowInfo(QStringLiteral("done"));
  prompts.ShowDetails(QStringLiteral("left out"), {QStringLiteral("a"), QStringLiteral("b")});
  prompts.ShowProgress(5, 10, QStringLiteral("x.txt"));
  {
    // The scope's constructor records pkBeginStatus and its destructor records pkEndStatus. Each
    // Cancelled check is recorded as pkStatusCancelled, which is why that kind appears in the
    // expected list below.
    TStatusScope status(&prompts, QStringLiteral("Scanning"));
    EXPECT_TRUE(prompts.StatusOpen());
    status.SetStatus(QStringLiteral("folder"));
    status.SetInfo(QStringLiteral("3 files"));
    EXPECT_FALSE(status.Cancelled());
  }
  EXPECT_FALSE(prompts.StatusOpen());
  EXPECT_EQ(prompts.Kinds(),
            (QList<TPromptKind>{pkError, pkInfo, pkDetails, pkProgress, pkBeginStatus, pkSetStatus,
                                pkSetStatusInfo, pkStatusCancelled, pkEndStatus}));
  // The call at index 2 is ShowDetails, whose list is kept in DetailList.
  EXPECT_EQ(prompts.Calls()[2].DetailList, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  // ShowProgress keeps its two counts in Done and Total.
  EXPECT_EQ(prompts.Calls()[3].Done, 5);
  EXPECT_EQ(prompts.Calls()[3].Total, 10);
  EXPECT_EQ(prompts.Calls()[4].Text, QStringLiteral("Scanning"));
  EXPECT_EQ(prompts.Count(pkInfo), 1);
  // ClearRecord empties the list that Calls returns.
  prompts.ClearRecord();
  EXPECT_TRUE(prompts.Calls().isEmpty());
}

TEST(RecordingPrompts, CancelStaysUntilTheNextStatus)
{
  TRecordingPrompts prompts;
  // With 2, the first check of a status answers false and the second and later ones answer true,
  // until a new status begins and the count starts again.
  prompts.CancelStatusAt(2);
  try {
    TStatusScope status(&prompts, QStringLiteral("one"));
    EXPECT_FALSE(status.Cancelled());
    EXPECT_TRUE(status.Cancelled());
    EXPECT_TRUE(status.Cancelled());
    // The throw shows that the scope ends its status while the stack unwinds.
    throw std::runtime_error("stop");
  } catch (const std::runtime_error &) {
  }
  EXPECT_FALSE(prompts.StatusOpen());  // the scope ended it on the way out
  TStatusScope status(&prompts, QStringLiteral("two"));
  EXPECT_FALSE(status.Cancelled());
  EXPECT_TRUE(status.Cancelled());
}

TEST(RecordingPrompts, NoPromptsAreNeverCancelled)
{
  // With no prompts object, the scope records nothing and never reports a cancel.
  TStatusScope status(nullptr, QStringLiteral("none"));
  status.SetStatus(QStringLiteral("x"));
  EXPECT_FALSE(status.Cancelled());
}

TEST(RecordingPrompts, ChoicesFoldersAndAccountPasswordsFromTheScript)
{
  TRecordingPrompts prompts;
  // The second argument is the value written into the caller's option flag; 5 points past the two
  // buttons, so that choice gives -1.
  prompts.QueueChoice(1, false);
  prompts.QueueChoice(5);  // no such button: Cancel
  prompts.QueueFolder(true, QStringLiteral("/picked"));
  prompts.QueueAccountPassword(true, QStringLiteral("pw"));

  bool option = true;
  const QStringList buttons = {QStringLiteral("Other"), QStringLiteral("Continue")};
  // The queued index 1 is returned and the option flag is set to the queued false.
  EXPECT_EQ(prompts.Choose("T", "text", buttons, 1, "clear", option), 1);
  EXPECT_FALSE(option);
  option = true;
  EXPECT_EQ(prompts.Choose("T", "again", buttons, 0, "clear", option), -1);
  EXPECT_TRUE(option);  // a cancelled choice leaves the box alone
  // With an empty choice queue, Choose gives -1.
  EXPECT_EQ(prompts.Choose("T", "empty queue", buttons, 0, QString(), option), -1);

  QString folder = QStringLiteral("/start");
  EXPECT_TRUE(prompts.SelectFolder("Pick", "/root", folder));
  EXPECT_EQ(folder, QStringLiteral("/picked"));
  // An empty folder queue answers false and leaves the folder as it was.
  EXPECT_FALSE(prompts.SelectFolder("Pick", QString(), folder));  // queue empty: cancelled
  EXPECT_EQ(folder, QStringLiteral("/picked"));

  QString password;
  EXPECT_TRUE(prompts.AskAccountPassword("Title", "Password of ann", password));
  EXPECT_EQ(password, QStringLiteral("pw"));
  EXPECT_FALSE(prompts.AskAccountPassword("Title", "again", password));

  EXPECT_EQ(prompts.Texts(pkChoose), QStringList({"text", "again", "empty queue"}));
  EXPECT_EQ(prompts.CallsOf(pkChoose)[0].Buttons, buttons);
  // The recorded Text of SelectFolder is the folder passed in at call time, not the title.
  EXPECT_EQ(prompts.CallsOf(pkSelectFolder)[0].Text, QStringLiteral("/start"));
  // An empty account-password queue answers false, as the second call above shows; both calls are
  // recorded.
  EXPECT_EQ(prompts.Texts(pkAccountPassword), QStringList({"Password of ann", "again"}));
}
