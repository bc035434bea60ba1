/*
 * Implements the Quillory access routines declared in core/quillory.h. Two user-interaction
 * handlers live in function-local statics guarded by one mutex; every caller copies a handler out
 * under the lock and calls the copy after releasing it. Date texts are compared by first rewriting
 * the class library's date patterns in QDateTime syntax and then parsing with the default locale.
 * Volume paths are parsed by SplitVolumePath and looked up by label in ResolveVolumePath, which
 * may loop on the volume prompt; ExpandVolumePath, IsVolumePathUsable and MakeVolumePath all go
 * through it.
 */
#include "core/quillory.h"

#include "core/drives.h"
#include "core/exceptions.h"
#include "core/filestream.h"
#include "core/fileutils.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/winutils.h"
#include "platform/diskfiles.h"
#include "platform/opener.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// One lock serves both handlers. As a function-local static it is built on its first call, so it
// exists however early a handler is set.
QMutex &HandlerLock()
{
  static QMutex lock;
  return lock;
}

// Read or replaced only while HandlerLock is held.
TVolumePromptEvent &VolumePrompt()
{
  static TVolumePromptEvent handler;
  return handler;
}

TErrorMessageEvent &ErrorMessage()
{
  static TErrorMessageEvent handler;
  return handler;
}

// Asks for the medium; "Cancel" when no handler is installed.
bool AskForVolume(const QString &Text)
{
  // The handler is copied under the lock and called after the lock is released. A handler that
  // waits on a dialog therefore does not block other threads, and it can install handlers itself
  // without deadlocking.
  TVolumePromptEvent handler;
  {
    QMutexLocker guard(&HandlerLock());
    handler = VolumePrompt();
  }
  return handler ? handler(Text) : false;
}

void ShowErrorMessage(const QString &Text, TMessagePlace Place)
{
  TErrorMessageEvent handler;
  {
    QMutexLocker guard(&HandlerLock());
    handler = ErrorMessage();
  }
  if (handler) {
    handler(Text, Place);
    return;
  }
  // Without a handler the message becomes one line, "<PrgName>: <Text>", in the local 8-bit
  // encoding. It is flushed so the line appears even if the program ends right after.
  const QByteArray line = (PrgName + QStringLiteral(": ") + Text).toLocal8Bit() + '\n';
  std::fputs(line.constData(), stderr);
  std::fflush(stderr);
}

bool IsFile(const QString &Path) { return platform::IsFile(Path); }

// A folder as the file system names it: symbolic links resolved where it exists, else absolute
// and clean; without trailing "/".
QString FolderIdentity(const QString &Folder)
{
  const QString canonical = platform::CanonicalPath(Folder);
  return canonical.isEmpty() ? AbsoluteCleanPath(Folder) : canonical;
}

// Copies Source to Dest with Source's permissions and time; false on any failure.
bool CopySettingsFile(const QString &Source, const QString &Dest)
{
  // Only Exception and its subclasses become false; any other exception type passes on to the
  // caller.
  try {
    CopyFileTS(Source, Dest, -1, DefaultCopyBufferSize);
    return true;
  } catch (const Exception &) {
    return false;
  }
}

// ---- Date and time texts --------------------------------------------------------------------

// A date or time pattern of the class library (letters in either case: y, m, d, h, n, s, z and
// "am/pm"; "m" right after "h" is the minute) in the syntax of QDateTime.
QString QtDateTimePattern(const QString &Pattern)
{
  // The 12-hour choice is made for the whole pattern up front, because "h" comes before "am/pm".
  // For example, "hh:nn am/pm" gives "hh", ":", "mm", " ", "AP", which is "hh:mm AP".
  const bool twelveHours = Pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                           Pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
  QString result;
  QChar last;
  qsizetype i = 0;
  while (i < Pattern.size()) {
    // Lowered so that a run of letters is matched in either case. The "am/pm" and "a/p" tests
    // below compare without regard to case on the original text.
    const QChar c = Pattern.at(i).toLower();
    if (Pattern.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      result += QLatin1String("AP");
      i += 5;
      continue;
    }
    if (Pattern.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
      result += QLatin1String("A");
      i += 3;
      continue;
    }
    // A quoted part is copied literally inside single quotes, with its single quotes doubled as
    // QDateTime wants. A quote without a closing partner takes the rest of the pattern.
    if (c == u'"' || c == u'\'') {
      const qsizetype end = Pattern.indexOf(c, i + 1);
      const QString literal = Pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
      result += u'\'' + QString(literal).replace(u'\'', QLatin1String("''")) + u'\'';
      i = end < 0 ? Pattern.size() : end + 1;
      continue;
    }
    // n is the length of the run of one letter, in any case. For example, "YYyy" gives n = 4.
    qsizetype n = 1;
    while (i + n < Pattern.size() && Pattern.at(i + n).toLower() == c)
      ++n;
    i += n;
    const auto repeat = [](char letter, qsizetype count) { return QString(count, QLatin1Char(letter)); };
    switch (c.unicode()) {
      case u'y':
        // One or two y give "yy"; three or more give "yyyy".
        result += n <= 2 ? repeat('y', 2) : repeat('y', 4);
        break;
      case u'm':
        // Separators do not reset last, so in "hh:mm" the second run follows "h" and means minutes
        // ("mm"). Anywhere else "m" is the month, capped at "MMMM".
        if (last == u'h')
          result += repeat('m', qMin<qsizetype>(n, 2));
        else
          result += repeat('M', qMin<qsizetype>(n, 4));
        break;
      case u'd':
        result += repeat('d', qMin<qsizetype>(n, 4));
        break;
      case u'h':
        result += repeat(twelveHours ? 'h' : 'H', qMin<qsizetype>(n, 2));
        break;
      case u'n':
        result += repeat('m', qMin<qsizetype>(n, 2));
        break;
      case u's':
        result += repeat('s', qMin<qsizetype>(n, 2));
        break;
      case u'z':
        // One or two z give "z"; three or more give "zzz".
        result += repeat('z', n >= 3 ? 3 : 1);
        break;
      default:
        // Other letters are quoted so QDateTime does not read them as fields: "t" becomes "'t'".
        // Non-letters are copied unchanged.
        if (c.isLetter())
          result += u'\'' + QString(n, Pattern.at(i - 1)) + u'\'';
        else
          result += QString(n, Pattern.at(i - 1));
        break;
    }
    // Only letters update last, which is what links an "m" across a ":" to a preceding "h".
    if (c.isLetter())
      last = c;
  }
  return result;
}

// The date and time of Text in the program's formats; the zero date when it cannot be read.
QDateTime ReadDateTimeText(const QString &Text)
{
  const QString text = Text.trimmed();
  const QString date = QtDateTimePattern(DefDateFormat);
  const QLocale locale;
  // The date is tried with the long time, then the short time; the first valid result wins. A date
  // alone is tried after both fail.
  for (const QString &time : {LongTimeFormat, ShortTimeFormat}) {
    const QDateTime value = locale.toDateTime(text, date + u' ' + QtDateTimePattern(time));
    if (value.isValid())
      return value;
  }
  const QDate day = locale.toDate(text, date);
  if (day.isValid())
    return QDateTime(day, QTime(0, 0));
  // An unreadable text gets the value DateTimeToLocalQDateTime gives for 0. All unreadable texts
  // therefore compare equal to each other.
  return DateTimeToLocalQDateTime(0);
}

}  // namespace

// ---- User interaction -----------------------------------------------------------------------

TVolumePromptEvent SetVolumePromptEvent(TVolumePromptEvent Handler)
{
  QMutexLocker guard(&HandlerLock());
  // The previous handler is returned so that a caller can restore it later.
  return std::exchange(VolumePrompt(), std::move(Handler));
}

TErrorMessageEvent SetErrorMessageEvent(TErrorMessageEvent Handler)
{
  QMutexLocker guard(&HandlerLock());
  return std::exchange(ErrorMessage(), std::move(Handler));
}

// ---- Locating Quillory and its folders ------------------------------------------------------

QString FindQuilloryProgram()
{
  const QString beside = PrgPath + QLatin1String(QuilloryProgramName);
  if (IsFile(beside))
    return beside;
  QString value;
  // A relative registry value is ignored even when a file of that name exists relative to the
  // current folder.
  if (platform::RegReadString(platform::RegRoot::LocalMachine, QLatin1String(QuilloryRegistryKey),
                              QStringLiteral("Program"), value) &&
      QDir::isAbsolutePath(value) && IsFile(value))
    return value;
  return QString();
}

QString QuilloryIniFile(const QString &ConfigFolder, const QString &ProgramFile)
{
  if (ConfigFolder.isEmpty())
    return QString();
  const QString folder = AddPathDelimiter(ConfigFolder);
  // completeBaseName strips only the last extension: "/opt/q/Quillory.bin" gives "Quillory", while
  // "q.v6.bin" gives "q.v6".
  const QString base =
      ProgramFile.isEmpty() ? QString() : QFileInfo(ProgramFile).completeBaseName();
  if (!base.isEmpty() && IsFile(folder + base + QStringLiteral(".ini")))
    return folder + base + QStringLiteral(".ini");
  return folder + QLatin1String(QuilloryIniName);
}

QString QuilloryIniFile(const QString &ConfigFolder)
{
  return QuilloryIniFile(ConfigFolder, FindQuilloryProgram());
}

void GetQuilloryFolders(QString &AppDataFolder, QString &DocumentsFolder,
                        QString &ProgramFilesFolder)
{
  AppDataFolder = GetAppDataPath(QLatin1String(QuilloryAppDataDir), false);
  DocumentsFolder = AddPathDelimiter(GetDocumentsFolder());
  ProgramFilesFolder = AddPathDelimiter(GetProgramsFolder());
}

void GetQuilloryUserFolders(QString &AppDataDir, QString &DocumentsDir)
{
  // The program-files folder is computed and discarded.
  QString programFiles;
  GetQuilloryFolders(AppDataDir, DocumentsDir, programFiles);
}

bool CopyFromAppDataFolder(const QString &FileName)
{
  const QString appData = GetAppDataPath(QLatin1String(QuilloryAppDataDir), false);
  if (FileName.isEmpty() || appData.isEmpty())
    return false;
  // Both folders are compared as the file system names them. A FileName reached through a symbolic
  // link or a different spelling still counts as lying in the application-data folder, and then
  // nothing is copied.
  if (FolderIdentity(GetParentDirectory(AbsoluteCleanPath(FileName))) == FolderIdentity(appData))
    return true;
  // An existing FileName is never overwritten.
  if (platform::Exists(FileName))
    return false;
  // Only the file name of FileName is kept; its folder plays no part in finding the source.
  const QString source = appData + QFileInfo(FileName).fileName();
  return IsFile(source) && CopySettingsFile(source, FileName);
}

bool ImportFromOldVersion(const QString &Dir, const QString &FileName)
{
  if (FileName.isEmpty() || platform::Exists(FileName))
    return false;
  const QString source = AddPathDelimiter(Dir) + QLatin1String(QuilloryOldAppDataDir) +
                         QFileInfo(FileName).fileName();
  return IsFile(source) && CopySettingsFile(source, FileName);
}

QString GetLogFolder()
{
  if (!QySettings.Directories.LogDir.isEmpty())
    return AddPathDelimiter(QySettings.Directories.LogDir);
  if (!IniPath.isEmpty())
    return AddPathDelimiter(IniPath);
  return GetAppDataPath(QString(), false);
}

// ---- Exit codes -----------------------------------------------------------------------------

QString BackupErrorText(int Code)
{
  QString text;
  switch (Code) {
    case qxTaskNotFound:
      text = U_("Task not found");
      break;
    case qxDestinationNotFound:
      text = U_("Destination path not found");
      break;
    case qxSourceNotFound:
      text = U_("Source directory not found");
      break;
    case qxBackupErrors:
      text = U_("Errors during backup");
      break;
    case qxAborted:
      text = U_("The backup was aborted by the user or due to an error");
      break;
    case qxInvalidTask:
      text = U_("Invalid task configuration");
      break;
    default:
      text = U_("Unexpected error");
      break;
  }
  // "!" is appended to every text, including the default: code 4 gives "Errors during backup!".
  return text + u'!';
}

QString ProgramEndText(int Status)
{
  // Status 137 gives signal 9. Only statuses from 129 up to 127 + NSIG are read as signals; 128
  // and ordinary exit codes fall to the exit-code text.
  const int signal = Status - 128;
  if (signal > 0 && signal < NSIG) {
    // The C library's description of the signal; when it gives none, the number is shown in its
    // place.
    const char *name = sigdescr_np(signal);
    return TryFormat(U_("The program was ended by signal %d (%s)."),
                     {signal, name ? QString::fromUtf8(name) : QString::number(signal)});
  }
  return TryFormat(U_("The program ended with exit code %d."), {Status});
}

// ---- Command lines --------------------------------------------------------------------------

QString CmdSwitchArg(const QString &Name)
{
  return u'/' + Name;
}

QString CmdOptionArg(const QString &Name, const QString &Value)
{
  return u'/' + Name + u':' + Value;
}

QString CmdOptionIntArg(const QString &Name, qint64 Value)
{
  return CmdOptionArg(Name, QString::number(Value));
}

QString CmdSwitch(const QString &Name)
{
  return u' ' + CmdSwitchArg(Name);
}

QString CmdOption(const QString &Name, const QString &Value)
{
  // The whole "/name:value" piece is the unit of quoting, so the name ends up inside the quotes
  // together with the value.
  return u' ' + QuoteIfNeeded(CmdOptionArg(Name, Value), QStringLiteral(" \t\""));
}

QString CmdOptionInt(const QString &Name, qint64 Value)
{
  return CmdOption(Name, QString::number(Value));
}

// ---- Help -----------------------------------------------------------------------------------

QString GetHelpFileName()
{
  const QString folder = SharedDataPath() + QStringLiteral("quillory-companions/");
  const QString untranslated = QStringLiteral("qye-help");
  // A different text means the active translation names its own help folder. That folder is used
  // only when it exists; otherwise "help" is used.
  const QString translated = U_("qye-help");
  if (translated != untranslated && platform::IsFolder(folder + translated))
    return folder + translated;
  return folder + QStringLiteral("help");
}

bool ShowHelp(const QString &Topic)
{
  QString page = Topic;
  QString anchor;
  // The text is split at the first "#". "qy-restore.html#zip" gives page "qy-restore.html" and
  // anchor "zip". "#zip" gives anchor "zip" on "index.html".
  const qsizetype hash = page.indexOf(u'#');
  if (hash >= 0) {
    anchor = page.mid(hash + 1);
    page.truncate(hash);
  }
  if (page.isEmpty())
    page = QStringLiteral("index.html");
  const QString file = GetHelpFileName() + u'/' + page;
  if (!IsFile(file)) {
    ShowErrorMessage(U_("Help is not available on this system!"), mpMainForm);
    return false;
  }
  // The path is made absolute so that fromLocalFile yields a complete file: URL. FullyEncoded
  // percent-encodes blanks and other characters a browser might not accept raw.
  QUrl url = QUrl::fromLocalFile(AbsoluteCleanPath(file));
  if (!anchor.isEmpty())
    url.setFragment(anchor);
  const QString address = url.toString(QUrl::FullyEncoded);
  if (platform::ShowInBrowser(address))
    return true;
  QString text = TryFormat(
      U_("No web browser could be started to show the help page. It is here:\r\n%s"), {address});
  // The openers reported missing are added to the message so the user knows what to install.
  const QStringList missing = platform::CurrentOpener().Missing();
  if (!missing.isEmpty())
    text += QStringLiteral("\r\n") + TryFormat(U_("Not installed: %s"), {missing.join(u", ")});
  ShowErrorMessage(text, mpMainForm);
  return false;
}

// ---- Texts ----------------------------------------------------------------------------------

QString MakeCaption(const QString &Extra, const QString &FileName)
{
  QString caption = ProgramVersionInfo.InternalName;
  if (!Extra.isEmpty())
    caption += QStringLiteral(" - ") + Extra;
  if (!FileName.isEmpty())
    caption += QStringLiteral(" [") + QFileInfo(FileName).fileName() + u']';
  return caption;
}

QString ProgramTitle(int Parts)
{
  QString title = ProgramVersionInfo.InternalName + BitnessText();
  if (Parts > 0)
    title += QStringLiteral(" (") + GetProgramVersionText(Parts) + u')';
  return title;
}

QString BitnessText()
{
  return Is64BitProgram ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit");
}

QString UserNameText()
{
  // A program that reads no Quillory settings has UserName unset: the account then comes from
  // the system.
  return U_("User name: ") + (UserName.isEmpty() ? GetCurrentUserName() : UserName);
}

QString AboutText(const QString &PackageFile, const QString &DateText, int Parts)
{
  QString text = ProgramVersionInfo.InternalName + BitnessText() + QStringLiteral(" (") +
                 U_("Version") + u' ' + ProgramVersionInfo.Version + u')';
  if (!DateText.isEmpty())
    text += QStringLiteral(" - ") + DateText;
  text += u'\n' + CopyrightText();
  TFileVersionInfo package;
  // The package lines appear only when a PackageFile is given and its version data can be read.
  if (!PackageFile.isEmpty() && GetFileVersionData(PackageFile, package)) {
    text += u'\n' + U_("Part of program package:") + u'\n' + package.InternalName + BitnessText();
    if (Parts > 0)
      text += QStringLiteral(" (") + FormatVersionText(package.Version, Parts) + u')';
  }
  return text;
}

QString CopyrightText()
{
  return QStringLiteral("Copyright (c) 2026 the Quillory companion programs developers");
}

QString CopyrightWithAddress()
{
  return CopyrightText() + QStringLiteral("\nQuillory companion programs");
}

QString OrdinalText(int N)
{
  switch (N) {
    case 0:
      return U_("no ");
    case 1:
      return U_("1st ");
    case 2:
      return U_("2nd ");
    case 3:
      return U_("3rd ");
    default:
      return QString::number(N) + U_("th ");
  }
}

int CompareDateTimeText(const QString &A, const QString &B)
{
  // Unreadable texts count as the zero date, so they sort before every readable later date.
  const QDateTime a = ReadDateTimeText(A);
  const QDateTime b = ReadDateTimeText(B);
  if (a < b)
    return -1;
  return a == b ? 0 : 1;
}

// ---- Volume paths ---------------------------------------------------------------------------

bool SplitVolumePath(const QString &Path, QString &Label, QString &Rest)
{
  // Both outputs are cleared first, so every false result leaves them empty.
  Label.clear();
  Rest.clear();
  if (!Path.startsWith(u':'))
    return false;
  QString label;
  // Worked example with ":A::B:/x". At i = 2 a ":" is followed by another ":", so the label gets
  // ":" and one character is skipped. At i = 5 a single ":" closes the label "A:B", and Rest "/x"
  // loses its delimiter, leaving "x". A path whose loop ends without a single ":" returns false.
  for (qsizetype i = 1; i < Path.size(); ++i) {
    if (Path[i] != u':') {
      label += Path[i];
    } else if (i + 1 < Path.size() && Path[i + 1] == u':') {
      label += u':';
      ++i;
    } else {
      label = label.trimmed();
      if (label.isEmpty())
        return false;
      Label = label;
      Rest = Path.mid(i + 1);
      if (Rest.startsWith(PathDelim))
        Rest.remove(0, 1);
      return true;
    }
  }
  return false;
}

bool GetVolumePathLabel(const QString &Path, QString &Label)
{
  QString rest;
  return SplitVolumePath(Path, Label, rest);
}

int ResolveVolumePath(QString &Path, QString &Volume, bool Prompt)
{
  Volume.clear();
  if (Path.isEmpty())
    return vpNotFound;
  if (!Path.startsWith(u':'))
    return vpNoVolumePath;
  QString label, rest;
  // The result is not checked. A failed split leaves label empty, root then stays empty, and the
  // result is vpNotFound.
  SplitVolumePath(Path, label, rest);
  QString root = label.isEmpty() ? QString() : FindDriveByLabel(label);
  // There is no limit on attempts: the search repeats for as long as the prompt answers "Retry".
  while (root.isEmpty() && Prompt && !label.isEmpty()) {
    const QString question =
        TryFormat(U_("Volume %s not found!\r\nPlease insert medium!"), {u'"' + label + u'"'});
    if (!AskForVolume(question))
      break;
    root = FindDriveByLabel(label);
  }
  if (root.isEmpty())
    return vpNotFound;
  // Path and Volume change only on success. Every failure above leaves Path as it was and Volume
  // empty.
  Path = root + rest;
  Volume = label;
  return vpResolved;
}

QString ExpandVolumePath(const QString &Path, bool Prompt)
{
  QString path = Path;
  QString volume;
  // Works on a copy, so Path comes back unchanged unless the medium was found.
  return ResolveVolumePath(path, volume, Prompt) == vpResolved ? path : Path;
}

bool IsVolumePathUsable(const QString &Path)
{
  QString path = Path;
  QString volume;
  // vpNoVolumePath counts as usable, so any non-empty path that does not begin with ":" gives
  // true.
  return ResolveVolumePath(path, volume, false) != vpNotFound;
}

QString MakeVolumePath(const QString &Path)
{
  // A path that is already a volume path is resolved instead, with the prompt.
  if (Path.startsWith(u':'))
    return ExpandVolumePath(Path, true);
  QString root;
  QString rest;
  QString label;
  const bool onDrive = SplitDrivePath(Path, root, rest);
  // The label must lead back to the same root. This check guarantees that resolving the new volume
  // path later reaches this same medium.
  if (onDrive && GetVolumeLabel(Path, label) && !label.isEmpty() &&
      FindDriveByLabel(label) == root)
    return u':' + QString(label).replace(u':', QLatin1String("::")) + QStringLiteral(":/") + rest;
  ShowErrorMessage(
      U_("No volume name available for ") + (onDrive ? StripPathDelimiter(root) : Path),
      mpMousePointer);
  return QString();
}

QString DefaultDriveDirPattern()
{
  return LanguageCode.compare(QLatin1String("de"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Lw?")
                                                                              : QStringLiteral("Drv?");
}

QString DriveDirName(const QString &Pattern, const QString &Path)
{
  // A network path: "\\server\share" becomes "server/share/".
  if (Path.startsWith(QLatin1String("\\\\")))
    return AddPathDelimiter(Path.mid(2).replace(u'\\', u'/'));
  // Only ASCII letters count as drive letters. "c:\data" gives "C", and with the pattern "Drv?"
  // the result is "DrvC/".
  if (Path.size() >= 2 && Path.at(1) == u':' && Path.at(0).isLetter() && Path.at(0).unicode() < 128) {
    const QString letter = Path.left(1).toUpper();
    QString name = Pattern;
    if (name.contains(u'?'))
      name.replace(u'?', letter);
    else
      name += letter;
    return AddPathDelimiter(name);
  }
  return QString();
}

QString BackupPathOf(const QString &Dest, const QString &Pattern, const QString &Source)
{
  QString folder = Dest;
  // An empty Pattern adds no drive folder, so the source path goes directly below Dest.
  if (!Pattern.isEmpty())
    folder = CombinePath(folder, DriveDirName(Pattern, Source));
  QString rest = QDir::cleanPath(RemoveDrive(Source));
  // All leading separators of either kind are removed, so the rest lands below the folder and does
  // not form an absolute path.
  while (rest.startsWith(u'/') || rest.startsWith(u'\\'))
    rest.remove(0, 1);
  return AddPathDelimiter(folder) + rest;
}
