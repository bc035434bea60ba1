/*
 * Implements the typed read and write routines that TSettingsTable binds to each field. Each one
 * is a thin call into the INI file's own methods. Text is encoded with TextToIniLine when written
 * and decoded with TextFromIniLine when read. Dates are stored as day numbers. Lists are kept as
 * history sections of numbered keys.
 */
#include "program/settingsfile.h"

#include "core/fileutils.h"
#include "core/history.h"
#include "core/inifile.h"
#include "core/safename.h"

bool ReadSettingsBool(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                      bool Default)
{
  return Ini.ReadBool(Section, Key, Default);
}

int ReadSettingsInt(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                    int Default)
{
  return Ini.ReadInteger(Section, Key, Default);
}

QString ReadSettingsText(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                         const QString &Default)
{
  // The default goes in encoded because whatever ReadString returns is decoded once by
  // TextFromIniLine, whether it is the stored value or the fallback.
  return TextFromIniLine(Ini.ReadString(Section, Key, TextToIniLine(Default)));
}

QDate ReadSettingsDate(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QDate &Default)
{
  // A missing key falls back to Default's own day number, which DayNumberToDate turns back into a
  // date.
  return DayNumberToDate(Ini.ReadInteger(Section, Key, DateToDayNumber(Default)));
}

QStringList ReadSettingsList(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                             const QStringList &Default, int MaxCount)
{
  QStringList list = Default;
  // A missing section returns Default as it is, before LoadHistoryFromIni touches the list.
  if (!Ini.SectionExists(Section))
    return list;
  LoadHistoryFromIni(Ini, Section, Key, list, MaxCount, false);
  // Each loaded entry is decoded, matching the TextToIniLine that WriteSettingsList applies to
  // every entry it writes.
  for (QString &entry : list)
    entry = TextFromIniLine(entry);
  return list;
}

void WriteSettingsBool(TUnicodeIniFile &Ini, const QString &Section, const QString &Key, bool Value)
{
  Ini.WriteBool(Section, Key, Value);
}

void WriteSettingsInt(TUnicodeIniFile &Ini, const QString &Section, const QString &Key, int Value)
{
  Ini.WriteInteger(Section, Key, Value);
}

void WriteSettingsText(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QString &Value)
{
  Ini.WriteString(Section, Key, TextToIniLine(Value));
}

void WriteSettingsDate(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QDate &Value)
{
  Ini.WriteInteger(Section, Key, DateToDayNumber(Value));
}

void WriteSettingsList(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QStringList &Value, int MaxCount)
{
  // Entries are encoded one by one before SaveHistoryToIni gets them, and MaxCount is passed on
  // with them.
  QStringList lines;
  for (const QString &entry : Value)
    lines << TextToIniLine(entry);
  SaveHistoryToIni(Ini, Section, Key, true, lines, MaxCount, false);
}
