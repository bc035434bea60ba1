// Folder devices made by the tests: a root folder with device folders, their files, device.ini
// and fault files.
#pragma once

#include "support/testutil.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TDeviceFolders {
 public:
  TDeviceFolders();
  QString Root() const { return FDir.path(); }
  // Path relative to the root; its folders are made.
  QString Path(const QString &Rel) const { return FDir.path() + u'/' + Rel; }
  void File(const QString &Rel, const QByteArray &Data = QByteArray()) const;
  void Folder(const QString &Rel) const;
  // Writes Data as the file Rel, given as the kernel's bytes (any of them, not only UTF-8); its
  // folders are made.
  void NativeFile(const QByteArray &Rel, const QByteArray &Data) const;
  // Writes Text (UTF-8) as Rel.
  void Text(const QString &Rel, const QString &Text) const;
  // Gives the entry Rel the modification time of the Unix seconds Time.
  void SetTime(const QString &Rel, int64_t Time) const;

 private:
  QTemporaryDir FDir;
};
