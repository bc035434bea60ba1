// The AES key mode the programs choose for a password.
#pragma once

#include <QByteArray>

// The AES key mode for a password by its length: 0 for an empty one, 3 (AES-256) for more than
// 15 bytes, else 1 (AES-128).
int GetKeyMode(const QByteArray &Password);
