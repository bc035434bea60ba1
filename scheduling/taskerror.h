// The error the task service objects raise: a result code (an HRESULT of the task service)
// and its text.
#pragma once

#include "core/exceptions.h"

#include <cstdint>

// Result codes of the task service that this layer gives.
enum : uint32_t {
  SCHED_E_SERVICE_NOT_RUNNING = 0x80041315,
  SCHED_E_MALFORMEDXML = 0x8004131A,
  SCHED_E_INVALIDVALUE = 0x80041318,
  SCHED_E_TASK_NOT_RUNNING = 0x8004130B,
  SCHED_E_ALREADY_RUNNING = 0x8004131F,  // the task's instance policy refused a new instance
  SCHED_E_UNSUPPORTED_ACCOUNT_OPTION = 0x80041314,
  SCHED_E_TASK_DISABLED = 0x80041326,
  HRESULT_NOT_FOUND = 0x80070002,     // the task or folder does not exist
  HRESULT_INVALID_NAME = 0x8007007B,  // a task or folder name that cannot be one
  HRESULT_ALREADY_EXISTS = 0x800700B7,
  HRESULT_NOT_SUPPORTED = 0x80070032,
  HRESULT_ACCESS_DENIED = 0x80070005,
  HRESULT_DIR_NOT_EMPTY = 0x80070091,
  HRESULT_FILE_TOO_LARGE = 0x800700DF,  // a task definition beyond MaxTaskFileSize
  HRESULT_NOT_A_FILE = 0x8007006E,      // something else than a regular file at a task's name
  HRESULT_DISK_FULL = 0x80070070,
  HRESULT_OPERATION_ABORTED = 0x800703E3,  // a stop signal ended the wait for the store's lock
  HRESULT_FAIL = 0x80004005,
  WINVER_TOO_OLD = 0xA0001322,  // the programs' own code for a too old system
  RPC_E_TOO_LATE = 0x80010119,
};

class ETaskServiceError : public Exception {
 public:
  ETaskServiceError(uint32_t HResult, const QString &Message)
      : Exception(Message), FHResult(HResult)
  {
  }
  uint32_t HResult() const noexcept { return FHResult; }

 private:
  uint32_t FHResult;
};
