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

TEST(WinError, TextsForKnownCodesAndWin32Hresults)
{
  EXPECT_EQ(WinErrorText(5), "Access is denied.");
  EXPECT_EQ(WinErrorText(0x80070005u), "Access is denied.");
  EXPECT_FALSE(WinErrorText(2).isEmpty());
  EXPECT_TRUE(WinErrorText(0x12345678u).isEmpty());
  EXPECT_TRUE(WinErrorText(0x80040005u).isEmpty());  // not the Win32 facility
}
