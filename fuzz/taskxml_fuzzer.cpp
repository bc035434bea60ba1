// Task XML as an imported task file or the store holds it: the definition, every trigger's
// values and sentence, its next and last runs and the calendars the backends would write. A
// document written back must read again as the same tree.
#include "fuzz/fuzz_support.h"

#include "scheduling/calendar.h"
#include "scheduling/wintask.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  std::unique_ptr<TXmlElement> root =
      ParseXml(QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)));
  if (!root || root->Name() != QLatin1String("Task"))
    return 0;
  try {
    TWinTask task(std::move(root));
    task.Refresh();
    const QDateTime at(QDate(2027, 3, 1), QTime(12, 0), Qt::LocalTime);
    for (int i = 0; i < task.TriggerCount(); ++i) {
      const TWinTaskTrigger *t = task.Triggers(i);
      t->TriggerString();
      t->DaysOfMonth();
      t->WeeksOfMonth();
      TCalendarSpec spec;
      if (t->CalendarSpec(spec)) {
        NextRunAfter(spec, at);
        LastRunAtOrBefore(spec, at);
        const TCoarseSchedule coarse = CoarseSchedule(spec);
        SystemdCalendarLines(coarse.Spec);
        CronTimeFields(CronSchedule(coarse.Spec));
      }
    }
    for (int i = 0; i < task.ActionCount(); ++i)
      if (task.Actions(i)->ActionType() == taExec)
        task.Actions(i)->GetPath();
    task.Settings()->ExecutionTimeLimitSeconds();
    const QString text = task.XmlText();
    TWinTask again;
    again.SetXmlText(text);
    if (again.XmlText() != text) {
      std::fprintf(stderr, "written:\n%s\nread back and written:\n%s\n", qPrintable(text),
                   qPrintable(again.XmlText()));
      std::abort();
    }
  } catch (const ETaskServiceError &) {
  }
  return 0;
}
