/*
 * Keeps history lists in numbered keys of one INI section through TUnicodeIniFile, newest entry
 * first. The file-level loaders and savers open the file and pass it to the Ini variants. The
 * short wrappers fill in HistoryLength as the count. AddToHistory keeps a list in that order in
 * memory, and NumberedNames finds which numbered names a file really holds.
 */
#include "core/history.h"

#include "core/strings.h"

#include <algorithm>

namespace {

QString KeyPrefix(const QString &Prefix)
{
  return Prefix.isEmpty() ? QStringLiteral("History") : Prefix;
}

QString QuotesToHashes(QString Text)
{
  return Text.replace(QLatin1Char('"'), QLatin1Char('#'));
}

QString HashesToQuotes(QString Text)
{
  return Text.replace(QLatin1Char('#'), QLatin1Char('"'));
}

}  // namespace

void LoadHistoryFromIni(const TUnicodeIniFile &Ini, const QString &Section, const QString &Prefix,
                        QStringList &List, int Count, bool ConvQuotes)
{
  if (!Ini.SectionExists(Section))
    return;
  const QString prefix = KeyPrefix(Prefix);
  List.clear();
  for (int i = 0; i < Count; ++i) {
    const QString value = Ini.ReadString(Section, prefix + QString::number(i), QString());
    // Empty values are skipped, so gaps close up: with only History0 and History2 set, List
    // becomes two entries.
    if (!value.isEmpty())
      List << (ConvQuotes ? HashesToQuotes(value) : value);
  }
}

void LoadHistoryFromFile(const QString &FileName, const QString &Section, const QString &Prefix,
                         QStringList &List, int Count, bool ConvQuotes)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
  LoadHistoryFromIni(ini, Section, Prefix, List, Count, ConvQuotes);
}

void LoadHistory(const QString &FileName, const QString &Section, const QString &Prefix,
                 QStringList &List, bool ConvQuotes)
{
  LoadHistoryFromFile(FileName, Section, Prefix, List, HistoryLength, ConvQuotes);
}

void SaveHistoryToIni(TUnicodeIniFile &Ini, const QString &Section, const QString &Prefix,
                      bool Erase, const QStringList &List, int Count, bool ConvQuotes)
{
  if (Erase)
    Ini.EraseSection(Section);
  const QString prefix = KeyPrefix(Prefix);
  // Count caps what is written: with Count 50 and three entries, n is 3 and only Prefix0 to
  // Prefix2 are written.
  const qsizetype n = std::min<qsizetype>(Count, List.size());
  for (qsizetype i = 0; i < n; ++i)
    Ini.WriteString(Section, prefix + QString::number(i),
                    ConvQuotes ? QuotesToHashes(List.at(i)) : List.at(i));
}

void SaveHistoryToIni(TUnicodeIniFile &Ini, const QString &Section, const QString &Prefix,
                      bool Erase, const QStringList &List, bool ConvQuotes)
{
  SaveHistoryToIni(Ini, Section, Prefix, Erase, List, HistoryLength, ConvQuotes);
}

void SaveHistoryToFile(const QString &FileName, const QString &Section, const QString &Prefix,
                       bool Erase, const QStringList &List, int Count, bool ConvQuotes)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
  SaveHistoryToIni(ini, Section, Prefix, Erase, List, Count, ConvQuotes);
  // The file is written here rather than in the destructor, so a write failure raises EWriteError
  // to this caller instead of going to the write-error handler.
  ini.UpdateFile();
}

void SaveHistory(const QString &FileName, const QString &Section, const QString &Prefix,
                 bool Erase, const QStringList &List, bool ConvQuotes)
{
  SaveHistoryToFile(FileName, Section, Prefix, Erase, List, HistoryLength, ConvQuotes);
}

void AddToHistory(QStringList &List, const QString &Text, int MaxCount,
                  Qt::CaseSensitivity Sensitivity)
{
  if (Text.isEmpty())
    return;
  qsizetype found = -1;
  for (qsizetype i = 0; i < List.size() && found < 0; ++i)
    if (List.at(i).compare(Text, Sensitivity) == 0)
      found = i;
  if (found < 0) {
    // The isEmpty check keeps removeLast off an empty list when MaxCount is zero or below; the
    // list then grows to one entry. Example: MaxCount 3 and [a, b, c], adding d gives [d, a, b].
    if (List.size() >= MaxCount && !List.isEmpty())
      List.removeLast();
    List.prepend(Text);
    return;
  }
  // Moving and then overwriting lets a match take Text's spelling: [a, Foo] plus "foo",
  // case-insensitive, gives [foo, a].
  if (found > 0)
    List.move(found, 0);
  List[0] = Text;
}

void AddToHistoryDefault(QStringList &List, const QString &Text)
{
  AddToHistory(List, Text, HistoryLength);
}

QList<int> NumberedNames(const QStringList &Names, const QString &Prefix, int Digits, int Count)
{
  QList<int> indices;
  for (const QString &name : Names) {
    if (!name.startsWith(Prefix, Qt::CaseInsensitive))
      continue;
    const QStringView digits = QStringView(name).mid(Prefix.size());
    // Only ASCII digits may follow the prefix, so a sign or blank there never yields an index.
    bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                               [](QChar C) { return C >= u'0' && C <= u'9'; });
    const int index = ok ? digits.toInt(&ok) : -1;
    // Only the spelling the index is written in names it ("File007", not "File7").
    if (ok && index < Count && IntToZeroStr(index, Digits) == digits)
      indices.append(index);
  }
  // The prefix is matched without regard to case, so "file001" and "FILE001" both give index 1.
  // Sorting and removing duplicates leaves each index once.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}
