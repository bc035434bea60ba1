/*
 * Maps each kind of scheduled task to the texts that depend on it, checks task names and the
 * strings a task must store, and points a task's program at the running program's folder.
 * KindUserData builds the mark a program puts on its tasks, and IsKindSubjectTask reads it back
 * with the same prefix and subject rules. The prefix and extension tables are indexed by the
 * enum's order, so a new kind needs an entry in each at the same place.
 */
#include "scheduling/gui/taskkinds.h"

#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "scheduling/taskxml.h"

#include <QStringList>

#include <algorithm>

QString KindActionText(TQyAction Kind)
{
  switch (Kind) {
    case paBackup:
      return _("Backup");
    case paRestore:
      return _("Restore");
    case paCleanup:
      return _("Cleanup");
    case paSchedule:
      return _("Alternating schedule");
    case paVerify:
      return _("Verify");
    case paStarter:
      return _("Start backups");
    case paZelvane:
      return _("Thunderbird mail backup");
  }
  // A value outside the enum gives an empty text.
  return QString();
}

QString KindUserDataPrefix(TQyAction Kind)
{
  static const char *const Prefixes[] = {"Backup", "Restore", "Cleanup", "Schedule",
                                         "Verify", "Starter", "Zelvane"};
  // Indexed by the enum value; values past paZelvane give an empty prefix.
  return Kind <= paZelvane ? QLatin1String(Prefixes[Kind]) : QString();
}

QString KindUserData(TQyAction Kind, const QString &Subject)
{
  // Only these three kinds carry a subject: paStarter with "x" gives "Starter-x", while paBackup
  // gives "Backup" whatever Subject is.
  if (Kind == paSchedule || Kind == paStarter || Kind == paZelvane)
    return KindUserDataPrefix(Kind) + QLatin1Char('-') + Subject;
  return KindUserDataPrefix(Kind);
}

Qt::CaseSensitivity KindSubjectCase(TQyAction Kind)
{
  return Kind == paZelvane ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool IsKindSubjectTask(const QString &UserData, TQyAction Kind, const QString &Subject)
{
  const QString prefix = KindUserDataPrefix(Kind) + QLatin1Char('-');
  // The prefix with its dash always compares without case, the subject by KindSubjectCase.
  // Example: "schedule-Daily" matches paSchedule and "daily"; a bare "Backup" is shorter than
  // "Backup-" and never matches.
  return UserData.size() >= prefix.size() &&
         UserData.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0 &&
         UserData.mid(prefix.size()).compare(Subject, KindSubjectCase(Kind)) == 0;
}

QString KindTaskFileExtension(TQyAction Kind)
{
  static const char *const Extensions[] = {".buj", ".rsj", ".cuj", "", ".vfj", "", ".buj"};
  // Same order as Prefixes; two kinds have an empty extension.
  return Kind <= paZelvane ? QLatin1String(Extensions[Kind]) : QString();
}

QString KindProgramName(TQyAction Kind)
{
  switch (Kind) {
    case paSchedule:
      return QStringLiteral("QyPlaner");
    case paStarter:
      return QStringLiteral("Trovik");
    case paZelvane:
      return QStringLiteral("Zelvane");
    default:
      // Every kind not listed belongs to the main program.
      return QStringLiteral("Quillory");
  }
}

bool KindHasSettingsPage(TQyAction Kind) { return Kind != paStarter && Kind != paZelvane; }

bool IsValidTaskName(const QString &Name)
{
  // trimmed() == Name refuses leading or trailing whitespace; ".." is refused on top of what
  // CheckFileName checks.
  return !Name.trimmed().isEmpty() && Name.trimmed() == Name && CheckFileName(Name) &&
         !Name.contains(QLatin1String(".."));
}

QString InvalidTaskNameChars() { return QStringLiteral("* ? < > : \" / \\ | .."); }

QString InvalidTaskNameText(const QString &Name)
{
  const bool controls = std::any_of(Name.cbegin(), Name.cend(), [](QChar C) {
    // C0 controls, DEL and the C1 range count as control characters.
    return C.unicode() < 0x20 || (C.unicode() >= 0x7F && C.unicode() <= 0x9F);
  });
  if (controls)
    return TryFormat(_("\"%s\" contains control characters!"), {ReadableName(Name)});
  return TryFormat(_("\"%s\" contains invalid characters (%s)!"),
                   {ReadableName(Name), InvalidTaskNameChars()});
}

QString UnstorableTaskText(const QStringList &Texts)
{
  // Only the first text that XmlCarries refuses is named; an empty result means every text can be
  // stored.
  for (const QString &text : Texts)
    if (!XmlCarries(text))
      return TryFormat(_("\"%s\" cannot be stored in a scheduled task: it holds control "
                         "characters or bytes that are not UTF-8.\r\nRename it or choose "
                         "another one."),
                       {ReadableName(text)});
  return QString();
}

QString OwnProgramPath(const QString &Program, const QString &ProgramDir)
{
  // The last separator of either kind, or -1 when there is none, so that the whole of Program
  // becomes the name.
  const int cut =
      qMax(Program.lastIndexOf(QLatin1Char('/')), Program.lastIndexOf(QLatin1Char('\\')));
  QString name = Program.mid(cut + 1);
  QString bare = name;
  if (bare.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    bare.chop(4);
  // The executables of the companion programs are named in lower case.
  static const QStringList Family{QStringLiteral("trovik"), QStringLiteral("zelvane"),
                                  QStringLiteral("pholix"), QStringLiteral("kavrin"),
                                  QStringLiteral("mendral")};
  // A match, in any case and with or without ".exe", replaces the name with the lower-case entry;
  // any other name keeps its case and extension.
  for (const QString &program : Family)
    if (bare.compare(program, Qt::CaseInsensitive) == 0)
      name = program;
  return CombinePath(ProgramDir, name);
}
