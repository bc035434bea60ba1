#include "platform/registry.h"

#include "platform/winerror.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <functional>

namespace platform {

namespace {

QString RootFileName(RegRoot root)
{
  return root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER.json")
                                      : QStringLiteral("HKEY_LOCAL_MACHINE.json");
}

// "Software\\A\\" and "/software/a" name the same key.
QString NormaliseKey(const QString &key)
{
  QStringList parts = QString(key).replace(QLatin1Char('/'), QLatin1Char('\\'))
                          .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  return parts.join(QLatin1Char('\\'));
}

// Finds the stored spelling of a key or value name, matched case-insensitively.
QString FindName(const QJsonObject &object, const QString &name)
{
  if (object.contains(name))
    return name;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().compare(name, Qt::CaseInsensitive) == 0)
      return it.key();
  return QString();
}

QJsonObject LoadRoot(RegRoot root)
{
  QFile file(QDir(RegistryStoreFolder()).filePath(RootFileName(root)));
  if (!file.open(QIODevice::ReadOnly))
    return QJsonObject();
  QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  return doc.isObject() ? doc.object() : QJsonObject();
}

uint32_t SaveRoot(RegRoot root, const QJsonObject &data)
{
  QString folder = RegistryStoreFolder();
  if (!QDir().mkpath(folder))
    return ERROR_PATH_NOT_FOUND;
  QSaveFile file(QDir(folder).filePath(RootFileName(root)));
  if (!file.open(QIODevice::WriteOnly))
    return ERROR_ACCESS_DENIED;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(data).toJson(QJsonDocument::Indented));
  return file.commit() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// Runs a change on one root under a lock, so that two processes never lose each other's writes.
uint32_t ModifyRoot(RegRoot root, const std::function<uint32_t(QJsonObject &)> &change)
{
  QString folder = RegistryStoreFolder();
  if (!QDir().mkpath(folder))
    return ERROR_PATH_NOT_FOUND;
  QLockFile lock(QDir(folder).filePath(RootFileName(root) + QStringLiteral(".lock")));
  lock.setStaleLockTime(10000);
  if (!lock.tryLock(10000))
    return ERROR_SHARING_VIOLATION;
  // A store file that exists but cannot be read is not replaced by the change alone.
  QFile existing(QDir(folder).filePath(RootFileName(root)));
  if (existing.exists() && !existing.open(QIODevice::ReadOnly))
    return ERROR_ACCESS_DENIED;
  existing.close();
  QJsonObject data = LoadRoot(root);
  uint32_t rc = change(data);
  if (rc != ERROR_SUCCESS)
    return rc;
  return SaveRoot(root, data);
}

bool ReadValue(RegRoot root, const QString &key, const QString &name, const QString &type,
               QJsonValue &data)
{
  QJsonObject all = LoadRoot(root);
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
    if (n.isNull() || !values.contains(n))
      n = name;
    QJsonObject v;
    v.insert(QStringLiteral("type"), type);
    v.insert(QStringLiteral("data"), data);
    values.insert(n, v);
    all.insert(storedKey, values);
    return uint32_t(ERROR_SUCCESS);
  });
}

}  // namespace

QString RegistryStoreFolder()
{
  QByteArray overrideDir = qgetenv("QY_REGISTRY_DIR");
  if (!overrideDir.isEmpty())
    return QString::fromLocal8Bit(overrideDir);
  QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config + QStringLiteral("/QuilloryCompanions/registry");
}

bool RegKeyExists(RegRoot root, const QString &key)
{
  QString nk = NormaliseKey(key);
  return !nk.isEmpty() && !FindName(LoadRoot(root), nk).isEmpty();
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
    const QString prefix = nk + QLatin1Char('\\');
    for (auto it = all.begin(); it != all.end(); ++it)
      if (it.key().compare(nk, Qt::CaseInsensitive) == 0 ||
          it.key().startsWith(prefix, Qt::CaseInsensitive))
        doomed << it.key();
    if (doomed.isEmpty())
      return uint32_t(ERROR_FILE_NOT_FOUND);
    for (const QString &k : doomed)
      all.remove(k);
    return uint32_t(ERROR_SUCCESS);
  });
}

QStringList RegValueNames(RegRoot root, const QString &key)
{
  QJsonObject all = LoadRoot(root);
  QString k = FindName(all, NormaliseKey(key));
  return k.isEmpty() ? QStringList() : all.value(k).toObject().keys();
}

QStringList RegSubKeyNames(RegRoot root, const QString &key)
{
  QJsonObject all = LoadRoot(root);
  QString nk = NormaliseKey(key);
  QStringList result;
  const QString prefix = nk.isEmpty() ? QString() : nk + QLatin1Char('\\');
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (!it.key().startsWith(prefix, Qt::CaseInsensitive) || it.key().size() == prefix.size())
      continue;
    QString rest = it.key().mid(prefix.size());
    if (!rest.contains(QLatin1Char('\\')))
      result << rest;
  }
  return result;
}

}  // namespace platform
