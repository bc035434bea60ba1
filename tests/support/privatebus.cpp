/*
 * Runs a throwaway D-Bus daemon and dbusmock processes for tests. Start checks that dbus-daemon
 * exists and that python3 can import dbusmock. It then writes a config in a temporary folder that
 * listens on a socket there and allows everything, starts the daemon and reads its address from
 * the first output line. It opens a Qt connection under a name built from that address. Every
 * later call goes through that named connection, so Start must succeed first. StartMock gives each
 * mock the address as both session and system bus. Stop tears everything down in reverse order.
 */
#include "support/privatebus.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

// This limit applies both to the daemon printing its address and to each mock's service appearing.
constexpr int kStartMs = 15000;

// Asks the process to end, waits up to 5 s, then kills it and waits up to another 5 s.
void StopProcess(QProcess &Process)
{
  if (Process.state() == QProcess::NotRunning)
    return;
  Process.terminate();
  if (!Process.waitForFinished(5000)) {
    Process.kill();
    Process.waitForFinished(5000);
  }
}

}  // namespace

TPrivateBus::TPrivateBus() = default;

TPrivateBus::~TPrivateBus()
{
  Stop();
}

bool TPrivateBus::Start()
{
  // A missing tool gives SkipReason; every later problem gives FailReason instead.
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    SkipReason = "dbus-daemon is not installed";
    return false;
  }
  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
  // The probe may wait up to 30 s. A probe that times out is still running, so StopProcess ends
  // it.
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    StopProcess(probe);
    SkipReason = "python3-dbusmock is not installed for /usr/bin/python3";
    return false;
  }

  FDir = std::make_unique<QTemporaryDir>();
  const QString config = FDir->filePath(QStringLiteral("bus.conf"));
  // The policy lets any user own any name and lets any peer send to or receive from any other, so
  // the mocks may claim their service names. The socket path is put into the listen element
  // through %1.
  WriteFileBytes(config, QStringLiteral(
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <listen>unix:path=%1</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <policy context=\"default\">\n"
      "    <allow user=\"*\"/>\n"
      "    <allow own=\"*\"/>\n"
      "    <allow send_destination=\"*\"/>\n"
      "    <allow receive_sender=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n").arg(FDir->filePath(QStringLiteral("bus"))).toUtf8());

  FDaemon = std::make_unique<QProcess>();
  FDaemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                 QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  QDeadlineTimer deadline(kStartMs);
  // Stops on a full line, on the deadline, or when the daemon has exited. The 50 ms waits keep an
  // exit from going unnoticed for long.
  while (!FDaemon->canReadLine() && !deadline.hasExpired() && FDaemon->state() != QProcess::NotRunning)
    FDaemon->waitForReadyRead(50);
  if (!FDaemon->canReadLine()) {
    FailReason = "dbus-daemon printed no address: " + FDaemon->readAllStandardError().toStdString();
    return false;
  }
  // --print-address writes the address as one line; trimmed drops its newline.
  FAddress = QString::fromUtf8(FDaemon->readLine().trimmed());
  // The name embeds the address, so each bus has its own Qt connection name.
  FConnectionName = QStringLiteral("qy-test-bus-") + FAddress;
  if (!QDBusConnection::connectToBus(FAddress, FConnectionName).isConnected()) {
    FailReason = "cannot connect to the private bus " + FAddress.toStdString();
    return false;
  }
  return true;
}

bool TPrivateBus::StartMock(const QStringList &Args, const QString &Service)
{
  // The mock is owned through FMocks and deleted in Stop. It is added before starting, so a mock
  // that fails is cleaned up too.
  auto *mock = new QProcess;
  FMocks.append(mock);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Both variables name the private bus, so a mock reaches it whether it is told to use the
  // session bus or the system bus.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), FAddress);
  mock->setProcessEnvironment(env);
  // With stdout and stderr merged, the failure text below carries everything the mock printed.
  mock->setProcessChannelMode(QProcess::MergedChannels);
  mock->start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + Args);

  QDBusConnectionInterface *bus = Connection().interface();
  QDeadlineTimer deadline(kStartMs);
  // Polls the bus's name registry every 50 ms until the service appears, the deadline passes, or
  // the mock exits.
  while (!bus->isServiceRegistered(Service) && !deadline.hasExpired() && mock->state() != QProcess::NotRunning)
    QThread::msleep(50);
  if (!bus->isServiceRegistered(Service)) {
    // This short wait gives the mock's last output a chance to arrive before readAll.
    mock->waitForReadyRead(100);
    FailReason = "the mock " + Service.toStdString() + " did not appear on the bus: " + mock->readAll().toStdString();
    return false;
  }
  return true;
}

void TPrivateBus::UseAsSystemBus()
{
  FSystemBus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", FAddress.toUtf8());
}

void TPrivateBus::Stop()
{
  // The connection is closed before the processes are stopped. The environment is restored through
  // FSystemBus before the folder holding socket and config is removed. Every step checks or clears
  // its member, so a second Stop (the destructor calls it) does nothing.
  if (!FConnectionName.isEmpty())
    QDBusConnection::disconnectFromBus(FConnectionName);
  FConnectionName.clear();
  for (QProcess *mock : FMocks) {
    StopProcess(*mock);
    delete mock;
  }
  FMocks.clear();
  if (FDaemon)
    StopProcess(*FDaemon);
  FDaemon.reset();
  FSystemBus.reset();
  FDir.reset();
}

QString TPrivateBus::FilePath(const QString &Name) const
{
  // Empty before Start has created the folder, and after Stop.
  return FDir ? FDir->filePath(Name) : QString();
}

QDBusMessage TPrivateBus::Call(const QString &Service, const QString &Path, const QString &Interface,
                               const QString &Method, const QVariantList &Args, int TimeoutMs)
{
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
  call.setArguments(Args);
  // A reply that is not a ReplyMessage counts as a non-fatal test failure. It is still returned,
  // so callers such as Calls check its type.
  QDBusMessage reply = Connection().call(call, QDBus::Block, TimeoutMs);
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
      << Method.toStdString() << ": " << reply.errorMessage().toStdString();
  return reply;
}

void TPrivateBus::Reset(const QString &Service, const QString &Path)
{
  Call(Service, Path, kMockInterface, QStringLiteral("Reset"), {});
}

void TPrivateBus::ClearCalls(const QString &Service, const QString &Path)
{
  Call(Service, Path, kMockInterface, QStringLiteral("ClearCalls"), {});
}

void TPrivateBus::AddMethod(const QString &Service, const QString &Path, const QString &Interface,
                            const QString &Name, const QString &In, const QString &Out, const QString &Code)
{
  Call(Service, Path, kMockInterface, QStringLiteral("AddMethod"), {Interface, Name, In, Out, Code});
}

void TPrivateBus::AddProperty(const QString &Service, const QString &Path, const QString &Interface,
                              const QString &Name, const QVariant &Value)
{
  // Wrapping the value in QDBusVariant sends it with the variant type, as the mock's AddProperty
  // takes it.
  Call(Service, Path, kMockInterface, QStringLiteral("AddProperty"),
       {Interface, Name, QVariant::fromValue(QDBusVariant(Value))});
}

void TPrivateBus::SetProperty(const QString &Service, const QString &Path, const QString &Interface,
                              const QString &Name, const QVariant &Value)
{
  Call(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
       {Interface, Name, QVariant::fromValue(QDBusVariant(Value))});
}

QList<TPrivateBus::TMockCall> TPrivateBus::Calls(const QString &Service, const QString &Path)
{
  QList<TMockCall> calls;
  const QDBusMessage reply = Call(Service, Path, kMockInterface, QStringLiteral("GetCalls"), {});
  // A failed GetCalls has already been reported by Call and yields an empty list.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return calls;
  // The reply is an array of structures, each holding a timestamp, the method name and an array of
  // variant arguments. The timestamp is read only to move past it, and each argument is unwrapped
  // into Args.
  const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    qulonglong time = 0;
    TMockCall call;
    arg.beginStructure();
    arg >> time >> call.Method;
    arg.beginArray();
    while (!arg.atEnd()) {
      QDBusVariant value;
      arg >> value;
      call.Args << value.variant();
    }
    arg.endArray();
    arg.endStructure();
    calls << call;
  }
  arg.endArray();
  return calls;
}
