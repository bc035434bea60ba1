/*
 * Runs the device command-line program as a child process against folder devices built in a
 * temporary root, and checks its exit code and one line of its output for each subcommand. RunCli
 * points the program at the root through QY_DEVICE_DIRS. The single test builds a working device,
 * a device whose fault file fails a listing, and a file whose name is not UTF-8. It then walks a
 * table of argument lists in order and finally checks the file written by the copy case.
 */
#include "devicefixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Exit code and the standard output and error of one run, both decoded as UTF-8.
struct TRun {
  int ExitCode = -1;
  QString Out, Err;
};

// Starts the program with the inherited environment plus QY_DEVICE_DIRS set to Roots. It waits up
// to 60 seconds and records a test failure if the program has not finished by then. The output is
// read only after the wait.
TRun RunCli(const QString &Roots, const QStringList &Args)
{
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QY_DEVICE_DIRS", Roots);
  process.setProcessEnvironment(env);
  process.start(DEVICE_CLI_PATH, Args);
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

TEST(DeviceCli, ListsPrintsTheTreeCopiesAndReads)
{
  TDeviceFolders root;
  root.Text("Phone/device.ini", "[Device]\nFriendlyName=Test phone\n");
  root.File("Phone/Internal/DCIM/IMG_1.JPG", "picture");
  root.File("Phone/Internal/notes.txt", "n");
  root.File("Broken/S/a/x", "x");
  root.Text("Broken/.qy-faults.ini", "[Enum]\nS/a=0x8007001F\n");
  // A name that is not UTF-8 (a card mounted with another character set).
  root.NativeFile("Phone/Internal/caf\xe9.jpg", "latin");
  const QString out = root.Path("copy.jpg");
  // The cases share one root and run in order, so the copy case has written copy.jpg before the
  // check at the end reads it back. The table expects 0 for success, 1 for the failing device
  // cases and 2 for the command with its device missing.
  struct Case {
    QStringList Args;
    int ExitCode;
    const char *OutHas;  // a line of standard output, or of standard error for failures
  } cases[] = {
      {{"list"}, 0, "dir:Phone\tTest phone"},
      {{"tree", "dir:Phone", "--ids"}, 0, "    IMG_1.JPG  [file, 7 bytes, "},
      {{"copy", "dir:Phone", "Internal\\DCIM\\IMG_1.JPG", out}, 0, "Internal\\DCIM\\IMG_1.JPG -> "},
      {{"tree", "dir:Phone"}, 0, "  caf\\xe9.jpg  [file, 5 bytes, "},
      {{"read", "dir:Phone"}, 0, "6 objects, 3 files, 13 bytes read, 0 failed"},
      {{"tree", "dir:Broken"}, 1, "listing failed: oS/a: "},
      {{"copy", "dir:Phone", "Internal\\nope", out}, 1, "no object Internal\\nope on dir:Phone"},
      {{"tree", "dir:None"}, 1, "no device dir:None"},
      {{"tree"}, 2, "usage: "},
  };
  // For a success the expected text is looked for in standard output, otherwise in standard error.
  // On a mismatch the arguments and both streams are printed.
  for (const Case &c : cases) {
    const TRun run = RunCli(root.Root(), c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.join(' ').toStdString();
    EXPECT_TRUE((c.ExitCode == 0 ? run.Out : run.Err).contains(QString::fromUtf8(c.OutHas)))
        << c.Args.join(' ').toStdString() << "\n"
        << run.Out.toStdString() << run.Err.toStdString();
  }
  // The copy case wrote the seven-byte file Internal\DCIM\IMG_1.JPG to out, so its content must
  // equal what the fixture stored there.
  QFile copy(out);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "picture");
}
