// The icon in the desktop's notification area, behind an interface: the window drives it, the
// desktop's icon (QSystemTrayIcon) or a stand-in in tests implements it. Some desktops (and
// Qt's offscreen platform) have no notification area: Available() is then false.
#pragma once

#include <QString>

#include <functional>

// What the icon shows: not watching, watching with nothing pending, files pending.
enum TTaskBarStatus { tbsOff, tbsWait, tbsRun };

class TTrayIcon {
 public:
  virtual ~TTrayIcon() = default;
  virtual bool Available() const = 0;
  // Adds the icon (or replaces it) with its picture and tip.
  virtual void Show(TTaskBarStatus Status, const QString &Tip) = 0;
  virtual void SetStatus(TTaskBarStatus Status) = 0;
  virtual void SetTip(const QString &Tip) = 0;
  virtual void ShowBalloon(const QString &Title, const QString &Text) = 0;
  virtual void Remove() = 0;
  virtual bool Visible() const = 0;

  // A left click on the icon; the icon's menu is the implementation's.
  std::function<void()> OnActivated;
};
