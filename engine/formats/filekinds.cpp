#include "engine/formats/filekinds.h"

#include "core/filestream.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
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
  platform::FileStatus st;
  CheckRegularSourceFile(FileName, st);
}

bool CheckRegularSourceFile(const QString &FileName, platform::FileStatus &Status)
{
  if (!platform::StatusOf(FileName, Status))
    return false;
  if (!S_ISREG(Status.Mode))
    throw EExtFileStreamError(QStringLiteral("Not a regular file: \"%1\"").arg(FileName),
                              platform::ERROR_OPEN_FAILED);
  return true;
}

QString NotAFileText(mode_t Mode)
{
  if (S_ISFIFO(Mode))
    return U_("a named pipe is no file to copy");
  if (S_ISSOCK(Mode))
    return U_("a socket is no file to copy");
  if (S_ISCHR(Mode) || S_ISBLK(Mode))
    return U_("a device is no file to copy");
  return QString();
}
