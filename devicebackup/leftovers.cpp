/*
 * Finds the folders a run's leftovers are searched below: the destination's leading path
 * components that hold none of DevicePlaceholders past its first entry, and a record folder inside
 * the data folder.
 */
#include "devicebackup/leftovers.h"

#include "core/paths.h"
#include "core/placeholders.h"
#include "devicebackup/backuprun.h"

#include <QDir>

namespace pholix {

QString FixedDestinationFolder(const QString &Destination, const QString &DeviceName)
{
  QStringList fixed;
  for (const QString &part : QDir::cleanPath(Destination).split(u'/')) {
    bool dated = false;
    // The search starts at index 1, so the first entry of DevicePlaceholders never cuts the path.
    for (size_t i = 1; i < DevicePlaceholders.size() && !dated; ++i)
      dated = part.contains(DevicePlaceholders[i], Qt::CaseInsensitive);
    if (dated)
      break;
    fixed << part;
  }
  const QString folder = fixed.join(u'/');
  // When the first component already holds one, nothing is kept and the root "/" is expanded
  // instead.
  return ExpandDestPlaceholders(folder.isEmpty() ? QStringLiteral("/") : folder, DeviceName);
}

QString PholixRecordFolder(const QString &DataFolder)
{
  if (DataFolder.isEmpty())
    return QString();
  return CombinePath(DataFolder, QStringLiteral("px-unfinished"));
}

}  // namespace pholix
