/*
 * Keeps the journal of pending files as one file written only by appending. Open makes or reopens
 * it in its private folder, Record appends one line per name, Read gathers the lines of the former
 * file and then the current one, and Clear or Remove empty or delete it once the settings hold the
 * names. A file that platform::ReadRunRecord or OpenRunRecord does not trust is set aside, and a
 * line about it goes into the note that TakeNote hands out. The descriptor FFd is the state the
 * methods share: -1 means closed, and Record writes nothing until Open succeeded.
 */
#include "watchdog/pendingjournal.h"

#include "core/paths.h"
#include "core/runrecord.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/runrecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The name goes to its native bytes first and is then percent-encoded with "/" kept, so a tab or
// line break inside a name becomes "%09" or "%0A" and can never split a field or a line. For
// example, "a b/c" is written as "a%20b/c".
QByteArray PendingEncoded(const QString &Text)
{
  return platform::NativeFileName(Text).toPercentEncoding("/");
}

// Undoes PendingEncoded: the percent escapes are decoded to native bytes, which are turned back
// into a name.
QString PendingDecoded(const QByteArray &Field)
{
  return platform::NameFromNative(QByteArray::fromPercentEncoding(Field));
}

// Reads errno, so it has to run before any other call can change it.
QString PendingErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

// Only the last part of IniName is kept, so the folder of the settings plays no part. For example,
// ".../conf/Kavrin.ini" with Folder F gives "Kavrin.changes" inside F.
QString TPendingJournal::FileNameFor(const QString &IniName, const QString &Folder)
{
  const QString name = IniName.mid(IniName.lastIndexOf(u'/') + 1);
  return CombinePath(Folder, ChangeFileExtension(name, QStringLiteral("changes")));
}

QString TPendingJournal::FormerFileNameFor(const QString &IniName)
{
  return ChangeFileExtension(IniName, QStringLiteral("changes"));
}

void TPendingJournal::SetFileName(const QString &FileName, const QString &FormerFileName)
{
  // The descriptor of the old file is closed first, so Record fails until Open is called for the
  // new name, and the former file counts as unread again.
  Close();
  FFileName = FileName;
  FFormerFileName = FormerFileName;
  FFormerRead = false;
}

bool TPendingJournal::Left() const
{
  for (const QString &name : {FFormerFileName, FFileName})
    if (!name.isEmpty() && platform::ExistsAsIs(name))
      return true;
  return false;
}

qint64 TPendingJournal::LeftSize() const
{
  qint64 size = 0;
  // A name that is empty or has no status adds nothing. With only the current file there and 120
  // bytes long, the result is 120.
  for (const QString &name : {FFormerFileName, FFileName}) {
    platform::FileStatus status;
    if (!name.isEmpty() && platform::StatusOf(name, status, false))
      size += qint64(status.Size);
  }
  return size;
}

std::vector<TPendingJournal::TEntry> TPendingJournal::Read()
{
  std::vector<TEntry> entries;
  // The former file is read only when it is not the current one, so no file is read twice.
  // FFormerRead is set even when the file held no names, so RemoveFormer deletes it after the next
  // save. The entries come from the former file first.
  if (!FFormerFileName.isEmpty() && FFormerFileName != FFileName) {
    ReadRecord(FFormerFileName, entries);
    FFormerRead = true;
  }
  if (!FFileName.isEmpty())
    ReadRecord(FFileName, entries);
  return entries;
}

void TPendingJournal::ReadRecord(const QString &Name, std::vector<TEntry> &Entries)
{
  QByteArray data;
  // At most MaxFileSize bytes are read. A missing file adds nothing and is not noted; any other
  // result but Trusted sets the file aside, adds a line to FNote and adds no entries.
  const platform::RecordTrust trust = platform::ReadRunRecord(Name, MaxFileSize, data);
  if (trust == platform::RecordTrust::Missing)
    return;
  if (trust != platform::RecordTrust::Trusted) {
    const QString note = SetRecordAside(Name, trust);
    FNote = FNote.isEmpty() ? note : FNote + u'\n' + note;
    return;
  }
  std::vector<TEntry> &entries = Entries;
  // One pass: the folder and the task repeat from line to line and are decoded once each.
  QByteArray lastDir, lastTask;
  QString dir, task;
  const char *p = data.constData();
  // The text is cut after the last line break. For "d\tt\tn\nd\tt" the trailing "d\tt" comes from
  // a killed writer and is left out. With no line break at all, lastIndexOf gives -1, end equals
  // p, and nothing is read.
  const char *const end = p + (data.lastIndexOf('\n') + 1);  // after it a line cut off
  while (p < end) {
    // lineEnd is never null: end lies just after a line break, so every search from p finds one.
    const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    const char *tab1 = static_cast<const char *>(std::memchr(p, '\t', size_t(lineEnd - p)));
    const char *tab2 =
        tab1 ? static_cast<const char *>(std::memchr(tab1 + 1, '\t', size_t(lineEnd - tab1 - 1)))
             : nullptr;
    const char *line = p;
    p = lineEnd + 1;
    // A line is taken only with exactly two tabs and three fields that are not empty. "d\t\tn",
    // "\tt\tn", "d\tt\t", "d\tt\tn\tx" and a line without tabs are all passed over.
    if (!tab2 || std::memchr(tab2 + 1, '\t', size_t(lineEnd - tab2 - 1)) || tab1 == line ||
        tab2 == tab1 + 1 || lineEnd == tab2 + 1)
      continue;
    // fromRawData does not copy: these fields point into data, which lives until the function
    // returns.
    const QByteArray dirField = QByteArray::fromRawData(line, tab1 - line);
    const QByteArray taskField = QByteArray::fromRawData(tab1 + 1, tab2 - tab1 - 1);
    // Lines of one task repeat the folder and the task file, so those fields are decoded again
    // only when their bytes change. The null test makes the first line decode in any case.
    if (dirField != lastDir || dir.isNull()) {
      lastDir = QByteArray(dirField.constData(), dirField.size());
      dir = PendingDecoded(lastDir);
    }
    if (taskField != lastTask || task.isNull()) {
      lastTask = QByteArray(taskField.constData(), taskField.size());
      task = PendingDecoded(lastTask);
    }
    entries.push_back(
        {dir, task, PendingDecoded(QByteArray::fromRawData(tab2 + 1, lineEnd - tab2 - 1))});
  }
}

bool TPendingJournal::Open()
{
  if (FFd >= 0)
    return true;
  if (FFileName.isEmpty())
    return false;
  // The names of the user's files are the user's alone; a file that is not a journal of this
  // account's is set aside, never appended to.
  platform::RecordTrust trust = platform::MakeRecordFolder(GetParentDirectory(FFileName));
  if (trust != platform::RecordTrust::Trusted) {
    FError = trust == platform::RecordTrust::Unusable ? PendingErrnoText() : RecordTrustText(trust);
    return false;
  }
  // O_APPEND puts every write at the end of the file, also after Clear has cut the file to zero
  // length.
  FFd = platform::OpenRunRecord(FFileName, O_WRONLY | O_APPEND | O_CREAT, trust);
  // When the file at the name is refused, and the folder is neither unusable nor open to others,
  // that file is set aside and a new one is made. O_EXCL makes this open fail rather than take a
  // file that appeared at the name meanwhile.
  if (FFd < 0 && trust != platform::RecordTrust::Unusable &&
      trust != platform::RecordTrust::FolderNotPrivate) {
    const QString note = SetRecordAside(FFileName, trust);
    FNote = FNote.isEmpty() ? note : FNote + u'\n' + note;
    FFd = platform::OpenRunRecord(FFileName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, trust);
  }
  // Either failure leaves FFd at -1 with FError set, so IsOpen stays false and Record writes
  // nothing.
  if (FFd < 0) {
    FError = trust == platform::RecordTrust::Unusable ? PendingErrnoText() : RecordTrustText(trust);
    return false;
  }
  return true;
}

bool TPendingJournal::Record(const TEntry &Entry)
{
  // Without a successful Open nothing is written, and FError keeps its old text.
  if (FFd < 0)
    return false;
  // One write per line: a kill never leaves half of it.
  const QByteArray line = PendingEncoded(Entry.Dir) + '\t' + PendingEncoded(Entry.BuTask) + '\t' +
                          PendingEncoded(Entry.Name) + '\n';
  qsizetype done = 0;
  // A write may take only part of the line, so the rest is written in a loop and EINTR is retried.
  // A return of 0 would loop forever, so it is reported as ENOSPC.
  while (done < line.size()) {
    const ssize_t n = ::write(FFd, line.constData() + done, size_t(line.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      FError = PendingErrnoText();
      return false;
    }
    done += n;
  }
  return true;
}

void TPendingJournal::Clear()
{
  // The descriptor stays open, so recording goes on in the emptied file. The result of ftruncate
  // is not checked.
  if (FFd >= 0) {
    [[maybe_unused]] const int cut = ::ftruncate(FFd, 0);
  }
  RemoveFormer();
}

void TPendingJournal::RemoveFormer()
{
  // Its names are in the settings now (a file set aside is not at its name any more).
  if (FFormerRead)
    platform::RemoveFile(FFormerFileName);
  FFormerRead = false;
}

void TPendingJournal::Close()
{
  // Calling this twice does no harm: FFd is -1 after the first call.
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
}

void TPendingJournal::Remove()
{
  Close();
  // Unlike Clear, this deletes the current file, so Left is false at the next start.
  if (!FFileName.isEmpty())
    platform::RemoveFile(FFileName);
  RemoveFormer();
}

QString TPendingJournal::TakeNote()
{
  QString note;
  // The swap hands over the collected lines and leaves FNote empty for the next ones.
  std::swap(note, FNote);
  return note;
}
