/*
 * Turns Zelvane's command-line arguments into a TZelvaneOptions record, and resolves the settings
 * file that the "ini" option names. ParseZelvaneCommandLine builds a table of named options once,
 * lets it fill the record, then takes the first positional argument as the profile and expands
 * placeholders in the log folder. ZelvaneIniName works only on strings and the given settings
 * folder.
 */
#include "thunderbird/commandline.h"

#include "core/endoptions.h"
#include "core/paths.h"
#include "core/placeholders.h"
#include "program/endaction.h"
#include "program/options.h"

namespace zelvane {

namespace {

// The text is trimmed first, so " 3 " gives 3; empty or non-numeric text gives Default, so
// "wait:x" yields 5.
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
  // Static, so it is built on the first call only; the order of the entries decides which name an
  // abbreviation matches first.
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
                 TEndValue end;
                 // An end value that ReadEndOptionValue rejects leaves LogOffMode at dmNone.
                 if (ReadEndOptionValue(Value, ldPlainShutdown, end))
                   R.LogOffMode = end.Mode;
               })
          .Add(QStringLiteral("suspend"), {}, true,
               [](O &R, const QString &Value) { ParseSuspendValue(Value, R.SuspendMode); })
          .Add(QStringLiteral("wait"), {}, true,
               [](O &R, const QString &Value) { R.WaitDelay = NumberOr(Value, 5); })
          .Add(QStringLiteral("prompt"), {}, true,
               [](O &R, const QString &Value) {
                 // The status choices are in the order of the values; anything else is "delay".
                 TQyPrompt prompt = qpDelay;
                 // A value that ParsePromptValue does not know leaves prompt at qpDelay.
                 ParsePromptValue(Value, prompt);
                 R.StatusPrompt = prompt;
               })
          .StartupOptions();
  TZelvaneOptions options;
  const TCommandLineRest rest = table.Parse(Params, options);
  // Only the first positional argument counts; the rest are ignored.
  if (!rest.Positional.isEmpty())
    options.MailProfile = rest.Positional.first();
  // Placeholders are expanded only after every option has been read, and the delimiter is added
  // again to the expanded text.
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
    // "/srv/conf/" and "/srv/conf" both become "/srv/conf/Zelvane.ini", while "/srv/a.ini" stays
    // as it is.
    if (value.endsWith(PathDelim) || !hasExtension)
      return AddPathDelimiter(value) + kSettingsFile;
    return value;
  }
  // "work" becomes "work.ini"; "work.cfg" keeps its extension.
  const QString name = hasExtension ? value : ApplyFileExtension(value, QStringLiteral("ini"), 2);
  // A bare name such as "work" lands in SettingsFolder as "work.ini", while "sub/work" goes
  // through ExpandPathName.
  if (!value.contains(PathDelim))
    return AddPathDelimiter(SettingsFolder) + name;
  return ExpandPathName(name);
}

}  // namespace zelvane
