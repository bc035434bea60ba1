/*
 * Holds the running program's version data in one process-wide optional guarded by a mutex. Set
 * stores a trimmed copy, Clear empties it and Get copies it out, so no reader sees a half-written
 * record.
 */
#include "core/versioninfo.h"

#include <QMutex>
#include <optional>

namespace {

QMutex &Lock()
{
  static QMutex lock;
  return lock;
}

std::optional<TFileVersionInfo> &Resource()
{
  static std::optional<TFileVersionInfo> resource;
  return resource;
}

QString TrimRight(const QString &s)
{
  int n = s.size();
  while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
    --n;
  return s.left(n);
}

}  // namespace

void SetProgramVersionResource(const TFileVersionInfo &Info)
{
  // stored with trailing blanks removed, as they are read from a version resource
  TFileVersionInfo clean{TrimRight(Info.Company),      TrimRight(Info.Description),
                         TrimRight(Info.Version),      TrimRight(Info.InternalName),
                         TrimRight(Info.Copyright),    TrimRight(Info.Comments)};
  // The trimmed copy is built before locking, so the lock covers only the assignment.
  QMutexLocker guard(&Lock());
  Resource() = clean;
}

void ClearProgramVersionResource()
{
  QMutexLocker guard(&Lock());
  Resource().reset();
}

bool GetProgramVersionResource(TFileVersionInfo &Info)
{
  QMutexLocker guard(&Lock());
  if (!Resource())
    return false;
  Info = *Resource();
  return true;
}
