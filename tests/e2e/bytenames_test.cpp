// The programs on a tree whose every name is bytes that are not UTF-8 or hold a line break: the
// home folder, the configuration folder, the settings file named on the command line, the task
// files and the watched folders. Each program runs its main path as a scheduler runs it (no
// display, an environment of its own, its arguments and variables as raw bytes: the harness's
// QProcess would decode them), and every file it reads or writes is found under its own bytes.
#include "core/inifile.h"
#include "core/quillory.h"
#include "core/safename.h"
#include "devicebackup/taskfile.h"
#include "e2e.h"
#include "platform/filenames.h"
#include "platform/registry.h"
#include "starter/groups.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

using platform::NameFromNative;
using platform::NativeFileName;

namespace {

bool WriteBytes(const QByteArray &Path, const QByteArray &Data)
{
  FILE *file = std::fopen(Path.constData(), "wb");
  if (!file)
    return false;
  const bool ok =
      std::fwrite(Data.constData(), 1, size_t(Data.size()), file) == size_t(Data.size());
  return std::fclose(file) == 0 && ok;
}

QByteArray ReadBytes(const QByteArray &Path)
{
  QFile file;
  const int fd = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return QByteArray();
  return file.readAll();
}

// True when the process Pid holds an inotify watch on the folder Folder.
bool WatchesFolder(pid_t Pid, const QByteArray &Folder)
{
  struct stat folder = {};
  if (::stat(Folder.constData(), &folder) != 0)
    return false;
  const QByteArray inode = " ino:" + QByteArray::number(qulonglong(folder.st_ino), 16) + ' ';
  const QByteArray fdinfo = "/proc/" + QByteArray::number(Pid) + "/fdinfo/";
  for (int fd = 0; fd < 256; ++fd)
    if (ReadBytes(fdinfo + QByteArray::number(fd)).contains(inode))
      return true;
  return false;
}

bool MakeFolders(const QByteArray &Path, mode_t Mode = 0755)
{
  for (qsizetype slash = Path.indexOf('/', 1); slash >= 0; slash = Path.indexOf('/', slash + 1))
    ::mkdir(Path.left(slash).constData(), Mode);
  return ::mkdir(Path.constData(), Mode) == 0 || errno == EEXIST;
}

// A tree of names of every kind: the home folder (Latin-1), its configuration folder (a line
// break and the byte \xff), the runtime and temporary folders, and the environment of a
// program run there by a scheduler.
class ByteTree {
 public:
  ByteTree()
  {
    EXPECT_TRUE(FRoot.isValid());
    Base = QFile::encodeName(FRoot.path());
    Home = Base + "/m\xfcller \xe9t\xe9";
    Config = Home + "/.conf\nig\xff";
    Runtime = Base + "/run\xe9";
    Temp = Base + "/t\xe9mp";
    for (const QByteArray &folder : {Home, Config, Home + "/.local/share", Home + "/.cache"})
      EXPECT_TRUE(MakeFolders(folder));
    EXPECT_TRUE(MakeFolders(Runtime, 0700));
    EXPECT_TRUE(MakeFolders(Temp, 0700));
    Environment = {"HOME=" + Home,
                   "XDG_CONFIG_HOME=" + Config,
                   "XDG_DATA_HOME=" + Home + "/.local/share",
                   "XDG_CACHE_HOME=" + Home + "/.cache",
                   "XDG_RUNTIME_DIR=" + Runtime,
                   "TMPDIR=" + Temp,
                   "LANG=C.UTF-8",
                   "PATH=/usr/bin:/bin",
                   "QY_TASK_BACKEND=none",
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + Base + "/no-bus"};
  }

  // Quillory as its installation registers it, in the store below the configuration folder:
  // a stand-in that records its working folder and arguments, each ended by a NUL.
  bool RegisterQuillory()
  {
    Record = Base + "/quillory-args";
    const QByteArray standIn = Base + "/quillory-standin";
    if (!WriteBytes(standIn, "#!/bin/sh\n{ pwd -P; printf '%s\\0' \"$@\"; } > \"$QY_RECORD\"\n") ||
        ::chmod(standIn.constData(), 0755) != 0)
      return false;
    Environment << "QY_RECORD=" + Record;
    const ScopedEnv store("QY_REGISTRY_DIR", Config + "/QuilloryCompanions/registry");
    return platform::RegWriteString(platform::RegRoot::LocalMachine,
                                    QLatin1String(QuilloryRegistryKey), QStringLiteral("Program"),
                                    NameFromNative(standIn)) == 0;
  }
  // Quillory's arguments as the stand-in recorded them (its working folder left out).
  QList<QByteArray> QuilloryArguments() const
  {
    QByteArray record = ReadBytes(Record);
    record = record.mid(record.indexOf('\n') + 1);
    QList<QByteArray> args = record.split('\0');
    if (!args.isEmpty() && args.back().isEmpty())
      args.pop_back();
    return args;
  }

  // Runs the program Name from the build's bin folder with Args, as a scheduler does: no display,
  // standard input from /dev/null, the environment above and nothing else. With StopAfter, the
  // program is ended with SIGTERM once the condition holds (a program that runs until stopped).
  // Its exit status; Output receives what it wrote to standard error.
  int Run(const char *Name, const QList<QByteArray> &Args, QByteArray *Output = nullptr,
          const std::function<bool(pid_t)> &StopAfter = {})
  {
    const QByteArray program = QFile::encodeName(QStringLiteral(QY_BIN_DIR "/")) + Name;
    const QByteArray errors = Base + "/stderr";
    std::vector<QByteArray> argBytes{program};
    for (const QByteArray &arg : Args)
      argBytes.push_back(arg);
    std::vector<char *> argv, envp;
    for (QByteArray &arg : argBytes)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : Environment)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int err = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(err, 2);
      ::dup2(err, 1);
      ::chdir(Home.constData());
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    if (StopAfter) {
      const bool came = ProcessEventsUntil([&] { return StopAfter(pid); }, 60000);
      EXPECT_TRUE(came) << "the condition did not come: " << ReadBytes(errors).toStdString();
      ::kill(pid, SIGTERM);
    }
    ::waitpid(pid, &status, 0);
    if (Output)
      *Output = ReadBytes(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  QByteArray Base, Home, Config, Runtime, Temp, Record;
  QList<QByteArray> Environment;

 private:
  QTemporaryDir FRoot;
};

// Trovik with its settings file named by "-ini:" in a folder whose name is not UTF-8: the group
// of task files with Latin-1, \xff and line-break names reaches Quillory as their bytes, the run
// log is written beside the settings file, and the settings file is read from there.
void TrovikRunsItsGroup(ByteTree &Tree)
{
  ASSERT_TRUE(Tree.RegisterQuillory());
  const QByteArray tasks = Tree.Home + "/Quillory \xe9";
  ASSERT_TRUE(MakeFolders(tasks));
  const QList<QByteArray> files = {tasks + "/caf\xe9.buj", tasks + "/\xff\nnight.buj",
                                   tasks + "/Fr\xc3\xbch.buj"};
  for (const QByteArray &file : files)
    ASSERT_TRUE(WriteBytes(file, "[Global]\r\n"));
  const QByteArray settings = Tree.Base + "/caf\xe9 dir\n";
  ASSERT_TRUE(MakeFolders(settings));
  {
    trovik::TStarterSettings s;
    auto group =
        std::make_unique<trovik::TTaskProperties>(NameFromNative("N\xe4"
                                                                 "cht\xff"));
    group->Status = trovik::swNone;
    for (const QByteArray &file : files)
      group->AddTask(NameFromNative(file), true);
    s.Groups.push_back(std::move(group));
    trovik::SaveStarterSettings(NameFromNative(settings + "/Trovik.ini"), s, "Trovik", "0.1.0");
  }
  QByteArray output;
  EXPECT_EQ(Tree.Run("trovik",
                     {"-ini:" + settings + "/Trovik.ini", "/force", "/logmode",
                      "N\xe4"
                      "cht\xff"},
                     &output),
            0)
      << output.toStdString();
  const QList<QByteArray> args = Tree.QuilloryArguments();
  ASSERT_GE(args.size(), files.size()) << output.toStdString();
  EXPECT_EQ(args.mid(args.size() - files.size()), files);
  // The settings folder Quillory is told of is the one named, by its bytes.
  EXPECT_TRUE(args.contains("/ini:" + settings + "/")) << QByteArray(args.join(' ')).toStdString();
  // The run log, beside the settings file, names each task file readably (its bytes escaped).
  const QString log = QString::fromUtf8(ReadBytes(settings + "/Trovik.log"));
  for (const QByteArray &file : files)
    EXPECT_TRUE(log.contains("Backup task: " + ReadableName(NameFromNative(file)) + "\r\n"))
        << ReadableName(NameFromNative(file)).toStdString() << "\n"
        << log.toStdString();
}

// Kavrin with its settings in the configuration folder whose name holds a line break: a watched
// folder of Latin-1 name with its task file of a name that is not UTF-8 is loaded, watched and
// kept in the settings written at the end.
void KavrinKeepsItsWatch(ByteTree &Tree)
{
  const QByteArray watched = Tree.Home + "/Bilder \xe9t\xe9";
  ASSERT_TRUE(MakeFolders(watched));
  const QByteArray task = Tree.Home +
                          "/t\xe2"
                          "che\xff.buj";
  const QByteArray destination = Tree.Home + "/Sicherung \xff";
  ASSERT_TRUE(MakeFolders(destination));
  {
    // Quillory's task file (UTF-16) keeps the folder's bytes as they are.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(NameFromNative(task), true);
    ini.WriteString("Global", "Destination", NameFromNative(destination));
    ini.WriteString("Global", "DestMode", "1");
    ini.WriteInteger("Global", "DirCount", 1);
    ini.WriteString("Dir000", "Source", NameFromNative(watched));
    ini.WriteString("Dir000", "BackupMode", "1");
    ini.UpdateFile();
  }
  const QByteArray settings = Tree.Config + "/Quillory6";
  ASSERT_TRUE(MakeFolders(settings));
  const QString ini = NameFromNative(settings + "/Kavrin.ini");
  {
    TMonitorModel model;
    model.AddTask(NameFromNative(task), NameFromNative(watched));
    SaveKavrinSettings(ini, TKavrinConfig(), model);
  }
  QByteArray output;
  // Watching from the start, without a display, until a termination signal.
  const int code = Tree.Run("kavrin", {"-force", "-hide"}, &output,
                            [&](pid_t Pid) { return WatchesFolder(Pid, watched); });
  EXPECT_NE(code, 127) << output.toStdString();
  TMonitorModel again;
  TKavrinConfig config;
  LoadKavrinSettings(ini, config, again);
  ASSERT_EQ(again.Tasks.size(), 1u) << output.toStdString();
  EXPECT_EQ(NativeFileName(again.Tasks[0]->BuTask), task);
  EXPECT_EQ(NativeFileName(again.Tasks[0]->Dir), watched);
}

// Pholix's unattended run of a task file of Latin-1 name in a folder whose name holds a line
// break, named from the current folder (of Latin-1 name): a folder device whose folder and
// files have Latin-1, \xff and line-break names is backed up to a destination of such a name,
// every copy under the bytes of its source.
void PholixBacksUpItsDevice(ByteTree &Tree)
{
  const QByteArray devices = Tree.Home + "/ger\xe4te\n";
  const QByteArray card = devices + "/cam\xe9/Karte \xff";
  const QList<QByteArray> files = {"Bild\xe9.jpg", "\xff\nnacht.jpg", "Fr\xc3\xbch.jpg"};
  ASSERT_TRUE(MakeFolders(card + "/DCIM \xe9"));
  ASSERT_TRUE(WriteBytes(devices + "/cam\xe9/device.ini",
                         "[Device]\nFriendlyName=Camera\nManufacturer=Acme\nSerialNumber=C1\n"));
  for (const QByteArray &file : files)
    ASSERT_TRUE(WriteBytes(card + "/DCIM \xe9/" + file, "picture " + file));
  Tree.Environment << "QY_DEVICE_DIRS=" + devices;
  const QByteArray destination = Tree.Home + "/Sicherung \xe9\n";
  const QByteArray task = Tree.Home + "/Quillory\n/cam\xe9ra.pxj";
  ASSERT_TRUE(MakeFolders(Tree.Home + "/Quillory\n"));
  TDeviceTask t;
  t.DeviceName = "Camera";
  t.DeviceSerial = "C1";
  t.Options = DefaultBackupOptions(QDate::currentDate());
  t.Options.Destination = NameFromNative(destination);
  t.Dirs = {NameFromNative("Karte \xff\\DCIM \xe9")};
  SaveTaskFile(NameFromNative(task), t);
  QByteArray output;
  // Named as a user names it from the folder it lies in (the home folder, the current one).
  EXPECT_EQ(Tree.Run("pholix", {"Quillory\n/cam\xe9ra", "-force", "-close"}, &output), 0)
      << output.toStdString();
  for (const QByteArray &file : files)
    EXPECT_EQ(ReadBytes(destination + "/Karte \xff/DCIM \xe9/" + file), "picture " + file)
        << QByteArray(destination + "/Karte \xff/DCIM \xe9/" + file).toStdString() << "\n"
        << output.toStdString();
  // The run's log, in the configuration folder, names the task file by its bytes.
  const QByteArray log = ReadBytes(Tree.Config + "/Quillory6/px-cam\xe9ra.log");
  EXPECT_FALSE(log.isEmpty()) << output.toStdString();
}

// The names below Folder (at any depth) that hold U+FFFD in UTF-8: a look-alike that a name of
// bytes that are not UTF-8 turned into on its way through text.
QList<QByteArray> LookAlikeNames(const QByteArray &Folder)
{
  QList<QByteArray> found;
  DIR *dir = ::opendir(Folder.constData());
  if (!dir)
    return found;
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..")
      continue;
    const QByteArray path = Folder + '/' + name;
    if (name.contains("\xef\xbf\xbd"))
      found << path;
    struct stat st = {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
      found << LookAlikeNames(path);
  }
  ::closedir(dir);
  return found;
}

// Mendral on a private desktop, started with a folder copy (as Quillory leaves it) of Latin-1,
// \xff and line-break folder and file names named by a relative "-path" from the current folder
// (the home folder, of Latin-1 name): the user restores it with the window's Restore button to
// the destination its settings name, a folder of such a name; every file ends under its own
// bytes with its content, and the settings are saved in the configuration folder they came from.
void MendralRestoresTheFolderCopy(ByteTree &Tree)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QByteArray relative = "Sicherung \xe9\n";
  const QByteArray backup = Tree.Home + '/' + relative;
  const QList<QByteArray> files = {"caf\xe9.txt", "\xff\nbrief.txt", "Ordner \xe9/\xff\nnacht.txt",
                                   "Ordner \xe9/tief\xff/t\xe9st.bin",
                                   "\xff\nOrdner/Fr\xc3\xbch.txt"};
  for (const QByteArray &file : files) {
    ASSERT_TRUE(MakeFolders(backup + '/' + file.left(file.lastIndexOf('/'))));
    ASSERT_TRUE(WriteBytes(backup + '/' + file, "content of " + file));
  }
  // The destination, as an earlier session left it in the settings.
  const QByteArray restored = Tree.Home +
                              "/Zur\xfc"
                              "ck \xff\n";
  const QByteArray settings = Tree.Config + "/Quillory6/Mendral.ini";
  ASSERT_TRUE(MakeFolders(Tree.Config + "/Quillory6"));
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(NameFromNative(settings), false);
    ini.WriteString("Config", "Target", TextToIniLine(NameFromNative(restored)));
    ini.UpdateFile();
  }
  Tree.Environment << "DISPLAY=" + session.Display() << "QY_ANNOUNCE_STARTUP=1";
  ASSERT_TRUE(
      session.StartBytes("mendral", {"-dir", "-path:" + relative}, Tree.Environment, Tree.Home))
      << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Restore files from backup");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  // Restore (Alt+R): Yes to making the destination (the default answer), then the result box.
  ASSERT_TRUE(session.Keys(window, {"alt+r"})) << session.Error().toStdString();
  for (const char *answer : {"make the destination", "the result"}) {
    const quint32 dialog = session.WaitForDialog(window);
    ASSERT_NE(dialog, 0u) << answer << session.ProgramOutput().toStdString();
    ASSERT_TRUE(session.Keys(dialog, {"Return"})) << session.Error().toStdString();
    ASSERT_TRUE(session.WaitUntilHidden(dialog)) << answer;
  }
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();

  for (const QByteArray &file : files)
    EXPECT_EQ(ReadBytes(restored + '/' + file), "content of " + file)
        << QByteArray(restored + '/' + file).toStdString();
  // The settings written on closing, where they were read: the folder restored from.
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(NameFromNative(settings));
  EXPECT_EQ(NativeFileName(TextFromIniLine(ini.ReadString("Config", "Source", QString()))), backup);
  const QByteArray log = ReadBytes(Tree.Config + "/Quillory6/Mendral.log");
  EXPECT_TRUE(log.contains("5 of 5 files restored (No errors)")) << log.toStdString();
}

// Zelvane's unattended backup of a profile, as a scheduled task runs it ("work /force"):
// Thunderbird's profiles.ini below the home as Debian's Thunderbird keeps it, naming the profile
// by the bytes of a folder whose name is Latin-1 and \xff and that holds files of such names and
// line breaks; the backup folder of the settings (in the configuration folder) is Latin-1 and
// \xff. Quillory gets the task file, which names the profile's folder and the backup folder by
// their bytes; the backup's record lies in the backup folder. A backup folder with a line break,
// which a line of Quillory's task file cannot name, fails the run with the reason in its log in
// the settings folder, before Quillory is started.
void ZelvaneBacksUpAProfile(ByteTree &Tree)
{
  ASSERT_TRUE(Tree.RegisterQuillory());
  const QByteArray tb = Tree.Home + "/.thunderbird";
  const QByteArray profile = Tree.Home + "/Mail \xe9\xff/x7kq.work";
  const QList<QByteArray> files = {"/prefs.js", "/caf\xe9.msf", "/\xff\nInbox",
                                   "/Mail/Local Folders/Fr\xc3\xbch\n\xe9"};
  for (const QByteArray &file : files) {
    ASSERT_TRUE(MakeFolders((profile + file).left((profile + file).lastIndexOf('/'))));
    ASSERT_TRUE(WriteBytes(profile + file, "mail " + file));
  }
  ASSERT_TRUE(MakeFolders(tb + "/Profiles/a1b2.default-release"));
  ASSERT_TRUE(WriteBytes(tb + "/Profiles/a1b2.default-release/prefs.js", "// prefs\n"));
  const QByteArray profiles =
      "[Install4F96D1932A9F858E]\nDefault=Profiles/a1b2.default-release\n"
      "Locked=1\n\n"
      "[Profile0]\nName=default-release\nIsRelative=1\n"
      "Path=Profiles/a1b2.default-release\nDefault=1\n\n"
      "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
      "[Profile1]\nName=work\nIsRelative=0\nPath=";
  ASSERT_TRUE(WriteBytes(tb + "/profiles.ini", profiles + profile + "\n"));
  ASSERT_TRUE(WriteBytes(tb + "/installs.ini",
                         "[4F96D1932A9F858E]\nDefault=Profiles/a1b2.default-release\nLocked=1\n"));
  const QByteArray settings = Tree.Config + "/Quillory6";
  const QByteArray backup = Tree.Home + "/Sicherung \xe9\xff";
  ASSERT_TRUE(MakeFolders(settings));
  const auto backUpTo = [&](const QByteArray &Folder) {
    TUnicodeIniFile ini =
        TUnicodeIniFile::CreateForWrite(NameFromNative(settings + "/Zelvane.ini"), true);
    // As Zelvane writes a folder in its settings: escaped onto one line.
    ini.WriteString("Config", "BackupDirectory", TextToIniLine(NameFromNative(Folder)));
    ini.UpdateFile();
  };
  backUpTo(backup);
  QByteArray output;
  EXPECT_EQ(Tree.Run("zelvane", {"work", "/force"}, &output), 0) << output.toStdString();
  const QList<QByteArray> args = Tree.QuilloryArguments();
  ASSERT_FALSE(args.isEmpty()) << output.toStdString();
  // The task file, in the task folder below the home, by its bytes.
  const QByteArray task = args[0];
  EXPECT_TRUE(task.startsWith(Tree.Home + "/") && task.endsWith("/tb-work.buj"))
      << task.toStdString();
  ASSERT_EQ(::access(task.constData(), R_OK), 0) << task.toStdString();
  const TUnicodeIniFile taskIni = TUnicodeIniFile::CreateForRead(NameFromNative(task));
  EXPECT_EQ(NativeFileName(taskIni.ReadString("Global", "Destination", "")).toStdString(),
            backup.toStdString());
  QByteArray source = NativeFileName(taskIni.ReadString("Dir000", "Source", ""));
  while (source.endsWith('/'))
    source.chop(1);
  EXPECT_EQ(source.toStdString(), profile.toStdString());
  // The record of where the mail came from, in the backup folder.
  const TUnicodeIniFile record =
      TUnicodeIniFile::CreateForRead(NameFromNative(backup + "/bu-profiles.ini"));
  QByteArray recorded = NativeFileName(TextFromIniLine(record.ReadString("work", "Path", "")));
  while (recorded.endsWith('/'))
    recorded.chop(1);
  EXPECT_EQ(recorded.toStdString(), profile.toStdString());
  // A backup folder with a line break: the run fails before Quillory, its log says why.
  ASSERT_EQ(::unlink(Tree.Record.constData()), 0);
  backUpTo(Tree.Home + "/Sicherung\n\xe9");
  EXPECT_EQ(Tree.Run("zelvane", {"work", "/force"}, &output), 1) << output.toStdString();
  EXPECT_EQ(::access(Tree.Record.constData(), F_OK), -1) << "Quillory was started";
  EXPECT_EQ(::access((Tree.Home + "/Sicherung").constData(), F_OK), -1);
  const QByteArray log = ReadBytes(settings + "/Zelvane.log");
  EXPECT_TRUE(log.contains("line break")) << output.toStdString();
  // Each name as the log writes every name: readable, its bytes escaped.
  EXPECT_TRUE(log.contains("Error saving task \"" + ReadableName(NameFromNative(task)).toUtf8()))
      << log.toStdString();
  // The profile is as it was.
  for (const QByteArray &file : files)
    EXPECT_EQ(ReadBytes(profile + file), "mail " + file);
}

}  // namespace

TEST(EndToEnd, EveryProgramKeepsTheBytesOfEveryName)
{
  const struct {
    const char *Program;
    std::function<void(ByteTree &)> Run;
  } rows[] = {
      {"mendral", MendralRestoresTheFolderCopy},
      {"trovik", TrovikRunsItsGroup},
      {"kavrin", KavrinKeepsItsWatch},
      {"pholix", PholixBacksUpItsDevice},
      {"zelvane", ZelvaneBacksUpAProfile},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Program);
    ByteTree tree;
    row.Run(tree);
    // Nothing went to a look-alike of a name.
    const QList<QByteArray> lookAlikes = LookAlikeNames(tree.Base);
    EXPECT_TRUE(lookAlikes.isEmpty()) << QByteArray(lookAlikes.join('\n')).toStdString();
  }
}
