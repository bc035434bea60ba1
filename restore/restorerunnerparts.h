// The pieces the files of the restore runner share (restorerunner.cpp: the frame of a run, the
// overwrite rule and single files; restoreselected.cpp, restoredirectory.cpp,
// restoreschedule.cpp and restorezip.cpp: the ways): buffer sizes, the small helpers of the
// log and error lines, the run's log and the kinds of sources. Only the runner includes it.
#pragma once

#include "restore/restorerunner.h"

#include "core/backupnames.h"
#include "core/crypt.h"
#include "core/filemask.h"
#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/keymode.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/files/filedata.h"
#include "engine/files/targetplace.h"
#include "engine/formats/encfile.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzipfile.h"
#include "engine/workers/copythread.h"
#include "engine/workers/readthreads.h"
#include "engine/workers/workerhost.h"
#include "engine/workers/workerwait.h"
#include "engine/workers/zipextract.h"
#include "engine/workers/zipread.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/folders.h"
#include "platform/savefile.h"
#include "platform/targetfs.h"
#include "platform/winerror.h"
#include "restore/filelist.h"
#include "restore/openfile.h"
#include "restore/zippath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>

namespace restorerunner {

inline constexpr uint32_t kBufferSize = 0x80000;
// The small files of a folder (up to kBufferSize, read in one block, no password) run as one
// batch of up to kBatchFiles workers and kBatchBytes source bytes; their workers take blocks of
// kSmallBufferSize, so that a batch holds little memory.
inline constexpr int kBatchFiles = 128;
inline constexpr int64_t kBatchBytes = 8 * 1048576;
inline constexpr uint32_t kSmallBufferSize = 0x10000;
// While files follow each other quickly, the window is told of them at most this often.
inline constexpr qint64 kShowIntervalMs = 40;

// A file's time of last change in whole seconds, as the overwrite rule compares times.
inline int64_t WriteSeconds(const platform::FileStatus &Status)
{
  return FileTimeToUnixTime(TimespecToFileTime(Status.WriteTime));
}

inline int MessageNumber(int Code) { return Code & 0xFF; }

// A zip member name as a path below a folder: "/"-separated, without a folder's trailing "/".
inline QString MemberRelName(const QString &Name)
{
  QString name = Name;
  name.replace(u'\\', u'/');
  return WithoutTrailingDelimiters(name);
}

// Whether something stands at Path (a link as itself), by the bytes of its name.
inline bool EntryExists(const QString &Path) { return platform::ExistsAsIs(Path); }

// Whether Path (without a trailing "/") is a symbolic link itself.
inline bool IsLinkEntry(const QString &Path) { return platform::IsLink(QDir::cleanPath(Path)); }

// The entries of the folder Dir, named by NameFromNative, in the byte order of their names.
// Error (when given): 0, or the errno of why the folder cannot be read, with no entries: it
// cannot be listed, or may be listed but not entered (no entry can be looked at). Without
// Error a folder that cannot be listed gives no entries, one that cannot be entered its
// entries without their status.
struct TListedEntry {
  QString Name;
  platform::FileStatus Status;  // as it stands: a link is a link
  bool Found = false;           // false when it could not be looked at after the listing
  int Error = 0;                // without Found: the errno of that look (ENOENT: it went)
};
inline QList<TListedEntry> ListEntries(const QString &Dir, int *Error = nullptr)
{
  std::vector<platform::FolderEntry> entries;
  QList<TListedEntry> result;
  int error = platform::ListNamedFolder(Dir, entries) != 0 ? errno : 0;
  for (const platform::FolderEntry &entry : entries)
    if (Error && !entry.HasStatus && entry.StatusError == EACCES)
      error = EACCES;  // the folder may not be entered
  if (Error)
    *Error = error;
  if (error != 0)
    return result;
  result.reserve(qsizetype(entries.size()));
  for (const platform::FolderEntry &entry : entries)
    result.append({platform::NameFromNative(entry.Name), entry.Status, entry.HasStatus,
                   entry.StatusError});
  return result;
}

// An error line of the detail list with the system message of the failure, when there is one.
inline QString WithMessage(const QString &Text, const QString &Message)
{
  return Message.isEmpty() ? Text : Text + QStringLiteral(": ") + Message;
}

// The text of an error with its system message, as the error dialog shows it.
inline QString ErrorWithSystemText(const Exception &Error, const QString &SysMessage)
{
  return SysMessage.isEmpty() ? Error.Message()
                              : Error.Message() + QStringLiteral("\r\n") + SysMessage;
}

// The options every copy worker of a run gets.
inline void ApplyRunOptions(TCopyThread &Worker, const TRestoreOptions &Options)
{
  Worker.SetCopyCreationTime(Options.CreationTime);
  Worker.SetOverwrite(true);
  Worker.SetResetArchiveBit(Options.ResetArchive);
}

}  // namespace restorerunner

// The log of a run: its lines go to a file without a name as they come (a line in memory only
// where no such file can be made), and are read back for Log() and for the log file at the end.
class TRestoreRunner::TRunLog {
 public:
  // An empty log in Folder (the lines of the last run go).
  void Begin(const QString &Folder)
  {
    FFile.close();
    FMemory.clear();
    const int fd = platform::OpenNamelessFile(platform::NativeFileName(Folder), "restore-log-");
    if (fd >= 0 && !FFile.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
      ::close(fd);
  }
  TRunLog &operator<<(const QString &Line)
  {
    QByteArray bytes = Line.toUtf8();
    bytes += "\r\n";
    if (!FFile.isOpen() || FFile.write(bytes) != bytes.size())
      FMemory += bytes;
    return *this;
  }
  QStringList Lines()
  {
    QStringList lines = QString::fromUtf8(Data()).split(QStringLiteral("\r\n"));
    lines.removeLast();  // after the last line end
    return lines;
  }
  // Writes the log to Name, replacing it only when complete; false when it could not be
  // written there (true also when Name could not be opened, as nothing was replaced).
  bool SaveAs(const QString &Name)
  {
    platform::SaveFileOptions options;
    options.FollowLink = true;
    platform::SaveFile file(Name, options);
    if (file.Open() != 0)
      return true;
    if (FFile.isOpen() && FFile.flush()) {
      const qint64 end = FFile.pos();
      FFile.seek(0);
      QByteArray block;
      while (FFile.pos() < end &&
             !(block = FFile.read(std::min<qint64>(end - FFile.pos(), 0x10000))).isEmpty())
        file.Write(block);
      FFile.seek(end);
    }
    file.Write(FMemory);
    return file.Commit() == 0;
  }

 private:
  QByteArray Data()
  {
    QByteArray data;
    if (FFile.isOpen() && FFile.flush()) {
      const qint64 end = FFile.pos();
      FFile.seek(0);
      data = FFile.read(end);
      FFile.seek(end);
    }
    return data + FMemory;
  }

  QFile FFile;
  QByteArray FMemory;
};

struct TRestoreRunner::TSourceKind {
  enum { skPlain, skGzip, skZip } Kind = skPlain;
  bool Encrypted = false;
};
