// One window per settings file. A program's window claims its settings file for as long as it
// runs: an advisory lock on a file in a private folder of the user (the runtime folder, else the
// cache or configuration folder; never a folder that other accounts can write), named after the
// settings file's canonical path, and beside it a local socket on which the window listens. A
// second start on the same settings file finds the lock taken and hands its command line to the
// first window through the socket; the window does what the command line asks, as a start with
// it would, or answers why it cannot. Two windows never write over each other's changes. The
// lock dies with its process, so a crashed window never blocks the next start.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace platform {
class FileLock;
}

// What an open window does with a second start's command line: its parameters (the arguments
// after the program's name) and the folder it was started in (where relative names are).
struct THandOverReply {
  // Why the window cannot do what the command line asks, in one line; empty: it does it.
  QString Refusal;
  // What the command line asks, run from the event loop once the second start has its answer
  // (it may ask the user and take long); empty: the window only comes forward.
  std::function<void()> Work;
  // In place of Work: what the command line asks, run from the event loop while the second
  // start waits for it; the second start then ends with the exit code it returns (a forced run
  // whose caller, such as a script, needs its result).
  std::function<int()> WaitedWork;
  // The window does not come forward (the command line sends the program to the background).
  bool StayBehind = false;
};
// Decides at once, without asking the user and without changing anything.
using THandOver =
    std::function<THandOverReply(const QStringList &Params, const QString &CurrentDir)>;

class TSettingsClaim : public QObject {
 public:
  // Answers a second start's command line: empty when the holder does what it asks, else why not.
  // Waited, when the answer sets it, runs from the event loop while the second start waits for
  // its exit code.
  using TAnswer = std::function<QString(const QStringList &Params, const QString &CurrentDir,
                                        std::function<int()> &Waited)>;

  ~TSettingsClaim() override;

  // Takes the claim on SettingsFile for this process; a start that asks later gets what Answer
  // says. Null when another process holds it. A claim that guards nothing when the user has no
  // private folder to keep it in: the start goes on as without the rule.
  static std::unique_ptr<TSettingsClaim> Take(const QString &SettingsFile, TAnswer Answer);
  // Hands Params and CurrentDir to the process that holds the claim on SettingsFile: nothing
  // when it did not answer (WaitMs bounds each wait for it), else its answer (empty: it does
  // what they ask; else why it does not). When the holder runs what they ask while this start
  // waits, the wait has no bound and ExitCode (when given) receives the run's exit code.
  static std::optional<QString> HandToHolder(const QString &SettingsFile, const QStringList &Params,
                                             const QString &CurrentDir, int WaitMs = DefaultWaitMs,
                                             int *ExitCode = nullptr);
  // How long a second start waits for the first window: it may have taken the lock a moment
  // ago and not listen yet, or be busy for a while before its event loop reads the request.
  static constexpr int DefaultWaitMs = 10000;
  // The name both use for SettingsFile (the lock file and the socket add their suffixes): a
  // private folder of the user and a digest of the file's canonical path. Empty when the user
  // has no private folder for it.
  static QString InstanceName(const QString &SettingsFile);
  // The private folder the claims are kept in (made when missing); empty when there is none.
  static QString ClaimFolder();

 private:
  TSettingsClaim() = default;
  std::unique_ptr<platform::FileLock> FLock;
  QLocalServer *FServer = nullptr;
  TAnswer FAnswer;
};

// The start-up's part: the claim on SettingsFile for Window (csClaimed: Claim holds it, the start
// goes on; a later start's command line goes to HandOver, and Window comes forward unless the
// reply says otherwise), or, when another window of the program has the file open, Params and the
// current folder handed to that window: it does what they ask (csRaised), or answers why it
// cannot (csRefused; a window with an open dialog never takes a command line that asks for
// work), or does not answer within WaitMs (csOpenElsewhere). The start then ends; Message holds
// the line that tells why when it did not hand over. ExitCode (when given) receives the exit code
// of a handed-over WaitedWork (0 otherwise).
enum TClaimResult { csClaimed, csRaised, csRefused, csOpenElsewhere };
TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               const QStringList &Params, QWidget *Window, THandOver HandOver,
                               std::unique_ptr<TSettingsClaim> &Claim, QString &Message,
                               int WaitMs = TSettingsClaim::DefaultWaitMs, int *ExitCode = nullptr);

// Brings Window forward: shown (also from the background), not minimised, raised and active.
void BringWindowForward(QWidget *Window);
