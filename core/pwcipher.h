// The password cipher of settings and task files. A password is given a length prefix, padded
// with random characters to a fixed length, encrypted with TEncryption under the program key
// and written as Ascii85 (or hexadecimal) text.
//
// This obscures stored passwords; it does not protect them: the program key is part of every
// build, so anyone with the programs can read a stored password back.
//
// All texts are 8-bit (Windows-1252 for user texts: see core/codepage.h). No routine keeps state
// or raises for bad input: an undecipherable stored text gives an empty result.
#pragma once

#include <QByteArray>
#include <QString>

// The scrambled constant from which DescrambleText builds the built-in program key.
extern const char BuiltInScrambledKey[];

// The program key of the password cipher: the registry value "PasswordCipherKey" under
// HKEY_CURRENT_USER\Software\QuilloryCompanions (a text, taken as Windows-1252) when it is set
// and not empty, else DescrambleText(BuiltInScrambledKey). Texts stored under one key read back
// as empty passwords under another.
QByteArray ProgramCipherKey();

// A password as settings and task files store it: Windows-1252 text padded to 64 characters and
// enciphered under ProgramCipherKey as Ascii85; empty for an empty password.
QString EncipherStoredPassword(const QString &Password);
// The password of a stored text; empty for an empty text. Unreadable (when given) is set when a
// stored text gives nothing (another key, a damaged value).
QString DecipherStoredPassword(const QString &Stored, bool *Unreadable = nullptr);

// Builds a key from a scrambled constant of hexadecimal digit pairs (a last single digit is
// ignored): each byte is XORed with the built-in mask, two bytes give one key byte, the first
// key byte is the number of key characters that follow. Empty for an empty constant.
QByteArray DescrambleText(const QByteArray &Scrambled);

// Length prefix, Text, enciphered under Key (plain with an empty Key), as uppercase hex digits
// or Ascii85. Length is the number written in the prefix: 1..222 one byte (Length + 33),
// 223..8191 two bytes, 0 no prefix; larger values are written as 8191, negative ones as 0.
// Empty for an empty Text, and when the encryption fails.
QByteArray EncryptText(const QByteArray &Key, const QByteArray &Text, int Length, bool AsHex);

// Text cut to PadLength and padded with PadLength - n - 1 random characters "!".."`" (n the
// length of the cut text), then EncryptText with n as the prefix length. Empty for an empty
// Text.
QByteArray EncryptTextPadded(const QByteArray &Key, const QByteArray &Text, int PadLength, bool AsHex);

// The text that EncryptText enciphered; empty for an empty Data, a wrong key or a damaged text.
// Every length read from the data is clamped to what the data hold.
QByteArray DecryptText(const QByteArray &Key, const QByteArray &Data, bool AsHex);
// DecryptText; empty at once for an empty Data.
QByteArray DecryptTextChecked(const QByteArray &Key, const QByteArray &Data, bool AsHex);

// The two text forms of bytes. Ascii85: groups of 4 bytes (first byte most significant) as 5
// digits "!".."u", a group of four zero bytes as "z", a last group of n bytes as n + 1 digits; no
// delimiters or line breaks. Reading never fails: "z" gives four zero bytes, a last group of m
// digits (2..4) gives m - 1 bytes, a lone last digit nothing; characters outside the alphabet
// give wrong bytes.
QByteArray BytesToAscii85(const QByteArray &Data);
QByteArray Ascii85ToBytes(const QByteArray &Text);
// Two uppercase hex digits per byte. Reading: an invalid pair gives 0, a single last digit is
// read by itself.
QByteArray BytesToHex(const QByteArray &Data);
QByteArray HexToBytes(const QByteArray &Text);
