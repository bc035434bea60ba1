// The viewer's logic without widgets: loading in bounded pieces and in the file's encoding,
// writing back after a deletion, finding text and the print page layout.
#include "dialogs/printlayout.h"
#include "dialogs/textfile.h"
#include "dialogs/textfind.h"

#include "support/testutil.h"
#include "textbytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <ostream>

namespace {

// One decoding case. CodePage 0 lets the loader detect the encoding, while any other value asks
// for that code page. BomSize is the number of mark bytes skipped. CodePageFailed is set when the
// chosen page could not read the bytes.
struct TDecodeCase {
  const char *Name;
  QByteArray Bytes;
  uint32_t CodePage;
  QString Text;
  TTextEncodingKind Kind;
  int BomSize;
  bool CodePageFailed;
};

// Lets gtest print a case by its name in failure output instead of as raw bytes.
std::ostream &operator<<(std::ostream &Out, const TDecodeCase &Case)
{
  return Out << Case.Name;
}

class TextFileDecode : public testing::TestWithParam<TDecodeCase> {};

// Each case is written into its own temporary directory and loaded with the case's code page. The
// small files must load whole, so Partial stays false.
TEST_P(TextFileDecode, ReadsTheFileInItsEncoding)
{
  const TDecodeCase &c = GetParam();
  QTemporaryDir dir;
  const QString path = WriteFileIn(dir, "log.txt", c.Bytes);
  TLoadedText loaded;
  // ASSERT stops a failed load before the checks read an empty result.
  ASSERT_TRUE(LoadTextFile(path, TLoadOptions{c.CodePage}, loaded));
  EXPECT_EQ(loaded.Text, c.Text);
  EXPECT_EQ(loaded.Encoding.Kind, c.Kind);
  EXPECT_EQ(loaded.Encoding.BomSize, c.BomSize);
  EXPECT_EQ(loaded.CodePageFailed, c.CodePageFailed);
  EXPECT_FALSE(loaded.Partial());
}

// Line breaks become LF in every case: CR LF as well as a lone CR, as in "utf8 without mark".
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextFileDecode,
    testing::Values(
        // Zero bytes are part of every UTF-16 character: they must stay.
        TDecodeCase{"utf16le with mark", Utf16LE(u"Gr\u00FC\u00DFe\r\n\u0100 *** x\r\n"_qs), 0,
                    u"Gr\u00FC\u00DFe\n\u0100 *** x\n"_qs, teUtf16LE, 2, false},
        TDecodeCase{"utf16be with mark", QByteArray("\xFE\xFF\x00" "a\x01\x00\x00\n", 8), 0,
                    u"a\u0100\n"_qs, teUtf16BE, 2, false},
        TDecodeCase{"utf8 with mark", "\xEF\xBB\xBFZ\xC3\xBCrich\n", 0, u"Z\u00FCrich\n"_qs,
                    teUtf8, 3, false},
        TDecodeCase{"utf8 without mark", "Z\xC3\xBCrich\rnext", 0, u"Z\u00FCrich\nnext"_qs,
                    teUtf8, 0, false},
        TDecodeCase{"ansi", "Gr\xFC\xDF" "e \x80\r\n", 0, u"Gr\u00FC\u00DFe \u20AC\n"_qs,
                    teCodePage, 0, false},
        // An ANSI text written as UTF-16 without mark reads without gaps.
        TDecodeCase{"ansi with zero bytes", Utf16LE("Log line\r\n", false), 0, "Log line\n",
                    teUtf8, 0, false},
        TDecodeCase{"chosen code page", "\x8F\xE0\xA8\xA2\xA5\xE2", 866, u"\u041F\u0440\u0438\u0432\u0435\u0442"_qs,
                    teCodePage, 0, false},
        TDecodeCase{"chosen utf8 that is not", "caf\xE9", 65001, u"caf\u00E9"_qs, teCodePage, 0,
                    true}),
    PrintedCaseName());

// A file of Count numbered lines "line NNNNN" in the encoding of Encode.
QString NumberedLines(int Count)
{
  // Each line is "line ", a five-digit number padded with zeros, a blank, "ä" and CR LF: 14
  // characters, which is 15 bytes in UTF-8 or 28 bytes in UTF-16. Every line has the same length.
  QString text;
  for (int i = 1; i <= Count; ++i)
    text += QStringLiteral("line %1 \u00E4\r\n").arg(i, 5, 10, QLatin1Char('0'));
  return text;
}

// A limit of 301 bytes cuts a 200-line file either at its end or at its beginning, and the cut
// must fall between lines. In UTF-16, at 28 bytes a line, the limit leaves room for about ten
// lines, more than the five checked.
TEST(TextFileBounded, ShowsWholeLinesAtTheEndOrTheBeginningOfALargeFile)
{
  QTemporaryDir dir;
  const QString text = NumberedLines(200);
  for (const bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "utf16" : "utf8");
    // The same text is tried once as UTF-16LE with a mark and once as UTF-8.
    const QString path = WriteFileIn(dir, "big.log", utf16 ? Utf16LE(text) : text.toUtf8());
    for (const bool fromEnd : {true, false}) {
      TLoadedText loaded;
      ASSERT_TRUE(LoadTextFile(path, TLoadOptions{0, fromEnd, 301}, loaded));
      EXPECT_TRUE(loaded.Partial());
      EXPECT_LE(loaded.End - loaded.Start, 301);
      EXPECT_GT(loaded.LineCount(), 5);
      // Whole lines only, taken from the right end of the file.
      for (const QString &line : loaded.Text.chopped(1).split(u'\n'))
        EXPECT_TRUE(text.contains(QStringLiteral("\r\n") + line + QStringLiteral("\r\n")) ||
                    text.startsWith(line + QStringLiteral("\r\n")))
            << line.toStdString();
      if (fromEnd)
        EXPECT_TRUE(loaded.Text.endsWith(u"line 00200 \u00E4\n"_qs));
      else
        EXPECT_TRUE(loaded.Text.startsWith(u"line 00001 \u00E4\n"_qs));
    }
  }
}

TEST(TextFileBounded, OpensA2GiBLogWithoutReadingItWhole)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("huge.log");
  {
    // The file is 2 GiB plus 100 bytes, mostly a hole that reads as zero bytes, between a first
    // line and the closing lines.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write("first run\r\n") > 0);
    // A hole up to 2 GiB: no disk space is taken.
    ASSERT_TRUE(file.resize((qint64(2) << 30) + 100));
    // resize does not move the position, so seek goes to the new end before the closing lines are
    // appended.
    ASSERT_TRUE(file.seek(file.size()));
    ASSERT_TRUE(file.write("\r\nlast run\r\n  *** the last error\r\n") > 0);
  }
  TLoadedText loaded;
  // The default options load the end of the file (End equals FileSize) and at most
  // DefaultMaxLoadBytes of it, so the closing lines are what gets shown.
  ASSERT_TRUE(LoadTextFile(path, TLoadOptions{}, loaded));
  EXPECT_TRUE(loaded.Partial());
  EXPECT_LE(loaded.End - loaded.Start, DefaultMaxLoadBytes);
  EXPECT_EQ(loaded.End, loaded.FileSize);
  EXPECT_TRUE(loaded.Text.endsWith("last run\n  *** the last error\n"));
}

TEST(TextFileWriteBack, KeepsTheEncodingAndEveryPartNotLoaded)
{
  QTemporaryDir dir;
  // Each case deletes the first line in the loaded text and writes it back. The bytes must keep
  // the mark, the line-break style and the code page, and FileSize must follow the new length.
  struct TCase {
    const char *Name;
    QByteArray Before;
    uint32_t CodePage;
    QByteArray After;  // once the first line is deleted
  } cases[] = {
      {"utf16le with mark and CR LF", Utf16LE(u"eins\r\nzw\u00F6i\r\n"_qs), 0,
       Utf16LE(u"zw\u00F6i\r\n"_qs)},
      {"utf8 with mark and LF", "\xEF\xBB\xBF" "one\ntw\xC3\xB6\n", 0, "\xEF\xBB\xBFtw\xC3\xB6\n"},
      {"ansi", "one\r\ntw\xF6\r\n", 0, "tw\xF6\r\n"},
      {"code page 866", "\xA0\r\n\x8F\r\n", 866, "\x8F\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteFileIn(dir, "w.log", c.Before);
    TLoadedText loaded;
    ASSERT_TRUE(LoadTextFile(path, TLoadOptions{c.CodePage}, loaded));
    QString error;
    // The new text is everything after the first LF. The error text is printed only if writing
    // fails.
    ASSERT_TRUE(WriteBackText(loaded, loaded.Text.mid(loaded.Text.indexOf(u'\n') + 1), error))
        << error.toStdString();
    EXPECT_EQ(FileBytes(path), c.After);
    EXPECT_EQ(loaded.FileSize, c.After.size());
  }

  // Deleting in the loaded end of a large file keeps its beginning byte for byte.
  const QByteArray whole = Utf16LE(NumberedLines(100));
  const QString path = WriteFileIn(dir, "part.log", whole);
  TLoadedText loaded;
  ASSERT_TRUE(LoadTextFile(path, TLoadOptions{0, true, 200}, loaded));
  ASSERT_TRUE(loaded.Partial());
  QString text = loaded.Text;
  const QString last = u"line 00100 \u00E4\n"_qs;
  ASSERT_TRUE(text.endsWith(last));
  // Removing the last line of the loaded part must leave the bytes before Start unchanged, so the
  // file equals the 99-line version, mark included.
  text.chop(last.size());
  QString error;
  ASSERT_TRUE(WriteBackText(loaded, text, error));
  EXPECT_EQ(FileBytes(path), Utf16LE(NumberedLines(99)));
}

TEST(TextFind, FindsInBothDirectionsWithTheOptions)
{
  // Offsets in this text: "Error" at 0, "error" at 16 after the "  *** " prefix, "terror" at 26
  // with its "error" at 27, "*** ERROR" at 35 and "ERROR" at 39.
  const QString text = QStringLiteral("Error one\n  *** error two\nterror\n  *** ERROR three\n");
  struct TCase {
    const char *What;
    qsizetype SelStart, SelEnd;
    bool Down;
    TFindOptions Options;
    // Expected holds the offset where the match starts, or -1. The two flags read as match case
    // and whole word, in that order, as the case comments show.
    qsizetype Expected;
  } cases[] = {
      {"error", 0, 0, true, {}, 0},
      {"error", 0, 5, true, {}, 16},                  // after the selection
      {"error", 0, 5, true, {true, false}, 16},       // match case skips "Error"
      {"error", 17, 17, true, {false, true}, 39},     // whole word skips "terror"
      {"error", 17, 17, true, {}, 27},
      {"error", 39, 44, false, {}, 27},               // upward: before the selection
      {"error", 39, 44, false, {false, true}, 16},
      {"error", 3, 3, false, {}, -1},                 // nothing ends before the caret
      {"*** ERROR", 0, 0, true, {true, false}, 35},
      {"", 0, 0, true, {}, -1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.What << " from " << c.SelStart << (c.Down ? " down" : " up"));
    EXPECT_EQ(FindInText(text, QString::fromUtf8(c.What), c.SelStart, c.SelEnd, c.Down, c.Options),
              c.Expected);
  }
  // An empty text gives -1 as well.
  EXPECT_EQ(FindInText(QString(), "x", 0, 0, true, {}), -1);
}

// Every character is 10 units wide.
int FixedWidth(const QString &Text)
{
  return int(Text.size()) * 10;
}

TEST(PrintLayout, WrapsLongLinesWithContinuationPrefixes)
{
  // Each piece after the first starts with "* " and has two characters less room. Breaks come
  // after a blank or a backslash, and the break character stays at the end of the piece. A word
  // that fits nowhere is cut at the width.
  struct TCase {
    const char *Line;
    int Width;
    QStringList Pieces;
  } cases[] = {
      {"short line", 200, {"short line"}},
      {"aaa bbb ccc ddd", 80, {"aaa bbb ", "* ccc ", "* ddd"}},
      {"C:\\dir\\sub}x", 70, {"C:\\dir\\", "* sub}x"}},
      {"abcdefghij", 40, {"abcd", "* ef", "* gh", "* ij"}},
      // Margins so wide that nothing fits: one character a piece, and the loop ends.
      {"abc def", 5, {"a", "* b", "* c", "*  ", "* d", "* e", "* f"}},
      {"", 5, {""}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(WrapPrintLine(QString::fromUtf8(c.Line), c.Width, FixedWidth), c.Pieces);
  }
}

// A line of megabytes (with and without blanks) is cut piece by piece: each measurement covers
// about one printed line, not the rest of the line.
TEST(PrintLayout, WrapsALineOfMegabytesPieceByPiece)
{
  // 2 Mi characters, without blanks or with a blank at every tenth place. The pieces joined
  // without their prefixes must give the line back exactly.
  for (const bool words : {false, true}) {
    SCOPED_TRACE(words);
    QString line(qsizetype(2) << 20, u'x');
    if (words)
      for (qsizetype i = 9; i < line.size(); i += 10)
        line[i] = u' ';
    const QStringList pieces = WrapPrintLine(line, 800, FixedWidth);
    QString joined = pieces.first();
    for (const QString &piece : pieces.mid(1)) {
      ASSERT_TRUE(piece.startsWith(QStringLiteral("* ")));
      joined += piece.mid(2);
    }
    EXPECT_EQ(joined, line);
    // Whole words of ten characters, else as many characters as fit.
    EXPECT_EQ(pieces.first().size(), 80);
    EXPECT_EQ(pieces[1].size(), words ? 72 : 80);
    for (const QString &piece : pieces)
      ASSERT_LE(FixedWidth(piece), 800);
  }
}

TEST(PrintLayout, StartsEachPageWithItsHeaderAndKeepsTheMargins)
{
  TPrintGeometry geometry;
  geometry.PageWidth = 1000;
  geometry.PageHeight = 600;
  // Left and top margins are 100 and 50 and the right and bottom margins the same, so text runs
  // from x 100 to 900 and from y 50 to below 550.
  geometry.Margins = {100, 50, 100, 50};
  geometry.LineHeight = 37;  // a step of 40
  QStringList lines;
  for (int i = 1; i <= 20; ++i)
    lines << QStringLiteral("line %1").arg(i);
  QList<TPrintPage> pages;
  // The callback receives each page as it is laid out, and the return value is the page count.
  const int count = LayOutPrintPages(lines, "Quillory log", "/var/log/q.log", geometry, FixedWidth,
                                     [&](const TPrintPage &Page) { pages << Page; });
  ASSERT_EQ(count, pages.size());
  ASSERT_GE(count, 2);
  QStringList printed;
  for (const TPrintPage &page : pages) {
    ASSERT_GE(page.Items.size(), 5);
    // Every page repeats the header: the title in bold at the top-left margin, the page number in
    // bold aligned to the right margin at 900, and the file line. Then comes a rule at y 130, two
    // steps of 40 below the top margin.
    EXPECT_EQ(page.Items[0], (TPrintItem{pkBold, 100, 50, 0, "Quillory log"}));
    EXPECT_EQ(page.Items[1].Kind, pkBoldRight);
    EXPECT_EQ(page.Items[1].X, 900);
    EXPECT_EQ(page.Items[1].Text, QStringLiteral("Page: %1").arg(page.Number));
    EXPECT_EQ(page.Items[2].Text, "File: /var/log/q.log");
    EXPECT_EQ(page.Items[3], (TPrintItem{pkRule, 100, 130, 900, {}}));
    for (const TPrintItem &item : page.Items.mid(4)) {
      EXPECT_EQ(item.Kind, pkText);
      // No text line is placed at or below 550, the bottom margin, so 20 lines need at least two
      // pages.
      EXPECT_LT(item.Y, 550) << item.Text.toStdString();
      printed << item.Text;
    }
  }
  // The text lines of all pages, in page order, are the input lines unchanged and none is lost.
  EXPECT_EQ(printed, lines);
}

}  // namespace
