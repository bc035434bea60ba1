// One member of a zip archive as its local header describes it, and whether the engine can
// read it.
#pragma once

#include "core/stream.h"
#include "engine/formats/zip/zipnames.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// What a local header yields.
struct TZipFileInfo {
  QString Filename;        // decoded, folders separated by "/" (the drive is kept)
  uint16_t Flag = 0;       // general-purpose bit flag
  uint16_t Method = 0;     // 0 stored, 8 deflated, 99 AES
  uint32_t TimeStamp = 0;  // DOS time (low word) and date (high word)
  uint32_t Crc = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  int32_t KeyMode = 0;     // AES strength byte of extra field 0x9901, 0 without
  uint16_t AesMethod = 0;  // actual compression method of extra field 0x9901 (0 stored,
                           // 8 deflated), 0 without
  bool HasAesField = false;  // an extra field 0x9901 was read
  uint16_t AesVersion = 0; // its vendor version: 1 (AE-1, the CRC is stored) or 2
  QByteArray RawName;      // the stored name bytes
};

// Reads a local header at the stream's position and leaves the stream at the first data byte.
// Sizes from the zip64 field 0x0001 where the 32-bit fields hold 0xFFFFFFFF, KeyMode and AesMethod
// from an AES field 0x9901. The name is decoded as a record made by Host would be (the high byte of
// the directory entry's "version made by"; a local header does not tell). False when the
// signature is not 0x04034b50 or the header is cut short or unreadable (never raises).
bool ReadZipLocalHeader(TStream &Stream, TZipFileInfo &Info, int Host = ZipHostUnknown);

// Why a member with these fields cannot be read: empty when it can (stored or deflated, plain or
// WinZip AES with a stored or deflated actual method); else a text that names the encryption
// ("Traditional zip encryption is not supported", "PKWARE strong encryption is not supported")
// or the method ("Compression method Deflate64 (9) is not supported").
QString ZipMemberUnsupportedText(uint16_t Flag, uint16_t Method, bool HasAesField,
                                 uint16_t AesMethod);
