// A record that a run keeps of what it has under way, so that the next start finishes or removes
// what a killed run left (a journal of changed files, the names of temporary files, the folders
// of a restore). What such a record says is acted on at a later start, perhaps by another run,
// so it is trusted only where no one but the account could have written it: a plain file with
// one name (no hard link hands another file to be appended to or emptied), owned by the account,
// that no other account may write, in a folder that no other account may write. A record that
// fails is not read and not written; the caller sets it aside (platform::SetFileAside) and says
// so in one line.
//
// Every open looks at the name itself (a link there is never followed) and never waits: a named
// pipe or a device at the name is refused before a byte is read. Reads are bounded.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// A descriptor closed with the object (the folders and records opened on the way to a name).
struct HeldDescriptor {
  int Fd = -1;
  explicit HeldDescriptor(int Value = -1) : Fd(Value) {}
  ~HeldDescriptor();
  HeldDescriptor(const HeldDescriptor &) = delete;
  HeldDescriptor &operator=(const HeldDescriptor &) = delete;
};

enum class RecordTrust {
  Trusted,
  Missing,           // nothing at the name
  NotPlainFile,      // a link, a pipe, a device, a folder
  SeveralNames,      // a hard link: the file has other names too
  OtherOwner,        // the file belongs to another account
  WritableByOthers,  // another account may write the file
  FolderNotPrivate,  // another account may write the folder, or it is not the account's
  TooLarge,          // longer than the reader takes
  Unusable,          // it cannot be opened or read (errno tells why)
};

// Makes Folder (and the folders above it as needed) the folder of records of this account: a
// new one with mode 0700; one of the account's that is there already loses every right of the
// group and others (an older release made it with the umask's). Then checks it as
// CheckRecordFolder does: Trusted, or why not (Unusable with errno). A link at its name is not
// followed.
RecordTrust MakeRecordFolder(const QString &Folder);
// Whether the folder open at FolderFd is one only this account may write (platform::
// OthersMayWrite, platform/folders.h).
RecordTrust CheckRecordFolder(int FolderFd);
// Whether the file open at Fd is a record to trust: a plain file with one name, of this
// account, that no other account may write (OthersMayWrite).
RecordTrust CheckRecordFile(int Fd);

// Reads the record Path, at most MaxSize bytes, when the record and its folder pass the checks
// above: Trusted with Data; Missing when nothing is there (also in a folder that fails them); else
// why it is not trusted (Data then empty; Unusable with errno).
RecordTrust ReadRunRecord(const QString &Path, qint64 MaxSize, QByteArray &Data);

// Opens the record Path for writing with Flags (O_WRONLY or O_RDWR, O_APPEND, O_TRUNC, O_CREAT,
// O_EXCL as open(2); a new file gets mode 0600) when the folder and the file pass the checks
// above. The descriptor (close-on-exec, blocking again), or -1 with Trust saying why (Missing
// without O_CREAT; Unusable with errno).
int OpenRunRecord(const QString &Path, int Flags, RecordTrust &Trust);

// Reads the record open at Fd (from its start, at most MaxSize bytes) when it passes
// CheckRecordFile: Trusted with Data, else why not.
RecordTrust ReadOpenRecord(int Fd, qint64 MaxSize, QByteArray &Data);

// Takes a write lock of the open file description Fd on the whole file without waiting (the
// lock platform::RecordLock takes): false when another holds one.
bool TryLockRecord(int Fd);

// Opens the folder Folder for looking at and opening records in (O_PATH, a link at its own
// name followed as in any path) and checks it: the descriptor, or -1 with Trust (Unusable with
// errno when it cannot be opened).
int OpenRecordFolder(const QString &Folder, RecordTrust &Trust);

}  // namespace platform
