// One window per settings file. A program's window claims its settings file for as long as it
// runs: an advisory lock on a file in the user's runtime folder, named after the settings file's
// canonical path, and beside it a local socket on which the window listens. A second start on the
// same settings file finds the lock taken, asks the first window through the socket to come
// forward and ends; two windows never write over each other's changes. The lock dies with its
// process, so a crashed window never blocks the next start.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLocalServer;

namespace platform {
class FileLock;
}

class TSettingsClaim : public QObject {
 public:
  ~TSettingsClaim() override;

  // Takes the claim on SettingsFile for this process; a start that asks later calls Raise.
  // Null when another process holds it.
  static std::unique_ptr<TSettingsClaim> Take(const QString &SettingsFile,
                                              std::function<void()> Raise);
  // Asks the process that holds the claim on SettingsFile to bring its window forward; true
  // when it answered that it did.
  static bool AskHolderToRaise(const QString &SettingsFile);
  // The name both use for SettingsFile (the lock file and the socket add their suffixes):
  // the runtime folder and a digest of the file's canonical path.
  static QString InstanceName(const QString &SettingsFile);

 private:
  TSettingsClaim() = default;
  std::unique_ptr<platform::FileLock> FLock;
  QLocalServer *FServer = nullptr;
  std::function<void()> FRaise;
};

// The start-up's part: the claim on SettingsFile for Window (csClaimed: Claim holds it, the start
// goes on), or, when another window of the program has the file open, that window brought
// forward (csRaised) or, when it does not answer, the user told that ProgramName is already open
// with the file (csOpenElsewhere); the start then ends.
enum TClaimResult { csClaimed, csRaised, csOpenElsewhere };
TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               QWidget *Window, std::unique_ptr<TSettingsClaim> &Claim);

// Brings Window forward: shown (also from the background), not minimised, raised and active.
void BringWindowForward(QWidget *Window);
