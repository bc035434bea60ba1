#include "restore/openfile.h"

#include "core/privatetemp.h"
#include "platform/opener.h"
#include "recordingopener.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QByteArray ReadAll(const QString &Name)
{
  QFile file(Name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(OpenSelectedFile, CopyGoesToThePrivateFolderAndIsOpened)
{
  QTemporaryDir dir;
  const QString source = WriteFileIn(dir, "letter.txt", "Dear Ann");
  TScopedOpener opener;
  TOpenSelectedFile open;
  const TOpenSelectedFile::TResult result = open.Open(source);
  ASSERT_EQ(result.Outcome, TOpenSelectedFile::ooOpened) << result.Message.toStdString();
  ASSERT_EQ(opener.Recorder.Opened, QStringList{result.Target});
  EXPECT_TRUE(result.Target.startsWith(PrivateTempDir()));
  EXPECT_TRUE(result.Target.endsWith("/letter.txt"));
  EXPECT_EQ(ReadAll(result.Target), "Dear Ann");
  struct stat folder {};
  ASSERT_EQ(stat(QFile::encodeName(PrivateTempDir()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // A second file of the same name gets a copy of its own.
  const TOpenSelectedFile::TResult again = open.Open(source);
  EXPECT_NE(again.Target, result.Target);
}

TEST(OpenSelectedFile, GzipFilesAreUnpackedFirst)
{
  if (!HaveTool("gzip"))
    QY_MISSING_PEER("gzip");
  QTemporaryDir dir;
  WriteFileIn(dir, "report.doc", QByteArray(5000, 'r'));
  ASSERT_TRUE(RunTool(FindTool("gzip"), {"report.doc"}, dir.path()));
  TScopedOpener opener;
  TOpenSelectedFile open;
  const TOpenSelectedFile::TResult result = open.Open(dir.filePath("report.doc.gz"));
  ASSERT_EQ(result.Outcome, TOpenSelectedFile::ooOpened) << result.Message.toStdString();
  EXPECT_TRUE(result.Target.endsWith("/report.doc"));
  EXPECT_EQ(ReadAll(result.Target), QByteArray(5000, 'r'));
  // Without unpacking, the file is opened as it is.
  open.UnpackGz = false;
  EXPECT_TRUE(open.Open(dir.filePath("report.doc.gz")).Target.endsWith("/report.doc.gz"));
}

TEST(OpenSelectedFile, ProgramsAreNeverHandedToTheOpener)
{
  QTemporaryDir dir;
  struct {
    const char *Name;
    QByteArray Content;
    bool Executable;
  } cases[] = {
      {"run.txt", "plain", true},
      {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=rm -rf ~\n", false},
      {"tool.sh", "echo hi\n", false},
      {"notes", "#!/bin/sh\necho hi\n", false},
      {"image.png", QByteArray("\x7f" "ELF\x02\x01", 6), false},
  };
  TScopedOpener opener;
  TOpenSelectedFile open;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString source = WriteFileIn(dir, c.Name, c.Content);
    if (c.Executable)
      QFile::setPermissions(source, QFile::permissions(source) | QFileDevice::ExeOwner);
    const TOpenSelectedFile::TResult result = open.Open(source);
    EXPECT_EQ(result.Outcome, TOpenSelectedFile::ooError);
    EXPECT_FALSE(result.Message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(result.Target));
    // The same for a member extracted from a zip archive into a copy folder.
    const QString folder = TOpenSelectedFile::MakeCopyFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString copy = folder + "/" + c.Name;
    WriteFileBytes(copy, c.Content);
    if (c.Executable)
      QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    const TOpenSelectedFile::TResult extracted = open.OpenExtracted(copy);
    EXPECT_EQ(extracted.Outcome, TOpenSelectedFile::ooError);
    EXPECT_FALSE(QFileInfo::exists(copy));
  }
  EXPECT_TRUE(opener.Recorder.Opened.isEmpty());
}

TEST(OpenSelectedFile, FailuresAndCancelledPasswords)
{
  QTemporaryDir dir;
  TScopedOpener opener;
  TOpenSelectedFile open;
  // An encrypted file whose password prompt is cancelled: nothing is done, nothing shown.
  const QString enc = WriteFileIn(dir, "secret.txt.enc", "XQE\x43 not really");
  open.AskPassword = [](const QString &, QByteArray &) { return false; };
  EXPECT_EQ(open.Open(enc).Outcome, TOpenSelectedFile::ooNothing);
  // A damaged gzip file gives the engine's error text.
  const QString broken = WriteFileIn(dir, "broken.gz", "not gzip at all");
  const TOpenSelectedFile::TResult result = open.Open(broken);
  EXPECT_EQ(result.Outcome, TOpenSelectedFile::ooError);
  EXPECT_FALSE(result.Message.isEmpty());
  EXPECT_TRUE(opener.Recorder.Opened.isEmpty());
}

TEST(OpenSelectedFile, ZipArchivesOfOneFileAreOpenedOthersCounted)
{
  if (!HaveTool(PythonPath()))
    QY_MISSING_PEER("/usr/bin/python3");
  QTemporaryDir dir;
  ASSERT_TRUE(Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '/one.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('docs/', '')
    z.writestr('docs/plan.txt', 'the plan' * 100)
with zipfile.ZipFile(sys.argv[1] + '/three.zip', 'w') as z:
    for name in ('a.txt', 'b.txt', 'c.txt'):
        z.writestr(name, name)
with zipfile.ZipFile(sys.argv[1] + '/tool.zip', 'w') as z:
    z.writestr('install.sh', '#!/bin/sh\n')
)",
                     {dir.path()}));
  TScopedOpener opener;
  TOpenSelectedFile open;
  const TOpenSelectedFile::TResult one = open.Open(dir.filePath("one.zip"));
  ASSERT_EQ(one.Outcome, TOpenSelectedFile::ooOpened) << one.Message.toStdString();
  EXPECT_TRUE(one.Target.startsWith(PrivateTempDir()));
  EXPECT_TRUE(one.Target.endsWith("/docs/plan.txt"));
  EXPECT_EQ(ReadAll(one.Target), QByteArray("the plan").repeated(100));

  const TOpenSelectedFile::TResult three = open.Open(dir.filePath("three.zip"));
  EXPECT_EQ(three.Outcome, TOpenSelectedFile::ooInfo);
  EXPECT_EQ(three.Message, dir.filePath("three.zip") + ": 3 files");

  const TOpenSelectedFile::TResult tool = open.Open(dir.filePath("tool.zip"));
  EXPECT_EQ(tool.Outcome, TOpenSelectedFile::ooError);
  EXPECT_EQ(opener.Recorder.Opened, QStringList{one.Target});

  const TOpenSelectedFile::TResult broken = open.Open(WriteFileIn(dir, "broken.zip", "PK junk"));
  EXPECT_EQ(broken.Outcome, TOpenSelectedFile::ooError);
  EXPECT_FALSE(broken.Message.isEmpty());
}
