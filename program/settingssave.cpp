#include "program/settingssave.h"

#include "core/inifile.h"
#include "core/stoprequest.h"
#include "core/translation.h"

#include <QObject>
#include <QTimer>

#include <cstdio>

bool SaveSettingsOnClose(TPrompts &Prompts, QObject *Window, const std::function<void()> &Save,
                         const std::function<void()> &CloseAgain)
{
  try {
    Save();
    return true;
  } catch (const EWriteError &error) {
    if (StopSignal() != 0) {
      std::fprintf(stderr, "%s\n", error.Message().toLocal8Bit().constData());
      return true;
    }
    const QString text = error.Message() + QStringLiteral("\r\n\r\n") +
                         U_("The settings were not saved. Retry, or cancel to keep the window "
                            "open.");
    // Asked once the close event is over; nothing is asked when the window is gone by then.
    QTimer::singleShot(0, Window, [&Prompts, text, CloseAgain] {
      if (Prompts.AskRetry(text))
        CloseAgain();
    });
    return false;
  }
}
