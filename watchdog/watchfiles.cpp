#include "watchdog/watchfiles.h"

#include "core/delimitedtext.h"
#include "core/fileutils.h"
#include "core/paths.h"
#include "core/strings.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

using platform::ErrnoToWinError;
using platform::LastWinError;

int DeleteFileXL(const QString &Name, bool ClearReadOnly)
{
  const QByteArray path = QFile::encodeName(Name);
  if (ClearReadOnly) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
      return int(platform::ERROR_FILE_NOT_FOUND);
    // The read-only state of a file is its owner's missing write bit; a link has none.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR) &&
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR) != 0)
      return int(LastWinError());
  }
  if (::unlink(path.constData()) != 0)
    return int(LastWinError());
  return 0;
}

int DeleteExistingFileXL(const QString &Name, bool ClearReadOnly)
{
  struct stat st;
  if (::lstat(QFile::encodeName(Name).constData(), &st) != 0)
    return 0;
  return DeleteFileXL(Name, ClearReadOnly);
}

int RenameFileXL(const QString &OldName, const QString &NewName)
{
  if (platform::RenameNoReplace(AT_FDCWD, QFile::encodeName(OldName).constData(), AT_FDCWD,
                                QFile::encodeName(NewName).constData()) != 0)
    return errno == EEXIST ? int(platform::ERROR_ALREADY_EXISTS) : int(LastWinError());
  return 0;
}

int ReplaceFileXL(const QString &OldName, const QString &NewName)
{
  if (::rename(QFile::encodeName(OldName).constData(), QFile::encodeName(NewName).constData()) != 0)
    return int(LastWinError());
  return 0;
}

bool IsDirectory(const QString &Path)
{
  struct stat st;
  return !Path.isEmpty() && ::lstat(QFile::encodeName(Path).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

int CreateUtf8BomFile(const QString &Name)
{
  int fd =
      ::open(QFile::encodeName(Name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return int(LastWinError());
  static const char Bom[] = "\xEF\xBB\xBF";
  ssize_t n;
  do
    n = ::write(fd, Bom, 3);
  while (n < 0 && errno == EINTR);
  uint32_t err = n == 3 ? 0 : (n < 0 ? LastWinError() : uint32_t(platform::ERROR_DISK_FULL));
  if (::close(fd) != 0 && err == 0)
    err = LastWinError();
  if (err != 0)
    throw EStreamError(QStringLiteral("%1: %2").arg(Name, platform::WinErrorText(err)), err);
  return 0;
}

QString SortCommaText(const QString &Text)
{
  QStringList items;
  for (const QString &item : FromCommaText(Text))
    if (!item.isEmpty() && !items.contains(item, Qt::CaseInsensitive))
      items += item;
  std::stable_sort(items.begin(), items.end(), [](const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return ToCommaText(items);
}

QString OneLogLine(const QString &Text)
{
  QString line;
  line.reserve(Text.size());
  for (const QChar c : Text) {
    const char16_t u = c.unicode();
    if (u == u'\n')
      line += QLatin1String("\\n");
    else if (u == u'\r')
      line += QLatin1String("\\r");
    else if ((u < 0x20 && u != u'\t') || u == 0x7F || (u >= 0x80 && u <= 0x9F))
      line += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else if (u == 0x2028 || u == 0x2029)
      line += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    else
      line += c;
  }
  return line;
}
