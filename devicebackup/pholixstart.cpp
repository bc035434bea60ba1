#include "devicebackup/pholixstart.h"

#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "core/translation.h"
#include "devicebackup/mainform.h"
#include "platform/folders.h"

#include <QTimer>

#include <memory>

TProgramDescription PholixProgram()
{
  TProgramDescription program;
  program.Name = QStringLiteral("Pholix");
  program.DesktopName = QStringLiteral("pholix");
  program.AfterLanguage = [] {
    InitProgramInfo(QStringLiteral("Pholix"), QString(), CopyrightText(), 4);
  };
  // Quillory's configuration folder, or the program's own folder when it runs from a USB drive.
  program.SettingsFolderRule = sfQuilloryIniPath;
  program.SettingsFileName = QStringLiteral("Pholix.ini");
  // Quillory's view settings: its colour mode choice.
  program.LoadQuilloryViewSettings = true;
  // The forced run of a task that ends the program needs no display.
  program.RunsWithoutWindow = [](const QStringList &Params) {
    const TPholixCommandLine line = ParsePholixCommandLine(Params, QString());
    return line.Force && line.Close && !line.TaskName.isEmpty();
  };
  program.WithoutWindowHint = QStringLiteral("pholix TASK /force /close");
  // That run writes no settings: it runs beside a window on the same file.
  program.SettingsUse = [runsWithoutWindow = program.RunsWithoutWindow](const TProgramStart &Start) {
    TSettingsUse use;
    use.RunsBeside = runsWithoutWindow(Start.Params);
    return use;
  };
  return program;
}

TProgramWindow MakePholixWindow(const TProgramStart &Start)
{
  pholix::TStartOptions start;
  start.IniName = Start.IniName;
  start.DataFolder = Start.SettingsFolder;
  start.QyPath = FindQuilloryProgram();
  start.TaskFolder =
      PholixTaskFolder(Start.UserPath, QuilloryIniFile(Start.SettingsFolder, start.QyPath));
  start.ProgramFile = platform::ExecutablePath();
  start.DesktopFolder = platform::DesktopFolder();
  start.CommandLine = ParsePholixCommandLine(Start.Params, start.TaskFolder);
  // The program's own formats for the dates of the time slot.
  InitLocaleFormats();

  auto form = std::make_unique<pholix::TMainForm>(start);
  pholix::TMainForm *pholix = form.get();
  TProgramWindow window;
  window.DarkMode = start.CommandLine.Dark;
  // Without "dark", the system's colour mode is followed when Quillory is set to dark mode.
  window.FollowSystemColours = [] { return QySettings.ViewSettings.DarkMode; };
  // A forced run that ends the program shows no window: the run's exit code is the program's.
  // Otherwise the command line's work begins a second after the window shows, from the event
  // loop.
  if (start.CommandLine.Unattended())
    window.RunUnattended = [pholix] { return pholix->RunForcedTask(); };
  else
    window.Started = [pholix] {
      QTimer::singleShot(1000, pholix, [pholix] { pholix->RunStartTask(); });
    };
  // A second start's task is loaded or run in the window, as a start with it would.
  window.HandOver = [pholix, taskFolder = start.TaskFolder](const QStringList &Params,
                                                            const QString &) {
    return pholix->HandOver(ParsePholixCommandLine(Params, taskFolder));
  };
  window.Form = std::move(form);
  return window;
}
