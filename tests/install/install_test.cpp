// "cmake --install" gives a tree a packager can ship: the programs and the task runner,
// their desktop entries, icons, file types and message catalogues; and each program started from
// that tree, moved to another place, finds what it needs there rather than in the build folder.
#include "core/inifile.h"
#include "platform/registry.h"

#include "programlist.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

const QStringList Programs = ProgramList(ProgramName);
const QList<int> IconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
const QStringList TextDomains = QStringList{"Units"} + Programs;

// One installation for the suite, moved after installing to a folder of another name (with a
// blank), so that nothing can be found through the prefix the build knows.
class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    FDir = std::make_unique<QTemporaryDir>();
    const QString first = FDir->filePath("first");
    QString output;
    FInstalled = RunWithOutput(FindTool("cmake"), {"--install", QY_BINARY_DIR, "--prefix", first},
                               &output) == 0 &&
                 QDir().rename(first, Prefix());
    if (!FInstalled)
      FError = output.toStdString();
  }
  static void TearDownTestSuite() { FDir.reset(); }

  void SetUp() override
  {
    if (!HaveTool("cmake"))
      QY_MISSING_PEER("cmake");
    ASSERT_TRUE(FInstalled) << FError;
  }

  static QString Prefix() { return FDir->filePath("moved prefix"); }
  static QString In(const QString &Relative) { return Prefix() + u'/' + Relative; }

  static inline std::unique_ptr<QTemporaryDir> FDir;
  static inline bool FInstalled = false;
  static inline std::string FError;
};

}  // namespace

TEST_F(InstalledTree, HoldsTheProgramsEntriesIconsTypesCataloguesAndHelp)
{
  for (const char *tool : {"desktop-file-validate", "update-mime-database"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  for (const QString &name : Programs + QStringList{"qy-taskrun"})
    EXPECT_TRUE(QFileInfo(In("bin/" + name)).isExecutable()) << name.toStdString();
  // Nothing else goes to bin/: no test helper is shipped.
  QStringList shipped = Programs + QStringList{"qy-taskrun"};
  shipped.sort();
  EXPECT_EQ(QDir(In("bin")).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name), shipped);
  for (const QString &name : Programs) {
    const QString entry = In("share/applications/" + name + ".desktop");
    QString output;
    EXPECT_EQ(RunWithOutput(FindTool("desktop-file-validate"), {entry}, &output), 0)
        << name.toStdString() << ": " << output.toStdString();
    const QString text = QString::fromUtf8(ReadWholeFile(entry));
    EXPECT_TRUE(text.contains("\nIcon=" + name + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("\nExec=" + name + "( |\n)")))
        << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(In("share/icons/hicolor/scalable/apps/" + name + ".svg")))
        << name.toStdString();
    for (int size : IconSizes) {
      const QString png = In(QString("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name));
      EXPECT_EQ(QImage(png).size(), QSize(size, size)) << png.toStdString();
    }
  }
  const QStringList helpPages =
      QDir(QY_SOURCE_DIR "/help").entryList({"*.html", "*.css"}, QDir::Files);
  EXPECT_TRUE(helpPages.contains("index.html"));
  for (const QString &page : helpPages)
    EXPECT_TRUE(QFileInfo::exists(In("share/quillory-companions/help/" + page)))
        << page.toStdString();
  for (const QString &domain : TextDomains)
    EXPECT_TRUE(QFileInfo::exists(In("share/locale/de/LC_MESSAGES/" + domain + ".mo")))
        << domain.toStdString();

  // The restore program's file types, as the mime database of a packaged system takes them.
  ASSERT_TRUE(QFileInfo::exists(In("share/mime/packages/mendral.xml")));
  QString output;
  ASSERT_EQ(RunWithOutput(FindTool("update-mime-database"), {In("share/mime")}, &output), 0)
      << output.toStdString();
  for (const char *type : {"x-quillory-gze", "x-quillory-enc"})
    EXPECT_TRUE(QFileInfo::exists(In("share/mime/application/") + type + ".xml")) << type;
}

TEST_F(InstalledTree, EveryProgramStartsWithItsIconAndHelpFromTheMovedPrefix)
{
  if (const QString missing = MissingXvfbTool(); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString().c_str());
  for (const char *tool : {"xprop", "xdotool"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  TempHome home;
  // Quillory's program, which Trovik and Zelvane look for at start
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::LocalMachine, "Software\\Quillory6",
                                     "Program", SupportFile("quillory-standin.sh")),
            0u);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QY_XVFB_WINDOW_CHECK", QY_WINDOW_CHECK);
  // no system folder holds the programs' icons: only the prefix the program runs from
  env.insert("XDG_DATA_DIRS", home.Path() + "/no-system-data");
  // a Thunderbird folder with one profile, which Zelvane shows
  const QString tb = home.Path() + "/thunderbird/";
  WriteFileBytes(tb + "Profiles/b.mail/prefs.js", "// prefs\n");
  WriteFileBytes(tb + "profiles.ini",
                 "[Profile0]\nName=my mail\nIsRelative=1\nPath=Profiles/b.mail\nDefault=1\n");
  env.insert("QY_THUNDERBIRD_DIR", tb);
  // and a backup folder, which Zelvane would ask for at its first start
  const QString zelvaneIni = home.ConfigHome() + "/Quillory6/Zelvane.ini";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(zelvaneIni).path()));
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(zelvaneIni, true);
  ini.WriteString("Config", "BackupDirectory", home.Path() + "/backup");
  ini.WriteString("Config", "MailProfile", "my mail");
  ini.UpdateFile();
  // the browser: a stand-in that writes what it was asked to open to $QY_OPENED
  const QString browser = home.Path() + "/bin/xdg-open";
  WriteFileBytes(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >\"$QY_OPENED\"\n");
  ASSERT_TRUE(QFile::setPermissions(browser, QFile::ReadOwner | QFile::ExeOwner));
  env.insert("PATH", home.Path() + "/bin:" + env.value("PATH"));
  const QString help = In("share/quillory-companions/help/");
  const QStringList pages = ProgramList(ProgramHelpPage);
  for (qsizetype i = 0; i < Programs.size(); ++i) {
    const QString &name = Programs[i], &page = pages[i];
    SCOPED_TRACE(name.toStdString());
    const QString out = home.Path() + "/run-" + name;
    env.insert("QY_OPENED", out + "/opened");
    const XvfbProgramRun run = RunUnderXvfb(In("bin/" + name), {}, out, env);
    EXPECT_EQ(run.Run.ExitCode, 0) << run.Run.Out.toStdString() << run.ProgramErr.toStdString();
    const QString icon = QString::fromUtf8(ReadWholeFile(out + "/icon"));
    EXPECT_TRUE(icon.startsWith("_NET_WM_ICON(CARDINAL) = ")) << icon.toStdString();
    // F1 opened the program's page from the moved prefix
    QUrl url = QUrl::fromLocalFile(help + page.section(u'#', 0, 0));
    if (page.contains(u'#'))
      url.setFragment(page.section(u'#', 1));
    EXPECT_EQ(ReadWholeFile(out + "/opened").toStdString(),
              url.toString(QUrl::FullyEncoded).toStdString() + "\n");
  }
}

// scripts/run offers the programs of programs.list, and nothing else.
TEST(ProgramList, ScriptsRunOffersEveryProgram)
{
  QString output;
  EXPECT_EQ(RunWithOutput(QY_SOURCE_DIR "/scripts/run", {"no-such-program"}, &output), 2);
  EXPECT_TRUE(output.contains("PROGRAM is one of: " + Programs.join(u' ') + "\n"))
      << output.toStdString();
}
