// Installing the build, and running a real program under an X server started by xvfb-run, as a user
// starts it, and reading the picture of its window (support/run-under-xvfb.sh does the run: it
// waits for the program's start-up line and its mapped window, dumps the window with xwd and ends
// it with SIGTERM).
#pragma once

#include "support/tools.h"

#include <QByteArray>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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
// Runs Program with Args under xvfb-run; OutDir receives its output files. Env is the program's
// environment (QT_QPA_PLATFORM and DISPLAY are removed from it).
XvfbProgramRun RunUnderXvfb(const QString &Program, const QStringList &Args, const QString &OutDir,
                            QProcessEnvironment Env);
