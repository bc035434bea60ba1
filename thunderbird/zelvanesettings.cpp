/*
 * Reads and writes the [Config] section through one table of key, field and default entries, so
 * loading and storing always cover the same keys. Loading then clamps the wait time and the status
 * choice into their ranges. Storing adds the program name and version before the file is updated.
 */
#include "thunderbird/zelvanesettings.h"

#include "core/inifile.h"
#include "core/startup.h"
#include "core/versioninfo.h"
#include "program/settingsfile.h"

#include <QtGlobal>

namespace zelvane {

namespace {

const QString Config = QStringLiteral("Config");

// Load passes the config itself as Defaults, so a key missing from the file keeps the value the
// config already held.
TSettingsTable<TZelvaneConfig> ConfigTable(const TZelvaneConfig &Defaults)
{
  using C = TZelvaneConfig;
  return TSettingsTable<C>()
      .Int(Config, QStringLiteral("Top"), &C::Top, Defaults.Top)
      .Int(Config, QStringLiteral("Left"), &C::Left, Defaults.Left)
      .Text(Config, QStringLiteral("BackupDirectory"), &C::BackupDirectory,
            Defaults.BackupDirectory)
      .Text(Config, QStringLiteral("MailProfile"), &C::MailProfile, Defaults.MailProfile)
      .Bool(Config, QStringLiteral("BackupCalendar"), &C::BackupCalendar, Defaults.BackupCalendar)
      .Int(Config, QStringLiteral("WaitTime"), &C::WaitTime, Defaults.WaitTime)
      .Int(Config, QStringLiteral("StatusWindow"), &C::StatusWindow, Defaults.StatusWindow)
      .Text(Config, QStringLiteral("ExcludedFiles"), &C::ExcludedFiles, Defaults.ExcludedFiles)
      .Text(Config, QStringLiteral("ExcludedTypes"), &C::ExcludedTypes, Defaults.ExcludedTypes);
}

}  // namespace

void LoadZelvaneSettings(const QString &IniName, TZelvaneConfig &Cfg)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  ConfigTable(Cfg).Load(ini, Cfg);
  // Out-of-range values from the file are clamped, for example 0 becomes 1 and 150 becomes 99. A
  // StatusWindow outside 0 to 4 falls back to 1.
  Cfg.WaitTime = qBound(1, Cfg.WaitTime, 99);
  if (Cfg.StatusWindow < 0 || Cfg.StatusWindow > 4)
    Cfg.StatusWindow = 1;
}

void SaveZelvaneSettings(const QString &IniName, const TZelvaneConfig &Cfg)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Zelvane"));
  ini.WriteProgramInfo(QStringLiteral("Version"), ZelvaneVersion());
  ConfigTable(Cfg).Store(ini, Cfg);
  // Nothing reaches the disk before this call.
  ini.UpdateFile();
}

QString ZelvaneVersion() { return ProgramVersion(4); }

}  // namespace zelvane
