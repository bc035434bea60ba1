// A small key/value store with the registry's model (roots, key paths, named values), kept in
// JSON files, one per root, in the store folder. Key paths use "\" (or "/") between their parts;
// keys and value names are case-insensitive, as in the registry.
//
// A store file that cannot be read or does not parse is never lost: reading takes it as empty and
// leaves it as it is; a write refuses an unreadable file (ERROR_ACCESS_DENIED) and moves a file
// that does not parse aside to "<name>.unreadable-<UTC time>" in the same folder before it
// begins a new one. Each such event is reported to the warning handler.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace platform {

enum class RegRoot { CurrentUser, LocalMachine };

// Receives the warnings of the store (a file that cannot be read, a damaged file set aside), in
// English, naming the files. The default handler (an empty one) writes them with qWarning, which
// goes to standard error unless the program installs a message handler. Any thread; returns the
// handler it replaces.
using RegistryWarningHandler = std::function<void(const QString &Text)>;
RegistryWarningHandler SetRegistryWarningHandler(RegistryWarningHandler Handler);

// Folder of the store: $QY_REGISTRY_DIR when set, else <XDG config home>/QuilloryCompanions/registry.
QString RegistryStoreFolder();

// True when the key exists (it may hold no values).
bool RegKeyExists(RegRoot root, const QString &key);

// Reading never creates anything. False when the key or value is missing or of another type.
bool RegReadString(RegRoot root, const QString &key, const QString &name, QString &value);
bool RegReadInteger(RegRoot root, const QString &key, const QString &name, int64_t &value);
bool RegReadBinary(RegRoot root, const QString &key, const QString &name, QByteArray &value);

// Writing creates the key with its parents. Results are Windows error codes (0 = success).
uint32_t RegWriteString(RegRoot root, const QString &key, const QString &name, const QString &value);
uint32_t RegWriteInteger(RegRoot root, const QString &key, const QString &name, int64_t value);
uint32_t RegWriteBinary(RegRoot root, const QString &key, const QString &name, const QByteArray &value);
uint32_t RegCreateKey(RegRoot root, const QString &key);

// Deleting a missing value or key gives ERROR_FILE_NOT_FOUND. A key is deleted with its sub-keys.
uint32_t RegDeleteValue(RegRoot root, const QString &key, const QString &name);
uint32_t RegDeleteKey(RegRoot root, const QString &key);

QStringList RegValueNames(RegRoot root, const QString &key);
QStringList RegSubKeyNames(RegRoot root, const QString &key);

}  // namespace platform
