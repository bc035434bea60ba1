// Copy error codes: the one 32-bit number in which every file operation of the engine reports
// its outcome, and the texts that logs and message dialogs show for it.
//
// Layout of a code (0 means success):
//   bits 0-7    message number (ceCreateFile ... ceUserBreak)
//   bits 8-11   class: ecError, ecWarning, ecError2 (other values carry no class)
//   bits 12-15  action: eaCopy ... eaUnzip (other values carry no action)
// A worker builds its code as class | message and adds its action bits when it finishes, for
// example ecError | ceDecryptionFailed | eaGunzip = 0x310B. Some results are bare message
// numbers without class (ceReadFile and ceIllegalHeader from header readers, ceUserBreak).
//
// All routines here are safe to call from any thread and never throw.
#pragma once

#include <QString>
#include <cstdint>

// Message numbers (bits 0-7).
inline constexpr int ceCreateFile = 1;           // "Could not create file"
inline constexpr int ceOpenFile = 2;             // "Could not open file"
inline constexpr int ceCloseFile = 3;            // "Could not close file"
inline constexpr int ceReadFile = 4;             // "Could not read from file"
inline constexpr int ceWriteFile = 5;            // "Could not write to file"
inline constexpr int ceSetAttributes = 6;        // "Attributes could not be set"
inline constexpr int ceLowDiskSpace = 7;         // "Low disk space"
inline constexpr int ceIllegalHeader = 8;        // "Illegal file header"
inline constexpr int ceCorruptFile = 9;          // "Corrupt file"
inline constexpr int ceEncryptionFailed = 10;    // "Encryption failed"
inline constexpr int ceDecryptionFailed = 11;    // "Decryption failed" (also a wrong password)
inline constexpr int ceVerificationFailed = 12;  // "Verification failed"
inline constexpr int cePathTooLong = 13;         // "Path too long"
inline constexpr int ceFileNotFound = 14;        // "File not found"
inline constexpr int ceSetTimestamp = 15;        // "Timestamp could not be set"
inline constexpr int ceDocumentSummary = 16;     // "Error copying document summary"
inline constexpr int ceTimeout = 17;             // "Timeout error on copying file"
inline constexpr int ceUndefinedStream = 18;     // "Undefined stream"
inline constexpr int ceCopyPermissions = 19;     // "Permissions could not be copied"
inline constexpr int ceFileExists = 20;          // "File already exists"
inline constexpr int ceSizeMismatch = 21;        // "Size mismatch"
inline constexpr int ceOpenForVerify = 22;       // "Could not open destination file for verification"
inline constexpr int ceCreateDirectory = 23;     // "Could not create directory"
inline constexpr int ceFtpRead = 24;             // "Could not read from FTP"
inline constexpr int ceFtpWrite = 25;            // "Could not write to FTP"
inline constexpr int ceFtpConnect = 26;          // "Could not connect to FTP server"
inline constexpr int ceFtpClosed = 27;           // "FTP connection was closed by server"
inline constexpr int ceFtpDataConnection = 28;   // "Could not open FTP data connection"
inline constexpr int ceFtpTimeout = 29;          // "Timeout error on copying file via FTP"
inline constexpr int ceDifferentContent = 30;    // "Different content"
inline constexpr int ceNewZipSegment = 31;       // "Error creating new zip segment"
inline constexpr int ceZipSignature = 32;        // "Illegal zip signature"
inline constexpr int ceExtractFile = 33;         // "Could not extract file"
inline constexpr int ceUnsupportedFormat = 34;   // "Unsupported file format"
inline constexpr int ceRenameTempFile = 35;      // "Could not rename temporary file"
inline constexpr int ceReadZipSegment = 36;      // "Error reading next zip segment"
inline constexpr int ceAltStreams = 37;          // "Error copying alternate data streams"
inline constexpr int ceDeleteFile = 38;          // "Error deleting file"
inline constexpr int ceInvalidZip = 40;          // "Invalid zip format"
inline constexpr int ceUnusablePassword = 41;    // "Password has characters outside the code page"
inline constexpr int ceUserBreak = 128;          // "Terminated by user"

// Classes (bits 8-11).
inline constexpr int ecError = 0x100;    // "Error - ": the operation failed
inline constexpr int ecWarning = 0x200;  // "Warning - ": the data was written, a finishing step failed
inline constexpr int ecError2 = 0x300;   // "Error(2) - ": a failure on the second stream of a comparison

// Actions (bits 12-15), added by the worker that ran the operation.
inline constexpr int eaCopy = 0x1000;
inline constexpr int eaGzip = 0x2000;
inline constexpr int eaGunzip = 0x3000;
inline constexpr int eaZip = 0x4000;
inline constexpr int eaEncrypt = 0x5000;
inline constexpr int eaDecrypt = 0x6000;
inline constexpr int eaUnzip = 0x7000;

inline constexpr int CopyErrorMessageMask = 0x000000FF;
inline constexpr int CopyErrorClassMask = 0x00000F00;
inline constexpr int CopyErrorActionMask = 0x0000F000;

// The message number of a code (its low 8 bits).
constexpr int CopyErrorMessage(int Code) { return Code & CopyErrorMessageMask; }

// Hi shifted left by 16, combined with the low 16 bits of Lo. The copy workers keep a Windows
// error of a finishing step as MakeErrorCode(7, error).
constexpr int MakeErrorCode(int Hi, int Lo)
{
  return static_cast<int>((static_cast<uint32_t>(Hi) << 16) | (static_cast<uint32_t>(Lo) & 0xFFFFu));
}

// The text of a copy error code: the class prefix, the message, then by what is given
//   file, action, system message:  <text>: "<file>" (<system message>) (-> <action>)
//   file, action:                   <text>: "<file>" (-> <action>)
//   file, system message:           <text>: "<file>" (<system message>)
//   file:                           <text>: "<file>"
//   action, no file:                <text> (-> <action>)     (the system message is dropped)
//   neither:                        <text>
// Code 0 gives the system's success text. A message number outside the table, and message
// number 0 in a code that is not 0, give "Unknown error code ($%.8x)" with the whole code.
// Prefixes, messages and action names are texts of the shared units' domain.
QString GetCopyErrorText(int Code, const QString &FileName = QString(),
                         const QString &SysMsg = QString());

// True for the message numbers that tell a failure of the target rather than of the source:
// not created (1), not written (5), attributes (6), full disk (7), time stamps (15),
// permissions (19), not renamed into place (35). A text of such a code names the target.
bool IsTargetFailure(int Code);

// "System error: " + the reason the Windows error number stands for (SystemErrorMessage: the
// meaning of its errno, translated; no number is shown). The copy workers keep this as the
// system message of a recorded Windows error.
QString SystemErrorText(uint32_t Code);

// SystemErrorText of the calling thread's last error (errno, mapped to its Windows number).
QString LastSystemErrorText();
