/*
 * Splits paths that lead into zip archives: SplitZipPathAtArchive walks up from the whole path to
 * the nearest prefix IsZipFile accepts, IsZipPath runs that walk on copies, and SplitZipPath cuts
 * by text alone at the first ".zip/".
 */
#include "restore/zippath.h"

#include "core/paths.h"
#include "engine/formats/filekinds.h"

bool SplitZipPathAtArchive(QString &Path, QString &InnerPath)
{
  QString part = StripPathDelimiter(Path);
  while (!part.isEmpty() && part != QStringLiteral("/")) {
    if (IsZipFile(part)) {
      // "/backup/docs.zip/letters/a.txt" stops at the 16-character part "/backup/docs.zip", so
      // mid(17) skips the delimiter and leaves "letters/a.txt".
      InnerPath = Path.mid(part.size() + 1);
      Path = part;
      return true;
    }
    const qsizetype cut = part.lastIndexOf(u'/');
    if (cut < 0)
      break;
    part = part.left(cut);
  }
  InnerPath.clear();
  return false;
}

bool IsZipPath(const QString &Path)
{
  QString path = Path, inner;
  return SplitZipPathAtArchive(path, inner);
}

bool SplitZipPath(QString &Path, QString &InnerPath)
{
  InnerPath.clear();
  if (Path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
    return true;
  const qsizetype at = Path.indexOf(QStringLiteral(".zip/"), 0, Qt::CaseInsensitive);
  if (at < 0)
    return false;
  // at + 5 skips ".zip/"; at + 4 keeps ".zip" on Path.
  InnerPath = Path.mid(at + 5);
  Path = Path.left(at + 4);
  return true;
}
