#include "restore/previewscan.h"

#include "core/qysettings.h"
#include "engine/workers/zipread.h"
#include "program/recordingprompts.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// A file line as the preview writes it, for a local time given as "yyyy-MM-dd HH:mm".
QString FileLine(const QString &Name, const char *Time, int64_t Size)
{
  const QDateTime time =
      QDateTime::fromString(QString::fromLatin1(Time), QStringLiteral("yyyy-MM-dd HH:mm"));
  return QLatin1Char(' ') + Name + QLatin1Char('|') + FormatPreviewTime(time) + QLatin1Char('|') +
         FormatSizeText(Size, true);
}

// The lines of a scan, folder lines with their file count: "*./docs [2]".
QStringList Lines(const TPreviewScan &Scan)
{
  QStringList lines;
  for (const TPreviewLine &line : Scan.List)
    lines << (line.Text.startsWith(u'*') ? line.Text + QStringLiteral(" [%1]").arg(line.FileCount)
                                         : line.Text);
  return lines;
}

// The names of the file lines.
QStringList Names(const TPreviewScan &Scan)
{
  QStringList names;
  for (const TPreviewLine &line : Scan.List)
    if (line.Text.startsWith(u' '))
      names << line.Text.mid(1).section(u'|', 0, 0);
  return names;
}

class PreviewScanTest : public testing::Test {
 protected:
  void SetUp() override
  {
    if (!HaveTool(QStringLiteral("touch")))
      QY_MISSING_PEER("touch");
    Base = Dir.path() + QStringLiteral("/src/");
    ASSERT_TRUE(QDir().mkpath(Base));
  }
  // A file below Base with its modification time set by touch -d (local time).
  void Put(const QString &Rel, const QByteArray &Data, const char *Date = "2026-05-01 12:00")
  {
    WriteFileBytes(Base + Rel, Data);
    ASSERT_TRUE(RunTool(QStringLiteral("touch"),
                        {QStringLiteral("-d"), QString::fromLatin1(Date), Base + Rel}));
  }

  ScopedDefaultLocale Locale{QLocale(QLocale::German, QLocale::Germany)};
  QTemporaryDir Dir;
  QString Base;
  TTextFilter Filter{true, true};
};

TEST(PreviewTime, ShortDateAndLongTimeOfTheLocale)
{
  const QDateTime time(QDate(2026, 5, 4), QTime(15, 7, 9));
  struct {
    QLocale Locale;
    const char *Expected;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "04.05.26 15:07:09"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "5/4/26 3:07:09 PM"},
      {QLocale::c(), "4 May 2026 15:07:09"},
  };
  for (const auto &c : cases) {
    ScopedDefaultLocale locale(c.Locale);
    // The long time without the time zone, which a file time does not carry.
    EXPECT_EQ(FormatPreviewTime(time), QString::fromUtf8(c.Expected))
        << c.Locale.name().toStdString();
  }
}

// Backup copies with the template "bak-#" and the date 5 May: ignored, excluded, or the newest
// version of each name up to the end of that day, newest first.
TEST_F(PreviewScanTest, BackupCopiesByMode)
{
  Put("a.txt", "A3", "2026-05-03 10:00");
  Put("a.txt.bak-1", "A4-", "2026-05-04 10:00");
  Put("a.txt.bak-2", "A6--", "2026-05-06 10:00");
  Put("b.txt", "B", "2026-05-01 08:00");
  Put("c.txt.BAK-3", "C55", "2026-05-05 23:59");
  struct {
    TBakMode Mode;
    QStringList Expected;
    int64_t Total;
    const char *SummaryTail;
  } cases[] = {
      {bmIgnore,
       {"*./ [5]", FileLine("a.txt", "2026-05-03 10:00", 2),
        FileLine("a.txt.bak-1", "2026-05-04 10:00", 3),
        FileLine("a.txt.bak-2", "2026-05-06 10:00", 4), FileLine("b.txt", "2026-05-01 08:00", 1),
        FileLine("c.txt.BAK-3", "2026-05-05 23:59", 3)},
       13,
       ""},
      {bmExclude,
       {"*./ [2]", FileLine("a.txt", "2026-05-03 10:00", 2),
        FileLine("b.txt", "2026-05-01 08:00", 1)},
       3,
       ""},
      // a.txt takes the copy of 4 May; the copy of 6 May is not counted at all.
      {bmUse,
       {"*./ [3]", FileLine("c.txt", "2026-05-05 23:59", 3),
        FileLine("a.txt", "2026-05-04 10:00", 3), FileLine("b.txt", "2026-05-01 08:00", 1)},
       7,
       " (\u2264 05.05.26)"},
  };
  for (const auto &c : cases) {
    TPreviewScan scan(Filter);
    scan.DirOptions.BakMode = c.Mode;
    scan.DirOptions.BakSuffix = QStringLiteral("bak-#");
    scan.DirOptions.BakDate = QDate(2026, 5, 5);
    scan.PreviewFolder(Base);
    EXPECT_EQ(Lines(scan), c.Expected) << c.Mode;
    EXPECT_EQ(scan.Summary(), QStringLiteral("%1 files totaling ").arg(c.Expected.size() - 1) +
                                  FormatSizeText(c.Total, true) + QString::fromUtf8(c.SummaryTail))
        << c.Mode;
  }
}

// Restore names: ".gz" by the "gz/gze" box, ".zip" by the "zip files" box, ".enc" always; the
// filter sees the restore name, as the restore does.
TEST_F(PreviewScanTest, RestoreNamesAndFilter)
{
  for (const char *name : {"plain.txt", "report.doc.gz", "x.enc", "y.zip"})
    Put(QString::fromLatin1(name), "data");
  struct {
    bool Gz, Zip;
    const char *Mask;
    QStringList Expected;
  } cases[] = {
      {true, false, "", {"plain.txt", "report.doc", "x", "y.zip"}},
      {false, false, "", {"plain.txt", "report.doc.gz", "x", "y.zip"}},
      {true, true, "", {"plain.txt", "report.doc", "x", "y"}},
      {true, false, "*.doc", {"report.doc"}},
      {false, false, "*.doc", {}},
  };
  for (const auto &c : cases) {
    TTextFilter filter(true, true);
    if (*c.Mask) {
      filter.SetMode(fmInclude);
      filter.SetFilter(QString::fromLatin1(c.Mask));
    }
    TPreviewScan scan(filter);
    scan.GzUnpack = c.Gz;
    scan.ZipUnpack = c.Zip;
    scan.PreviewFolder(Base);
    EXPECT_EQ(Names(scan), c.Expected) << c.Gz << c.Zip << c.Mask;
    EXPECT_EQ(scan.List.value(0).FileCount, c.Expected.size());
    EXPECT_EQ(scan.Count, c.Expected.size());
  }
}

// Symbolic links to folders are skipped with everything below them: a folder that holds only
// such a link lists its own line with no files; a linked folder as the start lists nothing.
TEST_F(PreviewScanTest, LinksToFoldersAreSkipped)
{
  const QString elsewhere = Dir.path() + QStringLiteral("/elsewhere/");
  WriteFileBytes(elsewhere + "hidden.txt", "not to be listed");
  ASSERT_TRUE(QFile::link(elsewhere, Base + "link"));
  TPreviewScan only(Filter);
  only.PreviewFolder(Base);
  EXPECT_EQ(Lines(only), QStringList{"*./ [0]"});
  EXPECT_EQ(only.Count, 0);

  Put("real/f.txt", "f", "2026-05-02 09:30");
  TPreviewScan tree(Filter);
  tree.PreviewFolder(Base);
  EXPECT_EQ(Lines(tree),
            QStringList({"*./ [0]", "*./real [1]", FileLine("f.txt", "2026-05-02 09:30", 1)}));

  TPreviewScan linked(Filter);
  linked.PreviewFolder(Base + "link");
  EXPECT_TRUE(linked.List.isEmpty());
}

// A symbolic link to a file is never restored, so the preview lists none; the schedule
// preview's summary counts the folders its search could not read, as the directory's does.
TEST_F(PreviewScanTest, LinksAreNoLinesAndTheScheduleCountsUnreadableFolders)
{
  Put("BD1/a.txt", "a", "2026-05-02 09:30");
  Put("BD2/b.txt", "b", "2026-05-02 09:30");
  ASSERT_TRUE(QFile::link(Base + "BD1/a.txt", Base + "BD1/linked.txt"));
  TPreviewScan tree(Filter);
  tree.PreviewFolder(Base + "BD1");
  EXPECT_EQ(Names(tree), QStringList{"a.txt"});

  ASSERT_TRUE(GiveToNobody(Dir.path()));
  const QByteArray shut = QFile::encodeName(Base + "BD2");
  ASSERT_EQ(::chmod(shut.constData(), 0), 0);
  QList<TUnreadableFolder> unreadable;
  QList<TScheduleVersion> versions;
  {
    TUnprivileged nobody;
    ASSERT_FALSE(nobody.Failed());
    versions = TRestoreRunner::ScanSchedule(Base, TScheduleOptions(), Filter, nullptr, &unreadable);
  }
  ASSERT_EQ(::chmod(shut.constData(), 0700), 0);
  ASSERT_EQ(versions.size(), 1);
  ASSERT_EQ(unreadable.size(), 1);
  TPreviewScan preview(Filter);
  preview.AddScheduleVersions(versions, unreadable);
  EXPECT_TRUE(preview.Summary().endsWith(QStringLiteral(" - 1 folder could not be read")))
      << preview.Summary().toStdString();
}

// The walk shows each folder and the lines found so far; Cancel ends the descent and keeps the
// lines gathered; without subfolders only the folder itself is read.
TEST_F(PreviewScanTest, StatusCancelAndSubfolders)
{
  Put("r1.txt", "1");
  Put("r2.txt", "22");
  Put("sub1/s.txt", "333");
  Put("sub1/deeper/d.txt", "4444");
  Put("sub2/t.txt", "55555");

  TRecordingPrompts status;
  TStatusScope allScope(&status, "Scan");
  TPreviewScan all(Filter, &allScope);
  all.PreviewFolder(Base);
  EXPECT_EQ(Names(all), QStringList({"r1.txt", "r2.txt", "s.txt", "d.txt", "t.txt"}));
  EXPECT_EQ(Lines(all).filter(QStringLiteral("*")),
            QStringList({"*./ [2]", "*./sub1 [1]", "*./sub1/deeper [1]", "*./sub2 [1]"}));
  EXPECT_EQ(all.Total, 15);
  EXPECT_EQ(status.Texts(pkSetStatus),
            QStringList({Base, Base + "sub1", Base + "sub1/deeper", Base + "sub2"}));
  EXPECT_EQ(status.Texts(pkSetStatusInfo),
            QStringList({"Found: 0 files", "Found: 3 files", "Found: 5 files", "Found: 7 files"}));
  EXPECT_FALSE(all.Cancelled());

  // Cancel pressed while the first folder's files are read: they are all listed, no subfolder.
  TRecordingPrompts cancel;
  cancel.CancelStatusAt(1);
  TStatusScope cancelScope(&cancel, "Scan");
  TPreviewScan stopped(Filter, &cancelScope);
  stopped.PreviewFolder(Base);
  EXPECT_TRUE(stopped.Cancelled());
  EXPECT_EQ(Lines(stopped), QStringList({"*./ [2]", FileLine("r1.txt", "2026-05-01 12:00", 1),
                                         FileLine("r2.txt", "2026-05-01 12:00", 2)}));
  EXPECT_EQ(cancel.Texts(pkSetStatus), QStringList{Base});

  // Cancel inside sub1: sub1 and its files stay, nothing below it and no sub2.
  TRecordingPrompts later;
  later.CancelStatusAt(4);  // after r1, after r2, before sub1, after s.txt
  TStatusScope laterScope(&later, "Scan");
  TPreviewScan partial(Filter, &laterScope);
  partial.PreviewFolder(Base);
  EXPECT_EQ(Names(partial), QStringList({"r1.txt", "r2.txt", "s.txt"}));
  EXPECT_EQ(partial.Count, 3);

  TPreviewScan flat(Filter);
  flat.DirOptions.Subdirs = false;
  flat.PreviewFolder(Base);
  EXPECT_EQ(Names(flat), QStringList({"r1.txt", "r2.txt"}));
}

// A folder inside zip archives made by the outside tools: every folder member gets its line,
// only the files inside the inner path (compared without regard to case) are listed. The
// expected lines come from python's zipfile reading the same archive.
TEST_F(PreviewScanTest, FolderInsideZipArchives)
{
  Put("docs/a.txt", "alpha", "2026-05-03 10:00");
  Put("docs/2020/b.txt", "bravo!", "2026-05-04 11:30");
  Put("docs2/c.txt", "charlie", "2026-05-05 12:00");
  Put("docs.txt", "delta", "2026-05-06 13:00");
  Put("other/d.txt", "echo", "2026-05-07 14:00");
  const QStringList items{"docs", "docs2", "docs.txt", "other"};
  struct {
    const char *Tool;
    QStringList Args;
  } tools[] = {
      {"zip", QStringList{"-r", "-q", "../t.zip"} + items},
      {"7zz", QStringList{"a", "-tzip", "-bso0", "../t.zip"} + items},
  };
  for (const auto &tool : tools) {
    if (!HaveTool(QString::fromLatin1(tool.Tool)))
      QY_MISSING_PEER(tool.Tool);
    QFile::remove(Dir.path() + "/t.zip");
    ASSERT_TRUE(RunTool(QString::fromLatin1(tool.Tool), tool.Args, Base));
    QByteArray listing;
    ASSERT_TRUE(
        Python("import sys, zipfile\n"
               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
               "  print('%s|%d|%04d-%02d-%02d %02d:%02d:%02d|%d' % ((i.filename, i.is_dir())"
               " + i.date_time + (i.file_size,)))\n",
               {Dir.path() + "/t.zip"}, &listing));
    for (const char *inner : {"docs", "DOCS/", ""}) {
      QStringList expected;
      int files = 0;
      qsizetype folder = -1;
      for (const QString &entry : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = entry.split(u'|');
        if (f[1] == QLatin1String("1")) {
          if (folder >= 0)
            expected[folder] += QStringLiteral(" [%1]").arg(files);
          folder = expected.size();
          files = 0;
          expected << QStringLiteral("*./") + f[0];
          continue;
        }
        if (*inner && !f[0].startsWith(QStringLiteral("docs/")))
          continue;
        const QDateTime time = QDateTime::fromString(f[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        expected << QLatin1Char(' ') + f[0].section(u'/', -1) + QLatin1Char('|') +
                        FormatPreviewTime(time) + QLatin1Char('|') +
                        FormatSizeText(f[3].toLongLong(), true);
        ++files;
      }
      if (folder >= 0)
        expected[folder] += QStringLiteral(" [%1]").arg(files);

      TPreviewScan scan(Filter);
      scan.PreviewZipFolder(Dir.path() + "/t.zip", QString::fromLatin1(inner));
      EXPECT_EQ(Lines(scan), expected) << tool.Tool << " " << inner;
      QStringList names = Names(scan);
      names.sort();
      EXPECT_EQ(names, *inner ? QStringList({"a.txt", "b.txt"})
                              : QStringList({"a.txt", "b.txt", "c.txt", "d.txt", "docs.txt"}))
          << tool.Tool << " " << inner;
      EXPECT_EQ(scan.Total, *inner ? 11 : 27);
    }
  }
}

TEST_F(PreviewScanTest, UnreadableArchiveRaisesTheReadersError)
{
  Put("broken.zip", "this is no zip archive");
  TPreviewScan scan(Filter);
  EXPECT_THROW(scan.PreviewZipFolder(Base + "broken.zip", QString()), EZipError);
  EXPECT_THROW(scan.PreviewZipFolder(Base + "missing.zip", QString()), EZipError);
}

// The versions of scheduled backups: a folder line whenever the folder changes, so a folder met
// again later gets a second line.
TEST_F(PreviewScanTest, ScheduleVersions)
{
  const auto at = [](const char *Time) {
    return QDateTime::fromString(QString::fromLatin1(Time), QStringLiteral("yyyy-MM-dd HH:mm"))
        .toSecsSinceEpoch();
  };
  const QList<TScheduleVersion> versions{
      {"a.txt", "/b/BD1/a.txt", at("2026-05-01 10:00"), 10, {}},
      {"docs/b.txt", "/b/BD1/docs/b.txt", at("2026-05-02 10:00"), 20, {}},
      {"docs/c.txt", "/b/BD2/docs/c.txt", at("2026-05-03 10:00"), 30, {}},
      {"Docs/e.txt", "/b/BD2/Docs/e.txt", at("2026-05-03 10:00"), 1, {}},
      {"docs/d.txt", "/b/BD2/docs/d.txt", at("2026-05-04 10:00"), 40, {}},
  };
  TPreviewScan scan(Filter);
  scan.AddScheduleVersions(versions);
  EXPECT_EQ(Lines(scan), QStringList({"*./ [1]", FileLine("a.txt", "2026-05-01 10:00", 10),
                                      "*./docs [2]", FileLine("b.txt", "2026-05-02 10:00", 20),
                                      FileLine("c.txt", "2026-05-03 10:00", 30), "*./Docs [1]",
                                      FileLine("e.txt", "2026-05-03 10:00", 1), "*./docs [1]",
                                      FileLine("d.txt", "2026-05-04 10:00", 40)}));
  EXPECT_EQ(scan.Count, 5);
  EXPECT_EQ(scan.Total, 101);
  TPreviewScan none(Filter);
  none.AddScheduleVersions({});
  EXPECT_TRUE(none.List.isEmpty());
  EXPECT_EQ(none.Summary(), QStringLiteral("No files"));
}

// The search through scheduled backups shows the run folder and the count, and stops at Cancel
// with the versions found so far.
TEST_F(PreviewScanTest, ScheduleScanStatusAndCancel)
{
  Put("BD1/a.txt", "a");
  Put("BD1/b.txt", "b");
  Put("BD1/sub/s.txt", "s");
  Put("BD2/c.txt", "c");
  TScheduleOptions options;
  options.Date = QDate(2026, 5, 1);
  TRecordingPrompts status;
  TStatusScope allScope(&status, "Scan");
  const QList<TScheduleVersion> all =
      TRestoreRunner::ScanSchedule(Base, options, Filter, &allScope);
  EXPECT_EQ(all.size(), 4);
  EXPECT_EQ(status.Texts(pkSetStatus), QStringList({"Scan for files in \"" + Base + "BD1\"",
                                                    "Scan for files in \"" + Base + "BD2\""}));
  EXPECT_EQ(status.Texts(pkSetStatusInfo),
            QStringList({"Found: 0 files", "Found: 2 files", "Found: 3 files"}));

  TRecordingPrompts cancel;
  cancel.CancelStatusAt(4);  // before BD1, before a.txt, before b.txt, before sub
  TStatusScope cancelScope(&cancel, "Scan");
  const QList<TScheduleVersion> part =
      TRestoreRunner::ScanSchedule(Base, options, Filter, &cancelScope);
  ASSERT_EQ(part.size(), 2);
  EXPECT_EQ(part[0].RelPath, QStringLiteral("a.txt"));
  EXPECT_EQ(part[1].RelPath, QStringLiteral("b.txt"));
  EXPECT_EQ(cancel.Texts(pkSetStatus).size(), 1);  // BD2 was not searched
}

}  // namespace
