/*
 * Builds the result code for objects that are no file, turns device results into text, and
 * assembles the backends in order: the folder devices taken from the environment first, then
 * libmtp. NotAFileResult stores the file-kind bits in the low half of a fixed code, and
 * DeviceResultMessage recognizes that code by its high half.
 */
#include "devices/backend.h"
#include "devices/folderdevice.h"
#include "devices/mtpdevice.h"

#include "core/format.h"
#include "engine/formats/filekinds.h"

#include <sys/stat.h>

namespace {

// Customer-defined (bit 29) failures of this layer; the low 16 bits hold the S_IFMT bits.
constexpr uint32_t NotAFileBase = 0xA0510000u;

}  // namespace

// Mode is masked to its S_IFMT bits, so permission bits never reach the code.
HRESULT NotAFileResult(unsigned Mode) { return HRESULT(NotAFileBase | (Mode & S_IFMT)); }

QString DeviceResultMessage(HRESULT Code)
{
  // The high 16 bits identify this layer's code; when NotAFileText has no words for the kind, the
  // system message is used instead.
  if ((uint32_t(Code) & 0xFFFF0000u) == NotAFileBase)
    if (const QString text = NotAFileText(mode_t(uint32_t(Code) & S_IFMT)); !text.isEmpty())
      return text;
  return SystemErrorMessage(uint32_t(Code));
}

std::vector<std::shared_ptr<DeviceBackend>> AllDeviceBackends()
{
  std::vector<std::shared_ptr<DeviceBackend>> backends;
  // The folder backend comes first in the list, ahead of libmtp.
  backends.push_back(
      std::make_shared<FolderDeviceBackend>(FolderDeviceBackend::RootsFromEnvironment()));
  backends.push_back(std::make_shared<MtpDeviceBackend>());
  return backends;
}
