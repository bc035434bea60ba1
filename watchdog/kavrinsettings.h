// Kavrin's settings file (Kavrin.ini, a UTF-16 INI file saved as a whole), its command line,
// and the texts and unit rules of the backup interval and countdown the window shows.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class TMonitorModel;

struct TKavrinConfig {
  int Top = -1, Left = -1;    // window position; -1: where the window system puts it
  int Height = 0, Width = 0;  // client size; 0: the designed size
  QString JobDir;             // starting folder for task files
  int Interval = 1800;        // seconds between backups; below 1: no periodic backups
  bool SysTray = false;       // keep running in the background
  bool WriteLog = false;      // write the log to a daily file
};

// Reads the settings into Config (which holds the defaults) and appends a task to the model for
// every usable [MonitorNN] section: every section up to Count is read. An entry is skipped when
// its task file is empty or missing, or when its folder is already in the list.
void LoadKavrinSettings(const QString &IniName, TKavrinConfig &Config, TMonitorModel &Model);
// Writes the settings; every task of the model gets its [MonitorNN] section (sections of
// folders no longer listed are erased) with its pending files, those a running backup holds
// included (TMonTask::StoredFiles). A task keeps Enabled=1 unless the user disabled it, so
// a folder that is only missing for a while (a removable drive) stays enabled. Raises the INI
// file's EWriteError when the file cannot be written.
void SaveKavrinSettings(const QString &IniName, const TKavrinConfig &Config,
                        const TMonitorModel &Model);
// The program's version as the windows and the settings file show it: ProgramVersion in three
// parts ("0.1.0", the project's version), "0.0.0" in a build without version data.
QString KavrinVersion();
// The section of the folder at Index (0-based): "Monitor" + two digits, more for 100 and above.
QString MonitorSection(int Index);

// ---- Command line ----
struct TKavrinOptions {
  bool Hide = false;   // "hide": keep running in the background
  bool Dark = false;   // "dark": dark colours
  bool Force = false;  // "force": start watching at once
};
TKavrinOptions ParseKavrinCommandLine(const QStringList &Params);

// ---- Backup interval ----
enum TIntervalUnit { iuSeconds, iuMinutes, iuHours };
struct TIntervalView {
  bool Periodic = false;
  TIntervalUnit Unit = iuMinutes;
  int Value = 10, Min = 1, Max = 360, Step = 1;
  bool operator==(const TIntervalView &) const = default;
};
// How an interval in seconds is shown (long intervals rounded down to whole hours or minutes).
TIntervalView IntervalViewOf(int Seconds);
// The range, step and starting value when the user picks a unit.
TIntervalView IntervalViewForUnit(TIntervalUnit Unit);
// The interval in seconds, -1 when periodic backups are off.
int IntervalSeconds(const TIntervalView &View);
QString IntervalUnitText(TIntervalUnit Unit);

// "on demand" when not periodic, else "1 h5 m", "50 m", "9 m 59 s", "59 s".
QString CountdownText(int TimeCount, bool Periodic);
// "No files", "1 file", "%u files".
QString PendingCountText(int Count);

// ---- Start at logon ----
// The launcher in the user's autostart folder: "Kavrin.desktop".
QString LogonLinkFile();
// With On, writes the launcher (ProgramFile /hide /force) unless it exists and already names
// ProgramFile; without it, deletes it. 0 or a negative HRESULT.
int32_t SetLogonStart(bool On, const QString &ProgramFile, const QString &Description);
