#include "restore/suffix.h"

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
