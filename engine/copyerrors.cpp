/*
 * Turns copy error codes into readable texts. A code packs three parts: class bits picked out by
 * CopyErrorClassMask, action bits picked out by CopyErrorActionMask, and a message number that
 * CopyErrorMessage extracts. GetCopyErrorText joins them in this order: class prefix, message,
 * then the file name, system message and action suffix as far as each is present. IsTargetFailure
 * sorts codes by message number alone. The last two routines frame operating-system error messages
 * in the same way.
 */
#include "engine/copyerrors.h"

#include "core/format.h"
#include "core/translation.h"

namespace {

// Message texts by number; a null entry is a number without a text.
const char *MessageText(int Number)
{
  // Each case maps one message number to its text. An unlisted number gives nullptr, which makes
  // GetCopyErrorText print the code in hex instead.
  switch (Number) {
    case ceCreateFile: return N_("Could not create file");
    case ceOpenFile: return N_("Could not open file");
    case ceCloseFile: return N_("Could not close file");
    case ceReadFile: return N_("Could not read from file");
    case ceWriteFile: return N_("Could not write to file");
    case ceSetAttributes: return N_("Attributes could not be set");
    case ceLowDiskSpace: return N_("Low disk space");
    case ceIllegalHeader: return N_("Illegal file header");
    case ceCorruptFile: return N_("Corrupt file");
    case ceEncryptionFailed: return N_("Encryption failed");
    case ceDecryptionFailed: return N_("Decryption failed");
    case ceVerificationFailed: return N_("Verification failed");
    case cePathTooLong: return N_("Path too long");
    case ceFileNotFound: return N_("File not found");
    case ceSetTimestamp: return N_("Timestamp could not be set");
    case ceDocumentSummary: return N_("Error copying document summary");
    case ceTimeout: return N_("Timeout error on copying file");
    case ceUndefinedStream: return N_("Undefined stream");
    case ceCopyPermissions: return N_("Permissions could not be copied");
    case ceFileExists: return N_("File already exists");
    case ceSizeMismatch: return N_("Size mismatch");
    case ceOpenForVerify: return N_("Could not open destination file for verification");
    case ceCreateDirectory: return N_("Could not create directory");
    case ceFtpRead: return N_("Could not read from FTP");
    case ceFtpWrite: return N_("Could not write to FTP");
    case ceFtpConnect: return N_("Could not connect to FTP server");
    case ceFtpClosed: return N_("FTP connection was closed by server");
    case ceFtpDataConnection: return N_("Could not open FTP data connection");
    case ceFtpTimeout: return N_("Timeout error on copying file via FTP");
    case ceDifferentContent: return N_("Different content");
    case ceNewZipSegment: return N_("Error creating new zip segment");
    case ceZipSignature: return N_("Illegal zip signature");
    case ceExtractFile: return N_("Could not extract file");
    case ceUnsupportedFormat: return N_("Unsupported file format");
    case ceRenameTempFile: return N_("Could not rename temporary file");
    case ceReadZipSegment: return N_("Error reading next zip segment");
    case ceAltStreams: return N_("Error copying alternate data streams");
    case ceDeleteFile: return N_("Error deleting file");
    case ceInvalidZip: return N_("Invalid zip format");
    case ceUnusablePassword: return N_("Password has characters outside the code page");
    case ceUserBreak: return N_("Terminated by user");
    default: return nullptr;
  }
}

QString ClassPrefix(int Code)
{
  // Only the class bits choose the prefix. A class other than the three listed gives an empty
  // prefix, so the text then starts with the message itself.
  switch (Code & CopyErrorClassMask) {
    case ecError: return U_("Error - ");
    case ecWarning: return U_("Warning - ");
    case ecError2: return U_("Error(2) - ");
    default: return QString();
  }
}

QString ActionText(int Code)
{
  // The action bits are read apart from class and message. An unknown action gives an empty
  // string, and GetCopyErrorText then adds no "(-> ...)" suffix.
  switch (Code & CopyErrorActionMask) {
    case eaCopy: return U_("Copy");
    case eaGzip: return U_("gzip");
    case eaGunzip: return U_("gunzip");
    case eaZip: return U_("Zip");
    case eaEncrypt: return U_("Encrypt");
    case eaDecrypt: return U_("Decrypt");
    case eaUnzip: return U_("Unzip");
    default: return QString();
  }
}

}  // namespace

QString GetCopyErrorText(int Code, const QString &FileName, const QString &SysMsg)
{
  QString text = ClassPrefix(Code);
  const int number = CopyErrorMessage(Code);
  // Code 0 replaces the whole text, prefix included, with the system text for 0, so that text
  // never has a class prefix. The file, system message and action parts are still appended below.
  if (Code == 0) {
    text = SystemErrorOnlyText(0);
  } else if (const char *message = MessageText(number)) {
    text += U_(message);
  } else {
    // Also message number 0 in a code that is not 0: such a code reports a failure, so it must
    // not read as the success text.
    text += TryFormat(U_("Unknown error code ($%.8x)"), {Code});
  }

  const QString action = ActionText(Code);
  // Without a file name, SysMsg is ignored and the action, if any, is the only suffix.
  if (FileName.isEmpty()) {
    if (!action.isEmpty())
      text += QStringLiteral(" (-> ") + action + QLatin1Char(')');
    return text;
  }
  // With a file name the parts come as the quoted name, then SysMsg in brackets, then the action.
  // For example, FileName a.txt, SysMsg "Access denied" and action Copy append ': "a.txt" (Access
  // denied) (-> Copy)'.
  if (!action.isEmpty()) {
    if (!SysMsg.isEmpty())
      return text + TryFormat(QStringLiteral(": \"%s\" (%s) (-> %s)"), {FileName, SysMsg, action});
    return text + TryFormat(QStringLiteral(": \"%s\" (-> %s)"), {FileName, action});
  }
  if (!SysMsg.isEmpty())
    return text + TryFormat(QStringLiteral(": \"%s\" (%s)"), {FileName, SysMsg});
  return text + TryFormat(QStringLiteral(": \"%s\""), {FileName});
}

bool IsTargetFailure(int Code)
{
  // Only the message number decides, so class and action bits do not matter. A code with
  // ceWriteFile counts under any action, while read, open and verify failures give false.
  switch (CopyErrorMessage(Code)) {
    case ceCreateFile:
    case ceWriteFile:
    case ceSetAttributes:
    case ceLowDiskSpace:
    case ceSetTimestamp:
    case ceCopyPermissions:
    case ceRenameTempFile:
      return true;
    default:
      return false;
  }
}

QString SystemErrorText(uint32_t Code)
{
  // Puts the text SystemErrorMessage gives for Code into the "System error: %s" frame.
  return TryFormat(U_("System error: %s"), {SystemErrorMessage(Code)});
}

// Reads the last system error code at the time of the call, so it belongs right after the failing
// call, before other calls can change that code.
QString LastSystemErrorText() { return SystemErrorText(LastSystemErrorCode()); }
