// Enumerating the named data streams of a file (the "user." extended attributes) one at a time,
// as the restore program walks them.
#pragma once

#include "core/winutils.h"  // TStreamFindHandle

#include <QString>

#include <cstdint>

// One named data stream found (core/winutils.h: the "user." extended attributes).
struct TWin32FindStream {
  TStreamFindHandle FindHandle;  // the search; nullptr when none is open
  int64_t Size = 0;              // size of the current stream in bytes
  QString Name;                  // ":NAME:$DATA", at most 296 characters
};
// Starts the enumeration of FileName's streams: Size 0 and Name empty first; 0 with the first
// stream, or the Windows error (FindHandle nullptr). The caller closes the search with
// FindStreamClose(Data.FindHandle).
uint32_t FindFirstFileStream(const QString &FileName, TWin32FindStream &Data);
// The next stream: 0, or the Windows error (ERROR_HANDLE_EOF (38) after the last one).
uint32_t FindNextFileStream(TWin32FindStream &Data);
