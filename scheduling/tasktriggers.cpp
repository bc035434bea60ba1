/*
 * Reads and writes the triggers and actions of a task definition directly in its XML tree. Each
 * wrapper holds only a pointer to its element. Getters read the text at a relative path and
 * convert it to seconds, bit sets or date-times, and setters write the converted value back. A
 * trigger's kind is worked out once, in its constructor, from the element name and its schedule
 * child, and every kind-specific accessor checks that kind first. CalendarSpec turns the
 * time-based kinds into a TCalendarSpec, and TriggerString builds a translated sentence. The New
 * methods append an element to the definition's container and then wrap it with Add.
 */
#include "scheduling/tasktriggers.h"

#include "core/format.h"
#include "core/translation.h"
#include "scheduling/taskerror.h"
#include "scheduling/taskxml.h"
#include "scheduling/wintask.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Index 0 is Sunday. BitsAt, SetBitsAt and the day-name fallback in TriggerString depend on this
// order, so bit i always means DayNames[i].
const char *const DayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
// Index 0 is January. Bit i of MonthsOfYear is MonthNames[i].
const char *const MonthNames[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

// Element names of the trigger kinds; the calendar kinds share one element.
QString TriggerElementName(TWinTaskTriggerType Type)
{
  // ttCustom falls through to an empty name. TWinTaskTriggers::New treats that empty name as
  // "cannot be made" and throws before it touches the XML.
  switch (Type) {
    case ttEvent:
      return QStringLiteral("EventTrigger");
    case ttTime:
      return QStringLiteral("TimeTrigger");
    case ttDaily:
    case ttWeekly:
    case ttMonthly:
    case ttMonthlyDow:
      return QStringLiteral("CalendarTrigger");
    case ttIdle:
      return QStringLiteral("IdleTrigger");
    case ttRegistration:
      return QStringLiteral("RegistrationTrigger");
    case ttBoot:
      return QStringLiteral("BootTrigger");
    case ttLogon:
      return QStringLiteral("LogonTrigger");
    case ttSessionStateChange:
      return QStringLiteral("SessionStateChangeTrigger");
    case ttCustom:
      break;
  }
  return QString();
}

// Gives the child element that tells the four calendar kinds apart inside a CalendarTrigger. Every
// other kind gets nullptr, and New uses that to skip making a schedule.
const char *ScheduleName(TWinTaskTriggerType Type)
{
  switch (Type) {
    case ttDaily:
      return "ScheduleByDay";
    case ttWeekly:
      return "ScheduleByWeek";
    case ttMonthly:
      return "ScheduleByMonth";
    case ttMonthlyDow:
      return "ScheduleByMonthDayOfWeek";
    default:
      return nullptr;
  }
}

// A CalendarTrigger is classified by the first schedule child found, checked in the order daily,
// weekly, monthly, monthly-by-weekday. A calendar trigger with none of these, or an element with
// any other unknown name, becomes ttCustom.
TWinTaskTriggerType KindOf(const TXmlElement *E)
{
  const QString &n = E->Name();
  if (n == QLatin1String("CalendarTrigger")) {
    for (TWinTaskTriggerType t : {ttDaily, ttWeekly, ttMonthly, ttMonthlyDow})
      if (E->Child(QString::fromLatin1(ScheduleName(t))))
        return t;
    return ttCustom;
  }
  for (TWinTaskTriggerType t :
       {ttEvent, ttTime, ttIdle, ttRegistration, ttBoot, ttLogon, ttSessionStateChange})
    if (n == TriggerElementName(t))
      return t;
  return ttCustom;
}

// The final return gives "Exec" for any value outside the enum.
const char *ActionElementName(TWinTaskActionType Type)
{
  switch (Type) {
    case taExec:
      return "Exec";
    case taCom:
      return "ComHandler";
    case taMail:
      return "SendEmail";
    case taMessage:
      return "ShowMessage";
  }
  return "Exec";
}

// Signed 16-bit reading of the service's small number fields.
int Int16(const QString &Text) { return int(int16_t(uint16_t(Text.trimmed().toUInt()))); }

}  // namespace

// Indexed by the enum value: taExec 0, taCom 5, taMail 6, taMessage 7.
int ActionTypeNumber(TWinTaskActionType Type)
{
  static const int numbers[] = {0, 5, 6, 7};
  return numbers[Type];
}

QString ActionTypeText(TWinTaskActionType Type)
{
  switch (Type) {
    case taExec:
      return _("Start a program");
    case taCom:
      return _("File handler");
    case taMail:
      return _("Send an email");
    case taMessage:
      return _("Display a message");
  }
  return QString();
}

int TriggerTypeNumber(TWinTaskTriggerType Type)
{
  // The enum values are kept except for the last two. ttSessionStateChange (enum 10) becomes 11,
  // and ttCustom (enum 11) becomes 12.
  return Type == ttSessionStateChange ? 11 : Type == ttCustom ? 12 : int(Type);
}

QString TriggerTypeText(TWinTaskTriggerType Type)
{
  switch (Type) {
    case ttEvent:
      return _("On an event");
    case ttTime:
      return _("One time");
    case ttDaily:
      return _("Daily");
    case ttWeekly:
      return _("Weekly");
    case ttMonthly:
    case ttMonthlyDow:
      return _("Monthly");
    case ttIdle:
      return _("On idle");
    case ttRegistration:
      return _("On task creation/modification");
    case ttBoot:
      return _("At startup");
    case ttLogon:
      return _("At log on");
    case ttSessionStateChange:
      return _("On session state change");
    case ttCustom:
      return _("Custom trigger");
  }
  return QString();
}

// ---- Actions ---------------------------------------------------------------------------------

TWinTaskActionType TWinTaskAction::ActionType() const
{
  // Only three names are compared. Any other element name, known or not, reads as taExec.
  for (TWinTaskActionType t : {taCom, taMail, taMessage})
    if (FElement->Name() == QLatin1String(ActionElementName(t)))
      return t;
  return taExec;
}

QString TWinTaskAction::Id() const { return FElement->Attribute(QStringLiteral("id")); }

void TWinTaskAction::SetId(const QString &Value)
{
  FElement->SetAttribute(QStringLiteral("id"), Value);
}

TXmlElement *TWinTaskAction::Exec() const
{
  // Every program-action accessor goes through this check, so calling them on any other kind of
  // action throws instead of writing into the wrong element.
  if (FElement->Name() != QLatin1String("Exec"))
    throw ETaskServiceError(HRESULT_NOT_SUPPORTED, _("The action does not start a program."));
  return FElement;
}

QString TWinTaskAction::GetPath() const
{
  const QString p = Exec()->TextAt(u"Command");
  // If DequoteText gives nothing but the command is wrapped in quotes and longer than two
  // characters, the outer quotes are stripped by hand. For example, "\"C:\\a b\\x.exe\"" becomes
  // C:\a b\x.exe.
  QString r = DequoteText(p, u'"');
  if (r.isEmpty() && p.size() > 2 && p.startsWith(u'"') && p.endsWith(u'"'))
    r = p.mid(1, p.size() - 2);
  return r;
}

void TWinTaskAction::SetPath(const QString &Value) { Exec()->SetTextAt(u"Command", Value); }

QString TWinTaskAction::GetArguments() const { return Exec()->TextAt(u"Arguments"); }

void TWinTaskAction::SetArguments(const QString &Value) { Exec()->SetTextAt(u"Arguments", Value); }

QString TWinTaskAction::GetWorkingDirectory() const { return Exec()->TextAt(u"WorkingDirectory"); }

void TWinTaskAction::SetWorkingDirectory(const QString &Value)
{
  Exec()->SetTextAt(u"WorkingDirectory", Value);
}

TWinTaskAction *TWinTaskActions::New(TWinTaskActionType AActionType)
{
  // The check runs before anything is appended, so a rejected kind leaves both the XML and the
  // list unchanged.
  if (AActionType != taExec)
    throw ETaskServiceError(HRESULT_NOT_SUPPORTED,
                            _("Only actions that start a program can be scheduled."));
  TXmlElement *e =
      FTask->ActionsElement()->AppendChild(QLatin1String(ActionElementName(AActionType)));
  // Writes an empty Command so the new Exec element has that child from the start.
  e->SetTextAt(u"Command", QString());
  return Add(e);
}

TXmlElement *TWinTaskActions::Container() const { return FTask->ActionsElement(); }

// ---- Triggers --------------------------------------------------------------------------------

TWinTaskTrigger::TWinTaskTrigger(TXmlElement *Element)
    : FElement(Element), FTriggerType(KindOf(Element))
{
  // Remembers whether the stored start boundary carries a zone suffix. SetStartTime and SetEndTime
  // write back in the same form.
  FTimeZone = XmlToDateTimeEx(Text("StartBoundary")).HasSuffix;
}

QString TWinTaskTrigger::Text(const char *Path) const
{
  return FElement->TextAt(QString::fromLatin1(Path));
}

void TWinTaskTrigger::SetText(const char *Path, const QString &Value)
{
  // An empty value removes the element instead of leaving an empty one. Clearing a duration or the
  // logon user therefore deletes that node.
  if (Value.isEmpty())
    FElement->RemoveAt(QString::fromLatin1(Path));
  else
    FElement->SetTextAt(QString::fromLatin1(Path), Value);
}

uint32_t TWinTaskTrigger::DurationAt(const char *Path) const
{
  return XmlDurationToSeconds(Text(Path));
}

void TWinTaskTrigger::SetDurationAt(const char *Path, uint32_t Seconds)
{
  SetText(Path, SecondsToXmlDuration(Seconds));
}

int TWinTaskTrigger::BitsAt(std::initializer_list<TWinTaskTriggerType> Kinds, const char *Leaf,
                            const char *const *Names, int Count) const
{
  // Kinds that have no such list read as 0 and never look for the schedule.
  if (std::find(Kinds.begin(), Kinds.end(), FTriggerType) == Kinds.end())
    return 0;
  const TXmlElement *list =
      FElement->Find(QString::fromLatin1(ScheduleName(FTriggerType)) + u'/' + QLatin1String(Leaf));
  int bits = 0;
  // Bit i is set when a child named Names[i] exists. For example, Monday and Wednesday under
  // DaysOfWeek give bits 1 and 3, which is 0x0A. A missing list gives 0.
  if (list)
    for (int i = 0; i < Count; ++i)
      if (list->Child(QString::fromLatin1(Names[i])))
        bits |= 1 << i;
  return bits;
}

void TWinTaskTrigger::SetBitsAt(std::initializer_list<TWinTaskTriggerType> Kinds, const char *Leaf,
                                const char *const *Names, int Count, int Bits)
{
  // Rejects 0 and any value with bits above Count. For days of the week, only 1 to 127 is
  // accepted.
  if (Bits < 1 || Bits >= (1 << Count) ||
      std::find(Kinds.begin(), Kinds.end(), FTriggerType) == Kinds.end())
    return;
  TXmlElement *list = FElement->Ensure(QString::fromLatin1(ScheduleName(FTriggerType)) + u'/' +
                                       QLatin1String(Leaf));
  // All known names are removed first, then the set ones are appended in table order. Unknown
  // children of the list are kept.
  for (int i = 0; i < Count; ++i)
    list->RemoveChildren(QString::fromLatin1(Names[i]));
  for (int i = 0; i < Count; ++i)
    if (Bits & (1 << i))
      list->AppendChild(QString::fromLatin1(Names[i]));
}

TDateTime TWinTaskTrigger::StartTime() const { return XmlToDateTime(Text("StartBoundary")); }
void TWinTaskTrigger::SetStartTime(TDateTime Value)
{
  SetText("StartBoundary", DateTimeToXml(Value, FTimeZone));
}
TDateTime TWinTaskTrigger::EndTime() const { return XmlToDateTime(Text("EndBoundary")); }
void TWinTaskTrigger::SetEndTime(TDateTime Value)
{
  SetText("EndBoundary", DateTimeToXml(Value, FTimeZone));
}
// A trigger without an Enabled element counts as enabled.
bool TWinTaskTrigger::Enabled() const { return XmlBool(Text("Enabled"), true); }
void TWinTaskTrigger::SetEnabled(bool Value)
{
  // Writes the text even for false, unlike SetText, so a disabled state is stored explicitly.
  FElement->SetTextAt(u"Enabled", XmlBoolText(Value));
}
QString TWinTaskTrigger::Id() const { return FElement->Attribute(QStringLiteral("id")); }
void TWinTaskTrigger::SetId(const QString &Value)
{
  FElement->SetAttribute(QStringLiteral("id"), Value);
}
uint32_t TWinTaskTrigger::ExecutionTimeLimit() const { return DurationAt("ExecutionTimeLimit"); }
void TWinTaskTrigger::SetExecutionTimeLimit(uint32_t Seconds)
{
  SetDurationAt("ExecutionTimeLimit", Seconds);
}
uint32_t TWinTaskTrigger::Interval() const { return DurationAt("Repetition/Interval"); }
void TWinTaskTrigger::SetInterval(uint32_t Seconds)
{
  SetDurationAt("Repetition/Interval", Seconds);
}
uint32_t TWinTaskTrigger::Duration() const { return DurationAt("Repetition/Duration"); }
void TWinTaskTrigger::SetDuration(uint32_t Seconds)
{
  SetDurationAt("Repetition/Duration", Seconds);
}
bool TWinTaskTrigger::StopAtDurationEnd() const
{
  return XmlBool(Text("Repetition/StopAtDurationEnd"), false);
}
void TWinTaskTrigger::SetStopAtDurationEnd(bool Value)
{
  FElement->SetTextAt(u"Repetition/StopAtDurationEnd", XmlBoolText(Value));
}
uint32_t TWinTaskTrigger::RandomDelay() const
{
  // This range depends on the enum order. It covers ttTime, ttDaily, ttWeekly, ttMonthly and
  // ttMonthlyDow, the only kinds whose RandomDelay is read or written.
  return FTriggerType >= ttTime && FTriggerType <= ttMonthlyDow ? DurationAt("RandomDelay") : 0;
}
void TWinTaskTrigger::SetRandomDelay(uint32_t Seconds)
{
  if (FTriggerType >= ttTime && FTriggerType <= ttMonthlyDow)
    SetDurationAt("RandomDelay", Seconds);
}
uint32_t TWinTaskTrigger::Delay() const
{
  // Only event, boot and logon triggers carry Delay. Other kinds read 0, and SetDelay ignores
  // them.
  return FTriggerType == ttEvent || FTriggerType == ttBoot || FTriggerType == ttLogon
             ? DurationAt("Delay")
             : 0;
}
void TWinTaskTrigger::SetDelay(uint32_t Seconds)
{
  if (FTriggerType == ttEvent || FTriggerType == ttBoot || FTriggerType == ttLogon)
    SetDurationAt("Delay", Seconds);
}
int TWinTaskTrigger::DaysInterval() const
{
  // Int16 reads the stored number as a signed 16-bit value, so for example 65535 comes back as -1.
  return FTriggerType == ttDaily ? Int16(Text("ScheduleByDay/DaysInterval")) : 0;
}
void TWinTaskTrigger::SetDaysInterval(int Value)
{
  // Only 1 to 32767 is written, which is the range that Int16 reads back unchanged.
  if (FTriggerType == ttDaily && Value > 0 && Value <= 0x7FFF)
    FElement->SetTextAt(u"ScheduleByDay/DaysInterval", QString::number(Value));
}

namespace {
const char *const WeekNames[] = {"1", "2", "3", "4", "Last"};
}

int TWinTaskTrigger::DaysOfWeek() const
{
  return BitsAt({ttWeekly, ttMonthlyDow}, "DaysOfWeek", DayNames, 7);
}
void TWinTaskTrigger::SetDaysOfWeek(int Value)
{
  SetBitsAt({ttWeekly, ttMonthlyDow}, "DaysOfWeek", DayNames, 7, Value);
}
int TWinTaskTrigger::WeeksInterval() const
{
  return FTriggerType == ttWeekly ? Int16(Text("ScheduleByWeek/WeeksInterval")) : 0;
}
void TWinTaskTrigger::SetWeeksInterval(int Value)
{
  // Same 1 to 32767 range as SetDaysInterval, for the same reason.
  if (FTriggerType == ttWeekly && Value > 0 && Value <= 0x7FFF)
    FElement->SetTextAt(u"ScheduleByWeek/WeeksInterval", QString::number(Value));
}

// Days of the month are <Day>n</Day> entries, the last day <Day>Last</Day>.
uint32_t TWinTaskTrigger::DaysOfMonth() const
{
  if (FTriggerType != ttMonthly)
    return 0;
  uint32_t bits = 0;
  // Entries that are neither "Last" (any case) nor 1 to 31 are skipped. For example, 1, 15 and
  // Last give bits 0, 14 and 31, which is 0x80004001.
  if (const TXmlElement *days = FElement->Find(u"ScheduleByMonth/DaysOfMonth"))
    for (const TXmlElement *day : days->ChildrenNamed(u"Day")) {
      const QString t = day->Text().trimmed();
      if (t.compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0) {
        bits |= 0x80000000u;
        continue;
      }
      const int n = t.toInt();
      if (n >= 1 && n <= 31)
        bits |= 1u << (n - 1);
    }
  return bits;
}
void TWinTaskTrigger::SetDaysOfMonth(uint32_t Value)
{
  // Zero is ignored, so at least one day always stays in the list.
  if (FTriggerType != ttMonthly || Value == 0)
    return;
  TXmlElement *days = FElement->Ensure(u"ScheduleByMonth/DaysOfMonth");
  // Clears every Day, including Last. Bit 31 then rewrites Last after the numbered days.
  days->RemoveChildren(u"Day");
  for (int d = 0; d < 31; ++d)
    if (Value & (1u << d))
      days->AppendChild(QStringLiteral("Day"))->SetText(QString::number(d + 1));
  if (Value & 0x80000000u)
    days->AppendChild(QStringLiteral("Day"))->SetText(QStringLiteral("Last"));
}
int TWinTaskTrigger::MonthsOfYear() const
{
  return BitsAt({ttMonthly, ttMonthlyDow}, "Months", MonthNames, 12);
}
void TWinTaskTrigger::SetMonthsOfYear(int Value)
{
  SetBitsAt({ttMonthly, ttMonthlyDow}, "Months", MonthNames, 12, Value);
}
bool TWinTaskTrigger::RunOnLastDayOfMonth() const { return DaysOfMonth() & 0x80000000u; }
void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value)
{
  // Other numbered days are kept; only the Last entries are removed, and one is re-added when
  // Value is true.
  if (FTriggerType != ttMonthly)
    return;
  TXmlElement *days = FElement->Ensure(u"ScheduleByMonth/DaysOfMonth");
  for (TXmlElement *day : days->ChildrenNamed(u"Day"))
    if (day->Text().trimmed().compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0)
      days->RemoveChild(day);
  if (Value)
    days->AppendChild(QStringLiteral("Day"))->SetText(QStringLiteral("Last"));
}

// Weeks are <Week>1</Week> .. <Week>4</Week> and <Week>Last</Week>.
int TWinTaskTrigger::WeeksOfMonth() const
{
  if (FTriggerType != ttMonthlyDow)
    return 0;
  int bits = 0;
  // Each Week entry is matched against "1" to "4" and "Last", in any case, giving bits 0 to 4.
  // Anything else is ignored.
  if (const TXmlElement *weeks = FElement->Find(u"ScheduleByMonthDayOfWeek/Weeks"))
    for (const TXmlElement *week : weeks->ChildrenNamed(u"Week"))
      for (int i = 0; i < 5; ++i)
        if (week->Text().trimmed().compare(QLatin1String(WeekNames[i]), Qt::CaseInsensitive) == 0)
          bits |= 1 << i;
  return bits;
}
void TWinTaskTrigger::SetWeeksOfMonth(int Value)
{
  // Only 1 to 31 is accepted, because five weeks fit in five bits.
  if (FTriggerType != ttMonthlyDow || Value < 1 || Value > 31)
    return;
  TXmlElement *weeks = FElement->Ensure(u"ScheduleByMonthDayOfWeek/Weeks");
  weeks->RemoveChildren(u"Week");
  for (int i = 0; i < 5; ++i)
    if (Value & (1 << i))
      weeks->AppendChild(QStringLiteral("Week"))->SetText(QLatin1String(WeekNames[i]));
}
bool TWinTaskTrigger::RunOnLastWeekOfMonth() const { return WeeksOfMonth() & 0x10; }
void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value)
{
  if (FTriggerType != ttMonthlyDow)
    return;
  // Reads the current weeks, then sets or clears bit 4, and rewrites the whole list in table
  // order. For example, weeks 1 and 3 (0x05) with Value true give 0x15, written as 1, 3, Last.
  const int weeks = WeeksOfMonth();
  const int wanted = Value ? weeks | 0x10 : weeks & 0x0F;
  TXmlElement *list = FElement->Ensure(u"ScheduleByMonthDayOfWeek/Weeks");
  list->RemoveChildren(u"Week");
  for (int i = 0; i < 5; ++i)
    if (wanted & (1 << i))
      list->AppendChild(QStringLiteral("Week"))->SetText(QLatin1String(WeekNames[i]));
}
QString TWinTaskTrigger::Subscription() const
{
  return FTriggerType == ttEvent ? Text("Subscription") : QString();
}
void TWinTaskTrigger::SetSubscription(const QString &Value)
{
  if (FTriggerType == ttEvent)
    FElement->SetTextAt(u"Subscription", Value);
}
QString TWinTaskTrigger::LogonUserId() const
{
  return FTriggerType == ttLogon ? Text("UserId") : QString();
}
void TWinTaskTrigger::SetLogonUserId(const QString &Value)
{
  if (FTriggerType == ttLogon)
    SetText("UserId", Value);
}

void TWinTaskTrigger::SetToDefault(const QString &AUserId)
{
  // The start boundary is always set. SetLogonUserId has an effect only on a logon trigger, and an
  // empty AUserId removes UserId there.
  SetStartTime(QDateTimeToDateTime(QDateTime::currentDateTime()));
  SetLogonUserId(AUserId);
}

bool TWinTaskTrigger::CalendarSpec(TCalendarSpec &Spec, const QTimeZone &Zone) const
{
  // Returns before Spec is touched. A trigger without a start, on the other hand, leaves Spec
  // reset.
  if (FTriggerType < ttTime || FTriggerType > ttMonthlyDow)
    return false;
  Spec = TCalendarSpec();
  Spec.Zone = Zone;
  // A boundary without offset is a time on the task's wall clock; one with an offset an instant
  // (read into the local wall clock).
  const auto boundary = [&](const char *Path) {
    const TXmlDateTime read = XmlToDateTimeEx(Text(Path));
    const QDateTime local = DateTimeToQDateTime(read.DateTime);
    // Without a valid zone, or when the value does not convert, the local reading is returned
    // unchanged.
    if (!Zone.isValid() || !local.isValid())
      return local;
    if (read.Instant)
      return local.toTimeZone(Zone);
    // The wall clock's numbers as they stand (also a time the local zone skips).
    // Whole seconds since the day number's midnight: a fraction that rounds up to a whole day
    // is the next day's midnight.
    const qint64 total = std::llround(read.DateTime * 86400.0);
    // Floor division, so negative day numbers fall on the previous day. For example, -0.5 gives
    // total -43200 and days -1, leaving 43200 seconds, which is 12:00 on 1899-12-29. A value of
    // 45000.75 gives days 45000 and 64800 seconds, which is 18:00.
    const qint64 days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
    return WallClockTime(Zone, QDate(1899, 12, 30).addDays(days),
                         QTime(0, 0).addSecs(int(total - days * 86400)));
  };
  Spec.Start = boundary("StartBoundary");
  if (!Spec.Start.isValid())
    return false;
  Spec.End = boundary("EndBoundary");
  Spec.Interval = Interval();
  Spec.Duration = Duration();
  switch (FTriggerType) {
    case ttTime:
      Spec.Kind = TCalendarSpec::ckOnce;
      break;
    case ttDaily:
      Spec.Kind = TCalendarSpec::ckDaily;
      // A stored interval of 0 or a negative interval (from Int16) counts as every day.
      Spec.DaysInterval = std::max(1, DaysInterval());
      break;
    case ttWeekly:
      Spec.Kind = TCalendarSpec::ckWeekly;
      Spec.DaysOfWeek = uint32_t(DaysOfWeek());
      Spec.WeeksInterval = std::max(1, WeeksInterval());
      break;
    case ttMonthly:
      Spec.Kind = TCalendarSpec::ckMonthly;
      Spec.DaysOfMonth = DaysOfMonth();
      Spec.Months = uint32_t(MonthsOfYear());
      break;
    // The range check above leaves only ttMonthlyDow for this branch.
    default:
      Spec.Kind = TCalendarSpec::ckMonthlyDow;
      Spec.DaysOfWeek = uint32_t(DaysOfWeek());
      Spec.Weeks = uint32_t(WeeksOfMonth());
      Spec.Months = uint32_t(MonthsOfYear());
      break;
  }
  return true;
}

// ---- Readable sentence -----------------------------------------------------------------------

namespace {

// Names are taken in bit order and joined with commas. For example, bits 0x05 with 7 names give
// the names of bits 0 and 2.
QString JoinBits(uint32_t Bits, int Count, const std::function<QString(int)> &Name)
{
  QStringList names;
  for (int i = 0; i < Count; ++i)
    if (Bits & (1u << i))
      names << Name(i);
  return names.join(QStringLiteral(", "));
}

// A plain length of time for the repetition sentence: only the largest unit is named.
QString LengthText(uint32_t Seconds)
{
  // Only the largest non-zero unit is named, and the rest is dropped. For example, 5400 seconds
  // gives 1 hour, and 90 seconds gives 1 minute.
  if (Seconds >= 86400)
    return CountText(_("1 day"), _("%u days"), int(Seconds / 86400));
  if (Seconds / 3600)
    return CountText(_("1 hour"), _("%u hours"), int(Seconds / 3600));
  if (Seconds % 3600 / 60)
    return CountText(_("1 minute"), _("%u minutes"), int(Seconds % 3600 / 60));
  return CountText(_("1 second"), _("%u seconds"), int(Seconds % 60));
}

}  // namespace

QString TWinTaskTrigger::TriggerString() const
{
  const QLocale locale;
  const TDateTime start = StartTime();
  const QDateTime startAt = DateTimeToQDateTime(start);
  // An invalid start is shown as the date and time of day number zero, instead of an empty text.
  const QString dateText = startAt.isValid()
                               ? locale.toString(startAt.date(), QLocale::ShortFormat)
                               : locale.toString(QDate(1899, 12, 30), QLocale::ShortFormat);
  const QString timeText = startAt.isValid() ? startAt.time().toString(QStringLiteral("HH:mm"))
                                             : QStringLiteral("00:00");
  const auto startSuffix = [&]() {
    // The starting suffix is added only when the start is at day number 1 or later, so an unset
    // start adds nothing.
    return start >= 1.0 ? TryFormat(_(", starting at %0:s on %1:s"), {timeText, dateText})
                        : QString();
  };
  const auto dayName = [&](int i) {
    // Qt counts Monday 1 .. Sunday 7; bit 0 is Sunday.
    const QString name = locale.dayName(i == 0 ? 7 : i, QLocale::LongFormat);
    return name.isEmpty() ? QString::fromLatin1(DayNames[i]) : name;
  };
  const auto monthName = [&](int i) {
    const QString name = locale.monthName(i + 1, QLocale::LongFormat);
    return name.isEmpty() ? QString::fromLatin1(MonthNames[i]) : name;
  };
  // The cases follow TriggerNumber. Session-state (11) and custom (12) triggers fall to the
  // default case.
  switch (TriggerNumber()) {
    case 0:
      return _("On an event") + startSuffix();
    case 1:
      return TryFormat(_("At %0:s on %1:s"), {timeText, dateText});
    case 2: {
      const int interval = DaysInterval();
      // An every-day trigger returns here, so the repetition text below is added only when the day
      // interval is more than 1.
      if (interval <= 1)
        return TryFormat(_("At %s every day"), {timeText});
      QString text = TryFormat(_("At %0:s every %1:u days"), {timeText, interval});
      if (!Text("Repetition/Interval").isEmpty())
        text += TryFormat(_(" - After triggered, repeat every %0:s for a duration of %1:s"),
                          {LengthText(Interval()), LengthText(Duration())});
      return text;
    }
    case 3: {
      const QString days = JoinBits(uint32_t(DaysOfWeek()), 7, dayName);
      const int interval = WeeksInterval();
      if (interval <= 1)
        return TryFormat(_("At %0:s every %1:s of every week, starting %2:s"),
                         {timeText, days, dateText});
      return TryFormat(_("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                       {timeText, days, interval, dateText});
    }
    case 4: {
      // Uses 32 bits so that bit 31 shows as "Last" after the numbered days.
      const QString days = JoinBits(
          DaysOfMonth(), 32, [](int i) { return i == 31 ? _("Last") : QString::number(i + 1); });
      return TryFormat(
          _("At %0:s on %1:s of %2:s, starting %3:s"),
          {timeText, days, JoinBits(uint32_t(MonthsOfYear()), 12, monthName), dateText});
    }
    case 5: {
      // The N_ marks only flag these texts for translation. They are translated when the sentence
      // is built, through _() in the lambda below.
      static const char *const weekTexts[] = {N_("First"), N_("Second"), N_("Third"), N_("Fourth"),
                                              N_("Last")};
      const QString weeks =
          JoinBits(uint32_t(WeeksOfMonth()), 5, [](int i) { return _(weekTexts[i]); });
      return TryFormat(_("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                       {weeks, JoinBits(uint32_t(DaysOfWeek()), 7, dayName),
                        JoinBits(uint32_t(MonthsOfYear()), 12, monthName), dateText});
    }
    case 6:
      return _("When computer is idle");
    case 7:
      return _("When task is created or modified");
    case 8:
      return _("At system startup") + startSuffix();
    case 9: {
      const QString user = LogonUserId();
      return (user.isEmpty() ? _("At logon of any user") : TryFormat(_("At logon of %s"), {user})) +
             startSuffix();
    }
    default:
      return _("Unknown");
  }
}

TWinTaskTrigger *TWinTaskTriggers::New(TWinTaskTriggerType ATriggerType)
{
  const QString element = TriggerElementName(ATriggerType);
  // Checked before anything is appended, so a ttCustom request leaves the XML and the list
  // unchanged.
  if (element.isEmpty())
    throw ETaskServiceError(HRESULT_NOT_SUPPORTED, _("This kind of trigger cannot be made."));
  // The element is appended to the definition first and then wrapped by Add, which keeps the XML
  // and the list in step.
  TXmlElement *e = FTask->TriggersElement()->AppendChild(element);
  if (const char *schedule = ScheduleName(ATriggerType)) {
    TXmlElement *s = e->Ensure(QString::fromLatin1(schedule));
    // Each schedule starts with the smallest valid values, as the service's new triggers do.
    if (ATriggerType == ttDaily)
      s->SetTextAt(u"DaysInterval", QStringLiteral("1"));
    else if (ATriggerType == ttWeekly)
      s->SetTextAt(u"WeeksInterval", QStringLiteral("1"));
  }
  return Add(e);
}

TXmlElement *TWinTaskTriggers::Container() const { return FTask->TriggersElement(); }
