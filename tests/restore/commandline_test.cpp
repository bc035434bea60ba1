#include "restore/commandline.h"
#include "restore/settings.h"

#include "platform/filenames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

TEST(RestoreCommandLine, OptionsAndNames)
{
  QTemporaryDir dir;
  const QString base = dir.path();
  QDir(base).mkdir("zips");
  struct TCase {
    QStringList Params;
    int RMode;
    bool ZipMode;
    QString Source, ZipArchive;
    QStringList Files;
  } cases[] = {
      // No parameters: the settings stay.
      {{}, rmSchedule, false, "/kept", "", {}},
      {{"-d"}, rmDirectory, false, "/kept", "", {}},
      {{"/SCHED"}, rmSchedule, false, "/kept", "", {}},
      // Options only: the mode is reset to "selected files" first.
      {{"-zip"}, rmFiles, true, "/kept", "", {}},
      {{"-zip", "-path:" + base + "/zips"}, rmFiles, true, "/kept", base + "/zips/*.zip", {}},
      {{"-path:" + base + "/zips"}, rmFiles, false, base + "/zips", "", {}},
      {{"-path:" + base + "/missing"}, rmFiles, false, "/kept", "", {}},
      // An absolute name handed over by the desktop opens that file's folder with it selected.
      {{base + "/a.gz"}, rmFiles, false, base, "", {"a.gz"}},
      {{base + "/a.gz", base + "/b.enc"}, rmFiles, false, base, "", {"a.gz", base + "/b.enc"}},
      {{"-path:" + base, "sub/c.txt"}, rmFiles, false, base + "/sub", "", {"c.txt"}},
      {{"-dir", base + "/a.gz"}, rmDirectory, false, base, "", {}},
      // A zip archive decides the page, whatever "zip" says.
      {{"-path:" + base, "x.ZIP"}, rmFiles, true, "/kept", base + "/x.ZIP", {}},
      {{"-zip", base + "/a.gz"}, rmFiles, false, base, "", {"a.gz"}},
      // Options that say nothing about the source keep the way.
      {{"-dark", "-lang:de"}, rmSchedule, false, "/kept", "", {}},
      {{"-dark", "-dir"}, rmDirectory, false, "/kept", "", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Params.join(' ').toStdString());
    TRestoreStart start;
    start.RMode = rmSchedule;
    start.Source = "/kept";
    ApplyRestoreCommandLine(c.Params, "/cwd", start);
    EXPECT_EQ(start.RMode, c.RMode);
    EXPECT_EQ(start.ZipMode, c.ZipMode);
    EXPECT_EQ(start.Source, c.Source);
    EXPECT_EQ(start.ZipArchive, c.ZipArchive);
    EXPECT_EQ(start.SingleZip, !c.ZipArchive.isEmpty());
    EXPECT_EQ(start.FileList, c.Files);
  }
  TRestoreStart dark;
  ApplyRestoreCommandLine({"-da"}, "/cwd", dark);
  EXPECT_TRUE(dark.UseDarkMode);
  TRestoreStart relative;
  ApplyRestoreCommandLine({"docs/r.gz"}, "/cwd", relative);
  EXPECT_EQ(relative.Source, "/cwd/docs");
  // A relative "path" lies below the current folder given, not the one of the window a second
  // start hands its command line to.
  TRestoreStart relativePath;
  ApplyRestoreCommandLine({"-dir", "-path:zips"}, base, relativePath);
  EXPECT_EQ(relativePath.Source, base + "/zips");
  EXPECT_TRUE(relativePath.MissingPath.isEmpty());
  TRestoreStart relativeZip;
  ApplyRestoreCommandLine({"-path:zips", "x.zip"}, base, relativeZip);
  EXPECT_EQ(relativeZip.ZipArchive, base + "/zips/x.zip");
}

// A folder whose name is not UTF-8 or holds a line break is found by its bytes, never taken
// for missing.
TEST(RestoreCommandLine, FoldersAreFoundByTheirBytes)
{
  QTemporaryDir dir;
  for (const QByteArray name : {QByteArray("caf\xe9"), QByteArray("\xff"), QByteArray("a\nb")}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray native = QFile::encodeName(dir.path()) + '/' + name;
    ASSERT_EQ(::mkdir(native.constData(), 0755), 0);
    const QString folder = platform::NameFromNative(native);
    TRestoreStart start;
    start.Source = "/kept";
    ApplyRestoreCommandLine({"-dir", "-path:" + folder}, "/cwd", start);
    EXPECT_TRUE(start.MissingPath.isEmpty()) << start.MissingPath.toStdString();
    EXPECT_EQ(platform::NativeFileName(start.Source), native);
  }
}
