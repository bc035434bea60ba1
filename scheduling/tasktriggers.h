// Triggers and actions of a task definition: wrappers over the elements of the definition's
// XML that give their values in the object model's units (seconds, bit sets, date-times), and a
// readable sentence per trigger.
#pragma once

#include "scheduling/calendar.h"
#include "scheduling/datetexts.h"
#include "scheduling/taskerror.h"
#include "scheduling/taskxml.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class TWinTask;

enum TWinTaskActionType { taExec, taCom, taMail, taMessage };
enum TWinTaskTriggerType {
  ttEvent,
  ttTime,
  ttDaily,
  ttWeekly,
  ttMonthly,
  ttMonthlyDow,
  ttIdle,
  ttRegistration,
  ttBoot,
  ttLogon,
  ttSessionStateChange,
  ttCustom
};

// The service's numbers and the texts of the kinds.
int ActionTypeNumber(TWinTaskActionType Type);
QString ActionTypeText(TWinTaskActionType Type);
int TriggerTypeNumber(TWinTaskTriggerType Type);
QString TriggerTypeText(TWinTaskTriggerType Type);

class TWinTaskAction {
 public:
  explicit TWinTaskAction(TXmlElement *Element) : FElement(Element) {}
  TXmlElement *TaskAction() const { return FElement; }
  TXmlElement *Element() const { return FElement; }

  TWinTaskActionType ActionType() const;
  QString ActionTypeAsString() const { return ActionTypeText(ActionType()); }
  QString Id() const;
  void SetId(const QString &Value);

  // Fields of a program action; on another kind of action they raise ETaskServiceError.
  // GetPath gives the path without the quotes it may be stored in.
  QString GetPath() const;
  void SetPath(const QString &Value);
  QString GetArguments() const;
  void SetArguments(const QString &Value);
  QString GetWorkingDirectory() const;
  void SetWorkingDirectory(const QString &Value);

 private:
  TXmlElement *FElement;
  TXmlElement *Exec() const;
};

class TWinTaskTrigger {
 public:
  explicit TWinTaskTrigger(TXmlElement *Element);
  TXmlElement *TaskTrigger() const { return FElement; }
  TXmlElement *Element() const { return FElement; }

  TWinTaskTriggerType TriggerType() const { return FTriggerType; }
  QString TriggerTypeAsString() const { return TriggerTypeText(FTriggerType); }
  // The service's number of the kind (0 to 9, 11; 12 for one this layer does not know).
  int TriggerNumber() const { return TriggerTypeNumber(FTriggerType); }

  bool UseTimeZone() const { return FTimeZone; }
  void SetUseTimeZone(bool Value) { FTimeZone = Value; }

  TDateTime StartTime() const;
  void SetStartTime(TDateTime Value);
  TDateTime EndTime() const;
  void SetEndTime(TDateTime Value);
  bool Enabled() const;
  void SetEnabled(bool Value);
  QString Id() const;
  void SetId(const QString &Value);
  uint32_t ExecutionTimeLimit() const;
  void SetExecutionTimeLimit(uint32_t Seconds);
  uint32_t Interval() const;
  void SetInterval(uint32_t Seconds);
  uint32_t Duration() const;
  void SetDuration(uint32_t Seconds);
  bool StopAtDurationEnd() const;
  void SetStopAtDurationEnd(bool Value);
  uint32_t RandomDelay() const;
  void SetRandomDelay(uint32_t Seconds);
  uint32_t Delay() const;
  void SetDelay(uint32_t Seconds);
  int DaysInterval() const;
  void SetDaysInterval(int Value);
  int DaysOfWeek() const;
  void SetDaysOfWeek(int Value);
  int WeeksInterval() const;
  void SetWeeksInterval(int Value);
  // Bit n-1 for day n, bit 31 for the last day (RunOnLastDayOfMonth).
  uint32_t DaysOfMonth() const;
  void SetDaysOfMonth(uint32_t Value);
  int MonthsOfYear() const;
  void SetMonthsOfYear(int Value);
  bool RunOnLastDayOfMonth() const;
  void SetRunOnLastDayOfMonth(bool Value);
  // Bits 0 to 3 for the first to fourth week, bit 4 for the last week (RunOnLastWeekOfMonth).
  int WeeksOfMonth() const;
  void SetWeeksOfMonth(int Value);
  bool RunOnLastWeekOfMonth() const;
  void SetRunOnLastWeekOfMonth(bool Value);
  QString Subscription() const;
  void SetSubscription(const QString &Value);
  QString LogonUserId() const;
  void SetLogonUserId(const QString &Value);

  QString TriggerString() const;

  // Start time now, and for a logon trigger the user AUserId.
  void SetToDefault(const QString &AUserId);

  // The calendar of a time, daily, weekly or monthly trigger, its times on the wall clock of
  // Zone (the task's zone; not valid: the local zone); false for the other kinds and for a
  // trigger without start boundary. A boundary written with an offset names an instant, which
  // is moved to Zone.
  bool CalendarSpec(TCalendarSpec &Spec, const QTimeZone &Zone = QTimeZone()) const;

 private:
  TXmlElement *FElement;
  TWinTaskTriggerType FTriggerType;
  bool FTimeZone = false;

  QString Text(const char *Path) const;
  void SetText(const char *Path, const QString &Value);
  uint32_t DurationAt(const char *Path) const;
  void SetDurationAt(const char *Path, uint32_t Seconds);
  // The bit set of a list of named entries in the schedule (DaysOfWeek, Months) for the kinds
  // that have it; a write outside 1 .. 2^Count-1 or on another kind changes nothing.
  int BitsAt(std::initializer_list<TWinTaskTriggerType> Kinds, const char *Leaf,
             const char *const *Names, int Count) const;
  void SetBitsAt(std::initializer_list<TWinTaskTriggerType> Kinds, const char *Leaf,
                 const char *const *Names, int Count, int Bits);
};

// The wrappers of a definition's actions or triggers, in the definition's order. Changes go to
// the definition's XML first and then to the list, so both stay in step.
template <class TItem>
class TWinTaskItems {
 public:
  virtual ~TWinTaskItems() = default;
  int Count() const { return int(FItems.size()); }
  TItem *Items(int Index) const
  {
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)].get() : nullptr;
  }
  // A wrapper for an existing element of the definition (used when a definition is read).
  TItem *Add(TXmlElement *AElement)
  {
    FItems.push_back(std::make_unique<TItem>(AElement));
    return FItems.back().get();
  }
  // Removes every item from the definition and frees the wrappers.
  void ClearAll()
  {
    TXmlElement *container = Container();
    for (const auto &item : FItems)
      container->RemoveChild(item->Element());
    FItems.clear();
  }
  // Removes item AIndex from the definition and its wrapper; an index outside the list raises
  // ETaskServiceError.
  void Remove(int AIndex)
  {
    if (AIndex < 0 || AIndex >= Count())
      throw ETaskServiceError(SCHED_E_INVALIDVALUE, QStringLiteral("No item %1.").arg(AIndex));
    Container()->RemoveChild(FItems[size_t(AIndex)]->Element());
    FItems.erase(FItems.begin() + AIndex);
  }
  // Frees the wrappers only (the definition keeps its items).
  void ClearWrappers() { FItems.clear(); }

 protected:
  explicit TWinTaskItems(TWinTask *Task) : FTask(Task) {}
  // The element of the definition that holds the items (made when missing).
  virtual TXmlElement *Container() const = 0;

  TWinTask *FTask;
  std::vector<std::unique_ptr<TItem>> FItems;
};

class TWinTaskActions : public TWinTaskItems<TWinTaskAction> {
 public:
  explicit TWinTaskActions(TWinTask *Task) : TWinTaskItems(Task) {}
  // A new action of that kind in the definition. Only program actions run here: another kind
  // raises ETaskServiceError and leaves the definition and the list as they were.
  TWinTaskAction *New(TWinTaskActionType AActionType);

 protected:
  TXmlElement *Container() const override;
};

class TWinTaskTriggers : public TWinTaskItems<TWinTaskTrigger> {
 public:
  explicit TWinTaskTriggers(TWinTask *Task) : TWinTaskItems(Task) {}
  // A new trigger of that kind; ttCustom raises ETaskServiceError and leaves the definition and
  // the list as they were.
  TWinTaskTrigger *New(TWinTaskTriggerType ATriggerType);

 protected:
  TXmlElement *Container() const override;
};
