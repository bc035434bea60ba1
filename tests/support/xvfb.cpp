/*
 * Installs a build into a temporary prefix and checks the result, decodes xwd window dumps into
 * images, and runs programs on a private Xvfb server. RunUnderXvfb and RunUnderWindowManager both
 * go through RunScriptOnPrivateServer. It starts a PrivateDesktop server, runs a support shell
 * script in the server's environment with merged output, then reads the stderr and window.xwd
 * files the script left in OutDir. PrivateDesktop keeps its logs and marker file in its own
 * temporary folder. StartServer must succeed before StartManager or Environment is used, since
 * both rely on the display number StartServer reads, and the destructor ends the manager before
 * the server.
 */
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The server and the manager start slowly on a busy machine: a generous deadline that only ends
// a start that would hang.
constexpr int kDesktopDeadline = 180000;

// Text as one word for GLib's command-line parser (the manager's start-up command): in single
// quotes, each quote in it closed, escaped and reopened, as a POSIX shell reads it.
QString GlibShellQuoted(const QString &Text)
{
  // Each single quote becomes quote, backslash, quote, quote: it's turns into 'it'\''s' once the
  // outer quotes are added below.
  QString quoted = Text;
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

// The prefix folder and everything installed into it are removed when prefix goes out of scope at
// the end.
void CheckInstall(const QString &BinaryDir, const QStringList &Files, const QString &DesktopFile)
{
  QTemporaryDir prefix;
  QString output;
  // ASSERT_EQ returns from this function on failure, so the files and the desktop entry are only
  // checked after a successful install.
  ASSERT_EQ(RunWithOutput(FindTool("cmake"), {"--install", BinaryDir, "--prefix", prefix.path()},
                          &output),
            0)
      << output.toStdString();
  for (const QString &file : Files)
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(file))) << file.toStdString();
  EXPECT_EQ(
      RunWithOutput(FindTool("desktop-file-validate"), {prefix.filePath(DesktopFile)}, &output), 0)
      << output.toStdString();
}

QImage ReadXwd(const QByteArray &Data)
{
  // The Index-th 32-bit big-endian header word, or 0 when Data is too short to hold it; a
  // truncated header then fails the format check below.
  auto field = [&](int Index) -> quint32 {
    return Data.size() >= (Index + 1) * 4
               ? qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(Data.constData()) +
                                         Index * 4)
               : 0;
  };
  // The word positions follow the X11 XWDFileHeader layout: header size, pixmap format, width,
  // height, byte order, bits per pixel, bytes per line, the three colour masks, and the colour
  // count.
  const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5),
                byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                redMask = field(14), greenMask = field(15), blueMask = field(16),
                colours = field(19);
  // Only 32-bit ZPixmap dumps (format 2) are read; the 10000 limits keep width * 4 and the row
  // arithmetic far from overflow.
  if (format != 2 || bitsPerPixel != 32 || width == 0 || height == 0 || width > 10000 ||
      height > 10000 || bytesPerLine < width * 4)
    return QImage();
  // Pixels follow the header and one 12-byte colour entry per colour: a 100-byte header with 256
  // colours puts them at 100 + 3072 = 3172.
  const qint64 start = qint64(headerSize) + qint64(colours) * 12;
  // Done in qint64 so that a huge bytesPerLine times height cannot wrap and slip past the size
  // check.
  if (start + qint64(bytesPerLine) * height > Data.size())
    return QImage();
  // A mask's lowest set bit gives its shift: 0x00ff0000 shifts by 16; a zero mask shifts by 0 and
  // yields a zero channel.
  auto shift = [](quint32 Mask) { return Mask ? qCountTrailingZeroBits(Mask) : 0; };
  QImage image(int(width), int(height), QImage::Format_RGB32);
  for (quint32 y = 0; y < height; ++y) {
    const uchar *row = reinterpret_cast<const uchar *>(Data.constData()) + start + y * bytesPerLine;
    for (quint32 x = 0; x < width; ++x) {
      // Byte order 0 means least significant byte first.
      const quint32 pixel = byteOrder == 0 ? qFromLittleEndian<quint32>(row + x * 4)
                                           : qFromBigEndian<quint32>(row + x * 4);
      image.setPixel(int(x), int(y),
                     qRgb(int((pixel & redMask) >> shift(redMask)),
                          int((pixel & greenMask) >> shift(greenMask)),
                          int((pixel & blueMask) >> shift(blueMask))));
    }
  }
  return image;
}

QString MissingXvfbTool()
{
  // Checked in this order; the first one missing is returned.
  for (const char *tool : {"Xvfb", "xwd", "xwininfo"})
    if (!HaveTool(tool))
      return QString::fromLatin1(tool);
  return QString();
}

namespace {

// Runs the support script Script with Args on a private X server (DISPLAY is the server's, no
// QT_QPA_PLATFORM) and reads what it left in OutDir.
XvfbProgramRun RunScriptOnPrivateServer(const QString &Script, const QStringList &Args,
                                        const QString &OutDir, QProcessEnvironment Env)
{
  // Made before the run so the script can write its files there.
  QDir().mkpath(OutDir);
  XvfbProgramRun result;
  // The server lives until this function returns, so it ends only after the script has finished.
  PrivateDesktop desktop;
  if (!desktop.StartServer(QStringLiteral("1280x1024x24"))) {
    // Started stays false and the server's error lands in Out, where the caller's output check
    // will show it.
    result.Run.ExitCode = -1;
    result.Run.Out = desktop.Error().toUtf8();
    return result;
  }
  ToolRun how;
  how.Environment = desktop.Environment(Env);
  how.MergeOutput = true;
  // The script receives its own path first, then Args, and its standard error is merged into Out.
  result.Run = RunProgram(FindTool("sh"), QStringList{SupportFile(Script)} + Args, how);
  QFile err(OutDir + "/stderr");
  // A missing stderr file leaves ProgramErr empty; a missing or unreadable dump leaves Picture
  // null.
  if (err.open(QIODevice::ReadOnly))
    result.ProgramErr = err.readAll();
  QFile dump(OutDir + "/window.xwd");
  if (dump.open(QIODevice::ReadOnly))
    result.Picture = ReadXwd(dump.readAll());
  return result;
}

}  // namespace

XvfbProgramRun RunUnderXvfb(const QString &Program, const QStringList &Args, const QString &OutDir,
                            QProcessEnvironment Env)
{
  // The script receives Program, OutDir, and then the program's own arguments.
  return RunScriptOnPrivateServer(QStringLiteral("run-under-xvfb.sh"),
                                  QStringList{Program, OutDir} + Args, OutDir, Env);
}

XvfbProgramRun RunUnderWindowManager(const QString &Program, const QString &Title,
                                     const QStringList &Args, const QString &OutDir,
                                     QProcessEnvironment Env)
{
  // Same as RunUnderXvfb, with Title inserted after OutDir for the script to match the window
  // against.
  return RunScriptOnPrivateServer(QStringLiteral("run-under-wm.sh"),
                                  QStringList{Program, OutDir, Title} + Args, OutDir, Env);
}

PrivateDesktop::PrivateDesktop()
{
  // FDir is declared before both processes, so it already exists when its log paths are taken
  // here.
  FServer.setStandardInputFile(QProcess::nullDevice());
  FServer.setStandardErrorFile(FDir.filePath(QStringLiteral("server.log")));
  FManager.setStandardInputFile(QProcess::nullDevice());
  FManager.setProcessChannelMode(QProcess::MergedChannels);
  FManager.setStandardOutputFile(FDir.filePath(QStringLiteral("manager.log")));
}

PrivateDesktop::~PrivateDesktop()
{
  // The manager, a client of the server, is ended first; each gets terminate, then kill if it has
  // not finished after waitForFinished's default wait.
  for (QProcess *process : {&FManager, &FServer}) {
    if (process->state() == QProcess::NotRunning)
      continue;
    process->terminate();
    if (!process->waitForFinished()) {
      process->kill();
      process->waitForFinished();
    }
  }
}

QString PrivateDesktop::MissingTool(bool Manager)
{
  // Without Manager the loop stops after Xvfb, so openbox is never asked for.
  for (const char *tool : {"Xvfb", "openbox"}) {
    if (!HaveTool(QLatin1String(tool)))
      return QLatin1String(tool);
    if (!Manager)
      break;
  }
  return QString();
}

bool PrivateDesktop::StartServer(const QString &Geometry, const QStringList &Extra)
{
  if (!FDir.isValid()) {
    FError = QStringLiteral("no private folder: ") + FDir.errorString();
    return false;
  }
  // The server writes the display number it took to standard output. It resets when its last
  // client leaves (no -noreset), as every server without a window manager does: a program's
  // start must leave it no moment for that before its own connection is up.
  FServer.start(
      FindTool(QStringLiteral("Xvfb")),
      QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), Geometry} +
          Extra);
  if (!FServer.waitForStarted()) {
    FError = QStringLiteral("Xvfb did not start: ") + FServer.errorString();
    return false;
  }
  QByteArray output;
  // Reads standard output in 100 ms waits until the display line is complete or the server has
  // exited, bounded by kDesktopDeadline.
  ProcessEventsUntil(
      [&] {
        FServer.waitForReadyRead(100);
        output += FServer.readAllStandardOutput();
        return output.contains('\n') || FServer.state() == QProcess::NotRunning;
      },
      kDesktopDeadline);
  if (!output.contains('\n')) {
    FError = QStringLiteral("Xvfb gave no display: ") + Messages();
    return false;
  }
  // A line such as "42\n" gives the display ":42".
  FDisplay = ':' + output.trimmed();
  return true;
}

bool PrivateDesktop::StartManager(QProcessEnvironment Env)
{
  const QString running = FDir.filePath(QStringLiteral("manager-running"));
  // Environment uses FDisplay, so a server must already be running.
  FManager.setProcessEnvironment(Environment(Env));
  FManager.start(FindTool(QStringLiteral("openbox")),
                 {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                  QStringLiteral("touch ") + GlibShellQuoted(running)});
  if (!FManager.waitForStarted()) {
    FError = QStringLiteral("openbox did not start: ") + FManager.errorString();
    return false;
  }
  // Waits for the marker file the start-up command touches, or for openbox to exit early.
  ProcessEventsUntil(
      [&] { return QFileInfo::exists(running) || FManager.state() == QProcess::NotRunning; },
      kDesktopDeadline);
  // Checked again because the wait also ends on the deadline or when the manager exits.
  if (!QFileInfo::exists(running)) {
    FError = QStringLiteral("openbox did not come up: ") + Messages();
    return false;
  }
  return true;
}

QProcessEnvironment PrivateDesktop::Environment(QProcessEnvironment Env) const
{
  Env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // Set even when no server was started, in which case DISPLAY is empty.
  Env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(FDisplay));
  return Env;
}

QString PrivateDesktop::Messages() const
{
  QString text;
  // The server's log comes first; a log that cannot be opened is skipped.
  for (const char *name : {"server.log", "manager.log"}) {
    QFile log(FDir.filePath(QLatin1String(name)));
    if (log.open(QIODevice::ReadOnly))
      text += QString::fromLocal8Bit(log.readAll());
  }
  return text;
}
