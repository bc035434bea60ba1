#include "platform/diskfiles.h"

#include "platform/filenames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

using namespace platform;

namespace {

class DiskFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QByteArray Bytes(const QByteArray &Name) const
  {
    return QFile::encodeName(FDir.path()) + '/' + Name;
  }
  QString Name(const QByteArray &Name) const { return NameFromNative(Bytes(Name)); }
  void MakeFile(const QByteArray &Name, const QByteArray &Data) const
  {
    const int fd = ::open(Bytes(Name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
  }

  QTemporaryDir FDir;
};

// Names whose bytes are not UTF-8, with line breaks and tabs, next to their look-alikes: each
// is asked about by its own bytes.
const QByteArray OddNames[] = {"caf\xe9", "\xff", "line\nbreak", "tab\there", "m\xfcller dir"};

}  // namespace

TEST_F(DiskFilesTest, AsksAboutEachNameByItsBytes)
{
  // The look-alike that a lossy decoding makes of the first name is there too, with other data.
  MakeFile("caf\xef\xbf\xbd", "look-alike");
  for (const QByteArray &odd : OddNames) {
    SCOPED_TRACE(odd.toStdString());
    const QString file = Name(odd + ".txt"), folder = Name(odd);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(KindOf(file), DiskKind::Missing);
    EXPECT_EQ(FileSize(file), -1);
    MakeFile(odd + ".txt", "12345");
    ASSERT_EQ(::mkdir(Bytes(odd).constData(), 0755), 0);
    ASSERT_EQ(::symlink(odd.constData() + QByteArray(".txt"), Bytes(odd + ".lnk").constData()), 0);

    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(IsFile(file));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_EQ(FileSize(file), 5);
    EXPECT_TRUE(WriteTime(file).isValid());
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_EQ(KindOf(Name(odd + ".lnk")), DiskKind::File);
    EXPECT_EQ(KindOf(Name(odd + ".lnk"), false), DiskKind::Link);
    EXPECT_TRUE(IsLink(Name(odd + ".lnk")));
    EXPECT_EQ(LinkTarget(Name(odd + ".lnk")), NameFromNative(odd + ".txt"));
    EXPECT_EQ(LinkTarget(file), QString());  // no link
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(CanonicalPath(Name(odd + ".lnk")), NameFromNative(Bytes(odd + ".txt")));

    QFile opened;
    ASSERT_TRUE(OpenFile(opened, file, QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "12345");
    opened.close();
    QFile written;
    ASSERT_TRUE(OpenFile(written, Name(odd + ".new"), QIODevice::WriteOnly));
    EXPECT_EQ(written.write("new"), 3);
    written.close();
    EXPECT_EQ(FileSize(Name(odd + ".new")), 3);

    ASSERT_TRUE(Rename(Name(odd + ".new"), folder + "/moved"));
    EXPECT_TRUE(IsFile(folder + "/moved"));
    EXPECT_FALSE(Exists(Name(odd + ".new")));
    ASSERT_TRUE(RemoveFile(folder + "/moved"));
    ASSERT_TRUE(RemoveFile(Name(odd + ".lnk")));
    ASSERT_TRUE(RemoveFolder(folder));
    ASSERT_TRUE(RemoveFile(file));
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(IsFolder(folder));
  }
  // The look-alike was never touched.
  EXPECT_EQ(FileSize(Name("caf\xef\xbf\xbd")), 10);
  // A link's text longer than a first guess at its length comes whole.
  const QByteArray far = "/" + QByteArray(200, '\xe9') + "/" + QByteArray(600, 'x');
  ASSERT_EQ(::symlink(far.constData(), Bytes("far").constData()), 0);
  EXPECT_EQ(NativeFileName(LinkTarget(Name("far"))), far);
}

TEST_F(DiskFilesTest, ListsAndMakesFoldersByTheirBytes)
{
  const QString top = Name("m\xfcller/a\nb/\xff");
  ASSERT_TRUE(MakeFolders(top));
  EXPECT_TRUE(MakeFolders(top));  // there already
  struct stat st;
  ASSERT_EQ(::stat(Bytes("m\xfcller/a\nb/\xff").constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(MakeFolder(top));
  MakeFile("m\xfcller/caf\xe9.txt", "x");
  MakeFile("m\xfcller/plain.txt", "x");
  ASSERT_EQ(::mkfifo(Bytes("m\xfcller/pipe").constData(), 0600), 0);
  ASSERT_EQ(::symlink("gone", Bytes("m\xfcller/dangling").constData()), 0);
  ASSERT_EQ(::symlink("a\nb", Bytes("m\xfcller/to-folder").constData()), 0);

  const QString folder = Name("m\xfcller");
  EXPECT_EQ(FolderNames(folder, lfFiles),
            QStringList({NameFromNative("caf\xe9.txt"), QStringLiteral("plain.txt")}));
  EXPECT_EQ(FolderNames(folder, lfFolders),
            QStringList({QStringLiteral("a\nb"), QStringLiteral("to-folder")}));
  EXPECT_EQ(FolderNames(folder, lfOthers),
            QStringList({QStringLiteral("dangling"), QStringLiteral("pipe")}));
  EXPECT_EQ(FolderNames(folder).size(), 6);

  // A file in the way is no folder; a missing folder lists nothing and says why.
  EXPECT_FALSE(MakeFolder(Name("m\xfcller/plain.txt")));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(MakeFolders(Name("m\xfcller/plain.txt/below")));
  EXPECT_TRUE(FolderNames(Name("gone\xe9")).isEmpty());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(RemoveFolder(folder));  // not empty
  EXPECT_FALSE(Exists(QString()));
  EXPECT_FALSE(Rename(QString(), folder));
}

// Product code asks the disk about a name through platform/diskfiles.h, never through Qt's file
// classes, which turn a byte that is not UTF-8 into U+FFFD and so ask about another name. The
// check reads every source file outside platform/ (and outside the tests, benchmarks and fuzz
// targets) for the Qt calls that look at, open or change a file by its name.
TEST(DiskFilesSources, ProductCodeAsksTheDiskByTheNamesBytes)
{
  const QString root = QDir::cleanPath(qEnvironmentVariable("QY_TEST_SOURCE_DIR") + "/..");
  ASSERT_TRUE(QFileInfo::exists(root + "/platform/diskfiles.h")) << root.toStdString();
  // Calls that stay, each for its reason: the mount table's own mount points (no name the
  // program holds).
  const QSet<QString> allowed = {
      "dialogs/dirpicker.cpp: for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {",
  };
  const QString queries =
      "(exists|isFile|isDir|isSymLink|isSymbolicLink|size|lastModified|"
      "birthTime|metadataChangeTime|permissions|isReadable|isWritable|"
      "isExecutable|canonicalFilePath|canonicalPath|isHidden|lastRead|owner|"
      "ownerId|isRoot)";
  const QString folderCalls =
      "(exists|mkpath|mkdir|rmdir|rmpath|removeRecursively|entryList|"
      "entryInfoList|remove|rename|isReadable|"
      "canonicalPath)";
  const QList<QRegularExpression> calls = {
      QRegularExpression(R"(QFileInfo::exists)"),
      QRegularExpression(R"(QFile::(exists|remove|rename|copy|setPermissions|permissions|link|)"
                         R"(resize|moveToTrash)\b)"),
      QRegularExpression(R"(QFileInfo\([^;]*?\)\.)" + queries + R"(\()"),
      QRegularExpression(R"(QDir\([^;]*?\)\.)" + folderCalls + R"(\()"),
      QRegularExpression(R"(QDirIterator|QStorageInfo|QStandardPaths::writableLocation|)"
                         R"(QDir::homePath)"),
      // A QFile, QSaveFile or QLockFile made with a name (platform::OpenFile opens by bytes).
      QRegularExpression(R"(\b(QFile|QSaveFile|QLockFile)\s+\w+\s*[({]\s*[^)}\s])"),
  };
  const QStringList skipped = {"build", "tests", "bench", "fuzz", "platform", "docs", "scripts"};
  QStringList found;
  QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = path.mid(root.size() + 1);
    if (rel.startsWith('.') || skipped.contains(rel.section('/', 0, 0)) || !rel.contains('/'))
      continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << rel.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    // Variables of QFileInfo and QDir, whose queries count as well.
    QStringList variables;
    static const QRegularExpression declared(
        R"(\b(?:QFileInfo|QDir)\s+(\w+)\s*[({=;]|for \(const QFileInfo &(\w+))");
    for (const QRegularExpressionMatch &m : declared.globalMatch(text))
      variables << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    QList<QRegularExpression> checks = calls;
    for (const QString &variable : variables)
      checks << QRegularExpression(R"(\b)" + variable + R"(\.)" + queries.chopped(1) + "|" +
                                   folderCalls.mid(1) + R"(\()");
    const QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QString line = lines[i].trimmed();
      if (line.startsWith("//") || line.startsWith("#include"))
        continue;
      const bool hit = std::any_of(checks.begin(), checks.end(), [&](const QRegularExpression &R) {
        return R.match(line).hasMatch();
      });
      if (hit && !allowed.contains(rel + ": " + line))
        found << QString("%1:%2: %3").arg(rel).arg(i + 1).arg(line);
    }
  }
  EXPECT_TRUE(found.isEmpty()) << "Qt file checks of a name outside platform/ (use "
                                  "platform/diskfiles.h):\n"
                               << found.join('\n').toStdString();
}
