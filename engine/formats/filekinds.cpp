/*
 * Sorts restore sources by extension and by file type, and opens sources as they were listed. The
 * extension tests compare the lower-cased extension with a lower-case literal.
 * CheckRegularSourceFile looks at the path's status and throws for anything that is not a regular
 * file. OpenListedDescriptor calls platform::OpenListedFile and turns a failure into
 * EExtFileStreamError, carrying either the system error text or a ListedSourceText reason.
 * OpenListedSource puts the descriptor into a TExtFileStream.
 */
#include "engine/formats/filekinds.h"

#include "core/filestream.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <sys/stat.h>

namespace {

bool HasExtension(const QString &FileName, QLatin1StringView Ext)
{
  // "Backup.GZ" gives "gz" after lower-casing, so it counts as a gzip file.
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
  // The status and the false of an unreadable path are dropped, so a missing file reaches the open
  // without an error here.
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
  // Every other mode, a symbolic link included, gets no reason.
  return QString();
}

QString ListedSourceText(bool Changed, mode_t Mode, bool WasRegular)
{
  // Changed wins over the mode: a swapped file is reported as swapped, whatever it is now.
  if (Changed)
    return U_("changed since it was listed: another file stands at its name");
  // A source not listed as regular is named by what it is, but a link falls through, so WasRegular
  // false with a link mode gives "is no longer a regular file: it is a symbolic link now".
  if (!WasRegular) {
    if (S_ISDIR(Mode))
      return U_("is not a regular file: it is a folder");
    if (S_ISFIFO(Mode))
      return U_("is not a regular file: it is a named pipe");
    if (S_ISSOCK(Mode))
      return U_("is not a regular file: it is a socket");
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
      return U_("is not a regular file: it is a device");
    if (!S_ISLNK(Mode))
      return U_("is not a regular file");
  }
  if (S_ISLNK(Mode))
    return U_("is no longer a regular file: it is a symbolic link now");
  if (S_ISDIR(Mode))
    return U_("is no longer a regular file: it is a folder now");
  if (S_ISFIFO(Mode))
    return U_("is no longer a regular file: it is a named pipe now");
  if (S_ISSOCK(Mode))
    return U_("is no longer a regular file: it is a socket now");
  if (S_ISCHR(Mode) || S_ISBLK(Mode))
    return U_("is no longer a regular file: it is a device now");
  // Any other mode, a regular one included, gets the general reason without a kind.
  return U_("is no longer a regular file");
}

int OpenListedDescriptor(const QString &FileName, const platform::FileStatus *Listed,
                         platform::FileStatus &Opened)
{
  platform::ListedOpen outcome;
  const int fd = platform::OpenListedFile(FileName, Listed, Opened, outcome);
  if (fd >= 0)
    return fd;
  if (outcome == platform::ListedOpen::Failed) {
    // The error code is read straight after the failed open, before any other call can replace it.
    const uint32_t code = platform::LastWinError();
    throw EExtFileStreamError(TryFormat(TranslateIn(UnitsDomain, "Cannot open file \"%s\". %s"),
                                        {ExpandPathName(FileName), SystemErrorOnlyText(code)}),
                              code);
  }
  // A listing that found something else than a regular file did not list it as one.
  const bool wasRegular = !Listed || Listed->Mode == 0 || S_ISREG(Listed->Mode);
  // A missing Listed, or one with Mode 0, counts as regular, so the message says "no longer". The
  // mode named is Opened's, as the open found it.
  throw EExtFileStreamError(
      ListedSourceText(outcome == platform::ListedOpen::Changed, Opened.Mode, wasRegular),
      platform::ERROR_OPEN_FAILED);
}

std::unique_ptr<TExtFileStream> OpenListedSource(const QString &FileName,
                                                 const platform::FileStatus *Listed,
                                                 platform::FileStatus &Opened)
{
  // A failed open throws from OpenListedDescriptor before any stream is built.
  return std::make_unique<TExtFileStream>(OpenListedDescriptor(FileName, Listed, Opened), FileName);
}

std::unique_ptr<TExtFileStream> OpenListedSource(const QString &FileName)
{
  platform::FileStatus opened;
  // With no Listed, no identity is checked, and the opened status is thrown away.
  return OpenListedSource(FileName, nullptr, opened);
}
