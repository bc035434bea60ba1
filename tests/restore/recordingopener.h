// An opener for the restore tests: it records what the program would hand to the desktop's
// opener instead of starting anything, for the lifetime of a TScopedOpener.
#pragma once

#include "platform/opener.h"

#include <QStringList>

struct TRecordingOpener : platform::Opener {
  QStringList Opened;
  bool Open(const QString &Target) override
  {
    Opened << Target;
    return true;
  }
};

struct TScopedOpener {
  TRecordingOpener Recorder;
  platform::Opener *Old = platform::SetOpener(&Recorder);
  ~TScopedOpener() { platform::SetOpener(Old); }
  TScopedOpener() = default;
  TScopedOpener(const TScopedOpener &) = delete;
  TScopedOpener &operator=(const TScopedOpener &) = delete;
};
