// The writing copy workers: one source (a file, or a device stream) becomes one destination
// file, written
//   - as a gzip file, or an encrypted gzip file when an encryption object is given (GZipFile),
//   - as a zip archive holding exactly that file, AES-encrypted with an encryption object
//     (ZipFile),
//   - as an encrypted single file (TCopyThread::EncryptFile),
//   - or as a plain copy,
// then optionally verified, and given the source's time stamps and attributes.
//
//   auto *Worker = new TWinCopyThread(Source, Dest + ".zip", nullptr,
//                                     {coZipCompress, coCompress, coOverwrite, coTimeStamp});
//   Worker->Start();  ... wait for Done ...  Worker->ErrorCode(), Worker->SysErrorMsg()
//
// The workers follow the protocol of copythread.h: created unstarted, progress on the GUI
// thread, pause and cancel between blocks, one copy error code with the worker's action bits.
// A destination reaches its name only when it is complete (and verified, with coVerify): a
// failed or cancelled run leaves an existing destination as it was and no partial file.
//
// File layouts: gzip (".gz"; ".gze" encrypted) in formats/gzipfile.h, the encrypted single
// file (".enc") in formats/encfile.h.
//
// zip: one local header (general-purpose bit 7 set: written by this writer), the member data,
// one central directory record, the end records. Method 0, 8, or 99 (WinZip AES, extra field
// 0x9901; AE-2 for sources below 20 bytes, which store CRC 0). Sources above 0xFF000000 bytes
// get zip64 extra fields, and files that end beyond 4 GiB the zip64 end records.
#pragma once

#include "engine/formats/zip/zipnames.h"   // IsOemName, ZipNameBytes
#include "engine/formats/zip/zipsinglewriter.h"  // ZipStreamLimit
#include "engine/workers/copythread.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TEncryption;

// Writes a gzip file (encrypted when an encryption object is given) of one source.
class TGZipThread : public TCopyThread {
 public:
  // A file source; the stored name is the file-name part of ASourceName. AEncryption (may be
  // nullptr) stays the caller's and must outlive the worker, which moves its AES streams block
  // by block (pausing, reporting and cancelling between blocks).
  TGZipThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
              uint32_t ABufSize = DefaultWorkerBufferSize,
              QThread::Priority APriority = QThread::NormalPriority);
  // A device source (TFileData with its stream); the stored name is ASource.FileName.
  TGZipThread(const TFileData &ASource, const QString &ADestName, TEncryption *AEncryption,
              QThread::Priority APriority = QThread::NormalPriority);
  ~TGZipThread() override;

  TZCompressionLevel CompressionLevel() const { return FCompLevel; }
  void SetCompressionLevel(TZCompressionLevel Value) { FCompLevel = Value; }
  // CRC-32 of the data read from the source (read after Done).
  uint32_t Crc() const { return FCrc; }
  // The name stored in the gzip header or as the zip member's name.
  const QString &Filename() const { return FName; }
  void SetFilename(const QString &Value) { FName = Value; }

 protected:
  int Execute() override;
  // VerifyGzFile.
  int VerifyWritten(const QString &FileName) override;

  // The gzip file: OpenFiles, header, deflate data (encrypted through memory or a scratch file),
  // trailer, FinishFileCopy. Result codes of copyerrors.h (ecError | ceCreateFile,
  // ecError | ceOpenFile, ecError | ceReadFile, ecError | ceWriteFile, ecError | ceLowDiskSpace,
  // ecError | ceEncryptionFailed, ecError | ceFileNotFound, ecError | ceUnusablePassword,
  // ceUserBreak and the finishing warnings).
  int GZipFile();
  // The header with both sizes 0; KeyMode 1..3 for an encrypted file, -1 for a plain one.
  // 0, ecError | ceLowDiskSpace (full disk or short write) or ecError | ceWriteFile.
  int WriteGzHeader(TStream &Dest, const QString &Name, uint32_t MTime, int KeyMode);
  // CRC32 and ISIZE (of UTotal) at the end, then CTotal and UTotal into the size field at offset
  // 16. 0, ecError | ceLowDiskSpace (short write of CRC32 or ISIZE) or ecError | ceWriteFile.
  int WriteGzTrailer(TStream &Dest, uint32_t ACrc);
  // Reads the gzip file FileName back: plain files are inflated and their CRC-32 and size compared
  // with the written ones, encrypted files have their password verifier and authentication code
  // checked. 0, ceReadFile, ceIllegalHeader, ecError | ceVerificationFailed,
  // ecError | ceOpenForVerify, ceUserBreak.
  int VerifyGzFile(const QString &FileName);

  // The zip archive into the open destination, from the open source (OpenFiles done). Compress asks
  // for deflate; an encrypted member with data is always deflated. The data step's code on its
  // failure (no central directory is written then), ceWriteFile when a header or record cannot be
  // written, ecError | ceUnusablePassword for a password the encryption cannot hold.
  int ZipFile(bool Compress);
  // The member data at the destination's position; UTotal := bytes read, CTotal := bytes
  // written. A source that does not give the size it had at opening is ecError | ceReadFile.
  virtual int WriteZipData(bool Compress);
  // Reads the archive FileName back: the member is inflated or read and its CRC-32 compared with
  // the local header's, or, encrypted, its verifier and authentication code checked. 0,
  // ceIllegalHeader (local header unreadable), ecError | ceVerificationFailed,
  // ecError | ceOpenForVerify, ceUserBreak.
  int VerifyZipFile(const QString &FileName);

  // Deflates the source into a memory or scratch stream, then encrypts that into Dest (the
  // encrypted body of a gzip file or zip member). ecError | ceCreateFile (scratch file),
  // ecError | ceReadFile, ecError | ceEncryptionFailed, ceUserBreak and DeflateStream's codes.
  int CompressAndEncrypt(TStream &Dest);

  QString FName;
};

// The worker of the backup programs: its options choose the form of the destination.
//
//   coZipCompress          zip archive (deflated with coCompress)      action bits eaZip
//   coCompress             gzip file                                   eaGzip
//   encryption object      encrypted single file                       eaEncrypt
//   none of these          plain copy (through the shell with scmCopy) eaCopy
//
// coVerify checks the result before it takes the destination's name (writing through to the
// disk); the other options set the switches of TCopyThread (ApplyCopyOptions).
class TWinCopyThread : public TGZipThread {
 public:
  TWinCopyThread(const QString &ASourceName, const QString &ADestName, TEncryption *AEncryption,
                 TCopyOptions AOptions, uint32_t ABufSize = DefaultWorkerBufferSize,
                 QThread::Priority APriority = QThread::NormalPriority);
  // A device source: only coCompress, coZipCompress, coOverwrite, coTimeStamp,
  // coCreationTime, coCheckTime and coNoCache count. No verification, the attributes are
  // always copied, the archive attribute is never cleared; no document summary, alternate
  // streams or permissions.
  TWinCopyThread(const TFileData &ASource, const QString &ADestName, TEncryption *AEncryption,
                 TCopyOptions AOptions, QThread::Priority APriority = QThread::NormalPriority);
  ~TWinCopyThread() override;

 protected:
  int Execute() override;
  int VerifyWritten(const QString &FileName) override;

 private:
  enum TVerifyKind { vkCrc, vkZip, vkGzip, vkEncrypted };
  void SetActionBits();

  bool FZipCompress = false;
  TVerifyKind FVerifyKind = vkCrc;
};
