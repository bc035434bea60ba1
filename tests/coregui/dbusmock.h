// A private D-Bus daemon for a test suite, with python3-dbusmock objects on it. Nothing of the
// environment's own session or system bus is used: the mocks get the private bus as both.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>
#include <string>

class TPrivateBus {
 public:
  TPrivateBus() = default;
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus &) = delete;
  TPrivateBus &operator=(const TPrivateBus &) = delete;

  // Starts the daemon. False with SkipReason set when dbus-daemon or python3-dbusmock is missing,
  // with FailReason set when something else goes wrong.
  bool Start();
  // Starts "python3 -m dbusmock Args..." and waits until Service is on the bus.
  bool StartMock(const QStringList &Args, const QString &Service);
  // Stops the mocks and the daemon.
  void Stop();

  QString Address() const { return FAddress; }
  // A blocking call on the bus that must be answered (a failure is reported to the test).
  QDBusMessage Call(const QString &Service, const QString &Path, const QString &Interface,
                    const QString &Method, const QVariantList &Args, int TimeoutMs = 15000);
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
  QString FAddress;
  QString FConnectionName;
};

inline const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
