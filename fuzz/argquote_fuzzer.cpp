// Quoting arguments for a command-line text and splitting it again: every argument comes back
// alone and unchanged. The input is a list of arguments separated by NUL bytes; read as one
// command line, its arguments quoted and split again are the same arguments.
#include "fuzz/fuzz_support.h"

#include "platform/process.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QByteArray bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
  QStringList args;
  for (const QByteArray &piece : bytes.split('\0'))
    args << QString::fromUtf8(piece);
  const QString program = QStringLiteral("prog ");
  if (platform::SplitCommandLine(program + platform::JoinCommandLine(args)).mid(1) != args)
    std::abort();
  const QStringList split = platform::SplitCommandLine(program + QString::fromUtf8(bytes)).mid(1);
  if (platform::SplitCommandLine(program + platform::JoinCommandLine(split)).mid(1) != split)
    std::abort();
  return 0;
}
