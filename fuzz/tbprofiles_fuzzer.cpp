// Thunderbird's profiles.ini and installs.ini as Zelvane reads them: profiles.ini, a NUL byte,
// installs.ini. Two profile folders exist ("Profiles/a.default" and "Profiles/b.work"), so that
// entries naming them are kept.
#include "fuzz/fuzz_support.h"

#include "thunderbird/profiles.h"

#include <QDir>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::InitApplication();
  QDir().mkpath(fuzz::ScratchDir() + QStringLiteral("tb/Profiles/a.default"));
  QDir().mkpath(fuzz::ScratchDir() + QStringLiteral("tb/Profiles/b.work"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  QByteArray profiles, installs;
  fuzz::SplitAtNul(Data, Size, profiles, installs);
  fuzz::WriteInput(QStringLiteral("tb/profiles.ini"),
                   reinterpret_cast<const uint8_t *>(profiles.constData()),
                   size_t(profiles.size()));
  const QString installsIni = fuzz::WriteInput(
      QStringLiteral("tb/installs.ini"), reinterpret_cast<const uint8_t *>(installs.constData()),
      size_t(installs.size()));
  try {
    zelvane::TThunderbirdProfiles tb(fuzz::ScratchDir() + QStringLiteral("tb"));
    tb.GetProfiles();
    for (int i = 0; i < tb.ProfileList.Count(); ++i)
      tb.ProfileSection(tb.ProfileList.Key(i));
    zelvane::ReadInstallDefault(installsIni, QStringLiteral("ABC"));
  } catch (const std::exception &) {
  }
  return 0;
}
