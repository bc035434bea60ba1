// The real program under an X server, as a user starts it.
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QtEndian>

#include <cerrno>
#include <csignal>

namespace {

// Reads an X window dump (xwd) of a true-colour window into an image; a null image for any
// other form.
QImage ReadXwd(const QByteArray &Data)
{
  auto field = [&](int Index) -> quint32 {
    return Data.size() >= (Index + 1) * 4
               ? qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(Data.constData()) + Index * 4)
               : 0;
  };
  const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5),
                byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                redMask = field(14), greenMask = field(15), blueMask = field(16),
                colours = field(19);
  if (format != 2 || bitsPerPixel != 32 || width == 0 || height == 0 || width > 10000 ||
      height > 10000)
    return QImage();
  const qint64 start = qint64(headerSize) + qint64(colours) * 12;
  if (start + qint64(bytesPerLine) * height > Data.size())
    return QImage();
  auto shift = [](quint32 Mask) { return Mask ? qCountTrailingZeroBits(Mask) : 0; };
  QImage image(int(width), int(height), QImage::Format_RGB32);
  for (quint32 y = 0; y < height; ++y) {
    const uchar *row = reinterpret_cast<const uchar *>(Data.constData()) + start + y * bytesPerLine;
    for (quint32 x = 0; x < width; ++x) {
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

}  // namespace

TEST(MendralUnderXvfb, StartsShowsItsWindowAndClosesCleanly)
{
  for (const char *tool : {"xvfb-run", "xwd", "xwininfo"})
    if (!HaveTool(tool))
      QY_MISSING_PEER(tool);
  TempHome home;
  const QString out = home.Path() + "/run";
  QDir().mkpath(out);
  // A private temporary folder that an ended run left behind (a process id that is not in use).
  const QString temp = home.Path() + "/tmp";
  pid_t deadPid = 4000000;
  while (kill(deadPid, 0) == 0 || errno != ESRCH)
    --deadPid;
  const QString stale = temp + QString("/mendral-private-%1-AbCdEf").arg(deadPid);
  ASSERT_TRUE(QDir().mkpath(stale));
  WriteFileBytes(stale + "/left.txt", "decrypted data");
  ToolRun how;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", temp);
  env.remove("QT_QPA_PLATFORM");  // the program talks to the X server as on a desktop
  env.remove("DISPLAY");
  how.Environment = env;
  how.MergeOutput = true;
  const ToolResult run = RunProgram(
      FindTool("xvfb-run"),
      {"-a", "-s", "-screen 0 1280x1024x24", "sh", SupportFile("../restore/run-under-xvfb.sh"),
       QY_MENDRAL_PROGRAM, out},
      how);
  QFile err(out + "/stderr");
  err.open(QIODevice::ReadOnly);
  const QByteArray programErr = err.readAll();
  ASSERT_EQ(run.ExitCode, 0) << run.Out.toStdString() << programErr.toStdString();

  QFile dump(out + "/window.xwd");
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  const QImage picture = ReadXwd(dump.readAll());
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 600);
  // Something is drawn: not one colour all over.
  EXPECT_NE(picture.pixel(5, 5), picture.pixel(picture.width() / 2, picture.height() - 20));
  QDir().mkpath(QY_ARTEFACT_DIR);
  EXPECT_TRUE(picture.save(QStringLiteral(QY_ARTEFACT_DIR "/mendral-xvfb.png")));

  // The stale folder went at the start, the run's own one at its end.
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_EQ(QDir(temp).entryList({"mendral-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
  // Closed as the session closes it: the settings were written.
  EXPECT_TRUE(QFileInfo::exists(home.ConfigHome() + "/Quillory6/Mendral.ini"))
      << programErr.toStdString();
}
