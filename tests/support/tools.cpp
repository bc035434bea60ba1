/*
 * Runs outside programs for the tests and makes or switches to other accounts. Every program run
 * goes through RunProgram, which drives QProcess with a start deadline and a run deadline;
 * RunTool, RunToolIn, ToolOutput, RunWithOutput and the Python helpers wrap it and differ in how a
 * failure shows: a false result, a non-fatal expectation, a fatal assertion or a null array.
 * TTestAccount and TestAccount create and delete accounts with useradd, chpasswd and userdel, and
 * TAsAccount and TUnprivileged change the effective ids, which needs root.
 * EnvironmentForOtherAccount copies the sanitizer suppression files to where another account can
 * read them.
 */
#include "support/tools.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <cstdio>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QStandardPaths>

namespace {

// A program that does not start within 30 s, or does not end within 120 s, ends the call instead
// of hanging the test.
constexpr int StartDeadlineMs = 30000;
constexpr int RunDeadlineMs = 120000;

// The options of a sanitizer variable as the sanitizers split them: separated by spaces, tabs,
// line ends, "," or ":"; a value may be in single or double quotes (which may hold separators).
QStringList SanitizerOptions(const QString &Text)
{
  // Example: `a=1:suppressions="/x y.supp" b` gives "a=1", `suppressions="/x y.supp"` with its
  // quotes, and "b"; the space inside the quotes does not split.
  const auto separator = [](QChar c) { return QStringLiteral(" \t\r\n,:").contains(c); };
  QStringList options;
  qsizetype i = 0;
  while (i < Text.size()) {
    if (separator(Text[i])) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < Text.size() && !separator(Text[i]) && Text[i] != QLatin1Char('='))
      ++i;
    if (i < Text.size() && Text[i] == QLatin1Char('=')) {
      ++i;
      if (i < Text.size() && (Text[i] == QLatin1Char('"') || Text[i] == QLatin1Char('\''))) {
        // A quote that is never closed takes the rest of the text.
        const qsizetype close = Text.indexOf(Text[i], i + 1);
        i = close < 0 ? Text.size() : close + 1;
      } else {
        while (i < Text.size() && !separator(Text[i]))
          ++i;
      }
    }
    options << Text.mid(start, i - start);
  }
  return options;
}

}  // namespace

QString FindTool(const QString &Name)
{
  // A name with a slash is taken as a path and not searched for.
  if (Name.contains(QLatin1Char('/')))
    return QFileInfo(Name).isExecutable() ? Name : QString();
  const QString inPath = QStandardPaths::findExecutable(Name);
  if (!inPath.isEmpty())
    return inPath;
  // The sbin folders are tried because a PATH may leave out tools such as useradd.
  return QStandardPaths::findExecutable(Name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                               QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

bool HaveTool(const QString &Name)
{
  return !FindTool(Name).isEmpty();
}

ToolResult RunProgram(const QString &Program, const QStringList &Args, const ToolRun &How)
{
  ToolResult r;
  QProcess p;
  if (!How.WorkDir.isEmpty())
    p.setWorkingDirectory(How.WorkDir);
  if (How.Environment)
    p.setProcessEnvironment(*How.Environment);
  // DiscardOutput wins when MergeOutput is set as well.
  if (How.DiscardOutput) {
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
  } else if (How.MergeOutput) {
    p.setProcessChannelMode(QProcess::MergedChannels);
  }
  p.start(Program, Args);
  // Returned with Started false, so callers can tell a missing program from a failing one.
  if (!p.waitForStarted(StartDeadlineMs))
    return r;
  r.Started = true;
  if (!How.Input.isEmpty())
    p.write(How.Input);
  // Closing stdin gives the child end of file, so a filter that reads its input ends.
  p.closeWriteChannel();
  // On the run deadline the child is killed and reaped; r keeps Started true but gets no exit code
  // here.
  if (!p.waitForFinished(RunDeadlineMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // A crash counts as exit code -1.
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (!How.DiscardOutput) {
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
  }
  return r;
}

ToolResult RunProgram(const QString &Program, const QStringList &Args, const QByteArray &Input,
                      const QString &WorkDir)
{
  ToolRun how;
  how.Input = Input;
  how.WorkDir = WorkDir;
  return RunProgram(Program, Args, how);
}

int RunWithOutput(const QString &Program, const QStringList &Args, QString *Output)
{
  ToolRun how;
  how.MergeOutput = true;
  const ToolResult r = RunProgram(Program, Args, how);
  if (Output)
    *Output = QString::fromUtf8(r.Out);
  return r.ExitCode;
}

QByteArray ToolOutput(const QString &Program, const QStringList &Args)
{
  const ToolResult r = RunProgram(Program, Args);
  if (!r.Ok())
    return QByteArray();
  // Success with no output is an empty but non-null array, so callers tell it from failure by
  // isNull().
  return r.Out.isNull() ? QByteArray("") : r.Out;
}

bool RunTool(const QString &Program, const QStringList &Args, const QString &WorkDir, QByteArray *Out)
{
  const ToolResult r = RunProgram(Program, Args, QByteArray(), WorkDir);
  // A program that did not start returns false without marking the test failed, so the caller can
  // treat it as a missing peer.
  if (!r.Started)
    return false;
  if (Out)
    *Out = r.Out;
  EXPECT_EQ(r.ExitCode, 0) << Program.toStdString() << ": " << r.Err.toStdString();
  return r.Ok();
}

void RunToolIn(const QString &Program, const QStringList &Args, const QString &WorkDir)
{
  const ToolResult r = RunProgram(Program, Args, QByteArray(), WorkDir);
  ASSERT_TRUE(r.Started) << Program.toStdString();
  // These ASSERTs return only from this helper; the output is added to the message to show why the
  // tool failed.
  ASSERT_EQ(r.ExitCode, 0) << Program.toStdString() << ": " << r.Err.toStdString() << r.Out.toStdString();
}

bool Python(const char *Script, const QStringList &Args, QByteArray *Out)
{
  // With -c, Python takes Args as sys.argv[1:].
  return RunTool(PythonPath(), QStringList{QStringLiteral("-c"), QString::fromUtf8(Script)} + Args, QString(), Out);
}

void PythonIn(const char *Script, const QString &WorkDir)
{
  RunToolIn(PythonPath(), {QStringLiteral("-c"), QString::fromUtf8(Script)}, WorkDir);
}

QByteArray PythonFilter(const char *Script, const QByteArray &Input)
{
  ToolRun how;
  how.Input = Input;
  // Input goes to the script's stdin; its stdout is returned even when the expectations fail.
  const ToolResult r = RunPython(QString::fromUtf8(Script), {}, how);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  return r.Out;
}

QString PythonPath()
{
  // A fixed path, not searched in PATH.
  return QStringLiteral("/usr/bin/python3");
}

ToolResult RunPython(const QString &Script, const QStringList &Args, const ToolRun &How)
{
  return RunProgram(PythonPath(), QStringList{QStringLiteral("-c"), Script} + Args, How);
}

QString SupportFile(const QString &Name)
{
  // test_main sets the source folder; a compiler cache may make __FILE__ relative.
  const QByteArray root = qgetenv("QY_TEST_SOURCE_DIR");
  // Without the variable, the folder above this file is used, which is tests when __FILE__ is
  // absolute.
  const QString tests = root.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/..")
                                       : QString::fromLocal8Bit(root);
  return QDir(tests).filePath(QStringLiteral("support/") + Name);
}

ToolResult RunAesPeer(const QStringList &Args, const QByteArray &Input)
{
  return RunProgram(PythonPath(), QStringList{SupportFile(QStringLiteral("winzip_aes.py"))} + Args, Input);
}

bool HaveAesPeer()
{
  // Static, so the peer's check runs only on the first call of the process.
  static const bool available = HaveTool(PythonPath()) && RunAesPeer({QStringLiteral("check")}).Ok();
  return available;
}

QProcessEnvironment EnvironmentForOtherAccount(const QProcessEnvironment &Base,
                                               const QString &Folder)
{
  QProcessEnvironment env = Base;
  const QString prefix = QStringLiteral("suppressions=");
  for (const char *variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const QString name = QLatin1String(variable);
    if (!env.contains(name))
      continue;
    QStringList options = SanitizerOptions(env.value(name));
    bool changed = false;
    for (QString &option : options) {
      if (!option.startsWith(prefix))
        continue;
      // When the value starts with a quote, its first and last characters are dropped.
      QString source = option.mid(prefix.size());
      if (source.size() >= 2 &&
          (source.front() == QLatin1Char('"') || source.front() == QLatin1Char('\'')))
        source = source.mid(1, source.size() - 2);
      // One copy per variable (for example ASAN_OPTIONS.supp); an older copy is removed first
      // because QFile::copy does not overwrite.
      const QString copy = QDir(Folder).filePath(name + QStringLiteral(".supp"));
      QFile::remove(copy);
      // Mode 0644, so another account can read the copy.
      if (!QFile::copy(source, copy) ||
          !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        ADD_FAILURE() << "cannot copy the suppressions " << source.toStdString() << " to "
                      << copy.toStdString();
        continue;
      }
      option = prefix + QLatin1Char('"') + copy + QLatin1Char('"');
      changed = true;
    }
    if (changed)
      env.insert(name, options.join(QLatin1Char(':')));
  }
  return env;
}

TTestAccount::~TTestAccount()
{
  // No -r: the account is made with -M, without a home.
  if (!FName.isEmpty())
    RunProgram(FindTool(QStringLiteral("userdel")), {QStringLiteral("-f"), FName}, QuietRun());
}

void TTestAccount::Make(const QString &Prefix, const QStringList &Options)
{
  // The OR keeps the value at 0x10000000 or more, so the hex part always has eight digits, as in
  // "qy1a2b3c4d" for the prefix "qy".
  const QString name =
      Prefix + QString::number(QRandomGenerator::system()->generate() | 0x10000000u, 16);
  // useradd may find the user database locked by a parallel run for a moment.
  for (int attempt = 0; attempt < 10 && FName.isEmpty(); ++attempt) {
    if (RunProgram(
            FindTool(QStringLiteral("useradd")),
            QStringList{QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/bin/sh")} +
                Options + QStringList{name},
            QuietRun())
            .Ok())
      FName = name;
    else
      QThread::msleep(500);
  }
}

uid_t TTestAccount::Uid() const
{
  // Looked up on each call; -1 when the account was not made or cannot be found.
  const passwd *account = FName.isEmpty() ? nullptr : ::getpwnam(FName.toLocal8Bit().constData());
  return account ? account->pw_uid : uid_t(-1);
}

gid_t TTestAccount::Gid() const
{
  const passwd *account = FName.isEmpty() ? nullptr : ::getpwnam(FName.toLocal8Bit().constData());
  return account ? account->pw_gid : gid_t(-1);
}

TAsAccount::TAsAccount(uid_t Uid)
{
  const passwd *account = ::getpwuid(Uid);
  if (::geteuid() != 0 || !account)
    return;
  const gid_t group = account->pw_gid;
  // getgroups(0, nullptr) gives the count; the saved supplementary groups are put back by the
  // destructor.
  FGroups.resize(size_t(std::max(::getgroups(0, nullptr), 0)));
  if (::getgroups(int(FGroups.size()), FGroups.data()) < 0)
    FGroups.clear();
  // Groups and group id change before the user id, since once the effective uid is no longer 0
  // they can no longer be changed.
  FSwitched = ::setgroups(1, &group) == 0 && ::setegid(group) == 0 && ::seteuid(Uid) == 0;
}

TAsAccount::~TAsAccount()
{
  // The user id goes back to 0 first, because setegid and setgroups need root; failures are
  // ignored.
  [[maybe_unused]] const int a = ::seteuid(0);
  [[maybe_unused]] const int b = ::setegid(0);
  [[maybe_unused]] const int c = ::setgroups(FGroups.size(), FGroups.data());
}

bool MoveAccountHome(const QString &Name, const QString &Home)
{
  // usermod may find the account database locked by a parallel run for a moment.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Without -m, usermod changes the recorded home but moves no files.
    if (RunProgram(FindTool(QStringLiteral("usermod")), {QStringLiteral("-d"), Home, Name},
                   QuietRun())
            .Ok())
      return true;
    QThread::msleep(500);
  }
  return false;
}

int TTestAccount::Run(const QStringList &Args) const
{
  // runuser runs Args as FName; the result is RunProgram's exit code, -1 on a crash.
  return RunProgram(FindTool(QStringLiteral("runuser")),
                    QStringList{QStringLiteral("-u"), FName, QStringLiteral("--")} + Args,
                    QuietRun())
      .ExitCode;
}

bool ReadHelperLine(QByteArray &Line)
{
  char line[4096];
  // A line longer than 4095 bytes comes in pieces over several calls; the trailing line end is
  // dropped.
  if (!std::fgets(line, sizeof line, stdin))
    return false;
  Line = QByteArray(line);
  if (Line.endsWith('\n'))
    Line.chop(1);
  return true;
}

QStringList HelperRequestFields(const char *Name)
{
  QStringList fields;
  for (const QByteArray &field : qgetenv(Name).split(','))
    fields << QString::fromUtf8(QByteArray::fromHex(field));
  return fields;
}

QString MissingAccountTools()
{
  // The first reason found; an empty string means everything needed is there.
  if (::geteuid() != 0)
    return QStringLiteral("creating the test accounts needs root");
  for (const char *tool : {"runuser", "useradd", "userdel", "chpasswd", "su"})
    if (!HaveTool(QLatin1String(tool)))
      return QLatin1String(tool) + QStringLiteral(" is missing");
  return QString();
}

TestAccount::TestAccount(const QString &Prefix, const QString &APassword)
    : Name(Prefix + QString::number(QRandomGenerator::system()->generate() | 0x10000000u, 16)),
      Password(APassword)
{
  // useradd and chpasswd may find the user database locked by a parallel run for a moment.
  for (int attempt = 0; attempt < 10 && !FCreated; ++attempt) {
    // -m makes a home, which the destructor removes with userdel -r.
    FCreated = RunProgram(FindTool(QStringLiteral("useradd")),
                          {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), Name})
                   .Ok();
    if (!FCreated)
      QThread::msleep(500);
  }
  // The password is tried only once the account exists; chpasswd reads "name:password" lines on
  // stdin.
  for (int attempt = 0; FCreated && attempt < 10 && !FPasswordSet; ++attempt) {
    FPasswordSet = RunProgram(FindTool(QStringLiteral("chpasswd")), {},
                              (Name + u':' + Password + u'\n').toUtf8())
                       .Ok();
    if (!FPasswordSet)
      QThread::msleep(500);
  }
}

TestAccount::~TestAccount()
{
  if (FCreated)
    RunProgram(FindTool(QStringLiteral("userdel")), {QStringLiteral("-f"), QStringLiteral("-r"), Name});
}

// ---- The account nobody ----------------------------------------------------------------------

namespace {

// The usual id of nobody, also used as "65534:65534" by GiveToNobody.
constexpr uid_t NobodyId = 65534;

}  // namespace

TUnprivileged::TUnprivileged()
{
  if (::geteuid() != 0)
    return;
  // The group changes first, because a process whose effective uid is no longer 0 cannot change
  // it; FFailed records a half switch so the destructor still restores.
  FSwitched = ::setegid(NobodyId) == 0 && ::seteuid(NobodyId) == 0;
  FFailed = !FSwitched;
}

TUnprivileged::~TUnprivileged()
{
  if (FSwitched || FFailed) {
    [[maybe_unused]] int a = ::seteuid(0);
    [[maybe_unused]] int b = ::setegid(0);
  }
}

bool GiveToNobody(const QString &Path)
{
  // Without root nothing is changed and success is reported; with root, success means chown exited
  // 0, and -h changes symbolic links themselves.
  return ::geteuid() != 0 ||
         !ToolOutput(QStringLiteral("chown"), {QStringLiteral("-hR"), QStringLiteral("65534:65534"), Path})
              .isNull();
}
