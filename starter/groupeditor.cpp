/*
 * Keeps the window's group fields in step with the groups of the starter settings. LoadGroup
 * copies a group into Fields and makes it current; StoreGroup copies Fields back, and ChangeGroup,
 * AddGroup and EditGroupList call StoreGroup before they change the shown group. The task-line
 * operations change Fields only and reach a group when it is next stored. BackupLogName reads a
 * task file to find the log written for it.
 */
#include "starter/groupeditor.h"

#include "core/inifile.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "platform/diskfiles.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

namespace trovik {

// Exact text comparison: "Alice" and "alice" are different accounts.
bool SameAccount(const QString &A, const QString &B) { return A == B; }

bool AccountPasswordNeeded(const QString &PresetUser, const QString &PresetPwd,
                           const QString &Chosen)
{
  // Example: preset alice with a stored password and alice chosen gives false; an empty preset
  // password, or bob chosen, gives true.
  return PresetPwd.isEmpty() || !SameAccount(PresetUser, Chosen);
}

TGroupEditor::TGroupEditor(TStarterSettings &Settings) : FSettings(Settings) {}

TTaskProperties *TGroupEditor::Current() const
{
  if (FTaskIndex < 0 || FTaskIndex >= int(FSettings.Groups.size()))
    return nullptr;
  return FSettings.Groups[size_t(FTaskIndex)].get();
}

QStringList TGroupEditor::GroupNames() const
{
  QStringList names;
  for (const auto &g : FSettings.Groups)
    names << g->Desc;
  return names;
}

void TGroupEditor::LoadGroup(int Index)
{
  if (Index < 0 || Index >= int(FSettings.Groups.size()))
    return;
  FTaskIndex = Index;
  TTaskProperties &g = *FSettings.Groups[size_t(Index)];
  FSettings.LastTask = g.Desc;
  TGroupFields &f = Fields;
  f.LogDir = g.AltLogDir;
  f.Account = g.User;
  f.Password = g.Pwd;
  // Without a fixed password it can only be asked.
  f.PwdPrompt = g.PwdPrompt || g.Pwd.isEmpty();
  f.Status = g.Status;
  f.NoSplash = g.NoSplash;
  f.PlaySound = g.PlaySound;
  f.Parallel = g.ParProc;
  f.RunAs = g.RunAs;
  f.StartDelay = g.StartDelay;
  f.Wait = g.Delay;
  f.Tasks = g.Tasks;
  f.Selected = f.Tasks.empty() ? -1 : 0;
}

void TGroupEditor::StoreGroup()
{
  TTaskProperties *g = Current();
  if (!g)
    return;
  const TGroupFields &f = Fields;
  FSettings.LastTask = g->Desc;
  g->AltLogDir = f.LogDir;
  g->User = f.Account;
  // Showing a group changes nothing in it: a choice the window shows as "prompt" because
  // there is no fixed password stays as stored until the user changes the password or choice.
  if (f.Password != g->Pwd || f.PwdPrompt != (g->PwdPrompt || g->Pwd.isEmpty()))
    g->PwdPrompt = f.PwdPrompt || f.Password.isEmpty();
  g->Pwd = f.Password;
  g->Status = f.Status;
  g->NoSplash = f.NoSplash;
  g->PlaySound = f.PlaySound;
  g->ParProc = f.Parallel;
  g->RunAs = f.RunAs;
  g->StartDelay = f.StartDelay;
  g->Delay = f.Wait;
  g->ClearTasks();
  // The group's task list is rebuilt from the fields in their order, so moves and removals made in
  // Fields take effect here.
  for (const TTaskFile &t : f.Tasks)
    g->AddTask(t.FileName, t.Checked);
}

void TGroupEditor::ChangeGroup(int Index)
{
  StoreGroup();
  LoadGroup(Index);
}

int TGroupEditor::AddGroup(const QString &Name)
{
  // The fields are stored before the name check, so a refused name still saves the current group
  // and leaves it shown.
  StoreGroup();
  if (FSettings.FindGroup(Name))
    return -1;
  TTaskProperties &g = FSettings.AddGroup(std::make_unique<TTaskProperties>(Name));
  LoadGroup(g.Index);
  return g.Index;
}

// Example: groups A, B, C, Entries {2, C2}, {0, A}, {2, X}, {9, Y} and CurrentEntry 1 give C2 then
// A, showing A at position 1; the repeated 2 and the 9 are skipped and B is dropped. A
// CurrentEntry on a skipped entry leaves current at -1, which shows the first group.
void TGroupEditor::EditGroupList(const std::vector<TGroupListEntry> &Entries, int CurrentEntry,
                                 const QString &EmptyListName)
{
  StoreGroup();
  std::vector<std::unique_ptr<TTaskProperties>> kept;
  std::set<int> taken;
  int current = -1;
  for (size_t i = 0; i < Entries.size(); ++i) {
    const int former = Entries[i].Former;
    if (former < 0 || former >= int(FSettings.Groups.size()) || !taken.insert(former).second)
      continue;
    if (int(i) == CurrentEntry)
      current = int(kept.size());
    kept.push_back(std::move(FSettings.Groups[size_t(former)]));
    kept.back()->Desc = Entries[i].Name;
  }
  // Groups not moved into kept are destroyed here; the kept ones are added back in their new
  // order.
  FSettings.Groups.clear();
  for (auto &g : kept)
    FSettings.AddGroup(std::move(g));
  FTaskIndex = -1;
  if (FSettings.Groups.empty())
    FSettings.AddGroup(std::make_unique<TTaskProperties>(EmptyListName));
  LoadGroup(std::max(current, 0));
}

void TGroupEditor::EnsureGroup(const QString &Name)
{
  if (FSettings.Groups.empty())
    FSettings.AddGroup(std::make_unique<TTaskProperties>(Name));
  // The fields are not stored first: the shown group is reloaded, with -1 clamped to 0 and a
  // position past the end to the last group.
  LoadGroup(std::clamp(FTaskIndex, 0, int(FSettings.Groups.size()) - 1));
}

void TGroupEditor::SetDelayChecked(bool Checked)
{
  // Zero or a negative delay becomes DefaultStartDelay when checked; a positive delay is kept.
  if (Checked && Fields.StartDelay <= 0)
    Fields.StartDelay = DefaultStartDelay;
}

void TGroupEditor::SetPassword(const QString &Password)
{
  Fields.Password = Password;
  Fields.PwdPrompt = Password.isEmpty();
}

void TGroupEditor::SetPwdPrompt()
{
  Fields.Password.clear();
  Fields.PwdPrompt = true;
}

void TGroupEditor::AddTasks(const QStringList &Files)
{
  for (const QString &file : Files) {
    Fields.Tasks.push_back({file, true});
    // Each file sets LastDir in turn, so the last file's folder, with a trailing delimiter,
    // remains.
    FSettings.LastDir = AddPathDelimiter(QFileInfo(file).path());
  }
  if (!Files.isEmpty())
    Fields.Selected = int(Fields.Tasks.size()) - 1;
}

void TGroupEditor::RemoveSelected()
{
  std::vector<TTaskFile> &tasks = Fields.Tasks;
  const int line = Fields.Selected;
  if (line < 0 || line >= int(tasks.size()))
    return;
  tasks.erase(tasks.begin() + line);
  Fields.Selected = std::min(line, int(tasks.size()) - 1);
}

void TGroupEditor::MoveSelected(int Step)
{
  std::vector<TTaskFile> &tasks = Fields.Tasks;
  const int line = Fields.Selected;
  const int other = line + Step;
  if (line < 0 || line >= int(tasks.size()) || other < 0 || other >= int(tasks.size()))
    return;
  std::swap(tasks[size_t(line)], tasks[size_t(other)]);
  Fields.Selected = other;
}

void TGroupEditor::SetChecked(int Line, bool Checked)
{
  if (Line >= 0 && Line < int(Fields.Tasks.size()))
    Fields.Tasks[size_t(Line)].Checked = Checked;
}

QString BackupLogName(const QString &TaskFile, const QString &LogDir)
{
  if (TaskFile.isEmpty() || !platform::IsFile(TaskFile))
    return QString();
  const TUnicodeIniFile task = TUnicodeIniFile::CreateForRead(TaskFile);
  const QString global = QLatin1String(TaskGlobalSection);
  QString name = task.ReadString(global, QStringLiteral("LogName"), QString());
  if (name.isEmpty()) {
    name = QLatin1String(QuilloryProgramName) + QStringLiteral(".log");
  } else {
    // %taskname% is replaced in any letter case before the %dest% check; a task file daily.ini
    // gives daily.
    name.replace(QLatin1String("%taskname%"), RemoveFileExtension(QFileInfo(TaskFile).fileName()),
                 Qt::CaseInsensitive);
    QString dest = task.ReadString(global, QStringLiteral("Destination"), QString());
    if (name.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive)) {
      // A medium that is not there leaves the name as it is: no file is found under it.
      if (!IsVolumePathUsable(dest))
        return name;
      // BackupCount defaults to 1 when missing; with the first folder's Volume it fills the
      // placeholders of the destination.
      const int count = task.ReadInteger(global, QStringLiteral("BackupCount"), 1);
      const QString volume =
          task.ReadString(QLatin1String(TaskFirstDirSection), QStringLiteral("Volume"), QString());
      dest = ExpandTaskPlaceholders(ExpandVolumePath(dest, false), volume, count);
    }
    name = ExpandLogNamePlaceholders(name, dest);
  }
  // An absolute name, or one still beginning with %dest%, is returned without a folder.
  if (IsAbsolutePath(name) || name.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive))
    return name;
  // LogDir is used only when it names an existing folder; an empty LogDir puts the log in the
  // folder GetLogFolder returns.
  const QString folder =
      !LogDir.isEmpty() && platform::IsFolder(LogDir) ? AddPathDelimiter(LogDir) : GetLogFolder();
  return CombinePath(folder, name);
}

}  // namespace trovik
