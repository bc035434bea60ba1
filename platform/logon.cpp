#include "platform/logon.h"

#include "platform/winerror.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Variables that su keeps from the caller's environment so that the program reaches the same
// display; everything else comes from the account's login.
const char kKeptVariables[] = "DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,QT_QPA_PLATFORM";

// The longest password line a terminal in canonical mode takes whole.
constexpr int kMaxPasswordBytes = 4000;

// A pseudo-terminal's master side; the slave side is opened by the child only.
class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal()
  {
    if (FMaster >= 0)
      ::close(FMaster);
  }
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;

  // Opens the pair and sets the line discipline so that every byte of a password line arrives
  // as it is: no signals, no editing characters, no carriage-return mapping, no flow control.
  // Echo stays on: su switches it off while it reads the password, which is how the prompt is
  // recognised in any language.
  bool Open(uint32_t &Error)
  {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 ||
        ::ptsname_r(FMaster, name, sizeof name) != 0) {
      Error = LastWinError();
      return false;
    }
    FSlaveName = name;
    termios t{};
    if (::tcgetattr(FMaster, &t) != 0) {
      Error = LastWinError();
      return false;
    }
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    t.c_lflag &= ~(ISIG | IEXTEN);
    t.c_lflag |= ICANON | ECHO;
    for (int cc : {VINTR, VQUIT, VERASE, VKILL, VEOF, VEOL, VEOL2, VSTART, VSTOP, VSUSP, VREPRINT,
                   VWERASE, VLNEXT, VDISCARD})
      t.c_cc[cc] = _POSIX_VDISABLE;
    if (::tcsetattr(FMaster, TCSANOW, &t) != 0 ||
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK) != 0) {
      Error = LastWinError();
      return false;
    }
    return true;
  }

  int Master() const { return FMaster; }
  const QByteArray &SlaveName() const { return FSlaveName; }
  // Hands the master side over; the object forgets it.
  int Release()
  {
    const int fd = FMaster;
    FMaster = -1;
    return fd;
  }
  // True while the terminal echoes input (false while a password is read).
  bool Echoes() const
  {
    termios t{};
    return ::tcgetattr(FMaster, &t) == 0 && (t.c_lflag & ECHO);
  }
  // Appends what the child wrote, at most kMaxReadPerCall bytes (a child that writes without
  // pause must not keep the caller here); false when the other side has gone.
  bool ReadInto(QByteArray &Out)
  {
    constexpr qsizetype kMaxReadPerCall = 64 * 1024;
    char buf[1024];
    for (qsizetype taken = 0;;) {
      if (taken >= kMaxReadPerCall)
        return true;
      const ssize_t got = ::read(FMaster, buf, sizeof buf);
      if (got > 0) {
        Out.append(buf, got);
        taken += got;
        continue;
      }
      if (got < 0 && errno == EINTR)
        continue;
      return got < 0 && errno == EAGAIN;
    }
  }
  bool WriteAll(const char *Data, size_t Size)
  {
    while (Size > 0) {
      const ssize_t put = ::write(FMaster, Data, Size);
      if (put < 0) {
        if (errno == EINTR)
          continue;
        if (errno == EAGAIN) {
          pollfd p{FMaster, POLLOUT, 0};
          if (::poll(&p, 1, 1000) > 0)
            continue;
        }
        return false;
      }
      Data += put;
      Size -= static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int FMaster = -1;
  QByteArray FSlaveName;
};

// The marker texts; the command prints them from two pieces, so that the command text itself
// (which a verbose shell might show) never holds them.
QByteArray StartMarker(const QByteArray &nonce) { return "QYS" + nonce; }
QByteArray FailMarker(const QByteArray &nonce) { return "QYF" + nonce + ":"; }

QString BuildCommand(const QString &program, const QStringList &arguments, const QString &workDir,
                     const QByteArray &nonce)
{
  const QString n = QString::fromLatin1(nonce);
  QString s;
  s += QStringLiteral("qy_fail() { printf '%s%s:%s\\n' QYF ") + n + QStringLiteral(" \"$1\"; exit \"$2\"; }\n");
  if (!workDir.isEmpty())
    s += QStringLiteral("cd -- ") + QuoteForShell(workDir) + QStringLiteral(" 2>/dev/null || qy_fail 267 126\n");
  s += QStringLiteral("p=") + QuoteForShell(program) + QLatin1Char('\n');
  s += QStringLiteral(
      "case $p in\n"
      "  */*) ;;\n"
      "  *) p=$(command -v -- \"$p\" 2>/dev/null); case $p in /*) ;; *) qy_fail 2 127;; esac;;\n"
      "esac\n"
      "[ -e \"$p\" ] || qy_fail 2 127\n"
      "[ -f \"$p\" ] && [ -x \"$p\" ] || qy_fail 5 126\n");
  s += QStringLiteral("printf '%s%s\\n' QYS ") + n + QLatin1Char('\n');
  s += QStringLiteral("exec \"$p\"");
  for (const QString &a : arguments)
    s += QLatin1Char(' ') + QuoteForShell(a);
  s += QStringLiteral(" </dev/null >/dev/null 2>&1\n");
  return s;
}

QByteArray MakeNonce()
{
  QByteArray raw(16, '\0');
  QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                       reinterpret_cast<quint32 *>(raw.data() + raw.size()));
  return raw.toHex();
}

bool IsBlankOutput(const QByteArray &data)
{
  for (char c : data)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
      return false;
  return true;
}

// Ends a start that did not come through: su is asked to end (it passes the request on to a
// shell it may have started) and loses its terminal, then it is forced. Never waits without
// limit; a child that cannot be reaped in time is left to the background reaper.
void AbandonStart(std::unique_ptr<ChildProcess> &child, PseudoTerminal &pty)
{
  if (!child->Wait(0)) {
    child->Signal(SIGTERM);
    ::close(pty.Release());
    if (!child->Wait(3000)) {
      child->Signal(SIGKILL);
      child->Wait(3000);
    }
  }
  child.reset();
}

}  // namespace

QString FindSuProgram()
{
  static const QString path = [] {
    for (const char *candidate : {"/usr/bin/su", "/bin/su"})
      if (::access(candidate, X_OK) == 0)
        return QString::fromLatin1(candidate);
    return QString();
  }();
  return path;
}

QString QuoteForShell(const QString &Arg)
{
  QString s = Arg;
  s.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + s + QLatin1Char('\'');
}

std::unique_ptr<ChildProcess> StartProcessAsUser(const LogonRequest &Request, uint32_t &Error)
{
  if (Request.User.isEmpty() || Request.Password.contains(QLatin1Char('\n')) ||
      Request.Password.contains(QChar(0)) || Request.Program.contains(QChar(0)) ||
      Request.WorkDir.contains(QChar(0))) {
    Error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  for (const QString &a : Request.Arguments)
    if (a.contains(QChar(0))) {
      Error = ERROR_INVALID_PARAMETER;
      return nullptr;
    }
  if (Request.Program.isEmpty()) {
    Error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  const QString su = Request.SuProgram.isEmpty() ? FindSuProgram() : Request.SuProgram;
  if (su.isEmpty()) {
    Error = ERROR_CALL_NOT_IMPLEMENTED;
    return nullptr;
  }
  // The copy of the password is wiped however this function ends.
  QByteArray password = Request.Password.toUtf8();
  struct Wipe {
    QByteArray &b;
    ~Wipe() { ::explicit_bzero(b.data(), static_cast<size_t>(b.size())); }
  } wipe{password};
  if (password.size() > kMaxPasswordBytes) {
    Error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }

  // Paths are taken as the caller sees them, as they would be for a start without account.
  const QString program = Request.Program.contains(QLatin1Char('/'))
                              ? QFileInfo(Request.Program).absoluteFilePath()
                              : Request.Program;
  const QString workDir =
      Request.WorkDir.isEmpty() ? QString() : QFileInfo(Request.WorkDir).absoluteFilePath();
  const QByteArray nonce = MakeNonce();
  const QString command = BuildCommand(program, Request.Arguments, workDir, nonce);

  PseudoTerminal pty;
  if (!pty.Open(Error))
    return nullptr;
  const QStringList argv = {QStringLiteral("su"),
                            QStringLiteral("--login"),
                            QStringLiteral("--shell=/bin/sh"),
                            QStringLiteral("--whitelist-environment=") + QLatin1String(kKeptVariables),
                            QStringLiteral("--command=") + command,
                            QStringLiteral("--"),
                            Request.User};
  SpawnOptions options;
  options.Terminal = pty.SlaveName();
  std::unique_ptr<ChildProcess> child = SpawnProcess(su, argv, options, Error);
  if (!child)
    return nullptr;

  const QByteArray startMarker = StartMarker(nonce);
  const QByteArray failMarker = FailMarker(nonce);
  QByteArray output;  // a window of what su and the shell wrote, long enough for the markers
  bool answered = false, echoSinceAnswer = false, outputSinceAnswer = false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, Request.StartTimeoutMs));

  for (;;) {
    const bool ended = child->Wait(0);
    const qsizetype before = output.size();
    const bool open = pty.ReadInto(output);
    if (answered && !IsBlankOutput(output.mid(before)))
      outputSinceAnswer = true;

    if (output.contains(startMarker)) {
      child->KeepOpenWhileRunning(pty.Release());
      Error = ERROR_SUCCESS;
      return child;
    }
    const qsizetype fail = output.indexOf(failMarker);
    if (fail >= 0) {
      const qsizetype from = fail + failMarker.size();
      const qsizetype eol = output.indexOf('\n', from);
      if (eol >= 0 || ended || !open) {
        bool ok = false;
        const uint code = output.mid(from, eol < 0 ? -1 : eol - from).trimmed().toUInt(&ok);
        Error = ok ? code : ERROR_LOGON_FAILURE;
        AbandonStart(child, pty);
        return nullptr;
      }
    }
    if (ended || !open) {
      // su ended (or gave up the terminal) before the command began: su itself failed.
      Error = ERROR_LOGON_FAILURE;
      AbandonStart(child, pty);
      return nullptr;
    }

    if (!pty.Echoes()) {
      if (!answered) {
        if (!pty.WriteAll(password.constData(), static_cast<size_t>(password.size())) ||
            !pty.WriteAll("\n", 1)) {
          Error = ERROR_LOGON_FAILURE;
          AbandonStart(child, pty);
          return nullptr;
        }
        answered = true;
      } else if (echoSinceAnswer || outputSinceAnswer) {
        // A further hidden prompt (a new password for an expired one, a second factor): this
        // start cannot answer it.
        Error = ERROR_LOGON_FAILURE;
        AbandonStart(child, pty);
        return nullptr;
      }
    } else if (answered) {
      echoSinceAnswer = true;
    }

    // Keep only the tail that may hold the beginning of a marker.
    const qsizetype keep = failMarker.size() + 16;
    if (output.size() > 4 * keep && !output.contains(failMarker))
      output = output.right(keep);

    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      Error = ERROR_TIMEOUT;
      AbandonStart(child, pty);
      return nullptr;
    }
    pollfd fds[2] = {{pty.Master(), POLLIN, 0}, {child->WaitFd(), POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 20)));
  }
}

}  // namespace platform
