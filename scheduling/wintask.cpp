/*
 * Holds one scheduled task definition as a TXmlElement tree and reads and writes each field
 * directly in that tree, so the tree is the only copy of the definition and XmlText writes it out
 * as it stands. Getters look up a slash path with Find or TextAt and give their own default when
 * the element is missing; setters build the path with Ensure or SetTextAt. The settings classes
 * reach the same tree through FTask and put "Settings/" before their paths. The trigger and action
 * wrappers are given pointers to child elements of Triggers and Actions. So whenever the tree is
 * replaced, they are cleared first and then rebuilt by Refresh.
 */
#include "scheduling/wintask.h"

#include "core/translation.h"

#include <QFileInfo>

namespace {

// Set on a new root as a plain xmlns attribute, which is how the parser keeps namespace
// declarations, so a new tree and a read one are written the same way.
const char TaskNamespace[] = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// Indexed by the value of TLogonType. Entry 0 is never matched by LogonType, because its loop
// starts at 1; SetLogonType removes the element instead of writing it.
const char *const LogonTypeNames[] = {"",
                                      "Password",
                                      "S4U",
                                      "InteractiveToken",
                                      "Group",
                                      "ServiceAccount",
                                      "InteractiveTokenOrPassword"};
// Indexed by the value of TMultipleInstances; MultipleInstances checks exactly four entries.
const char *const InstanceNames[] = {"Parallel", "Queue", "IgnoreNew", "StopExisting"};

// Ensure and SetTextAt append elements in the order they are called, so a new definition is
// written with its elements in this order. Version 1.4 reads back from Compatibility as tcWin10.
std::unique_ptr<TXmlElement> NewDefinitionXml()
{
  auto root = std::make_unique<TXmlElement>(QStringLiteral("Task"));
  root->SetAttribute(QStringLiteral("version"), QStringLiteral("1.4"));
  root->SetAttribute(QStringLiteral("xmlns"), QLatin1String(TaskNamespace));
  root->Ensure(u"RegistrationInfo");
  root->Ensure(u"Triggers");
  // Ensure creates Principals and then Principal. The id is the same text as the Context attribute
  // set on Actions below.
  TXmlElement *principal = root->Ensure(u"Principals/Principal");
  principal->SetAttribute(QStringLiteral("id"), QStringLiteral("Author"));
  principal->SetTextAt(u"LogonType", QStringLiteral("InteractiveToken"));
  principal->SetTextAt(u"RunLevel", QStringLiteral("LeastPrivilege"));
  TXmlElement *s = root->Ensure(u"Settings");
  s->SetTextAt(u"MultipleInstancesPolicy", QStringLiteral("IgnoreNew"));
  s->SetTextAt(u"DisallowStartIfOnBatteries", QStringLiteral("true"));
  s->SetTextAt(u"StopIfGoingOnBatteries", QStringLiteral("true"));
  s->SetTextAt(u"AllowHardTerminate", QStringLiteral("true"));
  s->SetTextAt(u"StartWhenAvailable", QStringLiteral("false"));
  s->SetTextAt(u"RunOnlyIfNetworkAvailable", QStringLiteral("false"));
  // The first IdleSettings path creates the IdleSettings element; the three after it find it with
  // Child and add to it.
  s->SetTextAt(u"IdleSettings/Duration", QStringLiteral("PT10M"));
  s->SetTextAt(u"IdleSettings/WaitTimeout", QStringLiteral("PT1H"));
  s->SetTextAt(u"IdleSettings/StopOnIdleEnd", QStringLiteral("true"));
  s->SetTextAt(u"IdleSettings/RestartOnIdle", QStringLiteral("false"));
  s->SetTextAt(u"AllowStartOnDemand", QStringLiteral("true"));
  s->SetTextAt(u"Enabled", QStringLiteral("true"));
  s->SetTextAt(u"Hidden", QStringLiteral("false"));
  s->SetTextAt(u"RunOnlyIfIdle", QStringLiteral("false"));
  s->SetTextAt(u"WakeToRun", QStringLiteral("false"));
  s->SetTextAt(u"ExecutionTimeLimit", QStringLiteral("PT72H"));
  s->SetTextAt(u"Priority", QStringLiteral("7"));
  root->Ensure(u"Actions")->SetAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
  return root;
}

// The first Principal under the first Principals element, or null when either one is missing.
TXmlElement *Principal(const TXmlElement *Root) { return Root->Find(u"Principals/Principal"); }

}  // namespace

// Ignores surrounding blanks and the case of true and false. For example, " TRUE " gives true and
// "0" gives false. Any other text, including empty text, gives Default.
bool XmlBool(const QString &Text, bool Default)
{
  const QString t = Text.trimmed();
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
    return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
    return false;
  return Default;
}

QString XmlBoolText(bool Value) { return Value ? QStringLiteral("true") : QStringLiteral("false"); }

QString CompatibilityText(TWinTaskCompatibility Value)
{
  switch (Value) {
    case tcAT:
      return _("deprecated");
    case tcXP:
      return _("Windows XP");
    case tcVista:
      return _("Windows Vista");
    case tcWin7:
      return _("Windows 7");
    case tcWin10:
      return _("Windows 10");
  }
  // Reached only for a value that matches no enumerator.
  return QString();
}

// ---- Settings --------------------------------------------------------------------------------

namespace {

// Path is relative to Settings. A missing element and text that XmlBool cannot read both give
// Default, so each getter's default decides what an absent element means.
bool BoolSetting(const TWinTask *Task, QStringView Path, bool Default)
{
  const TXmlElement *e = Task->Root()->Find(QStringLiteral("Settings/") + Path.toString());
  return e ? XmlBool(e->Text(), Default) : Default;
}

// Always writes the element and creates any missing parents; unlike SetTextSetting, it never
// removes anything.
void SetBoolSetting(TWinTask *Task, QStringView Path, bool Value)
{
  Task->Root()->SetTextAt(QStringLiteral("Settings/") + Path.toString(), XmlBoolText(Value));
}

// Empty text when the element is missing.
QString TextSetting(const TWinTask *Task, QStringView Path)
{
  return Task->Root()->TextAt(QStringLiteral("Settings/") + Path.toString());
}

// Writes a text setting; the empty text removes the element (the service's default).
void SetTextSetting(TWinTask *Task, QStringView Path, const QString &Value)
{
  const QString path = QStringLiteral("Settings/") + Path.toString();
  if (Value.isEmpty())
    Task->Root()->RemoveAt(path);
  else
    Task->Root()->SetTextAt(path, Value);
}

}  // namespace

uint32_t TWinTaskIdleSettings::IdleDuration() const
{
  return XmlDurationToSeconds(TextSetting(FTask, u"IdleSettings/Duration"));
}
void TWinTaskIdleSettings::SetIdleDuration(uint32_t Seconds)
{
  // The text from SecondsToXmlDuration goes through SetTextSetting, so an empty result removes the
  // element.
  SetTextSetting(FTask, u"IdleSettings/Duration", SecondsToXmlDuration(Seconds));
}
uint32_t TWinTaskIdleSettings::WaitTimeout() const
{
  return XmlDurationToSeconds(TextSetting(FTask, u"IdleSettings/WaitTimeout"));
}
void TWinTaskIdleSettings::SetWaitTimeout(uint32_t Seconds)
{
  SetTextSetting(FTask, u"IdleSettings/WaitTimeout", SecondsToXmlDuration(Seconds));
}
bool TWinTaskIdleSettings::RestartOnIdle() const
{
  return BoolSetting(FTask, u"IdleSettings/RestartOnIdle", false);
}
void TWinTaskIdleSettings::SetRestartOnIdle(bool Value)
{
  SetBoolSetting(FTask, u"IdleSettings/RestartOnIdle", Value);
}
bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
  // These defaults match the values NewDefinitionXml writes, so a missing element reads the same
  // as a new definition.
  return BoolSetting(FTask, u"IdleSettings/StopOnIdleEnd", true);
}
void TWinTaskIdleSettings::SetStopOnIdleEnd(bool Value)
{
  SetBoolSetting(FTask, u"IdleSettings/StopOnIdleEnd", Value);
}

bool TWinTaskSettings::AllowDemandStart() const
{
  return BoolSetting(FTask, u"AllowStartOnDemand", true);
}
void TWinTaskSettings::SetAllowDemandStart(bool Value)
{
  SetBoolSetting(FTask, u"AllowStartOnDemand", Value);
}
bool TWinTaskSettings::AllowHardTerminate() const
{
  return BoolSetting(FTask, u"AllowHardTerminate", true);
}
void TWinTaskSettings::SetAllowHardTerminate(bool Value)
{
  SetBoolSetting(FTask, u"AllowHardTerminate", Value);
}

// The definition's level is the version of its task XML: 1.0 for the oldest level to 1.4 for the
// newest; later versions read as the newest.
TWinTaskCompatibility TWinTaskSettings::Compatibility() const
{
  const QString version = FTask->Root()->Attribute(QStringLiteral("version"));
  const qsizetype dot = version.indexOf(u'.');
  bool ok = false;
  // Only the part after the first dot is read, and the major number is ignored. "1.2" gives minor
  // 2; "2.1" gives minor 1; a missing version, "2" or "1.x" gives tcWin10.
  const int minor = dot < 0 ? -1 : version.mid(dot + 1).toInt(&ok);
  if (!ok || minor < 0)
    return tcWin10;
  return minor >= 4 ? tcWin10 : TWinTaskCompatibility(minor);
}
void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility Value)
{
  // Writes "1." followed by the numeric value, which Compatibility reads back as the same value
  // for 0 to 4.
  FTask->Root()->SetAttribute(QStringLiteral("version"), QStringLiteral("1.%1").arg(int(Value)));
}

int TWinTaskSettings::DeleteExpiredTaskAfter() const
{
  const QString text = TextSetting(FTask, u"DeleteExpiredTaskAfter");
  // A missing element gives -1. Otherwise the seconds are divided down to whole hours, so 5400
  // seconds reads as 1.
  return text.isEmpty() ? -1 : int(XmlDurationToSeconds(text) / 3600);
}
void TWinTaskSettings::SetDeleteExpiredTaskAfter(int Hours)
{
  // Zero is written as "PT0S" rather than removed, so the element stays and DeleteExpiredTaskAfter
  // does not read it back as -1.
  if (Hours < 0)
    SetTextSetting(FTask, u"DeleteExpiredTaskAfter", QString());
  else if (Hours == 0)
    SetTextSetting(FTask, u"DeleteExpiredTaskAfter", QStringLiteral("PT0S"));
  else
    SetTextSetting(FTask, u"DeleteExpiredTaskAfter", SecondsToXmlDuration(uint32_t(Hours) * 3600));
}
bool TWinTaskSettings::DisallowOnBatteries() const
{
  return BoolSetting(FTask, u"DisallowStartIfOnBatteries", true);
}
void TWinTaskSettings::SetDisallowOnBatteries(bool Value)
{
  SetBoolSetting(FTask, u"DisallowStartIfOnBatteries", Value);
}
// Truncated to whole hours; 259200 seconds gives 72, and 5399 seconds gives 1.
uint32_t TWinTaskSettings::ExecutionTimeLimit() const { return ExecutionTimeLimitSeconds() / 3600; }
uint32_t TWinTaskSettings::ExecutionTimeLimitSeconds() const
{
  return XmlDurationToSeconds(TextSetting(FTask, u"ExecutionTimeLimit"));
}
void TWinTaskSettings::SetExecutionTimeLimit(uint32_t Hours)
{
  SetTextSetting(FTask, u"ExecutionTimeLimit", SecondsToXmlDuration(Hours * 3600));
}
bool TWinTaskSettings::Hidden() const { return BoolSetting(FTask, u"Hidden", false); }
void TWinTaskSettings::SetHidden(bool Value) { SetBoolSetting(FTask, u"Hidden", Value); }
TMultipleInstances TWinTaskSettings::MultipleInstances() const
{
  // The match is exact and case-sensitive. A missing or empty element gives miIgnoreNew, the value
  // a new definition writes; any other unknown text gives miParallel.
  const QString text = TextSetting(FTask, u"MultipleInstancesPolicy");
  for (int i = 0; i < 4; ++i)
    if (text == QLatin1String(InstanceNames[i]))
      return TMultipleInstances(i);
  return text.isEmpty() ? miIgnoreNew : miParallel;
}
void TWinTaskSettings::SetMultipleInstances(TMultipleInstances Value)
{
  // Value indexes InstanceNames directly, so it must be within 0 to 3.
  SetTextSetting(FTask, u"MultipleInstancesPolicy", QLatin1String(InstanceNames[int(Value)]));
}
TThreadPriority TWinTaskSettings::Priority() const
{
  bool ok = false;
  const int n = TextSetting(FTask, u"Priority").toInt(&ok);
  if (!ok)
    return tpLower;  // the service's default, 7
  // Numbers between the listed ones fall to tpNormal. For example, 4, 5 and 6 all read as
  // tpNormal, while 8 reads as tpLower.
  switch (n) {
    case 10:
      return tpIdle;
    case 9:
      return tpLowest;
    case 7:
    case 8:
      return tpLower;
    case 2:
    case 3:
      return tpHigher;
    case 1:
      return tpHighest;
    case 0:
      return tpTimeCritical;
    default:
      return tpNormal;
  }
}
void TWinTaskSettings::SetPriority(TThreadPriority Value)
{
  // Indexed by the value of TThreadPriority. Each number written here maps back to the same value
  // in Priority; 5 reaches tpNormal through the default case.
  static const int numbers[] = {10, 9, 7, 5, 3, 1, 0};
  SetTextSetting(FTask, u"Priority", QString::number(numbers[int(Value)]));
}
uint32_t TWinTaskSettings::RestartCount() const
{
  // Gives 0 when the element is missing or its text is not a number.
  return TextSetting(FTask, u"RestartOnFailure/Count").toUInt();
}
void TWinTaskSettings::SetRestartCount(uint32_t Value)
{
  // QString::number never gives empty text, so even a count of 0 keeps the element.
  SetTextSetting(FTask, u"RestartOnFailure/Count", QString::number(Value));
}
uint32_t TWinTaskSettings::RestartInterval() const
{
  // Truncated to whole minutes.
  return XmlDurationToSeconds(TextSetting(FTask, u"RestartOnFailure/Interval")) / 60;
}
void TWinTaskSettings::SetRestartInterval(uint32_t Minutes)
{
  SetTextSetting(FTask, u"RestartOnFailure/Interval", SecondsToXmlDuration(Minutes * 60));
}
bool TWinTaskSettings::RunIfMissed() const
{
  return BoolSetting(FTask, u"StartWhenAvailable", false);
}
void TWinTaskSettings::SetRunIfMissed(bool Value)
{
  SetBoolSetting(FTask, u"StartWhenAvailable", Value);
}
bool TWinTaskSettings::RunOnlyIfIdle() const { return BoolSetting(FTask, u"RunOnlyIfIdle", false); }
void TWinTaskSettings::SetRunOnlyIfIdle(bool Value)
{
  SetBoolSetting(FTask, u"RunOnlyIfIdle", Value);
}
bool TWinTaskSettings::RunOnlyIfNetwork() const
{
  return BoolSetting(FTask, u"RunOnlyIfNetworkAvailable", false);
}
void TWinTaskSettings::SetRunOnlyIfNetwork(bool Value)
{
  SetBoolSetting(FTask, u"RunOnlyIfNetworkAvailable", Value);
}
bool TWinTaskSettings::StopOnBatteries() const
{
  return BoolSetting(FTask, u"StopIfGoingOnBatteries", true);
}
void TWinTaskSettings::SetStopOnBatteries(bool Value)
{
  SetBoolSetting(FTask, u"StopIfGoingOnBatteries", Value);
}
bool TWinTaskSettings::WakeToRun() const { return BoolSetting(FTask, u"WakeToRun", false); }
void TWinTaskSettings::SetWakeToRun(bool Value) { SetBoolSetting(FTask, u"WakeToRun", Value); }
bool TWinTaskSettings::Enabled() const { return BoolSetting(FTask, u"Enabled", true); }
void TWinTaskSettings::SetEnabled(bool Value) { SetBoolSetting(FTask, u"Enabled", Value); }

// ---- The definition --------------------------------------------------------------------------

TWinTask::TWinTask() : FRoot(NewDefinitionXml()) {}

TWinTask::TWinTask(std::unique_ptr<TXmlElement> Root) : FRoot(std::move(Root))
{
  // Takes ownership of Root; a null root, or one that is not named Task, throws.
  if (!FRoot || FRoot->Name() != QLatin1String("Task"))
    throw ETaskServiceError(SCHED_E_MALFORMEDXML, _("The task XML has no Task element."));
}

QString TWinTask::Author() const { return FRoot->TextAt(u"RegistrationInfo/Author"); }
void TWinTask::SetAuthor(const QString &Value)
{
  FRoot->SetTextAt(u"RegistrationInfo/Author", Value);
}
QString TWinTask::Description() const { return FRoot->TextAt(u"RegistrationInfo/Description"); }
void TWinTask::SetDescription(const QString &Value)
{
  FRoot->SetTextAt(u"RegistrationInfo/Description", Value);
}
QString TWinTask::Documentation() const { return FRoot->TextAt(u"RegistrationInfo/Documentation"); }
void TWinTask::SetDocumentation(const QString &Value)
{
  FRoot->SetTextAt(u"RegistrationInfo/Documentation", Value);
}
TDateTime TWinTask::Date() const { return XmlToDateTime(FRoot->TextAt(u"RegistrationInfo/Date")); }
void TWinTask::SetDate(TDateTime Value)
{
  FRoot->SetTextAt(u"RegistrationInfo/Date", DateTimeToXml(Value, false));
}
QString TWinTask::UserData() const { return FRoot->TextAt(u"Data"); }
void TWinTask::SetUserData(const QString &Value) { FRoot->SetTextAt(u"Data", Value); }

// Written afresh on each call. A character that XML cannot carry comes out as U+FFFD.
QString TWinTask::XmlText() const { return WriteXml(*FRoot); }

void TWinTask::SetXmlText(const QString &Value)
{
  QString error;
  // Parsing comes first, so a malformed text throws with the current tree and wrappers unchanged.
  std::unique_ptr<TXmlElement> root = ParseXml(Value, &error);
  if (!root)
    throw ETaskServiceError(SCHED_E_MALFORMEDXML, _("The task XML is malformed: ") + error);
  if (root->Name() != QLatin1String("Task"))
    throw ETaskServiceError(SCHED_E_MALFORMEDXML, _("The task XML has no Task element."));
  // The wrappers are cleared before the assignment below frees the old elements they were given.
  // The selection is reset because its index belongs to the old action list.
  FTriggers.ClearWrappers();
  FActions.ClearWrappers();
  FRoot = std::move(root);
  FSelectedAction = -1;
  Refresh();
}

QString TWinTask::Id() const
{
  const TXmlElement *p = Principal(FRoot.get());
  return p ? p->Attribute(QStringLiteral("id")) : QString();
}
void TWinTask::SetId(const QString &Value)
{
  // Creates Principals/Principal when it is missing, whereas Id gives empty text in that case.
  FRoot->Ensure(u"Principals/Principal")->SetAttribute(QStringLiteral("id"), Value);
}
QString TWinTask::DisplayName() const { return FRoot->TextAt(u"Principals/Principal/DisplayName"); }
void TWinTask::SetDisplayName(const QString &Value)
{
  FRoot->SetTextAt(u"Principals/Principal/DisplayName", Value);
}
QString TWinTask::UserId() const { return FRoot->TextAt(u"Principals/Principal/UserId"); }
void TWinTask::SetUserId(const QString &Value)
{
  FRoot->SetTextAt(u"Principals/Principal/UserId", Value);
}
QString TWinTask::GroupId() const { return FRoot->TextAt(u"Principals/Principal/GroupId"); }
void TWinTask::SetGroupId(const QString &Value)
{
  FRoot->SetTextAt(u"Principals/Principal/GroupId", Value);
}
TLogonType TWinTask::LogonType() const
{
  const QString text = FRoot->TextAt(u"Principals/Principal/LogonType");
  // The match is exact and case-sensitive; a missing element or unknown text gives ltNone.
  for (int i = 1; i <= 6; ++i)
    if (text == QLatin1String(LogonTypeNames[i]))
      return TLogonType(i);
  return ltNone;
}
void TWinTask::SetLogonType(TLogonType Value)
{
  // Any other value than ltNone indexes LogonTypeNames directly.
  if (Value == ltNone)
    FRoot->RemoveAt(u"Principals/Principal/LogonType");
  else
    FRoot->SetTextAt(u"Principals/Principal/LogonType", QLatin1String(LogonTypeNames[Value]));
}
bool TWinTask::HighestRunLevel() const
{
  // Only the exact text HighestAvailable counts, so a missing element gives false.
  return FRoot->TextAt(u"Principals/Principal/RunLevel") == QLatin1String("HighestAvailable");
}
void TWinTask::SetHighestRunLevel(bool Value)
{
  FRoot->SetTextAt(u"Principals/Principal/RunLevel",
                   Value ? QStringLiteral("HighestAvailable") : QStringLiteral("LeastPrivilege"));
}

// Creates an empty Triggers element when the definition has none.
TXmlElement *TWinTask::TriggersElement() { return FRoot->Ensure(u"Triggers"); }

// Creates Actions with the same Context attribute as a new definition, which a plain Ensure would
// leave out.
TXmlElement *TWinTask::ActionsElement()
{
  TXmlElement *actions = FRoot->Child(u"Actions");
  if (!actions) {
    actions = FRoot->AppendChild(QStringLiteral("Actions"));
    actions->SetAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
  }
  return actions;
}

// Adds one wrapper per child element, in document order and whatever the child's name, so index i
// in FTriggers and FActions is the i-th child.
void TWinTask::Refresh()
{
  FTriggers.ClearWrappers();
  FActions.ClearWrappers();
  if (const TXmlElement *triggers = FRoot->Child(u"Triggers"))
    for (const auto &t : triggers->Children())
      FTriggers.Add(t.get());
  if (const TXmlElement *actions = FRoot->Child(u"Actions"))
    for (const auto &a : actions->Children())
      FActions.Add(a.get());
}

TWinTaskAction *TWinTask::NewAction(TWinTaskActionType AActionType)
{
  TWinTaskAction *action = FActions.New(AActionType);
  // Selects the last index, which is the new action when FActions.New appends it.
  FSelectedAction = FActions.Count() - 1;
  return action;
}

TWinTaskTrigger *TWinTask::NewTrigger(TWinTaskTriggerType ATriggerType)
{
  TWinTaskTrigger *trigger = FTriggers.New(ATriggerType);
  // The new trigger's defaults are set from the current UserId text.
  trigger->SetToDefault(UserId());
  return trigger;
}

bool TWinTask::DeleteAction(int AIndex)
{
  // An index out of range changes nothing and still counts as success; false is returned only when
  // Remove throws.
  if (AIndex < 0 || AIndex >= FActions.Count())
    return true;
  try {
    FActions.Remove(AIndex);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

bool TWinTask::DeleteTrigger(int AIndex)
{
  if (AIndex < 0 || AIndex >= FTriggers.Count())
    return true;
  try {
    FTriggers.Remove(AIndex);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

int TWinTask::IndexOfApp(const QString &AppFilter)
{
  FSelectedAction = -1;
  // Only the file name part is compared, case-sensitively. For example, "C:/tools/app.exe" matches
  // an exec action whose path is "D:/app.exe". A filter with no file name part, such as "dir/",
  // gives -1.
  const QString wanted = QFileInfo(AppFilter).fileName();
  if (wanted.isEmpty())
    return -1;
  for (int i = 0; i < FActions.Count(); ++i) {
    TWinTaskAction *a = FActions.Items(i);
    if (a->ActionType() == taExec && QFileInfo(a->GetPath()).fileName() == wanted) {
      FSelectedAction = i;
      break;
    }
  }
  return FSelectedAction;
}

int TWinTask::IndexOfNextExecAction(int FromIndex)
{
  FSelectedAction = -1;
  // A negative FromIndex starts at 0. The first exec action at or after it is selected; when there
  // is none, the selection is cleared and -1 is returned.
  for (int i = std::max(FromIndex, 0); i < FActions.Count(); ++i)
    if (FActions.Items(i)->ActionType() == taExec) {
      FSelectedAction = i;
      break;
    }
  return FSelectedAction;
}
