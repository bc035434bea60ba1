#include "starter/trovikstart.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/startup.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "scheduling/gui/selschedtaskdlg.h"
#include "scheduling/gui/taskscheddlg.h"
#include "scheduling/scheduler.h"
#include "starter/mainform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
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
  program.RunsWithoutWindow = [](const QStringList &Params) {
    return trovik::ParseStarterCommandLine(Params).Force;
  };
  program.WithoutWindowHint = QStringLiteral("trovik GROUP /force /logmode");
  // The "ini" option names another settings file; the unattended run writes no settings: it
  // runs beside a window on the same file.
  program.SettingsUse = [](const TProgramStart &Start) {
    const trovik::TStarterOptions options = trovik::ParseStarterCommandLine(Start.Params);
    TSettingsUse use;
    if (!options.IniPath.isEmpty()) {
      QString folder, iniPath;  // no folder: nothing is made
      use.File = trovik::StarterSettingsFile(options.IniPath, QStringLiteral("Trovik"),
                                             Start.AppPath, folder, iniPath);
    }
    use.RunsBeside = options.Force;
    return use;
  };
  return program;
}

namespace {

// One line on standard error, for the one who started Trovik.
void WriteStartError(const QString &Text)
{
  std::fprintf(stderr, "trovik: %s\n", Text.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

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

  // An unattended run that cannot do what was asked says so at once.
  if (start.Options.Force) {
    QString wrong;
    if (!start.Options.Unknown.isEmpty())
      wrong = TryFormat(_("Unknown option: %s"), {ReadableName(start.Options.Unknown.first())});
    else if (start.Options.Groups.isEmpty())
      wrong = _("No group named: /force runs the groups named on the command line.");
    if (!wrong.isEmpty()) {
      WriteStartError(wrong);
      TProgramWindow refused;
      refused.ExitCode = 2;
      return refused;
    }
    // A settings file in a folder that is not there has no groups.
    if (!platform::IsFolder(GetParentDirectory(start.IniName)))
      WriteStartError(TryFormat(_("The settings folder %s does not exist."),
                                {ReadablePath(GetParentDirectory(start.IniName), u'/')}));
  }

  auto form = std::make_unique<trovik::TMainForm>(start);
  trovik::TMainForm *trovik = form.get();
  const bool force = start.Options.Force;

  TProgramWindow window;
  window.DarkMode = start.Options.Dark;
  const QString quilloryIni = start.QuilloryIni;
  window.FollowSystemColours = [quilloryIni] { return QuilloryDarkMode(quilloryIni); };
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
  if (force) {
    window.RunUnattended = [trovik] {
      trovik->CheckForce();
      return trovik->RunErrors() > 0 ? 1 : 0;
    };
  } else {
    window.Started = [trovik] { trovik->CheckForce(); };
    // A second start shows the group it names; one with "force" runs beside the window.
    window.HandOver = [trovik](const QStringList &Params, const QString &) {
      return trovik->HandOver(trovik::ParseStarterCommandLine(Params));
    };
  }
  // The wizard (a child of the window) goes before the scheduler it uses.
  window.CleanUp = [trovik, scheduler, wizard]() mutable {
    trovik->RunWizard = nullptr;
    wizard.reset();
    scheduler.reset();
  };
  window.Form = std::move(form);
  return window;
}
