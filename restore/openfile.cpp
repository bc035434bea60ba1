#include "restore/openfile.h"

#include "core/crypt.h"
#include "core/format.h"
#include "core/privatetemp.h"
#include "core/safename.h"
#include "core/translation.h"
#include "engine/copyerrors.h"
#include "engine/formats/filekinds.h"
#include "engine/workers/readthreads.h"
#include "engine/workers/workerwait.h"
#include "engine/workers/zipextract.h"
#include "engine/workers/zipread.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "restore/zippath.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <sys/stat.h>
#include <memory>

namespace {

// The kinds of file (shared-mime-info types) the desktop runs rather than shows: a type is one of
// them when it is or inherits one of these. Programs and libraries, scripts (every interpreted
// type the database files under application/x-executable, and the script types it does not),
// launchers (desktop entries, Java Web Start) and installers or packages.
const char *const RunnableMimeFamilies[] = {
    // programs and libraries
    "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
    "application/x-ms-dos-executable", "application/x-msi", "application/x-java-archive",
    // scripts
    "application/x-shellscript", "application/x-shar", "application/x-php", "text/tcl",
    "text/vbscript",
    // launchers
    "application/x-desktop", "application/x-java-jnlp-file",
    // installers and packages
    "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.flatpak",
    "application/vnd.flatpak.ref", "application/vnd.flatpak.repo", "application/vnd.snap",
    "application/vnd.appimage", "application/x-iso9660-appimage", "application/x-xpinstall"};

// Data that the database files under a script type (JSON is declared a kind of JavaScript): such
// a file is shown, not run.
const char *const DataMimeFamilies[] = {"application/json"};

bool IsRunnableMimeType(const QMimeType &Type)
{
  if (!Type.isValid())
    return false;
  for (const char *family : DataMimeFamilies)
    if (Type.inherits(QLatin1String(family)))
      return false;
  for (const char *family : RunnableMimeFamilies)
    if (Type.inherits(QLatin1String(family)))
      return true;
  return false;
}

// Extensions of files the desktop starts as programs or hands to an interpreter: kept beside the
// types for a system whose type database lacks one of them.
const char *const RunnableExtensions[] = {
    "desktop", "sh",   "bash", "zsh", "csh",  "ksh", "fish", "command", "py",  "pyw",
    "pl",      "pm",   "rb",   "php", "lua",  "tcl", "js",   "jar",     "exe", "com",
    "bat",     "cmd",  "msi",  "ps1", "vbs",  "wsf", "run",  "bin",     "appimage", "elf",
    "so",      "out",  "kexe", "flatpakref", "flatpak", "snap", "deb", "rpm", "x86_64"};

}  // namespace

bool IsExecutableContent(const QString &FileName)
{
  platform::FileStatus status;
  if (platform::StatusOf(FileName, status) && (status.Mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    return true;
  const QString fileName = FileName.mid(FileName.lastIndexOf(u'/') + 1);
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
  for (const char *extension : RunnableExtensions)
    if (suffix == QLatin1String(extension))
      return true;
  // By name: every type whose patterns the name matches, as an opener may take any of them.
  const QMimeDatabase types;
  for (const QMimeType &type : types.mimeTypesForFileName(fileName))
    if (IsRunnableMimeType(type))
      return true;
  QFile file;
  if (!platform::OpenFile(file, FileName, QIODevice::ReadOnly))
    return false;
  const QByteArray head = file.read(4);
  if (head.startsWith("#!") || head == QByteArray("\177ELF", 4) || head.startsWith("MZ"))
    return true;
  // By content alone: an opener that looks inside finds a program whatever the name says.
  file.seek(0);
  return IsRunnableMimeType(types.mimeTypeForData(&file));
}

QString RestoredFileName(const QString &FileName, bool Gz, bool Zip)
{
  const bool strip = (Gz && (IsGzFile(FileName) || IsGzeFile(FileName))) ||
                     (Zip && IsZipFile(FileName)) || IsEncFile(FileName);
  if (!strip)
    return FileName;
  const qsizetype dot = FileName.lastIndexOf(u'.');
  return dot > FileName.lastIndexOf(u'/') ? FileName.left(dot) : FileName;
}

TOpenSelectedFile::TOpenSelectedFile()
    : RestoreToTemp([this](const QString &Source, const QString &Target) {
        return DefaultRestore(Source, Target);
      })
{
}

QString TOpenSelectedFile::TempFolder()
{
  return PrivateTempDir();
}

int TOpenSelectedFile::DefaultRestore(const QString &Source, const QString &Target)
{
  const bool gz = UnpackGz && (IsGzFile(Source) || IsGzeFile(Source));
  const bool encrypted = IsEncFile(Source) || (gz && IsGzeFile(Source));
  std::unique_ptr<TEncryption> encryption;
  if (encrypted) {
    QByteArray password;
    if (!AskPassword || !AskPassword(Source, password))
      return -1;
    encryption = std::make_unique<TEncryption>(TArchivePassword(password), DefaultWorkerBufferSize);
  }
  std::unique_ptr<TFileReadThread> worker;
  if (gz)
    worker = std::make_unique<TGUnZipThread>(Source, Target, encryption.get());
  else
    worker = std::make_unique<TDecryptThread>(Source, Target, encryption.get());
  RunWorkerAndWait(*worker);
  return worker->ErrorCode();
}

QString TOpenSelectedFile::MakeCopyFolder()
{
  const QString temp = TempFolder();
  if (temp.isEmpty())
    return QString();
  // A folder of its own for every copy: the name stays as it is and never meets another copy.
  return platform::MakeUniqueFolder(temp + QStringLiteral("open-"));
}

TOpenSelectedFile::TResult TOpenSelectedFile::OpenExtracted(const QString &FileName)
{
  TResult result;
  result.Target = FileName;
  if (FileName.isEmpty() || !platform::IsFile(FileName)) {
    result.Outcome = ooError;
    result.Message = TryFormat(_("File\r\n\"%s\"\r\nnot found!"), {FileName});
    return result;
  }
  return OpenCopy(FileName, result);
}

TOpenSelectedFile::TResult TOpenSelectedFile::Open(const QString &Source)
{
  TResult result;
  const QString folder = MakeCopyFolder();
  if (folder.isEmpty()) {
    result.Outcome = ooError;
    result.Message = FileErrnoMessage(platform::TempFolder(), errno);
    return result;
  }
  QString archive = Source, inner;
  if (SplitZipPath(archive, inner) && (inner.isEmpty() || platform::IsFile(archive)))
    return ExtractMember(archive, inner, folder);
  const QString name =
      RestoredFileName(Source.mid(Source.lastIndexOf(u'/') + 1), UnpackGz, UnpackZip);
  result.Target = folder + QLatin1Char('/') + name;
  const int code = RestoreToTemp(Source, result.Target);
  if (code < 0)
    return result;
  if (code > 0) {
    result.Outcome = ooError;
    result.Message = GetCopyErrorText(code);
    return result;
  }
  if (!platform::Exists(result.Target)) {
    result.Outcome = ooError;
    result.Message = TryFormat(_("File\r\n\"%s\"\r\nnot found!"), {result.Target});
    return result;
  }
  return OpenCopy(Source, result);
}

TOpenSelectedFile::TResult TOpenSelectedFile::ExtractMember(const QString &Archive,
                                                            const QString &Inner,
                                                            const QString &Folder)
{
  TResult result;
  try {
    TZipRead zip(Archive, TArchivePassword(), int(DefaultWorkerBufferSize));
    zip.ReadDirectory();
    const TZipFileList &directory = zip.Directory();
    int index = -1;
    if (Inner.isEmpty()) {
      QList<int> files;
      for (int i = 0; i < directory.Count(); ++i)
        if (!directory.Member(i).IsDir)
          files << i;
      if (files.size() != 1) {
        result.Outcome = ooInfo;
        result.Message =
            Archive + QStringLiteral(": ") +
            FormatCountText(_("No files"), _("1 file"), _("%u files"), int(files.size()), true);
        return result;
      }
      index = files.first();
    } else {
      // A name the archive does not hold opens nothing.
      index = directory.NewestIndexOf(Inner);
      if (index < 0 || directory.Member(index).IsDir)
        return result;
      const TZipMember &header = directory.Member(index);
      if (header.GpFlag & 1) {
        QByteArray password;
        if (!AskPassword || !AskPassword(ReadableName(directory.Strings(index)), password))
          return result;
        const int keyMode = header.EncMode >= 1 && header.EncMode <= 3 ? header.EncMode : 0;
        zip.InitEncryption(TArchivePassword(password, keyMode));
        password.fill('\0');
      }
    }
    result.Target = ExtractZipMember(zip, index, Folder);
  } catch (const EZipError &error) {
    result.Outcome = ooError;
    result.Message = error.SysErrorMsg().isEmpty()
                         ? error.Message()
                         : error.Message() + QStringLiteral("\r\n") + error.SysErrorMsg();
    return result;
  }
  return OpenCopy(Archive, result);
}

TOpenSelectedFile::TResult TOpenSelectedFile::OpenCopy(const QString &Source, TResult Result)
{
  TResult &result = Result;
  const QString name = result.Target.mid(result.Target.lastIndexOf(u'/') + 1);
  if (IsExecutableContent(Source) || IsExecutableContent(result.Target)) {
    platform::RemoveFile(result.Target);
    result.Outcome = ooError;
    result.Message = TryFormat(_("\"%s\" is a program or script and is not opened."), {name});
    return result;
  }
  platform::SetPermissions(result.Target, 0600);
  if (!platform::OpenWithDefaultApplication(result.Target)) {
    result.Outcome = ooError;
    const platform::Opener &opener = platform::CurrentOpener();
    if (opener.Failed().isEmpty() && !opener.Missing().isEmpty()) {
      result.Message = TryFormat(_("\"%s\" cannot be opened: no program that opens files is "
                                   "installed (%s)."),
                                 {name, opener.Missing().join(u", ")});
    } else {
      result.Message = TryFormat(
          _("No program is set to open the file type of \"%s\", or it cannot be started!"), {name});
      // The openers that are not there, as the help names them.
      if (!opener.Missing().isEmpty())
        result.Message += QStringLiteral("\r\n") +
                          TryFormat(U_("Not installed: %s"), {opener.Missing().join(u", ")});
    }
    return result;
  }
  result.Outcome = ooOpened;
  return result;
}
