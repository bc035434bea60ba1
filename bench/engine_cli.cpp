// engine-cli: drives the copy engine's single-file writers and restore workers from a shell,
// for the benchmarks and for checking the engine by hand. A development tool, not part of any
// program.
//
//   engine-cli gzip SRC DST [--level N] [--password PW [--keymode K]]
//   engine-cli zip SRC DST [--password PW [--keymode K]]
//   engine-cli encrypt SRC DST --password PW [--keymode K]
//   engine-cli restore FILE DESTDIR [--password PW]
//   engine-cli list ARCHIVE [--password PW]
//   engine-cli extract ARCHIVE DESTDIR [--password PW]
//   engine-cli help
//
// Every subcommand also takes --progress (progress on standard error). Exit code 0 on
// success; 1 when the engine reports a copy error, whose text goes to standard error; 2 for a
// wrong command line (the usage goes to standard error).
//
// Subcommands are rows of one table (Commands below): a new one is a handler plus a row that
// names its arguments and the options it takes.
#include "core/crypt.h"
#include "core/filestream.h"
#include "core/keymode.h"
#include "core/privatetemp.h"
#include "core/safename.h"
#include "engine/copyerrors.h"
#include "engine/formats/gzname.h"
#include "engine/workers/gzipthread.h"
#include "engine/workers/readthreads.h"
#include "engine/formats/filekinds.h"
#include "engine/formats/gzipfile.h"
#include "engine/workers/zipextract.h"
#include "engine/workers/zipread.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitCopyError = 1;
constexpr int ExitUsage = 2;

// The restore program's block size for its workers and decryption objects.
constexpr uint32_t RestoreBufferSize = 0x80000;
// Key mode of the writers when --keymode is not given: AES-256.
constexpr int DefaultWriteKeyMode = 3;

// ---- Command line -----------------------------------------------------------------------------

struct TOptionSpec {
  const char *Name;  // without the leading "--"
  bool TakesValue;
};

// Every option any subcommand knows; a subcommand lists the ones it accepts.
constexpr TOptionSpec Options[] = {
    {"level", true},
    {"password", true},
    {"keymode", true},
    {"progress", false},
};

struct TArgs {
  QStringList Positional;
  QMap<QString, QString> Options;  // name -> value (empty for a switch)

  bool Has(const char *Name) const { return Options.contains(QLatin1String(Name)); }
  QString Value(const char *Name) const { return Options.value(QLatin1String(Name)); }
};

class EUsage {
 public:
  explicit EUsage(QString AMessage) : Message(std::move(AMessage)) {}
  QString Message;
};

using TCommandProc = int (*)(const TArgs &Args);

struct TCommand {
  const char *Name;
  const char *Arguments;   // the synopsis after the name
  const char *Summary;
  int MinArgs, MaxArgs;    // positional arguments
  QStringList Accepted;    // option names besides "progress"
  TCommandProc Run;
};

void PrintErr(const QString &Text)
{
  std::fputs(Text.toLocal8Bit().constData(), stderr);
  std::fputc('\n', stderr);
}

void PrintOut(const QString &Text)
{
  std::fputs(Text.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
}

const TOptionSpec *FindOption(const QString &Name)
{
  for (const TOptionSpec &spec : Options)
    if (Name == QLatin1String(spec.Name))
      return &spec;
  return nullptr;
}

// Options are "--name value" or "--name=value" and may stand anywhere; "--" ends them, so a
// file name that begins with "-" can follow it.
TArgs ParseArgs(const TCommand &Command, const QStringList &Argv)
{
  TArgs args;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < Argv.size(); ++i) {
    const QString &arg = Argv[i];
    if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
      args.Positional << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!arg.startsWith(QLatin1String("--")))
      throw EUsage(QStringLiteral("unknown option %1").arg(arg));
    QString name = arg.mid(2);
    QString value;
    bool inlineValue = false;
    if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
      value = name.mid(eq + 1);
      name.truncate(eq);
      inlineValue = true;
    }
    const TOptionSpec *spec = FindOption(name);
    if (!spec || (name != QLatin1String("progress") && !Command.Accepted.contains(name)))
      throw EUsage(QStringLiteral("%1 takes no option --%2").arg(QLatin1String(Command.Name), name));
    if (spec->TakesValue && !inlineValue) {
      if (i + 1 >= Argv.size())
        throw EUsage(QStringLiteral("--%1 needs a value").arg(name));
      value = Argv[++i];
    } else if (!spec->TakesValue && inlineValue) {
      throw EUsage(QStringLiteral("--%1 takes no value").arg(name));
    }
    if (args.Options.contains(name))
      throw EUsage(QStringLiteral("--%1 given twice").arg(name));
    args.Options.insert(name, value);
  }
  if (args.Positional.size() < Command.MinArgs || args.Positional.size() > Command.MaxArgs)
    throw EUsage(QStringLiteral("wrong number of arguments for %1").arg(QLatin1String(Command.Name)));
  return args;
}

int IntOption(const TArgs &Args, const char *Name, std::initializer_list<int> Allowed, int Default)
{
  if (!Args.Has(Name))
    return Default;
  bool ok = false;
  const int value = Args.Value(Name).toInt(&ok);
  if (ok)
    for (int a : Allowed)
      if (a == value)
        return value;
  QStringList names;
  for (int a : Allowed)
    names << QString::number(a);
  throw EUsage(QStringLiteral("--%1 must be one of %2").arg(QLatin1String(Name), names.join(QStringLiteral(", "))));
}

// Path made absolute by text alone: the file-info classes would turn a name that is not UTF-8
// into other characters.
QString Absolute(const QString &Path)
{
  if (Path.startsWith(u'/'))
    return Path;
  char *cwd = ::getcwd(nullptr, 0);
  const QString base = cwd ? NameFromNative(cwd) : QString();
  ::free(cwd);
  return base.isEmpty() ? Path : QDir::cleanPath(base + u'/' + Path);
}

// True when both paths name one existing file (hard and symbolic links included): a worker that
// replaces its destination would then replace its own source.
bool SameFile(const QString &A, const QString &B)
{
  struct stat a, b;
  return ::stat(platform::NativeFileName(A).constData(), &a) == 0 &&
         ::stat(platform::NativeFileName(B).constData(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// ---- Running a worker -------------------------------------------------------------------------

// Progress on standard error: the percentage of each phase whose total was announced.
class TProgressPrinter {
 public:
  void operator()(TFileAction Action, int64_t Count, bool)
  {
    if (Count < 0) {
      FTotal = -Count;
      FAction = Action;
      FLast = -1;
      return;
    }
    if (Action != FAction || FTotal <= 0)
      return;
    const int percent = int(std::min<int64_t>(100, Count * 100 / FTotal));
    if (percent != FLast) {
      FLast = percent;
      std::fprintf(stderr, "\r%s %3d%%", ActionName(Action), percent);
      if (percent == 100)
        std::fputc('\n', stderr);
      std::fflush(stderr);
    }
  }

 private:
  static const char *ActionName(TFileAction Action)
  {
    switch (Action) {
      case acCompress: return "compress";
      case acUnCompress: return "uncompress";
      case acEncrypt: return "encrypt";
      case acDecrypt: return "decrypt";
      case acVerify: return "verify";
      default: return "copy";
    }
  }

  TFileAction FAction = acNone;
  int64_t FTotal = 0;
  int FLast = -1;
};

// Starts the worker and lets the event loop run (progress calls arrive there) until it has
// finished. 0, or ExitCopyError with the copy error text of its result on standard error.
int RunWorker(TCopyThread &Worker, const TArgs &Args)
{
  if (Args.Has("progress")) {
    // The worker copies its handler for every call: the state lives outside it.
    auto printer = std::make_shared<TProgressPrinter>();
    Worker.SetOnProgress([printer](TFileAction A, int64_t C, bool S) { (*printer)(A, C, S); });
  }
  QEventLoop loop;
  QObject::connect(&Worker, &QThread::finished, &loop, &QEventLoop::quit);
  Worker.Start();
  // Done comes before the thread's end, whose signal then ends the loop.
  if (!Worker.Done())
    loop.exec();
  if (Worker.ErrorCode() == 0)
    return ExitOk;
  PrintErr(Worker.ErrorText());
  return ExitCopyError;
}

// Refuses a source that exists but is no regular file: ExitCopyError with the reason.
// (a FIFO or a device would be read for ever, or block the open itself)
bool RefuseIrregularSource(const QString &Path, int &ExitCode)
{
  try {
    CheckRegularSourceFile(Path);
  } catch (const EExtFileStreamError &e) {
    PrintErr(GetCopyErrorText(ecError | ceOpenFile, Path, e.Message()));
    ExitCode = ExitCopyError;
    return true;
  }
  return false;
}

// The encryption object of a writer: none without --password.
std::unique_ptr<TEncryption> WriterEncryption(const TArgs &Args)
{
  if (!Args.Has("password")) {
    if (Args.Has("keymode"))
      throw EUsage(QStringLiteral("--keymode needs --password"));
    return nullptr;
  }
  if (Args.Value("password").isEmpty())
    throw EUsage(QStringLiteral("the password is empty"));
  const int keyMode = IntOption(Args, "keymode", {1, 2, 3}, DefaultWriteKeyMode);
  // From the text, so that the worker refuses characters the code page lacks.
  return TEncryption::FromText(Args.Value("password"), keyMode, DefaultWorkerBufferSize);
}

// The backup programs' writing worker with the form chosen by Form (coCompress, coZipCompress
// or none, which with an encryption object is the encrypted single file). The destination is
// replaced when it exists and gets the source's time stamps and attributes.
int Write(const TArgs &Args, TCopyOptions Form, TZCompressionLevel Level)
{
  const QString source = Absolute(Args.Positional[0]);
  const QString dest = Absolute(Args.Positional[1]);
  std::unique_ptr<TEncryption> encryption = WriterEncryption(Args);
  if (SameFile(source, dest))
    throw EUsage(QStringLiteral("SRC and DST are the same file"));
  int refused = 0;
  if (RefuseIrregularSource(source, refused))
    return refused;
  TCopyOptions options = Form;
  options.Include(coOverwrite).Include(coTimeStamp).Include(coAttributes);
  TWinCopyThread worker(source, dest, encryption.get(), options);
  worker.SetCompressionLevel(Level);
  return RunWorker(worker, Args);
}

// ---- Subcommands ------------------------------------------------------------------------------

int CmdGzip(const TArgs &Args)
{
  // The engine's four levels: zlib levels 0, 1, 6 (its default) and 9.
  const int level = IntOption(Args, "level", {0, 1, 6, 9}, 6);
  const TZCompressionLevel zlevel = level == 0 ? zcNone : level == 1 ? zcFastest : level == 9 ? zcMax : zcDefault;
  return Write(Args, {coCompress}, zlevel);
}

int CmdZip(const TArgs &Args)
{
  return Write(Args, {coZipCompress, coCompress}, zcDefault);
}

int CmdEncrypt(const TArgs &Args)
{
  if (!Args.Has("password"))
    throw EUsage(QStringLiteral("encrypt needs --password"));
  return Write(Args, {}, zcDefault);
}

enum class TSingleKind { Gzip, Zip, Plain };

struct TSingleFile {
  TSingleKind Kind = TSingleKind::Plain;
  QString TargetName;  // relative to the destination folder
  bool Encrypted = false;
};

// A name from a header that may become the restored file's name: it stays below the folder
// (IsSafeRelativeName) and has no "." component, which would name a folder.
bool IsUsableTargetName(const QString &Name)
{
  if (!IsSafeRelativeName(Name))
    return false;
  QString path = Name;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  for (const QString &component : path.split(QLatin1Char('/')))
    if (component == QLatin1String("."))
      return false;
  return true;
}

// FileName (a file-name part) without its extension; FileName itself when nothing usable
// would be left (".gz", "...enc").
QString WithoutExtension(const QString &FileName)
{
  const QString stem = FileName.left(FileName.lastIndexOf(QLatin1Char('.')));
  return IsUsableTargetName(stem) ? stem : FileName;
}

// The kind of a single file and the name the restore program gives it, checked in its order:
// a ".gz"/".gze" file with a readable gzip header, a ".zip" file of the single-member writer,
// else a plain file (encrypted when it ends with ".enc"). Names: the gzip file's stored name
// when it has one that stays below the folder, else its own name without ".gz"/".gze"; the
// zip member's name (GetZipFileInfo accepts only names that stay below the folder); the plain
// file's own name, without ".enc" when encrypted.
TSingleFile ClassifySingleFile(const QString &Path)
{
  const QString fileName = QFileInfo(Path).fileName();
  TSingleFile result;
  try {
    if (IsGzFile(Path) || IsGzeFile(Path)) {
      TExtFileStream stream(Path, fmOpenRead | fmShareDenyNone);
      QString stored;
      uint32_t time = 0;
      int encMode = -1;
      int64_t cSize = 0, uSize = 0;
      if (ReadGzHeader(stream, stored, time, encMode, cSize, uSize) == 0) {
        result.Kind = TSingleKind::Gzip;
        result.Encrypted = encMode >= 0;
        // the stored name's last component, as gzip -N takes it
        const QString stored1 = GzTargetName(stored);
        result.TargetName = IsUsableTargetName(stored1) ? stored1 : WithoutExtension(fileName);
        return result;
      }
    } else if (IsZipFile(Path)) {
      TGzFileInfo info;
      if (GetZipFileInfo(Path, info) == 0 && IsUsableTargetName(info.Filename)) {
        result.Kind = TSingleKind::Zip;
        result.Encrypted = info.Encrypted;
        result.TargetName = info.Filename;
        return result;
      }
    }
  } catch (const std::exception &) {
    // Unreadable: restored as a plain file, whose worker reports the failure.
  }
  result.Encrypted = IsEncFile(Path);
  result.TargetName = result.Encrypted ? WithoutExtension(fileName) : fileName;
  return result;
}

int CmdRestore(const TArgs &Args)
{
  const QString source = Absolute(Args.Positional[0]);
  const QString folder = Absolute(Args.Positional[1]);
  if (!QDir().mkpath(folder)) {
    PrintErr(GetCopyErrorText(ecError | ceCreateDirectory, folder));
    return ExitCopyError;
  }
  int refused = 0;
  if (RefuseIrregularSource(source, refused))
    return refused;
  const TSingleFile single = ClassifySingleFile(source);
  const QString dest = QDir(folder).filePath(single.TargetName);

  // As in the restore program: without a password an ".enc" file is copied as it is, and the
  // encrypted gzip and zip files fail with "Decryption failed".
  std::unique_ptr<TEncryption> decryption;
  if (single.Encrypted && Args.Has("password")) {
    TArchivePassword password = TArchivePassword::FromText(Args.Value("password"));
    password.SetKeyMode(GetKeyMode(password.Password()));
    if (!password.IsEmpty())
      decryption = std::make_unique<TEncryption>(password, RestoreBufferSize);
  }
  QString target = dest;
  if (single.Kind == TSingleKind::Plain && single.Encrypted && !decryption)
    target = QDir(folder).filePath(QFileInfo(source).fileName());
  if (SameFile(source, target))
    throw EUsage(QStringLiteral("%1 would be restored onto itself: choose another DESTDIR").arg(target));

  std::unique_ptr<TCopyThread> worker;
  switch (single.Kind) {
    case TSingleKind::Gzip:
      worker = std::make_unique<TGUnZipThread>(source, target, decryption.get(), RestoreBufferSize);
      break;
    case TSingleKind::Zip:
      worker = std::make_unique<TUnZipThread>(source, target, decryption.get(), RestoreBufferSize);
      break;
    case TSingleKind::Plain:
      worker = std::make_unique<TDecryptThread>(source, target, decryption.get(), RestoreBufferSize);
      break;
  }
  worker->SetOverwrite(true);
  // The name comes from the backup: no link below the chosen folder is followed.
  worker->SetDestinationFolder(folder);
  const int exitCode = RunWorker(*worker, Args);
  worker.reset();  // before the encryption object it borrows
  if (exitCode == ExitOk)
    PrintOut(target);
  return exitCode;
}

// ---- Zip archives -----------------------------------------------------------------------------

// The archive's reader with its directory read (segments included); the password, when given,
// serves every encrypted member, each with the key mode of its own AES field.
std::unique_ptr<TZipRead> OpenArchive(const TArgs &Args, const QString &Archive)
{
  const TArchivePassword password = Args.Has("password")
                                        ? TArchivePassword::FromText(Args.Value("password"))
                                        : TArchivePassword();
  auto zip = std::make_unique<TZipRead>(Archive, password, int(RestoreBufferSize));
  if (Args.Has("progress")) {
    auto printer = std::make_shared<TProgressPrinter>();
    zip->SetOnProgress([printer](TFileAction A, int64_t C, bool S) { (*printer)(A, C, S); });
  }
  // a member read despite a difference (a local header naming another file) is named
  zip->SetOnWarning([](const QString &Text) { PrintOut(QStringLiteral("Warning: ") + Text); });
  zip->ReadDirectory();
  return zip;
}

int ZipFailure(const EZipError &Error, const QString &Archive)
{
  PrintErr(GetCopyErrorText(Error.ZipError(), Archive, Error.SysErrorMsg()));
  return ExitCopyError;
}

// One line per entry in central-directory order: name, size, compressed size, encrypted flag
// (tab-separated).
int CmdList(const TArgs &Args)
{
  const QString archive = Absolute(Args.Positional[0]);
  int refused = 0;
  if (RefuseIrregularSource(archive, refused))
    return refused;
  try {
    std::unique_ptr<TZipRead> zip = OpenArchive(Args, archive);
    const TZipFileList &entries = zip->Directory();
    for (int i = 0; i < entries.Count(); ++i) {
      const TZipMember &entry = entries.Member(i);
      PrintOut(
          QStringLiteral("%1\t%2\t%3\t%4")
              .arg(ReadableName(entries.Strings(i)))
              .arg(qint64(entry.USize))
              .arg(qint64(entry.CSize))
              .arg(zip->IsEncrypted(i) ? QStringLiteral("encrypted") : QStringLiteral("plain")));
    }
  } catch (const EZipError &e) {
    return ZipFailure(e, archive);
  }
  return ExitOk;
}

// Every member below DESTDIR through the reader's extraction (segments included); a member name
// that would lead out of DESTDIR is refused.
int CmdExtract(const TArgs &Args)
{
  const QString archive = Absolute(Args.Positional[0]);
  const QString folder = Absolute(Args.Positional[1]);
  int refused = 0;
  if (RefuseIrregularSource(archive, refused))
    return refused;
  if (!QDir().mkpath(folder)) {
    PrintErr(GetCopyErrorText(ecError | ceCreateDirectory, folder));
    return ExitCopyError;
  }
  std::unique_ptr<TZipRead> zip;
  try {
    zip = OpenArchive(Args, archive);
  } catch (const EZipError &e) {
    return ZipFailure(e, archive);
  }
  // A member that fails is reported (with its name) and the others are still extracted; the
  // run then ends with an error.
  int exitCode = ExitOk;
  for (int i = 0; i < zip->Directory().Count(); ++i) {
    // of several versions of one file the newest is extracted; the others are named
    if (zip->Directory().Member(i).Superseded) {
      PrintOut(OlderVersionText(zip->Directory(), i));
      continue;
    }
    try {
      ExtractZipMember(*zip, i, folder);
    } catch (const EZipError &e) {
      const QString name = zip->Directory().Strings(i);
      const QString member = ReadableName(name);
      const QString target =
          IsTargetFailure(e.ZipError()) ? ReadableName(ZipMemberPath(folder, name)) : QString();
      const QString why = e.SysErrorMsg().isEmpty() ? member : member + QStringLiteral(": ") + e.SysErrorMsg();
      PrintErr(GetCopyErrorText(e.ZipError(), target.isEmpty() ? archive : target, why));
      exitCode = ExitCopyError;
      if (CopyErrorMessage(e.ZipError()) == ceUserBreak)
        break;
    }
  }
  return exitCode;
}

int CmdHelp(const TArgs &Args);

const TCommand Commands[] = {
    {"gzip", "SRC DST [--level 0|1|6|9] [--password PW [--keymode 1|2|3]]",
     "writes a gzip file, or an encrypted gzip file with a password", 2, 2,
     {QStringLiteral("level"), QStringLiteral("password"), QStringLiteral("keymode")}, CmdGzip},
    {"zip", "SRC DST [--password PW [--keymode 1|2|3]]",
     "writes a zip file holding SRC alone (AES-encrypted with a password)", 2, 2,
     {QStringLiteral("password"), QStringLiteral("keymode")}, CmdZip},
    {"encrypt", "SRC DST --password PW [--keymode 1|2|3]", "writes an encrypted single file", 2, 2,
     {QStringLiteral("password"), QStringLiteral("keymode")}, CmdEncrypt},
    {"restore", "FILE DESTDIR [--password PW]",
     "restores a gzip, encrypted gzip, encrypted or single-member zip file (any other file is "
     "copied) into DESTDIR under the name and with the time the restore program gives it; "
     "prints the restored file's path",
     2, 2, {QStringLiteral("password")}, CmdRestore},
    {"list", "ARCHIVE [--password PW]",
     "lists a zip archive's entries in central-directory order: name, size, compressed size, "
     "encrypted flag",
     1, 1, {QStringLiteral("password")}, CmdList},
    {"extract", "ARCHIVE DESTDIR [--password PW]",
     "extracts every member of a zip archive (segments included) below DESTDIR", 2, 2,
     {QStringLiteral("password")}, CmdExtract},
    {"help", "", "shows this text", 0, 0, {}, CmdHelp},
};

QString UsageText()
{
  QString text = QStringLiteral("usage:\n");
  for (const TCommand &c : Commands)
    text += QStringLiteral("  engine-cli %1 %2\n      %3\n")
                .arg(QLatin1String(c.Name), QLatin1String(c.Arguments), QLatin1String(c.Summary));
  text += QStringLiteral(
      "Every subcommand takes --progress (progress on standard error). Key mode 1, 2, 3 is AES-128, "
      "-192, -256 (default 3). Exit code 0 on success, 1 with the copy error text on standard "
      "error, 2 for a wrong command line.");
  return text;
}

int CmdHelp(const TArgs &)
{
  PrintOut(UsageText());
  return ExitOk;
}

const TCommand *FindCommand(const QString &Name)
{
  for (const TCommand &c : Commands)
    if (Name == QLatin1String(c.Name))
      return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // What killed runs of this program left in the temporary folder goes first.
  RemoveStalePrivateTempDirs();
  // Paths as the bytes the shell gave: a name that is not UTF-8 opens as it is.
  QStringList argv1;
  for (int i = 1; i < argc; ++i)
    argv1 << NameFromNative(argv[i]);
  if (argv1.isEmpty()) {
    PrintErr(UsageText());
    return ExitUsage;
  }
  if (argv1[0] == QLatin1String("--help") || argv1[0] == QLatin1String("-h"))
    return CmdHelp(TArgs());
  const TCommand *command = FindCommand(argv1[0]);
  if (!command) {
    PrintErr(QStringLiteral("engine-cli: unknown subcommand %1").arg(argv1[0]));
    PrintErr(UsageText());
    return ExitUsage;
  }
  try {
    return command->Run(ParseArgs(*command, argv1.mid(1)));
  } catch (const EUsage &e) {
    PrintErr(QStringLiteral("engine-cli: ") + e.Message);
    PrintErr(QStringLiteral("usage: engine-cli %1 %2").arg(QLatin1String(command->Name), QLatin1String(command->Arguments)));
    return ExitUsage;
  }
}
