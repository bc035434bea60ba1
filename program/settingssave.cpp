#include "program/settingssave.h"

#include "core/inifile.h"
#include "core/stoprequest.h"
#include "core/translation.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <cstdio>

namespace {

// Set on a window whose user chose to close it without saving: its closes no longer save.
const char CloseWithoutSavingProperty[] = "qyCloseWithoutSaving";

}  // namespace

bool SaveSettingsOnClose(TPrompts &Prompts, QObject *Window, const std::function<void()> &Save,
                         const std::function<void()> &CloseAgain)
{
  if (Window && Window->property(CloseWithoutSavingProperty).toBool())
    return true;
  try {
    Save();
    return true;
  } catch (const EWriteError &error) {
    if (StopSignal() != 0) {
      std::fprintf(stderr, "%s\n", error.Message().toLocal8Bit().constData());
      return true;
    }
    const QString text = error.Message() + QStringLiteral("\r\n\r\n") +
                         U_("The settings were not saved. Retry, close without saving, or "
                            "cancel to keep the window open.");
    // Asked once the close event is over; nothing is asked when the window is gone by then.
    QTimer::singleShot(0, Window, [&Prompts, window = QPointer<QObject>(Window), text, CloseAgain] {
      const TRetryAnswer answer = Prompts.AskRetry(text);
      // The question waits in an event loop of its own: the window may be gone by its answer.
      if (!window)
        return;
      switch (answer) {
        case raCloseWithoutSaving:
          window->setProperty(CloseWithoutSavingProperty, true);
          CloseAgain();
          break;
        case raRetry:
          CloseAgain();
          break;
        case raCancel:
          break;
      }
    });
    return false;
  }
}
