/*
 * Keeps settings in the manner of a registry: one JSON file per root in the store folder, whose
 * members are full key paths joined by backslashes, each mapping to an object of values stored as
 * {"type", "data"}. Every read loads the file anew through ReadRoot, and every change runs through
 * ModifyRoot, which takes a lock across processes, reloads the file, applies the change and saves
 * the file atomically. Key and value names match case-insensitively but keep the spelling they
 * were first stored with. A file that cannot be used reads as empty and is reported through the
 * shared warning handler.
 */
#include "platform/registry.h"

#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/savefile.h"
#include "platform/winerror.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QThread>
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <functional>

namespace platform {

namespace {

QString RootFileName(RegRoot root)
{
  // Any root other than CurrentUser uses the machine file.
  return root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER.json")
                                      : QStringLiteral("HKEY_LOCAL_MACHINE.json");
}

// "Software\\A\\" and "/software/a" name the same key.
QString NormaliseKey(const QString &key)
{
  // "/Software/A/" becomes the parts ["Software", "A"] and then "Software\A"; a text of only
  // separators gives an empty key.
  QStringList parts = QString(key).replace(QLatin1Char('/'), QLatin1Char('\\'))
                          .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  return parts.join(QLatin1Char('\\'));
}

// Finds the stored spelling of a key or value name, matched case-insensitively.
QString FindName(const QJsonObject &object, const QString &name)
{
  // An exact match saves the scan. No match gives a null string; a value name may itself be empty,
  // so callers test value names with isNull and contains rather than isEmpty.
  if (object.contains(name))
    return name;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().compare(name, Qt::CaseInsensitive) == 0)
      return it.key();
  return QString();
}

QString RootFilePath(RegRoot root)
{
  return QDir(RegistryStoreFolder()).filePath(RootFileName(root));
}

// Guarded by WarningLock, which also guards the set of reported files in ReadRoot.
RegistryWarningHandler &WarningHandler()
{
  static RegistryWarningHandler handler;
  return handler;
}

QMutex &WarningLock()
{
  static QMutex lock;
  return lock;
}

// The handler is copied under the lock and called outside it, so a handler may call
// SetRegistryWarningHandler or read settings without locking the mutex a second time.
void ReportWarning(const QString &text)
{
  RegistryWarningHandler handler;
  {
    QMutexLocker guard(&WarningLock());
    handler = WarningHandler();
  }
  if (handler)
    handler(text);
  else
    qWarning().noquote() << text;
}

// What a store file held when it was read.
enum class RootState { Missing, Loaded, Unreadable, Damaged };

struct LoadedRoot {
  RootState State = RootState::Missing;
  QJsonObject Data;    // the values when Loaded, else empty
  QString Problem;     // why the file cannot be used (Unreadable, Damaged)
  QByteArray Version;  // identifies the file's present state (inode, size, change time)
};

// Gives an empty text when stat fails. An atomic save puts a new file in place, so the inode and
// change time differ after each write. An example result is "1234:56:17.5".
QByteArray FileVersion(const QString &path)
{
  struct stat st;
  if (::stat(platform::NativeFileName(path).constData(), &st) != 0)
    return QByteArray();
  return QByteArray::number(qulonglong(st.st_ino)) + ':' +
         QByteArray::number(qlonglong(st.st_size)) + ':' +
         QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
         QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

// A missing file gives State Missing, empty Data and an empty Version. The Version is taken before
// the read, so it names the state that failed to load.
LoadedRoot LoadRoot(RegRoot root)
{
  LoadedRoot result;
  const QString path = RootFilePath(root);
  QFile file;
  if (!Exists(path))
    return result;
  result.Version = FileVersion(path);
  if (!OpenFile(file, path, QIODevice::ReadOnly)) {
    result.State = RootState::Unreadable;
    result.Problem = QString::fromLocal8Bit(std::strerror(errno));
    return result;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    result.State = RootState::Unreadable;
    result.Problem = file.errorString();
    return result;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    result.State = RootState::Damaged;
    result.Problem = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
  } else if (!doc.isObject()) {
    result.State = RootState::Damaged;
    result.Problem = QStringLiteral("no JSON object");
  } else {
    result.State = RootState::Loaded;
    result.Data = doc.object();
  }
  return result;
}

// The values of a root for reading: a file that cannot be used reads as empty and is left as
// it is; it is reported once for each state it is found in.
QJsonObject ReadRoot(RegRoot root)
{
  // Each path is remembered with the version last reported. The same damaged file read again stays
  // silent until it changes. A file whose version could not be taken is reported on every read.
  LoadedRoot loaded = LoadRoot(root);
  if (loaded.State == RootState::Unreadable || loaded.State == RootState::Damaged) {
    static QHash<QString, QByteArray> reported;
    const QString path = RootFilePath(root);
    bool report = false;
    {
      QMutexLocker guard(&WarningLock());
      if (reported.value(path) != loaded.Version || loaded.Version.isEmpty()) {
        reported.insert(path, loaded.Version);
        report = true;
      }
    }
    if (report)
      ReportWarning(QStringLiteral("The settings store \"%1\" cannot be read (%2); its values are "
                                   "not used and the file is left as it is.")
                        .arg(path, loaded.Problem));
  }
  // Empty unless the file loaded.
  return loaded.Data;
}

// The mode is forced to 0600 even on an existing file. The error of the save comes back as a
// Windows error code.
uint32_t SaveRoot(RegRoot root, const QJsonObject &data)
{
  QString folder = RegistryStoreFolder();
  if (!MakeFolders(folder))
    return ERROR_PATH_NOT_FOUND;
  SaveFileOptions options;
  options.NewMode = 0600;
  options.ForceMode = true;
  if (SaveFileAtomically(QDir(folder).filePath(RootFileName(root)),
                         QJsonDocument(data).toJson(QJsonDocument::Indented), options) != 0)
    return LastWinError();
  return ERROR_SUCCESS;
}

// Runs a change on one root under a lock, so that two processes never lose each other's writes.
// A store file that cannot be read is never replaced; one that does not parse is first set
// aside under a name of its own (reported), and the change starts from an empty root.
uint32_t ModifyRoot(RegRoot root, const std::function<uint32_t(QJsonObject &)> &change)
{
  // For CurrentUser the lock file is ".HKEY_CURRENT_USER.json.lock" beside the store file.
  QString folder = RegistryStoreFolder();
  if (!MakeFolders(folder))
    return ERROR_PATH_NOT_FOUND;
  // A lock the kernel drops with its holder, so none outlives a crashed process; its file (hidden)
  // stays, as removing it could part two processes that hold it by different files.
  FileLock lock(QDir(folder).filePath(u'.' + RootFileName(root) + QStringLiteral(".lock")));
  // Waited for a while, never for ever: a holder that hangs makes the change fail, not the program.
  const QDeadlineTimer deadline(10000);
  // Tries without blocking every 20 ms, about 500 tries before the 10 s limit.
  while (!lock.Take(FileLock::Mode::Exclusive, false)) {
    if (deadline.hasExpired())
      return ERROR_SHARING_VIOLATION;
    QThread::msleep(20);
  }
  // Loaded only after the lock is held, so the change starts from the last write of any other
  // process.
  LoadedRoot loaded = LoadRoot(root);
  const QString path = RootFilePath(root);
  if (loaded.State == RootState::Unreadable) {
    ReportWarning(QStringLiteral("The settings store \"%1\" cannot be read (%2); it is not "
                                 "changed.")
                      .arg(path, loaded.Problem));
    return ERROR_ACCESS_DENIED;
  }
  if (loaded.State == RootState::Damaged) {
    // loaded.Data is still empty here, so once the file is set aside the change applies to an
    // empty root.
    const QString aside = SetFileAside(path);
    if (aside.isEmpty()) {
      const uint32_t error = LastWinError();
      ReportWarning(QStringLiteral("The settings store \"%1\" is damaged (%2) and cannot be set "
                                   "aside (%3); it is not changed.")
                        .arg(path, loaded.Problem, WinErrorText(error)));
      // When setting aside failed without a recorded error, access denied is returned so that the
      // caller never sees success.
      return error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error;
    }
    ReportWarning(QStringLiteral("The settings store \"%1\" is damaged (%2); it is kept as \"%3\" "
                                 "and a new store is begun.")
                      .arg(path, loaded.Problem, aside));
  }
  // A change that returns an error leaves the file unsaved and untouched.
  uint32_t rc = change(loaded.Data);
  if (rc != ERROR_SUCCESS)
    return rc;
  return SaveRoot(root, loaded.Data);
}

// A value stored with another type reads as absent; a value written by RegWriteInteger gives false
// to RegReadString.
bool ReadValue(RegRoot root, const QString &key, const QString &name, const QString &type,
               QJsonValue &data)
{
  QJsonObject all = ReadRoot(root);
  QString k = FindName(all, NormaliseKey(key));
  if (k.isEmpty())
    return false;
  QJsonObject values = all.value(k).toObject();
  QString n = FindName(values, name);
  if (n.isNull() || !values.contains(n))
    return false;
  QJsonObject v = values.value(n).toObject();
  if (v.value(QStringLiteral("type")).toString() != type)
    return false;
  data = v.value(QStringLiteral("data"));
  return true;
}

// An empty key is rejected before any lock is taken or any file is written.
uint32_t WriteValue(RegRoot root, const QString &key, const QString &name, const QString &type,
                    const QJsonValue &data)
{
  QString nk = NormaliseKey(key);
  if (nk.isEmpty())
    return ERROR_INVALID_PARAMETER;
  return ModifyRoot(root, [&](QJsonObject &all) {
    // create the key and its missing parents
    QStringList parts = nk.split(QLatin1Char('\\'));
    QString storedKey;
    // Each level is a member of its own. For "A\B\C" the loop checks "A", "A\B" and "A\B\C" and
    // inserts each one that is missing. Each prefix is looked up in the caller's spelling, and
    // only the last found spelling is kept as storedKey.
    for (int i = 1; i <= parts.size(); ++i) {
      QString path = parts.mid(0, i).join(QLatin1Char('\\'));
      storedKey = FindName(all, path);
      if (storedKey.isEmpty()) {
        storedKey = path;
        all.insert(storedKey, QJsonObject());
      }
    }
    QJsonObject values = all.value(storedKey).toObject();
    QString n = FindName(values, name);
    // An existing value keeps its stored spelling; a new value takes the caller's spelling.
    if (n.isNull() || !values.contains(n))
      n = name;
    QJsonObject v;
    v.insert(QStringLiteral("type"), type);
    v.insert(QStringLiteral("data"), data);
    // Replaces the whole entry, so the type may change with the data.
    values.insert(n, v);
    all.insert(storedKey, values);
    return uint32_t(ERROR_SUCCESS);
  });
}

}  // namespace

// Returns the previous handler so that the caller can put it back; an empty handler sends warnings
// to qWarning.
RegistryWarningHandler SetRegistryWarningHandler(RegistryWarningHandler Handler)
{
  QMutexLocker guard(&WarningLock());
  RegistryWarningHandler old = std::move(WarningHandler());
  WarningHandler() = std::move(Handler);
  return old;
}

QString RegistryStoreFolder()
{
  // A non-empty QY_REGISTRY_DIR takes the place of the folder under the application data folder.
  QByteArray overrideDir = qgetenv("QY_REGISTRY_DIR");
  if (!overrideDir.isEmpty())
    return NameFromNative(overrideDir);
  const QString config = AppDataFolder();
  return config + QStringLiteral("/QuilloryCompanions/registry");
}

bool RegKeyExists(RegRoot root, const QString &key)
{
  QString nk = NormaliseKey(key);
  // Reads the whole file; an empty or separator-only key never exists.
  return !nk.isEmpty() && !FindName(ReadRoot(root), nk).isEmpty();
}

bool RegReadString(RegRoot root, const QString &key, const QString &name, QString &value)
{
  QJsonValue data;
  if (!ReadValue(root, key, name, QStringLiteral("sz"), data))
    return false;
  value = data.toString();
  return true;
}

bool RegReadInteger(RegRoot root, const QString &key, const QString &name, int64_t &value)
{
  QJsonValue data;
  if (!ReadValue(root, key, name, QStringLiteral("int"), data))
    return false;
  bool ok = false;
  // Integers are stored as text; text that does not parse as a 64-bit number reads as absent.
  qlonglong v = data.toString().toLongLong(&ok);
  if (!ok)
    return false;
  value = v;
  return true;
}

bool RegReadBinary(RegRoot root, const QString &key, const QString &name, QByteArray &value)
{
  QJsonValue data;
  if (!ReadValue(root, key, name, QStringLiteral("binary"), data))
    return false;
  // The data is stored as base64 text.
  value = QByteArray::fromBase64(data.toString().toLatin1());
  return true;
}

uint32_t RegWriteString(RegRoot root, const QString &key, const QString &name, const QString &value)
{
  return WriteValue(root, key, name, QStringLiteral("sz"), value);
}

uint32_t RegWriteInteger(RegRoot root, const QString &key, const QString &name, int64_t value)
{
  // kept as text so that every 64-bit value survives JSON
  return WriteValue(root, key, name, QStringLiteral("int"), QString::number(qlonglong(value)));
}

uint32_t RegWriteBinary(RegRoot root, const QString &key, const QString &name, const QByteArray &value)
{
  return WriteValue(root, key, name, QStringLiteral("binary"), QString::fromLatin1(value.toBase64()));
}

uint32_t RegCreateKey(RegRoot root, const QString &key)
{
  QString nk = NormaliseKey(key);
  if (nk.isEmpty())
    return ERROR_INVALID_PARAMETER;
  // An existing key needs neither the lock nor a write. The lambda checks each level again under
  // the lock, so a key made meanwhile by another process is not duplicated.
  if (RegKeyExists(root, nk))
    return ERROR_SUCCESS;
  return ModifyRoot(root, [&](QJsonObject &all) {
    QStringList parts = nk.split(QLatin1Char('\\'));
    for (int i = 1; i <= parts.size(); ++i) {
      QString path = parts.mid(0, i).join(QLatin1Char('\\'));
      if (FindName(all, path).isEmpty())
        all.insert(path, QJsonObject());
    }
    return uint32_t(ERROR_SUCCESS);
  });
}

uint32_t RegDeleteValue(RegRoot root, const QString &key, const QString &name)
{
  QString nk = NormaliseKey(key);
  // A missing key or value gives ERROR_FILE_NOT_FOUND, and ModifyRoot then saves nothing.
  return ModifyRoot(root, [&](QJsonObject &all) {
    QString k = FindName(all, nk);
    if (k.isEmpty())
      return uint32_t(ERROR_FILE_NOT_FOUND);
    QJsonObject values = all.value(k).toObject();
    QString n = FindName(values, name);
    if (n.isNull() || !values.contains(n))
      return uint32_t(ERROR_FILE_NOT_FOUND);
    values.remove(n);
    all.insert(k, values);
    return uint32_t(ERROR_SUCCESS);
  });
}

uint32_t RegDeleteKey(RegRoot root, const QString &key)
{
  QString nk = NormaliseKey(key);
  if (nk.isEmpty())
    return ERROR_INVALID_PARAMETER;
  return ModifyRoot(root, [&](QJsonObject &all) {
    QStringList doomed;
    // The trailing backslash keeps "A\B" from taking "A\BC" with it, while "A\B\C" and everything
    // below go with the key.
    const QString prefix = nk + QLatin1Char('\\');
    for (auto it = all.begin(); it != all.end(); ++it)
      if (it.key().compare(nk, Qt::CaseInsensitive) == 0 ||
          it.key().startsWith(prefix, Qt::CaseInsensitive))
        doomed << it.key();
    // Nothing matched, so nothing is saved.
    if (doomed.isEmpty())
      return uint32_t(ERROR_FILE_NOT_FOUND);
    for (const QString &k : doomed)
      all.remove(k);
    return uint32_t(ERROR_SUCCESS);
  });
}

QStringList RegValueNames(RegRoot root, const QString &key)
{
  QJsonObject all = ReadRoot(root);
  QString k = FindName(all, NormaliseKey(key));
  // The names come in their stored spelling.
  return k.isEmpty() ? QStringList() : all.value(k).toObject().keys();
}

QStringList RegSubKeyNames(RegRoot root, const QString &key)
{
  QJsonObject all = ReadRoot(root);
  QString nk = NormaliseKey(key);
  QStringList result;
  // An empty key gives an empty prefix, so every top-level key is listed.
  const QString prefix = nk.isEmpty() ? QString() : nk + QLatin1Char('\\');
  for (auto it = all.begin(); it != all.end(); ++it) {
    // Skips a member equal to the prefix itself. Only direct children are kept: under "A", the
    // member "A\B" gives "B", while "A\B\C" leaves "B\C" and is skipped. This relies on each level
    // being stored as a member of its own.
    if (!it.key().startsWith(prefix, Qt::CaseInsensitive) || it.key().size() == prefix.size())
      continue;
    QString rest = it.key().mid(prefix.size());
    if (!rest.contains(QLatin1Char('\\')))
      result << rest;
  }
  return result;
}

}  // namespace platform
