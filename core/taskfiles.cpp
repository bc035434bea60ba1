/*
 * Stores the settings of Thunderbird profile backups as INI task files and loads a mailer from
 * them. WriteMailServer and ReadMailServer map a TMailServer to the keys of one section;
 * WriteMailData and ReadMailData add the attachment and log keys; the backup-task writer and
 * reader use these for the [Mail] section. ApplyMailServer and SendTestMail load the same record
 * into a TmMailer. Both task writers first reject folder paths that hold line breaks, then write
 * their keys and call UpdateFile last. Secrets are enciphered on writing, and on reading a failed
 * or missing one is reported in TSecretsState.
 */
#include "core/taskfiles.h"

#include "core/codepage.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/mailer.h"
#include "core/paths.h"
#include "core/pwcipher.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/winerror.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace taskfiles {

namespace {

// Section name shared by WriteBackupTask and ReadBackupTask, so the keys one writes are the keys
// the other finds.
const QString Global = QStringLiteral("Global");

// A value of a task file is one line: a folder whose path holds a line break would be read by
// Quillory as another folder (the part before the break), so such a task is not written.
void CheckOneLine(const QString &FileName, const QStringList &Folders)
{
  // Both "\n" and "\r" count, and the first such folder raises EWriteError with ERROR_INVALID_NAME
  // before the file is opened.
  for (const QString &folder : Folders)
    if (folder.contains(u'\n') || folder.contains(u'\r'))
      throw EWriteError(TryFormat(U_("Error writing to \"%s\""), {ReadableName(FileName)}) +
                            QStringLiteral(": ") +
                            TryFormat(_("A task file cannot name the folder \"%s\": its path "
                                        "holds a line break."),
                                      {ReadableName(folder)}),
                        platform::ERROR_INVALID_NAME);
}
const QString Unicode = QStringLiteral("Unicode");
QString Encipher(const QString &Text) { return EncipherStoredPassword(Text); }

// The deciphered entry; Unreadable is set for a stored value that gives nothing.
QString Decipher(const QString &Stored, bool &Unreadable)
{
  // Thin wrapper: the flag is filled by DecipherStoredPassword itself.
  return DecipherStoredPassword(Stored, &Unreadable);
}

// Keys written alike for both folder sections Dir000 and Dir001: no volume and a plain,
// non-regular source.
void WriteDirCommon(TUnicodeIniFile &Ini, const QString &S)
{
  Ini.WriteString(S, QStringLiteral("Volume"), QString());
  Ini.WriteBool(S, QStringLiteral("Regular"), false);
}

// Extension and attribute filter keys written alike for Dir000 and Dir001, so the two sections
// differ only in their source, filters and Enabled.
void WriteDirFilterKeys(TUnicodeIniFile &Ini, const QString &S)
{
  Ini.WriteBool(S, QStringLiteral("ExtRegular"), false);
  Ini.WriteInteger(S, QStringLiteral("ExtFilterMode"), 0);
  Ini.WriteString(S, QStringLiteral("ExtFilter"), QStringLiteral("*"));
  Ini.WriteInteger(S, QStringLiteral("Attributes"), 0);
  Ini.WriteInteger(S, QStringLiteral("SyncCount"), 0);
  Ini.WriteInteger(S, QStringLiteral("BackupMode"), 1);
}

}  // namespace

// Resets every field to the struct's defaults (Port 25, empty strings, mmNone, zmNo), which
// ReadMailData relies on for keys the section lacks.
void InitMailData(TMailData &Data) { Data = TMailData(); }

void ApplyMailServer(const TMailServer &Server, const QString &DefaultName,
                     const QString &UserAgent, TmMailer &Mailer)
{
  Mailer.SetHost(Server.SMTP);
  Mailer.SetPort(Server.Port);
  Mailer.SetUserId(Server.Username);
  Mailer.SetPassword(Server.Password);
  // The stored ordinal is clamped to the enum's range before the cast, so an out-of-range number
  // such as 7 picks the highest mode.
  Mailer.SetSecureTransfer(TSecTransfer(qBound(0, Server.SecureMode, int(stImplicit))));
  Mailer.SetHeloName(QStringLiteral("Quillory"));
  // A Sender holding "@" is taken as the address; without "@" it is a display name, and ReplyTo
  // must then hold the address that sends.
  const bool named = !Server.Sender.contains(u'@');
  const QString address = named ? Server.ReplyTo : Server.Sender;
  Mailer.From() = {named ? Server.Sender : DefaultName, address};
  // Clearing first keeps headers from an earlier call on the same mailer from piling up.
  Mailer.ClearExtraHeaders();
  Mailer.AddExtraHeader(QStringLiteral("User-Agent"), UserAgent);
  Mailer.AddExtraHeader(QStringLiteral("Sender"), address);
  if (!Server.ReplyTo.isEmpty())
    Mailer.AddExtraHeader(QStringLiteral("Reply-To"), Server.ReplyTo);
}

bool SendTestMail(TmMailer &Mailer, const TMailServer &Server, const QString &DefaultName,
                  const QString &UserAgent, const QString &Subject, const QString &Body)
{
  // The body, copies, blind copies and attachments of an earlier mail are cleared so the test
  // carries only Subject and Body.
  Mailer.ClearBody();
  Mailer.SetSubject(Subject);
  Mailer.AddToBody(Body);
  Mailer.CCList().Clear();
  Mailer.BCCList().Clear();
  Mailer.Attachments().Clear();
  ApplyMailServer(Server, DefaultName, UserAgent, Mailer);
  // Send() alone can succeed while a recipient was refused; that refusal shows only in ErrorList,
  // so both must be clean.
  return Mailer.Send() && Mailer.ErrorList().isEmpty();
}

void WriteMailServer(TUnicodeIniFile &Ini, const QString &Section, const TMailServer &Server)
{
  Ini.WriteString(Section, QStringLiteral("SMTP"), Server.SMTP);
  Ini.WriteInteger(Section, QStringLiteral("Port"), Server.Port);
  Ini.WriteString(Section, QStringLiteral("Username"), Server.Username);
  // Stored enciphered; ReadMailServer deciphers it on reading.
  Ini.WriteString(Section, QStringLiteral("Password"), Encipher(Server.Password));
  Ini.WriteString(Section, QStringLiteral("Sender"), Server.Sender);
  Ini.WriteString(Section, QStringLiteral("ReplyTo"), Server.ReplyTo);
  Ini.WriteString(Section, QStringLiteral("Recipients"), Server.Recipients);
  Ini.WriteString(Section, QStringLiteral("Subject"), Server.Subject);
  Ini.WriteInteger(Section, QStringLiteral("UseTLS"), Server.SecureMode);
}

bool ReadMailServer(const TUnicodeIniFile &Ini, const QString &Section, TMailServer &Server)
{
  bool unreadable = false;
  Server.SMTP = Ini.ReadString(Section, QStringLiteral("SMTP"), Server.SMTP);
  Server.Port = Ini.ReadInteger(Section, QStringLiteral("Port"), Server.Port);
  Server.Username = Ini.ReadString(Section, QStringLiteral("Username"), Server.Username);
  // Unlike the other keys, a missing Password gives an empty password rather than keeping Server's
  // value, because the default passed is empty.
  Server.Password =
      Decipher(Ini.ReadString(Section, QStringLiteral("Password"), QString()), unreadable);
  Server.Sender = Ini.ReadString(Section, QStringLiteral("Sender"), Server.Sender);
  Server.ReplyTo = Ini.ReadString(Section, QStringLiteral("ReplyTo"), Server.ReplyTo);
  Server.Recipients = Ini.ReadString(Section, QStringLiteral("Recipients"), Server.Recipients);
  Server.Subject = Ini.ReadString(Section, QStringLiteral("Subject"), Server.Subject);
  // Clamped to 0..3, the four transfer-security ordinals.
  Server.SecureMode =
      std::clamp(Ini.ReadInteger(Section, QStringLiteral("UseTLS"), Server.SecureMode), 0, 3);
  return unreadable;
}

void WriteMailData(TUnicodeIniFile &Ini, const QString &Section, const TMailData &Data)
{
  // Erasing first drops stale keys: an old list with Attachment0 to Attachment4 and a new one of
  // two items leaves only Attachment0 and Attachment1.
  Ini.EraseSection(Section);
  WriteMailServer(Ini, Section, Data);
  Ini.WriteInteger(Section, QStringLiteral("AttachLog"), Data.LogMode);
  Ini.DeleteKey(Section, QStringLiteral("SendLog"));
  Ini.WriteInteger(Section, QStringLiteral("AsZip"), Data.ZipMode);
  Ini.WriteString(Section, QStringLiteral("Encrypt"), Encipher(Data.CryptKey));
  // n counts only written items, so "a,,b" gives Attachment0=a and Attachment1=b with no gap.
  int n = 0;
  for (const QString &item : Data.Attachments.split(u','))
    if (!item.isEmpty())
      Ini.WriteString(Section, QStringLiteral("Attachment") + QString::number(n++), item);
}

TSecretsState ReadMailData(const TUnicodeIniFile &Ini, const QString &Section, TMailData &Data)
{
  TSecretsState state;
  // Defaults first, so every key absent from the section keeps its InitMailData value.
  InitMailData(Data);
  state.Unreadable = ReadMailServer(Ini, Section, Data);
  Data.LogMode =
      TMailMode(std::clamp(Ini.ReadInteger(Section, QStringLiteral("AttachLog"), 0), 0, 2));
  // Legacy key: SendLog=1 turns on mmAlways only when AttachLog left LogMode at mmNone; an
  // explicit mmError stays.
  if (Ini.ReadBool(Section, QStringLiteral("SendLog"), false) && Data.LogMode == mmNone)
    Data.LogMode = mmAlways;
  Data.ZipMode = TZipMode(std::clamp(Ini.ReadInteger(Section, QStringLiteral("AsZip"), 0), 0, 2));
  Data.CryptKey =
      Decipher(Ini.ReadString(Section, QStringLiteral("Encrypt"), QString()), state.Unreadable);
  // An encrypted attachment without a usable key stays encrypted: the caller asks for a key.
  state.KeyMissing = Data.ZipMode == zmEncrypt && Data.CryptKey.isEmpty();

  // Static so the pattern is compiled once; case-insensitive, so "attachment2" and "ATTACHMENT2"
  // both match.
  static const QRegularExpression attachmentKey(QStringLiteral("^attachment(\\d+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
  // Keyed by the number N, so items come out in numeric order (Attachment2 before Attachment10)
  // whatever order ReadSection lists them in; emplace keeps the first of two keys with the same N,
  // such as Attachment1 and Attachment01.
  std::map<qint64, QString> items;
  for (const QString &key : Ini.ReadSection(Section)) {
    const auto m = attachmentKey.match(key);
    if (!m.hasMatch())
      continue;
    const QString value = Ini.ReadString(Section, key, QString());
    // Empty values are skipped, so joining never yields an empty item between commas.
    if (!value.isEmpty())
      items.emplace(m.captured(1).toLongLong(), value);
  }
  QStringList list;
  for (const auto &item : items)
    list += item.second;
  Data.Attachments = list.join(u',');
  return state;
}

QString PlainTaskFileName(const QString &JobDir, const QString &ProfileName)
{
  // Older naming without a hash: "my.mail" gives "tb-my.buj", the same file as "my.work".
  return AddPathDelimiter(JobDir) +
         RemoveFileExtension(QStringLiteral("tb-") + ReplaceInvalidFileChars(ProfileName, u'_')) +
         QStringLiteral(".buj");
}

QString TaskFileName(const QString &JobDir, const QString &ProfileName)
{
  const QString plain = QStringLiteral("tb-") + ReplaceInvalidFileChars(ProfileName, u'_');
  QString base = RemoveFileExtension(plain);
  // Replaced characters or a cut-off "extension" would let two profiles share the name.
  if (base != QStringLiteral("tb-") + ProfileName) {
    const QByteArray hash =
        QCryptographicHash::hash(ProfileName.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    base += u'-' + QString::fromLatin1(hash);
  }
  return AddPathDelimiter(JobDir) + base + QStringLiteral(".buj");
}

QString RestoreTaskFileName(const QString &BackupTask)
{
  // Example: ".../tb-Default.buj" becomes ".../tb-Default.rsj" in the same folder.
  return ChangeFileExtension(BackupTask, QStringLiteral("rsj"));
}

void WriteBackupTask(const QString &FileName, const TBackupTaskData &D)
{
  // Checked before the file is opened, so a rejected task leaves no partly written file.
  CheckOneLine(FileName, {D.Destination, D.MailDir, D.LogDir});
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false, true);
  ini.WriteProgramInfo(QStringLiteral("Program"), QString::fromLatin1(QuilloryProgramName));
  ini.WriteProgramInfo(QStringLiteral("Version"), D.Version);
  ini.WriteBool(Global, QStringLiteral("FtpBackup"), false);
  ini.WriteString(Global, QStringLiteral("Destination"), D.Destination);
  // An empty note becomes the translated default wrapped in "#"; ReadBackupTask turns each "#"
  // back into a double quote.
  ini.WriteString(Global, QStringLiteral("Note"),
                  D.Note.isEmpty() ? u'#' + _("Thunderbird mail backup") + u'#' : D.Note);
  ini.WriteString(Global, QStringLiteral("DriveId"), D.DriveId);
  ini.WriteInteger(Global, QStringLiteral("SendMail"), D.MailMode);
  WriteMailData(ini, QStringLiteral("Mail"), D.Mail);
  ini.WriteBool(Global, QStringLiteral("DeleteFile"), false);
  ini.WriteInteger(Global, QStringLiteral("DeleteDirs"), 0);
  ini.WriteBool(Global, QStringLiteral("Verify"), false);
  ini.WriteBool(Global, QStringLiteral("UseVss"), false);
  // The file stores the positive sense, so NoCompression is inverted here and again on reading.
  ini.WriteBool(Global, QStringLiteral("Compress"), !D.NoCompression);
  ini.WriteBool(Global, QStringLiteral("CompressAsZip"), true);
  ini.WriteString(Global, QStringLiteral("NoCompTypes"), QString::fromLatin1(NeverCompressedTypes));
  ini.WriteInteger(Global, QStringLiteral("Encrypt"), D.CryptMode);
  ini.WriteBool(Global, QStringLiteral("FixPassword"), D.FixPassword);
  ini.WriteString(Global, QStringLiteral("Password"), Encipher(D.CryptPassword));
  ini.WriteInteger(Global, QStringLiteral("LogFile"), D.LogFile);
  // LogDir ends in "/" or is empty; empty gives the bare "%taskname%.log".
  ini.WriteString(Global, QStringLiteral("LogName"), D.LogDir + QStringLiteral("%taskname%.log"));
  ini.WriteInteger(Global, QStringLiteral("Timespan"), 2);
  ini.WriteBool(Global, QStringLiteral("IgnoreDst"), true);
  for (const char *key : {"AllowJunctions", "FollowJunctions", "ScanDirectories", "NoWriteCache",
                          "TimestampFile", "SkipUnavailDir"})
    ini.WriteBool(Global, QString::fromLatin1(key), false);
  ini.WriteInteger(Global, QStringLiteral("DestMode"), 0);
  ini.WriteInteger(Global, QStringLiteral("SyncMode"), D.SyncMode);
  ini.WriteBool(Global, QStringLiteral("UseRecycler"), D.UseRecycler);
  ini.WriteBool(Global, QStringLiteral("CopySummary"), false);
  ini.WriteBool(Global, QStringLiteral("CopyPermissions"), false);
  ini.WriteBool(Global, QStringLiteral("CreationTime"), true);
  ini.WriteBool(Global, QStringLiteral("EmptyDirs"), true);
  for (const char *key : {"ClearDest", "ArchBit", "UseArch", "OnlyArch"})
    ini.WriteBool(Global, QString::fromLatin1(key), false);

  // Example: with ExcludedDirs empty the six built-in masks become Mask000 to Mask005 and Count=6;
  // with "a,b" there are eight, up to Mask007.
  QString dirList = QString::fromLatin1(ProfileExcludedDirs);
  if (!D.ExcludedDirs.isEmpty())
    dirList += u',' + D.ExcludedDirs;
  const QStringList masks = dirList.split(u',');
  const QString filterSection = QStringLiteral("DirFilter");
  for (qsizetype i = 0; i < masks.size(); ++i)
    ini.WriteString(filterSection, QStringLiteral("Mask%1").arg(i, 3, 10, QChar(u'0')), masks[i]);
  ini.WriteInteger(filterSection, QStringLiteral("Count"), int(masks.size()));
  ini.WriteInteger(Global, QStringLiteral("DirCount"), 2);

  // The trailing delimiter is stripped for Dir000's source and added back before "calendar-data"
  // for Dir001, so neither path holds a doubled separator.
  const QString mailDir = StripPathDelimiter(D.MailDir);
  const QString d0 = QStringLiteral("Dir000"), d1 = QStringLiteral("Dir001");
  ini.WriteBool(d0, QStringLiteral("Enabled"), true);
  ini.WriteString(d0, QStringLiteral("Source"), mailDir);
  WriteDirCommon(ini, d0);
  ini.WriteInteger(d0, QStringLiteral("FilterMode"), 2);
  // The task's file filter separates names with "|", the struct with ",", so "x.dat,y.dat" is
  // written as "x.dat|y.dat".
  ini.WriteString(d0, QStringLiteral("Filter"), QString(D.ExcludedFiles).replace(u',', u'|'));
  WriteDirFilterKeys(ini, d0);
  ini.WriteString(d0, QStringLiteral("Exclude"), D.ExcludedTypes);
  // Dir000 gets the full exclusion list, which includes "calendar-data", so the calendar folder is
  // backed up only through Dir001.
  ini.WriteString(d0, QStringLiteral("DirFilter"), dirList);
  ini.WriteBool(d0, QStringLiteral("IncludeDirs"), false);
  ini.WriteInteger(d0, QStringLiteral("SubCount"), 0);

  // Dir001 is always written but enabled only with IncludeCalendar, so DirCount stays 2 either
  // way.
  ini.WriteBool(d1, QStringLiteral("Enabled"), D.IncludeCalendar);
  ini.WriteString(d1, QStringLiteral("Source"),
                  AddPathDelimiter(mailDir) + QStringLiteral("calendar-data"));
  WriteDirCommon(ini, d1);
  ini.WriteInteger(d1, QStringLiteral("FilterMode"), 0);
  WriteDirFilterKeys(ini, d1);
  ini.WriteString(d1, QStringLiteral("Exclude"), QString());
  ini.WriteString(d1, QStringLiteral("DirFilter"), QStringLiteral("backup"));
  ini.WriteBool(d1, QStringLiteral("IncludeDirs"), false);
  ini.WriteInteger(d1, QStringLiteral("SubCount"), 0);
  ini.UpdateFile();
}

bool ReadBackupTask(const QString &FileName, TBackupTaskSettings &S)
{
  // A missing file returns false before any field of S is touched.
  if (!platform::Exists(FileName))
    return false;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
  S.Note = ini.ReadString(Global, QStringLiteral("Note"), QString()).replace(u'#', u'"');
  S.DriveId = ini.ReadString(Global, QStringLiteral("DriveId"), DefaultDriveDirPattern());
  S.BackupCount = ini.ReadInteger(Global, QStringLiteral("BackupCount"), 1);
  S.NoCompression = !ini.ReadBool(Global, QStringLiteral("Compress"), true);
  // Mail is read before MailMode, because the mode is downgraded when the mail settings lack a
  // server or recipients.
  S.Secrets = ReadMailData(ini, QStringLiteral("Mail"), S.Mail);
  S.MailMode = TMailMode(std::clamp(ini.ReadInteger(Global, QStringLiteral("SendMail"), 0), 0, 2));
  if (S.Mail.SMTP.isEmpty() || S.Mail.Recipients.isEmpty())
    S.MailMode = mmNone;
  S.CryptMode = ini.ReadInteger(Global, QStringLiteral("Encrypt"), 0);
  // The short-circuit keeps FixPassword false and unread when encryption is off.
  S.FixPassword = S.CryptMode > 0 && ini.ReadBool(Global, QStringLiteral("FixPassword"), false);
  // A separate flag, ORed in next, so the task password's result cannot clear an unreadable mail
  // secret already recorded.
  bool unreadable = false;
  S.CryptPassword =
      Decipher(ini.ReadString(Global, QStringLiteral("Password"), QString()), unreadable);
  S.Secrets.Unreadable = S.Secrets.Unreadable || unreadable;
  // Encryption stays on without a usable password: the caller asks for one.
  if (S.CryptMode > 0 && S.CryptPassword.isEmpty())
    S.Secrets.KeyMissing = true;
  S.LogFile = ini.ReadInteger(Global, QStringLiteral("LogFile"), 1);
  S.SyncMode = ini.ReadInteger(Global, QStringLiteral("SyncMode"), 0);
  // Only read when a sync mode is set; with SyncMode 0 it is always false.
  S.UseRecycler = S.SyncMode != 0 && ini.ReadBool(Global, QStringLiteral("UseRecycler"), false);
  return true;
}

void WriteRestoreTask(const QString &FileName, const TRestoreTaskData &D)
{
  CheckOneLine(FileName, {D.Source, D.DestDir, D.LogDir});
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
  // [Global] is erased, so a restore task keeps no such section; the keys written below under
  // [Restore] replace their old values.
  ini.EraseSection(Global);
  ini.WriteProgramInfo(QStringLiteral("Program"), QString::fromLatin1(QuilloryProgramName));
  ini.WriteProgramInfo(QStringLiteral("Version"), D.Version);
  const QString r = QStringLiteral("Restore");
  ini.WriteString(r, QStringLiteral("Source"), D.Source);
  ini.WriteString(r, QStringLiteral("DestDir"), D.DestDir);
  ini.WriteBool(r, QStringLiteral("Origin"), false);
  ini.WriteInteger(r, QStringLiteral("Overwrite"), 0);
  ini.WriteInteger(r, QStringLiteral("RestoreMode"), 0);
  ini.WriteBool(r, QStringLiteral("ClearDest"), D.ClearDest);
  ini.WriteInteger(r, QStringLiteral("LogFile"), D.LogFile);
  ini.WriteString(r, QStringLiteral("LogName"), D.LogDir + QStringLiteral("%taskname%.log"));
  ini.WriteBool(r, QStringLiteral("CreationTime"), true);
  for (const char *key : {"CopyPermissions", "AllowJunctions", "CopySummary", "EmptyDirs"})
    ini.WriteBool(r, QString::fromLatin1(key), false);
  ini.WriteInteger(r, QStringLiteral("UnCompress"), D.UnCompress);
  ini.WriteBool(r, QStringLiteral("NoDecrypt"), false);
  // The restore task is written with an empty password.
  ini.WriteString(r, QStringLiteral("Password"), QString());
  ini.WriteBool(r, QStringLiteral("SecurityCopies"), false);
  ini.WriteInteger(r, QStringLiteral("BakSecMode"), 0);
  ini.WriteBool(r, QStringLiteral("BakDirs"), true);
  ini.WriteBool(r, QStringLiteral("BakFiles"), true);
  ini.WriteString(r, QStringLiteral("BakPrefix"), QStringLiteral("~"));
  ini.WriteString(r, QStringLiteral("BakSuffix"), QStringLiteral("bak"));
  ini.WriteInteger(r, QStringLiteral("SyncSecMode"), 0);
  ini.WriteBool(r, QStringLiteral("SyncDirs"), true);
  ini.WriteBool(r, QStringLiteral("SyncFiles"), true);
  ini.WriteString(r, QStringLiteral("SyncPrefix"), QStringLiteral("_"));
  ini.WriteString(r, QStringLiteral("SyncSuffix"), QStringLiteral("sync"));
  // DirPrefix is removed from [Restore] rather than written.
  ini.DeleteKey(r, QStringLiteral("DirPrefix"));
  ini.WriteString(r, QStringLiteral("DriveId"), D.DriveId);
  ini.WriteInteger(r, QStringLiteral("Timespan"), 2);
  ini.WriteBool(r, QStringLiteral("IgnoreDst"), true);
  ini.WriteBool(r, QStringLiteral("FtpBackup"), false);
  ini.UpdateFile();
}

}  // namespace taskfiles
