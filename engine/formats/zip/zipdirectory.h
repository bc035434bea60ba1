// The central directory of a zip archive: its entries, and the reader that finds and reads it
// over the streams of the archive's disks.
//
// The end record is found at the end of the last disk or in front of an archive comment, and may
// be followed by zero bytes (archives padded to a block size). zip64 locator and end record are
// read where the end record asks for them (and honoured where writers add them without need);
// the zip64 end record may lie on any disk. Every length, offset and count read is checked
// against the directory and the disks, so bad input gives an error code, never a read past a
// buffer or a long walk; members whose data overlap each other or the directory are refused (an
// "overlapped components" zip bomb). The reader runs on the caller's thread and processes no
// events.
#pragma once

#include "core/stream.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// ---- Records --------------------------------------------------------------------------------

// A central directory entry's numbers and marks: all of an entry but its name. The directory list
// keeps one per member (TZipFileList::Member); TPkHeader adds the name.
struct TZipMember {
  int64_t Offset = 0;  // local header offset within its segment
  int64_t CSize = 0;
  int64_t USize = 0;
  uint32_t TimeStamp = 0;  // DOS time and date
  uint32_t CRC = 0;
  uint32_t DirLength = 0;  // 46 + name length + extra field length
  uint32_t Segment = 0;    // disk where the member starts
  uint16_t PkVersion = 0;  // version needed to extract
  uint16_t GpFlag = 0;
  uint16_t Attr = 0;       // low word of the external attributes (Windows attribute bits)
  uint16_t CompMethod = 0;
  uint16_t EncMode = 0;    // AES strength byte of extra field 0x9901
  uint16_t EncVers = 0;    // AES vendor version (1 or 2)
  uint16_t EncMeth = 0;    // actual compression method of an AES member
  bool IsDir = false;
  bool Zip64 = false;
  bool HasAesField = false;  // the reader found an extra field 0x9901
  // the reader listed a file of this name before under other stored bytes (code-page folding;
  // not extracted)
  bool Duplicate = false;
  // a newer version of this file (same stored name; a later time stamp, or an equal one later in
  // the archive) is in the archive: a whole extraction leaves this one
  bool Superseded = false;
  bool UnsafeName = false; // the stored name could lead out of a folder (not extracted)
};

// One central directory entry with its name.
class TPkHeader : public TZipMember {
 public:
  // Tag := 0; Zip64 when an offset or size exceeds 0xFFFFFFFF; IsDir for a folder entry: no
  // data (uncompressed size 0; some writers store an empty deflate stream) and a name ending
  // with "/" or "\" or the folder bit 0x10 in AAttr. An empty file is no folder.
  TPkHeader(const QByteArray &AName, const QByteArray &AEBuffer, uint32_t AErrCode,
            uint32_t ADirLength, uint32_t ATimeStamp, uint32_t ACrc, uint16_t AAttr,
            uint16_t AVersion, uint16_t AFlag, uint16_t AMethod, uint16_t AEncVers,
            uint16_t AEncMode, uint16_t AEncMeth, uint32_t ASegment, int64_t AOffset,
            int64_t ACSize, int64_t AUSize);
  // A copy of APkHeader (all fields but EBuffer, IsAE2 and the reader's marks HasAesField,
  // Duplicate, Superseded and UnsafeName) with Offset replaced by Ofs.
  TPkHeader(const TPkHeader &APkHeader, int64_t Ofs);
  // The entry of a directory list: AMember as it is, with the name bytes AName.
  TPkHeader(const TZipMember &AMember, const QByteArray &AName);

  QByteArray FName;      // stored name bytes; decrypted bytes for an encrypted name
  QByteArray EBuffer;    // data of the encrypted-name field; the reader leaves it empty
  uint32_t ErrCode = 0;  // always 0 in the list
  uint16_t Tag = 0;
  bool IsAE2 = false;  // never set by the reader
};

// The directory of an archive: one line per member in directory order. A line is kept compact:
// its numbers (TZipMember) and its name bytes in one buffer of the list; the listed name is
// decoded when asked for, with the same rules as the reader applied (formats/zip/zipnames.h),
// and a whole TPkHeader is made for the member that needs one (an extraction).
class TZipFileList {
 public:
  int Count() const { return int(FLines.size()); }
  bool IsEmpty() const { return FLines.empty(); }
  // Index must lie in 0 .. Count() - 1 for the line readers below.
  // The listed name: decoded, drive removed, "/" between folders, every other character kept
  // (line breaks, tabs, a leading byte-order mark, bytes that are not UTF-8; a NUL of a name that
  // is never extracted is U+FFFD): the member's name as it becomes a file's; lists and logs show
  // it by ReadableName (core/safename.h).
  QString Strings(int Index) const;
  // The line's numbers and marks.
  const TZipMember &Member(int Index) const { return FLines[size_t(Index)].Member; }
  // The name bytes as stored (decrypted for an encrypted name).
  QByteArray StoredName(int Index) const;
  // The whole entry of the line.
  TPkHeader Header(int Index) const;
  // The first line whose name equals Name without regard to case; -1 when there is none.
  int IndexOf(const QString &Name) const;
  // The line of the file Name a whole extraction takes: among the lines whose name equals Name
  // exactly, the newest version (not Superseded); else IndexOf(Name).
  int NewestIndexOf(const QString &Name) const;

  // Empties the list.
  void Clear();

 private:
  friend class TZipDirectoryReader;
  // Adds a line: the member's numbers, its name bytes, the UTF-8 name of a matching Unicode path
  // field (null when there is none), Host (the high byte of "version made by") and Listed, the
  // name the reader made of these (DecodeZipName, then ListedZipName). Listed tells whether the
  // name can later be made the short way.
  void Add(const TZipMember &AMember, const QByteArray &Stored, const QByteArray &UnicodeName,
           uint8_t Host, const QString &Listed);
  // Room for Lines lines with NameBytes bytes of names, for a caller that knows what comes.
  void Reserve(qsizetype Lines, qsizetype NameBytes);
  // How the listed name is made of the stored bytes.
  enum TNameForm : uint8_t {
    nfAscii,   // the bytes are ASCII and the listed name is they
    nfUtf8,    // the listed name is the bytes read as UTF-8
    nfDecode,  // the reader's rules on the bytes, the Unicode name and the host
  };
  struct TLine {
    TZipMember Member;
    uint64_t NameStart = 0;  // in FNames: the name bytes, then the Unicode name's
    uint16_t NameLength = 0;
    uint16_t UnicodeLength = 0;
    uint8_t Host = 0;
    TNameForm Form = nfDecode;
    bool HasUnicode = false;
  };
  TZipMember &MemberToMark(int Index) { return FLines[size_t(Index)].Member; }
  // Whether the listed name of line Index equals Name (Cs as asked).
  bool NameEquals(int Index, const QString &Name, Qt::CaseSensitivity Cs) const;
  QByteArray Bytes(uint64_t Start, uint16_t Length) const;

  QList<TLine> FLines;  // grows in place: no second copy while it grows
  QByteArray FNames;
};

// ---- Disks ----------------------------------------------------------------------------------

// The stream of one disk of an archive: the archive file itself (borrowed) or a segment file
// (owned, closed when replaced or destroyed).
class TZipSegment {
 public:
  TStream *Stream() const { return FStream; }
  bool IsOwned() const { return FOwned != nullptr; }
  // Closes an owned segment file; no stream afterwards.
  void Reset();
  void Borrow(TStream &AStream);
  void Own(std::unique_ptr<TStream> AStream);

 private:
  TStream *FStream = nullptr;
  std::unique_ptr<TStream> FOwned;
};

// The disks of an archive as the directory reader reaches them (the last disk is the archive
// file; the ones before it are segment files).
class TZipDisks {
 public:
  virtual ~TZipDisks() = default;
  // The size of disk Disk; -1 when it is missing.
  virtual int64_t DiskSize(uint32_t Disk) = 0;
  // The stream of disk Index into Segment: 0, or ceReadZipSegment.
  virtual int OpenDisk(int Index, TZipSegment &Segment) = 0;
  // Closes a segment file Segment holds and moves to disk Index + 1, positioned at 0: 0, or
  // ceReadZipSegment (also behind the last disk).
  virtual int NextDisk(int &Index, TZipSegment &Segment) = 0;
  // The segment file of disk Disk (before the last one) opened for reading; nullptr when it is
  // missing or cannot be opened.
  virtual std::unique_ptr<TStream> OpenSegmentFile(uint32_t Disk) = 0;
};

// ---- Reading --------------------------------------------------------------------------------

// Decrypts the data of an encrypted-name field into Name (which holds the stored placeholder
// name); false when it cannot.
using TZipNameDecrypter = std::function<bool(const QByteArray &Buffer, QByteArray &Name)>;
// Receives a member's index and listed name as its entry is read.
using TZipEntryRead = std::function<void(int Index, const QString &Name)>;

// Reads a directory in three steps, each a result of 0 or a message number of copyerrors.h;
// a step runs only after the ones before it succeeded.
class TZipDirectoryReader {
 public:
  // LastDisk is the stream of the archive file (the last disk).
  TZipDirectoryReader(TStream &LastDisk, TZipDisks &Disks) : FLastDisk(LastDisk), FDisks(Disks) {}
  TZipDirectoryReader(const TZipDirectoryReader &) = delete;
  TZipDirectoryReader &operator=(const TZipDirectoryReader &) = delete;

  // Finds the end record and the zip64 records: ceZipSignature (none, or a bad record),
  // ceReadFile, ceReadZipSegment (the zip64 end record's segment file missing), ceInvalidZip
  // (disk numbers that do not fit together). Then LastDisk() holds the number of the last disk
  // (0 for an archive of one file).
  int FindRecords();
  uint32_t LastDisk() const { return uint32_t(FLastDiskNumber); }
  // Checks that the directory lies between its offset and the end records, across the disks
  // between them: ceInvalidZip, ceReadZipSegment. Then DirOffset() holds the directory's
  // offset within its disk.
  int CheckExtent();
  int64_t DirOffset() const { return int64_t(FDirOffset); }
  // Reads the entries into List (emptied first is the caller's choice): OnEntry gets each
  // member's index and listed name before its entry is added. Names are decoded (formats/zip/
  // zipnames.h), drives removed, every other character kept; unsafe names and second files of
  // one name are listed and marked. Encrypted names are decrypted with DecryptName when it is
  // given (without it they are listed under their placeholder names). Results: ceZipSignature
  // (fewer entries than the end record says, or a bad entry signature), ceInvalidZip (lengths,
  // sizes or offsets that do not fit, overlapping members: their names in SysMessage),
  // ceReadFile, ceReadZipSegment, and ceDecryptionFailed (a name that could not be decrypted,
  // after all entries). List then holds the entries read so far.
  int ReadEntries(TZipFileList &List, const TZipNameDecrypter &DecryptName,
                  const TZipEntryRead &OnEntry, QString &SysMessage);

 private:
  // Marks the file lines of FileNames (each with its listed name's hash) that are older
  // versions of a file (Superseded) or another file of the same name (Duplicate).
  static void MarkVersions(TZipFileList &List, std::vector<std::pair<size_t, int>> &FileNames);

  TStream &FLastDisk;
  TZipDisks &FDisks;
  int64_t FLastDiskNumber = 0;
  int64_t FDirDisk = 0;
  uint64_t FEntries = 0;
  uint64_t FDirSize = 0;
  uint64_t FDirOffset = 0;
  // where the end records begin: the directory ends exactly there, or (zip64) not behind it
  int64_t FEndDisk = 0;
  uint64_t FEndOffset = 0;
  bool FExactEnd = true;
};

// The number of members from the end record (zip64 aware); -1 when the end record or the zip64
// records are missing or unreadable. On success the stream is rewound to 0. Never raises.
int64_t GetZipEntryCount(TStream &Stream);

// The system that made the first directory entry of an archive of one file: the high byte of its
// "version made by", ZipHostUnknown when there is no readable directory or the archive has more
// disks. Never raises; the stream's position is left anywhere.
int GetZipFirstEntryHost(TStream &Stream);

// The number of the last disk as the end records of Stream (an archive's last disk) give it:
// 0 for an archive of one file and for a stream without end record. Never raises.
int GetZipLastDisk(TStream &Stream);
