/*
 * Shows the program's icon in the desktop's notification area, drawn anew for each status from the
 * application's window icon. The menu given to the constructor becomes the icon's context menu,
 * and a plain click is passed on to OnActivated.
 */
#include "watchdog/qttrayicon.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

// The icon of each state: the program's icon with a coloured mark (none when not watching).
QIcon StatusIcon(TTaskBarStatus Status)
{
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QApplication::windowIcon().paint(&painter, 0, 0, 32, 32);
  // tbsOff gets the bare icon; tbsRun gets a crimson dot in the lower right corner, and every
  // other status a green one.
  if (Status != tbsOff) {
    painter.setPen(Qt::white);
    painter.setBrush(Status == tbsRun ? QColor(220, 20, 60) : QColor(0, 128, 0));
    painter.drawEllipse(QRect(18, 18, 13, 13));
  }
  return QIcon(pixmap);
}

}  // namespace

TQtTrayIcon::TQtTrayIcon(QMenu *Menu)
{
  FIcon.setContextMenu(Menu);
  QObject::connect(&FIcon, &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason Why) {
                     // Only Trigger, a single click, calls OnActivated, and only when it is set; a
                     // double click or a context click does nothing here.
                     if (Why == QSystemTrayIcon::Trigger && OnActivated)
                       OnActivated();
                   });
}

bool TQtTrayIcon::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TQtTrayIcon::Show(TTaskBarStatus Status, const QString &Tip)
{
  FIcon.setIcon(StatusIcon(Status));
  FIcon.setToolTip(Tip);
  FIcon.show();
}

void TQtTrayIcon::SetStatus(TTaskBarStatus Status) { FIcon.setIcon(StatusIcon(Status)); }

void TQtTrayIcon::SetTip(const QString &Tip) { FIcon.setToolTip(Tip); }

void TQtTrayIcon::ShowBalloon(const QString &Title, const QString &Text)
{
  // The message is asked to stay for 5000 ms.
  FIcon.showMessage(Title, Text, QSystemTrayIcon::Information, 5000);
}

void TQtTrayIcon::Remove() { FIcon.hide(); }

bool TQtTrayIcon::Visible() const { return FIcon.isVisible(); }
