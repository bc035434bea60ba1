// Long lines cut into display pieces, and the positions and lines mapped between the text and
// the memo's document.
#include "dialogs/displaypieces.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

// The memo's blocks of a display text, each with the position where it begins.
struct TBlocks {
  QStringList Texts;
  QList<qsizetype> Starts;
};

TBlocks BlocksOf(const QString &Display)
{
  TBlocks blocks;
  qsizetype start = 0;
  for (const QString &block : Display.split(u'\n')) {
    blocks.Texts << block;
    blocks.Starts << start;
    start += block.size() + 1;
  }
  return blocks;
}

}  // namespace

TEST(DisplayPieces, LongLinesAreCutAfterABlankOfTheLastQuarterOrAtTheLimit)
{
  const QString pair = QStringLiteral("\U0001F600");
  const struct {
    const char *Name;
    QString Text;
    QStringList Blocks;
  } cases[] = {
      {"short lines stay", "abcdefghij\nxy\n", {"abcdefghij", "xy", ""}},
      {"at the limit", "abcdefghijkl\nmnopqrstuvwxyz", {"abcdefghij", "kl", "mnopqrstuv", "wxyz"}},
      {"after a blank of the last quarter",
       "abcdefgh ijklmnop\tqrstu",
       {"abcdefgh ", "ijklmnop\t", "qrstu"}},
      {"a blank too early", "ab cdefghijklmn", {"ab cdefghi", "jklmn"}},
      {"no empty piece", "abcdefghij\nabcdefghijk", {"abcdefghij", "abcdefghij", "k"}},
      {"a surrogate pair stays whole", "abcdefghi" + pair + "xyz", {"abcdefghi", pair + "xyz"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TDisplayPieces pieces;
    const QString display = pieces.Assign(c.Text, 10);
    EXPECT_EQ(BlocksOf(display).Texts, c.Blocks);
    EXPECT_EQ(pieces.CutCount(), c.Blocks.size() - c.Text.count(u'\n') - 1);
    EXPECT_EQ(pieces.TextOf(display, 0), c.Text);
  }
}

// Every position and line of a text with long and short lines maps to the memo and back.
TEST(DisplayPieces, PositionsAndLinesMapBothWays)
{
  const QString text = QStringLiteral("short\n") + QString(25, u'a') + QStringLiteral("\n\n") +
                       QString(10, u'b') + QStringLiteral("\nend") + QString(12, u'c');
  const QStringList lines = text.split(u'\n');
  TDisplayPieces pieces;
  const QString display = pieces.Assign(text, 10);
  const TBlocks blocks = BlocksOf(display);
  ASSERT_EQ(blocks.Texts,
            (QStringList{"short", QString(10, u'a'), QString(10, u'a'), QString(5, u'a'), "",
                         QString(10, u'b'), "endccccccc", "ccccc"}));

  // Each block's first position, and the end of each block but the last, are those of the text.
  int line = 0;
  QList<int> firstBlocks;
  for (qsizetype b = 0; b < blocks.Texts.size(); ++b) {
    const qsizetype start = pieces.ToText(blocks.Starts[b]);
    if (b == 0 || text[start - 1] == u'\n') {
      if (b > 0)
        ++line;
      firstBlocks << int(b);
    }
    EXPECT_EQ(pieces.LineOfBlock(int(b)), line) << b;
    EXPECT_EQ(text.mid(start, blocks.Texts[b].size()), blocks.Texts[b]) << b;
    EXPECT_EQ(pieces.ToText(blocks.Starts[b] + blocks.Texts[b].size()),
              start + blocks.Texts[b].size());
  }
  ASSERT_EQ(firstBlocks.size(), lines.size());
  for (int l = 0; l < lines.size(); ++l)
    EXPECT_EQ(pieces.FirstBlockOfLine(l), firstBlocks[l]) << l;

  // A cut: a start goes to the next piece, an end stays in the piece before it.
  const qsizetype cut = 6 + 10;
  EXPECT_EQ(display[pieces.ToDisplay(cut) - 1], QChar(u'\n'));
  EXPECT_EQ(pieces.ToDisplay(cut, true) + 1, pieces.ToDisplay(cut));
  for (qsizetype p = 0; p <= text.size(); ++p) {
    EXPECT_EQ(pieces.ToText(pieces.ToDisplay(p)), p);
    EXPECT_EQ(pieces.ToText(pieces.ToDisplay(p, true)), p);
  }

  // Parts of the memo's text (block breaks as U+2029) give the text's own lines.
  QString raw = display;
  raw.replace(u'\n', QChar::ParagraphSeparator);
  for (qsizetype from : {0, 3, 6, 15, 16, 17, 40}) {
    const qsizetype to = std::min<qsizetype>(from + 20, raw.size());
    const qsizetype textFrom = pieces.ToText(from);
    EXPECT_EQ(pieces.TextOf(raw.mid(from, to - from), from),
              text.mid(textFrom, pieces.ToText(to) - textFrom))
        << from;
  }

  pieces.Clear();
  EXPECT_TRUE(pieces.IsEmpty());
  EXPECT_EQ(pieces.ToDisplay(20), 20);
  EXPECT_EQ(pieces.LineOfBlock(3), 3);
  EXPECT_EQ(pieces.FirstBlockOfLine(3), 3);
}
