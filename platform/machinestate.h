// The machine's state as the system's services report it over D-Bus: the power source from
// UPower (org.freedesktop.UPower) and the network from NetworkManager
// (org.freedesktop.NetworkManager), and whether a systemd user manager runs for this session. Each
// query waits at most 5 seconds for its answer; a service that is missing or does not answer counts
// as the state that lets work go on.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace platform {

// False when UPower reports that the machine runs on battery; true otherwise. On the system
// bus, or on Bus.
bool OnAcPower();
bool OnAcPower(const QDBusConnection &Bus);

// False when NetworkManager reports less than local connectivity (its state below 50: asleep,
// disconnected, connecting); true otherwise. On the system bus, or on Bus.
bool NetworkAvailable();
bool NetworkAvailable(const QDBusConnection &Bus);

// True when a systemd user manager answers (org.freedesktop.systemd1 gives its version: its
// name on the bus is not enough). On the session bus, or on Bus. No answer counts as none.
bool UserManagerRuns();
bool UserManagerRuns(const QDBusConnection &Bus);

// The name of the zone of the system's clock ("Europe/Berlin"), the one daemons started without
// TZ (cron) read their times in: the zone file /etc/localtime links to, else the name in
// /etc/timezone; empty when neither names one. A TZ of this process does not count.
QString SystemTimeZoneId();

// Reports the end of each sleep of the machine: logind's PrepareForSleep(false) on the system bus.
class WakeWatch : public QObject {
  Q_OBJECT

 public:
  explicit WakeWatch(QObject *Parent = nullptr) : QObject(Parent) {}
  // Subscribes to logind's signal; false when the system bus cannot be reached.
  bool Start();

 signals:
  void WokenUp();

 private slots:
  void PrepareForSleep(bool Sleeping);
};

}  // namespace platform
