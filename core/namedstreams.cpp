/*
 * Wraps the platform stream search: FindFirstFileStream opens it and FindNextFileStream advances
 * it, both copying the found size and name (cut to 296 characters) into Data.
 */
#include "core/namedstreams.h"

#include "platform/winerror.h"

namespace {

constexpr int MaxStreamNameLength = 296;

void TakeStreamData(TWin32FindStream &Data, const TStreamFindData &Found)
{
  Data.Size = Found.StreamSize;
  Data.Name = Found.StreamName.left(MaxStreamNameLength);
}

}  // namespace

uint32_t FindFirstFileStream(const QString &FileName, TWin32FindStream &Data)
{
  Data.Size = 0;
  Data.Name.clear();
  TStreamFindData found;
  uint32_t error = 0;
  Data.FindHandle = FindFirstStream(FileName, found, error);
  // A null handle always returns nonzero: when no error code came back, ERROR_INVALID_HANDLE
  // stands in.
  if (!Data.FindHandle)
    return error != 0 ? error : uint32_t(platform::ERROR_INVALID_HANDLE);
  TakeStreamData(Data, found);
  return 0;
}

uint32_t FindNextFileStream(TWin32FindStream &Data)
{
  TStreamFindData found;
  const uint32_t error = FindNextStream(Data.FindHandle, found);
  // On error Data keeps the previous stream's size and name.
  if (error != 0)
    return error;
  TakeStreamData(Data, found);
  return 0;
}
