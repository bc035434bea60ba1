#include "platform/winerror.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

// The one table between errno values and Windows error numbers. An errno stands for the number
// of its first row; a number reads as the errno of its first row (its meaning in a Linux user's
// words), so the rows of a number begin with the errno whose text fits it best.
struct TErrnoCode {
  int Errno;
  uint32_t Code;
};
constexpr TErrnoCode ErrnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENODEV, ERROR_INVALID_DRIVE},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ENXIO, ERROR_NOT_READY},
    {ESPIPE, ERROR_SEEK},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {EHOSTUNREACH, ERROR_BAD_NETPATH},
    {ENETUNREACH, ERROR_BAD_NETPATH},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EOVERFLOW, ERROR_FILE_TOO_LARGE},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EFAULT, ERROR_NOACCESS},
    {EINTR, ERROR_OPERATION_ABORTED},
    {EIO, ERROR_IO_DEVICE},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {ECANCELED, ERROR_CANCELLED},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EUCLEAN, ERROR_FILE_CORRUPT},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    // Numbers the programs set themselves, read as the errno that says the same.
    {ENOSYS, ERROR_INVALID_FUNCTION},
    {ENOMEM, ERROR_OUTOFMEMORY},
    {EIO, ERROR_CRC},
    {EIO, ERROR_WRITE_FAULT},
    {EIO, ERROR_READ_FAULT},
    {ENOSPC, ERROR_HANDLE_DISK_FULL},
    {EACCES, ERROR_NETWORK_ACCESS_DENIED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENAMETOOLONG, ERROR_BUFFER_OVERFLOW},
    {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    {ETIMEDOUT, ERROR_WAIT_TIMEOUT},
    {EBUSY, ERROR_BUSY},
    {ENOTDIR, ERROR_DIRECTORY},
    {EPERM, ERROR_PRIVILEGE_NOT_HELD},
    {EAGAIN, ERROR_NO_SYSTEM_RESOURCES},
};

}  // namespace

uint32_t ErrnoToWinError(int err)
{
  if (err == 0)
    return ERROR_SUCCESS;
  for (const TErrnoCode &row : ErrnoCodes)
    if (row.Errno == err)
      return row.Code;
  return ERROR_GEN_FAILURE;
}

int WinErrorToErrno(uint32_t code)
{
  if ((code & 0xFFFF0000u) == 0x80070000u)  // HRESULT of the Win32 facility
    code &= 0xFFFFu;
  for (const TErrnoCode &row : ErrnoCodes)
    if (row.Code == code)
      return row.Errno;
  return 0;
}

uint32_t LastWinError()
{
  return ErrnoToWinError(errno);
}

// Marks a text for the message catalogue (as core/translation.h does); core translates it.
#define N_(s) s

QString WinErrorText(uint32_t code)
{
  if (const int err = WinErrorToErrno(code))
    return QString::fromUtf8(strerrordesc_np(err));
  // The numbers that no errno stands for.
  static const std::unordered_map<uint32_t, const char *> texts = {
      {ERROR_SUCCESS, N_("The operation completed successfully.")},
      {ERROR_INVALID_DATA, N_("The data is invalid.")},
      {ERROR_NO_MORE_FILES, N_("There are no more files.")},
      {ERROR_GEN_FAILURE, N_("The operation failed.")},
      {ERROR_HANDLE_EOF, N_("Reached the end of the file.")},
      {ERROR_BAD_NET_NAME, N_("The network name cannot be found.")},
      {ERROR_CANNOT_MAKE, N_("The folder or file cannot be created.")},
      {ERROR_INVALID_TIME, N_("The file system did not keep the time it was given.")},
      {ERROR_OPEN_FAILED, N_("The device or file cannot be opened.")},
      {ERROR_INSUFFICIENT_BUFFER, N_("The data area passed to a system call is too small.")},
      {ERROR_INVALID_NAME, N_("The file name, folder name or volume label is not valid.")},
      {ERROR_MOD_NOT_FOUND, N_("The library cannot be found.")},
      {ERROR_PROC_NOT_FOUND, N_("The function cannot be found in its library.")},
      {ERROR_BAD_PATHNAME, N_("The path is not valid.")},
      {ERROR_NO_SUCH_LOGON_SESSION, N_("The login session does not exist.")},
      {ERROR_LOGON_FAILURE, N_("The user name or password is incorrect.")},
  };
  uint32_t key = code;
  if ((code & 0xFFFF0000u) == 0x80070000u)  // HRESULT of the Win32 facility
    key = code & 0xFFFFu;
  auto it = texts.find(key);
  return it == texts.end() ? QString() : QString::fromLatin1(it->second);
}

}  // namespace platform
