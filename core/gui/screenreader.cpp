/*
 * Asks the desktop accessibility service over D-Bus whether a screen reader is on. The chosen bus
 * and the time-out live in one function-local static. The setters change it, and every query reads
 * it. Changing the address first disconnects the named connection made for the old address.
 */
#include "core/gui/screenreader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaType>
#include <QVariant>

namespace {

struct TA11yBusState {
  QString Address;
  QString ConnectionName;
  int TimeoutMs = 500;
};

TA11yBusState &A11yBus()
{
  static TA11yBusState state;
  return state;
}

QDBusConnection Connection()
{
  const TA11yBusState &state = A11yBus();
  if (state.Address.isEmpty())
    return QDBusConnection::sessionBus();
  // Once the first call has opened this named connection, later calls with the same name return
  // it.
  return QDBusConnection::connectToBus(state.Address, state.ConnectionName);
}

}  // namespace

void SetScreenReaderBusAddress(const QString &Address)
{
  TA11yBusState &state = A11yBus();
  if (!state.ConnectionName.isEmpty())
    QDBusConnection::disconnectFromBus(state.ConnectionName);
  state.Address = Address;
  // The name is derived from the address and left empty for the session bus, so the next change
  // only disconnects connections that this code opened by name.
  state.ConnectionName = Address.isEmpty() ? QString() : QStringLiteral("qy-a11y-") + Address;
}

void SetScreenReaderTimeout(int Milliseconds)
{
  A11yBus().TimeoutMs = qMax(1, Milliseconds);
}

bool IsScreenReaderActive()
{
  QDBusConnection bus = Connection();
  if (!bus.isConnected())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
  const QDBusMessage reply = bus.call(call, QDBus::Block, A11yBus().TimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return false;
  QVariant value = reply.arguments().constFirst();
  // Properties.Get wraps the value in a variant, so it is unwrapped once.
  if (value.typeId() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  // Only a real Boolean counts; an integer 1 gives false.
  return value.typeId() == QMetaType::Bool && value.toBool();
}
