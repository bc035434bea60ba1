// AES encryption of byte streams in the WinZip AE layout of a zip member's data:
//
//   salt (8, 12 or 16 bytes) | password verifier (2) | AES-CTR data | HMAC-SHA1 code (10)
//
// Keys come from PBKDF2-HMAC-SHA1 (1000 iterations) over the password and the salt. The counter
// is a little-endian 64-bit number in the first 8 bytes of the counter block, starting at 1.
// Key mode 1, 2, 3 = AES-128, AES-192, AES-256. Every stream gets a fresh random salt, so one
// object serves any number of streams one after the other (one thread at a time). On large
// data the object computes the authentication code on a helper thread of its own beside the
// caller's work (started at the first such data, stopped with the object); the output is the
// same as on one thread.
//
// The primitives come from OpenSSL's libcrypto; the counter is ours: blocks of consecutive
// counter values are enciphered with AES-ECB in one call and XORed onto the data.
#pragma once

#include "core/archivepassword.h"
#include "core/exceptions.h"
#include "core/fileaction.h"
#include "core/stream.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

// Result of a stream operation.
enum TOpResult {
  orOk,        // processed and authenticated
  orError,     // any failure: wrong password, damaged data, a read or write error
  orUserBreak  // the cancel callback asked to stop
};

class TEncryptionPass;
class TEvent;

// Why the last stream or header operation of a TEncryption failed.
enum class TCryptFailure {
  None,            // it succeeded, or was cancelled
  Password,        // the password verifier does not match: a wrong password (or a damaged
                   // verifier, which looks the same)
  Authentication,  // the verifier matched but the authentication code does not: damaged data
  Read,            // the source failed, or ended before the stream did (cut short)
  Write,           // the destination failed or took fewer bytes
  Other            // the cipher library failed
};

// Raised by the block operations when they are used out of order (no header operation first)
// or when the cipher library fails. The stream operations never let it out.
class ECryptError : public Exception {
 public:
  using Exception::Exception;
};

// The 8-bit password for a user's text: Windows-1252, cut to the 128 bytes that count.
QByteArray AnsiPassword(const QString &Text);

// Passwords with characters that Windows-1252 lacks. Such a character becomes "?" in the 8-bit
// password, so two different texts ("Пароль", "Ключик") would unlock each other's files. Reading
// takes them as they are (other tools' files are made that way); what writes a new encrypted
// file refuses them, naming the characters to the person who typed them and only their
// positions where the text may reach a log.

// Empty when every character of Password exists in Windows-1252; else the message that names
// the characters that do not (each once; a character that does not print as "U+XXXX"):
// "The password holds characters that the code page Windows-1252 lacks: П, а". For a form.
QString UnusablePasswordCharsMessage(const QString &Password);
// The same by positions (counted in characters from 1), for texts that may reach a log:
// "The password holds characters that the code page Windows-1252 lacks (at positions 1, 4)".
// Empty for no positions.
QString UnusablePasswordPositionsMessage(const QList<int> &Positions);

// Frees what the cipher library keeps for the calling thread (its random generator among
// others). A worker thread calls it when its work is done, before it reports that it is: the
// library would free it at thread exit, which may come after a waiting program has ended.
void ReleaseThreadCryptState();

// Password, key mode, cipher state and work buffer.
class TCrypt {
 public:
  static constexpr int MaxPasswordLength = 128;
  static constexpr int TrailerSize = 10;

  // Keeps the first 128 bytes of Password; AMode goes through SetKeyMode; ABufSize is the size
  // of the work buffer (at least 1; 0 is taken as 1).
  TCrypt(const QByteArray &Password, int AMode, uint32_t ABufSize);
  virtual ~TCrypt();
  TCrypt(const TCrypt &) = delete;
  TCrypt &operator=(const TCrypt &) = delete;

  int KeyMode() const { return FMode; }
  // 1, 2 or 3 are taken as they are (FixedKey true); any other value chooses the mode from the
  // password's length (below 32 bytes 1, below 48 bytes 2, else 3; FixedKey false). A new mode
  // takes effect at the next header operation.
  void SetKeyMode(int Value);
  bool FixedKey() const { return FFixedKey; }

  // Salt plus verifier of the current mode: 10, 14 or 18.
  int GetHeaderSize() const { return SaltLength(FMode) + 2; }
  int GetTrailerSize() const { return TrailerSize; }
  uint32_t BufSize() const { return CBufSize; }

  // Encrypts BLen bytes in place and adds the cipher text to the authentication code. Block
  // lengths are free: the key stream continues across calls. Raises ECryptError without a
  // preceding header operation.
  void EncryptBlock(void *Buffer, uint32_t BLen);
  // Adds the cipher text to the authentication code and decrypts BLen bytes in place.
  void DecryptBlock(void *Buffer, uint32_t BLen);

  static int SaltLength(int Mode) { return 4 * Mode + 4; }
  // The most blocks of a stream operation whose code may still be computed while the next is
  // read (the stream operations take turns in as many buffers).
  static constexpr int BlocksInFlight = 4;
  static int KeyLength(int Mode) { return 8 * Mode + 8; }

 protected:
  // Derives the keys of a new stream from the salt of the current mode's length; gives the
  // 2-byte verifier. False when the cipher library fails.
  bool InitKeys(const uint8_t *Salt, uint8_t Verifier[2]);
  // The authentication code of the stream so far; the stream takes no more data after it.
  bool FinalCode(uint8_t Code[TrailerSize]);

  QByteArray FPwd;
  int FMode = 1;
  bool FFixedKey = false;
  uint32_t CBufSize;
  std::unique_ptr<uint8_t[]> CBuffer;

 private:
  friend class TEncryptionPass;
  friend class TDecryptionStream;
  struct TCryptContext;
  std::unique_ptr<TCryptContext> FCryptCtx;
};

// Stream operations, header and trailer. EncryptStreamEx and DecryptStreamEx wait on the
// object's pause event (when one is set) before every block and report each block to its
// progress handler (when one is set). The copy workers lend the object without these: their
// own block loop pauses, cancels and reports, moving the stream with TEncryptionPass.
class TEncryption : public TCrypt {
 public:
  TEncryption(const QByteArray &Password, int AMode, uint32_t ABufSize);
  // The password bytes and key mode of an archive password.
  TEncryption(const TArchivePassword &Password, uint32_t ABufSize);
  ~TEncryption() override;

  // An object for a password typed as text: AnsiPassword(Password), and the positions of the
  // characters Windows-1252 lacks (UnusablePasswordPositions), so that writers can refuse it.
  static std::unique_ptr<TEncryption> FromText(const QString &Password, int AMode,
                                               uint32_t ABufSize);
  // The positions (from 1) of the characters of the password text that Windows-1252 lacks;
  // empty when the object was made from bytes or every character exists. The writers of new
  // encrypted files refuse a password with such characters; reading is not affected.
  const QList<int> &UnusablePasswordPositions() const { return FUnusablePositions; }

  // Encrypts from the source's position to its end into sDest: header, cipher text, code.
  // The source is read in blocks of the buffer size until a read returns less than a full
  // block; a block that cannot be written whole is an error. CancelEncryption is asked after
  // each block; orUserBreak leaves the code unwritten. SpeedLimit is passed to the progress
  // handler.
  TOpResult EncryptStreamEx(TStream &sSource, TStream &sDest, bool SpeedLimit,
                            const TStatusEvent &CancelEncryption);
  bool EncryptStream(TStream &sSource, TStream &sDest, bool SpeedLimit);

  // Decrypts one stream of SLength bytes in all (header, data and code) from the source's
  // position. With sDest nullptr only the verifier and the code are checked. A wrong password
  // fails before anything is written; a source that ends early, damaged data or a wrong code
  // give orError after the data have been written, so callers write to a temporary file and
  // keep it only on orOk. CancelDecryption is asked after each block, SpeedLimit as above.
  TOpResult DecryptStreamEx(TStream &sSource, TStream *sDest, int64_t SLength, bool SpeedLimit,
                            const TStatusEvent &CancelDecryption);
  bool DecryptStream(TStream &sSource, TStream *sDest, int64_t SLength, bool SpeedLimit);

  // The pause gate the stream operations wait on before every block; nullptr for none. The
  // object does not own it.
  void SetEvent(TEvent *AEvent) { FEvent = AEvent; }
  // Called after every block of the stream operations with acEncrypt or acDecrypt, the data
  // bytes so far and their SpeedLimit; empty for none.
  const TFileProgressEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent Handler) { FOnProgress = std::move(Handler); }

  // Why the last of the operations below failed (TCryptFailure::None after a success or a
  // cancel). A caller tells a wrong password, which is worth asking again, from damaged data,
  // which is not.
  TCryptFailure LastFailure() const { return FFailure; }

  // For callers that move the data themselves: WriteHeader, EncryptBlock..., WriteTrailer; or
  // ReadHeader, DecryptBlock..., ReadTrailer. A header operation starts a new stream. None of
  // them raises: a stream error gives false.
  bool WriteHeader(TStream &sDest);
  bool WriteTrailer(TStream &sDest);
  // False on a wrong password (verifier mismatch) or a short or failing source.
  bool ReadHeader(TStream &sSource);
  // False when the stored code differs from the computed one or cannot be read.
  bool ReadTrailer(TStream &sSource);

 private:
  friend class TEncryptionPass;
  // Returns false after recording Failure.
  bool Fail(TCryptFailure Failure)
  {
    FFailure = Failure;
    return false;
  }

  // Runs a whole pass for the stream operations: the pause gate, the progress handler and the
  // cancel question around each block.
  TOpResult RunPass(TEncryptionPass &Pass, TFileAction Action, bool SpeedLimit,
                    const TStatusEvent &Cancel);

  TCryptFailure FFailure = TCryptFailure::None;
  QList<int> FUnusablePositions;
  TEvent *FEvent = nullptr;
  TFileProgressEvent FOnProgress;
};

// One AES stream moved block by block in the encryption object's buffer, for a caller that runs
// the loop itself and decides between blocks about pausing, cancelling and reporting progress:
//
//   TEncryptionPass Pass(Encryption, Source, Dest);             // encrypts Source to its end
//   TEncryptionPass Pass(Encryption, Source, &Dest, SLength);   // decrypts SLength bytes
//   if (!Pass.Begin()) ...          // header; Encryption.LastFailure() tells why
//   while (Pass.Next()) ...         // one block each time; Pass.Total(): data bytes so far
//   if (!Pass.End()) ...            // a failed block, or the code: LastFailure()
//
// Encrypting reads blocks of the buffer size until one comes back short (a source whose
// length is a multiple of the buffer size ends with an empty block); a block that cannot be
// written whole fails (Write). Decrypting reads the data of the stream (SLength less header
// and code); a source that ends early fails (Read), and a destination of nullptr only checks
// the verifier and the code. The encryption object serves the pass alone until it ends.
class TEncryptionPass {
 public:
  TEncryptionPass(TEncryption &AEncryption, TStream &ASource, TStream &ADest);
  TEncryptionPass(TEncryption &AEncryption, TStream &ASource, TStream *ADest, int64_t SLength);
  TEncryptionPass(const TEncryptionPass &) = delete;
  TEncryptionPass &operator=(const TEncryptionPass &) = delete;

  // Writes (encrypting) or reads and checks (decrypting) the salt and password verifier.
  bool Begin();
  // Reads, en- or decrypts and writes the next block. False when no block is left or the block
  // failed (End then fails too).
  bool Next();
  // Data bytes read so far (no header, no code).
  int64_t Total() const { return FTotal; }
  // After the last block: writes or checks the authentication code. False after a failed
  // block or step.
  bool End();

 private:
  bool Fail(TCryptFailure Failure);

  TEncryption &FEncryption;
  TStream &FSource;
  TStream *FDest;
  const bool FEncrypt;
  int64_t FStreamLength = 0;  // decrypting: the whole stream
  int64_t FRemaining = 0;     // decrypting: data bytes not yet read
  int64_t FTotal = 0;
  bool FBegun = false;
  bool FMore = false;
  bool FFailed = false;
  int FTurn = 0;  // the buffer of the next block: the object's own or one of its spares
  uint32_t FMark[TCrypt::BlocksInFlight] = {};  // the hash jobs on each buffer end before these
};

// The plain text of one AES stream, read block by block: a read-only stream over the encrypted
// source, so that a consumer (an inflater) takes the decrypted data straight from memory and
// nothing decrypted is ever written anywhere on the way.
//
//   TDecryptionStream Plain(Encryption, Source, SLength);
//   if (!Plain.Open()) ...                 // Plain.Failure(): Password, Read, Other
//   while (Plain.Read(Buffer, n) > 0) ...  // a short or failing source raises
//   if (!Plain.Finish()) ...               // the rest of the stream and its code: Authentication
//
// Data read before Finish succeeded are not authenticated: a consumer keeps its result only
// after that. Position and Size count plain bytes (the stream's data without header and code).
// A Read gives no more than the rest of the block in hand, and a seek may go back only within
// that block (an inflater hands back the bytes it read past its end). The encryption object
// serves this stream alone until it is dropped; it gets no progress calls from it.
class TDecryptionStream : public TStream {
 public:
  // SLength: the whole AES stream (header, data, code) from Source's position.
  TDecryptionStream(TEncryption &AEncryption, TStream &ASource, int64_t SLength);
  ~TDecryptionStream() override;

  // Reads the header and checks the password verifier. False with Failure() set: Read when
  // SLength cannot hold a stream or the source fails, Password for a wrong password.
  bool Open();
  // Reads and authenticates the data not yet read and the code; true when the code is right.
  // False with Failure(): Read (source short or failing), Authentication, Other.
  bool Finish();
  TCryptFailure Failure() const { return FFailure; }

  // Up to Count plain bytes; 0 at the end of the data. A source that fails or ends before the
  // data do raises EStreamError (Failure() Read).
  int64_t Read(void *Buffer, int64_t Count) override;
  // Raises EStreamError: the stream is read-only.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // The position (0, soCurrent), or a move within the block in hand; anything else raises
  // EStreamError.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FDataLength; }
  // Raises EStreamError.
  void SetSize(int64_t NewSize) override;

 private:
  // Reads and decrypts the next block into the buffer; false at the end of the data.
  bool NextBlock();

  TEncryption &FEncryption;
  TStream &FSource;
  int64_t FStreamLength;
  int64_t FDataLength = 0;
  int64_t FTaken = 0;       // data bytes read from the source so far
  int64_t FBlockStart = 0;  // plain position of the buffer's first byte
  int64_t FBlockLength = 0;
  int64_t FInBlock = 0;     // read position within the buffer
  std::unique_ptr<uint8_t[]> FBuffer;  // plain text
  uint32_t FBufSize;
  int FTurn = 0;  // the object's buffer that takes the next block's cipher text
  uint32_t FMark[TCrypt::BlocksInFlight] = {};  // the hash jobs on each of them end before these
  bool FOpened = false;
  TCryptFailure FFailure = TCryptFailure::None;
};
