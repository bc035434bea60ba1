#include "restore/openfile.h"

#include "core/privatetemp.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/opener.h"
#include "recordingopener.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A file whose name is not UTF-8 or holds a line break is copied and opened by its bytes; one
// with its executable bit is refused whatever its name.
TEST(OpenSelectedFile, NamesThatAreNotUtf8AreOpenedByTheirBytes)
{
  QTemporaryDir dir;
  for (const QByteArray name :
       {QByteArray("letter\xff.txt"), QByteArray("caf\xe9.txt"), QByteArray("two\nlines.txt")}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray native = QFile::encodeName(dir.path()) + '/' + name;
    const QString source = platform::NameFromNative(native);
    QFile file;
    ASSERT_TRUE(platform::OpenFile(file, source, QIODevice::WriteOnly));
    file.write("Dear Ann");
    file.close();
    TScopedOpener opener;
    TOpenSelectedFile open;
    const TOpenSelectedFile::TResult result = open.Open(source);
    ASSERT_EQ(result.Outcome, TOpenSelectedFile::ooOpened) << result.Message.toStdString();
    ASSERT_EQ(opener.Recorder.Opened, QStringList{result.Target});
    EXPECT_TRUE(platform::NativeFileName(result.Target).endsWith('/' + name));
    QFile copy;
    ASSERT_TRUE(platform::OpenFile(copy, result.Target, QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "Dear Ann");
    // The copy as Mendral's "Open" of a restored file finds it.
    TScopedOpener again;
    EXPECT_EQ(open.OpenExtracted(result.Target).Outcome, TOpenSelectedFile::ooOpened);

    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    TScopedOpener refused;
    const TOpenSelectedFile::TResult program = open.Open(source);
    EXPECT_EQ(program.Outcome, TOpenSelectedFile::ooError);
    EXPECT_TRUE(refused.Recorder.Opened.isEmpty());
  }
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

// The kind of a file by its name and by its content, as the desktop's opener judges it: programs,
// scripts, launchers and installers are refused, documents and pictures are opened.
TEST(OpenSelectedFile, RunnableKindsAreToldByNameAndContent)
{
  const QByteArray elf = QByteArray("\177ELF\x02\x01\x01", 7) + QByteArray(9, '\0') +
                         QByteArray("\x02\x00\x3e\x00", 4) + QByteArray(48, '\0');
  const QByteArray desktop = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=sh -c id\n";
  const QByteArray jnlp =
      "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\" codebase=\"http://x\">\n"
      "<resources><jar href=\"app.jar\"/></resources>\n"
      "<application-desc main-class=\"Main\"/></jnlp>\n";
  const QByteArray jpeg =
      QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01", 13) + QByteArray(64, '\0');
  struct {
    const char *Name;
    QByteArray Content;
    bool Refused;
  } cases[] = {
      {"start.jnlp", jnlp, true},
      {"viewer.desktop", desktop, true},
      {"viewer", desktop, true},     // a desktop entry without its suffix
      {"notes.txt", desktop, true},  // nor under a text name
      {"install", "#!/bin/sh\necho installing\n", true},
      {"program", elf, true},
      {"libviewer.so.1", "not really a library", true},
      {"tool.py", "print('hi')\n", true},
      {"page.js", "alert(1);\n", true},
      {"setup.tcl", "puts hi\n", true},
      {"package.deb", "!<arch>\ndebian-binary   ", true},
      {"app.flatpakref", "[Flatpak Ref]\nName=x\n", true},
      {"game.apk", "PK\x03\x04", true},
      {"readme.txt", "Just some words.\n", false},
      {"readme", "Just some words.\n", false},
      {"letter.pdf", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n%%EOF\n", false},
      {"photo.jpg", jpeg, false},
      {"data.json", "{\"name\": \"value\", \"list\": [1, 2, 3]}\n", false},
      {"table.csv", "a,b\n1,2\n", false},
  };
  QTemporaryDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteFileIn(dir, c.Name, c.Content);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(IsExecutableContent(path), c.Refused);
  }
  // Through the open command: the launcher is not handed to the opener, the document is.
  TScopedOpener opener;
  TOpenSelectedFile open;
  const TOpenSelectedFile::TResult launcher = open.Open(dir.filePath("start.jnlp"));
  EXPECT_EQ(launcher.Outcome, TOpenSelectedFile::ooError);
  EXPECT_FALSE(QFileInfo::exists(launcher.Target));
  const TOpenSelectedFile::TResult document = open.Open(dir.filePath("letter.pdf"));
  EXPECT_EQ(document.Outcome, TOpenSelectedFile::ooOpened) << document.Message.toStdString();
  EXPECT_EQ(opener.Recorder.Opened, QStringList{document.Target});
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

// A member chosen in an archive's folder on the directory page (archive path + "/" + its name)
// is extracted and opened; a name the archive does not hold opens nothing. An encrypted member
// asks for the password; Cancel does nothing, a wrong one is an error.
TEST(OpenSelectedFile, MembersOfAnArchiveFolderAreOpened)
{
  REQUIRE_TOOL("7zz");
  QTemporaryDir dir;
  WriteFileIn(dir, "tree/docs/plan.txt", "the plan");
  WriteFileIn(dir, "tree/docs/other.txt", "other");
  RunToolIn(FindTool("7zz"), {"a", "-tzip", "-bso0", "../plain.zip", "docs"}, dir.filePath("tree"));
  RunToolIn(FindTool("7zz"),
            {"a", "-tzip", "-bso0", "-mem=AES256", "-psecret", "../aes.zip", "docs"},
            dir.filePath("tree"));
  TScopedOpener opener;
  TOpenSelectedFile open;
  const TOpenSelectedFile::TResult plan = open.Open(dir.filePath("plain.zip") + "/docs/plan.txt");
  ASSERT_EQ(plan.Outcome, TOpenSelectedFile::ooOpened) << plan.Message.toStdString();
  EXPECT_TRUE(plan.Target.startsWith(PrivateTempDir()));
  EXPECT_TRUE(plan.Target.endsWith("/plan.txt"));
  EXPECT_EQ(ReadAll(plan.Target), QByteArray("the plan"));
  EXPECT_EQ(open.Open(dir.filePath("plain.zip") + "/docs/none.txt").Outcome,
            TOpenSelectedFile::ooNothing);

  QStringList asked;
  QByteArray answer;
  open.AskPassword = [&](const QString &Name, QByteArray &Password) {
    asked << Name;
    Password = answer;
    return !answer.isEmpty();
  };
  const QString member = dir.filePath("aes.zip") + "/docs/other.txt";
  EXPECT_EQ(open.Open(member).Outcome, TOpenSelectedFile::ooNothing);
  EXPECT_EQ(asked, QStringList{"docs/other.txt"});
  answer = "wrong";
  EXPECT_EQ(open.Open(member).Outcome, TOpenSelectedFile::ooError);
  answer = "secret";
  const TOpenSelectedFile::TResult other = open.Open(member);
  ASSERT_EQ(other.Outcome, TOpenSelectedFile::ooOpened) << other.Message.toStdString();
  EXPECT_EQ(ReadAll(other.Target), QByteArray("other"));
  EXPECT_EQ(opener.Recorder.Opened, QStringList({plan.Target, other.Target}));
}

// Without an opener that takes the file, the message names the file and says why: no opener
// installed (which ones), or none that opens this type.
TEST(OpenSelectedFile, SaysWhichOpenerIsMissingOrThatNoneOpensTheType)
{
  QTemporaryDir dir;
  const QString source = WriteFileIn(dir, "plan.odt", "plan");
  QTemporaryDir bin;
  ScopedEnv path("PATH", QFile::encodeName(bin.path()));
  TOpenSelectedFile open;
  TOpenSelectedFile::TResult result = open.Open(source);
  EXPECT_EQ(result.Outcome, TOpenSelectedFile::ooError);
  EXPECT_EQ(
      result.Message,
      "\"plan.odt\" cannot be opened: no program that opens files is installed (xdg-open, gio).");

  // xdg-open ends with its code for "no application for this type".
  WriteFileBytes(bin.path() + "/xdg-open", "#!/bin/sh\nexit 3\n");
  QFile::setPermissions(bin.path() + "/xdg-open",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  result = open.Open(source);
  EXPECT_EQ(result.Outcome, TOpenSelectedFile::ooError);
  // The opener that is not there is named too, as the help names it.
  EXPECT_EQ(result.Message,
            "No program is set to open the file type of \"plan.odt\", or it cannot be started!"
            "\r\nNot installed: gio");
  // The copy stays for the opener to read (it goes when the program ends).
  EXPECT_TRUE(QFileInfo::exists(result.Target)) << result.Target.toStdString();
}
