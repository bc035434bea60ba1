// Mendral: restores files from Quillory's backups.
#include "core/drives.h"
#include "core/privatetemp.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "core/translation.h"
#include "core/gui/startupline.h"
#include "core/gui/styles.h"
#include "core/gui/termsignals.h"
#include "core/gui/windowutils.h"
#include "dialogs/dirdialog.h"
#include "dialogs/msgdialog.h"
#include "dialogs/textviewer.h"
#include "restore/mainform.h"
#include "restore/settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>


int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Mendral"));
  QApplication::setDesktopFileName(QStringLiteral("mendral"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mendral")));
  RemoveStalePrivateTempDirs();

  const QString configFolder = StartupLanguage();
  QApplication::setApplicationDisplayName(_("Restore Quillory files"));
  QString appPath, userPath;
  GetQuilloryUserFolders(appPath, userPath);
  const QString settingsFolder = RestoreSettingsFolder(appPath, PrgPath, IsUsbDrive(PrgPath));
  const QString iniName = settingsFolder + QStringLiteral("Mendral.ini");
  if (!CopyFromAppDataFolder(iniName) && !appPath.isEmpty())
    ImportFromOldVersion(QFileInfo(appPath + QStringLiteral("..")).absoluteFilePath() + u'/',
                         iniName);
  InitQySettings(configFolder);
  InitDialogs();

  InitDirDialog(iniName, QStringLiteral("DirDialog"));
  SetViewSettingsFile(iniName);

  TMainForm form(iniName, settingsFolder + QStringLiteral("Mendral.log"), CommandLineParams());
  SetMainForm(&form);
  // The shared viewer shows the restore log modelessly, without the erase and font tools.
  form.ShowTextFile = [](const TShowTextRequest &Request) {
    ::ShowTextFile(Request.Title, Request.FileName, _("Previous section"), _("Next section"),
                   Request.SectionText, _("Previous error"), _("Next error"), Request.ErrorText,
                   Request.FileFilter, DefaultPos, 0, stShow, LogViewerButtons,
                   QySettings.PrinterSettings, 0);
  };
  // The destination: hidden folders shown, the file view on, zip files not shown as files.
  form.SelectFolder = [](const QString &Title, QString &Folder) {
    return ExecuteDirDialog(Title, true, true, false, QString(), Folder);
  };
  form.RestoreRun = [&form] { form.btRestoreClick(); };
  form.UpdateSeams();
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  if (form.Start.UseDarkMode)
    ApplyDarkMode(true);
  else if (QySettings.ViewSettings.DarkMode)
    ApplySystemColorMode();
  // SIGTERM, SIGINT and SIGHUP close the window as the user would: the settings are saved and
  // the temporary folder is removed.
  OnTerminationSignals(&form, [&form] { form.close(); });
  form.show();
  form.FormShow();
  form.raise();
  form.activateWindow();
  // The start-up line: scripts and tests wait for it before they look for the window.
  AnnounceStartup(&form, QStringLiteral("mendral"));
  // A signal that came while the window was made and filled ends the program here.
  const int code = ExecUnlessTerminated();
  FreeTextViewer();
  FreeDirDialog();
  return code;
}
