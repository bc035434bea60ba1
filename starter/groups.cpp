/*
 * Reads and writes the groups' settings file and decides where it lies. ReadStarterSettings
 * replaces the groups in a TStarterSettings with one TTaskProperties per "TaskNN" section that
 * GroupIndices picks, and hands each one to AddGroup, which gives it its position as Index.
 * SaveStarterSettings writes the groups back numbered by that position and erases the sections of
 * groups beyond the last. The task files of a group are stored as "TaskFileNN" keys, and a leading
 * "#" marks one that is switched off.
 */
#include "starter/groups.h"

#include "core/history.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/pwcipher.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/diskfiles.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

namespace trovik {

namespace {
const QString Config = QStringLiteral("Config");
const QString Mail = QStringLiteral("Mail");

const QString TaskPrefix = QStringLiteral("Task");

// The indices of the group sections to read, ascending: those the file holds below Count. A
// section missing among them still takes its place (with the defaults) as long as the missing
// ones do not outnumber those present; a count or a section number far beyond what the file
// holds thus never makes more groups than the file has sections.
QList<int> GroupIndices(const QStringList &Sections, int Count)
{
  QList<int> present = NumberedNames(Sections, TaskPrefix, 2, Count);
  // Example: present {0, 1, 5} gives 5 + 1 = 6, not above 2 * 3, so groups 0 to 5 are read, three
  // of them with defaults; present {0, 9} gives 10 > 4, so only those two are read.
  if (present.isEmpty() || present.last() + 1 > 2 * present.size())
    return present;
  QList<int> all;
  for (int i = 0; i <= present.last(); ++i)
    all.append(i);
  return all;
}
}  // namespace

// Reset gives the values, so a new group and a reset one start alike.
TTaskProperties::TTaskProperties(const QString &ADesc) : Desc(ADesc) { Reset(); }

void TTaskProperties::Reset()
{
  User.clear();
  Pwd.clear();
  AltLogDir.clear();
  Tasks.clear();
  PwdPrompt = true;
  // Desc and Index are left as they are.
  NoSplash = PlaySound = ParProc = RunAs = false;
  Status = swDelay;
  Delay = 5;
  StartDelay = 0;
}

int TTaskProperties::AddTask(const QString &AFilename, bool AEnabled)
{
  Tasks.push_back({AFilename, AEnabled});
  // The new task's position, always the last.
  return int(Tasks.size()) - 1;
}

bool TTaskProperties::IsChecked(int AIndex) const
{
  // An index outside the list gives false.
  return AIndex >= 0 && AIndex < int(Tasks.size()) && Tasks[size_t(AIndex)].Checked;
}

void TTaskProperties::RemoveTask(int AIndex)
{
  // An index outside the list changes nothing.
  if (AIndex >= 0 && AIndex < int(Tasks.size()))
    Tasks.erase(Tasks.begin() + AIndex);
}

QStringList TTaskProperties::TaskLines() const
{
  QStringList lines;
  for (const TTaskFile &t : Tasks)
    lines << t.FileName + (t.Checked ? QStringLiteral("|1") : QStringLiteral("|0"));
  return lines;
}

TMailData DefaultMailValues() { return TMailData(); }

// With duplicate names the first group wins; Index may be null, and it is -1 when nothing matches.
TTaskProperties *TStarterSettings::FindGroup(const QString &Name, int *Index) const
{
  for (size_t i = 0; i < Groups.size(); ++i)
    if (Groups[i]->Desc == Name) {
      if (Index)
        *Index = int(i);
      return Groups[i].get();
    }
  if (Index)
    *Index = -1;
  return nullptr;
}

TTaskProperties &TStarterSettings::AddGroup(std::unique_ptr<TTaskProperties> Group)
{
  // Index is set before the push, so it equals the group's position in Groups; Group must not be
  // null.
  Group->Index = int(Groups.size());
  Groups.push_back(std::move(Group));
  return *Groups.back();
}

QString StarterSettingsFile(const QString &IniOption, const QString &ProgramName,
                            const QString &AppPath, QString &ConfigFolder, QString &IniPath)
{
  // Only an absolute IniOption sets IniPath again.
  IniPath.clear();
  // If the folder cannot be made, AppPath serves in its place.
  if (!ConfigFolder.isEmpty() && !platform::MakeFolders(ConfigFolder))
    ConfigFolder = AppPath;
  // The delimiter lets the file name be appended directly; an empty folder stays empty, and the
  // result is then the bare file name.
  ConfigFolder = ConfigFolder.isEmpty() ? QString() : AddPathDelimiter(ConfigFolder);
  const QString fileName = ProgramName + QStringLiteral(".ini");
  if (IniOption.isEmpty())
    return ConfigFolder + fileName;
  const QString expanded = ExpandPathPlaceholders(IniOption);
  // A relative name is resolved below AppPath, with "ini" as the extension MakeFullPath adds.
  if (!QDir::isAbsolutePath(expanded))
    return MakeFullPath(AppPath, expanded, QStringLiteral("ini"));
  QString name = QDir::cleanPath(expanded);
  // With ProgramName "Trovik", "/etc/trv/" and "/etc/trv" both give "/etc/trv/Trovik.ini", while
  // "/etc/trv/a.conf" is kept.
  if (expanded.endsWith(u'/') || QFileInfo(name).suffix().isEmpty())
    name = AddPathDelimiter(name) + fileName;
  // The file's folder also becomes ConfigFolder, so Quillory is told the same folder.
  IniPath = AddPathDelimiter(QFileInfo(name).path());
  ConfigFolder = IniPath;
  return name;
}

QString IndexedName(const QString &Prefix, int Index)
{
  // Padded to two digits, not cut: 7 gives "Task07", 100 gives "Task100".
  return Prefix + QStringLiteral("%1").arg(Index, 2, 10, QLatin1Char('0'));
}

void ReadStarterSettings(const QString &FileName, TStarterSettings &S, bool KeepLastTask)
{
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
  S.FileProblem = ini.Problem();
  // Each default is S's current value, so a key the file lacks keeps what S held before.
  S.Top = ini.ReadInteger(Config, QStringLiteral("Top"), S.Top);
  S.Left = ini.ReadInteger(Config, QStringLiteral("Left"), S.Left);
  S.Height = ini.ReadInteger(Config, QStringLiteral("Height"), S.Height);
  S.Width = ini.ReadInteger(Config, QStringLiteral("Width"), S.Width);

  TMailData &m = S.Mail;
  // The mail data is reset first, so nothing from an earlier read survives.
  m = DefaultMailValues();
  // The sender and subject of a file that has none.
  m.Sender = QStringLiteral("Trovik");
  m.Subject = _("Trovik error report");
  taskfiles::ReadMailServer(ini, Mail, m);
  m.Enabled = ini.ReadBool(Mail, QStringLiteral("Enabled"), false);
  // Without a server or recipients the mail stays off whatever the file says.
  if (m.SMTP.isEmpty() || m.Recipients.isEmpty())
    m.Enabled = false;

  if (!KeepLastTask)
    S.LastTask = TextFromIniLine(ini.ReadString(Config, QStringLiteral("LastTask"), QString()));
  // The folder part of LastTask (none for a plain group name).
  const qsizetype slash = S.LastTask.lastIndexOf(u'/');
  // The default goes through TextToIniLine because the value read is decoded with TextFromIniLine;
  // "backups/Daily" gives "backups/".
  S.LastDir = TextFromIniLine(
      ini.ReadString(Config, QStringLiteral("LastDir"),
                     TextToIniLine(slash < 0 ? QString() : S.LastTask.left(slash + 1))));

  // Reading replaces the groups rather than adding to them.
  S.Groups.clear();
  const int count = ini.ReadInteger(Config, QStringLiteral("TaskCount"), 0);
  for (int i : GroupIndices(ini.ReadSections(), count)) {
    const QString section = IndexedName(TaskPrefix, i);
    auto group = std::make_unique<TTaskProperties>(
        TextFromIniLine(ini.ReadString(section, QStringLiteral("Description"), section)));
    TTaskProperties &g = *group;
    g.AltLogDir =
        TextFromIniLine(ini.ReadString(section, QStringLiteral("LogDirectory"), QString()));
    g.User = ini.ReadString(section, QStringLiteral("Username"), QString());
    g.Pwd = DecipherStoredPassword(ini.ReadString(section, QStringLiteral("Password"), QString()));
    g.PwdPrompt = ini.ReadBool(section, QStringLiteral("PasswordPrompt"), true);
    g.NoSplash = ini.ReadBool(section, QStringLiteral("NoSplash"), false);
    g.PlaySound = ini.ReadBool(section, QStringLiteral("PlaySound"), true);
    g.ParProc = ini.ReadBool(section, QStringLiteral("Parallel"), false);
    g.RunAs = ini.ReadBool(section, QStringLiteral("RunAs"), false);
    g.StartDelay = ini.ReadInteger(section, QStringLiteral("StartDelay"), 0);
    g.Delay = ini.ReadInteger(section, QStringLiteral("WaitTime"), 5);
    // The value is taken as stored, with no check against the modes.
    g.Status = ini.ReadInteger(section, QStringLiteral("StatusWindow"), swDelay);
    const int files = ini.ReadInteger(section, QStringLiteral("Count"), 0);
    for (int j : NumberedNames(ini.ReadSection(section), QStringLiteral("TaskFile"), 2, files)) {
      QString name = ini.ReadString(section, IndexedName(QStringLiteral("TaskFile"), j), QString());
      // Empty entries are skipped, so the task list has no gaps.
      if (name.isEmpty())
        continue;
      // The "#" is removed before the text is decoded, mirroring the write.
      const bool checked = !name.startsWith(u'#');
      if (!checked)
        name.remove(0, 1);
      g.AddTask(TextFromIniLine(name), checked);
    }
    // Positions replace section numbers: sections Task00 and Task09 become groups 0 and 1.
    S.AddGroup(std::move(group));
  }
}

void SaveStarterSettings(const QString &FileName, TStarterSettings &S, const QString &ProgramName,
                         const QString &Version,
                         const std::function<void(TUnicodeIniFile &Ini)> &MoreSections)
{
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false, true);
  // [Global] is removed from the file.
  ini.EraseSection(QStringLiteral("Global"));
  ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
  ini.WriteProgramInfo(QStringLiteral("Version"), Version);
  ini.WriteInteger(Config, QStringLiteral("Top"), S.Top);
  ini.WriteInteger(Config, QStringLiteral("Left"), S.Left);
  ini.WriteInteger(Config, QStringLiteral("Height"), S.Height);
  ini.WriteInteger(Config, QStringLiteral("Width"), S.Width);

  const TMailData &m = S.Mail;
  // Erased first, so keys no longer written do not linger.
  ini.EraseSection(Mail);
  taskfiles::WriteMailServer(ini, Mail, m);
  ini.WriteBool(Mail, QStringLiteral("Enabled"), m.Enabled);

  ini.WriteString(Config, QStringLiteral("LastTask"), TextToIniLine(S.LastTask));
  ini.WriteString(Config, QStringLiteral("LastDir"), TextToIniLine(S.LastDir));
  // TaskCount matches the groups written, so the next read takes every section from 0 to the last.
  ini.WriteInteger(Config, QStringLiteral("TaskCount"), int(S.Groups.size()));
  for (size_t i = 0; i < S.Groups.size(); ++i) {
    TTaskProperties &g = *S.Groups[i];
    // Sections follow list positions, so after a save the numbering has no gaps.
    const QString section = IndexedName(QStringLiteral("Task"), int(i));
    ini.EraseSection(section);
    // An empty name is replaced in memory too, not only in the file.
    if (g.Desc.isEmpty())
      g.Desc = section;
    ini.WriteString(section, QStringLiteral("Description"), TextToIniLine(g.Desc));
    ini.WriteString(section, QStringLiteral("LogDirectory"), TextToIniLine(g.AltLogDir));
    ini.WriteString(section, QStringLiteral("Username"), g.User);
    // The password is enciphered on disk, as ReadStarterSettings deciphers it.
    ini.WriteString(section, QStringLiteral("Password"), EncipherStoredPassword(g.Pwd));
    ini.WriteBool(section, QStringLiteral("PasswordPrompt"), g.PwdPrompt);
    ini.WriteBool(section, QStringLiteral("NoSplash"), g.NoSplash);
    ini.WriteBool(section, QStringLiteral("PlaySound"), g.PlaySound);
    ini.WriteBool(section, QStringLiteral("Parallel"), g.ParProc);
    ini.WriteBool(section, QStringLiteral("RunAs"), g.RunAs);
    ini.WriteInteger(section, QStringLiteral("StartDelay"), g.StartDelay);
    ini.WriteInteger(section, QStringLiteral("WaitTime"), g.Delay);
    ini.WriteInteger(section, QStringLiteral("StatusWindow"), g.Status);
    ini.WriteInteger(section, QStringLiteral("Count"), int(g.Tasks.size()));
    // A switched-off task file gets "#" before its encoded name.
    for (size_t j = 0; j < g.Tasks.size(); ++j)
      ini.WriteString(section, IndexedName(QStringLiteral("TaskFile"), int(j)),
                      (g.Tasks[j].Checked ? QString() : QStringLiteral("#")) +
                          TextToIniLine(g.Tasks[j].FileName));
  }
  // Sections of groups that are gone (with their passwords) go too.
  for (int i : NumberedNames(ini.ReadSections(), TaskPrefix, 2, INT_MAX))
    if (i >= int(S.Groups.size()))
      ini.EraseSection(IndexedName(TaskPrefix, i));
  // The other parts' sections come after the groups, so the file's order is the same on every
  // save.
  if (MoreSections)
    MoreSections(ini);
  // The file is updated here, once all sections are set.
  ini.UpdateFile();
}

}  // namespace trovik
