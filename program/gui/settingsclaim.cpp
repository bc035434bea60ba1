#include "program/gui/settingsclaim.h"

#include "core/format.h"
#include "core/translation.h"
#include "dialogs/msgdialog.h"
#include "platform/filelock.h"
#include "platform/filenames.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// The request: "raise <length>\n", then the second start's current folder and its parameters,
// each in UTF-8 and ended by a NUL (which no argument or path holds); the answer: "raised\n".
const QByteArray RaiseRequest = "raise ";
const QByteArray RaiseAnswer = "raised\n";
constexpr qsizetype MaxHeaderLength = 32;
// Far above what a command line can hold: a larger request is no start's.
constexpr qsizetype MaxRequestLength = 16 * 1024 * 1024;
constexpr int RetryPauseMs = 100;
// How often a command line waiting for a dialog of the window looks again.
constexpr int DialogPollMs = 250;

QByteArray EncodeRequest(const QStringList &Params, const QString &CurrentDir)
{
  QByteArray body;
  for (const QString &item : QStringList{CurrentDir} + Params)
    body += item.toUtf8() + '\0';
  return RaiseRequest + QByteArray::number(body.size()) + '\n' + body;
}

// Reads the request from the start of Buffer: false while it is incomplete, Bad set when it
// can never be one.
bool DecodeRequest(const QByteArray &Buffer, QStringList &Params, QString &CurrentDir, bool &Bad)
{
  const qsizetype end = Buffer.indexOf('\n');
  Bad = !Buffer.startsWith(RaiseRequest.left(Buffer.size())) ||
        (end < 0 && Buffer.size() > MaxHeaderLength);
  if (Bad || end < 0)
    return false;
  bool number = false;
  const qsizetype length = Buffer.mid(RaiseRequest.size(), end - RaiseRequest.size()).toLongLong(&number);
  Bad = !Buffer.startsWith(RaiseRequest) || !number || length < 1 || length > MaxRequestLength;
  if (Bad || Buffer.size() - end - 1 < length)
    return false;
  const QByteArray body = Buffer.mid(end + 1, length);
  Bad = Buffer.size() - end - 1 > length || !body.endsWith('\0');
  if (Bad)
    return false;
  QList<QByteArray> items = body.chopped(1).split('\0');
  CurrentDir = QString::fromUtf8(items.takeFirst());
  Params.clear();
  for (const QByteArray &item : items)
    Params << QString::fromUtf8(item);
  return true;
}

// Hands a command line to Window's program once no dialog is open (what it opens would otherwise
// change under the dialog), then brings the window forward.
void HandOverWhenFree(const QPointer<QWidget> &Window, const THandOver &HandOver,
                      const QStringList &Params, const QString &CurrentDir)
{
  if (!Window)
    return;
  if (QApplication::activeModalWidget()) {
    QTimer::singleShot(DialogPollMs, Window, [=] {
      HandOverWhenFree(Window, HandOver, Params, CurrentDir);
    });
    return;
  }
  if (HandOver)
    HandOver(Params, CurrentDir);
  if (Window)
    BringWindowForward(Window);
}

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
      QCryptographicHash::hash(platform::NativeFileName(CanonicalSettingsPath(SettingsFile)),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(24);
  return runtime + QStringLiteral("/qy-settings-") + QString::fromLatin1(digest);
}

std::unique_ptr<TSettingsClaim> TSettingsClaim::Take(const QString &SettingsFile, THandOver Raise)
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
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [self, peer, buffer] {
        *buffer += peer->readAll();
        QStringList params;
        QString folder;
        bool bad = false;
        if (!DecodeRequest(*buffer, params, folder, bad) && !bad)
          return;
        if (!bad) {
          // Answered first: what the program opens may ask the user, and the second start
          // does not wait for that.
          peer->write(RaiseAnswer);
          peer->flush();
          if (self->FRaise)
            QMetaObject::invokeMethod(
                self, [self, params, folder] { self->FRaise(params, folder); },
                Qt::QueuedConnection);
        }
        peer->disconnectFromServer();
      });
    }
  });
  claim->FServer->listen(socket);
  return claim;
}

bool TSettingsClaim::AskHolderToRaise(const QString &SettingsFile, const QStringList &Params,
                                      const QString &CurrentDir, int WaitMs)
{
  QLocalSocket socket;
  socket.connectToServer(InstanceName(SettingsFile) + QStringLiteral(".sock"));
  if (!socket.waitForConnected(WaitMs))
    return false;
  socket.write(EncodeRequest(Params, CurrentDir));
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(WaitMs))
      return false;
  QByteArray answer;
  const QDeadlineTimer deadline(WaitMs);
  while (!answer.endsWith('\n') && !deadline.hasExpired() &&
         (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
    answer += socket.read(64);
  return answer == RaiseAnswer;
}

TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               const QStringList &Params, QWidget *Window, THandOver HandOver,
                               std::unique_ptr<TSettingsClaim> &Claim, int WaitMs)
{
  const QPointer<QWidget> window(Window);
  const auto raise = [window, HandOver](const QStringList &Params, const QString &CurrentDir) {
    // Forward at once, so that a dialog the command line waits for is seen.
    if (window)
      BringWindowForward(window);
    HandOverWhenFree(window, HandOver, Params, CurrentDir);
  };
  // The first window may have taken the lock a moment ago and not listen yet, or may end just
  // now: the lock and the socket are tried in turn for a while.
  const QString currentDir = QDir::currentPath();
  const QDeadlineTimer deadline(WaitMs);
  do {
    Claim = TSettingsClaim::Take(SettingsFile, raise);
    if (Claim)
      return csClaimed;
    if (TSettingsClaim::AskHolderToRaise(SettingsFile, Params, currentDir, WaitMs))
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
