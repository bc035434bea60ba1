/*
 * Maps a password to an AES key mode by its byte length.
 */
#include "core/keymode.h"

int GetKeyMode(const QByteArray &Password)
{
  if (Password.isEmpty())
    return 0;
  return Password.size() > 15 ? 3 : 1;
}
