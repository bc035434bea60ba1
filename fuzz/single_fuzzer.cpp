// Single compressed and encrypted files: the gzip header and member walk, and the restore
// workers of ".gz", ".gze" and ".enc" files.
//
// Input: a control byte, then the file. Bit 0 of the control byte picks the ".enc" restore,
// else the gzip one.
#include "fuzz/fuzz_support.h"

#include "core/crypt.h"
#include "core/stream.h"
#include "engine/formats/encfile.h"
#include "engine/formats/gzipfile.h"
#include "engine/workers/readthreads.h"

#include <exception>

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
  const bool enc = Data[0] & 1;
  const QString path = fuzz::WriteInput(enc ? QStringLiteral("in.enc") : QStringLiteral("in.gz"),
                                        Data + 1, Size - 1);
  const QString target = fuzz::ScratchDir() + QStringLiteral("out/restored");
  TEncryption encryption(TArchivePassword(QByteArrayLiteral("fuzz")), 65536);
  if (enc) {
    try {
      TMemoryStream header(QByteArray(reinterpret_cast<const char *>(Data + 1), qsizetype(Size - 1)));
      uint8_t keyMode = 0;
      TEncFileHeader info;
      ReadEncHeader(header, keyMode, info);
    } catch (const std::exception &) {
    }
    TDecryptThread worker(path, target, &encryption, 65536);
    worker.SetOverwrite(true);
    fuzz::RunWorker(worker);
  } else {
    TGzFileInfo info;
    GetGzFileInfo(path, info);
    TGUnZipThread worker(path, target, info.Encrypted ? &encryption : nullptr, 65536);
    worker.SetOverwrite(true);
    fuzz::RunWorker(worker);
  }
  return 0;
}
