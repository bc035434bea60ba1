// A program of the family as a user meets it: started from the build's bin folder on a private X
// server with a window manager, with its settings, data, temporary files and task store in a
// private home, driven with keys through xdotool, closed as a user closes it (Alt+F4, which the
// window manager turns into a close request). Every wait waits for a condition (a window, the
// program's end, a file) under a generous deadline that only ends a run that would hang.
#pragma once

#include "support/xvfb.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

class E2eSession {
 public:
  E2eSession();
  ~E2eSession();
  E2eSession(const E2eSession &) = delete;
  E2eSession &operator=(const E2eSession &) = delete;

  // The tools a session needs (Xvfb, openbox, xdotool); empty when all are there, else the name
  // of the first missing one.
  static QString MissingTool();
  // Starts the X server and the window manager; false when they did not come up (Error()).
  bool StartDesktop();

  // The private home and its folders: HOME, XDG_CONFIG_HOME (Home()/.config), XDG_DATA_HOME,
  // XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR all lie below it.
  QString Home() const { return FHome.path(); }
  QString ConfigHome() const { return Home() + QStringLiteral("/.config"); }
  // The program's environment: the test's without the QY_* variables and the session bus, the
  // private folders above, no scheduler of the system (QY_TASK_BACKEND=none), the C locale.
  // A test adds the variables its program reads (QY_DEVICE_DIRS, ...) before Start.
  QProcessEnvironment &Environment() { return FEnv; }

  // Registers the stand-in for Quillory (tests/support/quillory-standin.sh) as Quillory's program
  // in the private registry store, recording its arguments in the private home; false when the
  // store could not be written (Error()).
  bool RegisterQuilloryStandIn();
  // Registers Program as Quillory's program in the private registry store; false when the store
  // could not be written (Error()).
  bool RegisterQuillory(const QString &Program);
  // A stand-in for Quillory that needs no environment (a scheduler gives a job almost none): a
  // script in the private home that records as the stand-in does (QuilloryArguments) and ends
  // with ExitCode, or with Hold writes its process id (QuilloryPid) and waits until it is ended.
  QString WriteQuilloryStandIn(int ExitCode, bool Hold = false);
  // The process id the holding stand-in wrote; 0 before it ran.
  qint64 QuilloryPid() const;
  // The arguments the stand-in got at its last run, without its own name; empty when it did not
  // run.
  QStringList QuilloryArguments() const;
  // Forgets them, before another run.
  void ClearQuilloryArguments();

  // Starts the program Name (bin/Name of the build) with Args; false when it did not start.
  bool Start(const QString &Name, const QStringList &Args = {});
  // Starts the program Name (bin/Name of the build) by execve with Args and exactly the variables
  // Environment ("NAME=value"), all as their bytes, in the folder WorkDir: a name that is not
  // UTF-8 reaches it unchanged, where Start's text arguments and environment would decode it.
  // For a window on the private desktop Environment names DISPLAY (Display()), and
  // QY_ANNOUNCE_STARTUP=1 for WaitForMainWindow. False when it did not start.
  bool StartBytes(const QString &Name, const QList<QByteArray> &Args,
                  const QList<QByteArray> &Environment, const QByteArray &WorkDir);
  // Starts Program with Args as a scheduler does (cron, a systemd timer): in the home folder with
  // only HOME, LOGNAME, PATH=/usr/bin:/bin and SHELL=/bin/sh, no display, standard input from
  // /dev/null. A cron line runs as Program /bin/sh with "-c" and the line. Extra adds
  // variables ("NAME=value") that a test's stand-ins need (a folder device).
  bool StartAsScheduler(const QString &Program, const QStringList &Args,
                        const QStringList &Extra = {});
  // Sends Signal to the program; false when it does not run.
  bool SendSignal(int Signal);
  bool Running() const { return FProgram.state() != QProcess::NotRunning; }
  qint64 ProcessId() const { return FProgram.processId(); }
  // The processes the program started that have not been waited for (zombies included): empty
  // once a program it ran has ended and been reaped.
  QList<qint64> ChildProcesses() const;
  // Waits for the program's start-up line ("name: window 0x... shown": its start-up work is
  // done) and then for its visible window whose title matches Pattern; its id, 0 when none came.
  quint32 WaitForMainWindow(const QString &Pattern);
  // Waits for a visible window whose title matches Pattern (a regular expression, as
  // `xdotool search --name` takes it); its id, 0 when none came before the program ended or
  // the deadline passed.
  quint32 WaitForWindow(const QString &Pattern);
  // Waits for a visible modal window of the program other than Main (a dialog that waits for
  // an answer; dialogs of some programs carry the main window's title); its id, 0 when none
  // came. A window that only shows progress (a status window) is passed over: it may come and
  // go at any time.
  quint32 WaitForDialog(quint32 Main);
  // Waits until Window is no longer visible (a dialog took its answer); false when it stays.
  bool WaitUntilHidden(quint32 Window);
  // Waits until Main is the program's only visible window and stays so for a second (a status
  // window the program shows while it reads closed itself; it may come a moment after the dialog
  // before it went); false when another window stays.
  bool WaitUntilAlone(quint32 Main);
  // Another start of the program Name while the first runs (the same desktop, home and
  // environment), waited for to its end.
  ToolResult RunAgain(const QString &Name, const QStringList &Args);
  // Minimises Window as its title bar's button does.
  bool Minimize(quint32 Window);
  // Activates Window and presses Keys one after the other (xdotool key names: "Tab",
  // "Return", "alt+F4", "ctrl+a"); false when xdotool failed.
  bool Keys(quint32 Window, const QStringList &Keys);
  // Activates Window and types Text into the widget that has the focus.
  bool Type(quint32 Window, const QString &Text);
  // Activates Window and clicks at X, Y in it; a negative X or Y counts from its right or bottom
  // edge (a control anchored there keeps its place when the window's size changes).
  bool Click(quint32 Window, int X, int Y);
  // Clicks into the text field at X, Y (as Click) and replaces its text by Text.
  bool FillField(quint32 Window, int X, int Y, const QString &Text);
  // Closes Window as a user does (Alt+F4) and waits for the program to end; its exit code, -1
  // when it crashed or did not end.
  int CloseAndWait(quint32 Window);
  // Waits for the program's end (after it closed itself); its exit code, -1 as above.
  int WaitForEnd();
  // Waits until Condition holds while the program runs; false when it ended first or the
  // deadline passed.
  bool WaitFor(const std::function<bool()> &Condition);

  // What the program wrote to standard output and standard error, and what the desktop wrote.
  QString ProgramOutput() const;
  QString Error() const { return FError; }
  // The private X server (":N").
  QByteArray Display() const { return FDesktop.Display(); }

 private:
  // Runs an X tool (xdotool, xprop) on the private desktop; false when it failed (Err: what it
  // wrote to standard error then).
  bool XTool(const QString &Tool, const QStringList &Args, QByteArray *Out = nullptr,
             QByteArray *Err = nullptr);
  bool Xdotool(const QStringList &Args, QByteArray *Out = nullptr, QByteArray *Err = nullptr)
  {
    return XTool(QStringLiteral("xdotool"), Args, Out, Err);
  }
  // The visible windows that xdotool's search Criteria find; nothing when the search failed.
  std::optional<QList<quint32>> SearchVisible(const QStringList &Criteria);
  // Whether Window has the window manager's modal state.
  bool IsModal(quint32 Window);
  bool Activate(quint32 Window);
  // The program's visible windows; nothing when the search failed.
  std::optional<QList<quint32>> VisibleWindows();

  QTemporaryDir FHome;
  QProcessEnvironment FEnv;
  PrivateDesktop FDesktop;
  QProcess FProgram;
  QString FName;
  QString FError;
};

// Notices that a file is opened (by any process; inotify), from the watch's creation on: a
// condition a test waits for when the program gives no other sign, e.g. that it has begun the
// start-up work that reads a task file.
class FileOpenWatch {
 public:
  explicit FileOpenWatch(const QString &File);
  ~FileOpenWatch();
  FileOpenWatch(const FileOpenWatch &) = delete;
  FileOpenWatch &operator=(const FileOpenWatch &) = delete;
  bool Ok() const { return FFd >= 0; }
  // True once the file has been opened.
  bool Opened();

 private:
  int FFd = -1;
  bool FOpened = false;
};

// Process Pid holds an inotify watch on Folder (its /proc/PID/fdinfo lists the watched inodes in
// hexadecimal).
bool WatchesFolder(qint64 Pid, const QString &Folder);

// Set up as in an earlier session: a backup task on the folder "watched" of the home to the
// folder "backup", the folder in Kavrin's list (stopped); the watched folder.
QString SetUpWatchedFolder(E2eSession &Session);

// Ends the test unless the session's tools are there: a skip, or a failure where every outside
// peer is required (QY_REQUIRE_PEERS=1); then starts the desktop or fails.
#define QY_START_E2E_DESKTOP(Session)                                          \
  do {                                                                         \
    if (const QString missing = E2eSession::MissingTool(); !missing.isEmpty()) \
      QY_MISSING_PEER(missing.toStdString());                                  \
    ASSERT_TRUE((Session).StartDesktop()) << (Session).Error().toStdString();  \
  } while (false)
