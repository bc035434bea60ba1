// The workers that move the data of one zip member while the zip reader's caller waits
// (zipread.h): TZipReadThread writes the member, inflated and decrypted as needed, to a file or
// a stream; TZipCompareThread extracts it into a buffer and compares that with a reference file
// or stream. Both follow the protocol of copythread.h; their results are copy error codes with
// the zip action bits eaZip (all of the codes below have them):
//
//   ecError | ceReadFile  no local header (reading form), data damaged, cut short, longer than
//           the header says, or a CRC-32 that does not match
//   ecError | ceDecryptionFailed  an encrypted member without encryption object, or a wrong
//           password
//   ecError | ceCorruptFile  AES data whose password verifier matches but whose authentication
//           code does not (damaged: asking for the password again would not help)
//   ecError | ceUnsupportedFormat  a compression method other than 0 and 8, an encryption other
//           than AES (the traditional zip encryption is not read), or sizes that stand only in
//           a data descriptor when the worker reads the local header itself
//   ecError | ceCreateFile / ceSetAttributes / ceWriteFile / ceLowDiskSpace   destination not
//           created / attributes of an existing one not reset / write failure / full disk
//   ecError | ceUndefinedStream  no destination or reference stream
//   ecError | ceSizeMismatch / ceDifferentContent   comparison: sizes / contents differ;
//           ecError | ceReadFile / ecError2 | ceReadFile reading the reference / the extracted
//           data failed; ecError | ceFileNotFound the reference file is missing
//   ceUserBreak  cancelled
//
// A member's data must lie within the source from its position on (compressed size), and the data
// it yields may not exceed its uncompressed size: such a member is damaged
// (ecError | ceReadFile | eaZip), which also keeps a hostile member from filling memory or the
// disk. Members without encryption are checked against their CRC-32 and size. AES members are
// authenticated by their code (AE-2 stores no CRC; the CRC of an AE-1 member, stored or deflated,
// is checked as well); their data are inflated, or copied as they are decrypted when the AES field
// names the method "stored".
//
// Encrypted members are decrypted straight into the inflater (readthreads.h), and a comparison
// compares the data as they are extracted: no decrypted or extracted data are kept in a file.
// A file destination reaches its name only when complete (TWriteFileStream).
#pragma once

#include "engine/workers/readthreads.h"
#include "engine/workers/zipread.h"

#include <QString>

#include <memory>

class TEncryption;

// Extracts one member.
class TZipReadThread : public TUnZipThread {
 public:
  // File form: the member's data at ZStream's position, described by AZipInfo, into the file
  // AFileName, which the worker creates (replacing an existing one when complete).
  TZipReadThread(TStream &ZStream, const QString &AFileName, TEncryption *AEncryption,
                 const TZipFileInfo &AZipInfo, bool ASuspend, bool ASpeedLimit,
                 uint32_t ABufSize = DefaultWorkerBufferSize,
                 QThread::Priority APriority = QThread::NormalPriority,
                 TFileProgressEvent AOnProgress = {});
  // Stream form: the member's data at ZStream's position into ADest, which stays open.
  TZipReadThread(TStream &ZStream, std::shared_ptr<TStream> ADest, TEncryption *AEncryption,
                 const TZipFileInfo &AZipInfo, bool ASuspend, bool ASpeedLimit,
                 uint32_t ABufSize = DefaultWorkerBufferSize,
                 QThread::Priority APriority = QThread::NormalPriority,
                 TFileProgressEvent AOnProgress = {});
  // Reading form: ZStream stands at the member's local header, which the worker reads itself;
  // no encryption object.
  TZipReadThread(TStream &ZStream, std::shared_ptr<TStream> ADest, bool ASuspend,
                 bool ASpeedLimit, uint32_t ABufSize = DefaultWorkerBufferSize,
                 QThread::Priority APriority = QThread::NormalPriority,
                 TFileProgressEvent AOnProgress = {});
  ~TZipReadThread() override;

  // The member's local-header information (for the reading form: as read, after Done).
  const TZipFileInfo &ZipInfo() const { return FZipInfo; }
  // The speed-limit wish given at creation; the work passes fixed flags.
  bool SpeedLimit() const { return FSpeedLimit; }

 protected:
  struct TDeferStart {};
  // Every form without starting (AZipInfo nullptr: the reading form); the most derived class
  // starts the worker, so Execute never runs before its object is complete.
  TZipReadThread(TDeferStart, TStream &ZStream, const QString &AFileName,
                 std::shared_ptr<TStream> ADest, TEncryption *AEncryption,
                 const TZipFileInfo *AZipInfo, bool ASpeedLimit, uint32_t ABufSize,
                 QThread::Priority APriority, TFileProgressEvent AOnProgress);

  int Execute() override;
  // The work of both workers: the target (file form: OpenTarget), the local header (reading
  // form), ProcessData; a created file is committed when everything succeeded and dropped
  // otherwise.
  int RunEntry();
  // Opens the target of the file form: creates the destination file (File and sDest).
  virtual int OpenTarget(std::shared_ptr<TWriteFileStream> &File);
  // What is done with the member's data: ExtractData.
  virtual int ProcessData(const TZipFileInfo &Info, TStream &Target);
  // The member described by Info from sSource's position into Dest.
  int ExtractData(const TZipFileInfo &Info, TStream &Dest);
  // Reads the local header at sSource's position into FZipInfo: 0, ecError | ceReadFile, or
  // ecError | ceUnsupportedFormat when the sizes stand only in a data descriptor.
  int ReadLocalHeader();

  TZipFileInfo FZipInfo;
  bool RdLocalHeader = false;
  bool FSpeedLimit = false;
};

// Extracts one member into a buffer and compares it with a reference; made with the same
// forms, whose destination is the reference (file form: the file AFileName, opened for
// reading). The worker drops its reference stream when it ends.
class TZipCompareThread : public TZipReadThread {
 public:
  TZipCompareThread(TStream &ZStream, const QString &AFileName, TEncryption *AEncryption,
                    const TZipFileInfo &AZipInfo, bool ASuspend, bool ASpeedLimit,
                    uint32_t ABufSize = DefaultWorkerBufferSize,
                    QThread::Priority APriority = QThread::NormalPriority,
                    TFileProgressEvent AOnProgress = {});
  TZipCompareThread(TStream &ZStream, std::shared_ptr<TStream> ARef, TEncryption *AEncryption,
                    const TZipFileInfo &AZipInfo, bool ASuspend, bool ASpeedLimit,
                    uint32_t ABufSize = DefaultWorkerBufferSize,
                    QThread::Priority APriority = QThread::NormalPriority,
                    TFileProgressEvent AOnProgress = {});
  TZipCompareThread(TStream &ZStream, std::shared_ptr<TStream> ARef, bool ASuspend,
                    bool ASpeedLimit, uint32_t ABufSize = DefaultWorkerBufferSize,
                    QThread::Priority APriority = QThread::NormalPriority,
                    TFileProgressEvent AOnProgress = {});
  ~TZipCompareThread() override;

 protected:
  // RunEntry; the reference stream is dropped in every case.
  int Execute() override;
  // The file form's reference, opened for reading (sDest); File stays empty.
  int OpenTarget(std::shared_ptr<TWriteFileStream> &File) override;
  // CompareData.
  int ProcessData(const TZipFileInfo &Info, TStream &Target) override;
  // ecError | ceSizeMismatch when the reference's size is not the member's uncompressed size
  // (nothing is extracted then); else the member is extracted and compared with Ref as its data
  // come (ecError | ceDifferentContent when they differ; a damaged member gives its own error
  // first).
  int CompareData(const TZipFileInfo &Info, TStream &Ref);
};
