/*
 * Builds the names a backup run uses on top of StoredNameOf. SuffixOf picks a copy's suffix from
 * Options.Compress, CompressAsZip and the no-compression types. CaseTwins runs each child through
 * StoredNameOf with that same suffix, so names are compared as they would be stored.
 * StoredFolderName then passes whether a folder is in that twin set. InsideName and ShownName turn
 * a given and a stored name into the name inside an archive and the name in the log.
 */
#include "devicebackup/copynames.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "devicebackup/taskfile.h"
#include "devices/portabledevice.h"

#include <QHash>

QString SuffixOf(const TBackupOptions &Options, const QString &Name)
{
  // Zip takes every file whatever its type; gzip is skipped for files whose extension IsNoCompType
  // matches.
  if (Options.Compress && Options.CompressAsZip)
    return QStringLiteral(".zip");
  if (Options.Compress && !IsNoCompType(Options.NoCompTypes, GetExtensionPart(Name)))
    return QStringLiteral(".gz");
  return QString();
}

// Unlike SuffixOf, this ignores the no-compression types.
QString CompressedSuffix(const TBackupOptions &Options)
{
  if (!Options.Compress)
    return QString();
  return Options.CompressAsZip ? QStringLiteral(".zip") : QStringLiteral(".gz");
}

QSet<QString> CaseTwins(TPortableDeviceObject &Parent, const TBackupOptions &Options,
                        const TStoredNameRules &Rules)
{
  QSet<QString> twins;
  // On a case-sensitive destination no names collide, so the set stays empty.
  if (!Rules.CaseBlind)
    return twins;
  QHash<QString, QString> first;  // folded target -> the given name that has it
  for (int i = 0; i < Parent.ChildCount(); ++i) {
    TPortableDeviceObject *child = Parent.GetChild(i);
    if (!child || child->ObjectType() == otDevice || child->ObjectType() == otUnknown)
      continue;
    const QString given = child->GivenName();
    const bool file = child->ObjectType() == otFile;
    // Folders get no suffix; files get the one SuffixOf gives them, so their targets are folded as
    // they would be stored.
    const QString folded =
        StoredNameOf(given, !file, file ? SuffixOf(Options, given) : QString(), Rules)
            .Target.toCaseFolded();
    const auto known = first.constFind(folded);
    if (known == first.constEnd()) {
      first.insert(folded, given);
    } else if (*known != given) {
      twins.insert(*known);
      twins.insert(given);
    }
  }
  return twins;
}

TStoredName StoredFolderName(TPortableDeviceObject &Object, const TStoredNameRules &Rules,
                             const QSet<QString> &Twins)
{
  const QString given = Object.GivenName();
  return StoredNameOf(given, true, QString(), Rules, Twins.contains(given));
}

QString InsideName(const QString &Given, const TStoredName &Stored)
{
  const bool oneName = IsSafeRelativeName(Given) && !Given.contains(u'/') &&
                       !Given.contains(u'\\') && Given != u"." && Given != u"..";
  // A name that passes these checks is kept as the device gave it; otherwise the stored name is
  // used.
  return oneName ? Given : Stored.Name;
}

QString ShownName(const QString &Given, const TStoredName &Stored)
{
  // An unchanged name is shown without the "stored as" part.
  if (!Stored.Changed)
    return ReadableName(Given);
  return TryFormat(
      Stored.Shortened ? _("%s (name too long, stored as %s)") : _("%s (stored as %s)"),
      {ReadableName(Given), ReadableName(Stored.Target)});
}
