/*
 * Tests TArchiveFolder, which reads a zip archive into a tree of folders addressed by int indexes.
 * RootFolder is the top of the tree and -1 means not found. Folders come both from folder members
 * and from the paths of files, and names that differ only in case share one folder. Only the
 * newest member of each name is kept, and names leading above the root are dropped. The archives
 * are built by a Python zipfile script that can also patch the general-purpose flag bits of both
 * headers. TArchiveFolderCache hands out one shared result per archive until the file changes.
 */
#include "restore/archivefolder.h"

#include "encryptednames.h"
#include "restore/zippath.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Writes an archive with python's zipfile from a JSON list of members: name, data, date, the
// extra field (hex) and general-purpose bits to add in both headers afterwards.
const char *const MakeZipScript = R"PY(
import json, sys, zipfile
members = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for m in members:
        d, t = m["date"].split(" ")
        zi = zipfile.ZipInfo(m["name"], tuple(int(x) for x in d.split("-") + t.split(":")))
        zi.compress_type = zipfile.ZIP_DEFLATED
        if m["extra"]:
            zi.extra = bytes.fromhex(m["extra"])
        z.writestr(zi, m["data"].encode("utf-8"))
if any(m["flag"] for m in members):
    with zipfile.ZipFile(sys.argv[1]) as z:
        offsets = [i.header_offset for i in z.infolist()]
        pos = z.start_dir
    data = bytearray(open(sys.argv[1], "rb").read())
    for m, local in zip(members, offsets):
        for at in (local + 6, pos + 8):
            data[at] |= m["flag"] & 0xFF
            data[at + 1] |= m["flag"] >> 8
        pos += 46 + sum(int.from_bytes(data[pos + k:pos + k + 2], "little") for k in (28, 30, 32))
    open(sys.argv[1], "wb").write(data)
)PY";

// Name, content, date and extra field, given as hex, of one archive member. Flag bits are ORed
// into the member's local and central headers after the archive is written.
struct TMember {
  QString Name;
  QByteArray Data = "data";
  QString Date = QStringLiteral("2024-05-01 10:00:00");
  QByteArray ExtraHex;
  int Flag = 0;
};

class ArchiveFolderTest : public testing::Test {
 protected:
  QTemporaryDir Dir;

  // Makes the parent folders first. A failing script only records a test failure, and the path is
  // returned all the same.
  QString MakeZip(const QString &Rel, const QList<TMember> &Members)
  {
    const QString path = Dir.path() + u'/' + Rel;
    QDir().mkpath(QFileInfo(path).path());
    QJsonArray members;
    for (const TMember &member : Members)
      members.append(QJsonObject{{"name", member.Name},
                                 {"data", QString::fromUtf8(member.Data)},
                                 {"date", member.Date},
                                 {"extra", QString::fromLatin1(member.ExtraHex)},
                                 {"flag", member.Flag}});
    EXPECT_TRUE(Python(MakeZipScript, {path, QJsonDocument(members).toJson()}));
    return path;
  }

  // The archive's folders as lines: two blanks of indent per level, folders with "/", each
  // folder's files below its subfolders.
  static QStringList Tree(const TArchiveFolder &Folder, int At = TArchiveFolder::RootFolder,
                          int Depth = 0)
  {
    // Recursion goes depth-first: each subfolder's line comes before its own subtree, and the
    // files of a folder come after all its subfolders.
    QStringList lines;
    for (const int sub : Folder.SubFolders(At)) {
      lines << QString(Depth * 2, u' ') + Folder.FolderName(sub) + u'/';
      lines << Tree(Folder, sub, Depth + 1);
    }
    for (const TArchiveEntry &file : Folder.Files(At))
      lines << QString(Depth * 2, u' ') + file.Name;
    return lines;
  }
};

}  // namespace

// "docs/old" and "Docs/Old" land in one folder named "docs/old", so b.doc sits beside deeper/ in
// it. The expected tree puts deeper/ and c.txt before b.doc because subfolders are listed first.
TEST_F(ArchiveFolderTest, FoldersAndFilesOfTheArchive)
{
  // Folders made by folder members (one of them empty) and by the names of files, names with
  // non-ASCII letters, two spellings of one folder, and an archive inside a folder.
  const QString zip = MakeZip("backups/2024/set.zip", {{"top.txt", "t"},
                                                       {"docs/a.txt", "aaa"},
                                                       {"docs/old/deeper/c.txt"},
                                                       {"Docs/Old/b.doc", QByteArray(2000, 'b')},
                                                       {"empty/", ""},
                                                       {"Ωmega/Übersicht.txt"},
                                                       {"docs/old/", ""}});
  TArchiveFolder folder;
  QString error;
  ASSERT_TRUE(folder.Read(zip, error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(Tree(folder),
            QStringList({"docs/", "  old/", "    deeper/", "      c.txt", "    b.doc", "  a.txt",
                         "empty/", "Ωmega/", "  Übersicht.txt", "top.txt"}));
  // A zip path below the folder of the archive finds its inner folder, whatever the spelling.
  QString archive = zip + "/DOCS/old", inner;
  // The split stops at the archive file, leaving "DOCS/old" as the inner path, which FindFolder
  // matches whatever the case.
  ASSERT_TRUE(SplitZipPathAtArchive(archive, inner));
  EXPECT_EQ(archive, zip);
  const int old = folder.FindFolder(inner);
  ASSERT_GE(old, 0);
  EXPECT_EQ(folder.FolderPath(old), "docs/old");
  const QList<TArchiveEntry> files = folder.Files(old);
  ASSERT_EQ(files.size(), 1);
  // Member keeps the name as stored in the archive, while the folder path uses the spelling
  // "docs/old".
  EXPECT_EQ(files[0].Member, "Docs/Old/b.doc");
  EXPECT_EQ(files[0].Size, 2000);
  EXPECT_EQ(files[0].Time, QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
  EXPECT_FALSE(files[0].Encrypted);
  // Both the empty path and "/" mean the root; a trailing slash is also accepted below.
  EXPECT_EQ(folder.FindFolder(QString()), TArchiveFolder::RootFolder);
  EXPECT_EQ(folder.FindFolder("/"), TArchiveFolder::RootFolder);
  EXPECT_GE(folder.FindFolder("empty/"), 0);
  EXPECT_TRUE(folder.Files(folder.FindFolder("empty")).isEmpty());
  EXPECT_EQ(folder.FindFolder("docs/missing"), -1);
  EXPECT_EQ(folder.FindFolder("top.txt"), -1);  // a file is no folder
}

TEST_F(ArchiveFolderTest, NewestVersionOnlyAndNoNamesLeadingOut)
{
  // Three versions of a.txt: the one dated in March is kept whatever its place in the archive,
  // giving the 5 bytes of "newer". Both names with ".." are dropped whole, so not even an "ok"
  // folder appears.
  const QString zip = MakeZip("versions.zip", {{"a.txt", "old", "2024-01-01 08:00:00"},
                                               {"a.txt", "newer", "2024-03-01 08:00:00"},
                                               {"a.txt", "mid", "2024-02-01 08:00:00"},
                                               {"../evil.txt"},
                                               {"ok/../../evil2.txt"}});
  TArchiveFolder folder;
  QString error;
  ASSERT_TRUE(folder.Read(zip, error));
  const QList<TArchiveEntry> files = folder.Files(TArchiveFolder::RootFolder);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].Name, "a.txt");
  EXPECT_EQ(files[0].Size, 5);
  EXPECT_EQ(files[0].Time.date(), QDate(2024, 3, 1));
  EXPECT_TRUE(folder.SubFolders(TArchiveFolder::RootFolder).isEmpty());
}

// Listing reads the central directory only: an archive whose member data (local headers
// included) are destroyed is listed all the same, and encrypted members and encrypted names
// are listed without a password.
TEST_F(ArchiveFolderTest, ListsFromTheDirectoryAloneWithoutPassword)
{
  const QByteArray password("secret");
  const QByteArray aes = "0199070002004145030800";  // AE-2, AES-256, deflated
  TMember hidden{"00000001.dat"};
  // The extra field is the encrypted-name record followed by the AES record.
  hidden.ExtraHex = EncryptedNameExtra("Geheim/Brief.txt", password).toHex() + aes;
  hidden.Flag = 0x0101;
  const QString zip =
      MakeZip("crypt.zip",
              {{"plain/a.txt", QByteArray(70000, 'x'), "2024-05-01 10:00:00", aes, 1}, hidden});
  QFile file(zip);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Everything before the first central-directory signature, local headers and member data alike,
  // is overwritten with zeros; Read must still succeed.
  const int directory = int(bytes.indexOf(QByteArray("PK\x01\x02", 4)));
  ASSERT_GT(directory, 0);
  bytes.replace(0, directory, QByteArray(directory, '\0'));
  ASSERT_TRUE(file.seek(0));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();

  TArchiveFolder folder;
  QString error;
  ASSERT_TRUE(folder.Read(zip, error)) << error.toStdString();
  const int plain = folder.FindFolder("plain");
  ASSERT_GE(plain, 0);
  const QList<TArchiveEntry> files = folder.Files(plain);
  ASSERT_EQ(files.size(), 1);
  // The size is the uncompressed size taken from the directory entry.
  EXPECT_EQ(files[0].Size, 70000);
  EXPECT_TRUE(files[0].Encrypted);
  // The encrypted name stands under the name the reader gives it without the password.
  const QList<TArchiveEntry> root = folder.Files(TArchiveFolder::RootFolder);
  ASSERT_EQ(root.size(), 1);
  EXPECT_EQ(root[0].Name, "00000001.dat");
  EXPECT_TRUE(root[0].Encrypted);
}

TEST_F(ArchiveFolderTest, UnreadableArchiveSaysWhy)
{
  // A failed read names the file in its error and leaves a tree with only the root, so FolderCount
  // is 1.
  const QString bad = WriteFileIn(Dir, "bad.zip", "this is no zip archive");
  TArchiveFolder folder;
  QString error;
  EXPECT_FALSE(folder.Read(bad, error));
  EXPECT_TRUE(error.contains(bad)) << error.toStdString();
  EXPECT_EQ(folder.FolderCount(), 1);
  EXPECT_TRUE(folder.Files(TArchiveFolder::RootFolder).isEmpty());
  // A missing archive fails too, with an error of its own.
  EXPECT_FALSE(folder.Read(Dir.path() + "/missing.zip", error));
  EXPECT_FALSE(error.isEmpty());
}

// One folder member 24,000 levels deep (a fuzzing find) is read, found and freed without
// recursion.
TEST_F(ArchiveFolderTest, VeryDeepFolders)
{
  // The single member nests 24000 "a" folders, and FolderCount adds the root: 24001.
  const int depth = 24000;
  const QString zip = MakeZip("deep.zip", {{QString("a/").repeated(depth), ""}});
  TArchiveFolder folder;
  QString error;
  ASSERT_TRUE(folder.Read(zip, error)) << error.toStdString();
  EXPECT_EQ(folder.FolderCount(), depth + 1);
  const int deepest = folder.FindFolder(QString("a/").repeated(depth));
  ASSERT_GE(deepest, 0);
  EXPECT_TRUE(folder.SubFolders(deepest).isEmpty());
  // The path is 24000 letters joined by 23999 slashes, 47999 characters in all.
  EXPECT_EQ(folder.FolderPath(deepest).size(), 2 * depth - 1);
}

TEST_F(ArchiveFolderTest, CacheReadsAgainWhenTheArchiveChanged)
{
  const QString zip = MakeZip("c.zip", {{"one.txt"}});
  TArchiveFolderCache cache;
  QString error;
  // While the archive is unchanged, Get hands back the same object, compared here by pointer.
  const auto first = cache.Get(zip, error);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.Get(zip, error), first);
  // Rewriting the archive with a second member makes the next Get read it again; after the file is
  // removed, Get gives nothing and sets the error.
  MakeZip("c.zip", {{"one.txt"}, {"two.txt", "a longer text"}});
  const auto second = cache.Get(zip, error);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Files(TArchiveFolder::RootFolder).size(), 2);
  ASSERT_TRUE(QFile::remove(zip));
  EXPECT_FALSE(cache.Get(zip, error));
  EXPECT_FALSE(error.isEmpty());
}
