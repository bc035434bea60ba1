#include "engine/formats/filekinds.h"

#include "core/filestream.h"
#include "core/paths.h"
#include "core/safename.h"
#include "platform/winerror.h"

#include <sys/stat.h>

namespace {

bool HasExtension(const QString &FileName, QLatin1StringView Ext)
{
  return GetExtensionPart(FileName).toLower() == Ext;
}

}  // namespace

bool IsGzFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("gz"));
}

bool IsGzeFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("gze"));
}

bool IsEncFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("enc"));
}

bool IsZipFile(const QString &FileName)
{
  return HasExtension(FileName, QLatin1StringView("zip"));
}

void CheckRegularSourceFile(const QString &FileName)
{
  struct stat st;
  CheckRegularSourceFile(FileName, st);
}

bool CheckRegularSourceFile(const QString &FileName, struct stat &Status)
{
  if (::stat(NativeFileName(FileName).constData(), &Status) != 0)
    return false;
  if (!S_ISREG(Status.st_mode))
    throw EExtFileStreamError(QStringLiteral("Not a regular file: \"%1\"").arg(FileName),
                              platform::ERROR_OPEN_FAILED);
  return true;
}
