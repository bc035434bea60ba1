/*
 * Tests TZipPage by reading zip archives into its TFileTransferList and checking the folder tree,
 * selections, counts and sorting that follow. Archives come from an embedded Python zipfile script
 * fed a JSON member list, from outside tools, or from a list filled by hand before BuildZipTree is
 * called. TRecorderUi answers the page's questions: it records messages, status lines and skipped
 * archives, takes password answers from a queue, and can cancel after a set number of polls. Each
 * read is checked for the entries it lists, the tree lines with counts, the files shown for the
 * selected node, and the page left unchanged after a failure. TZipFileModel is checked as a view
 * of the page's file index.
 */
#include "restore/zippage.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "encryptednames.h"
#include "program/recordingprompts.h"
#include "restore/zipfilemodel.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <deque>
#include <optional>

namespace {

// The window as a recorder: messages are kept, password questions take the next answer
// (nullopt: Cancel), Cancel is pressed once StatusCancelled has been asked StopAfter times; the
// rest as the program layer's recorder answers it.
class TRecorderUi : public TRecordingPrompts {
 public:
  // Each list keeps the texts in call order, so tests compare them directly or check that they are
  // empty.
  QStringList Errors, Infos, Skipped, Prompts, Lines;
  // AskPassword takes the front answer on each call; an empty queue or a nullopt entry means
  // Cancel.
  std::deque<std::optional<QByteArray>> Answers;
  // With -1 StatusCancelled never cancels; with n of 0 or more it cancels from poll n+1 on. So 0
  // cancels at the first poll and 2 at the third. Tests must reset StoppedCalls between reads.
  int StopAfter = -1;
  int StoppedCalls = 0;
  // BeginStatus and EndStatus counts, so a test can check that each status opened was closed, also
  // on failure.
  int Opened = 0, Closed = 0;

  TPasswordAnswer AskPassword(const QString &Prompt, bool Skip, TArchivePassword &Password) override
  {
    // Every password question in these reads is expected without a Skip choice.
    EXPECT_FALSE(Skip);
    Prompts << Prompt;
    if (Answers.empty())
      return paCancel;
    const std::optional<QByteArray> answer = Answers.front();
    Answers.pop_front();
    if (!answer)
      return paCancel;
    Password = TArchivePassword(*answer);
    return paOk;
  }
  // Confirm always declines and AskOverwrite always cancels, so any path that asks these ends the
  // way the user's refusal would.
  bool Confirm(const QString &, TConfirmDefault) override { return false; }
  TOverwriteAnswer AskOverwrite(const QString &, const QString &) override { return oaCancel; }
  void ShowError(const QString &Text) override { Errors << Text; }
  void ShowInfo(const QString &Text) override { Infos << Text; }
  void ShowDetails(const QString &, const QStringList &) override {}
  // Archives of a per-folder reading that were left out (the page's OnArchiveSkipped).
  void ArchiveSkipped(const QString &ArchivePath, const QString &Reason)
  {
    Skipped << ArchivePath;
    // The page must give a reason for each archive it leaves out.
    EXPECT_FALSE(Reason.isEmpty());
  }
  void BeginStatus(const QString &) override { ++Opened; }
  void SetStatus(const QString &Text) override { Lines << Text; }
  void SetStatusInfo(const QString &) override {}
  bool StatusCancelled() override
  {
    ++StoppedCalls;
    // The comparison is strict, so StopAfter counts the polls that still go on.
    return StopAfter >= 0 && StoppedCalls > StopAfter;
  }
  void EndStatus() override { ++Closed; }
  void ShowProgress(int64_t, int64_t, const QString &) override {}
};

// One member of a fixture archive written by python's zipfile.
struct TMember {
  // By default a member holds "data" at a fixed date and is deflated. Only the name is needed at
  // the call sites.
  TMember(const char *AName, const QByteArray &AData = "data",
          const QString &ADate = QStringLiteral("2024-05-01 10:00:00"), bool ADeflate = true)
      : Name(QString::fromUtf8(AName)), Data(AData), Date(ADate), Deflate(ADeflate)
  {
  }
  QString Name;
  QByteArray Data;
  QString Date;
  bool Deflate;
  QByteArray ExtraHex;  // extra field bytes (hex), both headers
  int Flag = 0;         // general-purpose bits added
};

// The script reads the spec from stdin and writes each member with the given date, method and
// content, which it encodes as latin-1. When any flag is asked, it reopens the archive for the
// local header offsets and the central directory start. It ORs the flag's low and high bytes at
// local+6 and central+8. It then steps through central entries by 46 plus the name, extra and
// comment lengths read at +28, +30 and +32.
const char *const MakeZipScript = R"PY(
import json, sys, zipfile, warnings
warnings.simplefilter("ignore")
spec = json.load(sys.stdin)
with zipfile.ZipFile(spec["path"], "w") as z:
    for m in spec["members"]:
        d, t = m["date"].split(" ")
        zi = zipfile.ZipInfo(m["name"], tuple(int(x) for x in d.split("-") + t.split(":")))
        zi.compress_type = zipfile.ZIP_DEFLATED if m["deflate"] else zipfile.ZIP_STORED
        zi.external_attr = 0x20
        if m["extra"]:
            zi.extra = bytes.fromhex(m["extra"])
        z.writestr(zi, m["data"].encode("latin-1"))
# zipfile sets the flags itself: add the asked bits in both headers afterwards.
flags = [m["flag"] for m in spec["members"]]
if any(flags):
    with zipfile.ZipFile(spec["path"]) as z:
        offsets = [i.header_offset for i in z.infolist()]
        start = z.start_dir
    data = bytearray(open(spec["path"], "rb").read())
    pos = start
    for flag, local in zip(flags, offsets):
        for at in (local + 6, pos + 8):
            data[at] |= flag & 0xFF
            data[at + 1] |= flag >> 8
        pos += 46 + int.from_bytes(data[pos + 28:pos + 30], "little") + \
            int.from_bytes(data[pos + 30:pos + 32], "little") + \
            int.from_bytes(data[pos + 32:pos + 34], "little")
    open(spec["path"], "wb").write(data)
)PY";

// Short words so Entries can be compared as strings; any type not listed gives "other".
QString Kind(TFileType Type)
{
  switch (Type) {
    case ftRoot:
      return QStringLiteral("root");
    case ftZipName:
      return QStringLiteral("zip");
    case ftDir:
      return QStringLiteral("dir");
    case ftFile:
      return QStringLiteral("file");
    case ftEmpty:
      return QStringLiteral("empty");
    case ftSubRoot:
      return QStringLiteral("subroot");
    default:
      return QStringLiteral("other");
  }
}

// The tree as lines: two blanks of indent per level, the node's text.
void TreeLines(const TZipTreeNode *Node, int Depth, QStringList &Lines)
{
  // Two blanks per depth: root at 0, its children at 2, grandchildren at 4, as in the expected
  // tree lines.
  Lines << QString(Depth * 2, u' ') + Node->Text;
  for (const auto &child : Node->Children)
    TreeLines(child.get(), Depth + 1, Lines);
}

// Depth-first, parent before children: the first node whose Name matches wins, and nullptr comes
// back when none does.
TZipTreeNode *FindNode(TZipTreeNode *Node, const QString &Name)
{
  if (Node->Name == Name)
    return Node;
  for (auto &child : Node->Children)
    if (TZipTreeNode *found = FindNode(child.get(), Name))
      return found;
  return nullptr;
}

// Members are built in declaration order, so Dir and Ui exist before Page is built with a
// reference to Ui.
class ZipPageTest : public testing::Test {
 protected:
  QTemporaryDir Dir;
  TRecorderUi Ui;
  TZipPage Page{Ui};

  ZipPageTest()
  {
    // Skipped archives reach the recorder, which checks the reason and keeps the path.
    Page.OnArchiveSkipped = [this](const QString &ArchivePath, const QString &Reason) {
      Ui.ArchiveSkipped(ArchivePath, Reason);
    };
  }

  QString Path(const QString &Rel) const { return Dir.path() + u'/' + Rel; }

  // Parent folders are made first, as zipfile creates only the file. Data goes through fromLatin1
  // and comes back with latin-1, so each byte keeps its value.
  QString MakeZip(const QString &Rel, const std::vector<TMember> &Members)
  {
    const QString path = Path(Rel);
    QDir().mkpath(QFileInfo(path).path());
    QJsonArray members;
    for (const TMember &m : Members)
      members.append(QJsonObject{{"name", m.Name},
                                 {"data", QString::fromLatin1(m.Data)},
                                 {"date", m.Date},
                                 {"deflate", m.Deflate},
                                 {"extra", QString::fromLatin1(m.ExtraHex)},
                                 {"flag", m.Flag}});
    const QByteArray spec =
        QJsonDocument(QJsonObject{{"path", path}, {"members", members}}).toJson();
    PythonFilter(MakeZipScript, spec);
    return path;
  }

  // One "kind:text" string per list entry in list order, such as "dir:./a/" or "file:1.txt".
  QStringList Entries() const
  {
    QStringList result;
    const TFileTransferList &list = Page.List();
    for (int i = 0; i < list.Count(); ++i) {
      const TFileTransferInfo &info = list.GetFileTransferInfo(i);
      result << Kind(info.FType) + u':' + list.Strings(i);
    }
    return result;
  }

  QStringList Tree() const
  {
    QStringList lines;
    if (Page.RootNode())
      TreeLines(Page.RootNode(), 0, lines);
    return lines;
  }

  // The texts of the entries that FileIndex points to, i.e. the files the selected node shows, in
  // shown order.
  QStringList ShownNames() const
  {
    QStringList names;
    for (int e : Page.FileIndex())
      names << Page.List().Strings(e);
    return names;
  }

  TZipTreeNode *Node(const QString &Name) { return FindNode(Page.RootNode(), Name); }
};

// ---- One archive
// ---------------------------------------------------------------------------------

TEST_F(ZipPageTest, SingleArchiveGivesFolderEntriesAndNodeCounts)
{
  // Backslash names as Windows writers store them; "a" appears again after "c.txt" and joins
  // its node.
  const QString zip =
      MakeZip("one.zip", {{"a\\1.txt"}, {"a\\b\\2.txt"}, {"c.txt"}, {"a\\3.txt", ""}});
  // false reads this one archive, not one archive per folder.
  ASSERT_TRUE(Page.OpenZipArchive(zip, false));
  // A dir entry is added each time the member's folder changes, so "./a/" appears twice: before
  // 1.txt and again before 3.txt after c.txt.
  EXPECT_EQ(Entries(),
            QStringList({"root:one.zip", "zip:./", "dir:./a/", "file:1.txt", "dir:./a/b/",
                         "file:2.txt", "dir:./", "file:c.txt", "dir:./a/", "file:3.txt"}));
  // Counts read as direct+below: the root has c.txt and 3 files in folders below, a has 1.txt,
  // 3.txt and 2.txt in b. A folder without subfolders shows only its own count.
  EXPECT_EQ(Tree(), QStringList({"one.zip (1+3)", "  a (2+1)", "    b (1)"}));
  // A file's source is its member path with forward slashes; the archive entry's source is the
  // archive path.
  EXPECT_EQ(Page.List().GetFileTransferInfo(3).FSource, QStringLiteral("a/1.txt"));
  EXPECT_EQ(Page.List().GetFileTransferInfo(1).FSource, zip);
  EXPECT_TRUE(Page.ShowCounts());
  EXPECT_TRUE(Page.EmptyDirs());
  EXPECT_EQ(Ui.Opened, 1);
  EXPECT_EQ(Ui.Closed, 1);
  EXPECT_TRUE(Ui.Errors.isEmpty());

  // The root is selected first and shows the root files; "a" shows both of its runs.
  EXPECT_EQ(Page.SelectedNode(), Page.RootNode());
  EXPECT_EQ(ShownNames(), QStringList({"c.txt"}));
  Page.SetSelectedNode(Node("a"));
  EXPECT_EQ(ShownNames(), QStringList({"1.txt", "3.txt"}));
  // All four files are selected after a read.
  EXPECT_EQ(Page.ZipCountsText().left(16), QStringLiteral("4 files selected"));
  EXPECT_EQ(Page.SelectCount(), 4);
}

TEST_F(ZipPageTest, ArchiveTimeIsTheLocalTimeOfItsDate)
{
  // The archive's own entry shows its file's time as the wall clock of that date: summer time
  // in July, standard time in January.
  ScopedTimeZone berlin("Europe/Berlin");
  const struct {
    const char *Name;
    time_t Utc;
    QDate Date;
    QTime Time;
  } cases[] = {{"july.zip", 1719828000, QDate(2024, 7, 1), QTime(12, 0)},
               {"january.zip", 1705312800, QDate(2024, 1, 15), QTime(11, 0)}};
  for (const auto &c : cases) {
    const QString zip = MakeZip(QString::fromLatin1(c.Name), {{"a.txt"}});
    // Access and modification time both get the case's UTC second.
    const timespec times[2] = {{c.Utc, 0}, {c.Utc, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(zip).constData(), times, 0), 0);
    ASSERT_TRUE(Page.OpenZipArchive(zip, false)) << c.Name;
    const TFileTransferInfo &archive = Page.List().GetFileTransferInfo(1);
    ASSERT_EQ(archive.FType, ftZipName) << c.Name;
    EXPECT_EQ(archive.FTimeStamp.date(), c.Date) << c.Name;
    EXPECT_EQ(archive.FTimeStamp.time(), c.Time) << c.Name;
    // The instant is unchanged; only its date and time fields follow the local zone.
    EXPECT_EQ(archive.FTimeStamp.toSecsSinceEpoch(), qint64(c.Utc)) << c.Name;
  }
}

TEST_F(ZipPageTest, FoldersWithParenthesesKeepTheirNames)
{
  const QString zip =
      MakeZip("pf.zip", {{"Program Files (x86)/A/x.txt"}, {"Program Files (x86)/B/y.txt"}});
  ASSERT_TRUE(Page.OpenZipArchive(zip, false));
  EXPECT_EQ(Tree(),
            QStringList({"pf.zip (0+2)", "  Program Files (x86) (0+2)", "    A (1)", "    B (1)"}));
  EXPECT_EQ(Node("Program Files (x86)")->Data, 0);

  // Only a trailing count group of digits, or digits and '+', is removed, also when it is cut
  // short; "(x86)", "(1.2)" and a name made only of a group stay.
  const struct {
    const char *Text, *Stripped;
  } cases[] = {{"Program Files (x86) (0+", "Program Files (x86)"},
               {"Program Files (x86) (0+2)", "Program Files (x86)"},
               {"b (12)", "b"},
               {"Program Files (x86)", "Program Files (x86)"},
               {"v (1.2)", "v (1.2)"},
               {"(3)", "(3)"}};
  for (const auto &c : cases)
    EXPECT_EQ(TZipPage::StripNodeCounts(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Stripped))
        << c.Text;
}

TEST_F(ZipPageTest, FailuresLeaveThePageAsItWas)
{
  const QString good = MakeZip("good.zip", {{"x/1.txt"}, {"x/2.txt"}});
  // The size 30 is passed, so the bytes are taken by count; they are not a valid zip archive.
  WriteFileBytes(Path("damaged.zip"), QByteArray("PK\x05\x06 not a zip archive at all", 30));
  QByteArray cut = [&] {
    QFile f(good);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  cut.chop(30);  // the end record is gone
  WriteFileBytes(Path("cut.zip"), cut);

  // Snapshot after selecting x and unchecking its first file: every failing case below must leave
  // exactly this.
  ASSERT_TRUE(Page.OpenZipArchive(good, false));
  Page.SetSelectedNode(Node("x"));
  Page.ToggleZipFileSelection(0);
  const QStringList entries = Entries(), tree = Tree();
  const TZipTreeNode *selected = Page.SelectedNode();

  const struct {
    const char *File;
    bool PerDir;
    int StopAfter;
    const char *Error;
  } cases[] = {{"damaged.zip", false, -1, "damaged.zip"},
               {"cut.zip", false, -1, "cut.zip"},
               {"missing/none.zip", false, -1, "No matching zip archive found in"},
               {"nomatch*.zip", false, -1, "No matching zip archive found in"},
               {"good.zip", false, 0, "Canceled by user"},
               {"good.zip", true, 2, "Canceled by user"}};
  for (const auto &c : cases) {
    Ui.Errors.clear();
    Ui.StopAfter = c.StopAfter;
    Ui.StoppedCalls = 0;
    EXPECT_FALSE(Page.OpenZipArchive(Path(c.File), c.PerDir)) << c.File;
    ASSERT_EQ(Ui.Errors.size(), 1) << c.File;
    EXPECT_TRUE(Ui.Errors[0].contains(QString::fromUtf8(c.Error))) << Ui.Errors[0].toStdString();
    EXPECT_EQ(Entries(), entries) << c.File;
    EXPECT_EQ(Tree(), tree) << c.File;
    EXPECT_EQ(Page.SelectedNode(), selected) << c.File;
    EXPECT_EQ(ShownNames(), QStringList({"1.txt", "2.txt"})) << c.File;
    // The unchecked file stays unchecked, so a failed read does not reset the selection either.
    EXPECT_FALSE(Page.List().GetSelected(Page.FileIndex()[0])) << c.File;
    EXPECT_EQ(Ui.Opened, Ui.Closed) << c.File;
  }
  // A wildcard name opens the first match.
  Ui.StopAfter = -1;
  // The pattern matches only good.zip, so the root entry names it.
  EXPECT_TRUE(Page.OpenZipArchive(Path("goo*.zip"), false));
  EXPECT_EQ(Entries().first(), QStringLiteral("root:good.zip"));
}

// ---- Archives per folder
// -------------------------------------------------------------------------

TEST_F(ZipPageTest, ArchivesPerFolderAreReadBelowTheRoot)
{
  MakeZip("R/backup.zip", {{"r.txt"}, {"inner/no.txt"}});
  // The unlisted member lies in a folder inside the archive; the per-folder reading leaves such
  // members out, as "no.txt" shows for the root archive.
  MakeZip("R/X/backup.zip", {{"x.txt"},
                             {"empty.txt", "", QStringLiteral("2024-05-01 10:00:00"), false},
                             {"sub/not-listed.txt"}});
  MakeZip("R/X/Y/backup.zip", {{"y.txt"}});
  QDir().mkpath(Path("R/X/Y/W"));  // a folder without archive
  WriteFileBytes(Path("R/X/$TimeStamp.qyu"), "marker");
  WriteFileBytes(Path("R/X/notes.txt"), "not an archive name");
  // A linked folder is not followed, and an unreadable archive leaves its folder out.
  ASSERT_TRUE(QFile::link(Path("R/X"), Path("R/Link")));
  QDir().mkpath(Path("R/Bad/Below"));
  WriteFileBytes(Path("R/Bad/backup.zip"), "garbage, not a zip");
  MakeZip("R/Bad/Below/backup.zip", {{"lost.txt"}});

  // true reads one backup.zip per folder below R.
  ASSERT_TRUE(Page.OpenZipArchive(Path("R/backup.zip"), true));
  // Only the unreadable archive is named; its folder, and the archive below it, are left out.
  EXPECT_EQ(Ui.Skipped, QStringList({Path("R/Bad/backup.zip")}));
  EXPECT_TRUE(Ui.Errors.isEmpty());

  // The walk's order is the file system's: compare the entries folder by folder.
  const QStringList all = Entries();
  const TFileTransferList &list = Page.List();
  EXPECT_EQ(all.mid(0, 4), QStringList({"root:" + Path("R/"), "dir:./",
                                        "zip:" + Path("R/backup.zip"), "file:r.txt"}));
  const int x = all.indexOf(QStringLiteral("dir:./X/"));
  ASSERT_GE(x, 0);
  EXPECT_EQ(all.mid(x, 4), QStringList({"dir:./X/", "zip:" + Path("R/X/backup.zip"), "file:x.txt",
                                        "file:empty.txt"}));
  // A file's destination is its folder relative to the root plus its name; a dir entry's source is
  // the full folder path.
  EXPECT_EQ(list.GetFileTransferInfo(x + 2).FDest, QStringLiteral("X/x.txt"));
  EXPECT_EQ(list.GetFileTransferInfo(x).FSource, Path("R/X/"));
  EXPECT_TRUE(all.contains(QStringLiteral("dir:./X/Y/")));
  // A folder without an archive still gets an entry, of the empty kind.
  EXPECT_TRUE(all.contains(QStringLiteral("empty:./X/Y/W/")));
  for (const char *gone : {"Link", "Bad", "lost.txt", "no.txt", "not-listed.txt"})
    for (const QString &entry : all)
      EXPECT_FALSE(entry.contains(QString::fromUtf8(gone))) << entry.toStdString();
  // Three archives are read: those of R, X and X/Y.
  EXPECT_EQ(all.filter(QStringLiteral("zip:")).size(), 3);

  // r.txt is direct; x.txt, empty.txt and y.txt lie below.
  EXPECT_EQ(Tree().first(), Path("R/") + QStringLiteral(" (1+3)"));
  EXPECT_TRUE(Tree().contains(QStringLiteral("  X (2+1)")));
  EXPECT_TRUE(Tree().contains(QStringLiteral("      W (0)")));
  Page.SetSelectedNode(Node("X"));
  EXPECT_EQ(ShownNames(), QStringList({"x.txt", "empty.txt"}));
}

// An archive of the per-folder reading that is a symbolic link is never read through: its
// members are not listed, and it is named among the archives left out.
TEST_F(ZipPageTest, LinkedArchivesOfTheFolderScanAreLeftOutAndNamed)
{
  MakeZip("R/backup.zip", {{"r.txt"}});
  MakeZip("Elsewhere/private.zip", {{"private.txt"}});
  QDir().mkpath(Path("R/X"));
  // The link carries the archive name the scan looks for, but leads out of R.
  ASSERT_TRUE(QFile::link(Path("Elsewhere/private.zip"), Path("R/X/backup.zip")));
  ASSERT_TRUE(Page.OpenZipArchive(Path("R/backup.zip"), true));
  EXPECT_EQ(Ui.Skipped, QStringList({Path("R/X/backup.zip")}));
  for (const QString &entry : Entries())
    EXPECT_FALSE(entry.contains(QStringLiteral("private.txt"))) << entry.toStdString();
}

// A link the user names as the archive leads to the archive read: the page lists and notes that
// file under its own name (a restore opens no link), and keeps the name as the user gave it.
TEST_F(ZipPageTest, AnArchiveNamedByALinkIsReadWhereTheLinkLeads)
{
  const QString real = MakeZip("Real/one.zip", {{"a.txt"}});
  QDir().mkpath(Path("Link"));
  ASSERT_TRUE(QFile::link(real, Path("Link/latest.zip")));
  ASSERT_TRUE(Page.OpenZipArchive(Path("Link/latest.zip"), false));
  EXPECT_TRUE(Ui.Errors.isEmpty()) << Ui.Errors.join(u'\n').toStdString();
  // The name as given is kept, while the list entry's source is the link's target.
  EXPECT_EQ(Page.OpenedName(), Path("Link/latest.zip"));
  const TFileTransferList &list = Page.List();
  ASSERT_EQ(list.GetFileType(1), ftZipName);
  EXPECT_EQ(list.GetSource(1), QFileInfo(real).canonicalFilePath());
  // The status noted for the source matches the real file's inode, not the link's.
  const platform::FileStatus *noted = list.ArchiveStatus(list.GetSource(1));
  ASSERT_NE(noted, nullptr);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(noted->Inode, st.st_ino);
  EXPECT_TRUE(Entries().contains(QStringLiteral("file:a.txt")))
      << Entries().join(u' ').toStdString();
}

// Newest is the index, in member order, of the a.txt version left selected. In the third case the
// two times are equal: per folder keeps index 0, a single archive keeps index 1.
TEST_F(ZipPageTest, NewestVersionsStaySelectedPerFolderAndInOneArchive)
{
  // Per folder the first of equal times wins; a single archive is read as a whole extraction
  // takes it: the later of equal times.
  const struct {
    std::vector<const char *> Dates;
    int Newest, NewestInOneArchive;
  } cases[] = {{{"2024-05-01 10:00:00", "2024-05-03 10:00:00"}, 1, 1},
               {{"2024-05-01 10:00:00", "2024-05-05 10:00:00", "2024-05-03 10:00:00"}, 1, 1},
               {{"2024-05-04 10:00:00", "2024-05-04 10:00:00"}, 0, 1}};
  for (const auto &c : cases) {
    std::vector<TMember> members;
    for (const char *date : c.Dates)
      members.push_back({"a.txt", "data", QString::fromUtf8(date)});
    members.push_back({"other.txt"});
    // Each case starts from an empty folder, so no archive from a former case is found.
    QDir(Path("V")).removeRecursively();
    MakeZip("V/backup.zip", members);
    for (const bool perDir : {true, false}) {
      SCOPED_TRACE(perDir);
      ASSERT_TRUE(Page.OpenZipArchive(Path("V/backup.zip"), perDir));
      const TFileTransferList &list = Page.List();
      std::vector<int> selected;
      int version = 0;
      for (int i = 0; i < list.Count(); ++i)
        if (list.Strings(i) == QStringLiteral("a.txt")) {
          if (list.GetSelected(i))
            selected.push_back(version);
          ++version;
        }
      EXPECT_EQ(selected, std::vector<int>{perDir ? c.Newest : c.NewestInOneArchive})
          << c.Dates.size();
      // One a.txt version plus other.txt.
      EXPECT_EQ(Page.ZipCountsText().left(16), QStringLiteral("2 files selected"));
      // The folder shows that not everything is selected.
      EXPECT_EQ(Page.RootNode()->State, 2);
    }
  }
}

// ---- Tree and selection on lists made here -----------------------------------------------------

class ZipTreeTest : public ZipPageTest {
 protected:
  // A list as the single-archive reader makes it: folder parts with their files.
  void Fill(
      const std::vector<std::pair<QString, std::vector<std::pair<QString, int64_t>>>> &Folders)
  {
    // Root entry, archive entry "./", then per folder a selected dir entry and its files. File
    // dates go up one day per file and wrap after 28, so with fewer files a date sort matches list
    // order.
    TFileTransferList &list = Page.List();
    list.Clear();
    list.AddItem(QStringLiteral("t.zip"), ftRoot, Dir.path(), QString(), QDateTime(), 0);
    list.AddItem(QStringLiteral("./"), ftZipName, Path("t.zip"), QString(), QDateTime(), 0);
    int day = 1;
    for (const auto &[folder, files] : Folders) {
      list.AddAndSelectItem(QStringLiteral("./") + folder, ftDir, folder, folder, QDateTime(), 0);
      for (const auto &[name, size] : files)
        list.AddItem(name, ftZipFile, folder + name, folder + name,
                     QDateTime(QDate(2024, 5, day++ % 28 + 1), QTime(12, 0)), 0x20, 0, size, size,
                     false, true, false, true);
    }
    // EmptyDirs is set before the tree is built from the list.
    Page.SetEmptyDirs(true);
    Page.BuildZipTree();
  }
};

TEST_F(ZipTreeTest, CountsUpToFiveThousandFolders)
{
  // Each run adds exactly `folders` dir entries: folders-1 below top plus leaf below d0. Counts
  // appear with 5000 and are gone with 5001.
  for (const int folders : {5000, 5001}) {
    std::vector<std::pair<QString, std::vector<std::pair<QString, int64_t>>>> spec;
    for (int i = 0; i < folders - 1; ++i)
      spec.push_back({QStringLiteral("top/d%1/").arg(i), {{QStringLiteral("f.txt"), 1}}});
    spec.push_back({QStringLiteral("top/d0/leaf/"), {{QStringLiteral("g.txt"), 1}}});
    Fill(spec);
    const bool counts = folders == 5000;
    EXPECT_EQ(Page.ShowCounts(), counts) << folders;
    EXPECT_EQ(Page.RootNode()->Children.size(), 1u);
    TZipTreeNode *top = Page.RootNode()->Children[0].get();
    // With counts, top holds no file of its own and all `folders` files below it: folders-1 f.txt
    // plus g.txt.
    EXPECT_EQ(top->Text,
              counts ? QStringLiteral("top (0+%1)").arg(folders) : QStringLiteral("top"));
    ASSERT_EQ(top->Children.size(), size_t(folders - 1));

    // Without counts a folder with subfolders is refused; a lowest one is not.
    Ui.Infos.clear();
    // Without counts, a folder with subfolders is refused with an info message and keeps state 1.
    EXPECT_EQ(Page.ToggleTreeNode(top), counts) << folders;
    EXPECT_EQ(Ui.Infos, counts ? QStringList() : QStringList{TZipPage::TooManySubdirsText()});
    EXPECT_EQ(top->State, counts ? 0 : 1);
    TZipTreeNode *leaf = top->Children[0]->Children[0].get();
    EXPECT_TRUE(Page.ToggleTreeNode(leaf));
    // With counts top was switched off first, so leaf goes from 0 to 1; without counts it goes
    // from 1 to 0.
    EXPECT_EQ(leaf->State, counts ? 1 : 0);
  }
}

TEST_F(ZipPageTest, ArchiveWithTooManyFoldersShowsPlainNames)
{
  // 5001 folders by python's zipfile: no counts, and only the lowest folders can be toggled.
  const QString path = Path("many.zip");
  // 5001 folders of one file each under "many", written with backslash separators.
  Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(5001):
        z.writestr("many\\f%04d\\x.txt" % i, "x")
)PY",
         {path});
  ASSERT_TRUE(Page.OpenZipArchive(path, false));
  EXPECT_FALSE(Page.ShowCounts());
  TZipTreeNode *many = Node("many");
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->Text, QStringLiteral("many"));
  ASSERT_EQ(many->Children.size(), 5001u);
  EXPECT_EQ(many->Children[4321]->Text, QStringLiteral("f4321"));
  EXPECT_FALSE(Page.ToggleTreeNode(many));
  EXPECT_EQ(Ui.Infos.size(), 1);
  // A lowest folder toggles: 1 of 5001 files goes off, its parent becomes partly selected and 5000
  // stay selected.
  EXPECT_TRUE(Page.ToggleTreeNode(many->Children[7].get()));
  EXPECT_EQ(many->State, 2);
  EXPECT_EQ(Page.SelectCount(), 5000);
}

TEST_F(ZipPageTest, FoldersNestedTooDeeplyAreRefused)
{
  // Folders nested deeper than the page's limit of 1024 levels are refused with a message and
  // leave the page as it was; at the limit the archive opens. Shapes: one member with all levels
  // (as found by fuzzing, 24,000 levels), one member per level, a file below the deep folder.
  struct TCase {
    const char *Name;
    const char *Script;
    bool Opens;
  };
  const TCase cases[] = {
      // Folder members alone list no folder: nothing deep to show.
      {"one-member", "z.writestr('a/' * 24000, b'')", true},
      {"member-per-level", "[z.writestr('a/' * k, b'') for k in range(1, 1501)]", true},
      {"file-below", "z.writestr('a/' * 1500 + 'f.txt', b'x')", false},
      {"at-limit", "z.writestr('a/' * 1024 + 'f.txt', b'x')", true},
  };
  const QString good = MakeZip("good.zip", {TMember("keep/x.txt")});
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the good archive, so a refusal can be seen to leave "keep" in place.
    ASSERT_TRUE(Page.OpenZipArchive(good, false));
    Ui.Errors.clear();
    const QString path = Path(QString::fromLatin1(c.Name) + QStringLiteral(".zip"));
    ASSERT_TRUE(Python(
        (QByteArray("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    ") +
         c.Script + '\n')
            .constData(),
        {path}));
    EXPECT_EQ(Page.OpenZipArchive(path, false), c.Opens);
    if (c.Opens) {
      EXPECT_TRUE(Ui.Errors.isEmpty()) << Ui.Errors.join(u'|').toStdString();
      // Archives of folder members alone list no file; the at-limit one lists one.
      EXPECT_LE(Page.SelectCount(), 1);
    } else {
      ASSERT_EQ(Ui.Errors.size(), 1);
      EXPECT_TRUE(Ui.Errors[0].contains(QStringLiteral("1024 levels")))
          << Ui.Errors[0].toStdString();
      EXPECT_NE(Node(QStringLiteral("keep")), nullptr);
    }
  }
}

TEST_F(ZipTreeTest, TogglesMoveUpAndDownTheTree)
{
  Fill({{"", {{"r.txt", 1}}},
        {"a/", {{"a1.txt", 10}, {"a2.txt", 20}}},
        {"a/b/", {{"b1.txt", 100}}},
        {"a/c/", {{"c1.txt", 1000}}}});
  // States: 1 fully selected, 0 none, 2 partly.
  TZipTreeNode *root = Page.RootNode(), *a = Node("a"), *b = Node("b"), *c = Node("c");
  auto states = [&] { return std::vector<int>{root->State, a->State, b->State, c->State}; };
  EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1}));

  // A leaf off: its parents become partly selected; on again: all full.
  EXPECT_TRUE(Page.ToggleTreeNode(b));
  EXPECT_EQ(states(), (std::vector<int>{2, 2, 0, 1}));
  // The list ends with b's dir entry, b1.txt, c's dir entry and c1.txt, so Count()-3 is b1.txt.
  EXPECT_FALSE(Page.List().GetSelected(Page.List().Count() - 3));  // b1.txt
  EXPECT_TRUE(Page.ToggleTreeNode(b));
  EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1}));

  // A whole branch off and on.
  EXPECT_TRUE(Page.ToggleTreeNode(a));
  EXPECT_EQ(states(), (std::vector<int>{2, 0, 0, 0}));
  // Only r.txt at the root remains selected.
  EXPECT_EQ(Page.ZipCountsText().left(15), QStringLiteral("1 file selected"));
  EXPECT_TRUE(Page.ToggleTreeNode(a));
  EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1}));

  // Unchecking files in the list: the last one leaves state 2 (empty folders count).
  Page.SetSelectedNode(a);
  EXPECT_EQ(ShownNames(), QStringList({"a1.txt", "a2.txt"}));
  // The argument indexes the shown files, not the list.
  Page.ToggleZipFileSelection(0);
  EXPECT_EQ(a->State, 2);
  Page.ToggleZipFileSelection(1);
  EXPECT_EQ(a->State, 2);
  EXPECT_EQ(root->State, 2);
  Page.ToggleZipFileSelection(0);
  Page.ToggleZipFileSelection(1);
  EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1}));
  // Without EmptyDirs a leaf with no file selected is 0.
  Page.SetEmptyDirs(false);
  Page.SetSelectedNode(b);
  Page.ToggleZipFileSelection(0);
  // Without EmptyDirs a leaf whose only file is off is 0, not 2, and its parent a stays partly
  // selected.
  EXPECT_EQ(b->State, 0);
  EXPECT_EQ(a->State, 2);

  Page.SelectAllZipEntries(false);
  EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Page.ZipCountsText(), QStringLiteral("No files selected!"));
  Page.SelectAllZipEntries(true);
  EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 1}));
  // r.txt, a1.txt, a2.txt, b1.txt and c1.txt.
  EXPECT_EQ(Page.SelectCount(), 5);
  // Toggling the root takes everything.
  EXPECT_TRUE(Page.ToggleTreeNode(root));
  EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Page.ZipCountsText(), QStringLiteral("No files selected!"));
}

TEST_F(ZipTreeTest, SortingByColumns)
{
  // Sizes, case and the leading underscore are picked so that size, name and list order each
  // differ.
  Fill({{"s/", {{"b.txt", 300}, {"C.txt", 100}, {"a.txt", 200}, {"_u.txt", 50}}},
        {"t/", {{"z.txt", 1}, {"y.txt", 2}}}});
  Page.SetSelectedNode(Node("s"));
  const QStringList listOrder = ShownNames();
  EXPECT_EQ(listOrder, QStringList({"b.txt", "C.txt", "a.txt", "_u.txt"}));

  // Size ascending, then descending; the header image follows.
  EXPECT_EQ(Page.ColumnClick(2), 0);
  EXPECT_EQ(ShownNames(), QStringList({"_u.txt", "C.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(Page.ColumnClick(2), 1);
  EXPECT_EQ(ShownNames(), QStringList({"b.txt", "a.txt", "C.txt", "_u.txt"}));
  // Names ignore the case of ASCII letters; "_" lies between upper and lower case letters
  // once those are compared in upper case.
  EXPECT_EQ(Page.ColumnClick(0), 0);
  EXPECT_EQ(ShownNames(), QStringList({"a.txt", "b.txt", "C.txt", "_u.txt"}));
  // Dates: the files were stamped in list order.
  EXPECT_EQ(Page.ColumnClick(1), 0);
  EXPECT_EQ(ShownNames(), listOrder);
  EXPECT_EQ(Page.UFileIndex().size(), 4);

  // Another folder: list order, column 0 ascending.
  Page.SetSelectedNode(Node("t"));
  EXPECT_EQ(ShownNames(), QStringList({"z.txt", "y.txt"}));
  EXPECT_EQ(Page.Column(), 0);
  EXPECT_FALSE(Page.Reverse());
  // An empty list ignores clicks.
  Page.SetSelectedNode(nullptr);
  // With no files shown, a click does nothing and returns -1.
  EXPECT_EQ(Page.ColumnClick(2), -1);
}

// ---- The list model
// --------------------------------------------------------------------------------

TEST_F(ZipTreeTest, ModelShowsTheFileIndex)
{
  Fill({{"m/", {{"one.txt", 1536}, {"two.txt", 2}}}});
  // The last entry is two.txt; marking it compressed and encrypted and clearing its time changes
  // its image and date text.
  TFileTransferInfo &two = Page.List().GetFileTransferInfo(Page.List().Count() - 1);
  two.Compressed = true;
  two.Encrypted = true;
  two.FTimeStamp = QDateTime();
  TZipFileModel model(Page);
  int resets = 0, changes = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });

  EXPECT_EQ(model.rowCount(), 0);  // the root has no files
  Page.SetSelectedNode(Node("m"));
  EXPECT_EQ(resets, 1);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Date"));
  const QModelIndex first = model.index(0, 0), second = model.index(1, 0);
  EXPECT_EQ(first.data().toString(), QStringLiteral("one.txt"));
  EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("???"));
  EXPECT_EQ(
      model.index(0, 1).data().toString(),
      TZipFileModel::DateText(Page.List().GetFileTransferInfo(Page.FileIndex()[0]).FTimeStamp));
  EXPECT_FALSE(model.index(0, 2).data().toString().isEmpty());
  EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(first.data(TZipFileModel::StateImageRole).toInt(), 1);
  // Checked plain file gives 1, checked compressed and encrypted file gives 9; unchecking two.txt
  // moves it to 8.
  EXPECT_EQ(second.data(TZipFileModel::StateImageRole).toInt(), 9);
  EXPECT_EQ(second.data(TZipFileModel::EntryIndexRole).toInt(), Page.FileIndex()[1]);
  EXPECT_TRUE(model.flags(first) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);

  // Unchecking goes through the page: the folder's state and the counts follow.
  EXPECT_TRUE(model.setData(second, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(second.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(second.data(TZipFileModel::StateImageRole).toInt(), 8);
  EXPECT_EQ(Node("m")->State, 2);
  EXPECT_EQ(Page.ZipCountsText().left(15), QStringLiteral("1 file selected"));
  EXPECT_GE(changes, 1);
  // Setting the state it has already changes nothing.
  EXPECT_TRUE(model.setData(second, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(Page.SelectCount(), 1);
  // Sorting resets the rows.
  Page.ColumnClick(2);
  EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("two.txt"));
}

// ---- Archives of the outside writers ------------------------------------------------------------

TEST_F(ZipPageTest, AesArchiveOf7zz)
{
  if (!HaveTool(QStringLiteral("7zz")))
    QY_MISSING_PEER("7zz");
  WriteFileBytes(Path("src/docs/a.txt"), QByteArray(5000, 'a'));
  WriteFileBytes(Path("src/b.txt"), "bee");
  // The contents are encrypted but the names are not, so no password is asked while listing.
  ASSERT_TRUE(RunTool(QStringLiteral("7zz"),
                      {"a", "-tzip", "-mem=AES256", "-psecret", Path("aes.zip"), "docs", "b.txt"},
                      Path("src")));
  ASSERT_TRUE(Page.OpenZipArchive(Path("aes.zip"), false));
  EXPECT_TRUE(Ui.Prompts.isEmpty());  // the names are plain
  EXPECT_EQ(Page.KeyMode(), 3);
  QStringList files;
  const TFileTransferList &list = Page.List();
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetFileType(i) == ftFile) {
      files << list.GetFileTransferInfo(i).FSource;
      EXPECT_TRUE(list.GetFileTransferInfo(i).Encrypted);
    }
  files.sort();
  EXPECT_EQ(files, QStringList({"b.txt", "docs/a.txt"}));
  // USize is the file's size before compression.
  EXPECT_EQ(list.GetFileTransferInfo(list.IndexOfSourceFile("docs/a.txt", -1)).USize, 5000);
}

TEST_F(ZipPageTest, EncryptedNamesAskForThePassword)
{
  // The names stand in extra fields 0x9909 made with the password; 0x9901 tells AES-256.
  const QByteArray password("correct horse");
  // The names travel only in the extra fields; the member names are placeholders.
  auto nameExtra = [&](const QByteArray &Name) {
    return (EncryptedNameExtra(Name, password) + QByteArray::fromHex("0199070002004145030000"))
        .toHex();
  };
  TMember first("00000001.dat", "data", QStringLiteral("2024-05-01 10:00:00"), false);
  first.ExtraHex = nameExtra("Geheim/Brief.txt");
  // The script ORs these general-purpose bits into both headers of the member.
  first.Flag = 0x0100;
  TMember second = first;
  second.Name = QStringLiteral("00000002.dat");
  second.ExtraHex = nameExtra("Geheim/Liste.txt");
  const QString zip = MakeZip("names.zip", {first, second});
  // Cancel at the first question: nothing is loaded.
  Ui.Answers = {std::nullopt};
  EXPECT_FALSE(Page.OpenZipArchive(zip, false));
  ASSERT_EQ(Ui.Prompts.size(), 1);
  EXPECT_TRUE(Ui.Prompts[0].contains(QStringLiteral("has encrypted filenames")));
  EXPECT_EQ(Page.List().Count(), 0);
  // A wrong password is asked again; the right one reads the names and is kept.
  Ui.Prompts.clear();
  // The wrong answer brings a second question that says so; the right one is kept as the page's
  // password.
  Ui.Answers = {QByteArray("wrong"), password};
  ASSERT_TRUE(Page.OpenZipArchive(zip, false));
  ASSERT_EQ(Ui.Prompts.size(), 2);
  EXPECT_TRUE(Ui.Prompts[1].contains(QStringLiteral("is invalid! Please try again!")));
  EXPECT_EQ(Page.CryptPwd().Password(), password);
  EXPECT_EQ(Page.KeyMode(), 3);
  EXPECT_EQ(Tree(), QStringList({"names.zip (0+2)", "  Geheim (2)"}));
  // Wrong and then Cancel: an error, the page keeps the archive read before.
  Ui.Prompts.clear();
  // Wrong, then Cancel: one error, and the password and tree of the former read remain.
  Ui.Answers = {QByteArray("wrong"), std::nullopt};
  EXPECT_FALSE(Page.OpenZipArchive(zip, false));
  EXPECT_EQ(Ui.Errors.size(), 1);
  EXPECT_EQ(Page.CryptPwd().Password(), password);
  EXPECT_EQ(Tree(), QStringList({"names.zip (0+2)", "  Geheim (2)"}));
}

TEST_F(ZipPageTest, SegmentsOfInfoZip)
{
  if (!HaveTool(QStringLiteral("zip")))
    QY_MISSING_PEER("zip");
  QByteArray noise;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    // A fixed-seed sequence whose high byte is taken each step, so the file does not deflate below
    // one 100k segment and seg.z01 is written.
    x = x * 1103515245u + 12345u;
    noise.append(char(x >> 24));
  }
  WriteFileBytes(Path("src/big/noise.bin"), noise);
  WriteFileBytes(Path("src/small.txt"), "small");
  ASSERT_TRUE(RunTool(QStringLiteral("zip"),
                      {"-q", "-r", "-s", "100k", Path("seg.zip"), "big", "small.txt"},
                      Path("src")));
  ASSERT_TRUE(QFile::exists(Path("seg.z01")));
  ASSERT_TRUE(Page.OpenZipArchive(Path("seg.zip"), false));
  EXPECT_TRUE(Ui.Errors.isEmpty()) << Ui.Errors.join(u'\n').toStdString();
  // The archive spans segments, yet both files are listed: small.txt at the root and noise.bin in
  // big.
  EXPECT_EQ(Tree(), QStringList({"seg.zip (1+1)", "  big (1)"}));
  const TFileTransferList &list = Page.List();
  EXPECT_EQ(list.GetFileTransferInfo(list.IndexOfSourceFile("big/noise.bin", -1)).USize, 300000);
}

}  // namespace
