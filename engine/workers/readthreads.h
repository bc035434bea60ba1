// The workers that restore a single compressed or encrypted file: TDecryptThread (".enc", or a
// plain copy without an encryption object), TGUnZipThread (".gz" and ".gze") and
// TUnZipThread (a zip file whose first local header starts the file). They follow the protocol
// of copythread.h; their results are copy error codes with the worker's action bits (action;
// wrong password; damaged data; not the format):
//
//   TDecryptThread   eaDecrypt; ecError | ceDecryptionFailed; ecError | ceCorruptFile
//                    (ecError | ceReadFile cut short); ceReadFile unreadable
//   TGUnZipThread    eaGunzip; ecError | ceDecryptionFailed; ecError | ceCorruptFile,
//                    ecError | ceReadFile; ceIllegalHeader, ceReadFile
//   TUnZipThread     eaGunzip; ecError | ceDecryptionFailed; ecError | ceReadFile (CRC),
//                    ecError | ceCorruptFile; ceIllegalHeader, ecError | ceUnsupportedFormat
//
// Message number ceDecryptionFailed ("Decryption failed") means a wrong password and nothing else,
// so a caller may ask for the password again: data whose password verifier matches but whose
// authentication code does not is damaged (ceCorruptFile, "Corrupt file"), a stream cut short is
// ceReadFile, a failing destination ceWriteFile or ceLowDiskSpace. The two-byte verifier lets one
// wrong password in 65,536 pass; such a password then shows as damaged data. Damaged data say why
// in the system message ("CRC error", "Size mismatch: ...", "Data after the end of the gzip data").
// A source that is no regular file (a FIFO or a device) is ecError | ceOpenFile "Not a regular
// file" before anything is read, and a target that is the source itself ecError | ceFileExists.
//
// A gzip file of several members (RFC 1952) is restored whole, as gzip does, and zero bytes after
// its last member are padding; other bytes there are damage (ecError | ceCorruptFile | eaGunzip).
//
// The encryption object stays the caller's and must outlive the worker; the worker moves its
// AES streams block by block (pausing, reporting and cancelling between blocks), and each file
// sets its key mode from the file's header. The restored file reaches its name only
// when complete (TWriteFileStream), so a wrong password, damaged data or a cancel leaves an
// existing file as it was. Decrypted data that must be inflated go from the AES stream straight
// into the inflater, block by block (TDecryptionStream of core/crypt.h): nothing decrypted and
// still compressed is stored anywhere, and the target is committed only after the
// authentication code (and for gzip the CRC and size) passed.
#pragma once

#include "engine/workers/copythread.h"
#include "engine/formats/encfile.h"
#include "engine/streams/boundedsink.h"

#include <QString>
#include <cstdint>

class TEncryption;
class TWatchedStream;
enum class TCryptFailure;

// What the three workers share: opening in the order the gzip restore needs, decryption with
// the failure told apart, decryption followed by inflation.
class TFileReadThread : public TCopyThread {
 public:
  ~TFileReadThread() override;

 protected:
  // TCopyThread's constructor; then AEncryption (may be nullptr) is lent to the worker.
  TFileReadThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                  uint32_t ABufSize, QThread::Priority APriority);

  // The source's file data (ecError | ceFileNotFound when it is missing), a destination name
  // (ecError | ceCreateFile when empty), CheckSourceAndTarget, the source opened for reading
  // (ecError | ceOpenFile with the open error's message). Sets SrcSize.
  int OpenSourceFile();
  // A source that exists and is no regular file (a FIFO or device, which would block or never end)
  // is ecError | ceOpenFile "Not a regular file"; a target that is the source itself is
  // ecError | ceFileExists: the restore never replaces the file it reads. A full name is looked
  // at through links; below a destination folder (SetDestinationFolder) only what stands at the
  // name counts, found without following a link, since a link there is replaced.
  int CheckSourceAndTarget();
  // The destination created as TWriteFileStream (NewDestStream; ecError | ceCreateFile). An
  // existing destination is not touched until the new data take its place.
  int CreateDestination();

  // Decrypts the AES stream of SLength bytes at Source's position with the encryption object into
  // Dest (nullptr: only checked), stopping at a cancel. 0, ceUserBreak,
  // ecError | ceDecryptionFailed wrong password, ecError | ceCorruptFile authentication code wrong
  // (damaged), ecError | ceReadFile source failed or cut short, ecError | ceLowDiskSpace /
  // ecError | ceWriteFile destination failed (full disk / other), ecError | ceEncryptionFailed
  // failure of the cipher itself.
  int DecryptData(TStream &Source, TStream *Dest, int64_t SLength);
  // Inflates the AES stream of SLength bytes at Source's position into Dest as it is decrypted
  // (InflateStream without speed limit; acUnCompress announced with USize once the password was
  // accepted), then authenticates the rest of the stream and its code. Results as DecryptData; the
  // code decides over an inflation failure (ecError | ceCorruptFile when it is wrong,
  // ecError | ceReadFile for a wrong deflate stream in a sound AES stream). Dest may have taken
  // data before a failure.
  int DecryptAndInflate(TStream &Source, TStream &Dest, int64_t SLength, int64_t USize);

  // Checks extracted data against what the header says: 0; else ecError | ceReadFile with the
  // reason as the system message ("Size mismatch: ..." first, then "CRC error").
  int CheckMemberData(uint32_t Crc, uint32_t ExpectedCrc, int64_t Size, int64_t ExpectedSize);

 private:
  // The result of a failed decryption step; Source and Dest (may be nullptr) give the message.
  int CryptFailureResult(TCryptFailure Failure, const TWatchedStream &Source,
                         const TWatchedStream *Dest);
};

// Restores an encrypted single file (".enc") with an encryption object, or copies a file
// without one.
class TDecryptThread : public TFileReadThread {
 public:
  // Action bits eaDecrypt with an encryption object, else eaCopy.
  TDecryptThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                 uint32_t ABufSize = DefaultWorkerBufferSize,
                 QThread::Priority APriority = QThread::NormalPriority);
  ~TDecryptThread() override;

 protected:
  int Execute() override;

  // ReadEncHeader on Stream (ceReadFile when reading fails); a key mode other than 0 becomes the
  // encryption object's.
  int PrepareDecryption(TStream &Stream, TEncFileHeader &Header);
  // OpenFiles, the header, the AES stream from there to the end of the source into the
  // destination, FinishCopy: the header's time (when not 0) as last-write time, the header's
  // attributes (the ".enc" file's own when 0xFFFF), no document summary.
  int DecryptFile();
};

// Restores a gzip file, or with an encryption object an encrypted gzip file.
class TGUnZipThread : public TFileReadThread {
 public:
  // Action bits eaGunzip.
  TGUnZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                uint32_t ABufSize = DefaultWorkerBufferSize,
                QThread::Priority APriority = QThread::NormalPriority);
  ~TGUnZipThread() override;

  // CRC-32 of the restored data (read after Done).
  uint32_t Crc() const { return FCrc; }

 protected:
  int Execute() override;

  // Source, header (ceReadFile or ceIllegalHeader from ReadGzHeader), destination; plain:
  // GunzipMembers; encrypted: ecError | ceDecryptionFailed without encryption object, else the key
  // mode of the header and the body (without the 8 trailer bytes, which are not checked) decrypted
  // into the inflater. Then FinishCopy with the gzip time (when not 0) as last-write time and the
  // ".gz" file's attributes, without document summary and alternate streams.
  int GUnzipFile();
  // Every member of a plain gzip file from the source's position (the first header read), as
  // gzip restores a file of several members (RFC 1952, "cat a.gz b.gz"): each inflated and
  // checked with CheckGzTrailer, then NextGzMember. FirstSize: the first member's size from
  // its size subfield, -1 without. FCrc ends as the CRC-32 of all the data.
  int GunzipMembers(int64_t FirstSize);
  // Reads CRC32 and ISIZE after a member's body (ecError | ceReadFile when they cannot be read): 0
  // when the CRC is FCrc, ISIZE is the low 32 bits of MemberSize and MemberSize is ExpectedSize
  // (when that is not -1); else ecError | ceCorruptFile with "CRC error" or "Size mismatch: ..." as
  // system message.
  int CheckGzTrailer(TStream &Source, int64_t MemberSize, int64_t ExpectedSize);
  // What follows a member: the end of the file or zero bytes only (More false, 0), or the header of
  // a further plain member, read (More true). Other bytes are ecError | ceCorruptFile ("Data after
  // the end of the gzip data"); an encrypted member ecError | ceCorruptFile; a header that cannot
  // be read ecError | ceIllegalHeader or ecError | ceReadFile.
  int NextGzMember(bool &More);
};

// Restores the member whose local header starts a zip file.
class TUnZipThread : public TFileReadThread {
 public:
  // Action bits eaGunzip.
  TUnZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
               uint32_t ABufSize = DefaultWorkerBufferSize,
               QThread::Priority APriority = QThread::NormalPriority);
  ~TUnZipThread() override;

  // CRC-32 of the restored data of a member without encryption (read after Done).
  uint32_t Crc() const { return FCrc; }

 protected:
  int Execute() override;

  // Source, destination, UnzipMember, then FinishFileCopy: the restored file gets the time
  // stamps and attributes of the zip file itself; no document summary and alternate streams.
  int UnzipFile();
  // Restores the member at Source's local header into Dest. UnixTime: the member's DOS time in Unix
  // seconds. Results: ceIllegalHeader no local header; a member without encryption is inflated
  // (method 8) or copied (other methods) and its CRC-32 compared with the header's
  // (ecError | ceReadFile); an encrypted member needs an encryption object
  // (ecError | ceDecryptionFailed) and the AES extra field of method 99
  // (ecError | ceUnsupportedFormat for other encryption), is decrypted with the header's key mode
  // and inflated, or with the AES field's method 0 (stored) written as it is decrypted; an AE-1
  // member (AES field version 1) is also checked against its CRC-32 (ecError | ceReadFile). Data
  // that do not come to the header's uncompressed size are damaged (ecError | ceReadFile); no more
  // than that size is written. A member whose sizes follow in a data descriptor (flag bit 3,
  // compressed size 0 in the header) is ecError | ceUnsupportedFormat.
  int UnzipMemberEx(TStream &Source, TStream &Dest, uint32_t &UnixTime);
  // UnzipMemberEx without the time.
  int UnzipMember(TStream &Source, TStream &Dest);
};
