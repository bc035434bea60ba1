#include "restore/mendralstart.h"

#include "core/qysettings.h"
#include "core/translation.h"
#include "dialogs/dirdialog.h"
#include "dialogs/textviewer.h"
#include "restore/mainform.h"

#include <memory>

TProgramDescription MendralProgram()
{
  TProgramDescription program;
  program.Name = QStringLiteral("Mendral");
  program.DesktopName = QStringLiteral("mendral");
  // No display name: the window's title says all (Qt would append it to every title).
  program.SettingsFolderRule = sfQuilloryIniPath;
  program.SettingsFileName = QStringLiteral("Mendral.ini");
  program.LoadQuilloryViewSettings = true;
  return program;
}

TProgramWindow MakeMendralWindow(const TProgramStart &Start)
{
  InitDirDialog(Start.IniName, QStringLiteral("DirDialog"));
  SetViewSettingsFile(Start.IniName);
  auto form = std::make_unique<TMainForm>(
      Start.IniName, Start.SettingsFolder + QStringLiteral("Mendral.log"), Start.Params);
  TMainForm *window = form.get();

  TProgramWindow result;
  result.DarkMode = window->DarkModeAsked();
  result.FollowSystemColours = [] { return QySettings.ViewSettings.DarkMode; };
  result.Started = [window] { window->FormShow(); };
  result.HandOver = [window](const QStringList &Params, const QString &CurrentDir) {
    THandOverReply reply;
    if (Params.isEmpty())
      return reply;
    if (window->Busy())
      reply.Refusal = _("Mendral is busy with a restore, a folder scan or an archive.");
    else
      reply.Work = [window, Params, CurrentDir] { window->OpenCommandLine(Params, CurrentDir); };
    return reply;
  };
  result.CleanUp = [] {
    FreeTextViewer();
    FreeDirDialog();
  };
  result.Form = std::move(form);
  return result;
}
