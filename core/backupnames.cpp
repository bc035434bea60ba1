#include "core/backupnames.h"

#include "core/paths.h"

QString InsertNameSuffix(const QString &Name, const QString &Suffix, const QString &Ext)
{
  QString e = Ext;
  if (!e.isEmpty() && !e.startsWith(u'.'))
    e.prepend(u'.');
  return RemoveFileExtension(Name) + Suffix + e;
}

QString InsertNameSuffix(const QString &Name, const QString &Suffix)
{
  // A hidden name whose only dot is its first character has no extension.
  const qsizetype nameStart = Name.lastIndexOf(PathDelim) + 1;
  if (Name.lastIndexOf(u'.') == nameStart)
    return Name + Suffix;
  return InsertNameSuffix(Name, Suffix, GetExtensionPart(Name));
}

QString BackupVersionName(const QString &Name, int N)
{
  const QString suffix = QString::fromLatin1(DefaultBakSuffix).replace(u'#', QString::number(N));
  return InsertNameSuffix(Name, u'.' + suffix);
}

QString GetSuffixBase(const QString &Template)
{
  qsizetype cut = Template.indexOf(u'%');
  if (cut < 0)
    cut = Template.indexOf(u'#');
  return cut < 0 ? Template : Template.left(cut);
}

QString RemoveBackupSuffix(const QString &FileName, const QString &Template)
{
  const QString base = GetSuffixBase(Template);
  if (base.isEmpty())
    return FileName;
  const QString marker = QLatin1Char('.') + base;
  const qsizetype start = FileName.lastIndexOf(marker, -1, Qt::CaseInsensitive);
  // A marker at the very start is a hidden file's name, not a suffix.
  if (start <= 0)
    return FileName;
  qsizetype end = FileName.indexOf(u'.', start + marker.size());
  if (end < 0)
    end = FileName.size();
  else if (FileName.indexOf(u'.', end + 1) >= 0)
    return FileName;  // more than one extension follows: not the backup suffix
  return FileName.left(start) + FileName.mid(end);
}

QString BackupCopyMask(const QString &Template)
{
  const qsizetype hash = Template.indexOf(u'#');
  if (hash < 0)
    return Template;
  return QStringLiteral("*.") + Template.left(hash) + QLatin1Char('*');
}
