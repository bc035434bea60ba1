#include "scheduling/gui/taskkinds.h"

#include "core/fileutils.h"
#include "core/paths.h"
#include "core/translation.h"

#include <QStringList>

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
  return QString();
}

QString KindUserDataPrefix(TQyAction Kind)
{
  static const char *const Prefixes[] = {"Backup", "Restore", "Cleanup", "Schedule",
                                         "Verify", "Starter", "Zelvane"};
  return Kind <= paZelvane ? QLatin1String(Prefixes[Kind]) : QString();
}

QString KindUserData(TQyAction Kind, const QString &Subject)
{
  if (Kind == paSchedule || Kind == paStarter || Kind == paZelvane)
    return KindUserDataPrefix(Kind) + QLatin1Char('-') + Subject;
  return KindUserDataPrefix(Kind);
}

QString KindTaskFileExtension(TQyAction Kind)
{
  static const char *const Extensions[] = {".buj", ".rsj", ".cuj", "", ".vfj", "", ".buj"};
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
      return QStringLiteral("Quillory");
  }
}

bool KindHasSettingsPage(TQyAction Kind) { return Kind != paStarter && Kind != paZelvane; }

bool IsValidTaskName(const QString &Name)
{
  return !Name.trimmed().isEmpty() && Name.trimmed() == Name && CheckFileName(Name) &&
         !Name.contains(QLatin1String(".."));
}

QString InvalidTaskNameChars() { return QStringLiteral("* ? < > : \" / \\ | .."); }

QString OwnProgramPath(const QString &Program, const QString &ProgramDir)
{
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
  for (const QString &program : Family)
    if (bare.compare(program, Qt::CaseInsensitive) == 0)
      name = program;
  return CombinePath(ProgramDir, name);
}
