// Kavrin: watches folders and backs up changed files with the settings of Quillory's tasks.
#include "core/gui/startupline.h"
#include "core/gui/styles.h"
#include "core/gui/termsignals.h"
#include "core/gui/windowutils.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/quillory.h"
#include "core/startup.h"
#include "core/translation.h"
#include "dialogs/msgdialog.h"
#include "platform/folders.h"
#include "watchdog/mainform.h"
#include "watchdog/qttrayicon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>


int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kavrin"));
  QApplication::setDesktopFileName(QStringLiteral("kavrin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kavrin")));
  RemoveStalePrivateTempDirs();

  const QString configFolder = StartupLanguage();
  // No application display name: Qt would append it to every window title.
  // The version data the about text reads, with the one version text the windows show.
  InitProgramInfo(QStringLiteral("Kavrin"), QString(), CopyrightText(), 3);
  ProgramVersionInfo.Version = KavrinVersion();
  QString appPath, userPath;
  GetQuilloryUserFolders(appPath, userPath);
  InitDialogs();

  // The settings live in Quillory's configuration folder (relative: below the application-data
  // folder), else in Quillory's application-data folder.
  QString settingsFolder;
  if (QDir::isAbsolutePath(configFolder)) {
    settingsFolder = AddPathDelimiter(configFolder);
    if (!QDir().mkpath(settingsFolder))
      settingsFolder.clear();
  } else {
    settingsFolder = GetAppDataPath(configFolder, true);
  }
  if (settingsFolder.isEmpty())
    settingsFolder = appPath;
  kavrin::TStartOptions start;
  start.IniName = settingsFolder + QStringLiteral("Kavrin.ini");
  if (!CopyFromAppDataFolder(start.IniName) && !appPath.isEmpty())
    ImportFromOldVersion(QFileInfo(appPath + QStringLiteral("..")).absoluteFilePath() + u'/',
                         start.IniName);
  start.QyPath = FindQuilloryProgram();
  start.QuilloryIni = QuilloryIniFile(settingsFolder, start.QyPath);
  start.JobDir = userPath.isEmpty() ? QString() : userPath + QStringLiteral("Quillory/");
  start.ConfigDir = settingsFolder;
  start.ProgramFile = platform::ExecutablePath();
  start.Options = ParseKavrinCommandLine(CommandLineParams());

  kavrin::TMainForm form(start);
  // The program lives on while its window is hidden in the background (or only the start screen
  // shows); it ends when the window closes for good.
  QApplication::setQuitOnLastWindowClosed(false);
  form.OnClosedForGood = [] { QApplication::quit(); };
  SetMainForm(&form);
  TQtTrayIcon tray(form.TrayMenu());
  form.SetTrayIcon(&tray);
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  if (start.Options.Dark)
    ApplyDarkMode(true);
  else if (form.FollowSystemColours())
    ApplySystemColorMode();
  // SIGTERM, SIGINT and SIGHUP end the program as "Quit monitoring" does: the pending files are
  // copied and the settings saved.
  OnTerminationSignals(&form, [&form] { form.QuitProgram(); });
  {
    // The forced start is unattended: its messages go to the log and standard error instead of
    // waiting for an answer nobody is there to give.
    TMessageHook previous;
    if (start.Options.Force)
      previous =
          InstallUnattendedMessageHook([&form](const QString &Line) { form.Model.WriteLog(Line); });
    form.CheckForce();
    if (start.Options.Force)
      SetMessageHook(previous);
  }
  // The start-up line: scripts and tests wait for it before they look for the window.
  AnnounceStartup(&form, QStringLiteral("kavrin"));
  // A signal that came while the window was made or the forced start ran ends the program here.
  return ExecUnlessTerminated();
}
