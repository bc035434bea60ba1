#include "program/gui/settingsclaim.h"

#include "core/format.h"
#include "core/translation.h"
#include "dialogs/msgdialog.h"
#include "platform/filelock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray RaiseRequest = "raise\n";
const QByteArray RaiseAnswer = "raised\n";
// How long a second start waits for the first window: it may have taken the lock a moment ago
// and not listen yet, or be busy for a while before its event loop reads the request.
constexpr int AnswerWaitMs = 10000;
constexpr int RetryPauseMs = 100;

// The settings file's path as every start names it: links and "." or ".." resolved, also while
// the file does not exist yet (its folder resolved then).
QString CanonicalSettingsPath(const QString &SettingsFile)
{
  const QFileInfo file(SettingsFile);
  const QString canonical = file.canonicalFilePath();
  if (!canonical.isEmpty())
    return canonical;
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath())
                          : folder + u'/' + file.fileName();
}

}  // namespace

TSettingsClaim::~TSettingsClaim()
{
  if (FServer)
    FServer->close();
}

QString TSettingsClaim::InstanceName(const QString &SettingsFile)
{
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty())
    runtime = QDir::tempPath();
  // A short digest keeps the socket's path within the limit of local socket addresses.
  const QByteArray digest =
      QCryptographicHash::hash(QFile::encodeName(CanonicalSettingsPath(SettingsFile)),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(24);
  return runtime + QStringLiteral("/qy-settings-") + QString::fromLatin1(digest);
}

std::unique_ptr<TSettingsClaim> TSettingsClaim::Take(const QString &SettingsFile,
                                                     std::function<void()> Raise)
{
  const QString name = InstanceName(SettingsFile);
  std::unique_ptr<TSettingsClaim> claim(new TSettingsClaim);
  claim->FLock = std::make_unique<platform::FileLock>(name + QStringLiteral(".lock"));
  if (!claim->FLock->IsOpen())
    return claim;  // no runtime folder to lock in: nothing to guard with, the start goes on
  if (!claim->FLock->Take(platform::FileLock::Mode::Exclusive, false))
    return nullptr;
  // The lock is ours: a socket left by a window that crashed is stale.
  const QString socket = name + QStringLiteral(".sock");
  QLocalServer::removeServer(socket);
  claim->FRaise = std::move(Raise);
  claim->FServer = new QLocalServer(claim.get());
  claim->FServer->setSocketOptions(QLocalServer::UserAccessOption);
  TSettingsClaim *self = claim.get();
  QObject::connect(claim->FServer, &QLocalServer::newConnection, claim.get(), [self] {
    while (QLocalSocket *peer = self->FServer->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [self, peer] {
        if (!peer->canReadLine())
          return;
        if (peer->readLine(64) == RaiseRequest && self->FRaise) {
          self->FRaise();
          peer->write(RaiseAnswer);
          peer->flush();
        }
        peer->disconnectFromServer();
      });
    }
  });
  claim->FServer->listen(socket);
  return claim;
}

bool TSettingsClaim::AskHolderToRaise(const QString &SettingsFile)
{
  QLocalSocket socket;
  socket.connectToServer(InstanceName(SettingsFile) + QStringLiteral(".sock"));
  if (!socket.waitForConnected(AnswerWaitMs))
    return false;
  socket.write(RaiseRequest);
  if (!socket.waitForBytesWritten(AnswerWaitMs))
    return false;
  QByteArray answer;
  const QDeadlineTimer deadline(AnswerWaitMs);
  while (!answer.endsWith('\n') && !deadline.hasExpired() &&
         (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
    answer += socket.read(64);
  return answer == RaiseAnswer;
}

TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               QWidget *Window, std::unique_ptr<TSettingsClaim> &Claim)
{
  const QPointer<QWidget> window(Window);
  const auto raise = [window] {
    if (window)
      BringWindowForward(window);
  };
  // The first window may have taken the lock a moment ago and not listen yet, or may end just
  // now: the lock and the socket are tried in turn for a while.
  const QDeadlineTimer deadline(AnswerWaitMs);
  do {
    Claim = TSettingsClaim::Take(SettingsFile, raise);
    if (Claim)
      return csClaimed;
    if (TSettingsClaim::AskHolderToRaise(SettingsFile))
      return csRaised;
    QThread::msleep(RetryPauseMs);
  } while (!deadline.hasExpired());
  ErrorDialog(
      TryFormat(_("%s is already open with the settings file %s."), {ProgramName, SettingsFile}));
  return csOpenElsewhere;
}

void BringWindowForward(QWidget *Window)
{
  if (Window->isHidden() || Window->isMinimized())
    Window->showNormal();
  Window->raise();
  Window->activateWindow();
}
