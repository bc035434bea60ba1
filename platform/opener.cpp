#include "platform/opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>

namespace platform {

namespace {

std::atomic<Opener *> gReplacement{nullptr};

bool IsUrl(const QString &target)
{
  // RFC 3986 scheme; at least two letters so that nothing path-like passes as a URL
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(target).hasMatch();
}

}  // namespace

bool XdgOpener::Open(const QString &target)
{
  return QProcess::startDetached(FProgram, {target});
}

Opener &CurrentOpener()
{
  static XdgOpener defaultOpener;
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
  if (IsUrl(target) && !QFileInfo::exists(target))
    return CurrentOpener().Open(target);
  return CurrentOpener().Open(QFileInfo(target).absoluteFilePath());
}

}  // namespace platform
