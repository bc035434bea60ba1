// Zip archive reading: the archive object (TZip) and its reader (TZipRead) over the disks of an
// archive (the archive file and its segment files), the zip exception, and the free routines that
// answer quick questions about a zip file. What the records hold and how they are read is the
// zip format's (engine/formats/zip/): the directory (zipdirectory.h), local headers
// (zipmember.h), names (zipnames.h) and extra fields (zipextra.h).
//
// Segments: disk k of a segmented archive (k below the last disk) is the archive's name with the
// extension "z" + (k + 1) in at least two digits (a.z01, a.z02, ..., a.z100), the last disk is the
// archive file itself; a segment is looked up by its exact name first, then without regard to
// case (archives copied from Windows media). A segment file is a backup file as any other: when
// the directory is read the reader notes what stands at each segment's name (never following a
// link), and every later open goes through OpenListedSource (engine/formats/filekinds.h) with
// that note: no link followed, no wait for the writer of a pipe, only the regular file that was
// there when the directory was read. A segment that fails names itself and the reason in the
// system message of the error (ceReadZipSegment).
//
// Encrypted names: a directory entry with general-purpose bit 8 (0x0100) and an extra field
// 0x9909 whose data is an AES stream (crypt.h) made with the archive password; its plain text is
// a 16-bit length n and n name bytes, which replace the placeholder name of the record.
//
// Listed names use "/", a leading drive ("C:") or network share ("//server/share") is removed,
// and a folder entry keeps its trailing "/". A name that is absolute or has an empty, ".." or
// NUL-holding component after that (core/safename.h) is listed but never extracted, so no
// listed name leads out of a destination folder.
//
// Everything here runs on the thread that created the object (the GUI thread). Reading the
// directory processes no events; the operations that wait for a worker (extraction,
// comparison, copying) do (engine/workers/workerwait.h), so handlers may run in between (they
// must not destroy the reader).
#pragma once

#include "core/archivepassword.h"
#include "core/exceptions.h"
#include "core/fileaction.h"
#include "core/stream.h"
#include "engine/formats/gzipfile.h"  // TGzFileInfo
#include "engine/formats/zip/zipdirectory.h"
#include "engine/formats/zip/zipformat.h"
#include "engine/formats/zip/zipmember.h"
#include "platform/filestatus.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TEncryption;
class TZipReadThread;
class TZipStream;

// ---- Exception ------------------------------------------------------------------------------

// A zip operation failed. ZipError is the copy error code (copyerrors.h) with the zip action
// bits eaZip added: ecError | eaZip with the message number for errors, ecWarning | eaZip with
// it for warnings.
class EZipError : public Exception {
 public:
  EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg = QString());
  int ZipError() const noexcept { return FZipError; }
  int SysError() const noexcept { return FSysError; }
  const QString &SysErrorMsg() const noexcept { return FSysErrorMsg; }

 private:
  int FZipError;
  int FSysError = 0;
  QString FSysErrorMsg;
};

// ---- Free routines ----------------------------------------------------------------------------

// Information about the first member of a zip file: 0 = a single-member file of the writers
// (exactly one member, general-purpose bit 7 (0x0080) set in its local header, and a name that
// is safe below a destination folder), 1 = any other zip file whose first local header was
// read, 2 = the file is missing, has no end record or no members, or its first local header
// cannot be read. Info: Count, UnixTime (the member's time; the present time when none was
// read), Filename, Encrypted, CSize, USize, EncMode, and for results 0 and 1 Attr (the file's
// attributes). Opening an existing file that cannot be read raises EExtFileStreamError.
int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info);

// True when the first member's name is encrypted (flag bit 8); KeyMode := the first member's AES
// strength byte (0 without AES, -1 when no local header was read). A segmented archive is read
// from its first segment (whose spanning mark is skipped); a missing first segment gives false
// and -1. Opening a file that cannot be read raises EExtFileStreamError.
bool GetZipEncryptionInfo(const QString &FileName, int &KeyMode);

// The number of the last disk: 0 for an archive of one file and for a file without end record,
// n for an archive of n segments plus the zip file. Opening a file that cannot be read raises
// EExtFileStreamError.
int GetZipDiskCount(const QString &FileName);

// The name of disk Index: ZipName with the extension "z" + (Index + 1) in at least two digits.
QString ZipSegmentName(const QString &ZipName, int Index);
// The file of disk Index: ZipSegmentName when anything stands at that name (a link, a pipe or a
// folder too, looked at without following a link: opening it says what it is), else the file of
// that folder, no folder, whose name equals it without regard to case (the first in name order);
// empty when there is none.
QString FindZipSegment(const QString &ZipName, int Index);

// ---- Archive object -------------------------------------------------------------------------

// Asked while waiting for a worker; true ends the wait.
using TTimeOutEvent = std::function<bool()>;
// Receives a member's index and name while the directory is read.
using TGetNumStrProc = std::function<void(int Index, const QString &Name)>;

// One open archive.
class TZip {
 public:
  // Opens ZipName (long-path form) with the open mode AMode of core/filestream.h; an open failure
  // raises EExtFileStreamError. ABufSize below 1 gives 0x80000. Then InitEncryption.
  TZip(const QString &ZipName, const TArchivePassword &Password, int ABufSize, uint16_t AMode);
  virtual ~TZip();
  TZip(const TZip &) = delete;
  TZip &operator=(const TZip &) = delete;

  // Replaces the encryption object: none for an empty password, else one for Password (8-bit)
  // with its key mode and the buffer size; PkExtraCrypt.Mode := the key mode in effect.
  void InitEncryption(const TArchivePassword &Password);
  // Copies SLength bytes from this archive's stream position to AZip's stream through a
  // stream-range worker (no speed limit). Result 0 or the worker's message number.
  int CopyToZip(TZip &AZip, int64_t SLength);

  const TFileProgressEvent &OnProgress() const { return FOnProgress; }
  // The handler of the workers this archive runs.
  void SetOnProgress(TFileProgressEvent Handler);
  const TTimeOutEvent &OnTimeout() const { return FOnTimeout; }
  void SetOnTimeout(TTimeOutEvent Handler) { FOnTimeout = std::move(Handler); }
  bool ErrorFlag() const { return FErrorFlag; }
  bool IsEmpty() const { return FileList.IsEmpty(); }
  bool IsTemp() const { return FIsTemp; }
  void SetIsTemp(bool Value) { FIsTemp = Value; }
  int64_t FilePosition() const;
  void SetFilePosition(int64_t Value);
  // The number of the last disk: 1 after creation, the end record's disk number after
  // ReadDirectory (0 for an archive of one file).
  int NumberOfSegments() const { return FNumSeg; }
  QThread::Priority ThreadPriority() const { return FPriority; }
  void SetThreadPriority(QThread::Priority Value) { FPriority = Value; }
  const QString &ZipName() const { return ZName; }
  bool Encrypted() const { return FEncrypt; }
  TEncryption *Encryption() const { return FEncryption.get(); }
  uint32_t BufferSize() const { return FBufferSize; }
  const QString &ZipTempDir() const { return fZipTmpDir; }

  // The AES extra field template of the writers (the reader never consults it).
  TPKExtraEncField PkExtraCrypt;

 protected:
  // The stream of disk Index: the archive file when Index is FCurSeg, else the segment file
  // (OpenSegmentFile) opened for reading, replacing a segment Stream held. 0, or
  // ceReadZipSegment when the file is missing or cannot be opened (why in FSegmentWhy).
  int OpenSegment(int Index, TZipSegment &Stream);
  // Closes a segment file Stream holds and moves to disk Index + 1: the archive file positioned
  // at 0 when that is FCurSeg, else the segment file. 0 or ceReadZipSegment.
  int NextSegment(int &Index, TZipSegment &Stream);
  // The same over the archive file Stream, opened already for ZipName.
  TZip(std::unique_ptr<TZipStream> Stream, const QString &ZipName, const TArchivePassword &Password,
       int ABufSize);
  // The segment file of disk Index opened for reading through OpenListedSource: under the name
  // noted for it (NoteSegmentFiles) and only as the file noted there, else found by
  // FindZipSegment. nullptr when it is missing or is not read; FSegmentWhy then names the file
  // and says why.
  std::unique_ptr<TStream> OpenSegmentFile(int Index);
  // Notes the name and status (a link as itself) of every segment file before disk Last that
  // has no note yet.
  void NoteSegmentFiles(int Last);
  // Decrypts an encrypted-name buffer with the encryption object: Name := the n bytes that
  // follow the 16-bit length n of the plain text. False without work when Name is empty or there
  // is no encryption object, and when decryption fails (wrong password) or the plain text is
  // shorter than its length says.
  bool DecryptName(const QByteArray &Buffer, QByteArray &Name);
  // Copies Length bytes from Source to Dest through a stream-range worker with the buffer size
  // and priority of the archive, waited for with RunWorkerAndWait (workerwait.h). The
  // worker's message number (0 = success) and its system message.
  int CopyStreamThreaded(TStream &Source, TStream &Dest, int64_t Length, bool SpeedLimit,
                         QString &SysErrMsg);
  // The folder for temporary files: Dir with a trailing "/" when it is an existing folder, else
  // the program's private temporary folder.
  void SetZipTempDir(const QString &Dir);

  uint32_t FBufferSize;
  bool FIsTemp = false;
  bool FEncrypt = false;
  bool FEncNames = false;
  bool FErrorFlag = false;
  std::unique_ptr<TEncryption> FEncryption;
  TFileProgressEvent FOnProgress;
  TTimeOutEvent FOnTimeout;
  std::unique_ptr<TZipStream> FStream;  // the archive file (the last disk)
  QThread::Priority FPriority = QThread::NormalPriority;
  QString fZipTmpDir;
  QString FBaseDir;
  QString ZName;
  int FNumSeg = 1;
  int FCurSeg = 0;
  TZipFileList FileList;
  // What stood at each segment's name when the directory was read.
  struct TSegmentFile {
    QString Name;
    platform::FileStatus Status;
  };
  std::map<int, TSegmentFile> FSegmentFiles;
  // Why the last segment file could not be opened: its name and the reason.
  QString FSegmentWhy;
};

// Reads an archive's directory; the extraction of members builds on it.
class TZipRead : public TZip {
 public:
  // Opens ZipName for reading as every backup file is opened (OpenListedSource,
  // engine/formats/filekinds.h): never through a symbolic link at its name, never waiting for the
  // writer of a pipe, only a regular file, and with Listed only the file that was listed (its
  // device and inode). Failure raises EZipError "Error opening "<ZipName>"" with code
  // ecError | ceOpenFile | eaZip and the reason as its system message: the system's, or why what
  // stands at the name is not read. An empty Password: no encryption.
  explicit TZipRead(const QString &ZipName, const TArchivePassword &Password = TArchivePassword(),
                    int ABufSize = 0, const platform::FileStatus *Listed = nullptr);
  ~TZipRead() override;

  // The archive file's status as it was opened: what a later open of the same archive checks
  // that it finds again.
  const platform::FileStatus &Opened() const { return FOpened; }

  // Frees every entry and empties the directory.
  void ClearFileList() { FileList.Clear(); }

  // Fills the directory from the central directory: OnReadDirStatus and then Callback get each
  // member's index and name. Sets NumberOfSegments. Failures raise EZipError
  // "Error reading from "<ZipName>"" with ZipError ecError | eaZip and the message number:
  //   ceReadFile read failure         ceZipSignature no end record or zip64 records, bad record
  //   ceReadZipSegment segment file missing or not read (its name and why in SysErrorMsg)
  //   ceInvalidZip sizes or offsets that do not fit the files, or members whose data overlap
  //          each other or the directory (an "overlapped components" zip bomb; the names in
  //          SysErrorMsg)
  //   ceDecryptionFailed an encrypted name could not be decrypted (wrong password), after all
  //          entries
  // The list then holds the entries read so far. Without a password, entries with encrypted
  // names are listed under their placeholder names. Members that cannot be extracted are
  // listed all the same: methods and encryptions that are not read (ZipMemberUnsupportedText),
  // unsafe names (refused by ExtractZipMember), and a file whose name reads like an earlier
  // file's although its stored name differs (Duplicate; refused by ExtractZipMember). Files
  // stored under one name are versions of one file: all but the newest by time stamp (the later
  // in the archive when equal) are Superseded, left by a whole extraction. Names keep every
  // character (TZipFileList::Strings). The end record may be followed by zero bytes (archives
  // padded to a block size).
  void ReadDirectory(const TGetNumStrProc &Callback = nullptr);

  // The name of line Index; empty when out of range.
  QString Filename(int Index) const;
  // Bit 0 of the entry's flag; false when out of range.
  bool IsEncrypted(int Index) const;

  // Told when an extraction or comparison reads a member whose local header names another file
  // than its directory entry does ("File name in directory "<a>" and header "<b>" differ"): the
  // member is read all the same, by the directory's name.
  const std::function<void(const QString &Text)> &OnWarning() const { return FOnWarning; }
  void SetOnWarning(std::function<void(const QString &Text)> Handler)
  {
    FOnWarning = std::move(Handler);
  }
  const TGetNumStrProc &OnReadDirStatus() const { return FOnReadDirStatus; }
  void SetOnReadDirStatus(TGetNumStrProc Handler) { FOnReadDirStatus = std::move(Handler); }
  const TZipFileList &Directory() const { return FileList; }
  // Offset of the central directory within its disk.
  int64_t DirectoryOffset() const { return bod; }

  // ---- Extraction and comparison (zipextract.cpp) ----
  // Each runs one worker (zipthreads.h) and waits for it on the calling thread
  // (RunWorkerAndWait of workerwait.h: events are processed meanwhile, and every 10 ms OnTimeout
  // is asked); OnTimeout returning true ends the wait (the worker is cancelled, the
  // result is ceTimeout, "Timeout error on copying file"). Members that start in a segment file are
  // read from there; one that runs on into the next segments is assembled first (in memory up
  // to 50 MiB, else in a file of the private temporary folder). Not to be called again from
  // an event handler while one of them runs.

  // Writes the member to DestFilename and gives the file the member's DOS time and attributes (the
  // archive bit cleared with ResetArchiveBit; a device written in place keeps its own). The data go
  // to a new file that takes DestFilename's place only when complete, with its time and attributes
  // already set through its descriptor: a failure leaves an existing file as it was and no partial
  // file. Failures raise EZipError "Error reading from "<ZipName>"" with ecError | eaZip and the
  // message number and the system message: ecError | ceCreateFile | eaZip not created,
  // ecError | ceReadFile | eaZip local header unreadable, data damaged or cut short, CRC-32 wrong
  // (the reason, "CRC error" or "Size mismatch: ...", in the system message),
  // ecError | ceWriteFile | eaZip / ecError | ceLowDiskSpace | eaZip write failure / full disk
  // (ErrorFlag true, else false), ecError | ceDecryptionFailed | eaZip encrypted and no password or
  // a wrong password, ecError | ceCorruptFile | eaZip AES data damaged (the password was right),
  // ecError | ceUnsupportedFormat | eaZip method or encryption not supported
  // (ZipMemberUnsupportedText as system message), ecError | ceReadZipSegment | eaZip segment file
  // missing or not read (its name and why as system message; a read from a segment whose size
  // changed meanwhile is ceReadFile with the segment's name and "Source changed during the
  // copy"), ecError | ceUserBreak | eaZip cancelled. Failures of the target
  // (ecError | ceCreateFile | eaZip, ecError | ceWriteFile | eaZip,
  // ecError | ceLowDiskSpace | eaZip, ecError | ceRenameTempFile | eaZip) are raised as "Error
  // writing to "<DestFilename>"", and so is ecError | ceFileExists | eaZip when DestFilename is the
  // archive file or one of its segments (never replaced). Once the file has its name, a failure of
  // the time or the attributes (the first one ends the step) raises "Error setting timestamps of
  // "<DestFilename>"" ecWarning | ceSetTimestamp | eaZip or "Error setting attributes of
  // "<DestFilename>"" ecWarning | ceSetAttributes | eaZip (the file is complete). With DestDir,
  // DestFilename is a name below it (ExtractBelow).
  void ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit,
                     const QString &DestDir = QString());
  // The entry of line Index: out of range ecError | ceReadFile | eaZip; encrypted with an
  // encryption other than AES ecError | ceUnsupportedFormat | eaZip; encrypted and no password
  // ecError | ceDecryptionFailed | eaZip; otherwise as above.
  void ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit);
  // ExtractToFile of line Index to the name Name ("/"-separated) below the folder DestDir, placed
  // by OpenTargetPlace (engine/files/targetplace.h): missing folders on the way are made, a symbolic link
  // among them refuses the member (ecError | ceCreateFile | eaZip with a message naming the link),
  // and a link at the member's own name is replaced by the member's file.
  void ExtractBelow(int Index, const QString &DestDir, const QString &Name, bool ResetArchiveBit);
  // Extracts the member of line Index into sDest and rewinds sDest to 0. False without work for an
  // index out of range; a failure raises EZipError "Error extracting from "<ZipName>"" with
  // ecError | eaZip and the message number. Members of the archive file are read without the
  // password (an encrypted one gives ecError | ceDecryptionFailed | eaZip); a member in a segment
  // file as in ExtractToFile.
  bool ExtractToStream(int Index, TStream &sDest);
  // The first line whose name equals Filename without regard to case ("\" read as "/");
  // false when there is none.
  bool ExtractToStream(const QString &Filename, TStream &sDest);
  // Compares the member with the file RefFilename; returns when both are equal. Otherwise raises
  // EZipError "Error comparing file from "<ZipName>" to "<name of RefFilename>"":
  // ecError | ceSizeMismatch | eaZip sizes differ, ecError | ceDifferentContent | eaZip contents
  // differ, ecError | ceFileNotFound | eaZip RefFilename missing, ecError | ceCreateFile | eaZip
  // not opened, ecError | ceReadFile | eaZip not readable, and the member's codes of ExtractToFile.
  void CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename);
  // The entry of line Index: out of range nothing happens; encrypted
  // ecError | ceUnsupportedFormat | eaZip / ecError | ceDecryptionFailed | eaZip as in
  // ExtractToFile (message "Error reading from ..."); otherwise as above.
  void CompareToFile(int Index, const QString &DestFilename);
  // Asks the running worker to stop; the waiting operation raises ecError | ceUserBreak | eaZip.
  void Cancel();

 protected:
  // What a member worker does with a member's data: write them to a destination, or compare
  // them with a reference.
  enum class TMemberJob { Extract, Compare };

  // Reads the local header at pkHeader's offset of Stream into Info and leaves Stream at the
  // data; the encryption object takes Info.KeyMode. With a data descriptor (flag bit 3) the
  // CRC and sizes come from the directory entry. False when no header was read.
  bool ReadMemberHeader(TStream &Stream, const TPkHeader &pkHeader, TZipFileInfo &Info);
  // ReadMemberHeader with the result as a message number: 0, or ceReadFile when no header was
  // read (the system's text in SysErrMsg). A header whose raw name bytes are not those of the
  // directory entry (members with encrypted names excepted) is read by the entry's name, as
  // other tools do, and OnWarning is told.
  int MemberHeader(TStream &Stream, const TPkHeader &pkHeader, TZipFileInfo &Info,
                   QString &SysErrMsg);
  // One worker of Job from Source's position into Stream (the destination, or the reference
  // compared with); the message number of its result (0 = success) and its system message.
  int RunMemberWorker(TMemberJob Job, TStream &Source, std::shared_ptr<TStream> Stream,
                      const TZipFileInfo &Info, QString &SysErrMsg);
  // Job on the member of pkHeader: in the archive file (an archive of one file, or a member on
  // the last disk), else from its own segment or assembled across segments. ceReadFile when its
  // local header cannot be read, ceReadZipSegment for a segment file that is missing or not read
  // (SysErrMsg names it and says why), ceCreateFile when the assembly file cannot be made.
  int ProcessMember(TMemberJob Job, const TPkHeader &pkHeader, std::shared_ptr<TStream> Stream,
                    QString &SysErrMsg);

  TGetNumStrProc FOnReadDirStatus;
  std::function<void(const QString &Text)> FOnWarning;
  int64_t bod = 0;
  // The running worker while an operation waits for it, else nullptr.
  TZipReadThread *ZipThread = nullptr;

 private:
  // Starts Worker, waits for it as described above and frees it.
  int RunWorker(std::unique_ptr<TZipReadThread> Worker, QString &SysErrMsg);
  // ProcessMember for a member that starts in a segment file.
  int SegmentedMember(TMemberJob Job, const TPkHeader &pkHeader, std::shared_ptr<TStream> Stream,
                      QString &SysErrMsg);
  // The checks of the Index forms: the entry of line Index (none out of range); raises for
  // an entry that is not read (CheckSupported) or an encrypted one without password.
  std::optional<TPkHeader> CheckedEntry(int Index);
  // Raises EZipError ecError | ceUnsupportedFormat | eaZip with ZipMemberUnsupportedText for a
  // member that is not read.
  void CheckSupported(const TPkHeader &pkHeader) const;
  // True when FileName is the archive file or one of its segment files (links followed).
  bool IsArchiveFile(const QString &FileName) const;

  // The archive's disks as the directory reader reaches them.
  class TDisks;
  // Size of the file of disk Disk (the archive file for the last disk); -1 when it is missing.
  // Cached for one ReadDirectory.
  int64_t DiskSize(uint32_t Disk);
  std::map<uint32_t, int64_t> FDiskSizes;
  platform::FileStatus FOpened;
};
