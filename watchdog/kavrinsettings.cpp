/*
 * Reads and writes Kavrin.ini through TUnicodeIniFile. The [Config] keys map to TKavrinConfig
 * fields through one table that serves both loading and storing. Each watched folder gets a
 * numbered [MonitorNN] section with its task file, folder, retained-copy count, enabled flag and
 * numbered File keys for its pending files. The file also turns a backup interval in seconds into
 * the unit, range and value the window's controls show, and back again. It formats the countdown
 * and the pending count, parses the command-line switches, and writes or removes the autostart
 * launcher.
 */
#include "watchdog/kavrinsettings.h"

#include "core/format.h"
#include "core/history.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/versioninfo.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "platform/winerror.h"
#include "program/options.h"
#include "program/settingsfile.h"
#include "watchdog/monitormodel.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString Config = QStringLiteral("Config");

// The keys of [Config] that hold the fields of TKavrinConfig, in the order the file holds them;
// a missing key keeps the value of Defaults.
TSettingsTable<TKavrinConfig> ConfigTable(const TKavrinConfig &Defaults)
{
  using C = TKavrinConfig;
  return TSettingsTable<C>()
      .Int(Config, QStringLiteral("Top"), &C::Top, Defaults.Top)
      .Int(Config, QStringLiteral("Left"), &C::Left, Defaults.Left)
      .Int(Config, QStringLiteral("Height"), &C::Height, Defaults.Height)
      .Int(Config, QStringLiteral("Width"), &C::Width, Defaults.Width)
      .Text(Config, QStringLiteral("JobDir"), &C::JobDir, Defaults.JobDir)
      .Int(Config, QStringLiteral("Interval"), &C::Interval, Defaults.Interval)
      .Bool(Config, QStringLiteral("SysTray"), &C::SysTray, Defaults.SysTray)
      .Bool(Config, QStringLiteral("WriteLog"), &C::WriteLog, Defaults.WriteLog);
}

// Key of the pending file at Index within a section: "File" plus the index, padded by IntToZeroStr
// to three places. Loading and saving use the same form.
QString FileKey(int Index) { return QStringLiteral("File") + IntToZeroStr(Index, 3); }

// True for section names that are "Monitor" in any case followed only by digits, at least two of
// them. "Monitor07" and "monitor123" match; "Monitor", "Monitor7" and "Monitor7x" do not. The
// digit check starts at index 7, the length of the prefix.
bool IsMonitorSection(const QString &Section)
{
  if (!Section.startsWith(QStringLiteral("Monitor"), Qt::CaseInsensitive) || Section.size() < 9)
    return false;
  for (qsizetype i = 7; i < Section.size(); ++i)
    if (!Section[i].isDigit())
      return false;
  return true;
}

}  // namespace

QString MonitorSection(int Index) { return QStringLiteral("Monitor") + IntToZeroStr(Index, 2); }

void LoadKavrinSettings(const QString &IniName, TKavrinConfig &Cfg, TMonitorModel &Model)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
  // Cfg serves as its own defaults, so a JobDir the caller set before loading survives when the
  // file has no JobDir key.
  ConfigTable(Cfg).Load(ini, Cfg);
  const int count = ini.ReadInteger(Config, QStringLiteral("Count"), 0);
  // Section indexes come from NumberedNames over the sections present, limited by Count. The next
  // save numbers the sections again from 00 in the model's task order.
  for (int i : NumberedNames(ini.ReadSections(), QStringLiteral("Monitor"), 2, count)) {
    const QString section = MonitorSection(i);
    const QString task =
        TextFromIniLine(ini.ReadString(section, QStringLiteral("BackupTask"), QString()));
    const QString dir =
        TextFromIniLine(ini.ReadString(section, QStringLiteral("Directory"), QString()));
    // A task whose task file is empty or is not a file is dropped without a message, so it is also
    // absent from the next save.
    if (task.isEmpty() || !platform::IsFile(task))
      continue;
    TMonTask &t = Model.AddTask(task, dir);
    // Clamped to 0..3, the range of the window's spin box, so a hand-edited value of 7 loads as 3.
    t.RetainBak = qBound(0, ini.ReadInteger(section, QStringLiteral("RetainBak"), 0), 3);
    // A missing Enabled key counts as enabled.
    t.MonStatus = ini.ReadBool(section, QStringLiteral("Enabled"), true) ? mtEnabled : mtDisabled;
    const int files = ini.ReadInteger(section, QStringLiteral("Count"), 0);
    QStringList stored;
    for (int f : NumberedNames(ini.ReadSection(section), QStringLiteral("File"), 3, files)) {
      const QString name = RelativeNameFromIni(ini.ReadString(section, FileKey(f), QString()));
      if (!name.isEmpty())
        stored << name;
    }
    // FileCount grows by what AddStoredPendingFiles returns for this task, so the model's total
    // stays in step with the restored lists.
    Model.FileCount += TMonitorModel::AddStoredPendingFiles(t, stored);
  }
}

QString KavrinVersion() { return ProgramVersion(3); }

void SaveKavrinSettings(const QString &IniName, const TKavrinConfig &Cfg,
                        const TMonitorModel &Model)
{
  // The names of the watched folders and of the changed files are the user's alone.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false, true);
  ini.EraseSection(QStringLiteral("Global"));
  ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Kavrin"));
  ini.WriteProgramInfo(QStringLiteral("Version"), KavrinVersion());
  ConfigTable(Cfg).Store(ini, Cfg);
  // Count is the number of tasks; the sections run from Monitor00 up to Count-1.
  ini.WriteInteger(Config, QStringLiteral("Count"), int(Model.Tasks.size()));
  // Every old [MonitorNN] section is erased first. A file that held five tasks and now gets three
  // therefore keeps no Monitor03 or Monitor04.
  for (const QString &section : ini.ReadSections())
    if (IsMonitorSection(section))
      ini.EraseSection(section);
  for (size_t i = 0; i < Model.Tasks.size(); ++i) {
    const TMonTask &t = *Model.Tasks[i];
    const QString section = MonitorSection(int(i));
    ini.WriteString(section, QStringLiteral("BackupTask"), TextToIniLine(t.BuTask));
    ini.WriteString(section, QStringLiteral("Directory"), TextToIniLine(t.Dir));
    ini.WriteInteger(section, QStringLiteral("RetainBak"), t.RetainBak);
    ini.WriteBool(section, QStringLiteral("Enabled"), t.MonStatus != mtDisabled);
    const QStringList files = t.StoredFiles();
    // Count and the 0-based File keys are written from the same list, so a reader limited by Count
    // sees every entry.
    ini.WriteInteger(section, QStringLiteral("Count"), int(files.size()));
    for (qsizetype f = 0; f < files.size(); ++f)
      ini.WriteString(section, FileKey(int(f)), RelativeNameToIni(files[f]));
  }
  // The whole file is written in this one call.
  ini.UpdateFile();
}

TKavrinOptions ParseKavrinCommandLine(const QStringList &Params)
{
  // The table is static: it is built on the first call and reused after that.
  static const TOptionTable<TKavrinOptions> table =
      TOptionTable<TKavrinOptions>()
          .Switch(QStringLiteral("hide"), &TKavrinOptions::Hide)
          .Switch(QStringLiteral("dark"), &TKavrinOptions::Dark)
          .Switch(QStringLiteral("force"), &TKavrinOptions::Force)
          .StartupOptions();
  TKavrinOptions options;
  table.Parse(Params, options);  // positional arguments and unknown options mean nothing here
  return options;
}

TIntervalView IntervalViewForUnit(TIntervalUnit Unit)
{
  // Seconds stop at 295, below the 300 where IntervalViewOf switches to minutes. Minutes reach 360
  // (six hours), and hours run from 1 to 12.
  TIntervalView v;
  v.Periodic = true;
  v.Unit = Unit;
  switch (Unit) {
    case iuSeconds:
      v.Min = 5, v.Max = 295, v.Value = 30, v.Step = 5;
      break;
    case iuMinutes:
      v.Min = 1, v.Max = 360, v.Value = 10, v.Step = 1;
      break;
    case iuHours:
      v.Min = 1, v.Max = 12, v.Value = 1, v.Step = 1;
      break;
  }
  return v;
}

TIntervalView IntervalViewOf(int Seconds)
{
  // Zero or negative means periodic backups are off. The result is the minute defaults with
  // Periodic false, so ticking the box later offers 10 minutes.
  if (Seconds < 1) {
    TIntervalView v = IntervalViewForUnit(iuMinutes);
    v.Periodic = false;
    return v;
  }
  // Intervals above 7199 s are rounded down to whole hours, and those above 299 s to whole
  // minutes; the unit is then the largest that divides exactly. For example, 7500 gives 7200,
  // which is 2 hours; 5400 gives 90 minutes; 450 gives 420, which is 7 minutes; 90 gives 90
  // seconds; 120 gives 2 minutes.
  if (Seconds > 7199)
    Seconds = Seconds / 3600 * 3600;
  else if (Seconds > 299)
    Seconds = Seconds / 60 * 60;
  TIntervalView v;
  if (Seconds % 3600 == 0) {
    v = IntervalViewForUnit(iuHours);
    v.Value = Seconds / 3600;
  } else if (Seconds % 60 != 0) {
    v = IntervalViewForUnit(iuSeconds);
    v.Value = Seconds;
  } else {
    v = IntervalViewForUnit(iuMinutes);
    v.Value = Seconds / 60;
  }
  // Forced into the unit's range: 3 s shows as 5 s, 86400 s (24 hours) as 12 hours, and 297 s as
  // 295 s.
  v.Value = qBound(v.Min, v.Value, v.Max);
  return v;
}

int IntervalSeconds(const TIntervalView &View)
{
  if (!View.Periodic)
    return -1;
  // Indexed by the enum's order (seconds, minutes, hours), so 15 minutes gives 15 * 60 = 900.
  static const int factor[] = {1, 60, 3600};
  return View.Value * factor[View.Unit];
}

QString IntervalUnitText(TIntervalUnit Unit)
{
  switch (Unit) {
    case iuSeconds:
      return _("seconds");
    case iuMinutes:
      return _("minute(s)");
    case iuHours:
      return _("hour(s)");
  }
  // Reached only for a value outside the three enumerators.
  return QString();
}

QString CountdownText(int TimeCount, bool Periodic)
{
  if (!Periodic)
    return _("on demand");
  // From 3600 s the text shows hours and minutes: 3725 gives "1 h2 m". From 600 it shows minutes:
  // 900 gives "15 m". From 60 it shows minutes and seconds: 599 gives "9 m 59 s". Below that it
  // shows seconds, with a negative count shown as "0 s".
  if (TimeCount >= 3600)
    return QString::number(TimeCount / 3600) + QStringLiteral(" h") +
           QString::number(TimeCount % 3600 / 60) + QStringLiteral(" m");
  if (TimeCount >= 600)
    return QString::number(TimeCount / 60) + QStringLiteral(" m");
  if (TimeCount >= 60)
    return QString::number(TimeCount / 60) + QStringLiteral(" m ") +
           QString::number(TimeCount % 60) + QStringLiteral(" s");
  return QString::number(qMax(TimeCount, 0)) + QStringLiteral(" s");
}

QString PendingCountText(int Count)
{
  return FormatCountText(_("No files"), _("1 file"), _("%u files"), Count, true);
}

QString LogonLinkFile() { return platform::AutostartFolder() + QStringLiteral("/Kavrin.desktop"); }

int32_t SetLogonStart(bool On, const QString &ProgramFile, const QString &Description)
{
  const QString link = LogonLinkFile();
  // Switching off succeeds when the launcher was removed or was never there. Only a launcher that
  // still exists afterwards reports access denied as an HRESULT.
  if (!On)
    return platform::RemoveFile(link) || !platform::Exists(link)
               ? 0
               : HResultFromWin32(platform::ERROR_ACCESS_DENIED);
  // The launcher starts Kavrin with the hide and force switches, so a logon start begins watching
  // in the background at once.
  const QString args =
      (CmdSwitch(QStringLiteral("hide")) + CmdSwitch(QStringLiteral("force"))).trimmed();
  return CreateShellLink(link, ProgramFile, args, QString(), Description, false);
}
