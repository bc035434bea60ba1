#include "starter/trovikstart.h"

#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "platform/folders.h"
#include "scheduling/gui/selschedtaskdlg.h"
#include "scheduling/gui/taskscheddlg.h"
#include "scheduling/scheduler.h"
#include "starter/mainform.h"

#include <QApplication>
#include <QTimer>

#include <memory>

TProgramDescription TrovikProgram()
{
  TProgramDescription program;
  program.Name = QStringLiteral("Trovik");
  program.DesktopName = QStringLiteral("trovik");
  // No display name: Qt would append it to every window title.
  program.AfterLanguage = [] {
    InitProgramInfo(QStringLiteral("Trovik"), QString(), CopyrightText(), 3);
  };
  // Quillory's configuration folder.
  program.SettingsFolderRule = sfQuilloryIniPath;
  program.SettingsFileName = QStringLiteral("Trovik.ini");
  return program;
}

TProgramWindow MakeTrovikWindow(const TProgramStart &Start)
{
  trovik::TWindowStart start;
  start.Options = trovik::ParseStarterCommandLine(Start.Params);
  start.ConfigDir = Start.SettingsFolder;
  // The "ini" option names another settings file; its folder is then Quillory's too.
  start.IniName = start.Options.IniPath.isEmpty()
                      ? Start.IniName
                      : trovik::StarterSettingsFile(start.Options.IniPath, QStringLiteral("Trovik"),
                                                    Start.AppPath, start.ConfigDir, start.IniPath);
  start.QyPath = FindQuilloryProgram();
  start.QuilloryIni = QuilloryIniFile(start.ConfigDir, start.QyPath);
  start.JobDir =
      Start.UserPath.isEmpty() ? QString() : Start.UserPath + QStringLiteral("Quillory/");
  start.AppPath = Start.AppPath;
  start.ProgPath = AddPathDelimiter(GetProgramsFolder());
  start.ProgramFile = platform::ExecutablePath();

  auto form = std::make_unique<trovik::TMainForm>(start);
  trovik::TMainForm *trovik = form.get();
  const bool force = start.Options.Force;

  TProgramWindow window;
  window.DarkMode = start.Options.Dark;
  const QString quilloryIni = start.QuilloryIni;
  window.FollowSystemColours = [quilloryIni] { return QuilloryDarkMode(quilloryIni); };
  // The unattended run never shows the window and ends the program when it is done.
  window.Show = !force;
  window.Unattended = force;
  // The unattended run writes no settings: it runs beside a window on the same file.
  window.SettingsFile = start.IniName;
  window.RunsBeside = force;
  // Scheduled tasks for groups go through the wizard, named "Starter-" + the name given.
  static_assert(trovik::TMainForm::WizardRetry == WizardAccountError);
  static_assert(trovik::TMainForm::WizardNoTask == ChooserNoTask);
  std::shared_ptr<TWinTaskScheduler> scheduler;
  std::shared_ptr<TTaskScheduleDialog> wizard;
  if (!force) {
    std::unique_ptr<TWinTaskScheduler> connected;
    const uint32_t status = InitWinTaskScheduler(connected);
    scheduler = std::move(connected);
    if (scheduler) {
      wizard = std::make_shared<TTaskScheduleDialog>(trovik);
      wizard->ProgramFile = start.ProgramFile;
      wizard->InitTaskScheduler(scheduler.get());
      const QString jobDir = start.JobDir;
      trovik->RunWizard = [wizard = wizard.get(), jobDir](int AIndex, const QString &Task,
                                                          const QString &Options) {
        return wizard->Execute(AIndex, paStarter, jobDir, Task, Options, false);
      };
    } else {
      trovik->SchedulerError = TTaskScheduleDialog::TaskSchedErrorText(status);
    }
  }
  window.Started = [trovik] {
    if (trovik->CheckForce()) {
      const int code = trovik->RunErrors() > 0 ? 1 : 0;
      QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
    }
  };
  // The wizard (a child of the window) goes before the scheduler it uses.
  window.CleanUp = [trovik, scheduler, wizard]() mutable {
    trovik->RunWizard = nullptr;
    wizard.reset();
    scheduler.reset();
  };
  window.Form = std::move(form);
  return window;
}

void PrepareTrovikPlatform(int Argc, char **Argv)
{
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(name))
      return;
  QStringList params;
  for (int i = 1; i < Argc; ++i)
    params << QString::fromLocal8Bit(Argv[i]);
  if (trovik::ParseStarterCommandLine(params).Force)
    qputenv("QT_QPA_PLATFORM", "offscreen");
}
