/*
 * Checks moving items to the trash: each item lands under the trash's files folder, and a
 * .trashinfo under info records its percent-encoded original path and deletion date. Results are
 * error codes such as ERROR_SUCCESS and ERROR_FILE_NOT_FOUND. The HomeTrash fixture puts the home
 * trash under a temporary home, and TopDirTrashFolder is tried on temporary top folders set up
 * with shared, sticky or linked trash folders. The comparison with gio and the second file system
 * test are skipped when that peer is not there.
 */
#include "platform/trash.h"
#include "platform/winerror.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

QString ReadAll(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The values of a .trashinfo file, or empty texts when it is not one.
struct TrashInfo {
  QByteArray Path;  // as written (percent-encoded)
  QString DeletionDate;
};

// The first line must be exactly "[Trash Info]" or both values stay empty; after that every line
// is scanned, so a later key overwrites an earlier one. The offsets 5 and 13 are the lengths of
// "Path=" and "DeletionDate=".
TrashInfo ReadTrashInfo(const QString &file)
{
  TrashInfo info;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return info;
  const QList<QByteArray> lines = f.readAll().split('\n');
  if (lines.value(0) != "[Trash Info]")
    return info;
  for (const QByteArray &line : lines) {
    if (line.startsWith("Path="))
      info.Path = line.mid(5);
    else if (line.startsWith("DeletionDate="))
      info.DeletionDate = QString::fromLatin1(line.mid(13));
  }
  return info;
}

// lstat reports a link's own mode, which the S_ISLNK check needs; a failed call gives 0, so
// S_ISDIR and mode checks fail instead of erroring.
mode_t ModeOf(const QString &path)
{
  struct stat st;
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

class HomeTrash : public ::testing::Test {
 protected:
  TempHome home;
  QString Trash() const { return home.Path() + QStringLiteral("/.local/share/Trash"); }
  QString Item(const QString &relative) const { return home.Path() + QStringLiteral("/docs/") + relative; }
};

TEST_F(HomeTrash, FileGoesToFilesWithItsInfo)
{
  // The home trash folder follows the temporary home, so nothing here touches the real one.
  EXPECT_EQ(HomeTrashFolder(), Trash());
  // The space, percent, hash and non-ASCII letter all need percent-encoding in the info's Path.
  const QString item = Item(QStringLiteral("a b%c#ü.txt"));
  WriteFileBytes(item, "content");
  // One second of margin on each side lets a deletion date without fractions of a second still
  // fall in range.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  QString trashed;
  ASSERT_EQ(MoveToTrash(item, &trashed), ERROR_SUCCESS);

  EXPECT_FALSE(QFileInfo::exists(item));
  EXPECT_EQ(trashed, Trash() + QStringLiteral("/files/a b%c#ü.txt"));
  EXPECT_EQ(ReadAll(trashed), QStringLiteral("content"));
  EXPECT_EQ(ModeOf(Trash()) & 0777, 0700u);
  const TrashInfo info = ReadTrashInfo(Trash() + QStringLiteral("/info/a b%c#ü.txt.trashinfo"));
  EXPECT_EQ(QFile::decodeName(QByteArray::fromPercentEncoding(info.Path)), item);
  EXPECT_FALSE(info.Path.contains(' ') || info.Path.contains('#'));
  const QDateTime deleted = QDateTime::fromString(info.DeletionDate, Qt::ISODate);
  ASSERT_TRUE(deleted.isValid()) << info.DeletionDate.toStdString();
  EXPECT_GE(deleted, before);
  EXPECT_LE(deleted, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(HomeTrash, SameNameTwiceAndFoldersAndLinks)
{
  const QString first = Item(QStringLiteral("one/report.txt"));
  const QString second = Item(QStringLiteral("two/report.txt"));
  const QString folder = Item(QStringLiteral("tree"));
  const QString outside = Item(QStringLiteral("outside.txt"));
  const QString link = Item(QStringLiteral("link"));
  WriteFileBytes(first, "1");
  WriteFileBytes(second, "2");
  WriteFileBytes(folder + QStringLiteral("/sub/deep.txt"), "deep");
  WriteFileBytes(outside, "keep");
  ASSERT_TRUE(QFile::link(outside, link));

  QString trashed;
  ASSERT_EQ(MoveToTrash(first, &trashed), ERROR_SUCCESS);
  ASSERT_EQ(MoveToTrash(second, &trashed), ERROR_SUCCESS);
  // The second item of the same name is stored as report.txt.2 because report.txt is taken, and
  // its info file takes that same name.
  EXPECT_EQ(trashed, Trash() + QStringLiteral("/files/report.txt.2"));
  EXPECT_EQ(ReadAll(trashed), QStringLiteral("2"));
  EXPECT_EQ(QFile::decodeName(QByteArray::fromPercentEncoding(
                ReadTrashInfo(Trash() + QStringLiteral("/info/report.txt.2.trashinfo")).Path)),
            second);

  // A trailing delimiter is accepted, and the folder moves with its whole tree.
  ASSERT_EQ(MoveToTrash(folder + QLatin1Char('/'), &trashed), ERROR_SUCCESS);
  EXPECT_EQ(ReadAll(trashed + QStringLiteral("/sub/deep.txt")), QStringLiteral("deep"));
  ASSERT_EQ(MoveToTrash(link, &trashed), ERROR_SUCCESS);
  // The link itself is trashed, not followed, so the file it points to keeps its content.
  EXPECT_TRUE(S_ISLNK(ModeOf(trashed)));
  EXPECT_EQ(ReadAll(outside), QStringLiteral("keep"));

  EXPECT_EQ(MoveToTrash(Item(QStringLiteral("missing"))), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MoveToTrash(QString()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MoveToTrash(QStringLiteral("/")), ERROR_INVALID_PARAMETER);
}

TEST_F(HomeTrash, InfoMatchesWhatGioWrites)
{
  if (!HaveTool(QStringLiteral("gio")))
    QY_MISSING_PEER("gio is not installed");
  const QString name = QStringLiteral("Größe 100% [x] & y#z.txt");
  const QString byGio = Item(QStringLiteral("gio/") + name);
  const QString byUs = Item(QStringLiteral("ours/") + name);
  WriteFileBytes(byGio, "g");
  WriteFileBytes(byUs, "o");
  const ToolResult gio = RunProgram(QStringLiteral("gio"), {QStringLiteral("trash"), byGio});
  ASSERT_TRUE(gio.Started);
  ASSERT_EQ(gio.ExitCode, 0) << gio.Err.toStdString();
  ASSERT_FALSE(QFileInfo::exists(byGio));

  QString trashed;
  ASSERT_EQ(MoveToTrash(byUs, &trashed), ERROR_SUCCESS);
  const QString ourName = QFileInfo(trashed).fileName();
  // gio trashed first, so it took the plain name and ours gets the .2 suffix.
  EXPECT_EQ(ourName, name + QStringLiteral(".2"));  // gio's item holds the plain name
  const TrashInfo gioInfo = ReadTrashInfo(Trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
  const TrashInfo ourInfo = ReadTrashInfo(Trash() + QStringLiteral("/info/") + ourName + QStringLiteral(".trashinfo"));
  ASSERT_FALSE(gioInfo.Path.isEmpty());
  // With only the folder part swapped, the raw Path bytes must be equal, meaning both escape the
  // same characters.
  EXPECT_EQ(ourInfo.Path, QByteArray(gioInfo.Path).replace("/gio/", "/ours/"));
  // Equal lengths check the same date format, not the same moment.
  EXPECT_EQ(ourInfo.DeletionDate.size(), gioInfo.DeletionDate.size());
}

TEST(TopDirTrash, ChoosesTheSharedOrTheOwnFolder)
{
  const QString uid = QString::number(geteuid());
  enum Setup { Nothing, StickyShared, SharedWithoutSticky, SharedIsLink, OwnIsLink };
  struct Case {
    Setup setup;
    bool create;
    QString expected;  // relative to the top folder; empty: no trash
  };
  // With no .Trash the own .Trash-uid is made, or none without create; a sticky shared .Trash
  // gives its uid subfolder; a shared one without the sticky bit, or one that is a link, falls
  // back to the own folder; an own folder that is a link gives no trash.
  const Case cases[] = {
      {Nothing, true, QStringLiteral(".Trash-") + uid},
      {Nothing, false, QString()},
      {StickyShared, true, QStringLiteral(".Trash/") + uid},
      {SharedWithoutSticky, true, QStringLiteral(".Trash-") + uid},
      {SharedIsLink, true, QStringLiteral(".Trash-") + uid},
      {OwnIsLink, true, QString()},
  };
  for (const Case &c : cases) {
    QTemporaryDir top;
    const QString root = top.path();
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    switch (c.setup) {
      case StickyShared:
      case SharedWithoutSticky:
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/.Trash")));
        chmod(QFile::encodeName(root + QStringLiteral("/.Trash")).constData(),
              c.setup == StickyShared ? 01777 : 0777);
        break;
      case SharedIsLink:
        // The link's target is sticky, so only its being a link makes the shared folder refused.
        chmod(QFile::encodeName(elsewhere).constData(), 01777);
        ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/.Trash")));
        break;
      case OwnIsLink:
        ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/.Trash-") + uid));
        break;
      case Nothing:
        break;
    }
    // Preset so that an error left untouched cannot pass as ERROR_SUCCESS.
    uint32_t error = 12345;
    const QString trash = TopDirTrashFolder(root, c.create, error);
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(trash.isEmpty()) << c.setup;
      EXPECT_NE(error, ERROR_SUCCESS) << c.setup;
      continue;
    }
    EXPECT_EQ(trash, root + QLatin1Char('/') + c.expected) << c.setup;
    EXPECT_EQ(error, ERROR_SUCCESS) << c.setup;
    EXPECT_EQ(ModeOf(trash) & 0777, 0700u) << c.setup;
    EXPECT_TRUE(S_ISDIR(ModeOf(trash + QStringLiteral("/files"))));
    EXPECT_TRUE(S_ISDIR(ModeOf(trash + QStringLiteral("/info"))));
    // Nothing was written through a link into elsewhere in any case.
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "a link is never used as trash";
  }
}

// An item on another file system goes to that file system's trash (here /dev/shm, a tmpfs),
// with its path recorded relative to the mount point; nothing is copied into the home trash.
TEST_F(HomeTrash, ItemOnAnotherFileSystemStaysOnIt)
{
  const QString top = QStringLiteral("/dev/shm");
  struct stat shm, tmp;
  if (stat("/dev/shm", &shm) != 0 || access("/dev/shm", W_OK) != 0 ||
      stat(QFile::encodeName(home.Path()).constData(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    QY_MISSING_PEER("no writable second file system at /dev/shm");
  const QString ownTrash = top + QStringLiteral("/.Trash-") + QString::number(geteuid());
  // Noted so cleanup removes only a trash folder this test made.
  const bool trashExisted = QFileInfo::exists(ownTrash);
  const bool sharedTrash = QFileInfo::exists(top + QStringLiteral("/.Trash"));
  QTemporaryDir dir(top + QStringLiteral("/qy-trash-test-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString item = dir.path() + QStringLiteral("/on shm.txt");
  WriteFileBytes(item, "shm");

  QString trashed;
  const uint32_t result = MoveToTrash(item, &trashed);
  ASSERT_EQ(result, ERROR_SUCCESS);
  // The trash folder is the item's parent with its "/files" part cut off.
  const QString trash = QFileInfo(trashed).path().chopped(int(qstrlen("/files")));
  const QString infoFile = trash + QStringLiteral("/info/") + QFileInfo(trashed).fileName() + QStringLiteral(".trashinfo");
  const TrashInfo info = ReadTrashInfo(infoFile);
  EXPECT_TRUE(trashed.startsWith(top + QLatin1Char('/')));
  EXPECT_EQ(ReadAll(trashed), QStringLiteral("shm"));
  // The path is relative to the top: for /dev/shm/qy-trash-test-abc/on shm.txt it is
  // qy-trash-test-abc/on shm.txt.
  EXPECT_EQ(QFile::decodeName(QByteArray::fromPercentEncoding(info.Path)), item.mid(top.size() + 1));
  // No home trash was created, so nothing went through it.
  EXPECT_FALSE(QFileInfo::exists(Trash()));
  // A shared .Trash may give .Trash/uid instead, so the own folder is checked only without one.
  if (!sharedTrash) {
    EXPECT_EQ(trash, ownTrash);
  }

  QFile::remove(trashed);
  QFile::remove(infoFile);
  if (!trashExisted && !sharedTrash)
    QDir(ownTrash).removeRecursively();
}
