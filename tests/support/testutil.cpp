/*
 * Implements the shared test helpers: guards that set an environment variable, the time zone or
 * Qt's default locale and undo it when destroyed, file helpers that write, read and list files by
 * their bytes, waits bounded by a deadline, a small tmpfs for full-disk writes, and a loopback
 * socket that takes connections and never answers. ScopedTimeZone and TempHome are built on
 * ScopedEnv, so their undoing rests on its destructor. TempHome's guards are declared after its
 * folder, so they are destroyed first and the variables are restored before the folder goes.
 */
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value) : FName(name)
{
  // FOld stays empty only when the variable was unset, so the destructor unsets it again instead
  // of setting it to an empty value.
  if (qEnvironmentVariableIsSet(name))
    FOld = qgetenv(name);
  // A null array unsets the variable; an empty but non-null one sets it to the empty string.
  if (value.isNull())
    qunsetenv(name);
  else
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
  if (FOld)
    qputenv(FName.constData(), *FOld);
  else
    qunsetenv(FName.constData());
}

ScopedTimeZone::ScopedTimeZone(const char *Zone)
{
  // Kept in an optional so the destructor can restore TZ before calling tzset again.
  FEnv.emplace("TZ", Zone);
  // The C library reads TZ only through tzset, so localtime and mktime would otherwise keep the
  // old zone.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
  // Restoring TZ must come before tzset, or the C library would re-read the test's zone.
  FEnv.reset();
  tzset();
}

// QLocale() is the current default, captured before setDefault replaces it.
ScopedDefaultLocale::ScopedDefaultLocale(const QLocale &Locale) : FOld(QLocale())
{
  QLocale::setDefault(Locale);
}

ScopedDefaultLocale::~ScopedDefaultLocale()
{
  QLocale::setDefault(FOld);
}

TempHome::TempHome()
{
  // A folder that could not be made only marks the test failed; the variables are still set.
  EXPECT_TRUE(FDir.isValid());
  QByteArray root = QFile::encodeName(FDir.path());
  FHome = std::make_unique<ScopedEnv>("HOME", root);
  FConfig = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", root + "/.config");
  FData = std::make_unique<ScopedEnv>("XDG_DATA_HOME", root + "/.local/share");
  FCache = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", root + "/.cache");
  FState = std::make_unique<ScopedEnv>("XDG_STATE_HOME", root + "/.local/state");
  // A null value unsets QY_REGISTRY_DIR for the object's lifetime, so no outer value reaches the
  // test.
  FRegistry = std::make_unique<ScopedEnv>("QY_REGISTRY_DIR", QByteArray());
  // Only .config is made; the other XDG folders are left for the code under test.
  QDir().mkpath(FDir.path() + QStringLiteral("/.config"));
}

bool WaitUntilProcessGone(long Pid, int TimeoutMs)
{
  const QString entry = QStringLiteral("/proc/%1").arg(Pid);
  QElapsedTimer t;
  t.start();
  while (QFileInfo::exists(entry) && t.elapsed() < TimeoutMs)
    QThread::msleep(10);
  // Decided by a last check, so a process that vanishes right at the deadline still counts as
  // gone.
  return !QFileInfo::exists(entry);
}

void WriteFileBytes(const QString &path, const QByteArray &data)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // An ASSERT here returns only from this helper; the caller keeps running unless it checks for a
  // fatal failure.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadWholeFile(const QString &Path)
{
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Example: "a*b  c" with index 3 gives "a_b_c_3"; the two spaces make one "_" because a "_" is
// never doubled, and leading symbols add nothing, so "--x" with 0 gives "x_0".
std::string CaseName(const std::string &Description, std::size_t Index)
{
  std::string name;
  for (const char c : Description) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain)
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  if (!name.empty() && name.back() != '_')
    name += '_';
  return name + std::to_string(Index);
}

QString WriteFileIn(const QTemporaryDir &Dir, const QString &Name, const QByteArray &Data)
{
  const QString path = Dir.filePath(Name);
  WriteFileBytes(path, Data);
  return path;
}

QString PlantWorkFileRecord(const QString &Folder, const QStringList &Paths)
{
  QDir().mkpath(Folder);
  ::chmod(QFile::encodeName(Folder).constData(), 0700);
  // The name is fixed, so a second call on the same folder overwrites the record.
  const QString record = Folder + QStringLiteral("/run-AbCdEfGhIjKl.rec");
  QByteArray data;
  for (const QString &path : Paths)
    data += QFile::encodeName(path).toHex() + '\n';
  WriteFileBytes(record, data);
  ::chmod(QFile::encodeName(record).constData(), 0600);
  return record;
}

QStringList TreeEntries(const QString &Dir)
{
  QStringList names;
  QDirIterator it(Dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    names << QDir(Dir).relativeFilePath(it.next());
  names.sort();
  return names;
}

QList<QByteArray> NativeNamesIn(const QString &Dir)
{
  QList<QByteArray> names;
  if (DIR *dir = ::opendir(QFile::encodeName(Dir).constData())) {
    // readdir gives the raw bytes of each name, with no decoding.
    while (const dirent *e = ::readdir(dir))
      if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
        names << QByteArray(e->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool PeersRequired()
{
  const QByteArray ci = qgetenv("CI").toLower();
  const QByteArray required = qgetenv("QY_REQUIRE_PEERS");
  // CI is compared lowercased, so "TRUE" counts; QY_REQUIRE_PEERS counts for any value but empty
  // and "0".
  return ci == "true" || ci == "1" || (!required.isEmpty() && required != "0");
}

bool AccountsAllowed()
{
  const QByteArray ci = qgetenv("CI").toLower();
  const QByteArray allowed = qgetenv("QY_TEST_ACCOUNTS");
  return ci == "true" || ci == "1" || (!allowed.isEmpty() && allowed != "0");
}

bool ProcessEventsUntil(const std::function<bool()> &Condition, int TimeoutMs)
{
  QElapsedTimer timer;
  timer.start();
  // The condition is checked before the deadline, so one that holds is reported true even late;
  // the 1 ms sleep keeps the loop from spinning.
  while (!Condition()) {
    if (timer.elapsed() > TimeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return true;
}

SmallFileSystem::SmallFileSystem(qint64 Bytes)
{
  // Without root, or without a folder, FMounted stays false and Path() is an ordinary folder.
  if (!FDir.isValid() || ::geteuid() != 0)
    return;
  const QByteArray options = "size=" + QByteArray::number(Bytes) + ",mode=0755";
  FMounted = ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs",
                     MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
  // The destructor body runs before FDir is destroyed, so the lazy detach comes before the folder
  // is removed; an open file does not block it.
  if (FMounted)
    ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

void SmallFileSystem::Fill()
{
  const QByteArray name = QFile::encodeName(FDir.path() + QStringLiteral("/.filler"));
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const QByteArray block(4096, 'f');
  // Block sizes halve (4096, 2048, ... 1), each written until a short write, so even the last few
  // free bytes are taken.
  for (qsizetype size = block.size(); size > 0; size /= 2)
    while (::write(fd, block.constData(), size_t(size)) == size) {
    }
  ::close(fd);
}

int LoopbackListener(int Backlog, int &Port)
{
  Port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 in the address lets the kernel pick an ephemeral port; getsockname reads it back into
  // address.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
      ::listen(fd, Backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
    if (fd >= 0)
      ::close(fd);
    return -1;
  }
  Port = ntohs(address.sin_port);
  return fd;
}

QByteArray LoopbackXDisplay(int Port)
{
  constexpr int FirstXPort = 6000;
  return Port > FirstXPort ? "127.0.0.1:" + QByteArray::number(Port - FirstXPort) : QByteArray();
}

// Connections are completed by the kernel up to a backlog of 4 and never accepted.
SilentTcpServer::SilentTcpServer() { FFd = LoopbackListener(4, FPort); }

SilentTcpServer::~SilentTcpServer()
{
  if (FFd >= 0)
    ::close(FFd);
}

QByteArray SilentTcpServer::XDisplay() const { return LoopbackXDisplay(FPort); }

bool SilentTcpServer::Connected() const
{
  pollfd p = {FFd, POLLIN, 0};
  // A zero timeout makes poll return at once; a listening socket is readable when a connection
  // waits. A negative FFd is ignored by poll, so it reports false.
  return ::poll(&p, 1, 0) == 1;
}
