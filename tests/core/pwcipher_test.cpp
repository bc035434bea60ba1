#include "core/codepage.h"
#include "core/pwcipher.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>


#include <random>
#include <vector>

namespace {

const QByteArray Key("uoEz&qOCpos");

// base64.a85encode of each block, by the python on the system; empty when it cannot run.
QStringList PythonAscii85(const std::vector<QByteArray> &blocks)
{
  QByteArray input;
  for (const QByteArray &b : blocks)
    input += (b.isEmpty() ? QByteArray("-") : b.toHex()) + '\n';
  const ToolResult r = RunAesPeer({QStringLiteral("a85")}, input);
  if (!r.Ok())
    return {};
  return QString::fromLatin1(r.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(PwCipher, Ascii85MatchesPythonAndReadsBack)
{
  std::mt19937 gen(11);
  std::vector<QByteArray> blocks;
  for (int n = 0; n <= 13; ++n) {
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
      c = char(gen());
    blocks.push_back(b);
  }
  blocks.push_back(QByteArray(8, '\0'));                               // "zz"
  blocks.push_back(QByteArray("\0\0\0\0\1", 5));                         // "z" and a short group
  blocks.push_back(QByteArray("\0\0\0", 3));                             // a short zero group is no "z"
  blocks.push_back(QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0\xFF", 9));        // largest group "s8W-!"
  const QStringList expected = PythonAscii85(blocks);
  if (expected.isEmpty())
    QY_MISSING_PEER("/usr/bin/python3 is not usable");
  // The empty block gives an empty line, which the split drops.
  int line = 0;
  for (const QByteArray &b : blocks) {
    SCOPED_TRACE(b.toHex().toStdString());
    const QByteArray ours = BytesToAscii85(b);
    if (!b.isEmpty())
      EXPECT_EQ(QString::fromLatin1(ours), expected[line++]);
    else
      EXPECT_TRUE(ours.isEmpty());
    EXPECT_EQ(Ascii85ToBytes(ours), b);
  }
  EXPECT_EQ(BytesToAscii85(QByteArray(8, '\0')), "zz");
  EXPECT_EQ(BytesToAscii85("\xFF\xFF\xFF\xFF"), "s8W-!");
  // Reading without complaint: a lone last digit gives nothing, an overflowing group wrong bytes.
  EXPECT_EQ(Ascii85ToBytes("z!"), QByteArray(4, '\0'));
  EXPECT_EQ(Ascii85ToBytes("uuuuu").size(), 4);
}

TEST(PwCipher, HexForms)
{
  EXPECT_EQ(BytesToHex("\x01\xAB\xff"), "01ABFF");
  struct Case {
    const char *text;
    QByteArray bytes;
  } cases[] = {
      {"01ABff", QByteArray("\x01\xAB\xFF")},
      {"0G41", QByteArray("\0A", 2)},  // an invalid pair is a zero byte
      {"414", QByteArray("A\x04")},    // a single last digit is read by itself
      {"41Z", QByteArray("A\0", 2)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
}

TEST(PwCipher, PlainBlockPrefixes)
{
  // With an empty key the plain block is written as it is.
  EXPECT_EQ(EncryptText("", "abc", 3, true), "24616263");
  EXPECT_EQ(EncryptText("", "abc", 0, true), "616263");
  EXPECT_EQ(EncryptText("", "", 3, true), "");
  const QByteArray text(300, 'q');
  struct Case {
    int length;
    QByteArray prefix;
  } cases[] = {
      {1, "\x22"}, {222, "\xFF"}, {223, QByteArray("\x00\xDF", 2)}, {8191, "\x1F\xFF"}, {9000, "\x1F\xFF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    const QByteArray hex = EncryptText("", text, c.length, true);
    EXPECT_EQ(HexToBytes(hex).left(c.prefix.size()), c.prefix);
    EXPECT_EQ(DecryptText("", hex, true), text.left(std::min(c.length, 8191)));
    EXPECT_EQ(DecryptText(Key, EncryptText(Key, text, c.length, false), false), text.left(std::min(c.length, 8191)));
  }
  // Lengths read from the data are clamped to what the data hold.
  EXPECT_EQ(DecryptText("", "FF41", true), "A");
  EXPECT_EQ(DecryptText("", "1F", true), "");
  EXPECT_EQ(DecryptText("", "1FFF4142", true), "AB");
  EXPECT_EQ(DecryptText("", "21", true), "");
}

TEST(PwCipher, PaddedPasswordsRoundTrip)
{
  struct Case {
    int length;
    int paddingChars;
  } cases[] = {{1, 62}, {62, 1}, {63, 0}, {64, 0}, {70, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    const QByteArray pwd = QByteArray(c.length, 'p');
    const int kept = std::min(c.length, 64);
    // The plain block: prefix, the password cut to 64, random "!".."`".
    const QByteArray block = HexToBytes(EncryptTextPadded("", pwd, 64, true));
    ASSERT_EQ(block.size(), 1 + kept + c.paddingChars);
    EXPECT_EQ(uint8_t(block[0]), kept + 33);
    EXPECT_EQ(block.mid(1, kept), pwd.left(kept));
    for (char ch : block.mid(1 + kept))
      EXPECT_TRUE(ch >= '!' && ch <= '`') << int(ch);

    const QByteArray stored = EncryptTextPadded(Key, pwd, 64, false);
    EXPECT_EQ(HexToBytes(EncryptTextPadded(Key, pwd, 64, true)).size(), block.size() + 20);
    EXPECT_EQ(Ascii85ToBytes(stored).size(), block.size() + 20);
    EXPECT_EQ(DecryptTextChecked(Key, stored, false), pwd.left(kept));
    EXPECT_EQ(DecryptTextChecked("another key", stored, false), "");
  }
  EXPECT_EQ(EncryptTextPadded(Key, "", 64, false), "");
  EXPECT_EQ(DecryptTextChecked(Key, "", false), "");
  // A short password gives an 84-byte block, 105 Ascii85 characters unless a group became "z".
  EXPECT_EQ(HexToBytes(EncryptTextPadded(Key, "pw", 64, true)).size(), 84);
  // Padding is fresh for every call, even within one clock tick, and so is the salt.
  EXPECT_NE(EncryptTextPadded("", "a", 64, true), EncryptTextPadded("", "a", 64, true));
  EXPECT_NE(EncryptTextPadded(Key, "a", 64, false), EncryptTextPadded(Key, "a", 64, false));
}

TEST(PwCipher, DamagedTextsGiveEmptyPasswords)
{
  const QByteArray stored = EncryptTextPadded(Key, "secret", 64, false);
  std::vector<QByteArray> bad;
  for (qsizetype at : {qsizetype(0), qsizetype(12), stored.size() / 2, stored.size() - 1}) {
    QByteArray b = stored;
    b[at] = b[at] == '!' ? '"' : '!';
    bad.push_back(b);
  }
  bad.push_back(stored.left(stored.size() - 1));
  bad.push_back(stored.left(20));
  bad.push_back(stored + "!!");
  bad.push_back("not a stored password at all ~~~ \x01\xFF");
  bad.push_back("z");
  bad.push_back("!");
  for (const QByteArray &b : bad) {
    EXPECT_EQ(DecryptTextChecked(Key, b, false), "") << b.constData();
    EXPECT_EQ(DecryptText(Key, b, true), "") << b.constData();
  }
}

TEST(PwCipher, ProgramKey)
{
  EXPECT_EQ(DescrambleText(BuiltInScrambledKey), Key);
  EXPECT_EQ(DescrambleText(""), "");
  EXPECT_EQ(DescrambleText("5E5D9AE03F9B9ACC"), "abc");
  EXPECT_EQ(DescrambleText("5e5d9ae03f9b9acc7"), "abc");  // lower case; a last single digit is ignored
  EXPECT_EQ(DescrambleText("C551857E246A81599ACA"), "xyzw");  // the count says 200: clamped

  // A password stored by an earlier build under the built-in key still reads back.
  const QByteArray stored =
      R"A85(Z7^TJc8Z9X8pgs"H%$E,igV3I?bBtCFSbea?73tF\'F+(/3VPej96A:X>=2"Uqd0s+^VB9PbM`^(O4`:CP=5Y[PI>sMfVIiQm-2I<iFJS)A85";
  TempHome home;
  EXPECT_EQ(ProgramCipherKey(), Key);
  EXPECT_EQ(AnsiToString(DecryptTextChecked(ProgramCipherKey(), stored, false)), QString::fromUtf8("Mail-Passwort ß€"));

  // The setting replaces the key; old texts then read back as empty passwords.
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\QuilloryCompanions",
                                     "PasswordCipherKey", QString::fromUtf8("Schlüssel")),
            0u);
  EXPECT_EQ(ProgramCipherKey(), StringToAnsi(QString::fromUtf8("Schlüssel")));
  EXPECT_EQ(DecryptTextChecked(ProgramCipherKey(), stored, false), "");
  platform::RegWriteString(platform::RegRoot::CurrentUser, "Software\\QuilloryCompanions", "PasswordCipherKey", "");
  EXPECT_EQ(ProgramCipherKey(), Key);
}
