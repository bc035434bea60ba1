// Splitting Windows-style command-line texts into argument vectors: the arguments never hold
// more characters than the text.
#include "fuzz/fuzz_support.h"

#include "platform/process.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data), qsizetype(Size));
  qsizetype total = 0;
  for (const QString &arg : platform::SplitCommandLine(text))
    total += arg.size();
  if (total > text.size())
    std::abort();
  return 0;
}
