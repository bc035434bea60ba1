// Zip fixtures with encrypted member names: the extra field 0x9909 that holds a member's real
// name, its length in front, enciphered with the password (AES-256 in the WinZip layout).
#pragma once

#include "core/crypt.h"
#include "core/stream.h"

#include <QByteArray>

#include <gtest/gtest.h>

// The extra field 0x9909 for Name under Password.
inline QByteArray EncryptedNameExtra(const QByteArray &Name, const QByteArray &Password)
{
  QByteArray plain;
  plain.append(char(Name.size() & 0xFF)).append(char(Name.size() >> 8)).append(Name);
  TEncryption encryption(Password, 3, 4096);
  TMemoryStream source(plain), dest;
  EXPECT_TRUE(encryption.EncryptStream(source, dest, false));
  const QByteArray data = dest.Data();
  QByteArray extra("\x09\x99", 2);
  extra.append(char(data.size() & 0xFF)).append(char(data.size() >> 8)).append(data);
  return extra;
}
