/*
 * Carries out power and session actions through logind over D-Bus, using blocking calls, and
 * reports results as Windows error codes. LogindBus picks the connection (a set address, then
 * QY_LOGIND_BUS_ADDRESS, then the system bus) and keeps a named connection for a chosen address
 * under gBusMutex. CallLogind sends one method call, and CodeOf maps the reply through
 * WinErrorOfDBusError. Logoff and LockSession first find their own session through OwnSession's
 * three lookups. InhibitorLock owns the descriptor that Inhibit returns, and the Windows-style
 * entry points at the end map their flags onto these calls.
 */
#include "platform/power.h"

#include "platform/winerror.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QVariant>

#include <unistd.h>

#include <utility>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerIface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionIface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUserIface = QStringLiteral("org.freedesktop.login1.User");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

// Name of our own connection when logind is reached through another bus than the system bus.
const QString kConnectionName = QStringLiteral("qy-logind");

// Time-outs of one call. A call that may ask the user to authenticate waits for the prompt.
constexpr int kCallTimeoutMs = 25000;
constexpr int kInteractiveCallTimeoutMs = 120000;

// Guards both addresses and the disconnect-then-connect step, so two threads cannot replace the
// named connection at the same time.
QMutex gBusMutex;
QString gSetAddress;        // chosen by SetLogindBusAddress
QString gConnectedAddress;  // address of the connection named kConnectionName

QDBusConnection LogindBus()
{
  QMutexLocker locker(&gBusMutex);
  QString address = gSetAddress;
  if (address.isEmpty())
    address = qEnvironmentVariable("QY_LOGIND_BUS_ADDRESS");
  if (address.isEmpty())
    return QDBusConnection::systemBus();
  // The named connection is reused only when it was made for the same address and is still
  // connected; otherwise it is dropped and made again, so the name always belongs to the latest
  // address.
  if (address == gConnectedAddress) {
    QDBusConnection existing(kConnectionName);
    if (existing.isConnected())
      return existing;
  }
  QDBusConnection::disconnectFromBus(kConnectionName);
  gConnectedAddress = address;
  // The result may be unconnected; CallLogind checks isConnected before every call.
  return QDBusConnection::connectToBus(address, kConnectionName);
}

// Names not in the table become ERROR_GEN_FAILURE. A missing service, unknown method or object, or
// lost connection all count as not supported, because logind cannot be used then.
uint32_t WinErrorOfDBusError(const QString &name)
{
  static const struct {
    const char *name;
    uint32_t code;
  } table[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
      {"org.freedesktop.PolicyKit1.Error.NotAuthorized", ERROR_ACCESS_DENIED},
      {"org.freedesktop.DBus.Error.NotSupported", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.SleepVerbNotSupported", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.DBus.Error.ServiceUnknown", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.DBus.Error.UnknownMethod", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.DBus.Error.UnknownObject", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.DBus.Error.UnknownInterface", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.DBus.Error.Disconnected", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.NoSuchSession", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.NoSessionForPID", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.NoSuchUser", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.NoUserForPID", ERROR_NOT_SUPPORTED},
      {"org.freedesktop.login1.OperationInProgress", ERROR_BUSY},
      {"org.freedesktop.DBus.Error.NoReply", ERROR_TIMEOUT},
      {"org.freedesktop.DBus.Error.Timeout", ERROR_TIMEOUT},
      {"org.freedesktop.DBus.Error.TimedOut", ERROR_TIMEOUT},
      {"org.freedesktop.DBus.Error.InvalidArgs", ERROR_INVALID_PARAMETER},
      {"org.freedesktop.DBus.Error.NoMemory", ERROR_NOT_ENOUGH_MEMORY},
      {"org.freedesktop.DBus.Error.LimitsExceeded", ERROR_NO_SYSTEM_RESOURCES},
  };
  for (const auto &entry : table)
    if (name == QLatin1String(entry.name))
      return entry.code;
  return ERROR_GEN_FAILURE;
}

// logind's answer that the session, process or user it was asked about has no session.
bool IsNoSessionError(const QString &name)
{
  // The same four names map to ERROR_NOT_SUPPORTED in the table; the session lookups test them
  // first so that they mean "try the next way" rather than failure.
  return name == QLatin1String("org.freedesktop.login1.NoSuchSession") ||
         name == QLatin1String("org.freedesktop.login1.NoSessionForPID") ||
         name == QLatin1String("org.freedesktop.login1.NoSuchUser") ||
         name == QLatin1String("org.freedesktop.login1.NoUserForPID");
}

// One blocking method call of logind. The result is the reply or an error message (also when no
// bus can be reached).
QDBusMessage CallLogind(const QString &path, const QString &iface, const QString &method,
                        const QVariantList &args, bool interactive)
{
  QDBusConnection bus = LogindBus();
  if (!bus.isConnected())
    return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                     QStringLiteral("no connection to the bus of the login manager"));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, iface, method);
  call.setArguments(args);
  // The same flag that allows an authorization prompt also selects the longer timeout below.
  call.setInteractiveAuthorizationAllowed(interactive);
  return bus.call(call, QDBus::Block, interactive ? kInteractiveCallTimeoutMs : kCallTimeoutMs);
}

uint32_t CodeOf(const QDBusMessage &reply)
{
  switch (reply.type()) {
    // Any message type other than a reply or an error, such as an invalid message, is a general
    // failure.
    case QDBusMessage::ReplyMessage: return ERROR_SUCCESS;
    case QDBusMessage::ErrorMessage: return WinErrorOfDBusError(reply.errorName());
    default: return ERROR_GEN_FAILURE;
  }
}

uint32_t CallManager(const QString &method, const QVariantList &args, bool interactive)
{
  return CodeOf(CallLogind(kManagerPath, kManagerIface, method, args, interactive));
}

// The object path of a reply whose only value is an object path.
bool ReplyPath(const QDBusMessage &reply, QString &path)
{
  // Checking the signature "o" first ensures that argument 0 exists and is an object path; an
  // empty path counts as no answer.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("o"))
    return false;
  path = reply.arguments().at(0).value<QDBusObjectPath>().path();
  return !path.isEmpty();
}

// The value of a property as a D-Bus variant; the reply's error code on failure.
uint32_t GetProperty(const QString &path, const QString &iface, const QString &name, QVariant &value)
{
  // Properties.Get takes the interface name and the property name, and its reply is a single
  // variant.
  QDBusMessage reply = CallLogind(path, kPropertiesIface, QStringLiteral("Get"), {iface, name}, false);
  if (reply.type() != QDBusMessage::ReplyMessage)
    return CodeOf(reply);
  if (reply.signature() != QLatin1String("v"))
    return ERROR_INVALID_DATA;
  value = reply.arguments().at(0).value<QDBusVariant>().variant();
  return ERROR_SUCCESS;
}

// Logoff needs the id (TerminateSession), while LockSession needs the object path (Lock is called
// on the session object itself).
struct SessionRef {
  QString id;
  QString path;
};

// Outcome of one way of finding our session: found, not there (try the next way), or failed.
enum class Lookup { Found, NoSession, Failed };

// Sets code only on Failed; on NoSession the caller moves on to the next way of finding the
// session.
Lookup SessionById(const QString &id, SessionRef &session, uint32_t &code)
{
  QDBusMessage reply = CallLogind(kManagerPath, kManagerIface, QStringLiteral("GetSession"), {id}, false);
  if (reply.type() == QDBusMessage::ErrorMessage && IsNoSessionError(reply.errorName()))
    return Lookup::NoSession;
  if (reply.type() != QDBusMessage::ReplyMessage) {
    code = CodeOf(reply);
    return Lookup::Failed;
  }
  if (!ReplyPath(reply, session.path)) {
    code = ERROR_INVALID_DATA;
    return Lookup::Failed;
  }
  session.id = id;
  return Lookup::Found;
}

Lookup SessionOfOurProcess(SessionRef &session, uint32_t &code)
{
  // GetSessionByPID returns only an object path, so the Id property is read afterwards and must be
  // a non-empty string.
  QDBusMessage reply = CallLogind(kManagerPath, kManagerIface, QStringLiteral("GetSessionByPID"),
                                  {QVariant::fromValue(static_cast<uint32_t>(getpid()))}, false);
  if (reply.type() == QDBusMessage::ErrorMessage && IsNoSessionError(reply.errorName()))
    return Lookup::NoSession;
  if (reply.type() != QDBusMessage::ReplyMessage) {
    code = CodeOf(reply);
    return Lookup::Failed;
  }
  if (!ReplyPath(reply, session.path)) {
    code = ERROR_INVALID_DATA;
    return Lookup::Failed;
  }
  QVariant id;
  code = GetProperty(session.path, kSessionIface, QStringLiteral("Id"), id);
  if (code != ERROR_SUCCESS)
    return Lookup::Failed;
  if (id.metaType() != QMetaType::fromType<QString>() || id.toString().isEmpty()) {
    code = ERROR_INVALID_DATA;
    return Lookup::Failed;
  }
  session.id = id.toString();
  return Lookup::Found;
}

Lookup DisplaySessionOfUser(SessionRef &session, uint32_t &code)
{
  // Asks by our uid; a user with no logind record gives NoSuchUser, which is treated as no
  // session.
  QDBusMessage reply = CallLogind(kManagerPath, kManagerIface, QStringLiteral("GetUser"),
                                  {QVariant::fromValue(static_cast<uint32_t>(getuid()))}, false);
  if (reply.type() == QDBusMessage::ErrorMessage && IsNoSessionError(reply.errorName()))
    return Lookup::NoSession;
  QString userPath;
  if (reply.type() != QDBusMessage::ReplyMessage) {
    code = CodeOf(reply);
    return Lookup::Failed;
  }
  if (!ReplyPath(reply, userPath)) {
    code = ERROR_INVALID_DATA;
    return Lookup::Failed;
  }
  QVariant display;
  code = GetProperty(userPath, kUserIface, QStringLiteral("Display"), display);
  if (code != ERROR_SUCCESS)
    return Lookup::Failed;
  // Display is a structure (session id, session object path); an empty id means no display session.
  if (display.metaType() != QMetaType::fromType<QDBusArgument>()) {
    code = ERROR_INVALID_DATA;
    return Lookup::Failed;
  }
  const QDBusArgument arg = display.value<QDBusArgument>();
  // The signature is checked before the structure is read, so the stream operators below never
  // meet unexpected types.
  if (arg.currentSignature() != QLatin1String("(so)")) {
    code = ERROR_INVALID_DATA;
    return Lookup::Failed;
  }
  QDBusObjectPath path;
  arg.beginStructure();
  arg >> session.id >> path;
  arg.endStructure();
  session.path = path.path();
  return session.id.isEmpty() ? Lookup::NoSession : Lookup::Found;
}

// Our own session: XDG_SESSION_ID, else the session of our process, else the user's display
// session; a way that finds no session passes on to the next one.
uint32_t OwnSession(SessionRef &session)
{
  // Every way that fails for a reason other than "no session" stops the search with its code (for
  // example access denied) instead of trying the next way. ERROR_NOT_SUPPORTED is returned only
  // when all three ways find nothing.
  uint32_t code = ERROR_SUCCESS;
  const QString envId = qEnvironmentVariable("XDG_SESSION_ID");
  // An unset or empty XDG_SESSION_ID skips straight to the lookup by process.
  if (!envId.isEmpty()) {
    switch (SessionById(envId, session, code)) {
      case Lookup::Found: return ERROR_SUCCESS;
      case Lookup::Failed: return code;
      case Lookup::NoSession: break;
    }
  }
  switch (SessionOfOurProcess(session, code)) {
    case Lookup::Found: return ERROR_SUCCESS;
    case Lookup::Failed: return code;
    case Lookup::NoSession: break;
  }
  switch (DisplaySessionOfUser(session, code)) {
    case Lookup::Found: return ERROR_SUCCESS;
    case Lookup::Failed: return code;
    case Lookup::NoSession: break;
  }
  return ERROR_NOT_SUPPORTED;
}

// answer is written only on ERROR_SUCCESS. Any string other than the four known answers is
// ERROR_INVALID_DATA and leaves answer unchanged.
uint32_t QueryCapability(const QString &method, PowerCapability &answer)
{
  QDBusMessage reply = CallLogind(kManagerPath, kManagerIface, method, {}, false);
  if (reply.type() != QDBusMessage::ReplyMessage)
    return CodeOf(reply);
  if (reply.signature() != QLatin1String("s"))
    return ERROR_INVALID_DATA;
  const QString text = reply.arguments().at(0).toString();
  if (text == QLatin1String("yes"))
    answer = PowerCapability::Yes;
  else if (text == QLatin1String("challenge"))
    answer = PowerCapability::Challenge;
  else if (text == QLatin1String("no"))
    answer = PowerCapability::No;
  else if (text == QLatin1String("na"))
    answer = PowerCapability::NotAvailable;
  else
    return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

}  // namespace

void SetLogindBusAddress(const QString &address)
{
  QMutexLocker locker(&gBusMutex);
  gSetAddress = address;
}

uint32_t PowerOff(bool interactive)
{
  // The one boolean is passed both as logind's argument and as the message's interactive flag,
  // which also picks the 120 s timeout.
  return CallManager(QStringLiteral("PowerOff"), {interactive}, interactive);
}

uint32_t Reboot(bool interactive)
{
  return CallManager(QStringLiteral("Reboot"), {interactive}, interactive);
}

uint32_t Suspend(bool interactive)
{
  return CallManager(QStringLiteral("Suspend"), {interactive}, interactive);
}

uint32_t Hibernate(bool interactive)
{
  return CallManager(QStringLiteral("Hibernate"), {interactive}, interactive);
}

uint32_t Logoff(bool interactive)
{
  SessionRef session;
  uint32_t code = OwnSession(session);
  if (code != ERROR_SUCCESS)
    return code;
  // interactive here affects only the message flag and the timeout, since TerminateSession's only
  // argument is the session id.
  return CallManager(QStringLiteral("TerminateSession"), {session.id}, interactive);
}

uint32_t LockSession()
{
  SessionRef session;
  uint32_t code = OwnSession(session);
  if (code != ERROR_SUCCESS)
    return code;
  // Never interactive, so it always uses the 25 s timeout.
  return CodeOf(CallLogind(session.path, kSessionIface, QStringLiteral("Lock"), {}, false));
}

uint32_t CanPowerOff(PowerCapability &answer)
{
  return QueryCapability(QStringLiteral("CanPowerOff"), answer);
}

uint32_t CanReboot(PowerCapability &answer)
{
  return QueryCapability(QStringLiteral("CanReboot"), answer);
}

uint32_t CanSuspend(PowerCapability &answer)
{
  return QueryCapability(QStringLiteral("CanSuspend"), answer);
}

uint32_t CanHibernate(PowerCapability &answer)
{
  return QueryCapability(QStringLiteral("CanHibernate"), answer);
}

InhibitorLock::~InhibitorLock()
{
  Release();
}

// The moved-from lock is left at -1, so only one object ever closes the descriptor.
InhibitorLock::InhibitorLock(InhibitorLock &&other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

InhibitorLock &InhibitorLock::operator=(InhibitorLock &&other) noexcept
{
  // The self-move check keeps the descriptor from being closed and then adopted again.
  if (this != &other) {
    Release();
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

void InhibitorLock::Release()
{
  // -1 marks an empty lock, which makes Release safe to call more than once.
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
}

uint32_t CreateShutdownBlockReason(const QString &who, const QString &why, InhibitorLock &lock)
{
  // Released before the call, so a failed request leaves lock empty rather than still holding the
  // old descriptor.
  lock.Release();
  // Arguments are what, who, why and mode; the lock lasts while the returned descriptor stays
  // open.
  QDBusMessage reply = CallLogind(kManagerPath, kManagerIface, QStringLiteral("Inhibit"),
                                  {QStringLiteral("shutdown"), who, why, QStringLiteral("delay")}, false);
  if (reply.type() != QDBusMessage::ReplyMessage)
    return CodeOf(reply);
  if (reply.signature() != QLatin1String("h"))
    return ERROR_INVALID_DATA;
  QDBusUnixFileDescriptor received = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
  if (!received.isValid())
    return ERROR_NOT_SUPPORTED;  // the connection cannot pass file descriptors
  // Descriptors received over D-Bus are close-on-exec already.
  const int fd = received.takeFileDescriptor();
  if (fd < 0)
    return ERROR_INVALID_HANDLE;
  lock = InhibitorLock(fd);
  return ERROR_SUCCESS;
}

void DestroyShutdownBlockReason(InhibitorLock &lock)
{
  lock.Release();
}

uint32_t ExitWindows(uint32_t flags, uint32_t /*reason*/)
{
  // EWX_FORCE or EWX_FORCEIFHUNG turn off prompts. EWX_REBOOT is checked first, so
  // EWX_REBOOT|EWX_SHUTDOWN reboots, and flags with none of the three log off. For example,
  // EWX_REBOOT|EWX_FORCE gives Reboot(false).
  const bool interactive = (flags & (EWX_FORCE | EWX_FORCEIFHUNG)) == 0;
  if (flags & EWX_REBOOT)
    return Reboot(interactive);
  if (flags & (EWX_SHUTDOWN | EWX_POWEROFF))
    return PowerOff(interactive);
  return Logoff(interactive);
}

uint32_t InitiateSystemShutdown(bool forceAppsClosed, bool restart, uint32_t /*reason*/)
{
  // Forcing applications closed means no authorization prompt; the reason code is not passed on.
  return restart ? Reboot(!forceAppsClosed) : PowerOff(!forceAppsClosed);
}

uint32_t SetSuspendState(bool hibernate, bool force, bool /*disableWakeEvents*/)
{
  // force turns off the prompt in the same way; wake events are not touched.
  return hibernate ? Hibernate(!force) : Suspend(!force);
}

uint32_t LockWorkStation()
{
  // Uses the same session lookup as Logoff, and never asks the user to authenticate.
  return LockSession();
}

}  // namespace platform
