// Installing the build, and running a real program under a private X server, as a user starts it,
// and reading the picture of its window (support/run-under-xvfb.sh does the run: it waits for the
// program's start-up line and its mapped window, dumps the window with xwd and ends it with
// SIGTERM). Every server is a PrivateDesktop: it picks its own display number, so tests that run
// at the same time never share one.
#pragma once

#include "support/tools.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Installs the build under a temporary prefix with "cmake --install" and checks that Files
// (relative to the prefix) are there and that the desktop entry DesktopFile passes
// desktop-file-validate. The caller makes sure cmake and desktop-file-validate exist.
void CheckInstall(const QString &BinaryDir, const QStringList &Files, const QString &DesktopFile);

// Reads an X window dump (xwd) of a true-colour window into an image; a null image for any
// other form.
QImage ReadXwd(const QByteArray &Data);

struct XvfbProgramRun {
  ToolResult Run;         // the script's result (0: the program showed and ended cleanly)
  QByteArray ProgramErr;  // the program's standard error
  QImage Picture;         // the window's picture (null when none was taken)
};

// The tools the run needs; empty when all are there, else the name of the first missing one.
QString MissingXvfbTool();
// Runs Program with Args on a private X server; OutDir receives its output files. Env is the
// program's environment (QT_QPA_PLATFORM is removed from it, DISPLAY becomes the server's).
XvfbProgramRun RunUnderXvfb(const QString &Program, const QStringList &Args, const QString &OutDir,
                            QProcessEnvironment Env);
// Runs Program with Args on a private X server with a window manager and no notification area
// (support/run-under-wm.sh): waits for its top-level window whose title begins with Title, writes
// that window's state to OutDir/state, and ends it with SIGTERM. ProgramErr holds its standard
// error; no picture is taken.
XvfbProgramRun RunUnderWindowManager(const QString &Program, const QString &Title,
                                     const QStringList &Args, const QString &OutDir,
                                     QProcessEnvironment Env);

// A private X server (Xvfb) for one test, on a display number the server picks itself, and on
// request a window manager (openbox) on it. Both end with the object.
class PrivateDesktop {
 public:
  PrivateDesktop();
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop &) = delete;
  PrivateDesktop &operator=(const PrivateDesktop &) = delete;

  // The tools it needs ("Xvfb", with Manager also "openbox"); empty when all are there, else
  // the name of the first missing one.
  static QString MissingTool(bool Manager);
  // Starts the server with one screen of Geometry ("640x480x24") and the further server options
  // Extra ("-auth", FILE); false when it did not come up (Error() says why).
  bool StartServer(const QString &Geometry, const QStringList &Extra = {});
  // Starts openbox on the server in environment Env (DISPLAY becomes the server's) and waits
  // until it manages windows; false when it did not (Error() says why). The manager names its
  // screen (_NET_SUPPORTING_WM_CHECK) before it enters its event loop and drops the map
  // requests that reach it in between, so that name is no sign of readiness: the manager
  // runs a start-up command just before its loop, and that command marks the start.
  bool StartManager(QProcessEnvironment Env = QProcessEnvironment::systemEnvironment());
  // ":N"
  QByteArray Display() const { return FDisplay; }
  // Env with DISPLAY set to the server's and QT_QPA_PLATFORM removed (Qt programs talk to the
  // server as on a desktop).
  QProcessEnvironment Environment(QProcessEnvironment Env) const;
  QString Error() const { return FError; }
  // What the server and the manager wrote to their standard error.
  QString Messages() const;

 private:
  QTemporaryDir FDir;
  QProcess FServer, FManager;
  QByteArray FDisplay;
  QString FError;
};
