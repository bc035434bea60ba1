// File masks and the text filter: a filter expression and a name, separated by a NUL byte;
// the first byte picks plain or regular expressions and the mode.
#include "fuzz/fuzz_support.h"

#include "core/filemask.h"
#include "engine/filters/textfilter.h"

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
  const uint8_t control = Data[0];
  QByteArray head, tail;
  fuzz::SplitAtNul(Data + 1, Size - 1, head, tail);
  const QString expression = QString::fromUtf8(head);
  const QString name = QString::fromUtf8(tail);

  IsValidMask(expression);
  MatchesMask(name, expression);
  HasFileExtension(name);

  TTextFilter filter(control & 1, control & 2);
  filter.SetRegular(control & 4);
  filter.SetMode(TFilterMode((control >> 3) % 3));
  try {
    filter.SetFilter(expression);  // a bad regular expression is refused with EFilterError
    filter.MatchesFilter(name);
    filter.Filter();
  } catch (const std::exception &) {
  }
  return 0;
}
