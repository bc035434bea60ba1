// The text and log viewer as the programs use it: caret and status line, navigation, find keys,
// deleting, the modeless viewer, settings files, printing into a PDF file and the form's look.
#include "dialogs/textviewer.h"

#include "core/gui/styles.h"
#include "dialogs/msgdialog.h"
#include "dialogs/selectdlg.h"
#include "formlook.h"
#include "modaldriver.h"
#include "support/testutil.h"
#include "textbytes.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

using dialogtest::CheckFormLook;

namespace {

// A log of two runs: header lines that begin with "Trovik", error lines with "  *** ".
const QString TwoRuns = QStringLiteral(
    "Trovik - run 1\r\n  ==> Start\r\n  *** first error\r\nfile a\r\n"
    "Trovik - run 2\r\nfile b\r\n  *** second error\r\nfile c\r\n");

// The modeless viewer is shared by the whole program. TearDown frees it and clears the
// view-settings file, so every test starts without a viewer and without a settings file.
class TextViewer : public testing::Test {
 protected:
  void TearDown() override
  {
    FreeTextViewer();
    SetViewSettingsFile(QString());
  }

  // Shows Path in the modeless viewer with the log tools and the error and section texts of the
  // programs.
  TShowTextDialog &ShowModeless(const QString &Path, int Line,
                                TShowDlgButtons Buttons = AllButtonsButErase)
  {
    // Passes the section prefix and the error prefix that navigation looks for, with the previous
    // and next button texts for each, and the file filter for saving.
    ShowTextFile("Trovik log", Path, "Previous run", "Next run", "Trovik", "Previous error",
                 "Next error", "  *** ", "Logs (*.log)", At, Line, stShow, Buttons,
                 DefaultPrinterSettings(), 0);
    // ShowTextFile keeps the viewer it shows, and TextViewer() hands it back. The reference then
    // points at that shared viewer until FreeTextViewer.
    EXPECT_NE(::TextViewer(), nullptr);
    return *::TextViewer();
  }

  QString Caret(TShowTextDialog &Viewer)
  {
    // Returns the current block's text and the caret column in it. For example, "  *** first error
    // @6" has the caret just after the six-character error prefix. For a line shown in pieces the
    // block is one piece, not the whole file line.
    const QTextCursor cursor = Viewer.Memo->textCursor();
    return cursor.block().text() + QStringLiteral(" @") + QString::number(cursor.positionInBlock());
  }

  // Prints through the viewer's print button into an A4 PDF file; the text pdftotext reads
  // from it.
  QString PrintedText(TShowTextDialog &Viewer)
  {
    const QString pdf = FDir.filePath("out.pdf");
    // The PrinterSetup hook replaces the print dialog and sends the output to an A4 PDF file.
    // pdftotext with "-" then writes the PDF's text to standard output.
    Viewer.PrinterSetup = [pdf](QPrinter &Printer) {
      Printer.setOutputFormat(QPrinter::PdfFormat);
      Printer.setOutputFileName(pdf);
      Printer.setPageSize(QPageSize(QPageSize::A4));
      return true;
    };
    Viewer.PrintBtn->click();
    ToolResult result = RunProgram("pdftotext", {pdf, "-"});
    EXPECT_TRUE(result.Ok()) << result.Err.toStdString();
    return QString::fromUtf8(result.Out);
  }

  // Window position passed to every viewer these tests show.
  const QPoint At{40, 40};
  QTemporaryDir FDir;
};

TEST_F(TextViewer, PutsTheCaretOnTheAskedLineAndCountsLikeAListOfLines)
{
  QString text;
  for (int i = 1; i <= 10; ++i)
    text += QStringLiteral("line %1\r\n").arg(i);
  // Ten lines, each ending in CR LF, leave an empty eleventh line after the last break. That is
  // why the status line counts 11.
  const QString path = WriteFileIn(FDir, "ten.log", text.toLatin1());
  const struct {
    int Line;
    QString Status;
    bool AtEnd;
  } cases[] = {{0, " Line: 11 of 11", true},
               {1, " Line: 1 of 11", false},
               {4, " Line: 4 of 11", false},
               {10, " Line: 11 of 11", true},
               {-1, " Line: 11 of 11", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Line);
    TShowTextDialog &viewer = ShowModeless(path, c.Line);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.StatusLine->text(), c.Status);
    EXPECT_FALSE(viewer.Memo->textCursor().hasSelection());
    EXPECT_EQ(viewer.Memo->textCursor().atEnd(), c.AtEnd);
    // Freed on each pass, so every case builds a new viewer.
    FreeTextViewer();
  }
}

TEST_F(TextViewer, StepsThroughSectionsAndErrorsAndSaysWhenThereIsNoFurtherOne)
{
  TMessageLog messages;
  const QString path = WriteFileIn(FDir, "trovik.log", TwoRuns.toUtf8());
  TShowTextDialog &viewer = ShowModeless(path, 1);
  ASSERT_EQ(Caret(viewer), "Trovik - run 1 @0");

  // A found error selects its prefix and leaves the caret after it, at column 6.
  viewer.NextErrBtn->click();
  EXPECT_EQ(Caret(viewer), "  *** first error @6");
  EXPECT_EQ(viewer.Memo->textCursor().selectedText(), "  *** ");
  viewer.NextErrBtn->click();
  EXPECT_EQ(Caret(viewer), "  *** second error @6");
  EXPECT_TRUE(viewer.StatusMessage->text().isEmpty());
  // When no error follows, the caret goes to the end and the status line says so, without a
  // message box.
  viewer.NextErrBtn->click();  // none after the last error: the caret goes to the end
  EXPECT_TRUE(viewer.Memo->textCursor().atEnd());
  EXPECT_EQ(viewer.StatusMessage->text(), "No further errors!");

  // Section steps also leave the caret after the section prefix, which is six characters long.
  viewer.PrevSectBtn->click();
  EXPECT_EQ(Caret(viewer), "Trovik - run 2 @6");
  viewer.PrevSectBtn->click();
  EXPECT_EQ(Caret(viewer), "Trovik - run 1 @6");
  viewer.PrevSectBtn->click();  // none before the first section: the caret goes to the start
  EXPECT_TRUE(viewer.Memo->textCursor().atStart());
  EXPECT_EQ(viewer.StatusMessage->text(), "No further sections!");
  // A successful step clears the previous status message.
  viewer.NextSectBtn->click();
  EXPECT_EQ(Caret(viewer), "Trovik - run 1 @6");
  EXPECT_TRUE(viewer.StatusMessage->text().isEmpty());
  // No step of the navigation opened a message box.
  EXPECT_TRUE(messages.Messages.isEmpty());
}

TEST_F(TextViewer, FindsWithF3AndShiftF3AndReportsAMiss)
{
  TMessageLog messages;
  const QString path = WriteFileIn(FDir, "trovik.log", TwoRuns.toUtf8());
  TShowTextDialog &viewer = ShowModeless(path, 1);
  // F3 repeats the search set in the find dialog in its direction, and Shift+F3 searches the other
  // way. The caret ends after the match, at column 4 after "file".
  viewer.FindDialog->SetFindText("file");
  viewer.FindDialog->SetDown(true);
  viewer.Memo->setFocus();
  QTest::keyClick(viewer.Memo, Qt::Key_F3);
  EXPECT_EQ(Caret(viewer), "file a @4");
  QTest::keyClick(viewer.Memo, Qt::Key_F3);
  EXPECT_EQ(Caret(viewer), "file b @4");
  QTest::keyClick(viewer.Memo, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Caret(viewer), "file a @4");
  EXPECT_TRUE(messages.Messages.isEmpty());

  viewer.FindDialog->SetFindText("missing");
  QTest::keyClick(viewer.Memo, Qt::Key_F3);
  // A miss is reported in a message box, unlike the navigation steps.
  EXPECT_EQ(messages.Texts(), QStringList{"\"missing\" not found!"});

  QTest::keyClick(viewer.Memo, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(viewer.FindDialog->isVisible());
}

TEST_F(TextViewer, ASecondModelessCallOnlyLoadsTheNewFile)
{
  const QString first = WriteFileIn(FDir, "first.log", "first\r\n");
  const QString second = WriteFileIn(FDir, "second.log", "second\r\n");
  // The first call sets the title and the log buttons.
  TShowTextDialog &viewer = ShowModeless(first, 0, LogViewerButtons);
  const QString caption = viewer.windowTitle();
  // The second call, while the viewer exists, only loads the new file. The title and the buttons
  // stay those of the first call, so the erase button asked for here stays hidden.
  ShowTextFile("Other title", second, "", "", "", "", "", "", "", At, 1, stShow,
               TShowDlgButtons{sbErase}, DefaultPrinterSettings(), 0);
  EXPECT_EQ(::TextViewer(), &viewer);
  EXPECT_EQ(viewer.MemoText(), "second\n");
  EXPECT_EQ(viewer.TextName, second);
  EXPECT_EQ(viewer.windowTitle(), caption);
  EXPECT_FALSE(viewer.DeleteBtn->isVisible());
  EXPECT_FALSE(viewer.FontBtn->isVisible());
  EXPECT_TRUE(viewer.NextErrBtn->isVisible());
}

TEST_F(TextViewer, AMissingFileIsReportedAndNotShown)
{
  TMessageLog messages;
  const QString path = FDir.filePath("gone.log");
  // A missing file gives one error message that names the path, and no viewer is left visible.
  ShowLogFile("Log", path, At, stShow, AllButtonsButErase, DefaultPrinterSettings(), true, 0);
  ASSERT_EQ(messages.Messages.size(), 1);
  EXPECT_EQ(messages.Messages[0].DlgType, mdtError);
  EXPECT_EQ(messages.Messages[0].Text, "File: \"" + path + "\" not found!");
  EXPECT_FALSE(::TextViewer() && ::TextViewer()->isVisible());

  // A modal viewer of a missing file returns at once as well.
  ShowLogFile("Log", path, At, stModal, AllButtonsButErase, DefaultPrinterSettings(), true, 0);
  EXPECT_EQ(messages.Messages.size(), 2);
}

TEST_F(TextViewer, DeletesTheSelectionInTheFilesOwnEncodingAndTheFileOnlyWhenAsked)
{
  TMessageLog messages;
  const QString path =
      WriteFileIn(FDir, "utf16.log", Utf16LE(u"erste Zeile\r\nzweite Zeile \u00E4\r\n"_qs));
  // 255 turns on every button, the delete button among them.
  TShowTextDialog &viewer = ShowModeless(path, 1, TShowDlgButtons(255));
  QTextCursor cursor = viewer.Memo->textCursor();
  cursor.setPosition(0);
  // Offset 12 covers "erste Zeile" and the LF after it.
  cursor.setPosition(12, QTextCursor::KeepAnchor);  // the first line with its break
  viewer.Memo->setTextCursor(cursor);
  viewer.DeleteBtn->click();
  EXPECT_EQ(messages.Texts(), QStringList{"Delete selected text?"});
  // The file is written back as UTF-16LE with CR LF and keeps its mark, while the memo shows the
  // remaining text with LF.
  EXPECT_EQ(FileBytes(path), Utf16LE(u"zweite Zeile \u00E4\r\n"_qs));
  EXPECT_EQ(viewer.MemoText(), u"zweite Zeile \u00E4\n"_qs);

  // The Delete key in the memo asks the same.
  cursor = viewer.Memo->textCursor();
  cursor.setPosition(0);
  cursor.setPosition(7, QTextCursor::KeepAnchor);
  viewer.Memo->setTextCursor(cursor);
  // With the answer No, the Delete key still asks, but the file stays as it was.
  messages.Answer = mrNo;
  QTest::keyClick(viewer.Memo, Qt::Key_Delete);
  EXPECT_EQ(messages.Messages.size(), 2);
  EXPECT_EQ(FileBytes(path), Utf16LE(u"zweite Zeile \u00E4\r\n"_qs));

  // Without a selection the whole file: declined, the file stays and the viewer closes all the
  // same.
  viewer.Memo->moveCursor(QTextCursor::End);
  // With the caret at the end and nothing selected, delete offers the whole file. Declining keeps
  // the file, yet the viewer closes anyway.
  viewer.DeleteBtn->click();
  EXPECT_EQ(messages.Messages.last().Text, "Delete file \"" + path + "\"?");
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_FALSE(viewer.isVisible());
  // Deleting the file with the answer Yes also closes the viewer.
  TShowTextDialog &again = ShowModeless(path, 1, TShowDlgButtons(255));
  messages.Answer = mrYes;
  again.DeleteBtn->click();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(again.isVisible());
}

TEST_F(TextViewer, ReadsTheFileAgainInTheCodePageChosen)
{
  TMessageLog messages;
  const QString path = WriteFileIn(FDir, "dos.log", "\x8F\xE0\xA8\xA2\xA5\xE2 caf\xE9\r\n");
  TShowTextDialog &viewer = ShowModeless(path, 0);
  // Loaded automatically, these bytes are read as the ANSI code page.
  EXPECT_EQ(viewer.MemoText(), u"\u008F\u00E0\u00A8\u00A2\u00A5\u00E2 caf\u00E9\n"_qs);  // ANSI
  viewer.EncBtn->click();
  ASSERT_TRUE(viewer.ListSelectDialog->isVisible());
  EXPECT_GT(viewer.ListSelectDialog->Count(), 1);
  EXPECT_EQ(viewer.ListSelectDialog->GetValue(0), 0);  // "Automatic" first
  // OnSelect is the callback the list uses for a choice. Calling it with 866 reloads the file in
  // that code page without any message.
  viewer.ListSelectDialog->OnSelect()(866);
  EXPECT_EQ(viewer.MemoText(), u"\u041F\u0440\u0438\u0432\u0435\u0442 caf\u0449\n"_qs);
  EXPECT_TRUE(messages.Messages.isEmpty());

  // A page that cannot read the file: said once, and the ANSI code page reads it.
  viewer.SetCodePage(65001);
  EXPECT_EQ(messages.Texts(), QStringList{"Invalid code page - Windows-1252 is used!"});
  EXPECT_EQ(viewer.FCodePage, 1252);
  EXPECT_TRUE(viewer.MemoText().endsWith(u" caf\u00E9\n"_qs));
}

TEST_F(TextViewer, AModalViewerClosesWithEscapeAndIsFreed)
{
  const QString path = WriteFileIn(FDir, "modal.log", "one\r\ntwo\r\n");
  QPointer<TShowTextDialog> seen;
  // The caption is the given name with the path in brackets. Escape in the memo is what ends the
  // modal showing.
  TModalDriver driver({On<TShowTextDialog>([&](TShowTextDialog &Viewer) {
    seen = &Viewer;
    EXPECT_EQ(Viewer.windowTitle(), "Quillory log [" + path + "]");
    EXPECT_EQ(Viewer.MemoText(), "one\ntwo\n");
    QTest::keyClick(Viewer.Memo, Qt::Key_Escape);
  })});
  ShowLogFile("Quillory log", path, At, stModal, AllButtonsButErase, DefaultPrinterSettings(),
              true, 0);
  EXPECT_EQ(driver.Count(), 1);
  // The QPointer turning null shows that the modal viewer was deleted after it closed. The shared
  // viewer pointer stays null.
  EXPECT_TRUE(seen.isNull());
  EXPECT_EQ(::TextViewer(), nullptr);
}

TEST_F(
    TextViewer,
    ReadsPrinterSettingsFromQuilloryButKeepsItsViewInTheProgramsFileSoQuillorysFileIsNeverWritten)
{
  // Settings file written as UTF-16LE with a mark, as the program writes it.
  const QByteArray quillory = Utf16LE(
      "[Printer]\r\nPrinter=Office\r\nTopMargin=111\r\nLeftMargin=222\r\nFontName=Mono\r\n"
      "FontSize=12\r\nFontStyle=3\r\nOrientation=7\r\n\r\n");
  const QString quilloryIni = WriteFileIn(FDir, "Quillory.ini", quillory);
  const QString programIni = WriteFileIn(FDir, "Trovik.ini", Utf16LE("[Config]\r\nA=1\r\n\r\n"));

  const TPrinterSettings printer = LoadPrinterSettings(quilloryIni, "Printer");
  EXPECT_EQ(printer.PrtName, "Office");
  // The file gives the left and top margins; the other two margins keep their defaults.
  EXPECT_EQ(printer.Margins, (TPrinterMargins{222, 111, 100, 150}));
  EXPECT_EQ(printer.FontName, "Mono");
  EXPECT_EQ(printer.FontSize, 12);
  EXPECT_EQ(printer.FontStyle.Bits, 3u);
  EXPECT_EQ(printer.Orientation, poPortrait);  // 7 is no orientation
  // Naming no section gives the defaults.
  EXPECT_EQ(LoadPrinterSettings(quilloryIni, ""), DefaultPrinterSettings());

  // With a view-settings file set, closing the viewer writes its size and font there.
  SetViewSettingsFile(programIni);
  TShowTextDialog &viewer = ShowModeless(WriteFileIn(FDir, "a.log", "a\r\n"), 0);
  viewer.resize(900, 400);
  QFont font = viewer.Memo->font();
  font.setPointSize(11);
  font.setBold(true);
  viewer.Memo->setFont(font);
  // Freeing the viewer is what writes the view settings. The file the printer settings came from
  // must keep every byte.
  FreeTextViewer();

  EXPECT_EQ(FileBytes(quilloryIni), quillory);
  QByteArray out;
  // configparser reads the program's file as UTF-16 to check what was written: the Config section
  // kept, the size, the font size, a style of 1 for bold, the window position keys and a non-empty
  // font name.
  ASSERT_TRUE(Python("import configparser, sys\n"
                     "c = configparser.ConfigParser()\n"
                     "c.read(sys.argv[1], encoding='utf-16')\n"
                     "v = c['View']\n"
                     "print(c['Config']['a'], v['width'], v['height'], v['fontsize'], "
                     "v['fontstyle'], 'top' in v, 'left' in v, bool(v['fontname']))\n",
                     {programIni}, &out));
  EXPECT_EQ(out.trimmed(), "1 900 400 11 1 True True True");
  // The written file keeps the UTF-16LE mark.
  EXPECT_TRUE(FileBytes(programIni).startsWith("\xFF\xFE"));

  // The next viewer takes the size and font from there.
  TShowTextDialog &again = ShowModeless(WriteFileIn(FDir, "b.log", "b\r\n"), 0);
  EXPECT_EQ(again.width(), 900);
  EXPECT_EQ(again.Memo->font().pointSize(), 11);
  EXPECT_TRUE(again.Memo->font().bold());
}

TEST_F(TextViewer, PrintsHeaderPageNumbersAndWrappedLinesIntoAPdf)
{
  // REQUIRE_TOOL skips the test where pdftotext cannot be run.
  REQUIRE_TOOL("pdftotext");
  QString text;
  for (int i = 1; i <= 70; ++i)
    text += QStringLiteral("Line number %1\r\n").arg(i);
  // 25 words of seven characters each, joined into one line that is too wide for the narrow
  // column.
  QString longLine;
  for (int i = 0; i < 25; ++i)
    longLine += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
  text += longLine.trimmed() + QStringLiteral("\r\nThe end\r\n");
  const QString path = WriteFileIn(FDir, "print.log", text.toLatin1());

  TShowTextDialog &viewer = ShowModeless(path, 0);
  // The right margin of 1000 leaves a narrow column, so the long line has to wrap.
  viewer.PrinterSettings.Margins = {200, 150, 1000, 150};  // a narrow column: the long line wraps
  const QString printed = PrintedText(viewer);
  EXPECT_TRUE(printed.contains("Trovik log")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("Page: 1"));
  EXPECT_TRUE(printed.contains("Page: 2"));
  EXPECT_TRUE(printed.contains("File: " + path));
  EXPECT_TRUE(printed.contains("Line number 70"));
  EXPECT_TRUE(printed.contains("The end"));
  // The long line is cut after whole words, its continuation lines begin with "* ".
  EXPECT_TRUE(printed.contains("word00 word01"));
  EXPECT_TRUE(printed.contains("* word"));
  // The long line never appears whole in the printed text, yet its last word does.
  EXPECT_FALSE(printed.contains(longLine.trimmed()));
  EXPECT_TRUE(printed.contains("word24"));
}

TEST_F(TextViewer, ShowsOnlyAPartOfALargeFileAndSaysSo)
{
  QString text;
  for (int i = 1; i <= 500; ++i)
    text += QStringLiteral("  ==> entry %1\r\n").arg(i);
  const QString path = WriteFileIn(FDir, "large.log", text.toLatin1());
  // A viewer on the stack, with MaxLoadBytes set before Execute, loads only the last 1000 bytes of
  // the file.
  TShowTextDialog viewer;
  viewer.MaxLoadBytes = 1000;
  viewer.Execute("Quillory log", path, "", "", "Quillory -", "", "", "  *** ", "", At, 0, stShow,
                 AllButtonsButErase, 0);
  EXPECT_TRUE(viewer.laPartial->isVisible());
  EXPECT_TRUE(viewer.laPartial->text().contains("only its last")) << viewer.laPartial->text().toStdString();
  EXPECT_TRUE(viewer.MemoText().endsWith("  ==> entry 500\n"));
  // The file is Latin-1 and CR LF becomes LF, so the memo text can be no longer than the loaded
  // bytes.
  EXPECT_LE(viewer.MemoText().size(), 1000);
}

// One line of megabytes without a blank: the memo shows it in display pieces of bounded length
// (laid out in a moment, where the whole line took minutes), while the caret, the status line,
// navigation, find, copying and deleting work on the file's own lines.
TEST_F(TextViewer, ShowsALongLineWithoutBlanksInPiecesAndKeepsTheFilesLines)
{
  TMessageLog messages;
  for (const qsizetype size : {qsizetype(1) << 20, qsizetype(5) << 20}) {
    SCOPED_TRACE(size);
    // The needle starts three characters before the end of piece 350, so it lies across two
    // display pieces.
    QString line(size, u'x');
    const qsizetype needle = 350 * MaxDisplayPiece - 3;  // across the end of a piece
    line.replace(needle, 6, QStringLiteral("NEEDLE"));
    const QString lines = QStringLiteral("Trovik - run 1\n") + line +
                          QStringLiteral("\n  *** error\nTrovik - run 2\n");
    const QString path =
        WriteFileIn(FDir, "long.log", QString(lines).replace(u'\n', "\r\n").toLatin1());
    TShowTextDialog &viewer = ShowModeless(path, 1);
    EXPECT_EQ(viewer.MemoText(), lines);
    const QTextDocument *document = viewer.Memo->document();
    // The four short lines and the empty line after the last break make four blocks besides the
    // long line. The long line adds one block per started piece.
    EXPECT_EQ(document->blockCount(), 4 + (size + MaxDisplayPiece - 1) / MaxDisplayPiece);
    int longest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
      longest = std::max(longest, block.length() - 1);
    EXPECT_EQ(longest, MaxDisplayPiece);
    // The status line counts the file's five lines, not the memo's blocks.
    EXPECT_EQ(viewer.StatusLine->text(), " Line: 1 of 5");

    viewer.NextErrBtn->click();
    EXPECT_EQ(Caret(viewer), "  *** error @6");
    // CaretPos gives the column and the line in the file's own lines, counting from 0.
    EXPECT_EQ(viewer.CaretPos(), QPoint(0, 2));
    EXPECT_EQ(viewer.StatusLine->text(), " Line: 3 of 5");
    viewer.FindDialog->SetFindText("needle");
    // Searching up from the error line finds the needle on the line above. The caret reports the
    // match's start column.
    viewer.FindDialog->SetDown(false);
    viewer.Memo->setFocus();
    QTest::keyClick(viewer.Memo, Qt::Key_F3);
    EXPECT_EQ(viewer.CaretPos(), QPoint(int(needle), 1));
    EXPECT_EQ(viewer.StatusLine->text(), " Line: 2 of 5");
    viewer.Memo->copy();
    // The copied selection holds no break between the two pieces.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "NEEDLE");

    viewer.DeleteBtn->click();
    EXPECT_EQ(messages.Texts().last(), "Delete selected text?");
    QString shorter = lines;
    // 15 is the length of "Trovik - run 1" plus its LF, which is the memo offset where the long
    // line starts.
    shorter.remove(15 + needle, 6);
    // The file is written back with CR LF and the needle removed from the middle of its one long
    // line.
    EXPECT_EQ(FileBytes(path), QString(shorter).replace(u'\n', "\r\n").toLatin1());
    EXPECT_EQ(viewer.MemoText(), shorter);
    EXPECT_EQ(viewer.CaretPos(), QPoint(int(needle), 1));
    viewer.PrevSectBtn->click();
    EXPECT_EQ(Caret(viewer), "Trovik - run 1 @6");
    FreeTextViewer();
  }
}

TEST_F(TextViewer, PrintsTheSelectedLinesWhenALineIsShownInPieces)
{
  REQUIRE_TOOL("pdftotext");
  // The middle line is 9 plus 2 × MaxDisplayPiece + 500 characters, shown as three pieces. The
  // document has seven blocks: the first line, three pieces, the third and fourth lines, and the
  // empty block after the last break.
  const QString path =
      WriteFileIn(FDir, "pieces.log",
                  "first line\r\nLONGSTART" + QByteArray(2 * MaxDisplayPiece + 500, 'x') +
                      "\r\nthird line\r\nfourth line\r\n");
  TMessageLog messages;
  TShowTextDialog &viewer = ShowModeless(path, 1);
  // From the line's last piece into the next line.
  const QTextDocument *document = viewer.Memo->document();
  ASSERT_EQ(document->blockCount(), 7);
  QTextCursor cursor(viewer.Memo->document());
  // The selection starts ten characters into the long line's third piece and ends three characters
  // into "third line".
  cursor.setPosition(document->findBlockByNumber(3).position() + 10);
  cursor.setPosition(document->findBlockByNumber(4).position() + 3, QTextCursor::KeepAnchor);
  viewer.Memo->setTextCursor(cursor);
  // CaretPos reports the selection's start as a column of the whole file line, here 2 ×
  // MaxDisplayPiece + 10.
  EXPECT_EQ(viewer.CaretPos(), QPoint(2 * MaxDisplayPiece + 10, 1));
  const QString printed = PrintedText(viewer);
  EXPECT_EQ(messages.Texts(), QStringList{"Print selected lines?"});
  // Printing the selection prints whole file lines. The long line is printed from its first piece
  // on, so "LONGSTART" appears, and the lines outside the selection do not.
  EXPECT_TRUE(printed.contains("LONGSTART")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("third line"));
  EXPECT_FALSE(printed.contains("first line"));
  EXPECT_FALSE(printed.contains("fourth line"));
}

TEST_F(TextViewer, FormsLookRightInTheLightAndTheDarkStyle)
{
  QString text;
  for (int i = 1; i <= 500; ++i)
    text += QStringLiteral("Quillory - run %1\r\n  *** error %1\r\n").arg(i);
  const QString path = WriteFileIn(FDir, "look.log", text.toLatin1());
  // The dark style name has to be set before ApplyDarkMode can switch to it.
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  for (const bool dark : {false, true}) {
    ASSERT_TRUE(ApplyDarkMode(dark));
    const QString style = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    TShowTextDialog viewer;
    // With only 4000 bytes loaded, the partial-load notice is part of the checked look.
    viewer.MaxLoadBytes = 4000;
    viewer.Execute("Quillory log", path, "Previous run", "Next run", "Quillory -",
                   "Previous error", "Next error", "  *** ", "", At, 0, stShow, TShowDlgButtons(255),
                   0);
    ASSERT_TRUE(viewer.isVisible());
    CheckFormLook(viewer, "textviewer" + style);
    viewer.SearchBtn->click();
    ASSERT_TRUE(viewer.FindDialog->isVisible());
    CheckFormLook(*viewer.FindDialog, "textviewer-find" + style);

    // A second viewer with the log buttons only, stored as its own look.
    TShowTextDialog narrow;
    narrow.Execute("Trovik", path, "", "", "", "", "", "", "", At, 0, stShow, LogViewerButtons, 0);
    CheckFormLook(narrow, "textviewer-log" + style);
  }
  // Switching back to the light style keeps later tests from running in the dark one.
  ApplyDarkMode(false);
}

}  // namespace
