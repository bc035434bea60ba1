// Settings tables: a program describes the fields of its settings aggregate once - each bound
// to a section, a key and a default of a TUnicodeIniFile - and loads and stores them with one
// call each. Values are written in the table's order with the INI file's own routines
// (WriteBool, WriteInteger, WriteString), so a file keeps the bytes it had when the program wrote
// each key by hand in that order. Defaults known only at run time (a user's folder) are simply
// passed when the table is made.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class TUnicodeIniFile;

// One key of a table, without its type: what load and store do with it.
struct TSettingsEntry {
  QString Section;
  QString Key;
  std::function<void(const TUnicodeIniFile &Ini, void *Aggregate)> Load;
  std::function<void(TUnicodeIniFile &Ini, const void *Aggregate)> Store;
  std::function<void(void *Aggregate)> Reset;
};

// The typed routines behind the table (one place that reads and writes each kind of value).
bool ReadSettingsBool(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                      bool Default);
int ReadSettingsInt(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                    int Default);
QString ReadSettingsText(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                         const QString &Default);
QDate ReadSettingsDate(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QDate &Default);
// A list is a history section (core/history.h): keys Key0, Key1, ... (up to MaxCount; an empty
// Key is "History"); a missing section gives Default.
QStringList ReadSettingsList(const TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                             const QStringList &Default, int MaxCount);
void WriteSettingsBool(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       bool Value);
void WriteSettingsInt(TUnicodeIniFile &Ini, const QString &Section, const QString &Key, int Value);
void WriteSettingsText(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QString &Value);
void WriteSettingsDate(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QDate &Value);
// Erases the section first, then writes the first MaxCount entries.
void WriteSettingsList(TUnicodeIniFile &Ini, const QString &Section, const QString &Key,
                       const QStringList &Value, int MaxCount);

template <class T>
class TSettingsTable {
 public:
  TSettingsTable &Bool(const QString &Section, const QString &Key, bool T::*Field, bool Default)
  {
    return Bind<bool>(Section, Key, Field, Default, ReadSettingsBool, WriteSettingsBool);
  }
  TSettingsTable &Int(const QString &Section, const QString &Key, int T::*Field, int Default)
  {
    return Bind<int>(Section, Key, Field, Default, ReadSettingsInt, WriteSettingsInt);
  }
  TSettingsTable &Text(const QString &Section, const QString &Key, QString T::*Field,
                       const QString &Default)
  {
    return Bind<QString>(Section, Key, Field, Default, ReadSettingsText, WriteSettingsText);
  }
  // A list in its own section (Key the prefix of its numbered keys; empty: "History0",
  // "History1", ...); storing replaces the whole section.
  TSettingsTable &List(const QString &Section, const QString &Key, QStringList T::*Field,
                       const QStringList &Default = {}, int MaxCount = 50)
  {
    auto read = [MaxCount](const TUnicodeIniFile &Ini, const QString &S, const QString &K,
                           const QStringList &D) {
      return ReadSettingsList(Ini, S, K, D, MaxCount);
    };
    auto write = [MaxCount](TUnicodeIniFile &Ini, const QString &S, const QString &K,
                            const QStringList &V) { WriteSettingsList(Ini, S, K, V, MaxCount); };
    return Bind<QStringList>(Section, Key, Field, Default, read, write);
  }
  // A date stored as its day number (DateToDayNumber of core/fileutils.h).
  TSettingsTable &Date(const QString &Section, const QString &Key, QDate T::*Field,
                       const QDate &Default)
  {
    return Bind<QDate>(Section, Key, Field, Default, ReadSettingsDate, WriteSettingsDate);
  }
  // An enumeration stored as its integer. A stored number outside Min..Max gives Default.
  template <class E>
  TSettingsTable &Enum(const QString &Section, const QString &Key, E T::*Field, E Default, E Min,
                       E Max)
  {
    TSettingsEntry entry{Section, Key, {}, {}, {}};
    entry.Load = [=](const TUnicodeIniFile &Ini, void *Aggregate) {
      const int value = ReadSettingsInt(Ini, Section, Key, int(Default));
      static_cast<T *>(Aggregate)->*Field =
          value < int(Min) || value > int(Max) ? Default : E(value);
    };
    entry.Store = [=](TUnicodeIniFile &Ini, const void *Aggregate) {
      WriteSettingsInt(Ini, Section, Key, int(static_cast<const T *>(Aggregate)->*Field));
    };
    entry.Reset = [=](void *Aggregate) { static_cast<T *>(Aggregate)->*Field = Default; };
    FEntries.push_back(std::move(entry));
    return *this;
  }

  // Reads every field; a missing or unreadable value gives the field's default.
  void Load(const TUnicodeIniFile &Ini, T &Settings) const
  {
    for (const TSettingsEntry &entry : FEntries)
      entry.Load(Ini, &Settings);
  }
  // Writes every field in the table's order into Ini (the caller saves the file).
  void Store(TUnicodeIniFile &Ini, const T &Settings) const
  {
    for (const TSettingsEntry &entry : FEntries)
      entry.Store(Ini, &Settings);
  }
  // Sets every field to its default.
  void Reset(T &Settings) const
  {
    for (const TSettingsEntry &entry : FEntries)
      entry.Reset(&Settings);
  }

  const std::vector<TSettingsEntry> &Entries() const { return FEntries; }

 private:
  template <class V, class R, class W>
  TSettingsTable &Bind(const QString &Section, const QString &Key, V T::*Field, const V &Default,
                       R Read, W Write)
  {
    TSettingsEntry entry{Section, Key, {}, {}, {}};
    entry.Load = [=](const TUnicodeIniFile &Ini, void *Aggregate) {
      static_cast<T *>(Aggregate)->*Field = Read(Ini, Section, Key, Default);
    };
    entry.Store = [=](TUnicodeIniFile &Ini, const void *Aggregate) {
      Write(Ini, Section, Key, static_cast<const T *>(Aggregate)->*Field);
    };
    entry.Reset = [=](void *Aggregate) { static_cast<T *>(Aggregate)->*Field = Default; };
    FEntries.push_back(std::move(entry));
    return *this;
  }

  std::vector<TSettingsEntry> FEntries;
};
