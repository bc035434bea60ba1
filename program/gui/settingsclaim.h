// One window per settings file. A program's window claims its settings file for as long as it
// runs: an advisory lock on a file in the user's runtime folder, named after the settings file's
// canonical path, and beside it a local socket on which the window listens. A second start on the
// same settings file finds the lock taken, hands its command line to the first window through the
// socket (which opens what it names and comes forward) and ends; two windows never write over
// each other's changes. The lock dies with its
// process, so a crashed window never blocks the next start.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLocalServer;

namespace platform {
class FileLock;
}

// A second start's command line as it reaches the first window: its parameters (the arguments
// after the program's name) and the folder it was started in (where relative names are).
using THandOver = std::function<void(const QStringList &Params, const QString &CurrentDir)>;

class TSettingsClaim : public QObject {
 public:
  ~TSettingsClaim() override;

  // Takes the claim on SettingsFile for this process; a start that asks later calls Raise with
  // its command line. Null when another process holds it.
  static std::unique_ptr<TSettingsClaim> Take(const QString &SettingsFile, THandOver Raise);
  // Hands Params and CurrentDir to the process that holds the claim on SettingsFile, which
  // brings its window forward; true when it answered that it did. WaitMs bounds each wait for
  // the holder.
  static bool AskHolderToRaise(const QString &SettingsFile, const QStringList &Params,
                               const QString &CurrentDir, int WaitMs = DefaultWaitMs);
  // How long a second start waits for the first window: it may have taken the lock a moment
  // ago and not listen yet, or be busy for a while before its event loop reads the request.
  static constexpr int DefaultWaitMs = 10000;
  // The name both use for SettingsFile (the lock file and the socket add their suffixes):
  // the runtime folder and a digest of the file's canonical path.
  static QString InstanceName(const QString &SettingsFile);

 private:
  TSettingsClaim() = default;
  std::unique_ptr<platform::FileLock> FLock;
  QLocalServer *FServer = nullptr;
  THandOver FRaise;
};

// The start-up's part: the claim on SettingsFile for Window (csClaimed: Claim holds it, the start
// goes on; a later start's command line goes to HandOver, then Window comes forward), or, when
// another window of the program has the file open, Params and the current folder handed to
// that window (csRaised) or, when it does not answer within WaitMs, the user told that
// ProgramName is already open with the file (csOpenElsewhere); the start then ends. A command
// line that comes while a dialog of the window is open waits for the dialog to close.
enum TClaimResult { csClaimed, csRaised, csOpenElsewhere };
TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               const QStringList &Params, QWidget *Window, THandOver HandOver,
                               std::unique_ptr<TSettingsClaim> &Claim,
                               int WaitMs = TSettingsClaim::DefaultWaitMs);

// Brings Window forward: shown (also from the background), not minimised, raised and active.
void BringWindowForward(QWidget *Window);
