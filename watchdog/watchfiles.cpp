/*
 * Answers the folder test by asking the platform's disk layer for the path's kind.
 */
#include "watchdog/watchfiles.h"

#include "platform/diskfiles.h"

bool IsDirectory(const QString &Path)
{
  return platform::KindOf(Path, false) == platform::DiskKind::Folder;
}
