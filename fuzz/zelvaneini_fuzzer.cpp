// Zelvane's settings file.
#include "fuzz/fuzz_support.h"

#include "thunderbird/zelvanesettings.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  // Every run writes to the same name, and WriteInput replaces the previous input.
  const QString path = fuzz::WriteInput(QStringLiteral("Zelvane.ini"), Data, Size);
  // A thrown standard exception is a refused file, not a finding.
  try {
    zelvane::TZelvaneConfig config;
    zelvane::LoadZelvaneSettings(path, config);
  } catch (const std::exception &) {
  }
  return 0;
}
