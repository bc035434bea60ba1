// Test main of every test executable: creates the Qt application object first.
#include <gtest/gtest.h>

#ifdef QY_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The walk that empties the process's temporary folder: folders are opened up first (a test may
// leave one read-only), then everything is removed by its bytes, links not followed.
int OpenUp(const char *Path, const struct stat *, int Type, struct FTW *)
{
  if (Type == FTW_D || Type == FTW_DNR)
    chmod(Path, S_IRWXU);
  return 0;
}

int RemoveEntry(const char *Path, const struct stat *, int, struct FTW *)
{
  remove(Path);
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The tests' source folder, where the support scripts and peers live: the test driver's list
  // of environment settings does not always reach the test, and a compiler cache may make
  // __FILE__ relative.
  setenv("QY_TEST_SOURCE_DIR", QY_TESTS_SOURCE_DIR, 0);
  // The process's temporary files (and those of the programs it starts) go to a folder of its
  // own, removed whole at the end: tests make names that are not UTF-8, which the temporary
  // folders of the toolkit cannot remove themselves.
  const char *base = getenv("TMPDIR");
  std::string root = std::string(base && *base ? base : "/tmp") + "/qy-tests-XXXXXX";
  const bool ownRoot = mkdtemp(root.data()) != nullptr;
  if (ownRoot) {
    // Tests that run a part as another account pass through it (its entries stay unlisted).
    chmod(root.c_str(), S_IRWXU | S_IXGRP | S_IXOTH);
    setenv("TMPDIR", root.c_str(), 1);
    // A home of its own as well: settings, the programs' store, task files, logs, desktop
    // entries and caches of a test that makes no home itself never meet the user's files nor
    // those of a test process running beside it. The scheduler tools are looked for where none
    // is, so that only a test that names its own fake ever registers a task (never in the
    // user's real crontab or user manager).
    const std::string home = root + "/home";
    mkdir(home.c_str(), S_IRWXU);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    unsetenv("QY_REGISTRY_DIR");
    setenv("QY_CRONTAB", (root + "/no-crontab").c_str(), 0);
    setenv("QY_SYSTEMCTL", (root + "/no-systemctl").c_str(), 0);
  }
  testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    TestApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (ownRoot) {
    nftw(root.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  return result;
}
