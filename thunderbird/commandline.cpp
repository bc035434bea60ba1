#include "thunderbird/commandline.h"

#include "core/paths.h"
#include "core/placeholders.h"
#include "program/options.h"

namespace zelvane {

namespace {

// Value abbreviates Name (any leading part, letter case aside).
bool Abbreviates(const QString &Value, const QString &Name)
{
  return !Value.isEmpty() && Name.startsWith(Value, Qt::CaseInsensitive);
}

int NumberOr(const QString &Value, int Default)
{
  bool ok = false;
  const int n = Value.trimmed().toInt(&ok);
  return ok ? n : Default;
}

const QString kSettingsFile = QStringLiteral("Zelvane.ini");

}  // namespace

TZelvaneOptions ParseZelvaneCommandLine(const QStringList &Params)
{
  using O = TZelvaneOptions;
  static const TOptionTable<O> table =
      TOptionTable<O>()
          .Switch(QStringLiteral("force"), &O::Force)
          .Text(QStringLiteral("ini"), &O::IniOption)
          .Text(QStringLiteral("taskdir"), &O::JobDir)
          .Text(QStringLiteral("backupdir"), &O::BuDir)
          .Add(QStringLiteral("logmode"), {}, true,
               [](O &R, const QString &Value) { R.LogMode = NumberOr(Value, 0); })
          .Add(QStringLiteral("logdir"), {}, true,
               [](O &R, const QString &Value) { R.LogDir = AddPathDelimiter(Value); })
          .Switch(QStringLiteral("dark"), &O::Dark)
          .Text(QStringLiteral("exclude"), &O::ExcludedDirs)
          .Add(QStringLiteral("end"), {}, true,
               [](O &R, const QString &Value) {
                 // In this order: an abbreviation takes the first name it fits.
                 static const struct {
                   const char *Name;
                   TDownMode Mode;
                   bool Lock;
                 } ends[] = {{"shutdown", dmShutdown, false}, {"lockdown", dmShutdown, true},
                             {"logoff", dmLogOff, false},     {"restart", dmRestart, false},
                             {"poweroff", dmPowerOff, false}, {"hybrid", dmHybrid, false}};
                 for (const auto &e : ends)
                   if (Abbreviates(Value, QLatin1String(e.Name))) {
                     R.LogOffMode = e.Mode;
                     R.LockScreen = e.Lock;
                     return;
                   }
               })
          .Add(QStringLiteral("suspend"), {}, true,
               [](O &R, const QString &Value) {
                 if (Abbreviates(Value, QStringLiteral("standby")))
                   R.SuspendMode = smStandby;
                 else if (Abbreviates(Value, QStringLiteral("hibernate")))
                   R.SuspendMode = smHibernate;
               })
          .Add(QStringLiteral("wait"), {}, true,
               [](O &R, const QString &Value) { R.WaitDelay = NumberOr(Value, 5); })
          .Add(QStringLiteral("prompt"), {}, true,
               [](O &R, const QString &Value) {
                 static const char *const names[] = {"wait", "quiet", "error", "silent"};
                 static const int choices[] = {0, 2, 3, 4};
                 R.StatusPrompt = 1;
                 for (int i = 0; i < 4; ++i)
                   if (Abbreviates(Value, QLatin1String(names[i]))) {
                     R.StatusPrompt = choices[i];
                     break;
                   }
               })
          .StartupOptions();
  TZelvaneOptions options;
  const TCommandLineRest rest = table.Parse(Params, options);
  if (!rest.Positional.isEmpty())
    options.MailProfile = rest.Positional.first();
  if (!options.LogDir.isEmpty())
    options.LogDir = AddPathDelimiter(ExpandPathPlaceholders(options.LogDir));
  return options;
}

QString ZelvaneIniName(const QString &Option, const QString &SettingsFolder)
{
  if (Option.isEmpty())
    return AddPathDelimiter(SettingsFolder) + kSettingsFile;
  const QString value = ExpandPathPlaceholders(Option);
  const bool hasExtension = !GetExtensionPart(value).isEmpty();
  if (IsAbsolutePath(value)) {
    if (value.endsWith(PathDelim) || !hasExtension)
      return AddPathDelimiter(value) + kSettingsFile;
    return value;
  }
  const QString name = hasExtension ? value : ApplyFileExtension(value, QStringLiteral("ini"), 2);
  if (!value.contains(PathDelim))
    return AddPathDelimiter(SettingsFolder) + name;
  return ExpandPathName(name);
}

}  // namespace zelvane
