// A Thunderbird folder with two profiles ("default-release", the default, and "my mail"), a
// documents folder with Quillory's task folder, a settings folder, and the stand-in for Quillory
// that records its argv: what Zelvane's model and unattended run are tested against.
#pragma once

#include "core/inifile.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "thunderbird/zelvanemodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelvanetest {

// Thunderbird's install "ABC" has Folder as its default profile in both files that name it: its
// section of profiles.ini and installs.ini in the Thunderbird folder Tb.
inline void ExpectInstallDefault(const QString &Tb, const QString &Folder)
{
  EXPECT_EQ(
      TUnicodeIniFile::CreateForRead(Tb + "profiles.ini").ReadString("InstallABC", "Default", ""),
      Folder);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Tb + "installs.ini").ReadString("ABC", "Default", ""),
            Folder);
}

class TZelvaneFixture {
 public:
  TZelvaneFixture()
  {
    Tb = FRoot.path() + "/tb/";
    QDir().mkpath(Tb + "Profiles/a.default-release");
    QDir().mkpath(Tb + "Profiles/b.mail");
    WriteFileBytes(Tb + "Profiles/a.default-release/prefs.js", "// prefs\n");
    WriteFileBytes(Tb + "Profiles/b.mail/prefs.js", "// prefs\n");
    WriteFileBytes(Tb + "profiles.ini",
                   "[Profile0]\nName=default-release\nIsRelative=1\n"
                   "Path=Profiles/a.default-release\nDefault=1\n\n"
                   "[Profile1]\nName=my mail\nIsRelative=1\nPath=Profiles/b.mail\n\n"
                   "[General]\nStartWithLastProfile=1\nVersion=2\n");
    Documents = FRoot.path() + "/docs/";
    Settings = FRoot.path() + "/settings/";
    Backup = FRoot.path() + "/backup";
    QDir().mkpath(Documents);
    QDir().mkpath(Settings);
    Start.SettingsFolder = Settings;
    Start.IniName = Settings + "Zelvane.ini";
    Start.UserPath = Documents;
    Start.QyPath = SupportFile("quillory-standin.sh");
    Start.QuilloryIni = Settings + "Quillory.ini";
    Start.TbFolder = Tb;
  }

  // The arguments the stand-in got (without its working folder); empty when it did not run.
  QStringList RecordedArgs() const
  {
    QFile f(Record);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
      lines.removeFirst();
    return lines;
  }

  // The backup task of Profile in the task folder.
  QString TaskOf(const QString &Profile) const
  {
    return taskfiles::TaskFileName(Documents + "Quillory/", Profile);
  }

  QTemporaryDir FRoot;
  QString Tb, Documents, Settings, Backup;
  QString Record = FRoot.path() + "/argv.txt";
  zelvane::TZelvaneStart Start;
  ScopedEnv RecordEnv{"QY_STANDIN_RECORD", Record.toUtf8()};
};

}  // namespace zelvanetest
