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

#include <sys/mount.h>
#include <unistd.h>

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

// A tmpfs of its own (mounted by root) on a new folder, or on the existing folder At; gone with
// the object (unless it was unmounted, or moved with a folder above it, before).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const QByteArray &Options, const QString &At = QString())
      : FPath(At.isEmpty() ? FDir.path() : At)
  {
    if (::getuid() == 0 && ::mount("tmpfs", QFile::encodeName(FPath).constData(), "tmpfs", 0,
                                   Options.constData()) == 0)
      FMounted = true;
  }
  ~SmallTmpfs()
  {
    if (FMounted)
      ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  QString Path() const { return FPath; }

 private:
  QTemporaryDir FDir;
  QString FPath;
  bool FMounted = false;
};

#define REQUIRE_TMPFS(Fs)                                                       \
  do {                                                                          \
    if (!(Fs).Mounted())                                                        \
      QY_MISSING_PEER("a small tmpfs cannot be mounted here (root is needed)"); \
  } while (false)

// Saves the restore task FileName as Zelvane's model does: the stand-in for its SaveRestoreTask
// where a test drives the runs alone. False when it could not be written.
inline bool SaveTestRestoreTask(const QString &FileName, const QString &Source,
                                const QString &Target, int Kind, bool Clear)
{
  taskfiles::TRestoreTaskData d;
  d.Source = Source;
  d.DestDir = Target;
  d.UnCompress = Kind;
  d.ClearDest = Clear;
  try {
    taskfiles::WriteRestoreTask(FileName, d);
    return true;
  } catch (const EWriteError &) {
    return false;
  }
}

// A shell function for the stand-ins of Quillory: "task FILE" prints the folder the restore
// task FILE restores into, and "clear" or "keep", on a line each.
inline const char TaskReader[] =
    "task() { /usr/bin/python3 -c 'import sys\n"
    "t = open(sys.argv[1], \"rb\").read().decode(\"utf-16\")\n"
    "v, s = {}, \"\"\n"
    "for l in t.splitlines():\n"
    "    l = l.strip()\n"
    "    if l.startswith(\"[\"): s = l\n"
    "    elif s == \"[Restore]\" and \"=\" in l: v[l.split(\"=\")[0]] = l.split(\"=\", 1)[1]\n"
    "print(v[\"DestDir\"])\n"
    "print(\"clear\" if v[\"ClearDest\"] == \"1\" else \"keep\")' \"$1\"; }\n";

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
