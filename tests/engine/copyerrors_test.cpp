/*
 * Checks how copy error codes become user-facing text and how system error numbers become "System
 * error: ..." lines. As the cases trace, a code keeps a message number in its low byte, a class in
 * the nibble above it and an action in the nibble above that: 0x310B is action 3 (gunzip), class 1
 * (Error) and message 11 (Decryption failed). GetCopyErrorText builds its text from a class
 * prefix, the message, an optional quoted file name, an optional system message and an action
 * suffix. The parameterized suite walks these combinations, and plain tests cover the whole
 * message table, the layout helpers and the errno mapping.
 */
#include "engine/copyerrors.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <map>
#include <ostream>

namespace {

// ---- Composition: code x file name x system message -----------------------------------------

struct TextCase {
  // Full error code. Values with the top bit set are cast from unsigned, as with 0xFFFFFFFF.
  int Code;
  const char *FileName;
  const char *SysMsg;
  // The exact text GetCopyErrorText must return for these three inputs.
  const char *Expected;
};

// Lets gtest print a failing case by its inputs. The code is printed in hex so its class, action
// and message nibbles can be read off. std::dec puts the stream back to decimal for whatever
// follows.
std::ostream &operator<<(std::ostream &Out, const TextCase &Case)
{
  return Out << "code 0x" << std::hex << Case.Code << std::dec << " file \"" << Case.FileName
             << "\" message \"" << Case.SysMsg << "\"";
}

class CopyErrorText : public testing::TestWithParam<TextCase> {};

TEST_P(CopyErrorText, ComposesClassMessageFileAndAction)
{
  const TextCase &c = GetParam();
  // Compared exactly, so an extra space, a missing quote or a missing suffix fails the case.
  EXPECT_EQ(GetCopyErrorText(c.Code, QString::fromUtf8(c.FileName), QString::fromUtf8(c.SysMsg)),
            QString::fromUtf8(c.Expected));
}

// The cases pin down how the parts are joined. A file name follows the message as ': "name"'. A
// system message follows in parentheses only when a file name is there, so 0x4101 with "boom" and
// no name drops it. ' (-> action)' always comes last. Class 0 (0x3008) or an unknown class
// (0x8409) adds no prefix. A message number of 0 or an unknown one prints 'Unknown error code ($'
// plus eight upper-case hex digits, so 0x100 gives $00000100.
INSTANTIATE_TEST_SUITE_P(
    Composition, CopyErrorText,
    testing::Values(
        // Success, cancel and the examples of the code layout.
        TextCase{0, "", "", "The operation completed successfully."},
        TextCase{128, "", "", "Terminated by user"},
        TextCase{0x310B, "", "", "Error - Decryption failed (-> gunzip)"},
        TextCase{0x6080, "", "", "Terminated by user (-> Decrypt)"},
        TextCase{0x1234, "", "", "Warning - Unknown error code ($00001234) (-> Copy)"},
        TextCase{0x20F, "", "", "Warning - Timestamp could not be set"},
        TextCase{0x304, "", "", "Error(2) - Could not read from file"},
        TextCase{0x3008, "", "", "Illegal file header (-> gunzip)"},
        // Every action; unknown class and action bits add nothing.
        TextCase{0x2105, "", "", "Error - Could not write to file (-> gzip)"},
        TextCase{0x4120, "", "", "Error - Illegal zip signature (-> Zip)"},
        TextCase{0x510A, "", "", "Error - Encryption failed (-> Encrypt)"},
        TextCase{0x7128, "", "", "Error - Invalid zip format (-> Unzip)"},
        TextCase{0x8409, "", "", "Corrupt file"},
        TextCase{int(0xFFFFFFFFu), "", "", "Unknown error code ($FFFFFFFF)"},
        // The six compositions.
        TextCase{0x1101, "a b.txt", "System error: Permission denied",
                 "Error - Could not create file: \"a b.txt\" (System error: Permission denied) "
                 "(-> Copy)"},
        TextCase{0x1101, "a b.txt", "", "Error - Could not create file: \"a b.txt\" (-> Copy)"},
        TextCase{0x101, "a b.txt", "boom", "Error - Could not create file: \"a b.txt\" (boom)"},
        TextCase{0x101, "a b.txt", "", "Error - Could not create file: \"a b.txt\""},
        TextCase{0x4101, "", "boom", "Error - Could not create file (-> Zip)"},
        TextCase{0x101, "", "boom", "Error - Could not create file"},
        // Names and messages are shown as they are, format characters included.
        TextCase{0x6102, "100%s %d.txt", "50% (%x)",
                 "Error - Could not open file: \"100%s %d.txt\" (50% (%x)) (-> Decrypt)"},
        // A failure code without message number never reads as success.
        TextCase{0x100, "", "", "Error - Unknown error code ($00000100)"},
        TextCase{0x1200, "f", "", "Warning - Unknown error code ($00001200): \"f\" (-> Copy)"},
        TextCase{0x3000, "", "", "Unknown error code ($00003000) (-> gunzip)"},
        TextCase{0x70000, "", "", "Unknown error code ($00070000)"}),
    PrintedCaseName());

// ---- The message table -----------------------------------------------------------------------

TEST(CopyErrorMessages, EveryNumberHasItsTextOrTheUnknownCodeText)
{
  // Expected text for every message number that has one. Numbers absent here (39, 42 to 127, 129
  // to 255) must give the unknown-code text.
  const std::map<int, const char *> table = {
      {1, "Could not create file"},
      {2, "Could not open file"},
      {3, "Could not close file"},
      {4, "Could not read from file"},
      {5, "Could not write to file"},
      {6, "Attributes could not be set"},
      {7, "Low disk space"},
      {8, "Illegal file header"},
      {9, "Corrupt file"},
      {10, "Encryption failed"},
      {11, "Decryption failed"},
      {12, "Verification failed"},
      {13, "Path too long"},
      {14, "File not found"},
      {15, "Timestamp could not be set"},
      {16, "Error copying document summary"},
      {17, "Timeout error on copying file"},
      {18, "Undefined stream"},
      {19, "Permissions could not be copied"},
      {20, "File already exists"},
      {21, "Size mismatch"},
      {22, "Could not open destination file for verification"},
      {23, "Could not create directory"},
      {24, "Could not read from FTP"},
      {25, "Could not write to FTP"},
      {26, "Could not connect to FTP server"},
      {27, "FTP connection was closed by server"},
      {28, "Could not open FTP data connection"},
      {29, "Timeout error on copying file via FTP"},
      {30, "Different content"},
      {31, "Error creating new zip segment"},
      {32, "Illegal zip signature"},
      {33, "Could not extract file"},
      {34, "Unsupported file format"},
      {35, "Could not rename temporary file"},
      {36, "Error reading next zip segment"},
      {37, "Error copying alternate data streams"},
      {38, "Error deleting file"},
      {40, "Invalid zip format"},
      {41, "Password has characters outside the code page"},
      {128, "Terminated by user"},
  };
  // Runs over the whole low byte, so a gap or an extra entry in the real table shows up as a
  // failure naming its number.
  for (int number = 1; number <= 255; ++number) {
    const auto it = table.find(number);
    // Class Error(2) and action Unzip around the number: the whole code shows in the unknown text.
    const int code = 0x7300 | number;
    // For a missing number such as 39, the code is 0x7327 and the expected text is "Error(2) -
    // Unknown error code ($00007327) (-> Unzip)".
    const QString expected =
        QStringLiteral("Error(2) - ") +
        (it != table.end() ? QString::fromUtf8(it->second)
                           : QStringLiteral("Unknown error code ($%1)")
                                 .arg(QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0')))) +
        QStringLiteral(" (-> Unzip)");
    EXPECT_EQ(GetCopyErrorText(code), expected) << "message number " << number;
  }
}

TEST(CopyErrorMessages, LayoutHelpers)
{
  // MakeErrorCode puts its first argument in the upper 16 bits and only the low 16 bits of the
  // second below it. So (1, 0x12345) keeps 0x2345 under 0x10000, and (0, -1) gives 0xFFFF.
  EXPECT_EQ(MakeErrorCode(7, 5), 0x70005);
  EXPECT_EQ(MakeErrorCode(1, 0x12345), 0x12345);
  EXPECT_EQ(MakeErrorCode(0x8000, 0xFFFF), int(0x8000FFFFu));
  EXPECT_EQ(MakeErrorCode(0, -1), 0xFFFF);
  // CopyErrorMessage returns the low byte, 11 here, whatever class and action bits surround it.
  EXPECT_EQ(CopyErrorMessage(ecError | ceDecryptionFailed | eaGunzip), 11);
  // The constants combine by OR: class 0x300 with message 4, and class 0x200 with message 0x25
  // (37).
  EXPECT_EQ(ecError2 | ceReadFile, 0x304);
  EXPECT_EQ(ecWarning | ceAltStreams, 0x225);
}

// ---- System error texts ----------------------------------------------------------------------

TEST(SystemErrorTexts, FrameTheReasonInTheSystemsWords)
{
  // SystemErrorText takes platform error numbers, not errno values: 5 and 112 are worded as the
  // matching POSIX reasons. A number with no reason, 0xE0001234, is printed in decimal as
  // 3758101044.
  EXPECT_EQ(SystemErrorText(5), QStringLiteral("System error: Permission denied"));
  EXPECT_EQ(SystemErrorText(112), QStringLiteral("System error: No space left on device"));
  // A number without a reason of its own is named, in decimal.
  EXPECT_EQ(SystemErrorText(0xE0001234u), QStringLiteral("System error: Unknown error 3758101044"));

  // LastSystemErrorText reads errno, so errno is set just before each call. ENOSPC must give the
  // same words as platform error 112, which ties the two numbering schemes together.
  errno = ENOENT;
  EXPECT_EQ(LastSystemErrorText(), QStringLiteral("System error: No such file or directory"));
  errno = ENOSPC;
  EXPECT_EQ(LastSystemErrorText(), SystemErrorText(112));
}

}  // namespace
