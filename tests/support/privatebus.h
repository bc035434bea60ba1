// A private D-Bus daemon for a test suite, with python3-dbusmock objects on it. Nothing of the
// environment's own session or system bus is used: the mocks get the private bus as both, and
// UseAsSystemBus points this process's system bus at it as well.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <string>

class ScopedEnv;

class TPrivateBus {
 public:
  TPrivateBus();
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus &) = delete;
  TPrivateBus &operator=(const TPrivateBus &) = delete;

  // Starts the daemon. False with SkipReason set when dbus-daemon or python3-dbusmock is missing,
  // with FailReason set when something else goes wrong.
  bool Start();
  // Starts "python3 -m dbusmock Args..." and waits until Service is on the bus.
  bool StartMock(const QStringList &Args, const QString &Service);
  // Until Stop, DBUS_SYSTEM_BUS_ADDRESS of this process names the private bus, so that code which
  // opens the system bus reaches the mocks and never the real one.
  void UseAsSystemBus();
  // Stops the mocks and the daemon and gives back the system bus address of before.
  void Stop();

  QString Address() const { return FAddress; }
  // A path in the bus's own temporary folder (which Stop removes).
  QString FilePath(const QString &Name) const;

  // A blocking call on the bus that must be answered (a failure is reported to the test).
  QDBusMessage Call(const QString &Service, const QString &Path, const QString &Interface,
                    const QString &Method, const QVariantList &Args, int TimeoutMs = 15000);

  // The mock control interface of the object at Path.
  // Back to the object as its template made it, without calls.
  void Reset(const QString &Service, const QString &Path);
  // Forgets the calls received so far.
  void ClearCalls(const QString &Service, const QString &Path);
  // Gives Interface a method Name with the D-Bus signatures In and Out and a Python body Code
  // (replacing a method of that name).
  void AddMethod(const QString &Service, const QString &Path, const QString &Interface,
                 const QString &Name, const QString &In, const QString &Out, const QString &Code);
  // Adds the property Name with Value to Interface.
  void AddProperty(const QString &Service, const QString &Path, const QString &Interface,
                   const QString &Name, const QVariant &Value);
  // Sets an existing property through org.freedesktop.DBus.Properties.
  void SetProperty(const QString &Service, const QString &Path, const QString &Interface,
                   const QString &Name, const QVariant &Value);

  // The calls the mock object at Path received since its last reset or ClearCalls.
  struct TMockCall {
    QString Method;
    QVariantList Args;
  };
  QList<TMockCall> Calls(const QString &Service, const QString &Path);

  std::string SkipReason;
  std::string FailReason;

 private:
  QDBusConnection Connection() const { return QDBusConnection(FConnectionName); }

  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<QProcess> FDaemon;
  QList<QProcess *> FMocks;
  std::unique_ptr<ScopedEnv> FSystemBus;
  QString FAddress;
  QString FConnectionName;
};

// The interface through which a mock object is controlled (and the templates' own additions,
// such as the login manager's AddSession, are called).
inline const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
