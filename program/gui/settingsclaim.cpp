#include "program/gui/settingsclaim.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/stoprequest.h"
#include "core/translation.h"
#include "platform/accounts.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/folders.h"
#include "platform/localsocket.h"
#include "program/gui/nodisplay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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
// A refusal of a holder that nobody sees (no display): the second start tells the user.
const QByteArray UnseenAnswer = "unseen ";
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

// Where the settings file's path leads as every start of the account Account finds it: links
// and "." or ".." resolved as far as no other account can change them (platform::SettlePath),
// also while the file does not exist yet.
platform::SettledPath SettingsPlace(const QString &SettingsFile, uid_t Account)
{
  // Not cleaned: SettlePath decides itself where a ".." may be taken back.
  return platform::SettlePath(MakeAbsolutePath(platform::CurrentFolder(), SettingsFile), Account);
}

// The folder of the account's sessions (logind's), found by the account's id alone: a start from
// a scheduler or su that has no XDG_RUNTIME_DIR finds it as well as one from the desktop.
QString AccountRuntimeFolder(uid_t Account)
{
  return QStringLiteral("/run/user/") + QString::number(Account);
}

// The account's own folder of the system's temporary area (never $TMPDIR: a scheduler has
// another), taken only while it is the account's private folder.
QString AccountTempClaimFolder(uid_t Account)
{
  return QStringLiteral("/tmp/") + QString::fromLatin1(ClaimFolderName) + u'-' +
         QString::number(Account);
}

// True when Folder is a real folder (not a link) that no account but Account may write
// (platform::OthersMayWrite): a place where nobody else can put, remove or replace a lock file.
bool WrittenByAccountAlone(const QString &Folder, uid_t Account)
{
  platform::FileStatus status;
  return platform::StatusOf(Folder, status, false) && S_ISDIR(status.Mode) &&
         !platform::OthersMayWrite(Folder, Account);
}

// One place a claim's lock file may be kept in.
struct TClaimPlace {
  QString File;  // the lock file
  // The place may hold a lock now: its folder is there and private to the account (where a
  // holder may keep its lock even when the place would no longer serve a new start).
  bool There = false;
  // Makes the folder where it is missing (never a missing home): false when the place cannot
  // serve a new claim.
  std::function<bool()> Make;
};

// The places a claim of the account Account on SettingsFile may be kept in, in the order a start
// tries them (each the same for every start of the account, whatever its environment):
//   1. <the account's home from the account database>/.cache/qy-settings/<digest>.lock;
//   2. beside the settings file, ".<name>.lock", where its folder is the account's and no one else
//      may change it or where the file's path leads;
//   3. <the account's runtime folder>/qy-settings/<digest>.lock;
//   4. /tmp/qy-settings-<account's id>/<digest>.lock (never $TMPDIR: a scheduler has another).
std::vector<TClaimPlace> ClaimPlaces(const QString &SettingsFile, uid_t Account)
{
  const platform::SettledPath place = SettingsPlace(SettingsFile, Account);
  const QString lockName = NameDigest(place.Path, 24) + QStringLiteral(".lock");
  const QString claimFolder = QString::fromLatin1(ClaimFolderName);
  std::vector<TClaimPlace> places;
  const auto add = [&places, &lockName, Account](const QString &Folder,
                                                 std::function<bool()> Make) {
    places.push_back(
        {Folder + u'/' + lockName, WrittenByAccountAlone(Folder, Account), std::move(Make)});
  };
  const QString home = platform::AccountHomeFolder(Account);
  if (!home.isEmpty())
    add(home + QStringLiteral("/.cache/") + claimFolder, [home, claimFolder] {
      platform::FileStatus status;
      return platform::StatusOf(home, status) && S_ISDIR(status.Mode) &&
             !platform::PrivateFolderBelow(home + QStringLiteral("/.cache"), claimFolder).isEmpty();
    });
  const qsizetype slash = place.Path.lastIndexOf(u'/');
  const QString settingsFolder = slash > 0 ? place.Path.left(slash) : QString();
  const bool besideServes =
      place.Settled &&
      WrittenByAccountAlone(settingsFolder.isEmpty() ? QStringLiteral("/") : settingsFolder,
                            Account);
  if (besideServes)
    places.push_back({settingsFolder + QStringLiteral("/.") + place.Path.mid(slash + 1) +
                          QStringLiteral(".lock"),
                      true, [] { return true; }});
  const QString runtime = AccountRuntimeFolder(Account);
  add(runtime + u'/' + claimFolder, [runtime, claimFolder, Account] {
    return WrittenByAccountAlone(runtime, Account) &&
           !platform::PrivateFolderAt(runtime + u'/' + claimFolder).isEmpty();
  });
  const QString temp = AccountTempClaimFolder(Account);
  add(temp, [temp] { return !platform::PrivateFolderAt(temp).isEmpty(); });
  return places;
}

// The lock file among the places that are there that a process holds now (a plain file of the
// account Account that no one else may write); empty when none. Nothing is made.
QString HeldClaimPlace(const std::vector<TClaimPlace> &Places, uid_t Account,
                       const QString &Except = QString())
{
  for (const TClaimPlace &place : Places) {
    if (!place.There || place.File == Except)
      continue;
    const platform::FileLock lock(place.File, false);
    if (lock.IsPrivate(Account) && lock.HeldElsewhere())
      return place.File;
  }
  return QString();
}

// True when the window that holds the claim of the account Account on SettingsFile listens on no
// socket (it found no private folder for one): it can take no command line, and waiting for it
// is in vain.
bool HolderListensNowhere(const QString &SettingsFile, uid_t Account)
{
  const QString held = HeldClaimPlace(ClaimPlaces(SettingsFile, Account), Account);
  if (held.isEmpty())
    return false;
  const platform::FileLock lock(held, false);
  return lock.IsPrivate(Account) && lock.Read(NoSocket.size() + 1) == NoSocket;
}

}  // namespace

TSettingsClaim::~TSettingsClaim()
{
  if (FServer)
    FServer->close();
  // Gone while the lock is still ours, so that no later start finds a socket nobody answers.
  if (!FSocket.isEmpty())
    platform::RemoveFile(FSocket);
  // The lock file goes with the claim (a start that opened it meanwhile opens it anew), so that
  // lock files do not pile up beside settings files and in the claim's folders.
  if (FLock)
    FLock->RemoveAndClose(FLockFile);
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
  // No home that can hold it (a service account's, a home that is missing or read-only): the
  // account's runtime folder or its folder of the temporary area.
  const uid_t account = ::geteuid();
  if (const QString runtime = AccountRuntimeFolder(account);
      platform::IsPrivateFolder(runtime, account))
    if (const QString folder =
            platform::PrivateFolderAt(runtime + u'/' + QString::fromLatin1(ClaimFolderName));
        !folder.isEmpty())
      return folder;
  return platform::PrivateFolderAt(AccountTempClaimFolder(account));
}

QString TSettingsClaim::DigestName(const QString &SettingsFile)
{
  // A short digest keeps the socket's path within the limit of local socket addresses.
  return NameDigest(SettingsPlace(SettingsFile, ::geteuid()).Path, 24);
}

QString TSettingsClaim::LockFile(const QString &SettingsFile)
{
  const std::vector<TClaimPlace> places = ClaimPlaces(SettingsFile, ::geteuid());
  const QString held = HeldClaimPlace(places, ::geteuid());
  if (!held.isEmpty())
    return held;
  for (const TClaimPlace &place : places)
    if (place.Make() && platform::FileLock(place.File).IsPrivate())
      return place.File;
  return QString();
}

std::optional<uid_t> TSettingsClaim::OtherAccount(const QString &SettingsFile)
{
  return platform::OtherAccountOfPlace(MakeAbsolutePath(platform::CurrentFolder(), SettingsFile));
}

bool TSettingsClaim::HeldBy(const QString &SettingsFile, uid_t Account)
{
  return !HeldClaimPlace(ClaimPlaces(SettingsFile, Account), Account).isEmpty();
}

std::unique_ptr<TSettingsClaim> TSettingsClaim::Take(const QString &SettingsFile, TAnswer Answer)
{
  std::unique_ptr<TSettingsClaim> claim = TakeUnanswered(SettingsFile);
  if (claim)
    claim->Listen(std::move(Answer));
  return claim;
}

std::unique_ptr<TSettingsClaim> TSettingsClaim::TakeUnanswered(const QString &SettingsFile)
{
  const uid_t account = ::geteuid();
  // A window of the account holds the claim in one of its places (also one that would not serve
  // this start: its folder may have changed since the window took it).
  const std::vector<TClaimPlace> places = ClaimPlaces(SettingsFile, account);
  if (!HeldClaimPlace(places, account).isEmpty())
    return nullptr;
  std::unique_ptr<TSettingsClaim> claim(new TSettingsClaim);
  claim->FSettingsFile = SettingsFile;
  for (const TClaimPlace &place : places) {
    if (!place.Make())
      continue;
    // Take and verify: a holder that ends removes the lock file, so a lock taken on a file that
    // is no longer at the name guards nothing, and the file is opened anew.
    constexpr int MaxReopenings = 8;
    for (int n = 0; n < MaxReopenings && !claim->FLock; ++n) {
      auto lock = std::make_unique<platform::FileLock>(place.File);
      // Only a plain file of the user that nobody else may write and that has no other name.
      if (!lock->IsPrivate())
        break;
      if (!lock->Take(platform::FileLock::Mode::Exclusive, false))
        return nullptr;
      if (lock->IsAt(place.File)) {
        claim->FLock = std::move(lock);
        claim->FLockFile = place.File;
      }
    }
    if (claim->FLock)
      break;
  }
  if (!claim->FLock)
    return claim;  // no place to lock in: nothing to guard with (the caller says so)
  // Another start that at the same moment found another place first: the claim is the other's
  // (and when both gave way, the next try decides).
  if (!HeldClaimPlace(ClaimPlaces(SettingsFile, account), account, claim->FLockFile).isEmpty()) {
    claim->FLock->RemoveAndClose(claim->FLockFile);
    claim->FLock.reset();
    return nullptr;
  }
  // The lock is ours: what it names is a crashed window's. Until the socket listens it names
  // none, so that a second start waits for it.
  claim->FLock->Replace(QByteArray());
  return claim;
}

void TSettingsClaim::Listen(TAnswer Answer, bool Unseen)
{
  if (!FLock || FServer || !FLock->Read(1).isEmpty())
    return;
  const QString folder = SocketFolder();
  if (folder.isEmpty()) {
    FLock->Replace(NoSocket);
    return;
  }
  // The lock is ours: a socket left by a window that crashed is stale.
  const QString socket = folder + u'/' + DigestName(FSettingsFile) + QStringLiteral(".sock");
  platform::RemoveFile(socket);
  FAnswer = std::move(Answer);
  FUnseen = Unseen;
  FServer = new QLocalServer(this);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  TSettingsClaim *self = this;
  QObject::connect(FServer, &QLocalServer::newConnection, this, [self] {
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
          peer->write(refusal.isEmpty() ? RaiseAnswer
                                        : (self->FUnseen ? UnseenAnswer : RefusedAnswer) +
                                              refusal.toUtf8().left(MaxAnswerLength) + '\n');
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
  if (listening >= 0 && !FServer->listen(qintptr(listening))) {
    ::close(listening);
    platform::RemoveFile(socket);
  } else if (listening >= 0) {
    FSocket = socket;
  }
  FLock->Replace(FSocket.isEmpty() ? NoSocket : platform::NativeFileName(socket) + '\n');
}

std::optional<QString> TSettingsClaim::HandToHolder(const QString &SettingsFile,
                                                    const QStringList &Params,
                                                    const QString &CurrentDir, int WaitMs,
                                                    int *ExitCode,
                                                    const std::function<void()> &Waiting,
                                                    const std::function<void()> &Running,
                                                    bool *Unseen)
{
  if (Unseen)
    *Unseen = false;
  // The socket the holder named in its lock file, when it is in a private folder of the account
  // that holds the claim (then only that account's window can listen there): this user's, or
  // for root on another account's settings file, that account's.
  const uid_t account = OtherAccount(SettingsFile).value_or(::geteuid());
  const QString held = HeldClaimPlace(ClaimPlaces(SettingsFile, account), account);
  if (held.isEmpty())
    return std::nullopt;
  const platform::FileLock lock(held, false);
  const QByteArray named = lock.IsPrivate(account) ? lock.Read(MaxSocketPathLength + 1) : QByteArray();
  if (!named.endsWith('\n') || named == NoSocket)
    return std::nullopt;
  const QString path = platform::NameFromNative(named.chopped(1));
  if (named.contains('\0') || !platform::IsPrivateFolder(GetParentDirectory(path), account))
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
  // A holder that is busy (its event loop not back yet) answers late: the start says that it
  // waits, once, when the answer has not come within a moment.
  const QDeadlineTimer notice(WaitNoticeMs);
  bool told = !Waiting;
  while (!answer.endsWith('\n') && answer.size() <= MaxAnswerLength + RefusedAnswer.size() &&
         !deadline.hasExpired()) {
    if (socket.bytesAvailable() == 0 &&
        !socket.waitForReadyRead(
            int(told ? deadline.remainingTime()
                     : std::min(deadline.remainingTime(), notice.remainingTime())))) {
      if (told || !notice.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
        break;
      told = true;
      Waiting();
      continue;
    }
    answer += socket.read(MaxAnswerLength);
  }
  if (answer.startsWith(RunningAnswer)) {
    // The holder runs what was asked: the exit code comes when it is done, however long that
    // takes; a holder that ends before it says nothing more.
    if (Running)
      Running();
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
  for (const QByteArray &refused : {RefusedAnswer, UnseenAnswer})
    if (answer.startsWith(refused) && answer.endsWith('\n') && answer.size() > refused.size() + 1) {
      if (Unseen)
        *Unseen = refused == UnseenAnswer;
      return QString::fromUtf8(answer.mid(refused.size()).chopped(1));
    }
  return std::nullopt;
}

TSettingsClaim::TAnswer HandOverAnswer(const QString &ProgramName, QWidget *Window,
                                       THandOver HandOver)
{
  const QPointer<QWidget> window(Window);
  return [window, HandOver, ProgramName](const QStringList &Params, const QString &CurrentDir,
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
}

TClaimResult ClaimSettingsFile(const QString &ProgramName, const QString &SettingsFile,
                               const QStringList &Params, QWidget *Window, THandOver HandOver,
                               std::unique_ptr<TSettingsClaim> &Claim, QString &Message, int WaitMs,
                               int *ExitCode, const std::function<void(const QString &)> &Say,
                               bool *Unseen)
{
  // A start as root on another account's settings file (sudo that keeps the user's HOME) only
  // hands over to that account's window: a window of its own would write the account's files as
  // root, which the account could then no longer change or read.
  const std::optional<uid_t> other = TSettingsClaim::OtherAccount(SettingsFile);
  // The first window may have taken the lock a moment ago and not listen yet, or may end just
  // now, or be busy for a while: the lock and the socket are tried in turn for a while, and the
  // start says that it waits.
  const QString currentDir = platform::CurrentFolder();
  const QDeadlineTimer deadline(WaitMs);
  const QDeadlineTimer notice(TSettingsClaim::WaitNoticeMs);
  bool told = false;
  const std::function<void()> waiting = [&told, &Say, &ProgramName, &SettingsFile] {
    if (told || !Say)
      return;
    told = true;
    Say(TryFormat(_("Waiting for the open window of %s with the settings file %s to answer."),
                  {ProgramName, SettingsFile}));
  };
  // The open window runs what was asked (a forced run) and this start ends with its exit code:
  // whoever started it learns why it waits.
  const std::function<void()> running = [&Say, &ProgramName] {
    if (Say)
      Say(TryFormat(_("The open window of %s runs what was asked; this start waits until it has "
                      "finished and ends with its exit code."),
                    {ProgramName}));
  };
  do {
    if (other && !TSettingsClaim::HeldBy(SettingsFile, *other)) {
      Message = RootRefusal(ProgramName, SettingsFile);
      return csRefused;
    }
    if (!other) {
      Claim = TSettingsClaim::TakeUnanswered(SettingsFile);
      if (Claim && Window)
        Claim->Listen(HandOverAnswer(ProgramName, Window, HandOver), NobodySees());
      if (Claim) {
        if (!Claim->Guards())
          Message = TryFormat(_("No place for the lock of the settings file %s was found; %s "
                                "runs without keeping a second window off it."),
                              {SettingsFile, ProgramName});
        return csClaimed;
      }
    }
    if (const std::optional<QString> refusal = TSettingsClaim::HandToHolder(
            SettingsFile, Params, currentDir, WaitMs, ExitCode, waiting, running, Unseen)) {
      Message = *refusal;
      return refusal->isEmpty() ? csRaised : csRefused;
    }
    if (HolderListensNowhere(SettingsFile, other.value_or(::geteuid())))
      break;
    if (notice.hasExpired())
      waiting();
    QThread::msleep(RetryPauseMs);
  } while (!deadline.hasExpired());
  Message =
      TryFormat(_("%s is already open with the settings file %s."), {ProgramName, SettingsFile});
  return csOpenElsewhere;
}

QString RootRefusal(const QString &ProgramName, const QString &SettingsFile)
{
  const std::optional<uid_t> other = TSettingsClaim::OtherAccount(SettingsFile);
  if (!other)
    return QString();
  const QString name = platform::AccountNameOf(*other);
  return TryFormat(_("%s does not run as root on the files of the account %s (the settings file "
                     "%s); start it as %s."),
                   {ProgramName, name, SettingsFile, name});
}

void BringWindowForward(QWidget *Window)
{
  if (Window->isHidden() || Window->isMinimized())
    Window->showNormal();
  Window->raise();
  Window->activateWindow();
}
