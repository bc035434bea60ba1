#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace platform;

TEST(WinError, ErrnoMapsToTheWindowsNumbersTheProgramsTest)
{
  const struct {
    int err;
    uint32_t code;
  } cases[] = {
      {0, ERROR_SUCCESS},           {ENOENT, 2},   {ENOTDIR, 3},   {EACCES, 5},
      {EPERM, 5},                   {EBUSY, 32},   {EEXIST, 80},   {ENOSPC, 112},
      {EDQUOT, 112},                {ENOSYS, 120}, {ENOTEMPTY, 145}, {ENAMETOOLONG, 206},
      {EIO, ERROR_IO_DEVICE},       {EROFS, 19},   {EXDEV, 17},    {EINVAL, 87},
      {EHWPOISON, ERROR_GEN_FAILURE},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ErrnoToWinError(c.err), c.code) << "errno " << c.err;
}

// A number reads as the errno it stands for, in the C library's words; numbers no errno stands
// for keep a text of their own.
TEST(WinError, TextsInTheCLibrarysWords)
{
  const struct {
    uint32_t Code;
    int Err;
    const char *Text;
  } cases[] = {
      {ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
      {0x80070005u, EACCES, "Permission denied"},
      {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
      {ERROR_ALREADY_EXISTS, EEXIST, "File exists"},
      {ERROR_INVALID_PARAMETER, EINVAL, "Invalid argument"},
      {ERROR_NOT_SUPPORTED, ENOTSUP, "Operation not supported"},
      {ERROR_INVALID_DATA, 0, "The data is invalid."},
      {ERROR_SUCCESS, 0, "The operation completed successfully."},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(WinErrorToErrno(c.Code), c.Err) << c.Code;
    EXPECT_EQ(WinErrorText(c.Code), c.Text) << c.Code;
  }
  EXPECT_TRUE(WinErrorText(0x12345678u).isEmpty());
  EXPECT_TRUE(WinErrorText(0x80040005u).isEmpty());  // not the Win32 facility
}

// Every number an errno stands for reads back as an errno (one table serves both directions), so
// no failure the system reports is shown without its reason.
TEST(WinError, EveryMappedNumberReadsBackAsAnErrno)
{
  for (int err = 1; err < 134; ++err) {
    const uint32_t code = ErrnoToWinError(err);
    if (code == ERROR_GEN_FAILURE)
      continue;
    EXPECT_NE(WinErrorToErrno(code), 0) << err;
    EXPECT_FALSE(WinErrorText(code).isEmpty()) << err;
  }
}
