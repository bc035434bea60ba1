// Trovik's settings file: its groups of task files, the error mail and the last choices.
#include "fuzz/fuzz_support.h"

#include "starter/groups.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QString path = fuzz::WriteInput(QStringLiteral("Trovik.ini"), Data, Size);
  try {
    trovik::TStarterSettings settings;
    trovik::ReadStarterSettings(path, settings, false);
    for (const auto &group : settings.Groups)
      group->TaskLines();
  } catch (const std::exception &) {
  }
  return 0;
}
