/*
 * Builds random names from 36 letters and digits. It retries a creation callback with a fresh name
 * while the name is taken or the call was interrupted.
 */
#include "core/uniquename.h"

#include <QRandomGenerator>

#include <cerrno>

QByteArray RandomNamePart(int Count)
{
  static const char Digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray part(Count, Qt::Uninitialized);
  for (char &c : part)
    c = Digits[QRandomGenerator::global()->bounded(int(sizeof(Digits) - 1))];
  return part;
}

QByteArray TempLeafName()
{
  return ".cpy-" + RandomNamePart(12) + ".tmp";
}

int CreateUniquelyNamed(const QByteArray &Prefix, const QByteArray &Suffix,
                        const std::function<int(const QByteArray &Name)> &Create, QByteArray &Name)
{
  // Cleared first, so Name stays empty on every failure.
  Name.clear();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = Prefix + RandomNamePart(12) + Suffix;
    const int result = Create(name);
    if (result >= 0) {
      Name = name;
      return result;
    }
    if (errno != EEXIST && errno != EINTR)
      return result;
  }
  errno = EEXIST;
  return -1;
}
