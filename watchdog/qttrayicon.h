// The notification-area icon of the desktop (QSystemTrayIcon). Available() is false where the
// desktop has no notification area; the icon is then never shown.
#pragma once

#include "watchdog/trayicon.h"

#include <QIcon>
#include <QSystemTrayIcon>

class QMenu;

class TQtTrayIcon : public TTrayIcon {
 public:
  explicit TQtTrayIcon(QMenu *Menu);
  bool Available() const override;
  void Show(TTaskBarStatus Status, const QString &Tip) override;
  void SetStatus(TTaskBarStatus Status) override;
  void SetTip(const QString &Tip) override;
  void ShowBalloon(const QString &Title, const QString &Text) override;
  void Remove() override;
  bool Visible() const override;

 private:
  QSystemTrayIcon FIcon;
};
