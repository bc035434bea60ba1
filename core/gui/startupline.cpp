#include "core/gui/startupline.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void WriteLine(QWidget *Window, const QString &Name)
{
  std::fprintf(stderr, "%s: window 0x%llx %s\n", qUtf8Printable(Name),
               static_cast<unsigned long long>(Window->winId()),
               Window->isVisible() ? "shown" : "in the background");
  std::fflush(stderr);
}

// Waits for the first exposure of the window: the widgets paint and flush their picture while
// the exposure is handled, so a line queued from here comes after the picture.
class TFirstExposure : public QObject {
 public:
  TFirstExposure(QWidget *Window, const QString &Name) : QObject(Window), FWindow(Window), FName(Name)
  {
  }

  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    if (Event->type() == QEvent::Expose && static_cast<QWindow *>(Watched)->isExposed()) {
      Watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        if (FWindow)
          WriteLine(FWindow, FName);
        deleteLater();
      });
    }
    return false;
  }

 private:
  QPointer<QWidget> FWindow;
  QString FName;
};

}  // namespace

void AnnounceStartup(QWidget *Window, const QString &Name)
{
  QWindow *handle = Window->windowHandle();
  if (!Window->isVisible() || !handle) {
    QTimer::singleShot(0, Window, [Window, Name] { WriteLine(Window, Name); });
    return;
  }
  if (handle->isExposed()) {
    // Already on the screen: its picture is there.
    QTimer::singleShot(0, Window, [Window, Name] { WriteLine(Window, Name); });
    return;
  }
  handle->installEventFilter(new TFirstExposure(Window, Name));
}
