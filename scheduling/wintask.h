// A task definition: registration information, the account it runs under, user data, settings,
// triggers and actions, over the task XML the store keeps. Every property reads and writes the
// XML at once; XmlText gives the document and replaces it.
#pragma once

#include "scheduling/datetexts.h"
#include "scheduling/taskerror.h"
#include "scheduling/tasktriggers.h"
#include "scheduling/taskxml.h"

#include <QString>

#include <cstdint>
#include <memory>

enum TMultipleInstances { miParallel, miQueue, miIgnoreNew, miStopExisting };
enum TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

QString CompatibilityText(TWinTaskCompatibility Value);

class TWinTaskIdleSettings {
 public:
  explicit TWinTaskIdleSettings(TWinTask *Task) : FTask(Task) {}
  uint32_t IdleDuration() const;
  void SetIdleDuration(uint32_t Seconds);
  uint32_t WaitTimeout() const;
  void SetWaitTimeout(uint32_t Seconds);
  bool RestartOnIdle() const;
  void SetRestartOnIdle(bool Value);
  bool StopOnIdleEnd() const;
  void SetStopOnIdleEnd(bool Value);

 private:
  TWinTask *FTask;
};

class TWinTaskSettings {
 public:
  explicit TWinTaskSettings(TWinTask *Task) : FTask(Task), FIdleSettings(Task) {}
  TWinTaskIdleSettings *IdleSettings() { return &FIdleSettings; }

  bool AllowDemandStart() const;
  void SetAllowDemandStart(bool Value);
  bool AllowHardTerminate() const;
  void SetAllowHardTerminate(bool Value);
  TWinTaskCompatibility Compatibility() const;
  void SetCompatibility(TWinTaskCompatibility Value);
  // Hours; -1 when the setting is empty.
  int DeleteExpiredTaskAfter() const;
  void SetDeleteExpiredTaskAfter(int Hours);
  bool DisallowOnBatteries() const;
  void SetDisallowOnBatteries(bool Value);
  // Hours; 0: no limit.
  uint32_t ExecutionTimeLimit() const;
  void SetExecutionTimeLimit(uint32_t Hours);
  // The limit in seconds, as the runner applies it.
  uint32_t ExecutionTimeLimitSeconds() const;
  bool Hidden() const;
  void SetHidden(bool Value);
  TMultipleInstances MultipleInstances() const;
  void SetMultipleInstances(TMultipleInstances Value);
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority Value);
  uint32_t RestartCount() const;
  void SetRestartCount(uint32_t Value);
  // Minutes.
  uint32_t RestartInterval() const;
  void SetRestartInterval(uint32_t Minutes);
  bool RunIfMissed() const;
  void SetRunIfMissed(bool Value);
  bool RunOnlyIfIdle() const;
  void SetRunOnlyIfIdle(bool Value);
  bool RunOnlyIfNetwork() const;
  void SetRunOnlyIfNetwork(bool Value);
  bool StopOnBatteries() const;
  void SetStopOnBatteries(bool Value);
  bool WakeToRun() const;
  void SetWakeToRun(bool Value);
  // Whether the task is enabled (the registered task's Enabled).
  bool Enabled() const;
  void SetEnabled(bool Value);

 private:
  TWinTask *FTask;
  TWinTaskIdleSettings FIdleSettings;
};

class TWinTask {
 public:
  // A new definition with the service's defaults.
  TWinTask();
  // A definition read from its XML (the root element must be "Task").
  explicit TWinTask(std::unique_ptr<TXmlElement> Root);
  TWinTask(const TWinTask &) = delete;
  TWinTask &operator=(const TWinTask &) = delete;

  // The XML tree (for the store and the settings objects).
  TXmlElement *Root() const { return FRoot.get(); }

  QString Author() const;
  void SetAuthor(const QString &Value);
  QString Description() const;
  void SetDescription(const QString &Value);
  QString Documentation() const;
  void SetDocumentation(const QString &Value);
  TDateTime Date() const;
  void SetDate(TDateTime Value);
  QString DateAsString() const { return DateTimeToText(Date()); }
  QString UserData() const;
  void SetUserData(const QString &Value);
  QString XmlText() const;
  // The zone the task's times are on the wall clock of, by name ("Australia/Adelaide"): the zone
  // it was registered in, kept beside the definition (never in its XML); empty for the local
  // zone.
  const QString &TimeZoneId() const { return FTimeZoneId; }
  void SetTimeZoneId(const QString &Value) { FTimeZoneId = Value; }
  // Replaces the definition with the document and rebuilds the wrappers; a text that is no
  // task XML raises ETaskServiceError (SCHED_E_MALFORMEDXML) and changes nothing.
  void SetXmlText(const QString &Value);

  QString Id() const;
  void SetId(const QString &Value);
  QString DisplayName() const;
  void SetDisplayName(const QString &Value);
  QString UserId() const;
  void SetUserId(const QString &Value);
  QString GroupId() const;
  void SetGroupId(const QString &Value);
  TLogonType LogonType() const;
  void SetLogonType(TLogonType Value);
  bool HighestRunLevel() const;
  void SetHighestRunLevel(bool Value);
  QString CompatibilityAsString() const { return CompatibilityText(FSettings.Compatibility()); }

  TWinTaskSettings *Settings() { return &FSettings; }
  const TWinTaskSettings *Settings() const { return &FSettings; }
  TWinTaskActions *ActionList() { return &FActions; }
  TWinTaskTriggers *TriggerList() { return &FTriggers; }
  int ActionCount() const { return FActions.Count(); }
  int TriggerCount() const { return FTriggers.Count(); }
  TWinTaskAction *Actions(int Index) const { return FActions.Items(Index); }
  TWinTaskTrigger *Triggers(int Index) const { return FTriggers.Items(Index); }
  int SelectedAction() const { return FSelectedAction; }

  // Rebuilds the wrappers of the triggers and actions from the XML.
  void Refresh();
  TWinTaskAction *NewAction(TWinTaskActionType AActionType);
  TWinTaskTrigger *NewTrigger(TWinTaskTriggerType ATriggerType);
  // Index outside the list: nothing happens, true.
  bool DeleteAction(int AIndex);
  bool DeleteTrigger(int AIndex);
  // The first program action whose program's file name is exactly the file name of AppFilter
  // (a path given as the filter compares its last component only); -1 when none.
  int IndexOfApp(const QString &AppFilter);
  int IndexOfNextExecAction(int FromIndex);

  // The element that holds the triggers or actions (made when missing).
  TXmlElement *TriggersElement();
  TXmlElement *ActionsElement();

 private:
  std::unique_ptr<TXmlElement> FRoot;
  TWinTaskSettings FSettings{this};
  TWinTaskActions FActions{this};
  TWinTaskTriggers FTriggers{this};
  int FSelectedAction = -1;
  QString FTimeZoneId;
};

// Boolean texts of the task XML.
bool XmlBool(const QString &Text, bool Default);
QString XmlBoolText(bool Value);
