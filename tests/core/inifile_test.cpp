/*
 * Tests TUnicodeIniFile, which reads INI text in several encodings and writes it back as UTF-16LE
 * with a byte order mark and CRLF line ends, along with the free helpers beside it. Test files are
 * built byte for byte, then opened with CreateForRead, whose changes never reach the disk, or with
 * CreateForWrite and CreateForRewrite. The latter two save on UpdateFile or, when changes are
 * still unsaved, in the destructor. A failed UpdateFile raises EWriteError. A failed destructor
 * save goes to the handler set by SetWriteErrorHandler. Files that cannot be read are reported
 * once through the notice handler and set aside before being replaced.
 */
#include "core/inifile.h"

#include "platform/filenames.h"

#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <limits>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Writes the FF FE mark and then each UTF-16 code unit low byte first; a character outside the
// basic plane is already two code units in QString, and a lone surrogate passes through unchanged,
// which the damage tests rely on.
QByteArray Utf16LeWithBom(const QString &Text)
{
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : Text) {
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return bytes;
}

// The same code units as Utf16LeWithBom, but behind the FE FF mark and high byte first.
QByteArray Utf16BeWithBom(const QString &Text)
{
  QByteArray bytes("\xFE\xFF", 2);
  for (const QChar c : Text) {
    bytes.append(char(c.unicode() >> 8));
    bytes.append(char(c.unicode() & 0xFF));
  }
  return bytes;
}

// A file that cannot be opened is recorded as a test failure and yields an empty array, so the
// comparison that follows fails too.
QByteArray ReadBytes(const QString &Path)
{
  QFile f(Path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
  return f.readAll();
}

// Masks with 07777 to keep only the permission bits, without the file type; because st starts
// zeroed, a failed stat records a failure and returns 0.
unsigned FileMode(const QString &Path)
{
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0);
  return st.st_mode & 07777;
}

// Collects what the destructor reports instead of raising.
class WriteErrorRecorder {
 public:
  // Keeps the handler that was in place and restores it on destruction. The recorder must be
  // declared before the ini objects it watches, so that their destructors report while it still
  // exists.
  WriteErrorRecorder()
  {
    FOld = TUnicodeIniFile::SetWriteErrorHandler(
        [this](const EWriteError &E) { Errors.push_back({E.Message(), E.ErrorCode()}); });
  }
  ~WriteErrorRecorder() { TUnicodeIniFile::SetWriteErrorHandler(FOld); }
  // Message and error code of each report, in the order the reports arrived.
  std::vector<std::pair<QString, uint32_t>> Errors;

 private:
  TUnicodeIniFile::TWriteErrorHandler FOld;
};

class IniFileTest : public ::testing::Test {
 protected:
  QString Path(const QString &Name) const { return Dir.filePath(Name); }
  QTemporaryDir Dir;
};

}  // namespace

// The [Unicode] section is written first, each section ends with a blank line, true is stored as
// 1, and a character outside the basic plane travels as a surrogate pair.
TEST_F(IniFileTest, WritesUtf16LeWithBomCrLfAndUnicodeSection)
{
  const QString file = Path("new.ini");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteProgramInfo("Program", "Zelvane");
    ini.WriteString("Global", "Name", QStringLiteral("K\u00e4se \u20ac \U0001F600"));
    ini.WriteInteger("Global", "Count", -7);
    ini.WriteBool("Global", "Flag", true);
    // Erasing the values of a section that does not exist must not create it; after the later
    // write, erasing keeps the header, so "[Empty]" is written with no keys.
    ini.EraseSectionValues("Empty");  // missing: nothing happens
    ini.WriteString("Empty", "x", "1");
    ini.EraseSectionValues("Empty");  // the section line stays
  }
  const QString expected = QStringLiteral(
      "[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Zelvane\r\n\r\n"
      "[Global]\r\nName=K\u00e4se \u20ac \U0001F600\r\nCount=-7\r\nFlag=1\r\n\r\n"
      "[Empty]\r\n\r\n");
  EXPECT_EQ(ReadBytes(file), Utf16LeWithBom(expected));
}

// An independent parser checks the written file. Python's configparser in strict mode rejects
// repeated sections or keys. Setting optionxform to str keeps the key spelling. The extra "?"
// section reports whether the mark is FF FE and whether every line end is CRLF.
TEST_F(IniFileTest, RoundTripIsReadByPythonConfigParser)
{
  const QString file = Path("round.ini");
  const QString unicodeValue = QStringLiteral("\u00c4rger \u20ac \u65e5\u672c \U0001F4BE");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString("Global", "Destination", "/srv/backup/%date%/");
    ini.WriteString("Global", "Note", unicodeValue);
    ini.WriteString("Global", "Expr", "a=b;c");
    ini.WriteString("Global", "Empty", "");
    // The smallest 64-bit value has to be written as plain decimal text, since the parser only
    // sees a string.
    ini.WriteInt64("Dir000", "Size", Q_INT64_C(-9223372036854775807) - 1);
    ini.WriteString("Dir000", "Source", "/home/user/Docs");
    // The file must be on disk before the external script reads it, so the object saves here
    // rather than in its destructor.
    ini.UpdateFile();
  }
  static const char script[] = R"PY(
import configparser, json, sys
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-16')
cp = configparser.RawConfigParser(delimiters=('=',), comment_prefixes=(';',), strict=True)
cp.optionxform = str
cp.read_string(text)
out = {s: dict(cp[s]) for s in cp.sections()}
out['?'] = {'bom': raw[:2] == b'\xff\xfe',
            'crlf': text.count('\n') == text.count('\r\n') and '\r' not in text.replace('\r\n', '')}
print(json.dumps(out))
)PY";
  const ToolResult python = RunPython(QString::fromUtf8(script), {file});
  ASSERT_TRUE(python.Started);
  ASSERT_EQ(python.ExitCode, 0) << python.Err.toStdString();
  const QJsonObject result = QJsonDocument::fromJson(python.Out).object();

  EXPECT_EQ(result.value("?").toObject().value("bom").toBool(), true);
  EXPECT_EQ(result.value("?").toObject().value("crlf").toBool(), true);
  const QJsonObject unicode = result.value("Unicode").toObject();
  EXPECT_EQ(unicode.value("Encoding").toString(), "UTF-16LE");
  const QJsonObject global = result.value("Global").toObject();
  // QJsonObject lists keys in sorted order, so this compares the key set, not the order in the
  // file.
  EXPECT_EQ(global.keys(), (QStringList{"Destination", "Empty", "Expr", "Note"}));
  EXPECT_EQ(global.value("Destination").toString(), "/srv/backup/%date%/");
  EXPECT_EQ(global.value("Note").toString(), unicodeValue);
  EXPECT_EQ(global.value("Expr").toString(), "a=b;c");
  EXPECT_EQ(global.value("Empty").toString(), "");
  const QJsonObject dir = result.value("Dir000").toObject();
  EXPECT_EQ(dir.value("Size").toString(), "-9223372036854775808");
  EXPECT_EQ(dir.value("Source").toString(), "/home/user/Docs");

  // and our own reader gives back what was written
  const auto ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadSections(), (QStringList{"Unicode", "Global", "Dir000"}));
  // Section and key are looked up without regard to case, so "global" and "NOTE" find what was
  // written as Global and Note.
  EXPECT_EQ(ini.ReadString("global", "NOTE", ""), unicodeValue);
  EXPECT_EQ(ini.ReadInt64("Dir000", "Size", 0), std::numeric_limits<qint64>::min());
}

// The same two sections in five encodings. The line ends are mixed: CRLF, a bare LF and a bare CR.
// The last line has no line end at all, so the reader must treat each of these as the end of a
// line.
TEST_F(IniFileTest, ReadsEveryEncodingAndLineEnd)
{
  const QString text = QStringLiteral("[Sect]\r\nK\u00e4se=\u20ac 5\nPath=/a/\u00df\r[Zwei]\nX=1");
  QByteArray utf8 = text.toUtf8();
  // The same text as single bytes in windows-1252, as the case name says, with no mark to tell the
  // reader.
  QByteArray ansi("[Sect]\r\nK\xe4se=\x80 5\nPath=/a/\xdf\r[Zwei]\nX=1");
  struct Case {
    const char *name;
    QByteArray bytes;
  } cases[] = {
      {"utf-16le with bom", Utf16LeWithBom(text)},
      {"utf-16be with bom", Utf16BeWithBom(text)},
      {"utf-8 with bom", QByteArray("\xEF\xBB\xBF") + utf8},
      {"utf-8 without bom", utf8},
      {"windows-1252", ansi},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = Path(QString::fromLatin1(c.name) + ".ini");
    WriteFileBytes(file, c.bytes);
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Sect", "Zwei"}));
    EXPECT_EQ(ini.ReadString("Sect", QStringLiteral("K\u00e4se"), "?"), QStringLiteral("\u20ac 5"));
    EXPECT_EQ(ini.ReadString("Sect", "Path", "?"), QStringLiteral("/a/\u00df"));
    EXPECT_EQ(ini.ReadInteger("Zwei", "X", 0), 1);
  }
}

// Shows the parsing rules. A line before any section is dropped. Section names, keys and values
// are trimmed. Lines starting with ';' are comments. A line without '=' is kept but is not a key.
// An empty key is allowed. Quotes are kept. A section named again in another case is merged into
// the first one and keeps its first spelling.
TEST_F(IniFileTest, ParsesLikeTheClassLibrary)
{
  const QString file = Path("rules.ini");
  WriteFileBytes(file,
                 "orphan=before any section\r\n"
                 "  [ Global ]  \r\n"
                 "; a comment\r\n"
                 "\r\n"
                 "  Name  =  spaced value  \r\n"
                 "NoEquals line\r\n"
                 "=empty key\r\n"
                 "Quoted=\"kept as is\"\r\n"
                 "[Other]\r\n"
                 "a=1\r\n"
                 "[GLOBAL]\r\n"
                 "Late=2\r\n");
  const auto ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadSections(), (QStringList{"Global", "Other"}));
  EXPECT_EQ(ini.ReadString("GLOBAL", "name", "?"), "spaced value");
  EXPECT_EQ(ini.ReadString("global", "late", "?"), "2");
  EXPECT_EQ(ini.ReadString("Global", "", "?"), "empty key");
  EXPECT_EQ(ini.ReadString("Global", "Quoted", "?"), "\"kept as is\"");
  EXPECT_EQ(ini.ReadString("Global", "orphan", "?"), "?");
  EXPECT_EQ(ini.ReadSection("Global"), (QStringList{"Name", "", "Quoted", "Late"}));
  EXPECT_EQ(ini.ReadSectionValues("Global"),
            (QStringList{"Name=spaced value", "NoEquals line", "=empty key",
                         "Quoted=\"kept as is\"", "Late=2"}));
  EXPECT_TRUE(ini.ValueExists("other", "A"));
  EXPECT_FALSE(ini.ValueExists("Global", "NoEquals line"));
}

TEST_F(IniFileTest, WriteReplacesKeysCaseInsensitivelyAndKeepsOrder)
{
  auto ini = TUnicodeIniFile::CreateForRead(Path("missing.ini"));
  // Writing "ALPHA" into "s" replaces Alpha in place and takes the new spelling, so after Beta is
  // deleted only ALPHA=3 is left.
  ini.WriteString("S", "Alpha", "1");
  ini.WriteString("S", "Beta", "2");
  ini.WriteString("s", "ALPHA", "3");
  ini.WriteString("T", "x", "y");
  ini.DeleteKey("S", "beta");
  EXPECT_EQ(ini.ReadSectionValues("S"), (QStringList{"ALPHA=3"}));
  EXPECT_EQ(ini.ReadSections(), (QStringList{"S", "T"}));
  // EraseSection removes the header as well, unlike EraseSectionValues.
  ini.EraseSection("s");
  EXPECT_EQ(ini.ReadSections(), (QStringList{"T"}));
}

TEST_F(IniFileTest, KeysGivenTwiceReadWriteAndDeleteTheFirstOne)
{
  const QString file = Path("twice.ini");
  // The file holds key A twice, a line without '=', a section name written as UTF-8 without a
  // mark, and a later [s] that merges into [S], so B=4 follows a=3.
  WriteFileBytes(file,
                 "[Unicode]\r\nEncoding=UTF-16LE\r\n[S]\r\nA=1\r\nline\r\nb=2\r\na=3\r\n"
                 "[\xC3\x84rger]\r\nX=1\r\n[s]\r\nB=4\r\n");
  {
    // The file already has an Encoding value, so opening it for writing adds no section.
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Unicode", "S", QStringLiteral("\u00c4rger")}));
    EXPECT_EQ(ini.ReadString("s", "a", "?"), "1");
    EXPECT_EQ(ini.ReadString("S", "B", "?"), "2");
    EXPECT_EQ(ini.ReadString(QStringLiteral("\u00e4RGER"), "x", "?"), "1");
    EXPECT_EQ(ini.ReadSection("S"), (QStringList{"A", "b", "a", "B"}));

    ini.WriteString("S", "a", "x");  // the first "A" takes the new spelling and value
    // Only the first "A" was rewritten; the second "a=3" and the line without '=' stay where they
    // were.
    EXPECT_EQ(ini.ReadSectionValues("S"), (QStringList{"a=x", "line", "b=2", "a=3", "B=4"}));
    // Each DeleteKey removes only the first match, so the next copy becomes the one read: a=3
    // after A goes, B=4 from the merged section after b goes.
    ini.DeleteKey("S", "A");  // the first one goes, the second is read from now on
    EXPECT_EQ(ini.ReadString("S", "a", "?"), "3");
    ini.DeleteKey("S", "b");
    EXPECT_EQ(ini.ReadString("S", "b", "?"), "4");
    ini.DeleteKey("S", "a");
    EXPECT_FALSE(ini.ValueExists("S", "a"));
    ini.DeleteKey("S", "a");  // missing: nothing happens
    // No "a" is left, so the new key is appended after B=4.
    ini.WriteString("S", "A", "5");
    EXPECT_EQ(ini.ReadSectionValues("S"), (QStringList{"line", "B=4", "A=5"}));

    // An erased section comes back at the end; one whose values were erased keeps its place.
    ini.EraseSection(QStringLiteral("\u00e4rger"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("\u00c4rger"), "X"));
    // The values of [Unicode] are erased but its header keeps its place, so writing Encoding again
    // puts it back at the front.
    ini.EraseSectionValues("unicode");
    ini.WriteString(QStringLiteral("\u00c4RGER"), "Y", "2");
    ini.WriteString("Unicode", "Encoding", "UTF-16LE");
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Unicode", "S", QStringLiteral("\u00c4RGER")}));
  }
  // The saved file shows the section order from the reads above, turned into UTF-16LE with CRLF
  // line ends although the file was read as UTF-8 with LF.
  EXPECT_EQ(ReadBytes(file), Utf16LeWithBom(QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
                                                           "[S]\r\nline\r\nB=4\r\nA=5\r\n\r\n"
                                                           "[\u00c4RGER]\r\nY=2\r\n\r\n")));
}

// Settings files keep long lists (the pending files of a watched folder): reading one and looking
// every key up takes time in proportion to its size, and writing it back gives the same bytes.
TEST_F(IniFileTest, ReadsAndLooksUpAFileOfManyKeys)
{
  constexpr int Count = 200000;
  QString text = QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Files]\r\n");
  // Keys File0 up to File199999, each value counting down, so a lookup that finds the wrong key
  // gives a wrong value.
  for (int i = 0; i < Count; ++i)
    text += QStringLiteral("File%1=dir/name %2.txt\r\n").arg(i).arg(Count - i);
  text += QStringLiteral("\r\n[Tail]\r\nLast=1\r\n\r\n");
  const QString file = Path("many.ini");
  const QByteArray bytes = Utf16LeWithBom(text);
  WriteFileBytes(file, bytes);

  auto ini = TUnicodeIniFile::CreateForWrite(file, false);
  const QStringList keys = ini.ReadSection("files");
  ASSERT_EQ(keys.size(), Count);
  EXPECT_EQ(keys.first(), "File0");
  EXPECT_EQ(keys.last(), QStringLiteral("File%1").arg(Count - 1));
  int found = 0;
  // Section and key spellings differ in case from the file, so every lookup has to go through
  // case-insensitive matching.
  for (int i = 0; i < Count; ++i)
    found += ini.ReadString("FILES", QStringLiteral("fILE%1").arg(i), QString()) ==
             QStringLiteral("dir/name %1.txt").arg(Count - i);
  EXPECT_EQ(found, Count);
  EXPECT_EQ(ini.ReadInteger("tail", "LAST", 0), 1);
  // Saving without changes must reproduce the same bytes, so the written format (mark, CRLF, blank
  // line after each section) is exactly the one the text was built in.
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(file), bytes);

  // Every key replaced and then every second one deleted.
  for (int i = 0; i < Count; ++i)
    ini.WriteString("Files", QStringLiteral("file%1").arg(i), QString::number(i));
  for (int i = 0; i < Count; i += 2)
    ini.DeleteKey("Files", QStringLiteral("FILE%1").arg(i));
  const QStringList values = ini.ReadSectionValues("Files");
  ASSERT_EQ(values.size(), Count / 2);
  // Deleting the even indices leaves file1 first and file199999 last, 100000 values in all.
  EXPECT_EQ(values.first(), "file1=1");
  EXPECT_EQ(values.last(), QStringLiteral("file%1=%1").arg(Count - 1));
  EXPECT_FALSE(ini.ValueExists("Files", "File0"));
  EXPECT_EQ(ini.ReadInteger("Files", "File7", 0), 7);
}

// SectionExists is true only while the section has an entry, but ReadSections still lists a header
// whose values were erased.
TEST_F(IniFileTest, SectionWithoutEntriesDoesNotExist)
{
  auto ini = TUnicodeIniFile::CreateForRead(Path("missing.ini"));
  EXPECT_FALSE(ini.SectionExists("S"));
  ini.WriteString("S", "k", "v");
  EXPECT_TRUE(ini.SectionExists("s"));
  ini.EraseSectionValues("S");
  EXPECT_FALSE(ini.SectionExists("S"));
  EXPECT_EQ(ini.ReadSections(), (QStringList{"S"}));
}

// ReadInt64 and ReadInteger accept decimal, hex after 0x, 0X or '$', and leading blanks, but not
// trailing blanks. ReadInteger accepts a hex value up to 0xFFFFFFFF and takes its bits, so it
// reads as -1. A decimal value above the int range, such as 2147483648, falls back to the default.
// A value beyond the qint64 range falls back to the default in both.
TEST_F(IniFileTest, IntegerAndBooleanReading)
{
  auto ini = TUnicodeIniFile::CreateForRead(Path("missing.ini"));
  struct Case {
    const char *text;
    qint64 int64;
    int int32;
  } cases[] = {
      // a default of -99 marks "does not convert"
      {"0x1F", 31, 31},
      {"0X1f", 31, 31},
      {"31", 31, 31},
      {"0x", -99, -99},
      {"1F", -99, -99},
      {"$1F", 31, 31},
      {"-5", -5, -5},
      {" 7", 7, 7},
      {"7 ", -99, -99},
      {"", -99, -99},
      {"0xFFFFFFFF", 4294967295LL, -1},
      {"2147483648", 2147483648LL, -99},
      {"0x100000000", 4294967296LL, -99},
      {"0x7FFFFFFFFFFFFFFF", std::numeric_limits<qint64>::max(), -99},
      {"9223372036854775808", -99, -99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // One key is overwritten for every case, so each read sees only that case's text.
    ini.WriteString("N", "v", c.text);
    EXPECT_EQ(ini.ReadInt64("N", "v", -99), c.int64);
    EXPECT_EQ(ini.ReadInteger("N", "v", -99), c.int32);
  }
  EXPECT_EQ(ini.ReadInt64("N", "missing", 42), 42);

  ini.WriteString("B", "one", "1");
  ini.WriteString("B", "two", "2");
  ini.WriteString("B", "zero", "0");
  ini.WriteString("B", "word", "true");
  // Any number other than 0 reads as true, while a word that is not a number gives the default, so
  // "true" returns whatever default is passed.
  EXPECT_TRUE(ini.ReadBool("B", "one", false));
  EXPECT_TRUE(ini.ReadBool("B", "two", false));
  EXPECT_FALSE(ini.ReadBool("B", "zero", true));
  EXPECT_FALSE(ini.ReadBool("B", "word", false));
  EXPECT_TRUE(ini.ReadBool("B", "word", true));
  EXPECT_TRUE(ini.ReadBool("B", "missing", true));
}

TEST_F(IniFileTest, CreateForWriteAddsEncodingAndKeepsContent)
{
  const QString file = Path("old.ini");
  WriteFileBytes(file, "[Config]\nTop=10\n[Mail]\nHost=smtp.example.org\n");
  {
    // The old LF file is rewritten as UTF-16LE with CRLF. The new key goes at the end of its
    // section. A [Unicode] section with Encoding is appended after the existing ones.
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteInteger("Config", "Left", 5);
  }
  EXPECT_EQ(ReadBytes(file), Utf16LeWithBom(
                                 "[Config]\r\nTop=10\r\nLeft=5\r\n\r\n"
                                 "[Mail]\r\nHost=smtp.example.org\r\n\r\n"
                                 "[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));

  // an existing Encoding value stays; a [Unicode] section without one gets it
  WriteFileBytes(file, "[Unicode]\nEncoding=UTF-8\n");
  { auto ini = TUnicodeIniFile::CreateForWrite(file, false); }
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("Unicode", "Encoding", ""), "UTF-8");
  // A [Unicode] section without Encoding gets the key appended after its existing values. That
  // addition counts as a change, so the destructor writes even though nothing else was written.
  WriteFileBytes(file, "[Unicode]\nProgram=X\n");
  { auto ini = TUnicodeIniFile::CreateForWrite(file, false); }
  EXPECT_EQ(ReadBytes(file),
            Utf16LeWithBom("[Unicode]\r\nProgram=X\r\nEncoding=UTF-16LE\r\n\r\n"));
}

TEST_F(IniFileTest, ClearEntriesKeepsOnlyUnicodeAndNewEntries)
{
  const QString file = Path("clear.ini");
  WriteFileBytes(file, "[Unicode]\nEncoding=UTF-8\nProgram=Old\n[Global]\nA=1\n");
  {
    // With clearing on, the old entries are dropped and [Unicode] is started fresh: Program=Old
    // goes and Encoding is set to UTF-16LE again.
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    EXPECT_FALSE(ini.ValueExists("Global", "A"));
    ini.WriteString("Global", "B", "2");
  }
  EXPECT_EQ(ReadBytes(file),
            Utf16LeWithBom("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Global]\r\nB=2\r\n\r\n"));
}

TEST_F(IniFileTest, ReadOnlyObjectNeverWrites)
{
  const QString file = Path("ro.ini");
  const QByteArray original("[A]\nx=1\n");
  WriteFileBytes(file, original);
  {
    // An object opened for reading keeps its writes in memory only: UpdateFile and the destructor
    // leave the file as it was, and a missing file is never created.
    auto ini = TUnicodeIniFile::CreateForRead(file);
    ini.WriteString("A", "x", "2");
    ini.UpdateFile();
    EXPECT_EQ(ini.ReadString("A", "x", ""), "2");
  }
  EXPECT_EQ(ReadBytes(file), original);

  const QString missing = Path("never.ini");
  {
    auto ini = TUnicodeIniFile::CreateForRead(missing);
    ini.WriteString("A", "x", "1");
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(IniFileTest, WriteFailureRaisesFromUpdateFileAndIsReportedOnce)
{
  WriteErrorRecorder recorder;
  WriteFileBytes(Path("blocker"), "a regular file, not a folder");
  const QString file = Path("blocker/settings.ini");
  {
    // The parent path is a regular file, so every save to this path fails.
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString("Config", "Top", "1");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no EWriteError";
    } catch (const EWriteError &e) {
      // The file and the system's reason.
      EXPECT_EQ(e.Message(), "Error writing to \"" + file + "\": Not a directory");
      EXPECT_EQ(e.ErrorCode(), 3u);  // the path was not found
    }
  }
  // The failure already reached the caller as an exception, so the handler is not called for it.
  EXPECT_TRUE(recorder.Errors.empty());  // already reported by the exception

  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString("Config", "Top", "1");
  }  // the destructor reports instead of raising
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0].first, "Error writing to \"" + file + "\": Not a directory");

  // changes after a failed UpdateFile are written back (and reported) by the destructor
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    EXPECT_THROW(ini.UpdateFile(), EWriteError);
    // A write after the failed UpdateFile makes the object unsaved again, so the destructor tries
    // once more and reports through the handler.
    ini.WriteString("Config", "Left", "2");
  }
  EXPECT_EQ(recorder.Errors.size(), 2u);
}

// A full disk leaves the saved file as it was and is reported, whether nothing or only a part
// of the new content reaches the disk; no temporary file is left.
TEST(IniFileFullDisk, FailedSaveKeepsTheOldFileAndReports)
{
  struct Case {
    const char *What;
    bool Fill;        // the disk is full before the save
    int ValueLength;  // the size of the new value, in characters
  };
  // The first case has no room for even a small file. In the second, 40000 characters take 80000
  // bytes as UTF-16, more than the 64 KiB file system holds. So either no part or only some part
  // of the new content can be written.
  for (const Case &c : {Case{"full disk, small content", true, 10},
                        Case{"some space left, content larger than it", false, 40000}}) {
    SCOPED_TRACE(c.What);
    SmallFileSystem fs(64 * 1024);
    QY_REQUIRE_SMALL_FILE_SYSTEM(fs);
    const QString file = fs.Path() + "/Trovik.ini";
    {
      auto ini = TUnicodeIniFile::CreateForWrite(file, false);
      ini.WriteString("Config", "LastTask", "old");
    }
    const QByteArray old = ReadBytes(file);
    ASSERT_FALSE(old.isEmpty());
    if (c.Fill)
      fs.Fill();
    // The listing includes hidden files, so a temporary file left beside the target would show up
    // in the last comparison.
    const QStringList before = QDir(fs.Path()).entryList(QDir::Files | QDir::Hidden);
    WriteErrorRecorder recorder;
    {
      auto ini = TUnicodeIniFile::CreateForWrite(file, false);
      ini.WriteString("Config", "LastTask", QString(c.ValueLength, 'n'));
      try {
        ini.UpdateFile();
        ADD_FAILURE() << "no EWriteError";
      } catch (const EWriteError &e) {
        EXPECT_EQ(e.Message(), "Error writing to \"" + file + "\": No space left on device");
        EXPECT_EQ(e.ErrorCode(), 112u);  // the disk is full
      }
      ini.WriteString("Config", "Top", "1");
    }  // the destructor's second try fails as well and is reported
    // Only the destructor's retry is reported, since the thrown one already went to the caller.
    EXPECT_EQ(recorder.Errors.size(), 1u);
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(QDir(fs.Path()).entryList(QDir::Files | QDir::Hidden), before);
  }
}

// A symbolic link at the file's name is replaced by the saved file; the file it leads to is
// never written.
TEST_F(IniFileTest, LinkAtTheNameIsReplacedNotFollowed)
{
  const QString elsewhere = Path("elsewhere.txt");
  WriteFileBytes(elsewhere, "[Other]\nKey=the user's own file\n");
  const QString file = Path("Trovik.ini");
  ASSERT_TRUE(QFile::link(elsewhere, file));
  {
    // The third argument asks for a private file: the link itself is replaced by a new file with
    // mode 0600, and the file it pointed to is not written.
    auto ini = TUnicodeIniFile::CreateForWrite(file, false, true);
    ini.WriteString("Config", "Top", "1");
  }
  EXPECT_EQ(ReadBytes(elsewhere), "[Other]\nKey=the user's own file\n");
  EXPECT_FALSE(QFileInfo(file).isSymLink());
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("Config", "Top", ""), "1");
  EXPECT_EQ(FileMode(file), 0600u);
}

// Which bytes cannot be an INI file: never guessed from what the reader already takes.
TEST(IniFileDamage, WhatCannotBeRead)
{
  const QByteArray utf16 = Utf16LeWithBom("[Config]\r\nTop=1\r\n");
  QByteArray loneSurrogate = Utf16LeWithBom("[Config]\r\nTop=");
  loneSurrogate.append(QByteArray::fromHex("00d83100"));  // U+D800 alone, then "1"
  QByteArray cutPair = Utf16LeWithBom("[Config]\r\nTop=");
  cutPair.append(QByteArray::fromHex("3dd8"));  // the first half of U+1F600, then the end
  const struct {
    const char *What;
    QByteArray Data;
    bool Damaged;
  } cases[] = {
      {"empty", "", false},
      {"blanks and comments only", "\r\n; nothing yet\r\n  \r\n", false},
      {"our own UTF-16", utf16, false},
      {"UTF-16 big-endian", Utf16BeWithBom("[A]\nx=1\n"), false},
      {"legacy ANSI", "[Config]\nName=M\xfcller\n", false},
      {"UTF-8 without mark", "[Config]\nName=M\xc3\xbcller\n", false},
      {"DOS end-of-file mark", "[Config]\r\nTop=1\r\n\x1a", false},
      // A cut file keeps its whole characters, at an odd byte as at an even one.
      {"UTF-16 cut in a character", utf16.left(utf16.size() - 1), false},
      {"UTF-16 cut between the halves of a pair", cutPair, false},
      // A surrogate alone is a value's code unit, not damage.
      {"UTF-16 with a lone surrogate", loneSurrogate, false},
      {"binary junk", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), true},
      {"junk after the mark", QByteArray("\xff\xfe\x01\x02\x03\x04", 6), true},
      {"another program's file", "{\"groups\": [1, 2]}\n", true},
      {"text without a section", "Top=1\nLeft=2\n", true},
  };
  // The message carries each case's description, since the loop has no SCOPED_TRACE.
  for (const auto &c : cases)
    EXPECT_EQ(IniTextDamaged(c.Data), c.Damaged) << c.What;
}

// A value that holds a surrogate alone (another program wrote it; it is no escaped byte of a
// file name) is read back as the one value it is, and the rest of the file with it; saving
// keeps it as it was.
TEST_F(IniFileTest, ALoneSurrogateIsReadBackAsItsValue)
{
  const struct {
    const char *What;
    QString Value;
  } cases[] = {
      {"high half, then a letter", QString(QChar(0xD800)) + "1"},
      {"high half at the end of the value", "x" + QString(QChar(0xDBFF))},
      {"low half that is no escaped byte", QString(QChar(0xDC00)) + "y"},
      {"low half after a letter", "z" + QString(QChar(0xDFFF))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    // Every case rewrites the same file name, and the check for ".unreadable-*" files shows no
    // case was treated as damaged on save.
    const QString file = Path("Kavrin.ini");
    WriteFileBytes(file, Utf16LeWithBom("[Config]\r\nTop=" + c.Value + "\r\nLeft=2\r\n"));
    {
      const auto read = TUnicodeIniFile::CreateForRead(file);
      EXPECT_FALSE(read.Damaged());
      EXPECT_EQ(read.ReadString("Config", "Top", "default"), c.Value);
      EXPECT_EQ(read.ReadString("Config", "Left", ""), "2");
    }
    {
      // The rewrite adds Right while keeping the lone surrogate of Top as it was, which the second
      // read checks.
      auto ini = TUnicodeIniFile::CreateForWrite(file, false);
      ini.WriteString("Config", "Right", "3");
    }
    const auto again = TUnicodeIniFile::CreateForRead(file);
    EXPECT_FALSE(again.Damaged());
    EXPECT_EQ(again.ReadString("Config", "Top", "default"), c.Value);
    EXPECT_EQ(again.ReadString("Config", "Right", ""), "3");
    EXPECT_TRUE(QDir(Dir.path()).entryList({"Kavrin.ini.unreadable-*"}, QDir::Files).isEmpty());
  }
}

// A file that cannot be read is named to the user, used as empty, and set aside before it is
// written over; nothing of it is lost.
TEST_F(IniFileTest, ADamagedFileIsReportedAndKeptBesideTheNewOne)
{
  std::vector<QString> notices;
  // The notice handler returns the one it replaced, which is put back once the test is done.
  const auto old =
      TUnicodeIniFile::SetNoticeHandler([&](const QString &T) { notices.push_back(T); });
  const QString file = Path("Trovik.ini");
  // A section header followed by a NUL, a control byte and a stray 0xFF is enough for the reader
  // to give up on the file.
  const QByteArray junk("[Config]\r\n\x00\x01binary\xff", 19);
  WriteFileBytes(file, junk);

  const auto read = TUnicodeIniFile::CreateForRead(file);
  EXPECT_TRUE(read.Damaged());
  // A damaged file reads as empty, so callers get their defaults.
  EXPECT_TRUE(read.ReadSections().isEmpty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].startsWith("\"" + file + "\" could not be read"))
      << notices[0].toStdString();
  // A second read of the same unchanged file gives no second notice.
  TUnicodeIniFile::CreateForRead(file);  // the same file again: told once
  EXPECT_EQ(notices.size(), 1u);

  {
    // Before the new content replaces the damaged file, the old bytes are moved to a name ending
    // in ".unreadable-" with a suffix, and a second notice names that file.
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString("Config", "Top", "1");
  }
  TUnicodeIniFile::SetNoticeHandler(old);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("Config", "Top", ""), "1");
  const QStringList aside = QDir(Dir.path()).entryList({"Trovik.ini.unreadable-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(ReadBytes(Path(aside[0])), junk);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1],
            "\"" + file + "\" could not be read and is kept as \"" + Path(aside[0]) + "\".");
}

TEST_F(IniFileTest, SavedObjectIsNotWrittenAgain)
{
  WriteErrorRecorder recorder;
  const QString file = Path("once.ini");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    ini.WriteString("A", "x", "1");
    ini.UpdateFile();
    // The file is removed after the save; since nothing is unsaved, the destructor must not write
    // it again.
    ASSERT_TRUE(QFile::remove(file));
  }
  EXPECT_FALSE(QFileInfo::exists(file));  // nothing unsaved, so nothing written
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    // A write after UpdateFile leaves the object unsaved again, so the destructor saves the new
    // value.
    ini.UpdateFile();
    ini.WriteString("A", "x", "2");
  }
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("A", "x", ""), "2");
  EXPECT_TRUE(recorder.Errors.empty());
  // the atomic write leaves no temporary file behind
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"once.ini"}));
}

TEST_F(IniFileTest, ExistingContentThatCannotBeReadIsNeverReplaced)
{
  WriteErrorRecorder recorder;
  QStringList notices;
  const auto old =
      TUnicodeIniFile::SetNoticeHandler([&](const QString &T) { notices.push_back(T); });
  // a FIFO: reading it must not block, and it must not be replaced by a rewrite of nothing; the
  // reader and the writer say why
  const QString fifo = Path("fifo.ini");
  // A FIFO stands in for a file that is not regular. Reading it must not block. Problem() gives
  // the reason, which also goes to the notice handler.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const auto read = TUnicodeIniFile::CreateForRead(fifo);
  EXPECT_TRUE(read.ReadSections().isEmpty());
  const QString fifoProblem = "\"" + fifo + "\" could not be read: Not a regular file";
  EXPECT_EQ(read.Problem(), fifoProblem);
  EXPECT_EQ(notices, QStringList{fifoProblem});
  {
    auto ini = TUnicodeIniFile::CreateForWrite(fifo, false);
    ini.WriteString("A", "x", "1");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no EWriteError";
    } catch (const EWriteError &e) {
      EXPECT_EQ(e.Message(), "Error writing to \"" + fifo + "\": Not a regular file");
    }
  }
  // The FIFO is still in place: the writer refuses to replace something that was never read as a
  // regular file. The destructor adds no report, since nothing changed after the failure.
  EXPECT_FALSE(QFileInfo(fifo).isFile());
  EXPECT_TRUE(recorder.Errors.empty());
  EXPECT_EQ(notices.size(), 1);  // the same file in the same state: told once

  // a folder in place of the file
  const QString folder = Path("folder.ini");
  ASSERT_TRUE(QDir().mkdir(folder));
  WriteFileBytes(folder + "/inside", "x");
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(folder).Problem(),
            "\"" + folder + "\" could not be read: Is a directory");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(folder, false);
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no EWriteError";
    } catch (const EWriteError &e) {
      EXPECT_EQ(e.Message(), "Error writing to \"" + folder + "\": Is a directory");
    }
  }
  {
    // Even with clearing on, the folder is not replaced, so the file inside it survives.
    auto ini = TUnicodeIniFile::CreateForWrite(folder, true);
    EXPECT_THROW(ini.UpdateFile(), EWriteError);
  }
  EXPECT_TRUE(QFileInfo(folder + "/inside").isFile());
  // A file that was read has no problem.
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(Path("missing.ini")).Problem(), QString());
  TUnicodeIniFile::SetNoticeHandler(old);
}

TEST_F(IniFileTest, FileModes)
{
  const QString plain = Path("plain.ini");
  const QString secret = Path("secret.ini");
  const QString kept = Path("kept.ini");
  // With a umask of 022 a new file gets 0644, and the private flag gives 0600. Object a writes
  // nothing, yet its file is created because adding [Unicode] is a change.
  const mode_t oldMask = ::umask(022);
  {
    auto a = TUnicodeIniFile::CreateForWrite(plain, false);
    auto b = TUnicodeIniFile::CreateForWrite(secret, false, true);
    b.WriteString("Mail", "Password", "enciphered");
  }
  ::umask(oldMask);
  EXPECT_EQ(FileMode(plain), 0644u);
  EXPECT_EQ(FileMode(secret), 0600u);

  WriteFileBytes(kept, "[A]\n");
  // An existing file keeps its own mode of 0640 on a normal rewrite. The private flag narrows it
  // to 0600.
  ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
  { auto ini = TUnicodeIniFile::CreateForWrite(kept, false); }
  EXPECT_EQ(FileMode(kept), 0640u);
  { auto ini = TUnicodeIniFile::CreateForWrite(kept, false, true); }
  EXPECT_EQ(FileMode(kept), 0600u);
}

TEST_F(IniFileTest, MovedObjectWritesOnlyOnce)
{
  WriteErrorRecorder recorder;
  const QString file = Path("moved.ini");
  {
    auto first = TUnicodeIniFile::CreateForWrite(file, false);
    first.WriteString("A", "x", "1");
    // The moved-from object turns read-only, so only the second one saves on destruction, and no
    // failed second save shows up in the recorder.
    TUnicodeIniFile second(std::move(first));
    EXPECT_TRUE(first.ReadOnly());
    EXPECT_FALSE(second.ReadOnly());
    EXPECT_EQ(second.ReadString("A", "x", ""), "1");
  }
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file).ReadString("A", "x", ""), "1");
  EXPECT_TRUE(recorder.Errors.empty());
}

TEST_F(IniFileTest, ReadIniBool)
{
  const QString file = Path("Quillory.cfg");
  WriteFileBytes(file, Utf16LeWithBom("[Config]\r\nDarkMode=1\r\nOther=0\r\n"));
  // The path-based helper opens, reads and discards an object; section and key match without
  // regard to case, and a missing file gives the default.
  EXPECT_TRUE(ReadIniBool(file, "config", "darkmode", false));
  EXPECT_FALSE(ReadIniBool(file, "Config", "Other", true));
  EXPECT_TRUE(ReadIniBool(file, "Config", "Missing", true));
  EXPECT_FALSE(ReadIniBool(Path("none.cfg"), "Config", "DarkMode", false));
}

TEST(IniFile, ReadIniInteger)
{
  QTemporaryDir Dir;
  static const char16_t text[] = u"[Sec]\r\nVal=42\r\nText=abc\r\n";
  // The byte count leaves out the closing NUL of the char16_t array, so the file ends right after
  // the last CRLF.
  const QString utf16 = WriteFileIn(Dir, "u16.ini", QByteArray("\xFF\xFE", 2) +
                                             QByteArray(reinterpret_cast<const char *>(text),
                                                        sizeof text - sizeof(char16_t)));
  EXPECT_EQ(ReadIniInteger(utf16, "sec", "VAL", 7), 42);
  // A value that is not a number gives the default, like a missing key.
  EXPECT_EQ(ReadIniInteger(utf16, "Sec", "Text", 7), 7);
  EXPECT_EQ(ReadIniInteger(utf16, "Sec", "Missing", 7), 7);
  const QString ansi = WriteFileIn(Dir, "ansi.ini", "[Sec]\nVal=0x10\nUml\xE4ut=3\n");
  EXPECT_EQ(ReadIniInteger(ansi, "Sec", "Val", 0), 16);
  // The ANSI file's non-ASCII key byte is read as its windows-1252 character, so the key can be
  // given as a normal string.
  EXPECT_EQ(ReadIniInteger(ansi, "Sec", QString::fromUtf8("Umläut"), 0), 3);
  EXPECT_EQ(ReadIniInteger(Dir.filePath("missing.ini"), "Sec", "Val", -1), -1);
}

// Another program's UTF-8 file that names a folder by bytes that are not UTF-8: the rewrite
// keeps those bytes as they were, beside the value it changed.
TEST(IniEncoding, AUtf8RewriteKeepsTheBytesThatAreNotUtf8)
{
  QTemporaryDir dir;
  const QString name = WriteFileIn(dir, "x.ini", "[S]\nPath=/home/m\xFCller/\xFF\nK=1\n");
  {
    // CreateForRewrite keeps the chosen UTF-8 encoding and the LF line ends instead of converting
    // to UTF-16LE. A byte that is not valid UTF-8 is read through the native file name mapping and
    // written back as the same byte.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRewrite(name, ieUtf8);
    EXPECT_EQ(ini.ReadString("S", "Path", ""), platform::NameFromNative("/home/m\xFCller/\xFF"));
    ini.WriteString("S", "K", "2");
    ini.WriteString("S", "New", platform::NameFromNative("/caf\xE9"));
    ini.UpdateFile();
  }
  // The changed key is replaced in place, the new one is appended, and the section ends with a
  // blank line; no [Unicode] section is added.
  EXPECT_EQ(ReadWholeFile(name), "[S]\nPath=/home/m\xFCller/\xFF\nK=2\nNew=/caf\xE9\n\n");
}

TEST(IniEncoding, AChosenEncodingAppliesWhereNoByteOrderMarkDecides)
{
  const QByteArray utf8 = "[S]\nK=M\xC3\xBCller\n";
  const QByteArray ansi = "[S]\nK=M\xFCller\n";
  struct Case {
    QByteArray Data;
    TIniEncoding Asked, Used;
    QString Value;
  };
  const QString mueller = QString::fromUtf8("M\xC3\xBCller");
  // The asked encoding applies only when the file has no byte order mark. Detection chooses UTF-8
  // for valid UTF-8 bytes and ANSI otherwise. ANSI reads each byte as its own character. A mark
  // overrides the request, and the out-parameter reports what was actually used.
  const Case cases[] = {
      {utf8, ieDetect, ieUtf8, mueller},
      {ansi, ieDetect, ieAnsi, mueller},
      {utf8, ieAnsi, ieAnsi, QString::fromLatin1("M\xC3\xBCller")},  // read byte by byte
      // A byte that is not UTF-8 (a file name another program wrote as it is) is kept.
      {ansi, ieUtf8, ieUtf8, platform::NameFromNative("M\xFCller")},
      {"\xEF\xBB\xBF" + utf8, ieAnsi, ieUtf8, mueller},  // the mark wins
      {QByteArray("\xFF\xFE", 2) + QByteArray("[\0S\0]\0\n\0K\0=\0\xFC\0", 14), ieAnsi, ieUtf16LE,
       QString::fromUtf8("\xC3\xBC")},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    // A new folder for each case, so no file carries over from a previous one.
    QTemporaryDir dir;
    const QString name = WriteFileIn(dir, "x.ini", c.Data);
    TIniEncoding used = ieDetect;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(name, c.Asked, &used);
    EXPECT_EQ(used, c.Used) << i;
    EXPECT_EQ(ini.ReadString("S", "K", "?"), c.Value) << i;
  }
}
