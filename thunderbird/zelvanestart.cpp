#include "thunderbird/zelvanestart.h"

#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "program/runlog.h"
#include "thunderbird/commandline.h"
#include "thunderbird/mainform.h"
#include "thunderbird/zelvanesettings.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

#include <memory>

TProgramDescription ZelvaneProgram()
{
  TProgramDescription program;
  program.Name = QStringLiteral("Zelvane");
  program.DesktopName = QStringLiteral("zelvane");
  // No display name: Qt would append it to every window title.
  program.AfterLanguage = [] {
    InitProgramInfo(QStringLiteral("Zelvane"), QString(), CopyrightText(), 3);
  };
  program.SettingsFolderRule = sfQuilloryIniPath;
  program.SettingsFileName = QStringLiteral("Zelvane.ini");
  program.RunsWithoutWindow = [](const QStringList &Params) {
    return zelvane::ParseZelvaneCommandLine(Params).Force;
  };
  program.WithoutWindowHint = QStringLiteral("zelvane PROFILE /force");
  // The "ini" option names another settings file; the unattended run writes no settings: it
  // runs beside a window on the same file.
  program.SettingsUse = [](const TProgramStart &Start) {
    const zelvane::TZelvaneOptions options = zelvane::ParseZelvaneCommandLine(Start.Params);
    TSettingsUse use;
    if (!options.IniOption.isEmpty())
      use.File = zelvane::ZelvaneIniName(options.IniOption, Start.SettingsFolder);
    use.RunsBeside = options.Force;
    return use;
  };
  return program;
}

TProgramWindow MakeZelvaneWindow(const TProgramStart &Start)
{
  using namespace zelvane;
  TZelvaneStart start;
  start.Options = ParseZelvaneCommandLine(Start.Params);
  start.SettingsFolder = Start.SettingsFolder;
  start.IniName = start.Options.IniOption.isEmpty()
                      ? Start.IniName
                      : ZelvaneIniName(start.Options.IniOption, Start.SettingsFolder);
  start.AppPath = Start.AppPath;
  start.UserPath = Start.UserPath;
  start.QyPath = FindQuilloryProgram();
  start.QuilloryIni = QuilloryIniFile(Start.SettingsFolder, start.QyPath);

  auto form = std::make_unique<TMainForm>(start);
  TMainForm *zelvane = form.get();
  const bool force = start.Options.Force;

  TProgramWindow window;
  window.DarkMode = start.Options.Dark;
  window.FollowSystemColours = [zelvane] { return zelvane->Model().QyDarkMode; };
  // Zelvane.log takes the messages of an unattended run as one block, each with its time.
  const QString logName = AddPathDelimiter(Start.SettingsFolder) + QStringLiteral("Zelvane.log");
  auto log = std::make_shared<TRunLog>(TRunLogOptions{.TimeStamps = true});
  window.LogLine = [log, logName](const QString &Line) {
    const bool failedBefore = !log->Error().isEmpty();
    if (!log->IsOpen() && !failedBefore)
      log->Open(logName);
    log->Write(Line);
    if (!failedBefore && !log->Error().isEmpty()) {
      std::fprintf(stderr, "zelvane: %s\n", log->Error().toLocal8Bit().constData());
      std::fflush(stderr);
    }
  };
  if (force) {
    window.RunUnattended = [zelvane, log] {
      zelvane->CheckForce();
      // A log that lost the run's messages fails the run as well.
      const bool logged = log->Close() && log->Error().isEmpty();
      return zelvane->Model().RunFailed || !logged ? 1 : 0;
    };
  } else {
    window.Started = [zelvane] { zelvane->FormShow(); };
    // A second start selects the profile it names; one with "force" runs beside the window.
    window.HandOver = [zelvane](const QStringList &Params, const QString &) {
      return zelvane->HandOver(ParseZelvaneCommandLine(Params));
    };
  }
  window.Form = std::move(form);
  return window;
}
