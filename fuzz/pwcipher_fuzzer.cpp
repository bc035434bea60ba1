// The cipher of passwords stored in settings texts and its text encodings: decoding any text
// must neither crash nor read out of bounds, and encodings must read back what they wrote.
#include "fuzz/fuzz_support.h"

#include "core/pwcipher.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  // The key is read from the settings store: keep the fuzzer out of the user's.
  ::setenv("QY_REGISTRY_DIR", (fuzz::ScratchDir() + QStringLiteral("registry")).toLocal8Bit().constData(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  static const QByteArray key = ProgramCipherKey();
  const QByteArray input(reinterpret_cast<const char *>(Data), qsizetype(Size));
  DecryptTextChecked(key, input, false);
  DecryptTextChecked(key, input, true);
  DecryptText(key, input, false);
  Ascii85ToBytes(input);
  HexToBytes(input);
  if (Ascii85ToBytes(BytesToAscii85(input)) != input)
    std::abort();
  if (HexToBytes(BytesToHex(input)) != input)
    std::abort();
  return 0;
}
