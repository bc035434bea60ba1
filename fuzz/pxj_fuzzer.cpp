// Pholix's task files (.pxj): the device, the folders and the backup options they hold.
#include "fuzz/fuzz_support.h"

#include "devicebackup/taskfile.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QString path = fuzz::WriteInput(QStringLiteral("task.pxj"), Data, Size);
  try {
    TDeviceTask task;
    QString error;
    LoadTaskFile(path, task, error);
  } catch (const std::exception &) {
  }
  return 0;
}
