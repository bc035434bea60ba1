#include "restore/associations.h"

#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace {

QString ReadText(const QString &Name)
{
  QFile file(Name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The default application gio reports for a mime type in the private XDG folders of Home.
QString GioDefault(const TempHome &Home, const QString &Type)
{
  ToolRun how;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", Home.Path() + "/.local/share");
  env.insert("XDG_CONFIG_HOME", Home.ConfigHome());
  env.insert("XDG_DATA_DIRS", Home.Path() + "/.local/share:/usr/share");
  env.insert("XDG_CONFIG_DIRS", Home.Path() + "/none");
  env.remove("XDG_CURRENT_DESKTOP");
  how.Environment = env;
  const ToolResult result = RunProgram(FindTool("gio"), {"mime", Type}, how);
  return QString::fromUtf8(result.Out);
}

}  // namespace

// The whole round against the desktop's own tools in a private home: the entry passes
// desktop-file-validate, the mime database knows the new types, gio names the program as their
// default, and removing the associations gives another program's ".gz" association back.
TEST(FileAssociations, RegisterAndRemoveWithTheDesktopTools)
{
  for (const char *tool : {"desktop-file-validate", "update-mime-database", "gio"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  TempHome home;
  // gio takes only entries whose program exists: the built program, reached through a folder
  // whose name needs quoting in Exec=.
  QDir(home.Path()).mkpath("Quillory Companions");
  const QString program = home.Path() + "/Quillory Companions/mendral";
  ASSERT_TRUE(QFile::link(QY_MENDRAL_PROGRAM, program));
  TFileAssociations associations(program, "mendral");
  ASSERT_EQ(associations.DataHome, home.Path() + "/.local/share");
  // Another program's entry and its association of ".gz" and ".zip".
  WriteFileBytes(associations.DataHome + "/applications/archiver.desktop",
                 "[Desktop Entry]\nType=Application\nName=Archiver\nExec=true %f\n"
                 "MimeType=application/gzip;application/zip;\n");
  const QByteArray otherList = "[Default Applications]\napplication/gzip=archiver.desktop;\n"
                               "application/zip=archiver.desktop;\n";
  WriteFileBytes(associations.MimeAppsFile(), otherList);
  ASSERT_TRUE(GioDefault(home, "application/gzip").contains("archiver.desktop"));

  ASSERT_EQ(associations.Register(), QString());
  QString output;
  EXPECT_EQ(RunWithOutput(FindTool("desktop-file-validate"), {associations.DesktopFile()}, &output), 0)
      << output.toStdString();
  EXPECT_TRUE(ReadText(associations.DesktopFile())
                  .contains("Exec=\"" + program + "\" %f\n"));
  EXPECT_TRUE(QFileInfo::exists(associations.DataHome + "/mime/application/x-quillory-gze.xml"));
  // the package a user registers is the one cmake --install puts in share/mime/packages
  EXPECT_EQ(ReadText(associations.MimePackageFile()), ReadText(QY_MENDRAL_MIME_PACKAGE));
  for (const char *type : {"application/x-quillory-gze", "application/x-quillory-enc"})
    EXPECT_TRUE(GioDefault(home, type).contains("Default application for “" + QString(type) + "”: mendral.desktop"))
        << type << ": " << GioDefault(home, type).toStdString();
  // gzip and zip files: offered, their default left as it was
  for (const char *type : {"application/gzip", "application/zip"}) {
    const QString gio = GioDefault(home, type);
    EXPECT_TRUE(gio.contains("Default application for “" + QString(type) + "”: archiver.desktop"))
        << type << ": " << gio.toStdString();
    EXPECT_TRUE(gio.section("Registered applications:", 1).contains("mendral.desktop"))
        << type << ": " << gio.toStdString();
  }
  EXPECT_TRUE(TFileAssociations::ChangeText(true).contains(".gze"));

  ASSERT_EQ(associations.Unregister(), QString());
  EXPECT_FALSE(QFileInfo::exists(associations.DesktopFile()));
  EXPECT_FALSE(QFileInfo::exists(associations.MimePackageFile()));
  EXPECT_FALSE(QFileInfo::exists(associations.DataHome + "/mime/application/x-quillory-gze.xml"));
  EXPECT_TRUE(QFileInfo::exists(associations.DataHome + "/applications/archiver.desktop"));
  EXPECT_TRUE(GioDefault(home, "application/gzip").contains("archiver.desktop"));
  EXPECT_FALSE(GioDefault(home, "application/gzip").contains("mendral.desktop"));
  EXPECT_TRUE(ReadText(associations.MimeAppsFile()).startsWith(QString::fromUtf8(otherList)));
}

TEST(FileAssociations, InstalledDesktopFileIsValid)
{
  if (!HaveTool("desktop-file-validate"))
    QY_MISSING_PEER("desktop-file-validate");
  QString output;
  EXPECT_EQ(RunWithOutput(FindTool("desktop-file-validate"), {QY_MENDRAL_DESKTOP}, &output), 0)
      << output.toStdString();
}
