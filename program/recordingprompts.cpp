/*
 * Implements the test TPrompts declared in recordingprompts.h. Each question first appends a
 * TPromptCall through Record, then takes its answer from the front of that kind's queue. When the
 * queue is empty it falls back to the kind's default, or to a fixed cancel for the kinds that have
 * no default setter. The Queue... and SetDefault... routines must run before the code under test
 * asks. CallsOf, Count, Texts and Kinds only filter FCalls, which holds the calls in the order
 * they came.
 */
#include "program/recordingprompts.h"

#include <algorithm>

void TRecordingPrompts::QueuePassword(TPasswordAnswer Answer, const TArchivePassword &Password)
{
  FPasswords.enqueue({Answer, Password});
}

void TRecordingPrompts::QueueConfirm(bool Answer) { FConfirms.enqueue(Answer); }

void TRecordingPrompts::QueueOverwrite(TOverwriteAnswer Answer) { FOverwrites.enqueue(Answer); }

void TRecordingPrompts::SetDefaultPassword(TPasswordAnswer Answer, const TArchivePassword &Password)
{
  FDefaultPassword = {Answer, Password};
}

QList<TPromptCall> TRecordingPrompts::CallsOf(TPromptKind Kind) const
{
  QList<TPromptCall> result;
  for (const TPromptCall &call : FCalls)
    if (call.Kind == Kind)
      result << call;
  return result;
}

qsizetype TRecordingPrompts::Count(TPromptKind Kind) const
{
  return std::count_if(FCalls.cbegin(), FCalls.cend(),
                       [Kind](const TPromptCall &Call) { return Call.Kind == Kind; });
}

QStringList TRecordingPrompts::Texts(TPromptKind Kind) const
{
  QStringList result;
  for (const TPromptCall &call : FCalls)
    if (call.Kind == Kind)
      result << call.Text;
  return result;
}

QList<TPromptKind> TRecordingPrompts::Kinds() const
{
  QList<TPromptKind> result;
  for (const TPromptCall &call : FCalls)
    result << call.Kind;
  return result;
}

// The call is appended first and a reference to the stored element is returned, so callers fill
// kind-specific fields afterwards. That reference is used only before the next append to FCalls.
TPromptCall &TRecordingPrompts::Record(TPromptKind Kind, const QString &Text)
{
  TPromptCall call;
  call.Kind = Kind;
  call.Text = Text;
  FCalls << call;
  return FCalls.last();
}

TPasswordAnswer TRecordingPrompts::AskPassword(const QString &Prompt, bool Skip,
                                               TArchivePassword &Password)
{
  TPromptCall &call = Record(pkPassword, Prompt);
  call.Skip = Skip;
  // The key mode is read before Password can be overwritten, so it is the proposal's mode.
  call.KeyMode = Password.KeyMode();
  // With nothing queued this answers with FDefaultPassword, which is paCancel unless
  // SetDefaultPassword changed it.
  const TPasswordReply reply = FPasswords.isEmpty() ? FDefaultPassword : FPasswords.dequeue();
  // A Skip answer to a question that offers no Skip button is a cancel, as the dialog gives.
  const TPasswordAnswer answer = reply.Answer == paSkip && !Skip ? paCancel : reply.Answer;
  // Password is written only on paOk, so after a cancel or skip the caller's proposal comes back
  // unchanged.
  if (answer == paOk)
    Password = reply.Password;
  return answer;
}

bool TRecordingPrompts::Confirm(const QString &Question, TConfirmDefault Default)
{
  TPromptCall &call = Record(pkConfirm, Question);
  call.Default = Default;
  // The answer is kept on the call so a test can check what each question received.
  call.Answer = FConfirms.isEmpty() ? FDefaultConfirm : FConfirms.dequeue();
  return call.Answer;
}

TRetryAnswer TRecordingPrompts::AskRetry(const QString &Text)
{
  TPromptCall &call = Record(pkRetry, Text);
  // No default setter exists for retries, so an empty queue always answers raCancel. Choice stores
  // the enum as an int.
  const TRetryAnswer answer = FRetries.isEmpty() ? raCancel : FRetries.dequeue();
  call.Choice = answer;
  return answer;
}

TOverwriteAnswer TRecordingPrompts::AskOverwrite(const QString &Target, const QString &Details)
{
  Record(pkOverwrite, Target).Details = Details;
  return FOverwrites.isEmpty() ? FDefaultOverwrite : FOverwrites.dequeue();
}

void TRecordingPrompts::ShowError(const QString &Text) { Record(pkError, Text); }

void TRecordingPrompts::ShowInfo(const QString &Text) { Record(pkInfo, Text); }

void TRecordingPrompts::ShowDetails(const QString &Text, const QStringList &Details)
{
  Record(pkDetails, Text).DetailList = Details;
}

void TRecordingPrompts::BeginStatus(const QString &Title)
{
  Record(pkBeginStatus, Title);
  // BeginStatus resets the question count, so CancelStatusAt counts from each new window.
  ++FStatusDepth;
  FCancelQuestions = 0;
}

void TRecordingPrompts::SetStatus(const QString &Text) { Record(pkSetStatus, Text); }

void TRecordingPrompts::SetStatusInfo(const QString &Text) { Record(pkSetStatusInfo, Text); }

bool TRecordingPrompts::StatusCancelled()
{
  ++FCancelQuestions;
  TPromptCall &call = Record(pkStatusCancelled, QString());
  // For example, with CancelStatusAt(2) the first question gives 1 >= 2, false, and the second and
  // every later one give true until the next BeginStatus. With FCancelAt 0 the answer is always
  // false.
  call.Answer = FCancelAt > 0 && FCancelQuestions >= FCancelAt;
  return call.Answer;
}

void TRecordingPrompts::EndStatus()
{
  Record(pkEndStatus, QString());
  // This guard keeps an EndStatus without a matching BeginStatus from driving the depth below
  // zero.
  if (FStatusDepth > 0)
    --FStatusDepth;
}

void TRecordingPrompts::ShowProgress(int64_t Done, int64_t Total, const QString &Item)
{
  TPromptCall &call = Record(pkProgress, Item);
  call.Done = Done;
  call.Total = Total;
}

void TRecordingPrompts::QueueAccountPassword(bool Ok, const QString &Password)
{
  FAccountPasswords.enqueue({Ok, Password});
}

void TRecordingPrompts::QueueChoice(int Answer, std::optional<bool> Option)
{
  FChoices.enqueue({Answer, Option});
}

void TRecordingPrompts::QueueFolder(bool Ok, const QString &Folder)
{
  FFolders.enqueue({Ok, Folder});
}

bool TRecordingPrompts::AskAccountPassword(const QString &Title, const QString &Prompt,
                                           QString &Password)
{
  Record(pkAccountPassword, Prompt).Title = Title;
  // An empty queue counts as a cancel and leaves Password untouched.
  const auto reply = FAccountPasswords.isEmpty() ? std::pair<bool, QString>(false, QString())
                                                 : FAccountPasswords.dequeue();
  if (reply.first)
    Password = reply.second;
  return reply.first;
}

int TRecordingPrompts::Choose(const QString &Title, const QString &Text,
                              const QStringList &Buttons, int Focus, const QString &OptionText,
                              bool &Option)
{
  TPromptCall &call = Record(pkChoose, Text);
  call.Focus = Focus;
  call.Title = Title;
  call.Buttons = Buttons;
  call.Option = OptionText;
  const auto reply = FChoices.isEmpty() ? std::pair<int, std::optional<bool>>(-1, std::nullopt)
                                        : FChoices.dequeue();
  // An index outside Buttons becomes -1 (Cancel); for instance, a queued 2 with two buttons
  // answers -1.
  call.Choice = reply.first >= 0 && reply.first < Buttons.size() ? reply.first : -1;
  // The option box changes only when a button is chosen and a state was queued; otherwise it keeps
  // the caller's proposal.
  if (call.Choice >= 0 && reply.second)
    Option = *reply.second;
  return call.Choice;
}

bool TRecordingPrompts::SelectFolder(const QString &Title, const QString &Root, QString &Folder)
{
  // Text records the starting folder as passed in, and Details records Root.
  TPromptCall &call = Record(pkSelectFolder, Folder);
  call.Title = Title;
  call.Details = Root;
  const auto reply = FFolders.isEmpty() ? std::pair<bool, QString>(false, QString())
                                        : FFolders.dequeue();
  if (reply.first)
    Folder = reply.second;
  return reply.first;
}
