// Restores a whole folder with Mendral's restore runner, without a window: the command-line
// half of bench/restore_bench.sh.
//
//   restore-bench SOURCE TARGET      every file of SOURCE (subfolders too) into TARGET; ".gz"
//                                    files are unpacked; prints "restored N errors M"
#include "quietprompts.h"
#include "restore/restorerunner.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: restore-bench SOURCE TARGET\n");
    return 2;
  }
  TQuietPrompts prompts;
  TRestoreRunner runner(prompts);
  runner.Options.Overwrite = omAlways;
  TDirectoryOptions options;
  options.EmptyDirs = true;
  TTextFilter filter(true, true);
  runner.RunDirectory(args[2], args[1], options, filter);
  std::printf("restored %d errors %d\n", runner.RestoredCount(), runner.ErrorCount());
  return runner.ErrorCount() == 0 ? 0 : 1;
}
