// The block of our tasks in a user's crontab: the lines a task definition gives cron, and
// their merge into the user's table. Input: task XML, a NUL byte, the table. Every line has
// five time fields that are not empty (cron refuses a whole table for one empty field); the
// merge puts each line in our block once, changes nothing when made again, and taking the lines
// out again gives what taking them out of the table gives.
#include "fuzz/fuzz_support.h"

#include "scheduling/taskbackend.h"
#include "scheduling/wintask.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Fail(const char *What, const QByteArray &Text)
{
  std::fprintf(stderr, "%s:\n%s\n", What, Text.constData());
  std::abort();
}

QStringList TaskLines(const QByteArray &Xml)
{
  std::unique_ptr<TXmlElement> root = ParseXml(Xml);
  if (!root || root->Name() != QLatin1String("Task"))
    return {};
  try {
    TWinTask task(std::move(root));
    task.Refresh();
    TBackendSetup setup;
    setup.StoreRoot = QStringLiteral("/home/user/store");
    setup.Runner = QStringLiteral("/usr/bin/qy-taskrun");
    QString error;
    const QStringList lines = CronLines(setup, QStringLiteral("\\Fuzz"), task, error);
    for (const QString &line : lines) {
      const QStringList fields = line.split(u' ');
      for (int i = 0; i < 5; ++i)
        if (fields.value(i).isEmpty())
          Fail("a cron line with an empty time field", line.toUtf8());
      if (!fields.value(5).startsWith(u'\''))
        Fail("a cron line without its command", line.toUtf8());
    }
    return lines;
  } catch (const ETaskServiceError &) {
    return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  QByteArray xml, table;
  fuzz::SplitAtNul(Data, Size, xml, table);
  QStringList lines = TaskLines(xml);
  if (lines.isEmpty())
    lines << QStringLiteral("30 6 * * * '/usr/bin/qy-taskrun'");
  // A table as crontab -l gives it ends with a line end.
  if (!table.isEmpty() && !table.endsWith('\n'))
    table += '\n';
  const QString id = TaskUnitId(QStringLiteral("\\Fuzz"));
  const QByteArray merged = MergeCronBlock(table, id, lines);
  const QByteArray without = MergeCronBlock(table, id, {});
  // Copies of a line that the user keeps outside our block stay; the block holds it once.
  const QList<QByteArray> mergedLines = merged.split('\n'), withoutLines = without.split('\n');
  for (const QString &line : lines) {
    const QByteArray full = line.toUtf8() + " # " + id.toUtf8();
    if (mergedLines.count(full) != withoutLines.count(full) + 1)
      Fail("a task line is not in our block once", merged);
  }
  if (MergeCronBlock(merged, id, lines) != merged)
    Fail("merging again changed the table", merged);
  if (MergeCronBlock(merged, id, {}) != without)
    Fail("taking the lines out again gave another table", merged);
  return 0;
}
