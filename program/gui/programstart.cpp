#include "program/gui/programstart.h"

#include "core/drives.h"
#include "core/gui/startupline.h"
#include "core/gui/styles.h"
#include "core/gui/termsignals.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "dialogs/textviewer.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QThread>

#include <optional>
#include <utility>

namespace {

// The program's icon from the desktop's icon theme; where no theme knows it (a prefix outside the
// desktop's data folders, a system without the hicolor theme, the build folder), the rendered
// icons of the tree the program runs from (<bin>/../share/icons/hicolor/SIZE/apps).
QIcon ProgramIcon(const QString &Name)
{
  QIcon icon = QIcon::fromTheme(Name);
  if (!icon.isNull())
    return icon;
  const QDir sizes(SharedDataPath() + QStringLiteral("icons/hicolor"));
  for (const QString &size : sizes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString file =
        sizes.filePath(size + QStringLiteral("/apps/") + Name + QStringLiteral(".png"));
    if (QFileInfo::exists(file))
      icon.addFile(file);
  }
  return icon;
}

// The notices about settings and task files that cannot be read (TUnicodeIniFile): those of the
// start-up wait until the window is shown, or go to the unattended run's log and standard error
// with its other messages; later ones are shown at once. A notice of another thread than the
// window's goes to the log (standard error) only.
class TFileNotices {
 public:
  TFileNotices()
  {
    FOld = TUnicodeIniFile::SetNoticeHandler([this](const QString &Text) {
      if (QThread::currentThread() != qApp->thread())
        qWarning().noquote() << Text;
      else if (FHeld)
        FPending << Text;
      else
        ErrorDialog(Text);
    });
  }
  ~TFileNotices() { TUnicodeIniFile::SetNoticeHandler(FOld); }
  TFileNotices(const TFileNotices &) = delete;
  TFileNotices &operator=(const TFileNotices &) = delete;

  // Tells the notices held so far; from now on each is told when it comes.
  void Release()
  {
    FHeld = false;
    const QStringList pending = std::exchange(FPending, {});
    for (const QString &text : pending)
      ErrorDialog(text);
  }

 private:
  TUnicodeIniFile::TNoticeHandler FOld;
  QStringList FPending;
  bool FHeld = true;
};

}  // namespace

TProgramStart PrepareProgramStart(const TProgramDescription &Description,
                                  const QString &ConfigFolder)
{
  TProgramStart start;
  start.ConfigFolder = ConfigFolder;
  GetQuilloryUserFolders(start.AppPath, start.UserPath);
  start.SettingsFolder =
      Description.SettingsFolderRule == sfQuilloryIniPath
          ? QuilloryIniPathSettingsFolder(start.AppPath, PrgPath, IsUsbDrive(PrgPath))
          : ConfigFolderSettingsFolder(ConfigFolder, start.AppPath);
  start.IniName = start.SettingsFolder + Description.SettingsFileName;
  if (Description.TakeOverSettings)
    TakeOverSettingsFile(start.IniName, start.AppPath);
  start.Params = CommandLineParams();
  return start;
}

int StartProgram(const TProgramDescription &Description, const TProgramFactory &Factory)
{
  QApplication::setApplicationName(Description.Name);
  QApplication::setDesktopFileName(Description.DesktopName);
  QApplication::setWindowIcon(ProgramIcon(Description.DesktopName));
  RemoveStalePrivateTempDirs();

  const QString configFolder = StartupLanguage(Description.ExtraTextDomains);
  if (Description.DisplayName)
    QApplication::setApplicationDisplayName(Description.DisplayName());
  if (Description.AfterLanguage)
    Description.AfterLanguage();
  const TProgramStart start = PrepareProgramStart(Description, configFolder);
  if (Description.LoadQuilloryViewSettings)
    InitQySettings(configFolder);
  InitDialogs();
  // The log viewer prints with Quillory's printer settings and keeps its view in Quillory's file.
  QySettings.PrinterSettings = LoadPrinterSettings(
      configFolder.isEmpty() ? QString()
                             : AddPathDelimiter(configFolder) + QLatin1String(QuilloryIniName),
      QStringLiteral("Printer"));

  TFileNotices notices;
  TProgramWindow window = Factory(start);
  QWidget *form = window.Form.get();
  if (!form) {
    notices.Release();
    return window.ExitCode;
  }
  SetMainForm(form);
  SetDarkStyleName(Description.DarkStyleName);
  if (window.DarkMode)
    ApplyDarkMode(true);
  else if (window.FollowSystemColours && window.FollowSystemColours())
    ApplySystemColorMode();
  // The action runs on the GUI thread; by default the window closes as after a user's close, so
  // the settings are saved.
  QPointer<QWidget> guarded(form);
  OnTerminationSignals(
      form, window.Terminate ? window.Terminate : [guarded] {
        if (guarded)
          guarded->close();
      });
  if (window.Show)
    form->show();
  if (window.Started) {
    std::optional<TScopedMessageHook> unattended;
    if (window.Unattended)
      unattended.emplace(MakeUnattendedMessageHook(window.LogLine));
    notices.Release();
    window.Started();
  } else {
    notices.Release();
  }
  if (window.Show) {
    form->raise();
    form->activateWindow();
  }
  // Scripts and tests wait for the start-up line before they look for the window.
  AnnounceStartup(form, Description.DesktopName);
  // A signal that came while the window was made and filled ends the program here.
  const int code = ExecUnlessTerminated();
  if (window.CleanUp)
    window.CleanUp();
  SetMainForm(nullptr);
  window.Form.reset();
  return code;
}

int RunProgram(int &Argc, char **Argv, const TProgramDescription &Description,
               const TProgramFactory &Factory)
{
  QApplication app(Argc, Argv);
  return StartProgram(Description, Factory);
}
