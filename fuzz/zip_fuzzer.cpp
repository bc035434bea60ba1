// Zip archives: the directory (with zip64 records, encrypted names and segments), the members
// extracted into memory and below a destination folder, and the single-member restore worker.
//
// Input: a control byte, then the archive. Bit 0 of the control byte splits the archive into a
// first segment (in.z01) and the last one (in.zip) at the position given by the next two bytes.
#include "fuzz/fuzz_support.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "engine/workers/readthreads.h"
#include "engine/workers/zipextract.h"
#include "engine/workers/zipread.h"

#include <exception>

namespace {

constexpr int kMaxMembers = 16;
constexpr int64_t kMaxMemberBytes = 8 << 20;

void ReadArchive(const QString &Path)
{
  try {
    TZipRead zip(Path, TArchivePassword(QByteArrayLiteral("fuzz")), 65536);
    zip.ReadDirectory();
    const int count = std::min(zip.Directory().Count(), kMaxMembers);
    for (int i = 0; i < count; ++i) {
      try {
        TMemoryStream memory;
        TBoundedSink sink(memory, kMaxMemberBytes);
        zip.ExtractToStream(i, sink);
      } catch (const std::exception &) {
      }
      try {
        ExtractZipMember(zip, i, fuzz::ScratchDir() + QStringLiteral("out"));
      } catch (const std::exception &) {
      }
    }
  } catch (const std::exception &) {
  }
}

void RestoreSingleMember(const QString &Path)
{
  TEncryption encryption(TArchivePassword(QByteArrayLiteral("fuzz")), 65536);
  TUnZipThread worker(Path, fuzz::ScratchDir() + QStringLiteral("single/restored"), &encryption,
                      65536);
  worker.SetOverwrite(true);
  fuzz::RunWorker(worker);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  if (Size < 1)
    return 0;
  fuzz::ClearScratch();
  const uint8_t control = Data[0];
  ++Data;
  --Size;
  if ((control & 1) && Size >= 2) {
    const size_t split = std::min<size_t>(size_t(Data[0]) | size_t(Data[1]) << 8, Size - 2);
    fuzz::WriteInput(QStringLiteral("in.z01"), Data + 2, split);
    fuzz::WriteInput(QStringLiteral("in.zip"), Data + 2 + split, Size - 2 - split);
  } else {
    fuzz::WriteInput(QStringLiteral("in.zip"), Data, Size);
  }
  const QString path = fuzz::ScratchDir() + QStringLiteral("in.zip");
  ReadArchive(path);
  RestoreSingleMember(path);
  return 0;
}
