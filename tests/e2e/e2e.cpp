/*
 * Runs a built program of the family in a private home on a private X desktop and drives it as a
 * user would, through xdotool and xprop started as separate processes. The constructor builds one
 * environment from the test's own, stripped of its QY_*, display and locale variables and with the
 * XDG folders moved below the temporary home; Start, RunAgain and the X tools pass it through the
 * desktop's environment, while StartAsScheduler and StartBytes replace it. Window queries go
 * through SearchVisible and are polled by WaitFor under one deadline, and each wait stops as soon
 * as the program ends. A failing call leaves its reason in FError for Error(). Beside the session,
 * free helpers notice a file being opened through inotify, find a process's inotify watch on a
 * folder through /proc, and write a backup task with Kavrin settings for a watched folder.
 */
#include "e2e.h"

#include "core/inifile.h"
#include "core/quillory.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program and its windows come slowly on a busy machine: a generous deadline that only ends
// a run that would hang.
constexpr int kDeadline = 120000;

// The build's bin folder, fixed when this file is compiled; Start, StartBytes and RunAgain join a
// program's name to it.
QString BinDir() { return QStringLiteral(QY_BIN_DIR); }

}  // namespace

E2eSession::E2eSession() : FEnv(QProcessEnvironment::systemEnvironment())
{
  // An invalid temporary home fails the test, but construction still goes on.
  EXPECT_TRUE(FHome.isValid());
  // Drops every QY_* variable the test inherited, so only those set below or by the test reach the
  // program.
  for (const QString &name : FEnv.keys())
    if (name.startsWith(QLatin1String("QY_")))
      FEnv.remove(name);
  // The test's own display and platform choice never reach the program, and LC_ALL or LANGUAGE
  // would override the LANG set next.
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "SESSION_MANAGER", "LANGUAGE", "LC_ALL"})
    FEnv.remove(QLatin1String(name));
  FEnv.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  // No session bus: a bus the program cannot reach, so nothing of the test's desktop answers
  // it and none is started for it.
  FEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
              QStringLiteral("unix:path=") + Home() + QStringLiteral("/no-session-bus"));
  // Each variable and its folder below Home(); the empty folder makes HOME the temporary home
  // itself.
  const struct {
    const char *Variable, *Folder;
  } folders[] = {{"HOME", ""},
                 {"XDG_CONFIG_HOME", "/.config"},
                 {"XDG_DATA_HOME", "/.local/share"},
                 {"XDG_CACHE_HOME", "/.cache"},
                 {"XDG_STATE_HOME", "/.local/state"},
                 {"XDG_RUNTIME_DIR", "/runtime"},
                 {"TMPDIR", "/tmp"}};
  // Each folder is created before its variable names it.
  for (const auto &folder : folders) {
    const QString path = Home() + QLatin1String(folder.Folder);
    QDir().mkpath(path);
    FEnv.insert(QLatin1String(folder.Variable), path);
  }
  // Owner-only rights, as the XDG rules demand of a runtime folder (0700); the temporary folder
  // gets the same.
  for (const char *privateFolder : {"/runtime", "/tmp"})
    QFile::setPermissions(Home() + QLatin1String(privateFolder),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  FEnv.insert(QStringLiteral("QY_TASK_BACKEND"), QStringLiteral("none"));
  // The start-up line the harness waits for (WaitForMainWindow).
  FEnv.insert(QStringLiteral("QY_ANNOUNCE_STARTUP"), QStringLiteral("1"));
  // Standard input from the null device, so the program never waits on a read; output and errors
  // go to one log that ProgramOutput reads back.
  FProgram.setStandardInputFile(QProcess::nullDevice());
  FProgram.setProcessChannelMode(QProcess::MergedChannels);
  FProgram.setStandardOutputFile(Home() + QStringLiteral("/program-output.log"));
}

E2eSession::~E2eSession()
{
  // Killed and reaped while FHome still exists: the body runs before the members are destroyed, so
  // the temporary home is removed only after the program has ended.
  if (Running()) {
    FProgram.kill();
    FProgram.waitForFinished();
  }
}

QString E2eSession::MissingTool()
{
  // The desktop's own tools are checked first, then the two X tools; the first missing name is
  // returned.
  if (const QString missing = PrivateDesktop::MissingTool(true); !missing.isEmpty())
    return missing;
  for (const QString tool : {QStringLiteral("xdotool"), QStringLiteral("xprop")})
    if (!HaveTool(tool))
      return tool;
  return QString();
}

bool E2eSession::StartDesktop()
{
  // The window manager starts only once the server has come up, since && stops at the first
  // failure.
  const bool ok =
      FDesktop.StartServer(QStringLiteral("1280x1024x24")) && FDesktop.StartManager(FEnv);
  if (!ok)
    FError = FDesktop.Error();
  return ok;
}

bool E2eSession::RegisterQuilloryStandIn()
{
  // QY_STANDIN_RECORD names the same file that QuilloryArguments reads, and it is set only after
  // the registration succeeded.
  if (!RegisterQuillory(SupportFile(QStringLiteral("quillory-standin.sh"))))
    return false;
  FEnv.insert(QStringLiteral("QY_STANDIN_RECORD"), Home() + QStringLiteral("/quillory-args.txt"));
  return true;
}

bool E2eSession::RegisterQuillory(const QString &Program)
{
  // The store the program reads: the one below its configuration folder.
  const ScopedEnv store(
      "QY_REGISTRY_DIR",
      QFile::encodeName(ConfigHome() + QStringLiteral("/QuilloryCompanions/registry")));
  // The store path is set in the test's own process while the ScopedEnv lives, so this write lands
  // below the private home; a nonzero result is an error code, reported with its number.
  if (const uint32_t error = platform::RegWriteString(platform::RegRoot::LocalMachine,
                                                      QLatin1String(QuilloryRegistryKey),
                                                      QStringLiteral("Program"), Program)) {
    FError = QStringLiteral("the registry store was not written (%1)").arg(error);
    return false;
  }
  return true;
}

QString E2eSession::WriteQuilloryStandIn(int ExitCode, bool Hold)
{
  // The home's path holds no quote: the test made it.
  const QString script = Home() + QStringLiteral("/quillory-standin");
  // The script writes its physical working folder (pwd -P) and then each argument on a line of its
  // own, the layout QuilloryArguments parses.
  QString text = QStringLiteral(
                     "#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                     "done; } > '%1/quillory-args.txt'\n")
                     .arg(Home());
  // exec keeps the shell's process id, so the id written as $$ is that of the sleeping process,
  // and the exit line below is reached only if exec fails.
  if (Hold)
    text += QStringLiteral("echo $$ > '%1/quillory.pid'\nexec sleep 600\n").arg(Home());
  // WriteQuilloryStandIn(3) gives a script ending in "exit 3".
  text += QStringLiteral("exit %1\n").arg(ExitCode);
  WriteFileBytes(script, text.toUtf8());
  QFile::setPermissions(script,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return script;
}

qint64 E2eSession::QuilloryPid() const
{
  // A missing file reads as empty text, and toLongLong gives 0 for empty or non-numeric text.
  return QString::fromUtf8(ReadWholeFile(Home() + QStringLiteral("/quillory.pid")))
      .trimmed()
      .toLongLong();
}

bool E2eSession::StartAsScheduler(const QString &Program, const QStringList &Args,
                                  const QStringList &Extra)
{
  // A fresh, empty environment: neither FEnv nor the desktop is passed on.
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), Home());
  env.insert(QStringLiteral("LOGNAME"), qEnvironmentVariable("LOGNAME", QStringLiteral("user")));
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
  // Split at the first '=': "A=b=c" gives A with the value "b=c", and an entry without '=' gives
  // an empty value.
  for (const QString &variable : Extra)
    env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
  FProgram.setProcessEnvironment(env);
  FProgram.setWorkingDirectory(Home());
  // Only the file name is kept, since WaitForMainWindow builds the start-up line's pattern from
  // FName.
  FName = QFileInfo(Program).fileName();
  FProgram.start(Program, Args);
  if (!FProgram.waitForStarted()) {
    FError = Program + QStringLiteral(" did not start: ") + FProgram.errorString();
    return false;
  }
  return true;
}

bool E2eSession::SendSignal(int Signal)
{
  // Running is checked first because a program that is not running has process id 0, and kill(0,
  // ...) would signal the test's whole process group.
  return Running() && ::kill(pid_t(ProcessId()), Signal) == 0;
}

QStringList E2eSession::QuilloryArguments() const
{
  // The stand-in's working folder, then its arguments, a line each.
  const QByteArray record = ReadWholeFile(Home() + QStringLiteral("/quillory-args.txt"));
  // mid(1) drops the working-folder line; because SkipEmptyParts is used, an empty argument leaves
  // no entry.
  return QString::fromUtf8(record).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
}

void E2eSession::ClearQuilloryArguments()
{
  QFile::remove(Home() + QStringLiteral("/quillory-args.txt"));
}

bool E2eSession::Start(const QString &Name, const QStringList &Args)
{
  // The environment is taken at each start, so variables a test added to Environment() beforehand
  // reach the program.
  FProgram.setProcessEnvironment(FDesktop.Environment(FEnv));
  FProgram.setWorkingDirectory(Home());
  FName = Name;
  FProgram.start(BinDir() + QLatin1Char('/') + Name, Args);
  if (!FProgram.waitForStarted()) {
    FError = Name + QStringLiteral(" did not start: ") + FProgram.errorString();
    return false;
  }
  return true;
}

bool E2eSession::StartBytes(const QString &Name, const QList<QByteArray> &Args,
                            const QList<QByteArray> &Environment, const QByteArray &WorkDir)
{
  // The process starts as Start starts it (standard handles, the watch on its end), and just
  // before its own execve replaces its image by the program with the bytes given. Everything
  // the child uses is made here: it may allocate nothing.
  const QString program = BinDir() + QLatin1Char('/') + Name;
  // Shared pointers keep the byte arrays and pointer vectors alive inside the modifier, which
  // QProcess keeps and calls in the child.
  auto argBytes = std::make_shared<std::vector<QByteArray>>();
  argBytes->push_back(QFile::encodeName(program));
  argBytes->insert(argBytes->end(), Args.begin(), Args.end());
  auto envBytes = std::make_shared<std::vector<QByteArray>>(Environment.begin(), Environment.end());
  auto argv = std::make_shared<std::vector<char *>>();
  auto envp = std::make_shared<std::vector<char *>>();
  // Non-const data() detaches each array here in the parent, and the pointers are taken only after
  // the vector is complete, so none of them moves afterwards.
  for (QByteArray &arg : *argBytes)
    argv->push_back(arg.data());
  // execve needs argv and envp to end with a null pointer.
  argv->push_back(nullptr);
  for (QByteArray &variable : *envBytes)
    envp->push_back(variable.data());
  envp->push_back(nullptr);
  const QByteArray workDir = WorkDir;
  // Runs in the forked child before QProcess's own exec. If chdir or execve fails, _exit(127) ends
  // the copy without running atexit handlers, and 127 is the code a shell gives for a command it
  // could not run.
  FProgram.setChildProcessModifier([argBytes, envBytes, argv, envp, workDir] {
    if (::chdir(workDir.constData()) == 0)
      ::execve(argv->front(), argv->data(), envp->data());
    ::_exit(127);
  });
  FName = Name;
  // The path and empty arguments given here are never executed when the modifier's execve
  // succeeds; QProcess still watches the same process id.
  FProgram.start(program, {});
  const bool started = FProgram.waitForStarted();
  // The modifier is cleared so that a later Start on this QProcess does not run it again.
  FProgram.setChildProcessModifier({});
  if (!started)
    FError = Name + QStringLiteral(" did not start: ") + FProgram.errorString();
  return started;
}

QList<qint64> E2eSession::ChildProcesses() const
{
  QList<qint64> children;
  const qint64 parent = ProcessId();
  // No process yet, or one that has ended: the id is 0 and no scan is done.
  if (parent <= 0)
    return children;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number)
      continue;
    // "PID (name) STATE PPID ...": the name may hold blanks and parentheses.
    const QByteArray stat = ReadWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // For the text " S 1234 ..." after the last ')', split gives "", "S", "1234", so fields[2] is
    // the parent id. A process that vanished reads as empty and yields a single field, so it is
    // skipped.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).split(' ');
    if (fields.size() > 2 && fields[2].toLongLong() == parent)
      children << pid;
  }
  return children;
}

bool E2eSession::XTool(const QString &Tool, const QStringList &Args, QByteArray *Out,
                       QByteArray *Err)
{
  QProcess tool;
  // Each tool runs on the private desktop through the same environment as the program, with
  // nothing on its input.
  tool.setProcessEnvironment(FDesktop.Environment(FEnv));
  tool.setStandardInputFile(QProcess::nullDevice());
  tool.start(FindTool(Tool), Args);
  // Events keep being processed while the tool runs; at the deadline the tool is killed and reaped
  // before the call returns false.
  ProcessEventsUntil([&] { return tool.state() == QProcess::NotRunning; }, kDeadline);
  if (tool.state() != QProcess::NotRunning) {
    FError = QStringLiteral("%1 %2: gave up (it did not answer)")
                 .arg(Tool, Args.join(QLatin1Char(' ')));
    tool.kill();
    tool.waitForFinished();
    return false;
  }
  // Output is read even when the tool failed, so SearchVisible can tell an empty search apart from
  // an X error.
  if (Out)
    *Out = tool.readAllStandardOutput();
  if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
    const QByteArray err = tool.readAllStandardError();
    if (Err)
      *Err = err;
    FError = QStringLiteral("%1 %2: %3")
                 .arg(Tool, Args.join(QLatin1Char(' ')), QString::fromLocal8Bit(err));
    return false;
  }
  return true;
}

std::optional<QList<quint32>> E2eSession::SearchVisible(const QStringList &Criteria)
{
  // xdotool exits with 1 and says nothing when it finds none. A window that goes away while it
  // searches stops it with an X error (BadWindow): then nothing is known yet.
  QByteArray out, err;
  QList<quint32> windows;
  if (!Xdotool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + Criteria,
               &out, &err))
    return err.trimmed().isEmpty() ? std::optional(windows) : std::nullopt;
  // One decimal id per line; blank or non-numeric lines give 0 and are skipped.
  for (const QByteArray &line : out.split('\n'))
    if (const quint32 id = line.trimmed().toUInt())
      windows << id;
  return windows;
}

quint32 E2eSession::WaitForWindow(const QString &Pattern)
{
  quint32 window = 0;
  WaitFor([&] {
    const std::optional<QList<quint32>> found = SearchVisible({QStringLiteral("--name"), Pattern});
    // The first window the search lists wins; window stays 0 when WaitFor gives up.
    if (found && !found->isEmpty())
      window = found->first();
    return window != 0;
  });
  if (!window)
    FError = QStringLiteral("no window \"%1\" came").arg(Pattern);
  return window;
}

quint32 E2eSession::WaitForMainWindow(const QString &Pattern)
{
  // The name is escaped so its dots count literally, and the multiline option lets ^ and $ match
  // each line: for FName "kavrin" it matches "kavrin: window 0x1a shown". The whole output is read
  // again in each round.
  const QRegularExpression startup(
      QStringLiteral("^%1: window 0x[0-9a-f]+ shown$").arg(QRegularExpression::escape(FName)),
      QRegularExpression::MultilineOption);
  if (!WaitFor([&] { return startup.match(ProgramOutput()).hasMatch(); })) {
    FError = FName + QStringLiteral(" gave no start-up line");
    return 0;
  }
  return WaitForWindow(Pattern);
}

std::optional<QList<quint32>> E2eSession::VisibleWindows()
{
  // Searches by the program's process id, so windows of the window manager or of other programs
  // are never listed.
  return SearchVisible({QStringLiteral("--pid"), QString::number(ProcessId())});
}

bool E2eSession::IsModal(quint32 Window)
{
  // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MODAL, ..."
  QByteArray out;
  // A failing xprop counts as not modal.
  return XTool(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(Window), QStringLiteral("_NET_WM_STATE")},
               &out) &&
         out.contains("_NET_WM_STATE_MODAL");
}

quint32 E2eSession::WaitForDialog(quint32 Main)
{
  quint32 dialog = 0;
  WaitFor([&] {
    // Every visible window is asked through xprop in each round, and the last modal one other than
    // Main wins.
    for (const quint32 id : VisibleWindows().value_or(QList<quint32>()))
      if (id != Main && IsModal(id))
        dialog = id;
    return dialog != 0;
  });
  return dialog;
}

bool E2eSession::WaitUntilHidden(quint32 Window)
{
  return WaitFor([&] {
    const std::optional<QList<quint32>> windows = VisibleWindows();
    // A failed search counts as still visible.
    return windows && !windows->contains(Window);
  });
}

bool E2eSession::WaitUntilAlone(quint32 Main)
{
  QElapsedTimer alone;
  return WaitFor([&] {
    const std::optional<QList<quint32>> windows = VisibleWindows();
    if (!windows)
      return false;
    // Any other window restarts the count. A failed search returns false without resetting it, so
    // the count goes on across that round.
    if (std::any_of(windows->begin(), windows->end(), [&](quint32 Id) { return Id != Main; })) {
      alone.invalidate();
      return false;
    }
    if (!alone.isValid())
      alone.start();
    // If a status window goes at 0.3 s and none comes back, the condition first holds at about 1.3
    // s.
    return alone.elapsed() >= 1000;
  });
}

bool E2eSession::Activate(quint32 Window)
{
  // --sync waits until the window is active, so the keys or clicks that follow reach it.
  return Xdotool(
      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(Window)});
}

ToolResult E2eSession::RunAgain(const QString &Name, const QStringList &Args)
{
  ToolRun how;
  how.Environment = FDesktop.Environment(FEnv);
  how.WorkDir = Home();
  // Runs to its end in the home folder with the same desktop environment, while the first instance
  // goes on running.
  return RunProgram(BinDir() + QLatin1Char('/') + Name, Args, how);
}

bool E2eSession::Minimize(quint32 Window)
{
  return Xdotool({QStringLiteral("windowminimize"), QString::number(Window)});
}

bool E2eSession::Keys(quint32 Window, const QStringList &Keys)
{
  // --clearmodifiers releases modifiers still held down while the keys are sent.
  return Activate(Window) &&
         Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + Keys);
}

bool E2eSession::Type(quint32 Window, const QString &Text)
{
  return Activate(Window) &&
         Xdotool({QStringLiteral("type"), QStringLiteral("--clearmodifiers"), Text});
}

bool E2eSession::Click(quint32 Window, int X, int Y)
{
  const QString id = QString::number(Window);
  QByteArray shell;
  if (!Activate(Window) ||
      !Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, &shell))
    return false;
  // WIDTH=980 and HEIGHT=700 among the lines
  const QRegularExpression size(QStringLiteral("^WIDTH=(\\d+)\\s+HEIGHT=(\\d+)$"),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = size.match(QString::fromLatin1(shell));
  if (!m.hasMatch()) {
    FError = QStringLiteral("no size of window ") + id;
    return false;
  }
  // With a width of 980, X = -20 clicks at x = 960.
  const int x = X < 0 ? m.captured(1).toInt() + X : X;
  const int y = Y < 0 ? m.captured(2).toInt() + Y : Y;
  // The coordinates are relative to the window, and button 1 is the left button.
  return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(x),
                  QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

bool E2eSession::FillField(quint32 Window, int X, int Y, const QString &Text)
{
  // ctrl+a selects the field's text, so the typed Text replaces it.
  return Click(Window, X, Y) && Keys(Window, {QStringLiteral("ctrl+a")}) && Type(Window, Text);
}

int E2eSession::CloseAndWait(quint32 Window)
{
  const int code = Keys(Window, {QStringLiteral("alt+F4")}) ? WaitForEnd() : -1;
  if (code == -1 && Running()) {
    // What stood in the way: the program's windows as they are now.
    const QString why = FError;
    QStringList shown;
    for (const quint32 id : VisibleWindows().value_or(QList<quint32>())) {
      QByteArray name;
      // If this fails, the window is still listed, with an empty name.
      Xdotool({QStringLiteral("getwindowname"), QString::number(id)}, &name);
      shown << QStringLiteral("%1 \"%2\"%3")
                   .arg(QString::number(id), QString::fromUtf8(name.trimmed()),
                        IsModal(id) ? QStringLiteral(" (modal)") : QString());
    }
    FError = why + QStringLiteral("; its windows: ") + shown.join(QStringLiteral(", "));
  }
  return code;
}

int E2eSession::WaitForEnd()
{
  if (!ProcessEventsUntil([&] { return !Running(); }, kDeadline)) {
    FError = QStringLiteral("the program did not end");
    return -1;
  }
  // A crash, or a signal that ended the program, gives -1 just as the deadline does.
  return FProgram.exitStatus() == QProcess::NormalExit ? FProgram.exitCode() : -1;
}

bool E2eSession::WaitFor(const std::function<bool()> &Condition)
{
  // Condition is asked once per round: what it looks at on the desktop may change between two
  // asks, and a search can fail while windows come and go.
  bool met = false;
  // Condition is asked before Running, so a condition that holds at the moment the program ends
  // still counts.
  ProcessEventsUntil([&] { return (met = Condition()) || !Running(); }, kDeadline);
  return met;
}

QString E2eSession::ProgramOutput() const
{
  QFile output(Home() + QStringLiteral("/program-output.log"));
  QString text;
  if (output.open(QIODevice::ReadOnly))
    text = QString::fromLocal8Bit(output.readAll());
  // The whole log is read again on each call, and the desktop's messages are appended after it.
  return text + FDesktop.Messages();
}

// Non-blocking, so Opened never waits. If the watch cannot be added, the descriptor is closed and
// Ok() reports false.
FileOpenWatch::FileOpenWatch(const QString &File) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
  if (FFd >= 0 && inotify_add_watch(FFd, QFile::encodeName(File).constData(), IN_OPEN) < 0) {
    close(FFd);
    FFd = -1;
  }
}

FileOpenWatch::~FileOpenWatch()
{
  if (FFd >= 0)
    close(FFd);
}

bool FileOpenWatch::Opened()
{
  alignas(inotify_event) char buffer[4096];
  // Stops once an open was seen. Otherwise every pending event is drained; a non-blocking read
  // with nothing pending returns -1 and ends the loop.
  while (!FOpened && FFd >= 0) {
    const ssize_t size = read(FFd, buffer, sizeof buffer);
    if (size <= 0)
      break;
    for (ssize_t at = 0; at < size;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      FOpened = FOpened || (event->mask & IN_OPEN);
      // Each record is an inotify_event header followed by len bytes of name, so the next record
      // starts after both.
      at += ssize_t(sizeof(inotify_event)) + event->len;
    }
  }
  return FOpened;
}

QString SetUpWatchedFolder(E2eSession &Session)
{
  const QString watched = Session.Home() + "/watched";
  const QString dest = Session.Home() + "/backup";
  WriteFileBytes(watched + "/notes.txt", "first\n");
  QDir().mkpath(dest);
  const QString task = Session.Home() + "/Quillory/watched.buj";
  QDir().mkpath(QFileInfo(task).path());
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
    ini.WriteString("Global", "Destination", dest);
    ini.WriteString("Global", "DestMode", "1");
    ini.WriteInteger("Global", "DirCount", 1);
    ini.WriteString("Dir000", "Source", watched);
    ini.WriteString("Dir000", "BackupMode", "1");
    ini.UpdateFile();
  }
  TMonitorModel model;
  model.AddTask(task, watched);
  TKavrinConfig config;
  // The settings file is written with a 5 s interval and logging on, next to the task list held in
  // the model.
  config.Interval = 5;
  config.WriteLog = true;
  QDir().mkpath(Session.ConfigHome() + "/Quillory6");
  SaveKavrinSettings(Session.ConfigHome() + "/Quillory6/Kavrin.ini", config, model);
  return watched;
}

bool WatchesFolder(qint64 Pid, const QString &Folder)
{
  struct stat folder = {};
  if (stat(QFile::encodeName(Folder).constData(), &folder) != 0)
    return false;
  // The inode in hexadecimal is framed by spaces, as fdinfo's inotify lines show it: inode 4660
  // gives " ino:1234 ", which a longer inode such as 12345 cannot match.
  const QString inode = QStringLiteral(" ino:%1 ").arg(qulonglong(folder.st_ino), 0, 16);
  const QString fdinfo = QStringLiteral("/proc/%1/fdinfo").arg(Pid);
  for (const QString &fd : QDir(fdinfo).entryList(QDir::Files))
    if (QString::fromLatin1(ReadWholeFile(fdinfo + u'/' + fd)).contains(inode))
      return true;
  return false;
}
