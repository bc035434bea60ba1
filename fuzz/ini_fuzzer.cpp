// UTF-16 and 8-bit INI files as the programs read their settings and task files.
#include "fuzz/fuzz_support.h"

#include "core/inifile.h"
#include "core/safename.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QString path = fuzz::WriteInput(QStringLiteral("in.ini"), Data, Size);
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
    for (const QString &section : ini.ReadSections()) {
      ini.ReadSectionValues(section);
      for (const QString &key : ini.ReadSection(section)) {
        // Every value read as a relative name (a pending file of Kavrin's) keeps its bytes
        // when written back and read again.
        const QString name = RelativeNameFromIni(ini.ReadString(section, key, QString()));
        if (NativeFileName(RelativeNameFromIni(RelativeNameToIni(name))) != NativeFileName(name))
          std::abort();
        // Every value read as a settings text, too.
        const QString text = TextFromIniLine(ini.ReadString(section, key, QString()));
        if (NativeFileName(TextFromIniLine(TextToIniLine(text))) != NativeFileName(text))
          std::abort();
      }
    }
  } catch (const std::exception &) {
  }
  return 0;
}
