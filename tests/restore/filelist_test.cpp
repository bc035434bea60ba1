/*
 * Tests drive TFileTransferList through its adders, writers, readers, sorts and lookups, and check
 * that every single-field reader agrees with the whole-entry info that GetFileTransferInfo hands
 * out by reference. Fill builds a three-entry list of a folder, a zip member and a plain file, and
 * most tests start from it. Indexes outside 0..Count()-1 on either side are expected to read as
 * ftNone and to leave the entries untouched when written. For such an index GetFileTransferInfo
 * yields a spare item that forgets changes, while ItemInfo is checked to be a copy that is never
 * kept.
 */
#include "restore/filelist.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// T2 is one day after T1, so UpdateItem can be handed an equal stamp (T1), which it must refuse,
// and a later one (T2), which it must take.
const QDateTime T1(QDate(2026, 5, 3), QTime(10, 0), Qt::UTC);
const QDateTime T2(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);

// Three entries: a folder, a zip member and a plain file.
void Fill(TFileTransferList &List)
{
  List.AddItem("docs", ftDir, "docs/", "docs", T1, 16);
  // Added as ftZipFile, this entry reads back as ftFile with FromZip set and DirIndex 2.
  List.AddItem("a.txt", ftZipFile, "docs/a.txt", "docs/a.txt", T1, 0, 2, 100, 40, true, false,
               false, false);
  // This overload takes no destination, so FDest stays empty; 70 reads back as FSize.
  List.AddItem("b.txt", ftFile, "b.txt", T2, 70, 0);
}

}  // namespace

TEST(TransferList, EveryInvalidIndexIsIgnoredWhateverItsSign)
{
  // -1 and -7 lie below zero, and 3, 4 and 1000 lie at or past Count() of 3, so both ends of the
  // range are probed.
  for (int index : {-1, -7, 3, 4, 1000}) {
    SCOPED_TRACE(index);
    // A fresh list each pass keeps a write that slipped through in one pass from hiding a failure
    // in the next.
    TFileTransferList list;
    Fill(list);
    EXPECT_EQ(list.GetFileType(index), ftNone);
    EXPECT_FALSE(list.GetSelected(index));
    EXPECT_EQ(list.GetFileTransferInfo(index).FType, ftNone);
    EXPECT_TRUE(list.GetFileTransferInfo(index).FSource.isEmpty());
    // Writers leave the list alone instead of failing on one sign and not on the other.
    list.SetSelected(index, true);
    list.SetFileType(index, ftError);
    list.SetError(index, "broken");
    list.UpdateIndex(index, 9);
    list.UpdateItem(index, "x", T2.addDays(9), 1, 1, 1, 1, true, true, true);
    list.RemoveEntry(index);
    // ftError and DirIndex 9 are values no Fill entry holds, so any write that reached an entry
    // would show here.
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(list.GetFileType(i), ftError);
      EXPECT_NE(list.GetFileTransferInfo(i).DirIndex, 9);
    }
  }
}

TEST(TransferList, TheSpareItemDoesNotKeepChanges)
{
  TFileTransferList list;
  // On an empty list -1 yields the spare item; a write through the returned reference must not
  // survive to the next call.
  list.GetFileTransferInfo(-1).IsSelected = true;
  list.GetFileTransferInfo(-1).FSource = "changed";
  EXPECT_FALSE(list.GetFileTransferInfo(-1).IsSelected);
  EXPECT_TRUE(list.GetFileTransferInfo(-1).FSource.isEmpty());
}

TEST(TransferList, ZipMembersReadBackAsFilesFromZip)
{
  TFileTransferList list;
  Fill(list);
  const TFileTransferInfo &member = list.GetFileTransferInfo(1);
  EXPECT_EQ(member.FType, ftFile);
  EXPECT_TRUE(member.FromZip);
  EXPECT_TRUE(IsFileItem(member.FType));
  EXPECT_EQ(member.FName, "a.txt");
  EXPECT_EQ(member.DirIndex, 2);
  EXPECT_FALSE(list.GetFileTransferInfo(2).FromZip);
  EXPECT_EQ(list.GetFileTransferInfo(2).FSize, 70);
  EXPECT_TRUE(list.GetFileTransferInfo(2).FDest.isEmpty());
  // AddAndSelectItem returns the new index, and its trailing true reads back as Compressed.
  const int selected = list.AddAndSelectItem("c", ftFile, "c", "sub/c", T1, 0, true);
  EXPECT_TRUE(list.GetSelected(selected));
  EXPECT_TRUE(list.GetFileTransferInfo(selected).Compressed);
  EXPECT_EQ(list.GetFileTransferInfo(selected).FName, "c");
}

TEST(TransferList, Predicates)
{
  // ftEmpty counts as a folder only when the second argument is true.
  EXPECT_FALSE(IsDirItem(ftEmpty, false));
  EXPECT_TRUE(IsDirItem(ftEmpty, true));
  EXPECT_TRUE(IsDirItem(ftDir, false));
  EXPECT_TRUE(IsFileItem(ftLink));
  EXPECT_FALSE(IsFileItem(ftDir));
}

TEST(TransferList, UpdateItemTakesOnlyLaterTimes)
{
  TFileTransferList list;
  Fill(list);
  list.SetSelected(1, true);
  // T1 is equal to the stored stamp, not later, so the whole update is dropped and the source
  // stays.
  list.UpdateItem(1, "other", T1, 5, 7, 1, 1, false, true, true);
  EXPECT_EQ(list.GetFileTransferInfo(1).FSource, "docs/a.txt");
  list.UpdateItem(1, "other", T2, 5, 7, 1, 2, false, true, true);
  const TFileTransferInfo &info = list.GetFileTransferInfo(1);
  EXPECT_EQ(info.FSource, "other");
  EXPECT_EQ(info.FTimeStamp, T2);
  EXPECT_EQ(info.DirIndex, 7);
  EXPECT_FALSE(info.Compressed);
  EXPECT_TRUE(info.ZipCompressed && info.Encrypted);
  // Name, destination, type and selection stay.
  EXPECT_EQ(list.Strings(1), "a.txt");
  EXPECT_EQ(info.FDest, "docs/a.txt");
  EXPECT_TRUE(info.IsSelected);
}

TEST(TransferList, LookupsSortsAndErrors)
{
  TFileTransferList list;
  Fill(list);
  // Matching ignores case. With -1 the entry is found; with 0 or 2 the same names are not found,
  // so the second argument narrows the search.
  EXPECT_EQ(list.IndexOfSourceFile("DOCS/A.TXT", -1), 1);
  EXPECT_EQ(list.IndexOfSourceFile("docs/a.txt", 0), -1);
  EXPECT_EQ(list.IndexOfSourceFile("b.txt", 2), -1);
  EXPECT_EQ(list.IndexOfDestFile("Docs/A.txt"), 1);
  EXPECT_EQ(list.IndexOfDestFile("missing"), -1);
  list.SortBySize();
  EXPECT_EQ(list.Strings(0), "b.txt");
  // b.txt alone has the later stamp T2 and ends at the last index, so date order is ascending.
  list.SortByDate();
  EXPECT_EQ(list.Strings(2), "b.txt");
  // SetError replaces the shown name with the message as well as setting the type.
  list.SetError(0, "cannot read");
  EXPECT_EQ(list.GetFileType(0), ftError);
  EXPECT_EQ(list.Strings(0), "cannot read");
  const int error = list.AddError("lost");
  EXPECT_EQ(list.GetFileType(error), ftError);
  // AddError brought the count to 4, so removing one entry leaves 3.
  list.RemoveEntry(0);
  EXPECT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Every kind of time stamp reads back as it was given, through the single-field readers and
// through the whole info, and both stay in step whichever of them a change goes through.
TEST(TransferList, FieldsReadBackAlikeWhicheverWayTheyAreReached)
{
  // Stamps: a fixed +2h offset, UTC, a local 2:30 on a spring clock-change night, 2:30 on the
  // Berlin autumn change night (a time that occurs twice), and an invalid stamp.
  const QDateTime times[] = {
      QDateTime(QDate(2024, 5, 1), QTime(12, 0, 2), Qt::OffsetFromUTC, 7200),
      T1,
      QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime),
      QDateTime(QDate(2024, 10, 27), QTime(2, 30), QTimeZone("Europe/Berlin")),
      QDateTime(),
  };
  TFileTransferList list;
  for (const QDateTime &time : times)
    list.AddItem("n.txt", ftZipFile, "d/n.txt", "d/n.txt", time, 0, 1, 10, 5, true, true, false,
                 true);
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    const QDateTime &want = times[i];
    // The invalid stamp is checked only for validity; the field-by-field checks apply to valid
    // ones.
    EXPECT_EQ(list.GetTimeStamp(i).isValid(), want.isValid());
    if (want.isValid()) {
      EXPECT_EQ(list.GetTimeStamp(i), want);
      // QDateTime equality compares instants, so spec, offset and wall time are checked separately
      // to catch a stamp stored in another zone.
      EXPECT_EQ(list.GetTimeStamp(i).timeSpec(), want.timeSpec());
      EXPECT_EQ(list.GetTimeStamp(i).offsetFromUtc(), want.offsetFromUtc());
      EXPECT_EQ(list.GetTimeStamp(i).time(), want.time());
    }
    EXPECT_EQ(list.GetSource(i), "d/n.txt");
    EXPECT_EQ(list.Strings(i), "n.txt");
    EXPECT_TRUE(list.GetCompressed(i));
    EXPECT_FALSE(list.GetEncrypted(i));
    EXPECT_EQ(list.GetUSize(i), 10);
  }

  // A change through either side is seen by the other, before and after the info was made.
  list.SetSelected(0, false);
  // The reference is kept across the later sort and removal, and its address is expected to follow
  // entry 0.
  TFileTransferInfo &info = list.GetFileTransferInfo(0);
  EXPECT_FALSE(info.IsSelected);
  EXPECT_EQ(info.FName, "n.txt");
  EXPECT_EQ(info.FDest, "d/n.txt");
  EXPECT_TRUE(info.FromZip && info.ZipCompressed);
  EXPECT_EQ(info.FTimeStamp, times[0]);
  info.IsSelected = true;
  info.USize = 99;
  info.FSource = "e/n.txt";
  EXPECT_TRUE(list.GetSelected(0));
  EXPECT_EQ(list.GetUSize(0), 99);
  EXPECT_EQ(list.GetSource(0), "e/n.txt");
  list.SetFileType(0, ftLink);
  EXPECT_EQ(info.FType, ftLink);

  // The made info moves with its entry when the list is sorted or shortened.
  list.UpdateItem(1, "later/n.txt", T2.addDays(1), 0, 1, 1, 1000, false, false, true);
  EXPECT_EQ(list.GetSource(1), "later/n.txt");
  EXPECT_EQ(list.GetFileTransferInfo(1).FDest, "d/n.txt");
  EXPECT_TRUE(list.GetEncrypted(1));
  list.SortBySize();
  EXPECT_EQ(list.GetSource(0), "later/n.txt");
  // Entry 1 now sorts first, so the entry behind info has moved from index 0 to index 1 at the
  // same address.
  EXPECT_EQ(&list.GetFileTransferInfo(1), &info);
  list.RemoveEntry(0);
  // Removing the new first entry brings info back to index 0, still at the same address.
  EXPECT_EQ(&list.GetFileTransferInfo(0), &info);
  EXPECT_EQ(list.GetUSize(0), 99);
  list.SetError(0, "gone");
  EXPECT_EQ(list.Strings(0), "gone");
  EXPECT_EQ(info.FType, ftError);
}

// Texts of every kind, ASCII or not, one after the other in the list, read back as they were
// given through every reader; ItemInfo makes the info GetFileTransferInfo makes, without keeping
// it.
TEST(TransferList, TextsOfEveryKindReadBackAndItemInfoIsAnUnkeptCopy)
{
  // The cases run from ASCII through accented Latin, CJK and a character outside the BMP to
  // all-empty text.
  const struct {
    QString Name, Source, Dest;
  } cases[] = {
      {"a.txt", "top/a.txt", "top/a.txt"},
      {QString::fromUtf8("Grün.txt"), QString::fromUtf8("Ordner/Grün.txt"),
       QString::fromUtf8("Ordner/Grün.txt")},
      {"odd", "o", "x/odd"},  // an odd count of bytes before the next wide text
      {QString::fromUtf8("日本.txt"), QString::fromUtf8("日本.txt"),
       QString::fromUtf8("新/日本.txt")},
      {QString::fromUtf8("b\U0001F600.txt"), QString::fromUtf8("ä/b\U0001F600.txt"),
       QString::fromUtf8("ä/b\U0001F600.txt")},
      {QString::fromUtf8("shown ä"), "plain/c.txt", "plain/c.txt"},
      {"", "", ""},
  };
  TFileTransferList list;
  for (const auto &c : cases)
    list.AddItem(c.Name, ftZipFile, c.Source, c.Dest, T1, 0, 1, 10, 5, false, true, false, true);
  for (int i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    const auto &c = cases[i];
    EXPECT_EQ(list.Strings(i), c.Name);
    EXPECT_EQ(list.GetSource(i), c.Source);
    const TFileTransferInfo copy = list.ItemInfo(i);
    EXPECT_EQ(copy.FSource, c.Source);
    EXPECT_EQ(copy.FDest, c.Dest);
    // FName comes from the last segment of Dest, not from the name argument: for "shown ä" it is
    // "c.txt", and for "odd" it is "odd" from "x/odd".
    EXPECT_EQ(copy.FName, c.Dest.mid(c.Dest.lastIndexOf(u'/') + 1));
    if (c.Source.isEmpty())
      continue;
    // Upper-casing non-ASCII text, e.g. "Grün" to "GRÜN", checks that lookups ignore case beyond
    // ASCII.
    EXPECT_EQ(list.IndexOfSourceFile(c.Source.toUpper(), -1), i);
    EXPECT_EQ(list.IndexOfDestFile(c.Dest.toUpper()), i);
  }

  // The copy is what the whole info holds, and stays a copy.
  TFileTransferInfo copy = list.ItemInfo(1);
  copy.IsSelected = false;
  copy.FSource = "changed";
  EXPECT_TRUE(list.GetSelected(1));
  EXPECT_EQ(list.GetSource(1), cases[1].Source);
  TFileTransferInfo &whole = list.GetFileTransferInfo(1);
  whole.USize = 77;
  EXPECT_EQ(list.ItemInfo(1).USize, 77);
  EXPECT_EQ(list.ItemInfo(1).FTimeStamp, T1);
  // -1 and Count() probe both sides of the range.
  EXPECT_EQ(list.ItemInfo(-1).FType, ftNone);
  EXPECT_EQ(list.ItemInfo(list.Count()).FType, ftNone);
}
