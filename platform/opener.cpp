/*
 * Opens documents and pages by starting outside programs rather than through a shell.
 * OpenWithDefaultApplication and ShowInBrowser go through CurrentOpener, which returns the opener
 * set with SetOpener, or else one SystemOpener built on first use. SystemOpener::Run works through
 * a list of commands: it finds each command's program, puts the target into the arguments, starts
 * the program in its own process group and waits up to FWaitMs. The first command that is still
 * running at that point, or that ended with 0, wins. FMissing and FFailed are rebuilt on every
 * run.
 */
#include "platform/opener.h"

#include "platform/process.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

namespace platform {

namespace {

// Loaded and swapped atomically; the opener it points to belongs to whoever passed it to
// SetOpener.
std::atomic<Opener *> gReplacement{nullptr};

bool IsUrl(const QString &target)
{
  // RFC 3986 scheme; at least two letters so that nothing path-like passes as a URL
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  // "mailto:x" matches, while "C:/doc" does not, because the scheme needs a letter followed by at
  // least one more character.
  return scheme.match(target).hasMatch();
}

QList<QStringList> DocumentOpeners()
{
  // Each inner list is one command with its program first; they are tried in this order.
  return {{QStringLiteral("xdg-open")}, {QStringLiteral("gio"), QStringLiteral("open")}};
}

// The commands of $BROWSER: separated by ":", each split at blanks.
QList<QStringList> BrowserVariable()
{
  QList<QStringList> commands;
  const QString value = qEnvironmentVariable("BROWSER");
  // BROWSER="firefox:lynx %s" gives {"firefox"} and {"lynx", "%s"}; empty pieces such as those
  // from "::" are dropped, and quotes are not honoured.
  for (const QString &command : value.split(u':', Qt::SkipEmptyParts)) {
    const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty())
      commands << words;
  }
  return commands;
}

}  // namespace

bool SystemOpener::Open(const QString &target) { return Run(DocumentOpeners(), target); }

bool SystemOpener::Browse(const QString &url)
{
  QList<QStringList> commands = DocumentOpeners();
  // Browse tries the document openers first, then the two browser commands, then $BROWSER.
  commands << QStringList{QStringLiteral("sensible-browser")}
           << QStringList{QStringLiteral("x-www-browser")} << BrowserVariable();
  return Run(commands, url);
}

bool SystemOpener::Run(const QList<QStringList> &Commands, const QString &Target)
{
  // Cleared on every call, so Missing and Failed describe only the latest Open or Browse.
  FMissing.clear();
  FFailed.clear();
  for (const QStringList &command : Commands) {
    uint32_t error = 0;
    const QString program = ResolveProgram(command.first(), error);
    // A program that cannot be found is recorded as missing and the next command is tried; it does
    // not count as failed.
    if (program.isEmpty()) {
      FMissing << command.first();
      continue;
    }
    QStringList argv = command;
    bool placed = false;
    // Starts at 1, so the program name is never replaced; every argument holding "%s" gets the
    // target, and with none the target is appended last.
    for (qsizetype i = 1; i < argv.size(); ++i) {
      if (argv[i].contains(QLatin1String("%s"))) {
        argv[i].replace(QLatin1String("%s"), Target);
        placed = true;
      }
    }
    if (!placed)
      argv << Target;
    SpawnOptions options;
    options.NewProcessGroup = true;  // not ended with the program that opened the target
    std::unique_ptr<ChildProcess> child = SpawnProcess(program, argv, options, error);
    // Wait returning false means the child still runs after FWaitMs, which is taken as success; a
    // child that could not be started, or one that ended with a nonzero code, is recorded as
    // failed.
    if (child && (!child->Wait(FWaitMs) || child->ExitCode() == 0))
      return true;
    FFailed << command.first();
  }
  return false;
}

Opener &CurrentOpener()
{
  static SystemOpener defaultOpener;
  Opener *replacement = gReplacement.load();
  return replacement ? *replacement : defaultOpener;
}

Opener *SetOpener(Opener *replacement)
{
  return gReplacement.exchange(replacement);
}

bool OpenWithDefaultApplication(const QString &target)
{
  if (target.isEmpty())
    return false;
  // Text that looks like a URL but names an existing file, such as a file "ab:c" in the current
  // folder, is opened as a path.
  if (IsUrl(target) && !QFileInfo::exists(target))
    return CurrentOpener().Open(target);
  return CurrentOpener().Open(QFileInfo(target).absoluteFilePath());
}

bool ShowInBrowser(const QString &url) { return !url.isEmpty() && CurrentOpener().Browse(url); }

}  // namespace platform
