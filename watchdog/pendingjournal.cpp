#include "watchdog/pendingjournal.h"

#include "core/paths.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

QByteArray Encoded(const QString &Text)
{
  return platform::NativeFileName(Text).toPercentEncoding("/");
}

QString Decoded(const QByteArray &Field)
{
  return platform::NameFromNative(QByteArray::fromPercentEncoding(Field));
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString TPendingJournal::FileNameFor(const QString &IniName)
{
  return ChangeFileExtension(IniName, QStringLiteral("changes"));
}

void TPendingJournal::SetFileName(const QString &FileName)
{
  FFile.Close();
  FFileName = FileName;
}

bool TPendingJournal::Left() const { return !FFileName.isEmpty() && platform::Exists(FFileName); }

std::vector<TPendingJournal::TEntry> TPendingJournal::Read() const
{
  std::vector<TEntry> entries;
  QFile file;
  if (FFileName.isEmpty() || !platform::OpenFile(file, FFileName, QIODevice::ReadOnly))
    return entries;
  const QByteArray data = file.readAll();
  // The part after the last line break is a line whose writing was cut off.
  const QList<QByteArray> lines = data.left(data.lastIndexOf('\n') + 1).split('\n');
  for (const QByteArray &line : lines) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != 3 || fields[0].isEmpty() || fields[1].isEmpty() || fields[2].isEmpty())
      continue;
    entries.push_back({Decoded(fields[0]), Decoded(fields[1]), Decoded(fields[2])});
  }
  return entries;
}

bool TPendingJournal::Open()
{
  if (FFile.IsOpen())
    return true;
  if (FFileName.isEmpty())
    return false;
  // The names of the user's files are the user's alone.
  if (FFile.Open(FFileName, 0600) != 0) {
    FError = ErrnoText();
    return false;
  }
  return true;
}

bool TPendingJournal::Record(const TEntry &Entry)
{
  if (!FFile.IsOpen())
    return false;
  // One write per line: a kill never leaves half of it.
  const QByteArray line =
      Encoded(Entry.Dir) + '\t' + Encoded(Entry.BuTask) + '\t' + Encoded(Entry.Name) + '\n';
  if (FFile.Write(line) != 0) {
    FError = ErrnoText();
    return false;
  }
  return true;
}

void TPendingJournal::Clear()
{
  if (FFile.IsOpen())
    FFile.Truncate();
}

void TPendingJournal::Remove()
{
  FFile.Close();
  if (!FFileName.isEmpty())
    platform::RemoveFile(FFileName);
}
