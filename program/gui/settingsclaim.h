// One window per settings file. A program's window claims its settings file for as long as it
// runs: an advisory lock on a lock file whose place depends only on the settings file and the
// account, never on a start's environment (a desktop session, a scheduler, su, ssh: none of their
// variables counts). The places, in the order a start tries them: a private folder below the
// cache folder of the account's home as the account database gives it; beside the settings file
// where its folder is the account's and nobody else may change it; a private folder in the
// account's runtime folder (/run/user/<id>); the account's private folder /tmp/qy-settings-<id>.
// The lock is named after where the settings file's path leads. A start looks for a lock held in
// any of the places before it takes the first that serves, and looks again afterwards, so that
// starts meet one claim also when a place changed while the window ran (a folder made, a home
// made writable) or whatever another account puts beside a file in a folder others may write. A
// lock file is used only when it is a plain file of the user that nobody else may write and that
// has no other name (no hard link to another of the user's files), never through a link. A start
// that finds no place at all says so and goes on as without the rule. The lock file is removed
// when its claim ends (a start that opened it meanwhile sees, once it has the lock, that the
// file is no longer at the name, and opens it anew), and the lock dies with its process, so a
// crashed window never blocks the next start.
//
// The window listens on a local socket in a private folder of the user (the runtime folder when
// the session has one, else the cache or configuration folder, else the account's runtime
// folder or its folder in /tmp) and names that socket in the lock file. A second start on the
// same settings file finds the lock taken, reads the socket's path (taken only when it lies in a
// private folder of the account) and hands its command line to the first window through it; the
// window does what the command line asks, as a start with it would, or answers why it cannot. A
// second start that waits for a busy window says so. Two windows never write over each other's
// changes.
//
// Root never runs a window on another account's files (a settings file of another account, or
// the HOME of another account, as sudo that keeps HOME gives it): such a start hands its command
// line to that account's window, or refuses with one line, and makes nothing in the account's
// folders.
//
// The lock file holds the socket's path and a line break ("\n" alone: the window listens on
// none; empty: it is about to listen). On the socket, the second start sends "raise <length>\n"
// and then its current folder and its parameters, each in UTF-8 and ended by a NUL; the window
// answers "raised\n" when it does what they ask, else "refused " and why, in UTF-8 on one line
// ("unseen " in place of "refused " from a holder that runs where no display is: nobody sees it,
// so the second start tells the user itself).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <sys/types.h>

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
  // place for the lock file: the start goes on as without the rule.
  static std::unique_ptr<TSettingsClaim> Take(const QString &SettingsFile, TAnswer Answer);
  // Takes the claim as Take does, without answering yet: a start that asks meanwhile waits for
  // Listen (the program's window is made once the claim is taken).
  static std::unique_ptr<TSettingsClaim> TakeUnanswered(const QString &SettingsFile);
  // Listens for later starts, which get what Answer says (once; nothing for a claim that guards
  // nothing). Unseen: the holder runs where nobody sees it (no display), and says so with each
  // refusal.
  void Listen(TAnswer Answer, bool Unseen = false);
  // Hands Params and CurrentDir to the process that holds the claim on SettingsFile: nothing
  // when it did not answer (WaitMs bounds each wait for it), else its answer (empty: it does
  // what they ask; else why it does not). When the holder runs what they ask while this start
  // waits, the wait has no bound and ExitCode (when given) receives the run's exit code.
  // Waiting (when given) is called once when the holder has not answered within WaitNoticeMs;
  // Running (when given) when the holder runs what they ask while this start waits. Unseen (when
  // given) tells whether a refusal came from a holder that nobody sees.
  static std::optional<QString> HandToHolder(const QString &SettingsFile, const QStringList &Params,
                                             const QString &CurrentDir, int WaitMs = DefaultWaitMs,
                                             int *ExitCode = nullptr,
                                             const std::function<void()> &Waiting = {},
                                             const std::function<void()> &Running = {},
                                             bool *Unseen = nullptr);
  // How long a second start waits for the first window: it may have taken the lock a moment
  // ago and not listen yet, or be busy for a while before its event loop reads the request.
  static constexpr int DefaultWaitMs = 10000;
  // How long a second start waits for the first window before it says that it waits.
  static constexpr int WaitNoticeMs = 1000;
  // False for a claim that guards nothing: no place of the account could hold its lock.
  bool Guards() const { return FLock != nullptr; }
  // For a start as root: the account whose files the start would write, when it is not root's:
  // the owner of SettingsFile (of the nearest folder above it while it is missing), else the
  // owner of HOME or of the base folders the environment names (sudo that keeps the user's
  // HOME): platform::OtherAccountOfPlace. Nothing for a start that is not root's.
  static std::optional<uid_t> OtherAccount(const QString &SettingsFile);
  // True when a window of the account Account holds the claim on SettingsFile now.
  static bool HeldBy(const QString &SettingsFile, uid_t Account);
  // The lock file of SettingsFile as a start finds it: the one a window holds, else the one a
  // start would take now (made when missing); empty when the user has no place for one.
  static QString LockFile(const QString &SettingsFile);
  // The private folder the sockets are kept in (made when missing); empty when there is none.
  static QString SocketFolder();

 private:
  TSettingsClaim() = default;
  // The name of SettingsFile's socket and lock: a digest of where its path leads.
  static QString DigestName(const QString &SettingsFile);
  std::unique_ptr<platform::FileLock> FLock;
  QString FLockFile;      // the lock file's path while the claim holds it
  QString FSettingsFile;  // the file claimed
  QLocalServer *FServer = nullptr;
  QString FSocket;  // the socket's path while it listens
  TAnswer FAnswer;
  bool FUnseen = false;
};

// The start-up's part: the claim on SettingsFile for Window (csClaimed: Claim holds it, the start
// goes on; a later start's command line goes to HandOver, and Window comes forward unless the
// reply says otherwise), or, when another window of the program has the file open, Params and the
// current folder handed to that window: it does what they ask (csRaised), or answers why it
// cannot (csRefused; a window with an open dialog never takes a command line that asks for
// work), or does not answer within WaitMs (csOpenElsewhere; at once when it listens nowhere). The
// start then ends; Message holds the line that tells why when it did not hand over. A start as
// root on another account's files never claims: it hands over to that account's window or is
// refused (csRefused, RootRefusal). csClaimed with a Message: no place could hold the claim, the
// start runs without it and Message says so. Without a Window the claim answers nobody yet: the
// start makes its window and then lets the claim listen (HandOverAnswer). Say (when given)
// receives the line that tells that the start waits for a window that does not answer yet
// (once), and the one that tells that it waits while the window runs what was asked. ExitCode
// (when given) receives the exit code of a handed-over WaitedWork (0 otherwise); Unseen (when
// given) whether a refusal came from a window that nobody sees (one that runs where no display
// is), so that this start tells the user itself.
enum TClaimResult { csClaimed, csRaised, csRefused, csOpenElsewhere };
TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               const QStringList &Params, QWidget *Window, THandOver HandOver,
                               std::unique_ptr<TSettingsClaim> &Claim, QString &Message,
                               int WaitMs = TSettingsClaim::DefaultWaitMs, int *ExitCode = nullptr,
                               const std::function<void(const QString &)> &Say = {},
                               bool *Unseen = nullptr);

// What the open window Window of the program ProgramName answers a second start: what HandOver
// decides (see ClaimSettingsFile).
TSettingsClaim::TAnswer HandOverAnswer(const QString &ProgramName, QWidget *Window,
                                       THandOver HandOver);

// The line that refuses a start as root on another account's files (TSettingsClaim::OtherAccount)
// when no window of that account takes its command line; empty for every other start.
QString RootRefusal(const QString &ProgramName, const QString &SettingsFile);

// Brings Window forward: shown (also from the background), not minimised, raised and active.
void BringWindowForward(QWidget *Window);
