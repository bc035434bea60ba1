/*
 * Checks the restore helper routines against fixed tables of inputs and expected results. The
 * path, text, size, shortening and screen-placement tests call the routines directly. The file
 * tests run in a fixture that owns a fresh temporary folder: INI integers, enumeration of a file's
 * data and extended-attribute streams, and shell-style copies. The tests share no state except the
 * global settings object, which one test changes and then puts back.
 */
#include "engine/restoreutils.h"
#include "support/testutil.h"

#include "core/format.h"
#include "core/qysettings.h"
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include <cstdint>
#include <random>

namespace {

TEST(RestoreUtils, PathRoutines)
{
  // GetCommonPath compares without regard to case and keeps A's spelling, so "/Data/Mail" and
  // "/data/music" give "/Data/". The result always ends at a separator, so "/a/bc" and "/a/b"
  // share only "/a/". A whole shorter path gains one: "/a/b" with "/a/b/c" gives "/a/b/". Relative
  // paths with no shared folder, or an empty path, give "".
  struct TCommon {
    const char *A, *B, *Common;
  } common[] = {
      {"/Data/Mail", "/data/music", "/Data/"},
      {"/Data/Mail", "/x", "/"},
      {"Data/Mail", "Other/x", ""},
      {"/a/b", "/a/b/c", "/a/b/"},
      {"/a/b/", "/A/B", "/a/b/"},
      {"/a/bc", "/a/b", "/a/"},
      {"", "/a", ""},
  };
  for (const TCommon &c : common)
    EXPECT_EQ(GetCommonPath(c.A, c.B), QString::fromUtf8(c.Common)) << c.A << " " << c.B;

  // RemoveDrive strips a letter drive with its colon and one separator, or a \\server\share prefix
  // written with either slash. A drive-relative name ("x:notes.txt"), a server without a share, a
  // digit before the colon and POSIX paths all come back unchanged.
  struct TDrive {
    const char *Path, *Rest;
  } drives[] = {
      {"C:\\Data\\a.txt", "Data\\a.txt"},
      {"C:/x/y", "x/y"},
      {"C:", ""},
      {"c:\\", ""},
      {"\\\\server\\share\\dir\\f.txt", "dir\\f.txt"},
      {"//server/share", ""},
      {"/home/user/f", "/home/user/f"},
      {"dir/f.txt", "dir/f.txt"},
      {"x:notes.txt", "x:notes.txt"},
      {"\\\\server", "\\\\server"},
      {"1:/x", "1:/x"},
  };
  for (const TDrive &d : drives)
    EXPECT_EQ(RemoveDrive(d.Path), QString::fromUtf8(d.Rest)) << d.Path;

  // A relative Path is joined to Base and its "." and ".." steps are folded. With "/a" and
  // "../../c" the folding stops at the root and gives "/c". A relative base keeps the surplus
  // step, so "rel" with "../../c" gives "../c". Doubled separators in Base collapse, and the
  // ":label:" prefix is kept as the root.
  struct TCanonical {
    const char *Base, *Path, *Result;
  } canonical[] = {
      {"/a/b", "../c", "/a/c"},
      {"/a/b", "/abs/../x", "/abs/../x"},  // absolute: unchanged
      {"/a/b", "./c/./d/", "/a/b/c/d/"},
      {"/a", "../../c", "/c"},
      {"rel", "../../c", "../c"},
      {":label:/x", "../y", ":label:/y"},
      {"", "a/../b", "b"},
      {"/a//b", "c", "/a/b/c"},
  };
  for (const TCanonical &c : canonical)
    EXPECT_EQ(MakeCanonicalPath(c.Base, c.Path), QString::fromUtf8(c.Result))
        << c.Base << " " << c.Path;
}

TEST(RestoreUtils, TextRoutines)
{
  // The match ignores case: a lowercase 'x' is found in "TXT". An empty set never matches.
  EXPECT_TRUE(ContainsAnyChar(QStringLiteral("Report.TXT"), {u'x'}));
  EXPECT_TRUE(ContainsAnyChar(QStringLiteral("a*b"), {u'?', u'*'}));
  EXPECT_FALSE(ContainsAnyChar(QStringLiteral("abc"), {u'Z', u'q'}));
  EXPECT_FALSE(ContainsAnyChar(QStringLiteral("abc"), {}));

  // Positions count from 1, so deleting 2 from position 2 of "Hello" removes "el". A count running
  // past the end stops at the end. Position 0, a position past the end and a count of 0 each leave
  // the text unchanged.
  EXPECT_EQ(DeleteStr("Hello", 2, 2), "Hlo");
  EXPECT_EQ(DeleteStr("Hello", 4, 10), "Hel");
  EXPECT_EQ(DeleteStr("Hello", 0, 1), "Hello");
  EXPECT_EQ(DeleteStr("Hello", 6, 1), "Hello");
  EXPECT_EQ(DeleteStr("Hello", 1, 0), "Hello");

  // An empty key gives 0, a key of 1 to 15 characters gives 1, and one of 16 characters gives 3.
  EXPECT_EQ(GetKeyMode(""), 0);
  EXPECT_EQ(GetKeyMode("short"), 1);
  EXPECT_EQ(GetKeyMode("123456789012345"), 1);
  EXPECT_EQ(GetKeyMode("1234567890123456"), 3);
}

TEST(RestoreUtils, FormatSizeTextFollowsTheDecimalSetting)
{
  // The setting is global, so it is saved here and put back at the end for the tests that follow.
  // In binary mode 1536 bytes are shown in KiB; in decimal mode 1500 bytes are shown in kB.
  const bool saved = QySettings.LogSettings.DecimalSizes;
  QySettings.LogSettings.DecimalSizes = false;
  EXPECT_TRUE(FormatSizeText(1536, true).endsWith(QStringLiteral("KiB")));
  QySettings.LogSettings.DecimalSizes = true;
  EXPECT_TRUE(FormatSizeText(1500, true).endsWith(QStringLiteral("kB")));
  QySettings.LogSettings.DecimalSizes = saved;
}

TEST(RestoreUtils, ShortenTextToWidth)
{
  // every character 10 pixels wide
  const TTextWidthFunc fixed = [](const QString &Text) { return int(Text.size()) * 10; };
  // With 10 pixels a character, "abc" is never shortened even though it is wider than 5. Ten
  // characters fit 100 exactly. At 99, "abcdef..." (90) fits but "abcdefg..." (100) does not. At
  // 20, three characters plus the dots (60) are still the least that is kept.
  EXPECT_EQ(ShortenTextToWidth("abc", fixed, 5), "abc");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 200), "abcdefghij");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 100), "abcdefghij");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 99), "abcdef...");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 75), "abcd...");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 60), "abc...");
  EXPECT_EQ(ShortenTextToWidth("abcdefghij", fixed, 20), "abc...");

  // characters of different widths: the result fits unless the shortest form does not, and one
  // more character would not fit
  const TTextWidthFunc varied = [](const QString &Text) {
    int w = 0;
    for (QChar c : Text)
      w += c == u'i' ? 3 : c == u'W' ? 14 : c == u'.' ? 2 : 8;
    return w;
  };
  // A fixed seed makes the 300 random texts and limits the same on every run.
  std::mt19937 random(3);
  const QString alphabet = QStringLiteral("iWabc.");
  for (int round = 0; round < 300; ++round) {
    QString text;
    const int length = 4 + int(random() % 30);
    for (int i = 0; i < length; ++i)
      text += alphabet[int(random() % alphabet.size())];
    const int max = int(random() % 300);
    const QString result = ShortenTextToWidth(text, varied, max);
    SCOPED_TRACE(text.toStdString() + " " + std::to_string(max));
    if (result == text) {
      EXPECT_LE(varied(text), max);
    } else if (result == text.left(3) + "...") {
      EXPECT_TRUE(varied(result) >= max || varied(text.left(4) + "...") > max);
    } else {
      // Any other result must be the longest prefix that fits with the dots: it fits, and one more
      // character would not.
      ASSERT_TRUE(result.endsWith(QStringLiteral("...")));
      const QString kept = result.chopped(3);
      EXPECT_TRUE(text.startsWith(kept));
      EXPECT_LE(varied(result), max);
      EXPECT_GT(varied(text.left(kept.size() + 1) + "..."), max);
    }
  }
}

TEST(RestoreUtils, FitRectIntoWorkArea)
{
  // At 96 dpi the margin is 50. The 800x600 rectangle at 1500,600 ends past 1920 and 1040, so it
  // moves to 1920-800-50 = 1070 and 1040-600-50 = 390. A side lying on or past the area's edge is
  // moved inside by the margin, so 0,0 becomes 50,50, while a top at 10 stays where it is. At 192
  // dpi the margin is 100, giving 1920-800-100 = 1020.
  const QRect area(0, 0, 1920, 1040);
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(100, 100, 800, 600)), QPoint(100, 100));
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(1500, 600, 800, 600)), QPoint(1070, 390));
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(0, 0, 800, 600)), QPoint(50, 50));  // on the edge
  EXPECT_EQ(FitRectIntoWorkArea(area, 96, QRect(-300, 10, 2000, 600)), QPoint(50, 10));
  EXPECT_EQ(FitRectIntoWorkArea(area, 192, QRect(1500, 0, 800, 600)), QPoint(1020, 100));
  // a second monitor to the right
  EXPECT_EQ(FitRectIntoWorkArea(QRect(1920, 0, 1280, 1024), 96, QRect(1800, 500, 400, 300)),
            QPoint(1970, 500));
}

// Each test gets a fresh temporary folder. Write creates or truncates a file in it and returns the
// file's path.
class RestoreUtilsFiles : public ::testing::Test {
 protected:
  QString Write(const QString &Name, const QByteArray &Bytes)
  {
    const QString path = Dir.filePath(Name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
    return path;
  }
  QTemporaryDir Dir;
};

TEST_F(RestoreUtilsFiles, ReadIniInteger)
{
  // The file starts with the FF FE byte order mark of UTF-16LE, and the last char16_t, the
  // terminating null, is left out. Section and key names match without regard to case. A value
  // that is not a number and a missing key both give the default.
  static const char16_t text[] = u"[Sec]\r\nVal=42\r\nText=abc\r\n";
  const QString utf16 = Write("u16.ini", QByteArray("\xFF\xFE", 2) +
                                             QByteArray(reinterpret_cast<const char *>(text),
                                                        sizeof text - sizeof(char16_t)));
  EXPECT_EQ(ReadIniInteger(utf16, "sec", "VAL", 7), 42);
  EXPECT_EQ(ReadIniInteger(utf16, "Sec", "Text", 7), 7);
  EXPECT_EQ(ReadIniInteger(utf16, "Sec", "Missing", 7), 7);
  // Without a byte order mark the file is read as ANSI, so the byte E4 in the key matches
  // "Umläut". "0x10" is read as hexadecimal 16. A missing file gives the default.
  const QString ansi = Write("ansi.ini", "[Sec]\nVal=0x10\nUml\xE4ut=3\n");
  EXPECT_EQ(ReadIniInteger(ansi, "Sec", "Val", 0), 16);
  EXPECT_EQ(ReadIniInteger(ansi, "Sec", QString::fromUtf8("Umläut"), 0), 3);
  EXPECT_EQ(ReadIniInteger(Dir.filePath("missing.ini"), "Sec", "Val", -1), -1);
}

TEST_F(RestoreUtilsFiles, FileStreamsAreEnumerated)
{
  const QString file = Write("streams.txt", "0123456789");
  const QByteArray path = QFile::encodeName(file);
  // The test needs a user extended attribute on the file; where the file system refuses one, the
  // rest cannot run.
  if (setxattr(path.constData(), "user.note", "abc", 3, 0) != 0)
    QY_MISSING_PEER("no user extended attributes here");

  TWin32FindStream data;
  ASSERT_EQ(FindFirstFileStream(file, data), 0u);
  ASSERT_TRUE(data.FindHandle);
  // The file's own data come first as "::$DATA" with its size of 10. The attribute "user.note"
  // follows as ":note:$DATA" with its 3 bytes. After the last stream the call returns
  // ERROR_HANDLE_EOF.
  EXPECT_EQ(data.Name, QStringLiteral("::$DATA"));
  EXPECT_EQ(data.Size, 10);
  ASSERT_EQ(FindNextFileStream(data), 0u);
  EXPECT_EQ(data.Name, QStringLiteral(":note:$DATA"));
  EXPECT_EQ(data.Size, 3);
  EXPECT_EQ(FindNextFileStream(data), uint32_t(platform::ERROR_HANDLE_EOF));
  FindStreamClose(data.FindHandle);

  // Size and Name are set beforehand to show that a failed search resets them along with the
  // handle. The next call on that null handle reports ERROR_INVALID_HANDLE.
  TWin32FindStream none;
  none.Size = 5;
  none.Name = QStringLiteral("old");
  EXPECT_EQ(FindFirstFileStream(Dir.filePath("missing"), none),
            uint32_t(platform::ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(none.FindHandle);
  EXPECT_EQ(none.Size, 0);
  EXPECT_TRUE(none.Name.isEmpty());
  EXPECT_EQ(FindNextFileStream(none), uint32_t(platform::ERROR_INVALID_HANDLE));
}

TEST_F(RestoreUtilsFiles, ShellCopiesReplaceOnlyWhenSilent)
{
  const QString source = Write("source.txt", "new content");
  const QString target = Write("target.txt", "old");
  auto content = [](const QString &Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  // Without the silent flag an existing target is refused, with the Win32 code wrapped as an
  // HRESULT, and the target is left unchanged. With the flag the target is replaced and the source
  // stays as it was.
  EXPECT_EQ(ShellCopyItem(nullptr, source, target, false),
            HResultFromWin32(platform::ERROR_FILE_EXISTS));
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(ShellCopyItem(nullptr, source, target, true), 0);
  EXPECT_EQ(content(target), "new content");
  EXPECT_EQ(content(source), "new content");

  // ShFileCopy creates the missing folders "made/below" and returns a plain Win32 code rather than
  // an HRESULT. Once the file exists, it too replaces it only when silent.
  const QString deep = Dir.filePath("made/below/copy.txt");
  EXPECT_EQ(ShFileCopy(nullptr, source, deep, "Copy", false), 0);
  EXPECT_EQ(content(deep), "new content");
  Write("source.txt", "third");
  EXPECT_EQ(ShFileCopy(nullptr, source, deep, "Copy", false), int(platform::ERROR_FILE_EXISTS));
  EXPECT_EQ(ShFileCopy(nullptr, source, deep, "Copy", true), 0);
  EXPECT_EQ(content(deep), "third");
}

}  // namespace
