// Quillory's task files as the companion programs write and read them: the backup task (".buj")
// and the restore task (".rsj") of a Thunderbird profile, their names, the mail-notification
// section [Mail] with its record, and what is read back from an existing backup task.
//
// The files are UTF-16 INI files (core/inifile.h) opened for writing without emptying them, so
// every section and key written by Quillory itself survives; the keys written here replace
// their old values. Passwords are stored enciphered (core/pwcipher.h, padded to 64 characters,
// under the program key) and the files that hold them get mode 0600.
#pragma once

#include "core/inifile.h"

#include <QString>

class TmMailer;

namespace taskfiles {

// When a notification mail is sent / the Quillory log attached.
enum TMailMode { mmNone, mmAlways, mmError };
// How the attached log is packed.
enum TZipMode { zmNo, zmYes, zmEncrypt };

// Where and how a mail goes: the server, the account and the addresses. A backup task's [Mail]
// section and Trovik's own error mail keep it under the same keys (SMTP, Port, Username,
// Password enciphered, Sender, ReplyTo, Recipients, Subject, UseTLS).
struct TMailServer {
  QString SMTP;
  int Port = 25;
  QString Username;
  QString Password;  // plain in memory
  QString Sender;
  QString ReplyTo;
  QString Recipients;  // "," separated; "#" before an address: errors only; "*": switched off
  QString Subject;
  int SecureMode =
      0;  // the mailer's transfer security by ordinal: none, explicit, required, implicit
};

// Sets Mailer's server, account and transfer security from Server, and its sender: a Sender
// without "@" is the display name and the ReplyTo address sends; else Sender sends under
// DefaultName. The extra headers become User-Agent, Sender (the sending address) and Reply-To
// (when set). Recipients, subject, body and log are the caller's.
void ApplyMailServer(const TMailServer &Server, const QString &DefaultName,
                     const QString &UserAgent, TmMailer &Mailer);

// Sends a test mail of Server's settings (ApplyMailServer) through Mailer with Subject and Body;
// its copies, blind copies and attachments are cleared. The recipients and the protocol log are
// the caller's. True only when the mail went to every recipient: a server that refused one says
// so in the mailer's error list, and that is no success.
bool SendTestMail(TmMailer &Mailer, const TMailServer &Server, const QString &DefaultName,
                  const QString &UserAgent, const QString &Subject, const QString &Body);

// Writes the keys of Server into Section (the section's other keys stay).
void WriteMailServer(TUnicodeIniFile &Ini, const QString &Section, const TMailServer &Server);
// Reads them; a missing key keeps the value Server has (UseTLS limited to 0-3). True when the
// password was enciphered but could not be deciphered (Password is then empty).
bool ReadMailServer(const TUnicodeIniFile &Ini, const QString &Section, TMailServer &Server);

// The mail-notification settings of one backup task.
struct TMailData : TMailServer {
  QString Attachments;  // "," separated file paths
  QString CryptKey;     // password of an encrypted zip attachment, plain in memory
  TMailMode LogMode = mmNone;
  TZipMode ZipMode = zmNo;
};

void InitMailData(TMailData &Data);

// What reading found about the enciphered entries.
struct TSecretsState {
  // An enciphered entry was present but could not be deciphered (another program key, a damaged
  // value): its field is empty and the caller must ask for it again; nothing was downgraded.
  bool Unreadable = false;
  // The zip attachment is to be encrypted (zmEncrypt) but no key is stored: ZipMode stays
  // zmEncrypt, so the caller asks for a key instead of mailing the log unencrypted.
  bool KeyMissing = false;
};

// Erases the section and writes Data into it. Every non-empty item of Attachments is written
// as Attachment0, Attachment1, ... (no limit on their number).
void WriteMailData(TUnicodeIniFile &Ini, const QString &Section, const TMailData &Data);
// Reads the section (missing keys give the defaults of InitMailData); every AttachmentN key is
// taken, in the order of N. The obsolete SendLog=1 gives LogMode mmAlways when AttachLog is 0.
TSecretsState ReadMailData(const TUnicodeIniFile &Ini, const QString &Section, TMailData &Data);

// ---- Names --------------------------------------------------------------------------------

// The backup task of a profile: JobDir + "tb-" + the profile's name with the characters that
// file names cannot hold (control characters and " * / : < > ? \ |) replaced by "_", its
// extension (the text after its last dot) replaced by "buj". When characters had to be
// replaced or a dot cut text off, "-" and eight hexadecimal digits of a hash of the whole
// profile name go before the extension, so two profiles never share a file ("a:b" and "a_b",
// "my.mail" and "my.work").
QString TaskFileName(const QString &JobDir, const QString &ProfileName);
// The name without the hash for a cut-off dot, as older versions wrote it ("my.mail" and
// "my.work" both "tb-my.buj"): read when the profile has no task of its own yet.
QString PlainTaskFileName(const QString &JobDir, const QString &ProfileName);
// The restore task that belongs to a backup task: its extension changed to "rsj".
QString RestoreTaskFileName(const QString &BackupTask);

// ---- Backup task --------------------------------------------------------------------------

// The values a backup task of a Thunderbird profile is written from.
struct TBackupTaskData {
  QString Version;      // [Unicode] Version: the writing program's version
  QString Destination;  // the backup folder (may be a volume path or hold placeholders)
  QString Note;         // empty: "#Thunderbird mail backup#"
  QString DriveId;
  TMailMode MailMode = mmNone;
  TMailData Mail;
  bool NoCompression = false;
  int CryptMode = 0;  // 0: no encryption
  bool FixPassword = false;
  QString CryptPassword;
  int LogFile = 1;  // 1 short, 2 long
  QString LogDir;   // folder of Quillory's log (with a trailing "/"), may be empty
  int SyncMode = 0;
  bool UseRecycler = false;
  QString MailDir;  // the profile's mail folder
  bool IncludeCalendar = false;
  QString ExcludedFiles;  // "," separated names
  QString ExcludedTypes;  // "," separated extensions
  QString ExcludedDirs;   // "," separated folder masks added to the built-in list
};

// The built-in folder exclusion list of profile backups.
inline constexpr char ProfileExcludedDirs[] =
    "*cache*,log*,crash*,calendar-data,backup,datareporting";
// Profile backups never compress the types of NeverCompressedTypes (core/qysettings.h).

// Writes the backup task FileName (sections and keys not written here stay). Raises
// EWriteError when the file cannot be written.
void WriteBackupTask(const QString &FileName, const TBackupTaskData &Data);

// What is read back from an existing backup task.
struct TBackupTaskSettings {
  QString Note;  // "#" read as a double quote
  QString DriveId;
  int BackupCount = 1;
  bool NoCompression = false;
  TMailData Mail;
  TMailMode MailMode = mmNone;  // mmNone when the SMTP server or the recipients are missing
  int CryptMode = 0;
  bool FixPassword = false;  // only with encryption
  QString CryptPassword;
  int LogFile = 1;
  int SyncMode = 0;
  bool UseRecycler = false;  // only with SyncMode
  TSecretsState Secrets;     // CryptPassword unreadable, or missing while CryptMode > 0
};

// False when the file does not exist (Settings unchanged).
bool ReadBackupTask(const QString &FileName, TBackupTaskSettings &Settings);

// ---- Restore task -------------------------------------------------------------------------

struct TRestoreTaskData {
  QString Version;
  QString Source;      // the backup folder to restore from
  QString DestDir;     // the folder to restore to
  int UnCompress = 0;  // 3 zip files, 1 gzip files, 0 plain copies, -1 unknown
  bool ClearDest = false;
  int LogFile = 1;
  QString LogDir;
  QString DriveId;
};

// Writes the restore task FileName ([Global] is erased). Raises EWriteError on failure.
void WriteRestoreTask(const QString &FileName, const TRestoreTaskData &Data);

}  // namespace taskfiles
