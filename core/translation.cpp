#include "core/translation.h"

#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/folders.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMutex>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

namespace {

QMutex &DomainLock()
{
  static QMutex lock;
  return lock;
}

// Domains whose catalogues have been bound to the catalogue folder.
QList<QByteArray> &BoundDomains()
{
  static QList<QByteArray> domains;
  return domains;
}

QList<QByteArray> &ResourceDomains()
{
  static QList<QByteArray> domains;
  return domains;
}

// Binds a domain to our catalogue folder with UTF-8 output; caller holds the lock.
void BindDomainLocked(const QByteArray &domain)
{
  if (BoundDomains().contains(domain))
    return;
  QByteArray folder = platform::NativeFileName(CatalogueFolder());
  bindtextdomain(domain.constData(), folder.constData());
  bind_textdomain_codeset(domain.constData(), "UTF-8");
  BoundDomains().append(domain);
}

const QByteArray &DefaultDomainBytes()
{
  static const QByteArray domain = DefaultTextDomain().toUtf8();
  return domain;
}

}  // namespace

QString DefaultTextDomain()
{
  QString exe = platform::ExecutablePath();
  QString name = QFileInfo(exe).completeBaseName().toLower();
  return name.isEmpty() ? QStringLiteral("default") : name;
}

QString CatalogueFolder()
{
  QByteArray env = qgetenv("QY_LOCALEDIR");
  if (!env.isEmpty())
    return platform::NameFromNative(env);
  QString programFolder = QFileInfo(platform::ExecutablePath()).absolutePath();
  for (const QString &candidate : {programFolder + QStringLiteral("/../share/locale"),
                                   programFolder + QStringLiteral("/locale")}) {
    if (platform::IsFolder(candidate))
      return QDir::cleanPath(candidate);
  }
#ifdef QY_INSTALL_LOCALEDIR
  return QStringLiteral(QY_INSTALL_LOCALEDIR);
#else
  return QStringLiteral("/usr/share/locale");
#endif
}

QString TranslateIn(const char *Domain, const char *Msg)
{
  if (!Msg || !*Msg)
    return QString();
  {
    QMutexLocker guard(&DomainLock());
    BindDomainLocked(QByteArray(Domain));
  }
  return QString::fromUtf8(dgettext(Domain, Msg));
}

QString Translate(const char *Msg)
{
  if (!Msg || !*Msg)
    return QString();
  QList<QByteArray> domains;
  {
    QMutexLocker guard(&DomainLock());
    BindDomainLocked(DefaultDomainBytes());
    domains = ResourceDomains();
  }
  const char *result = dgettext(DefaultDomainBytes().constData(), Msg);
  // gettext hands back the message id itself when a domain has no translation
  for (int i = 0; result == Msg && i < domains.size(); ++i)
    result = dgettext(domains[i].constData(), Msg);
  return QString::fromUtf8(result);
}

void AddDomainForResourceString(const QString &Domain)
{
  QByteArray domain = Domain.toUtf8();
  QMutexLocker guard(&DomainLock());
  BindDomainLocked(domain);
  if (!ResourceDomains().contains(domain))
    ResourceDomains().append(domain);
}

QStringList AddedTextDomains()
{
  QMutexLocker guard(&DomainLock());
  QStringList result;
  for (const QByteArray &d : ResourceDomains())
    result << QString::fromUtf8(d);
  return result;
}

void UseLanguage(const QString &Code)
{
  // gettext ignores LANGUAGE while the message locale is "C"; C.UTF-8 keeps the C rules for
  // everything else and lets the catalogues speak.
  const char *current = setlocale(LC_MESSAGES, "");
  if (!current || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
    setlocale(LC_MESSAGES, "C.UTF-8");
  QString code = Code.trimmed().toLower();
  if (code.isEmpty())
    code = QStringLiteral("en");
  qputenv("LANGUAGE", code.toUtf8());
  // Setting the domain again tells gettext to forget the translations it has cached.
  textdomain(textdomain(nullptr));

  // The class library's own texts come from Qt's catalogues.
  if (AddedTextDomains().contains(QLatin1String(ClassLibDomain)) && QCoreApplication::instance()) {
    static QTranslator *classLib = nullptr;
    if (classLib) {
      QCoreApplication::removeTranslator(classLib);
      delete classLib;
      classLib = nullptr;
    }
    auto translator = new QTranslator;
    if (code != QLatin1String("en") &&
        translator->load(QStringLiteral("qtbase_") + code,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
      classLib = translator;
    } else {
      delete translator;
    }
  }
}
