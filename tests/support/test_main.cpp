// Test main of every test executable: creates the Qt application object first.
#include <gtest/gtest.h>

#ifdef QY_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdlib>

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The tests' source folder, where the support scripts and peers live: the test driver's list
  // of environment settings does not always reach the test, and a compiler cache may make
  // __FILE__ relative.
  setenv("QY_TEST_SOURCE_DIR", QY_TESTS_SOURCE_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
