/*
 * Pins GetKeyMode to the password length: 0 when empty, 1 at 5 and 15 characters, 3 at 16.
 */
#include "core/keymode.h"

#include <gtest/gtest.h>

TEST(KeyMode, FollowsThePasswordLength)
{
  EXPECT_EQ(GetKeyMode(""), 0);
  EXPECT_EQ(GetKeyMode("short"), 1);
  EXPECT_EQ(GetKeyMode("123456789012345"), 1);
  EXPECT_EQ(GetKeyMode("1234567890123456"), 3);
}
