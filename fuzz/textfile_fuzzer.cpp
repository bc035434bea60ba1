// Text files as the viewer opens them: any bytes, in every encoding it can guess or be given,
// loaded whole or in a bounded part, and written back after a line is deleted.
//
// Input: a control byte (bits 0-2 the code page of the table below, bit 3 the end of a large
// file, bits 4-7 the load limit in steps of 16 bytes, 0 for no limit), then the file.
#include "fuzz/fuzz_support.h"

#include "dialogs/textfile.h"

#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  if (Size == 0)
    return 0;
  static const uint32_t CodePages[] = {0, 1252, 65001, 866, 932, 936, 20127, 65000};
  TLoadOptions options;
  options.CodePage = CodePages[Data[0] & 7];
  options.FromEnd = (Data[0] & 8) != 0;
  options.MaxBytes = (Data[0] >> 4) ? qint64(Data[0] >> 4) * 16 : DefaultMaxLoadBytes;
  const QString path = fuzz::WriteInput(QStringLiteral("in.log"), Data + 1, Size - 1);

  TLoadedText loaded;
  if (!LoadTextFile(path, options, loaded))
    return 0;
  if (loaded.Start < 0 || loaded.Start > loaded.End || loaded.End > loaded.FileSize)
    std::abort();
  // Deleting the first line keeps every byte outside the loaded part.
  const qsizetype lineEnd = loaded.Text.indexOf(u'\n');
  if (lineEnd < 0)
    return 0;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray before = file.readAll();
  file.close();
  const qint64 start = loaded.Start, end = loaded.End;
  QString error;
  if (!WriteBackText(loaded, loaded.Text.mid(lineEnd + 1), error))
    return 0;
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray after = file.readAll();
  if (!after.startsWith(before.left(start)) || !after.endsWith(before.mid(end)) ||
      after.size() != loaded.FileSize)
    std::abort();
  return 0;
}
