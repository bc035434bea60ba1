// Backs up every storage of one device into a folder as Pholix's backup run does, for
// bench/devicebackup_bench.sh:
//
//   devicebackup-bench DEVICE DEST plain|gz
//
// DEVICE is the device's friendly name (folder devices: QY_DEVICE_DIRS). Prints the number of
// files copied and failed; the exit code is 0 only when nothing failed.
#include "devicebackup/backuprun.h"
#include "devices/portabledevice.h"
#include "quietprompts.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4 || (args[3] != u"plain" && args[3] != u"gz")) {
    std::fprintf(stderr, "usage: devicebackup-bench DEVICE DEST plain|gz\n");
    return 2;
  }
  TQuietPrompts prompts;
  TBackupLog log;
  TPortableDeviceManager manager;
  TDeviceTask task;
  task.DeviceName = args[1];
  TPortableDevice *device = OpenTaskDevice(manager, task, log, nullptr);
  if (!device) {
    std::fprintf(stderr, "%s\n", qPrintable(log.Lines().join(u'\n')));
    return 2;
  }
  TBackupOptions options = DefaultBackupOptions(QDate::currentDate());
  options.Destination = args[2];
  options.Compress = args[3] == u"gz";
  // Every file is compressed, whatever its type: the comparison is with a gzip loop.
  options.NoCompTypes.clear();
  QList<int> storages;
  const TPortableDeviceContent &content = *device->Content();
  for (int i = 0; i < content.RootCount(); ++i)
    storages << content.GetRootObject(i)->Index();
  TDeviceBackupRun run(prompts, log);
  const TBackupResult result = run.Run(*device, storages, options);
  std::printf("%d copied, %d failed\n", result.Copied, result.Failed);
  // A run that did nothing (no usable destination, nothing to back up) is no success either.
  if (result.NoDestination || result.NoFolder || result.Refused) {
    std::fprintf(stderr, "%s\n", qPrintable(log.Lines().join(u'\n')));
    return 2;
  }
  return result.Failed == 0 && result.DeviceError.isEmpty() ? 0 : 1;
}
