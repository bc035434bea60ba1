// Windows error numbers, the currency of errors across the programs, and their mapping from errno.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// The Windows error numbers the programs test or report.
enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_INVALID_DRIVE = 15,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_CRC = 23,
  ERROR_SEEK = 25,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_BAD_NETPATH = 53,
  ERROR_NETWORK_ACCESS_DENIED = 65,
  ERROR_BAD_NET_NAME = 67,
  ERROR_FILE_EXISTS = 80,
  ERROR_CANNOT_MAKE = 82,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_OPEN_FAILED = 110,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_CALL_NOT_IMPLEMENTED = 120,
  ERROR_SEM_TIMEOUT = 121,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_FILE_TOO_LARGE = 223,
  ERROR_WAIT_TIMEOUT = 258,
  ERROR_DIRECTORY = 267,
  ERROR_NOACCESS = 998,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_IO_DEVICE = 1117,
  ERROR_NO_UNICODE_TRANSLATION = 1113,
  ERROR_CANCELLED = 1223,
  ERROR_NO_SUCH_LOGON_SESSION = 1312,
  ERROR_PRIVILEGE_NOT_HELD = 1314,
  ERROR_LOGON_FAILURE = 1326,
  ERROR_FILE_CORRUPT = 1392,
  ERROR_NO_SYSTEM_RESOURCES = 1450,
  ERROR_TIMEOUT = 1460,
  ERROR_INVALID_TIME = 1901,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// The Windows error number that stands for an errno value (0 gives ERROR_SUCCESS; an errno
// without a counterpart gives ERROR_GEN_FAILURE). Both directions go through one table.
uint32_t ErrnoToWinError(int err);

// ErrnoToWinError of the calling thread's errno.
uint32_t LastWinError();

// The errno that a Windows error number stands for (the first of the table's rows for it), or
// 0 when none does. HRESULTs of the Win32 facility (0x8007xxxx) stand for their low 16 bits.
int WinErrorToErrno(uint32_t code);

// The English text of a Windows error number, in a Linux user's words: the meaning of its errno
// as the C library words it, else a text of its own; empty text when the number has none.
// HRESULTs of the Win32 facility (0x8007xxxx) give the text of their low 16 bits.
QString WinErrorText(uint32_t code);

}  // namespace platform
