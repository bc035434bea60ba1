#include "core/safename.h"

#include <QSet>

#include <gtest/gtest.h>

#include <iterator>

TEST(SafeName, RelativeNamesBelowTheFolderOnly)
{
  struct Case {
    QString name;
    bool safe;
  } cases[] = {
      {"report.txt", true},
      {"sub/dir/report.txt", true},
      {"sub\\dir\\report.txt", true},
      {"..report", true},            // a name that starts with dots is a name
      {"a..b/c..", true},
      {"./a", true},                 // "." stays in the folder
      {"C:x", true},                 // no drive: the colon belongs to the name
      {"ab:/x", true},
      {"", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"a/..", false},
      {"/etc/passwd", false},
      {"\\x", false},
      {"\\\\server\\share\\x", false},
      {"C:/Backup/x.txt", false},
      {"c:\\x", false},
      {"C:", false},
      {":usb:/x", false},            // a volume path
      {"a//b", false},
      {"a/", false},
      {"a\\", false},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
      {QStringLiteral("x/") + QChar(0), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(IsSafeRelativeName(c.name), c.safe);
  }
}

TEST(SafeName, OutsideNamesBecomeOneFileName)
{
  struct Case {
    QString name;
    QString safe;
  } cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"a/b", "a_b"},
      {"..\\..\\etc", ".._.._etc"},
      {"C:photo", "C_photo"},
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"..hidden", "..hidden"},
      {QString::fromUtf8("tab\there\nnew\x7f" "del"), "tab_here_new_del"},
      {QString("nul") + QChar(0) + "x", "nul_x"},
      {QString::fromUtf8("c1\xc2\x85" "x"), "c1_x"},
      {QString::fromUtf8("Fotos \xc3\xa4 2026"), QString::fromUtf8("Fotos \xc3\xa4 2026")},
      {"", ""},
  };
  for (const Case &c : cases) {
    const QString safe = SafeFileName(c.name);
    EXPECT_EQ(safe, c.safe) << c.name.toStdString();
    if (!safe.isEmpty()) {
      EXPECT_TRUE(IsSafeRelativeName(safe)) << safe.toStdString();
      EXPECT_FALSE(safe.contains(u'/') || safe.contains(u'\\'));
    }
  }
}

// File names as the kernel gives them keep every byte through their text; the log shows the
// bytes that are not UTF-8 and the characters that would steer or hide the text as escapes.
TEST(SafeName, NativeNamesKeepTheirBytes)
{
  struct Case {
    QByteArray native;
    const char *readable;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"Fotos \xc3\xa4 2026", "Fotos \xc3\xa4 2026"},
      {"caf\xe9.jpg", "caf\\xe9.jpg"},  // Latin-1 from an old card
      {"\xff\xfe", "\\xff\\xfe"},
      {"a\xc3", "a\\xc3"},                               // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                        // an overlong "/"
      {"\xed\xb3\xbf", "\\xed\\xb3\\xbf"},               // an encoded lone surrogate
      {"\xf0\x9f\x93\xb7 cam", "\xf0\x9f\x93\xb7 cam"},  // beyond 16 bits
      {"tab\there", "tab\\x09here"},
      {"\xe2\x80\xae"
       "gnp.exe",
       "\\u202egnp.exe"},  // right-to-left override
      {"new\nline", "new\\x0aline"},
      {"a\\x0a", "a\\\\x0a"},   // a backslash in the name itself
      {"\xc2\x85", "\\u0085"},  // a control beyond ASCII, apart from the byte 0x85
      {"\x85", "\\x85"},
      {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth"},
      {"mid\xef\xbb\xbf"
       "bom",
       "mid\\ufeffbom"},
      {"\xef\xbb\xbf"
       "lead",
       "\\ufefflead"},  // a leading byte-order mark is part of the name
      {"\xe9\xef\xbb\xbf", "\\xe9\\ufeff"},
      {"\xe2\x80\xa8", "\\u2028"},                // line separator
      {"tag\xf3\xa0\x80\x81", "tag\\U000e0001"},  // a format character beyond 16 bits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.native.toStdString());
    const QString name = NameFromNative(c.native);
    EXPECT_EQ(NativeFileName(name), c.native);
    EXPECT_EQ(ReadableName(name), QString::fromUtf8(c.readable));
  }
  // Different bytes stay different names, and different names read differently.
  EXPECT_NE(NameFromNative("a\xfe"), NameFromNative("a\xff"));
  const QByteArray distinct[] = {"a\n",       "a\\x0a",   "a\\n",  "a\x85",
                                 "a\xc2\x85", "a\\u0085", "a\\x85"};
  QSet<QString> seen;
  for (const QByteArray &native : distinct)
    seen.insert(ReadableName(NameFromNative(native)));
  EXPECT_EQ(seen.size(), qsizetype(std::size(distinct)));
}

// Any text of a settings file reads back exactly, and what was written plainly before reads as
// before: only the exact written form of a text that needs it is decoded.
TEST(SafeName, TextOnAnIniLineReadsBackExactly)
{
  const struct {
    QByteArray Native;   // the text, as the bytes of a file name
    const char *Stored;  // how it is written
  } cases[] = {
      {"/tmp/plain", "/tmp/plain"},
      {"", ""},
      {"a b", "a b"},
      {"/tmp/c\x01"
       "d",
       "%//tmp/c%01d"},
      {"/tmp/nl\nfolder", "%//tmp/nl%0Afolder"},
      {"/home/m\xfcller/.config", "%//home/m%FCller/.config"},
      {"caf\xe9", "%/caf%E9"},
      {" lead", "%/%20lead"},
      // Paths as a user writes them, "%XX" in a real name included, are written as they stand.
      {"/data/ctrl/caf%E9.buj", "/data/ctrl/caf%E9.buj"},
      {"/caf%E9", "/caf%E9"},
      {"/100%", "/100%"},
      {"/a%41", "/a%41"},
      {"%/x", "%/x"},  // decodes to "x", which is not written so
      // Plain text that would read as an escaped form, the older one included.
      {"%/caf%E9", "%/%25/caf%25E9"},
      {"/c%01d", "%//c%2501d"},
      {"//tmp/c%01d", "%///tmp/c%2501d"},
      {"//tmp/caf%E9", "%///tmp/caf%25E9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Native.toStdString());
    const QString text = NameFromNative(c.Native);
    EXPECT_EQ(TextToIniLine(text), QString::fromLatin1(c.Stored));
    EXPECT_EQ(NativeFileName(TextFromIniLine(TextToIniLine(text))), c.Native);
  }
}

// What older versions wrote ("/" and the bytes) still reads as that text where the value cannot
// be a path as a user writes it; where it can, it is that path.
TEST(SafeName, OlderEscapedSettingsTextReadsWhereNoPathCanMeanIt)
{
  const struct {
    const char *Stored;
    QByteArray Native;  // the text read, as the bytes of a file name
  } cases[] = {
      {"//home/m%FCller/.config", "/home/m\xfcller/.config"},
      {"//tmp/nl%0Afolder", "/tmp/nl\nfolder"},
      {"/a%0Ab", "a\nb"},
      {"/data/ctrl/caf%E9.buj", "/data/ctrl/caf%E9.buj"},
      {"/caf%E9", "/caf%E9"},
      {"//data/plain", "//data/plain"},
      {"//data/a%20b", "//data/a%20b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(NativeFileName(TextFromIniLine(QString::fromLatin1(c.Stored))), c.Native);
  }
}

// Lone U+DC80..U+DCFF that spell valid UTF-8 (as a UTF-16 file may hold them) name the bytes
// they stand for, and come back as the characters those bytes spell.
TEST(SafeName, EscapedBytesThatSpellUtf8ReadAsTheirCharacters)
{
  const QString units = QString(QChar(0xDCC3)) + QChar(0xDCA4);
  const QString mixed = QStringLiteral("/x/") + units + QChar(0xDCFF);
  // Beginning as the escaped form does, with characters that no escaped form holds.
  const QString slashes = QStringLiteral("//\u2a68A=") + units;
  for (const QString &text : {units, mixed, slashes}) {
    const QByteArray native = NativeFileName(text);
    EXPECT_EQ(NativeFileName(TextFromIniLine(TextToIniLine(text))), native);
    EXPECT_EQ(NativeFileName(RelativeNameFromIni(RelativeNameToIni(text))), native);
    EXPECT_EQ(NativeFileName(TextFromIniLine(text)), native);
  }
  EXPECT_EQ(TextToIniLine(units), QStringLiteral("\u00e4"));
  EXPECT_EQ(TextFromIniLine(units), QStringLiteral("\u00e4"));
  EXPECT_EQ(RelativeNameToIni(units), QStringLiteral("\u00e4"));
  EXPECT_EQ(TextToIniLine(mixed), QStringLiteral("%//x/%C3%A4%FF"));
}
