// The real program ended by the session (SIGTERM, SIGINT, SIGHUP) while it is still starting.
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdint>

namespace {

void Add16(QByteArray &Out, uint16_t Value)
{
  Out += char(Value & 0xFF);
  Out += char(Value >> 8);
}

void Add32(QByteArray &Out, uint32_t Value)
{
  Add16(Out, uint16_t(Value & 0xFFFF));
  Add16(Out, uint16_t(Value >> 16));
}

// A zip archive of Count empty stored members in folders of a thousand: the window takes a while
// to list it, and lets events through meanwhile.
QByteArray ManyMemberZip(int Count)
{
  QByteArray local, central;
  for (int i = 0; i < Count; ++i) {
    const QByteArray name = QStringLiteral("d%1/file%2.txt")
                                .arg(i / 1000, 3, 10, QLatin1Char('0'))
                                .arg(i, 6, 10, QLatin1Char('0'))
                                .toLatin1();
    const uint32_t offset = uint32_t(local.size());
    Add32(local, 0x04034b50);
    Add16(local, 10);      // version needed
    Add16(local, 0);       // flags
    Add16(local, 0);       // stored
    Add16(local, 0x6000);  // 12:00
    Add16(local, 0x5A21);  // 2025-01-01
    Add32(local, 0);       // CRC-32 of nothing
    Add32(local, 0);
    Add32(local, 0);
    Add16(local, uint16_t(name.size()));
    Add16(local, 0);
    local += name;
    Add32(central, 0x02014b50);
    Add16(central, 20);
    Add16(central, 10);
    Add16(central, 0);
    Add16(central, 0);
    Add16(central, 0x6000);
    Add16(central, 0x5A21);
    Add32(central, 0);
    Add32(central, 0);
    Add32(central, 0);
    Add16(central, uint16_t(name.size()));
    Add16(central, 0);  // extra
    Add16(central, 0);  // comment
    Add16(central, 0);  // disk
    Add16(central, 0);  // internal attributes
    Add32(central, 0);  // external attributes
    Add32(central, offset);
    central += name;
  }
  QByteArray zip = local + central;
  Add32(zip, 0x06054b50);
  Add16(zip, 0);
  Add16(zip, 0);
  Add16(zip, uint16_t(Count));
  Add16(zip, uint16_t(Count));
  Add32(zip, uint32_t(central.size()));
  Add32(zip, uint32_t(local.size()));
  Add16(zip, 0);
  return zip;
}

// True once the process Pid holds File open.
bool HoldsOpen(qint64 Pid, const QString &File)
{
  const QString folder = QStringLiteral("/proc/%1/fd").arg(Pid);
  const QString wanted = QFileInfo(File).canonicalFilePath();
  for (const QFileInfo &fd : QDir(folder).entryInfoList(QDir::Files | QDir::System))
    if (fd.symLinkTarget() == wanted)
      return true;
  return false;
}

}  // namespace

// Started with a large archive, Mendral reads it while its window is already up but before its
// event loop runs. A termination signal then closes the window as the user would (the settings
// are saved) and the program ends, instead of staying without a window.
TEST(MendralStart, ATerminationSignalDuringTheStartEndsTheProgram)
{
  TempHome home;
  const QString archive = home.Path() + "/many.zip";
  // Members are not counted in 16 bits beyond this; the archive stays a plain one.
  WriteFileBytes(archive, ManyMemberZip(65000));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TMPDIR", home.Path());
  const QString settings = home.ConfigHome() + "/Quillory6/Mendral.ini";
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    QFile::remove(settings);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QY_MENDRAL_PROGRAM), {archive});
    ASSERT_TRUE(program.waitForStarted());
    // The archive is being read: the window is there, its event loop is not running yet.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
          return HoldsOpen(program.processId(), archive) || program.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_EQ(program.state(), QProcess::Running) << "ended before it read the archive";
    ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
    // Generous: the listing goes on to its end first. A program that missed the signal never ends.
    const bool ended = program.waitForFinished(120000);
    if (!ended) {
      program.kill();
      program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running after the signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 128 + signal);
    // Closed as by the user: the settings were written.
    EXPECT_TRUE(QFileInfo::exists(settings));
  }
}
