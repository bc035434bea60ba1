// Mendral as a user meets it: a folder backup restored to a new folder from the window.
#include "e2e.h"

#include "core/inifile.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <vector>

namespace {

// Where the controls are, from the window's edges on its first start (980 x 700): the source
// field at the top, the destination field and the Restore button in the bottom panel.
constexpr int kSourceX = 613, kSourceY = 48;
constexpr int kTargetX = 435, kTargetY = -146;
constexpr int kRestoreX = -75, kRestoreY = -84;

// Starts Mendral and restores the folder Backup to the new folder Restored as a user does: the
// source typed into "Restore from" (the restore mode of a first start is "whole directory"), the
// destination typed, and straight away a click on Restore (the folders typed are taken, not
// longer ones the histories offer); Yes to making the destination, the result box closed, and
// the window.
void RestoreFolderThroughTheWindow(E2eSession &Session, const QString &Backup,
                                   const QString &Restored)
{
  ASSERT_TRUE(Session.Start("mendral")) << Session.Error().toStdString();
  const quint32 window = Session.WaitForMainWindow("^Restore files from backup");
  ASSERT_NE(window, 0u) << Session.Error().toStdString() << Session.ProgramOutput().toStdString();
  ASSERT_TRUE(Session.FillField(window, kSourceX, kSourceY, Backup));
  ASSERT_TRUE(Session.FillField(window, kTargetX, kTargetY, Restored));
  ASSERT_TRUE(Session.Click(window, kRestoreX, kRestoreY)) << Session.Error().toStdString();
  // The destination does not exist: Mendral asks to create it (Yes is the default).
  const quint32 confirm = Session.WaitForWindow("^Confirm$");
  ASSERT_NE(confirm, 0u) << Session.ProgramOutput().toStdString();
  ASSERT_TRUE(Session.Keys(confirm, {"Return"}));
  // The result box.
  const quint32 result = Session.WaitForWindow("^Information$");
  ASSERT_NE(result, 0u) << Session.ProgramOutput().toStdString();
  ASSERT_TRUE(Session.Keys(result, {"Return"}));
  EXPECT_EQ(Session.CloseAndWait(window), 0)
      << Session.Error().toStdString() << Session.ProgramOutput().toStdString();
}

}  // namespace

TEST(EndToEnd, MendralRestoresAFolderBackupToANewFolder)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  // The backup: a folder tree as a folder backup keeps it, names with blanks and non-ASCII.
  const QString backup = session.Home() + "/backup";
  const QString restored = session.Home() + "/restored files";
  WriteFileBytes(backup + "/top.txt", "top level\n");
  WriteFileBytes(backup + "/docs/letter \xC3\xBC.txt", "a letter\n");
  WriteFileBytes(backup + "/docs/deep/data.bin", QByteArray(70000, '\x5a'));

  // Folders of earlier runs in the histories, each longer than what is typed below: the fields
  // offer them while the user types.
  {
    QDir().mkpath(session.ConfigHome() + "/Quillory6");
    TUnicodeIniFile ini =
        TUnicodeIniFile::CreateForWrite(session.ConfigHome() + "/Quillory6/Mendral.ini", false);
    ini.WriteString("Source", "History0", backup + "/docs");
    ini.WriteString("Destination", "History0", restored + "/old");
    ini.UpdateFile();
  }

  RestoreFolderThroughTheWindow(session, backup, restored);
  if (HasFatalFailure())
    return;

  EXPECT_EQ(TreeEntries(restored), TreeEntries(backup));
  for (const QString &name : TreeEntries(backup)) {
    if (QFileInfo(backup + "/" + name).isFile()) {
      EXPECT_EQ(ReadWholeFile(restored + "/" + name), ReadWholeFile(backup + "/" + name))
          << name.toStdString();
    }
  }
  // The restore log names each file and the outcome; the settings were saved on closing.
  const QString log =
      QString::fromUtf8(ReadWholeFile(session.ConfigHome() + "/Quillory6/Mendral.log"));
  EXPECT_TRUE(log.contains("Restore: " + backup + "/docs/deep/data.bin to " + restored + "/"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("3 of 3 files restored (No errors)")) << log.toStdString();
  EXPECT_TRUE(QFileInfo::exists(session.ConfigHome() + "/Quillory6/Mendral.ini"));
}

// Names that real disks hold but that are not UTF-8 (Latin-1 from an older system, stray bytes):
// restored through the window under their own bytes, counted and logged escaped.
TEST(EndToEnd, MendralRestoresLatin1NamesByteForByte)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString backup = session.Home() + "/backup";
  const QString restored = session.Home() + "/restored";
  const QByteArray names[] = {"caf\xe9.txt", "ok.txt", "bad-\xff\xfe.txt"};
  ASSERT_TRUE(QDir().mkpath(backup));
  for (const QByteArray &name : names) {
    QFile file;
    const int fd = ::open((QFile::encodeName(backup) + '/' + name).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    file.write("content of " + name);
  }

  RestoreFolderThroughTheWindow(session, backup, restored);
  if (HasFatalFailure())
    return;

  for (const QByteArray &name : names) {
    QFile file;
    const int fd = ::open((QFile::encodeName(restored) + '/' + name).constData(), O_RDONLY);
    ASSERT_GE(fd, 0) << name.toStdString();
    ASSERT_TRUE(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(file.readAll(), "content of " + name);
  }
  const QString log =
      QString::fromUtf8(ReadWholeFile(session.ConfigHome() + "/Quillory6/Mendral.log"));
  EXPECT_TRUE(log.contains("3 of 3 files restored (No errors)")) << log.toStdString();
  EXPECT_TRUE(log.contains("caf\\xe9.txt")) << log.toStdString();
  EXPECT_TRUE(log.contains("bad-\\xff\\xfe.txt")) << log.toStdString();
}

namespace {

constexpr char kPassword[] = "sesame-42";
constexpr int kScheduleDateX = 669, kScheduleDateY = 149;

// A file of the fixtures with its modification time (UTC).
void PutFile(const QString &Path, const QByteArray &Data, const char *Time)
{
  WriteFileBytes(Path, Data);
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::fromString(QLatin1String(Time), Qt::ISODate),
                               QFileDevice::FileModificationTime));
}

// A zip archive of tests/e2e/make_zip.py: Members as "NAME=FILE@TIME", Options before them.
void MakeZip(const QString &Archive, const QStringList &Options, const QStringList &Members)
{
  ASSERT_TRUE(RunTool(
      PythonPath(),
      QStringList{SupportFile(QStringLiteral("../e2e/make_zip.py")), Archive} + Options + Members));
}

// Plain packed by the AES peer as a .gze file with kPassword (AES-256, the key mode in the
// header) at Packed; the peer's job lines are split at blanks, so neither name holds one.
void PackGze(const QString &Plain, const QString &Packed)
{
  const ToolResult packed =
      RunAesPeer({QStringLiteral("jobs")},
                 QStringLiteral("gze 3 %1 %2 %3 - 3 1711958400 1\n")
                     .arg(QString::fromLatin1(QByteArray(kPassword).toHex()), Plain, Packed)
                     .toUtf8());
  ASSERT_TRUE(packed.Out.startsWith("ok")) << packed.Out.toStdString() << packed.Err.toStdString();
}

// One kind of backup restored through the window: how the window is set for it, the answers
// to the dialogs of its run ("yes" and "ok" press Return, "password" types the password
// first), and the restored tree (file, content).
struct TBackupKind {
  QString Name;
  std::function<void(E2eSession &, quint32)> Choose;
  QStringList Answers;
  QMap<QString, QByteArray> Expected;
};

}  // namespace

// The kinds of backup that differ most in how they are restored, one after the other in one
// start of Mendral, each into a new folder: encrypted gzip files of a folder copy (gz/gze and the
// password), the dated folders of scheduled backups up to a day, a whole archive holding two
// versions of one file, and an archive with encrypted names opened on the zip page.
TEST(EndToEnd, MendralRestoresEachKindOfBackupThroughTheWindow)
{
  if (!HaveAesPeer())
    QY_MISSING_PEER("python3-cryptography");
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  session.Environment().insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
  const QString home = session.Home();

  // An encrypted gzip folder copy: the peer's .gze (AES-256, the key mode in the header).
  const QString gze = home + "/gze backup";
  PutFile(home + "/plain/notes.txt", "\xCE\xA9mega notes\n", "2024-04-01T08:00:00Z");
  PackGze(home + "/plain/notes.txt", home + "/packed.gze");
  ASSERT_FALSE(HasFatalFailure());
  // The peer's job lines are split at blanks: the name with a blank is given afterwards.
  ASSERT_TRUE(QDir().mkpath(gze));
  ASSERT_TRUE(QFile::rename(home + "/packed.gze", gze + "/notes \xC3\xBC.txt.gze"));
  PutFile(gze + "/sub/plain.txt", "not packed\n", "2024-04-02T08:00:00Z");
  // Dated folders: a.txt of 1 and 8 May, docs/b.txt of 1 May; restored up to 5 May.
  const QString sched = home + "/schedule";
  PutFile(sched + "/20240501/a.txt", "a of 1 May\n", "2024-05-01T10:00:00Z");
  PutFile(sched + "/20240501/docs/b.txt", "b of 1 May\n", "2024-05-01T10:00:00Z");
  PutFile(sched + "/20240508/a.txt", "a of 8 May\n", "2024-05-08T10:00:00Z");
  // An archive with two versions of report.txt, the newer one first.
  PutFile(home + "/v1", "report of 1 May\n", "2024-05-01T10:00:00Z");
  PutFile(home + "/v2", "report of 6 May\n", "2024-05-06T10:00:00Z");
  MakeZip(home + "/versions.zip", {},
          {"Ordner/x.txt=" + home + "/v1@2024-05-02 10:00:00",
           "report.txt=" + home + "/v2@2024-05-06 10:00:00",
           "report.txt=" + home + "/v1@2024-05-01 10:00:00"});
  // An AES archive whose names are encrypted.
  MakeZip(home + "/names.zip", {"--password", kPassword, "--encrypt-names"},
          {"Geheim/Brief.txt=" + home + "/v2@2024-05-06 10:00:00",
           "Liste.txt=" + home + "/v1@2024-05-01 10:00:00"});

  // The source typed into "Restore from", then the restore way by its mnemonic.
  auto directory = [](const QString &Source, const QStringList &Keys) {
    return [Source, Keys](E2eSession &Session, quint32 Window) {
      ASSERT_TRUE(Session.FillField(Window, kSourceX, kSourceY, Source));
      ASSERT_TRUE(Session.Keys(Window, QStringList{"Return"} + Keys));
    };
  };
  const std::vector<TBackupKind> kinds = {
      // The .gze files of the typed folder tick "unpack" as they do for a chosen one.
      {"gze folder",
       directory(gze, {"alt+w"}),
       {"yes", "password", "ok"},
       {{"notes \xC3\xBC.txt", "\xCE\xA9mega notes\n"}, {"sub/plain.txt", "not packed\n"}}},
      {"schedule",
       [&](E2eSession &Session, quint32 Window) {
         directory(sched, {"alt+f"})(Session, Window);
         ASSERT_TRUE(Session.FillField(Window, kScheduleDateX, kScheduleDateY, "05 05 2024"));
         ASSERT_TRUE(Session.Keys(Window, {"Tab"}));
       },
       {"yes", "yes", "ok"},
       {{"a.txt", "a of 1 May\n"}, {"docs/b.txt", "b of 1 May\n"}}},
      {"archive as a folder",
       directory(home + "/versions.zip", {"alt+w"}),
       {"yes", "ok"},
       {{"report.txt", "report of 6 May\n"}, {"Ordner/x.txt", "report of 1 May\n"}}},
      {"zip page, encrypted names",
       [&](E2eSession &Session, quint32 Window) {
         // The page asks for an archive; the names need the password at once.
         ASSERT_TRUE(Session.Keys(Window, {"alt+z"}));
         const quint32 chooser = Session.WaitForDialog(Window);
         ASSERT_NE(chooser, 0u);
         ASSERT_TRUE(Session.Type(chooser, home + "/names.zip"));
         ASSERT_TRUE(Session.Keys(chooser, {"Return"}));
         ASSERT_TRUE(Session.WaitUntilHidden(chooser));
         const quint32 prompt = Session.WaitForDialog(Window);
         ASSERT_NE(prompt, 0u);
         ASSERT_TRUE(Session.Type(prompt, kPassword));
         ASSERT_TRUE(Session.Keys(prompt, {"Return"}));
         ASSERT_TRUE(Session.WaitUntilHidden(prompt));
       },
       {"ok"},  // the password given on opening serves the restore
       {{"Geheim/Brief.txt", "report of 6 May\n"}, {"Liste.txt", "report of 1 May\n"}}},
  };

  ASSERT_TRUE(session.Start("mendral")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Restore files from backup");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  int number = 0;
  for (const TBackupKind &kind : kinds) {
    SCOPED_TRACE(kind.Name.toStdString());
    const QString restored = home + QStringLiteral("/restored %1").arg(++number);
    kind.Choose(session, window);
    ASSERT_FALSE(HasFatalFailure());
    // Opening an archive shows a status window while it is read; Restore stays disabled until
    // it closes.
    ASSERT_TRUE(session.WaitUntilAlone(window)) << session.Error().toStdString();
    ASSERT_TRUE(session.FillField(window, kTargetX, kTargetY, restored));
    ASSERT_TRUE(session.Keys(window, {"Escape"}));
    ASSERT_TRUE(session.Click(window, kRestoreX, kRestoreY));
    for (const QString &answer : kind.Answers) {
      const quint32 dialog = session.WaitForDialog(window);
      ASSERT_NE(dialog, 0u) << answer.toStdString() << session.ProgramOutput().toStdString();
      if (answer == QLatin1String("password")) {
        ASSERT_TRUE(session.Type(dialog, kPassword));
      }
      ASSERT_TRUE(session.Keys(dialog, {"Return"}));
      ASSERT_TRUE(session.WaitUntilHidden(dialog)) << answer.toStdString();
    }
    QStringList files;
    for (const QString &name : TreeEntries(restored))
      if (QFileInfo(restored + "/" + name).isFile())
        files << name;
    EXPECT_EQ(files, QStringList(kind.Expected.keys()));
    for (auto it = kind.Expected.begin(); it != kind.Expected.end(); ++it)
      EXPECT_EQ(ReadWholeFile(restored + "/" + it.key()), it.value()) << it.key().toStdString();
  }
  // The gzip header's time and the member's DOS time are the restored files' times.
  EXPECT_EQ(QFileInfo(home + "/restored 1/notes \xC3\xBC.txt").lastModified().toUTC(),
            QDateTime::fromString("2024-04-01T08:00:00Z", Qt::ISODate));
  EXPECT_EQ(QFileInfo(home + "/restored 3/report.txt").lastModified().toUTC(),
            QDateTime::fromString("2024-05-06T10:00:00Z", Qt::ISODate));
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
}

// A backup folder that another account may change: while Mendral asks for the password of its
// first file (the folder listed already), a file of it is replaced by a link to a file only its
// owner may read and another by a named pipe. Mendral restores neither: each is one error line
// naming the file and the reason, the run does not wait on the pipe, and only the first file
// comes back.
TEST(EndToEnd, MendralNeverReadsABackupFileReplacedAfterItsListing)
{
  if (!HaveAesPeer())
    QY_MISSING_PEER("python3-cryptography");
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString home = session.Home();
  const QString backup = home + "/backup";
  const QString restored = home + "/restored";
  PutFile(home + "/plain/a.txt", "first file\n", "2024-04-01T08:00:00Z");
  PackGze(home + "/plain/a.txt", home + "/a.txt.gze");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QDir().mkpath(backup));
  ASSERT_TRUE(QFile::rename(home + "/a.txt.gze", backup + "/a.txt.gze"));
  WriteFileBytes(backup + "/b.txt", "the backup's b\n");
  WriteFileBytes(backup + "/c.txt", "the backup's c\n");
  const QString secret = home + "/secret.txt";
  WriteFileBytes(secret, "nobody else's\n");
  ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

  ASSERT_TRUE(session.Start("mendral")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Restore files from backup");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.FillField(window, kSourceX, kSourceY, backup));
  ASSERT_TRUE(session.Keys(window, {"Return", "alt+w"}));
  ASSERT_TRUE(session.FillField(window, kTargetX, kTargetY, restored));
  ASSERT_TRUE(session.Keys(window, {"Escape"}));
  ASSERT_TRUE(session.Click(window, kRestoreX, kRestoreY));
  // Yes to making the destination; then the password of the first file.
  quint32 dialog = session.WaitForDialog(window);
  ASSERT_NE(dialog, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Keys(dialog, {"Return"}));
  ASSERT_TRUE(session.WaitUntilHidden(dialog));
  dialog = session.WaitForDialog(window);
  ASSERT_NE(dialog, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(QFile::remove(backup + "/b.txt"));
  ASSERT_TRUE(QFile::link(secret, backup + "/b.txt"));
  ASSERT_TRUE(QFile::remove(backup + "/c.txt"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(backup + "/c.txt").constData(), 0600), 0);
  ASSERT_TRUE(session.Type(dialog, kPassword));
  ASSERT_TRUE(session.Keys(dialog, {"Return"}));
  ASSERT_TRUE(session.WaitUntilHidden(dialog));
  // The result box with the errors.
  dialog = session.WaitForDialog(window);
  ASSERT_NE(dialog, 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Keys(dialog, {"Return"}));
  ASSERT_TRUE(session.WaitUntilHidden(dialog));
  EXPECT_EQ(session.CloseAndWait(window), 0)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();

  EXPECT_EQ(TreeEntries(restored), QStringList{"a.txt"});
  EXPECT_EQ(ReadWholeFile(restored + "/a.txt"), QByteArray("first file\n"));
  const QString log =
      QString::fromUtf8(ReadWholeFile(session.ConfigHome() + "/Quillory6/Mendral.log"));
  EXPECT_TRUE(log.contains("\"" + backup +
                           "/b.txt\" (is no longer a regular file: it is a symbolic link now)"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("\"" + backup +
                           "/c.txt\" (is no longer a regular file: it is a named pipe now)"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("1 of 3 files restored (2 errors)")) << log.toStdString();
}
