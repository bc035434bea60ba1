// The main window of every program stays where the user left it: started, closed, started and
// closed again on a desktop whose window manager draws a frame, it comes back at the same place
// each time instead of moving by the frame's size.
#include "e2e.h"

#include "core/inifile.h"
#include "support/testutil.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(EndToEnd, MainWindowsComeBackWhereTheyWere)
{
  struct Case {
    const char *Program, *Title;
  };
  const Case cases[] = {
      {"mendral", "^Restore files from backup"},
      {"pholix", "^Pholix - Backup files from a portable device"},
      {"trovik", "^Start Quillory under different user account"},
      {"kavrin", "^File change monitoring"},
      {"zelvane", "^Backup and restore Thunderbird mail data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Program);
    E2eSession session;
    QY_START_E2E_DESKTOP(session);
    ASSERT_TRUE(session.RegisterQuilloryStandIn()) << session.Error().toStdString();
    const QString settingsFolder = session.ConfigHome() + "/Quillory6";
    QDir().mkpath(settingsFolder);
    // Zelvane's profile and backup folder, set up in an earlier session.
    const QString tb = session.Home() + "/.thunderbird/";
    WriteFileBytes(tb + "Profiles/b.mail/prefs.js", "// prefs\n");
    WriteFileBytes(tb + "profiles.ini",
                   "[Profile0]\nName=my mail\nIsRelative=1\nPath=Profiles/b.mail\nDefault=1\n");
    session.Environment().insert("QY_THUNDERBIRD_DIR", tb);
    if (QByteArray(c.Program) == "zelvane") {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(settingsFolder + "/Zelvane.ini", true);
      ini.WriteString("Config", "BackupDirectory", session.Home() + "/backup");
      ini.WriteString("Config", "MailProfile", "my mail");
      ini.UpdateFile();
    }
    const QString name = QString::fromUtf8(c.Program);
    const QString ini = settingsFolder + "/" + name.left(1).toUpper() + name.mid(1) + ".ini";
    QList<QPoint> places;
    for (int run = 0; run < 3; ++run) {
      ASSERT_TRUE(session.Start(name)) << session.Error().toStdString();
      const quint32 window = session.WaitForMainWindow(QString::fromUtf8(c.Title));
      ASSERT_NE(window, 0u) << session.Error().toStdString()
                            << session.ProgramOutput().toStdString();
      ASSERT_EQ(session.CloseAndWait(window), 0)
          << session.Error().toStdString() << session.ProgramOutput().toStdString();
      const TUnicodeIniFile settings = TUnicodeIniFile::CreateForRead(ini);
      places << QPoint(settings.ReadInteger("Config", "Left", -1),
                       settings.ReadInteger("Config", "Top", -1));
    }
    // The first start places the window itself; from then on it keeps its place.
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[1]);
    EXPECT_GE(places[0].y(), 0);
  }
}
