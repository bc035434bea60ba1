/*
 * Puts a distrust reason from the platform layer into words, and sets an untrusted record of an
 * unfinished run aside, returning the one line that reports it.
 */
#include "core/runrecord.h"

#include "core/format.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/savefile.h"

#include <cerrno>
#include <cstring>

QString RecordTrustText(platform::RecordTrust Why)
{
  using platform::RecordTrust;
  // Trusted gives no text. Unusable, and any value outside the listed ones, falls through to the
  // text of the current errno.
  switch (Why) {
    case RecordTrust::Trusted:
      return QString();
    case RecordTrust::Missing:
      return _("it is not there");
    case RecordTrust::NotPlainFile:
      return _("it is not a plain file");
    case RecordTrust::SeveralNames:
      return _("the file has other names too");
    case RecordTrust::OtherOwner:
      return _("it belongs to another account");
    case RecordTrust::WritableByOthers:
      return _("other accounts may write it");
    case RecordTrust::FolderNotPrivate:
      return _("other accounts may write the folder it is in");
    case RecordTrust::TooLarge:
      return _("it is larger than such a record can be");
    case RecordTrust::Unusable:
      break;
  }
  return QString::fromLocal8Bit(std::strerror(errno));
}

QString SetRecordAside(const QString &Path, platform::RecordTrust Why)
{
  // The reason is put into words before SetFileAside runs, since for Unusable it reads errno,
  // which the set-aside may change.
  const QString why = RecordTrustText(Why);
  const QString aside = platform::SetFileAside(Path);
  // A record that is set aside at every start (one planted again and again) leaves the newest
  // few for a look, never a pile.
  if (!aside.isEmpty())
    platform::KeepNewestSetAside(Path, KeptRecordsAside);
  // An empty result means the set-aside failed. errno here still comes from SetFileAside, because
  // KeepNewestSetAside runs only after a success.
  if (aside.isEmpty())
    return TryFormat(_("The record \"%s\" of an unfinished run was not used (%s); it stays as "
                       "it is: %s"),
                     {ReadableName(Path), why, QString::fromLocal8Bit(std::strerror(errno))});
  return TryFormat(_("The record \"%s\" of an unfinished run was not used (%s); it was set "
                     "aside as \"%s\"."),
                   {ReadableName(Path), why, ReadableName(aside)});
}
