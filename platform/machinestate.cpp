/*
 * Reads single properties of system services with blocking D-Bus Properties.Get calls, each
 * limited to kTimeoutMs, and turns them into yes/no answers about the power source, the network
 * and the user manager. Each query has one form that uses the default bus and one that takes a
 * bus. For power and network, an unreadable property gives the answer that lets work go on; for
 * the user manager it gives false. WakeWatch subscribes to logind's sleep signal and passes on
 * only its waking half. SystemTimeZoneId reads files and asks no service.
 */
#include "platform/machinestate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

namespace platform {

namespace {

constexpr int kTimeoutMs = 5000;

// The property Name of Interface at Path of Service; invalid when it cannot be read.
QVariant BusProperty(const QDBusConnection &Bus, const QString &Service, const QString &Path,
                     const QString &Interface, const QString &Name)
{
  if (!Bus.isConnected())
    return QVariant();
  // A plain call: no introspection of the service (nothing cached in the connection).
  QDBusMessage call = QDBusMessage::createMethodCall(
      Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << Interface << Name;
  const QDBusReply<QDBusVariant> reply = Bus.call(call, QDBus::Block, kTimeoutMs);
  // An error reply, a timeout or a missing service each give an invalid reply, and so an invalid
  // QVariant that callers test with isValid.
  return reply.isValid() ? reply.value().variant() : QVariant();
}

}  // namespace

bool OnAcPower() { return OnAcPower(QDBusConnection::systemBus()); }

bool OnAcPower(const QDBusConnection &Bus)
{
  const QVariant onBattery = BusProperty(
      Bus, QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
      QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery"));
  // An unreadable value counts as mains power; only a readable true OnBattery gives false.
  return !onBattery.isValid() || !onBattery.toBool();
}

bool NetworkAvailable() { return NetworkAvailable(QDBusConnection::systemBus()); }

bool NetworkAvailable(const QDBusConnection &Bus)
{
  // NetworkManager's state: 50 local, 60 site, 70 global connectivity.
  const QVariant state =
      BusProperty(Bus, QStringLiteral("org.freedesktop.NetworkManager"),
                  QStringLiteral("/org/freedesktop/NetworkManager"),
                  QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("State"));
  // For example, state 40 gives false, 70 gives true, and no answer gives true.
  return !state.isValid() || state.toUInt() >= 50;
}

bool UserManagerRuns() { return UserManagerRuns(QDBusConnection::sessionBus()); }

bool UserManagerRuns(const QDBusConnection &Bus)
{
  // Only validity counts here: any readable Version, whatever its value, means the manager
  // answered.
  return BusProperty(Bus, QStringLiteral("org.freedesktop.systemd1"),
                     QStringLiteral("/org/freedesktop/systemd1"),
                     QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("Version"))
      .isValid();
}

bool WakeWatch::Start()
{
  QDBusConnection bus = QDBusConnection::systemBus();
  // The slot's signature must match the signal's single bool argument, or connect fails and no
  // wake is reported.
  return bus.isConnected() &&
         bus.connect(QStringLiteral("org.freedesktop.login1"),
                     QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"),
                     QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
}

void WakeWatch::PrepareForSleep(bool Sleeping)
{
  // logind sends true before sleeping and false after resuming; only the false one becomes
  // WokenUp.
  if (!Sleeping)
    emit WokenUp();
}

QString SystemTimeZoneId()
{
  // /etc/localtime links into the zone files (/usr/share/zoneinfo/Europe/Berlin); Debian keeps
  // the name in /etc/timezone as well.
  const QString target = QFileInfo(QStringLiteral("/etc/localtime")).symLinkTarget();
  const QString marker = QStringLiteral("/zoneinfo/");
  // For example, the target /usr/share/zoneinfo/Europe/Berlin gives Europe/Berlin, the text after
  // the first /zoneinfo/.
  if (const qsizetype at = target.indexOf(marker); at >= 0)
    return target.mid(at + marker.size());
  QFile file(QStringLiteral("/etc/timezone"));
  if (file.open(QIODevice::ReadOnly))
    return QString::fromUtf8(file.readLine(256)).trimmed();
  return QString();
}

}  // namespace platform
