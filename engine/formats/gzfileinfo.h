// What a restore learns about a single compressed file (gzip, encrypted single file, or a zip
// archive of the writers) before it reads the data.
#pragma once

#include <QString>

#include <cstdint>

// Information about a single compressed file, shared by the gzip and zip readers.
struct TGzFileInfo {
  QString Filename;
  uint32_t UnixTime = 0;   // seconds since 1970, UTC
  uint16_t Attr = 0;       // file attributes
  int64_t Count = 0;       // number of members
  int64_t CSize = 0;
  int64_t USize = 0;
  bool Encrypted = false;
  int32_t EncMode = 0;     // key mode
};
