#include "program/gui/settingsclaim.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/folders.h"
#include "platform/localsocket.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <memory>

namespace {

// The request: "raise <length>\n", then the second start's current folder and its parameters,
// each as the bytes it names (NativeFileName: UTF-8 for text) and ended by a NUL (which no argument or path holds); the answer: "raised\n"
// when the holder does what they ask, else "refused " and why, in UTF-8 on one line; or
// "running\n" when the second start waits for what they ask, and later "exit <code>\n".
const QByteArray RaiseRequest = "raise ";
const QByteArray RaiseAnswer = "raised\n";
const QByteArray RunningAnswer = "running\n";
const QByteArray ExitAnswer = "exit ";
const QByteArray RefusedAnswer = "refused ";
constexpr qsizetype MaxHeaderLength = 32;
// Far above what a command line can hold: a larger request is no start's.
constexpr qsizetype MaxRequestLength = 16 * 1024 * 1024;
// Far above what one line that says why can hold.
constexpr qsizetype MaxAnswerLength = 64 * 1024;
constexpr int RetryPauseMs = 100;
// The folder below the user's runtime, cache or configuration folder that holds the sockets
// (and the locks where a settings file's folder cannot hold them).
const char ClaimFolderName[] = "qy-settings";
// What the lock file holds while its holder listens on no socket (a line with its path else).
const QByteArray NoSocket = "\n";
constexpr qsizetype MaxSocketPathLength = 4096;

QByteArray EncodeRequest(const QStringList &Params, const QString &CurrentDir)
{
  QByteArray body;
  for (const QString &item : QStringList{CurrentDir} + Params)
    body += platform::NativeFileName(item) + '\0';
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
  CurrentDir = platform::NameFromNative(items.takeFirst());
  Params.clear();
  for (const QByteArray &item : items)
    Params << platform::NameFromNative(item);
  return true;
}

// Where the settings file's path leads as every start of this user finds it: links and "." or
// ".." resolved as far as no other account can change them (platform::SettlePath), also while
// the file does not exist yet.
platform::SettledPath SettingsPlace(const QString &SettingsFile)
{
  // Not cleaned: SettlePath decides itself where a ".." may be taken back.
  return platform::SettlePath(MakeAbsolutePath(platform::CurrentFolder(), SettingsFile));
}

}  // namespace

TSettingsClaim::~TSettingsClaim()
{
  if (FServer)
    FServer->close();
  // Gone while the lock is still ours, so that no later start finds a socket nobody answers.
  if (!FSocket.isEmpty())
    platform::RemoveFile(FSocket);
}

QString TSettingsClaim::SocketFolder()
{
  // Only a folder that no other account can write: there nobody else can take the name first,
  // answer in the window's place (and learn a command line) or plant a link.
  for (const QString &base :
       {platform::RuntimeFolder(), platform::CacheFolder(), platform::AppDataFolder()}) {
    if (base.isEmpty())
      continue;
    const QString folder = platform::PrivateFolderBelow(base, QString::fromLatin1(ClaimFolderName));
    if (!folder.isEmpty())
      return folder;
  }
  return QString();
}

QString TSettingsClaim::DigestName(const QString &SettingsFile)
{
  // A short digest keeps the socket's path within the limit of local socket addresses.
  return NameDigest(SettingsPlace(SettingsFile).Path, 24);
}

std::unique_ptr<platform::FileLock> TSettingsClaim::OpenLock(const QString &SettingsFile,
                                                             QString *Path)
{
  // One place for every start of the account on the settings file: a private folder below the
  // cache folder of the account's home as the account database gives it, the lock named after
  // where the settings file's path leads. Nothing of a start's environment counts (a session
  // sets XDG_CACHE_HOME, a scheduler does not; su may keep another HOME), and nothing on the
  // settings file's way: a folder that is made while a window runs (by the user, a sync tool, a
  // log), or a folder others may write, would otherwise send a later start to another lock.
  const QString home = platform::AccountHomeFolder();
  if (home.isEmpty())
    return nullptr;
  const QString folder = platform::PrivateFolderBelow(home + QStringLiteral("/.cache"),
                                                      QString::fromLatin1(ClaimFolderName));
  if (folder.isEmpty())
    return nullptr;
  // Only a plain file of the user that nobody else may write and that has no other name.
  const QString name = folder + u'/' + DigestName(SettingsFile) + QStringLiteral(".lock");
  auto lock = std::make_unique<platform::FileLock>(name);
  if (!lock->IsPrivate())
    return nullptr;
  if (Path)
    *Path = name;
  return lock;
}

QString TSettingsClaim::LockFile(const QString &SettingsFile)
{
  QString path;
  OpenLock(SettingsFile, &path);
  return path;
}

std::unique_ptr<TSettingsClaim> TSettingsClaim::Take(const QString &SettingsFile, TAnswer Answer)
{
  std::unique_ptr<TSettingsClaim> claim(new TSettingsClaim);
  claim->FLock = OpenLock(SettingsFile);
  if (!claim->FLock)
    return claim;  // no place to lock in: nothing to guard with, the start goes on
  if (!claim->FLock->Take(platform::FileLock::Mode::Exclusive, false))
    return nullptr;
  // The lock is ours: what it names is a crashed window's. Until the socket listens it names
  // none, so that a second start waits for it.
  claim->FLock->Replace(QByteArray());
  const QString folder = SocketFolder();
  if (folder.isEmpty()) {
    claim->FLock->Replace(NoSocket);
    return claim;
  }
  // The lock is ours: a socket left by a window that crashed is stale.
  const QString socket = folder + u'/' + DigestName(SettingsFile) + QStringLiteral(".sock");
  platform::RemoveFile(socket);
  claim->FAnswer = std::move(Answer);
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
          // The holder decides at once (what it then does runs later from the event loop), so
          // the second start learns whether its command line is carried out.
          std::function<int()> waited;
          QString refusal = self->FAnswer ? self->FAnswer(params, folder, waited) : QString();
          refusal.replace(u'\n', u' ');
          refusal.replace(u'\r', u' ');
          if (refusal.isEmpty() && waited) {
            // The second start waits on the connection for the exit code.
            QObject::disconnect(peer, &QLocalSocket::readyRead, nullptr, nullptr);
            peer->write(RunningAnswer);
            peer->flush();
            const QPointer<QLocalSocket> guard(peer);
            QTimer::singleShot(0, self, [guard, waited] {
              const int code = waited();
              if (!guard)
                return;
              guard->write(ExitAnswer + QByteArray::number(code) + '\n');
              guard->flush();
              guard->disconnectFromServer();
            });
            return;
          }
          peer->write(refusal.isEmpty()
                          ? RaiseAnswer
                          : RefusedAnswer + refusal.toUtf8().left(MaxAnswerLength) + '\n');
          peer->flush();
        }
        peer->disconnectFromServer();
      });
    }
  });
  // The lock file names the socket for every later start, also one that finds no runtime
  // folder or another one.
  // The socket is made by its path's bytes, and the server takes it over.
  const int listening = platform::ListenAtPath(socket);
  if (listening >= 0 && !claim->FServer->listen(qintptr(listening))) {
    ::close(listening);
    platform::RemoveFile(socket);
  } else if (listening >= 0) {
    claim->FSocket = socket;
  }
  claim->FLock->Replace(claim->FSocket.isEmpty() ? NoSocket
                                                 : platform::NativeFileName(socket) + '\n');
  return claim;
}

std::optional<QString> TSettingsClaim::HandToHolder(const QString &SettingsFile,
                                                    const QStringList &Params,
                                                    const QString &CurrentDir, int WaitMs,
                                                    int *ExitCode)
{
  // The socket the holder named in the lock file, when it is in a private folder of this user
  // (then only this user's window can listen there).
  const std::unique_ptr<platform::FileLock> lock = OpenLock(SettingsFile);
  if (!lock)
    return std::nullopt;
  const QByteArray named = lock->Read(MaxSocketPathLength + 1);
  if (!named.endsWith('\n') || named == NoSocket)
    return std::nullopt;
  const QString path = platform::NameFromNative(named.chopped(1));
  if (named.contains('\0') || !platform::IsPrivateFolder(GetParentDirectory(path)))
    return std::nullopt;
  const int connected = platform::ConnectToPath(path, WaitMs);
  QLocalSocket socket;
  if (connected < 0)
    return std::nullopt;
  if (!socket.setSocketDescriptor(qintptr(connected))) {
    ::close(connected);
    return std::nullopt;
  }
  socket.write(EncodeRequest(Params, CurrentDir));
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(WaitMs))
      return std::nullopt;
  QByteArray answer;
  const QDeadlineTimer deadline(WaitMs);
  while (!answer.endsWith('\n') && answer.size() <= MaxAnswerLength + RefusedAnswer.size() &&
         !deadline.hasExpired() &&
         (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
    answer += socket.read(MaxAnswerLength);
  if (answer.startsWith(RunningAnswer)) {
    // The holder runs what was asked: the exit code comes when it is done, however long that
    // takes; a holder that ends before it says nothing more.
    QByteArray rest = answer.mid(RunningAnswer.size());
    while (!rest.endsWith('\n') && rest.size() <= MaxHeaderLength &&
           (socket.bytesAvailable() > 0 || socket.waitForReadyRead(-1)))
      rest += socket.read(MaxHeaderLength);
    bool number = false;
    const int code = rest.startsWith(ExitAnswer) && rest.endsWith('\n')
                         ? rest.mid(ExitAnswer.size()).chopped(1).toInt(&number)
                         : 0;
    if (!number)
      return QString(_("The open window ended before it finished what was asked."));
    if (ExitCode)
      *ExitCode = code;
    return QString();
  }
  if (answer == RaiseAnswer)
    return QString();
  if (answer.startsWith(RefusedAnswer) && answer.endsWith('\n') &&
      answer.size() > RefusedAnswer.size() + 1)
    return QString::fromUtf8(answer.mid(RefusedAnswer.size()).chopped(1));
  return std::nullopt;
}

TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               const QStringList &Params, QWidget *Window, THandOver HandOver,
                               std::unique_ptr<TSettingsClaim> &Claim, QString &Message, int WaitMs,
                               int *ExitCode)
{
  const QPointer<QWidget> window(Window);
  const auto answer = [window, HandOver, ProgramName](const QStringList &Params,
                                                      const QString &CurrentDir,
                                                      std::function<int()> &Waited) {
    if (!window || StopSignal() != 0)
      return TryFormat(_("%s is ending."), {ProgramName});
    THandOverReply reply = HandOver ? HandOver(Params, CurrentDir) : THandOverReply{};
    // A dialog waits for the user's answer: what the command line asks would run behind it
    // (or change what the dialog is about), and a forced run would wait for nobody knows how long.
    if (reply.Refusal.isEmpty() && (reply.Work || reply.WaitedWork) &&
        QApplication::activeModalWidget())
      reply.Refusal =
          TryFormat(_("%s waits for an answer in a dialog; nothing was done."), {ProgramName});
    // Forward also when it refuses, so that the user sees why.
    if (!reply.StayBehind || !reply.Refusal.isEmpty())
      BringWindowForward(window);
    if (reply.Refusal.isEmpty() && reply.WaitedWork)
      Waited = [window, work = std::move(reply.WaitedWork)] { return window ? work() : 1; };
    else if (reply.Refusal.isEmpty() && reply.Work)
      QTimer::singleShot(0, window, std::move(reply.Work));
    return reply.Refusal;
  };
  // The first window may have taken the lock a moment ago and not listen yet, or may end just
  // now: the lock and the socket are tried in turn for a while.
  const QString currentDir = platform::CurrentFolder();
  const QDeadlineTimer deadline(WaitMs);
  do {
    Claim = TSettingsClaim::Take(SettingsFile, answer);
    if (Claim)
      return csClaimed;
    if (const std::optional<QString> refusal =
            TSettingsClaim::HandToHolder(SettingsFile, Params, currentDir, WaitMs, ExitCode)) {
      Message = *refusal;
      return refusal->isEmpty() ? csRaised : csRefused;
    }
    QThread::msleep(RetryPauseMs);
  } while (!deadline.hasExpired());
  Message =
      TryFormat(_("%s is already open with the settings file %s."), {ProgramName, SettingsFile});
  return csOpenElsewhere;
}

void BringWindowForward(QWidget *Window)
{
  if (Window->isHidden() || Window->isMinimized())
    Window->showNormal();
  Window->raise();
  Window->activateWindow();
}
