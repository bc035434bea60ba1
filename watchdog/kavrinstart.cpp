#include "watchdog/kavrinstart.h"

#include "core/format.h"
#include "core/quillory.h"
#include "core/quilloryrun.h"
#include "core/startup.h"
#include "core/stoprequest.h"
#include "core/translation.h"
#include "dialogs/textviewer.h"
#include "platform/folders.h"
#include "watchdog/mainform.h"
#include "watchdog/qttrayicon.h"

#include <QApplication>
#include <QTimer>

#include <memory>

TProgramDescription KavrinProgram()
{
  TProgramDescription program;
  program.Name = QStringLiteral("Kavrin");
  program.DesktopName = QStringLiteral("kavrin");
  // No display name: Qt would append it to every window title.
  program.AfterLanguage = [] {
    // The version data the about text reads.
    InitProgramInfo(QStringLiteral("Kavrin"), QString(), CopyrightText(), 3);
  };
  // Quillory's configuration folder (relative: below the application-data folder), else
  // Quillory's application-data folder.
  program.SettingsFolderRule = sfConfigFolder;
  program.SettingsFileName = QStringLiteral("Kavrin.ini");
  // Watching from the start needs no display; it goes on until a termination signal.
  program.RunsWithoutWindow = [](const QStringList &Params) {
    return ParseKavrinCommandLine(Params).Force;
  };
  program.WithoutWindowHint = QStringLiteral("kavrin -force -hide");
  return program;
}

TProgramWindow MakeKavrinWindow(const TProgramStart &Start)
{
  kavrin::TStartOptions start;
  start.IniName = Start.IniName;
  start.QyPath = FindQuilloryProgram();
  start.QuilloryIni = QuilloryIniFile(Start.SettingsFolder, start.QyPath);
  start.JobDir =
      Start.UserPath.isEmpty() ? QString() : Start.UserPath + QStringLiteral("Quillory/");
  start.ConfigDir = Start.SettingsFolder;
  start.ProgramFile = platform::ExecutablePath();
  start.Options = ParseKavrinCommandLine(Start.Params);

  // The log viewer keeps its place and font in Kavrin's settings.
  SetViewSettingsFile(start.IniName);
  auto form = std::make_unique<kavrin::TMainForm>(start);
  kavrin::TMainForm *kavrin = form.get();
  // The program lives on while its window is hidden in the background (or only the start screen
  // shows); it ends when the window closes for good.
  QApplication::setQuitOnLastWindowClosed(false);
  kavrin->OnClosedForGood = [] { QApplication::quit(); };
  kavrin->OnForcedStartFailed = [](int ExitCode) {
    QTimer::singleShot(0, qApp, [ExitCode] { QCoreApplication::exit(ExitCode); });
  };
  auto tray = std::make_shared<TQtTrayIcon>(kavrin->TrayMenu());
  kavrin->SetTrayIcon(tray.get());

  TProgramWindow window;
  window.DarkMode = start.Options.Dark;
  window.FollowSystemColours = [kavrin] { return kavrin->FollowSystemColours(); };
  // The window shows itself, unless watching begins in the background.
  window.Show = false;
  window.Started = [kavrin] { kavrin->CheckForce(); };
  window.HandOver = [kavrin](const QStringList &Params, const QString &) {
    return kavrin->HandOver(ParseKavrinCommandLine(Params));
  };
  // The forced start is unattended: its messages go to the log and standard error instead of
  // waiting for an answer nobody is there to give.
  window.Unattended = start.Options.Force;
  window.LogLine = [kavrin](const QString &Line) { kavrin->Model.WriteLog(Line); };
  // SIGTERM, SIGINT and SIGHUP end the program as "Quit monitoring" does: the pending files are
  // copied and the settings saved; the log tells why the watching ended, and that the waiting
  // files are still copied (nothing is cancelled).
  // A further signal while they are copied breaks the copies in hand off (never a half-written
  // copy under its name) and ends the program at once; the files not copied stay in the settings
  // and are copied at the next start.
  window.Terminate = [kavrin] {
    if (kavrin->Model.Stopping())
      kavrin->Model.WriteLog(TryFormat(_("%s again: the copies in hand are broken off, the files "
                                         "not copied are copied at the next start"),
                                       {StopSignalName(StopSignal())}));
    else
      kavrin->Model.WriteDailyLine(TryFormat(
          _("Monitoring ended by %s: the waiting files are copied before the program ends"),
          {StopSignalName(StopSignal())}));
    kavrin->QuitProgram();
  };
  // The icon goes before the window.
  window.CleanUp = [kavrin, tray]() mutable {
    kavrin->SetTrayIcon(nullptr);
    tray.reset();
  };
  window.Form = std::move(form);
  return window;
}
