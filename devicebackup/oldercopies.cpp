#include "devicebackup/oldercopies.h"

#include "devicebackup/copynames.h"
#include "devices/portabledevice.h"
#include "engine/formats/gzipfile.h"
#include "engine/workers/zipread.h"
#include "platform/filestatus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>

namespace {

// The older versions numbered a name taken by another file of the folder up to this.
constexpr int OlderNumbers = 9;

// A name of a destination folder as the destination tells names apart.
QString ClaimKey(const TStoredNameRules &Rules, const QString &Name)
{
  return Rules.CaseBlind ? Name.toCaseFolded() : Name;
}

}  // namespace

void TFolderClaims::Clear(const TStoredNameRules &Rules)
{
  FRules = Rules;
  FFiles.clear();
  FFileOf.clear();
  FClaims.clear();
}

void TFolderClaims::Add(const TFile &File)
{
  FFileOf.insert(File.Index, int(FFiles.size()));
  FFiles.append(File);
}

void TFolderClaims::SetStored(int File, const TStoredName &Stored)
{
  FFiles[File].Stored = Stored;
  FClaims[ClaimKey(FRules, Stored.Target)].append(File);
}

void TFolderClaims::ClaimNames(const THasCopy &HasOwnCopy)
{
  // Every file claims the name it is stored under now, and the names an older version stored it
  // under: its safe name, numbered (" (2)") where another file of the folder had that safe name
  // too. The older version never numbered a file into the name of a file the folder held: a
  // file whose safe name no other file of the folder shares claims no numbered name another
  // file is stored under now ("x (2).pdf" beside "x.pdf" is that file's alone).
  const auto olderKey = [this](const TFile &File, int N) {
    return ClaimKey(FRules, OlderStoredName(File.Given, N) + File.Suffix);
  };
  QHash<QString, int> sharing;
  QSet<QString> current;
  for (const TFile &file : std::as_const(FFiles)) {
    ++sharing[olderKey(file, 1)];
    current.insert(ClaimKey(FRules, file.Stored.Target));
  }
  QList<QSet<QString>> older(FFiles.size());
  for (int i = 0; i < FFiles.size(); ++i) {
    const TFile &file = FFiles[i];
    const QString own = ClaimKey(FRules, file.Stored.Target);
    FClaims[own].append(i);
    const bool shared = sharing.value(olderKey(file, 1)) > 1;
    for (int n = 1; n <= OlderNumbers; ++n) {
      const QString key = olderKey(file, n);
      if (n == 1 || shared || !current.contains(key))
        older[i].insert(key);
    }
    older[i].remove(own);
    for (const QString &key : std::as_const(older[i]))
      FClaims[key].append(i);
  }
  // A file with a copy under its own name, which no other file claims, had its copy there
  // before this run began: no older copy elsewhere is its any more. That may free another
  // file's name in turn.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < FFiles.size(); ++i) {
      if (older[i].isEmpty())
        continue;
      const TFile &file = FFiles[i];
      if (FClaims.value(ClaimKey(FRules, file.Stored.Target)) != QList<int>{i} ||
          !HasOwnCopy(file.Stored.Target))
        continue;
      for (const QString &key : std::as_const(older[i]))
        FClaims[key].removeAll(i);
      older[i].clear();
      changed = true;
    }
  }
}

int TFolderClaims::OwnerOf(const QString &Name, const platform::FileStatus &Status,
                           const TReadFile &Read, bool Listed) const
{
  const QString key = ClaimKey(FRules, Name);
  const QList<int> claims = FClaims.value(key);
  // The file stored under the name now, where no other one may have left a copy there.
  if (claims.size() == 1 && ClaimKey(FRules, FFiles[claims[0]].Stored.Target) == key)
    return claims[0];
  // Else the copy must carry the file's time (and, not compressed, its size), and no other
  // file's that may have a copy there.
  int owner = -1;
  for (const int claim : claims) {
    const TFile &file = FFiles[claim];
    QDateTime time;
    int64_t size = 0;
    if (!Read(file.Index, time, size))
      continue;
    if (!time.isValid() ||
        std::abs(int64_t(Status.WriteTime.tv_sec) - time.toSecsSinceEpoch()) > FRules.TimeStep ||
        (file.Suffix.isEmpty() && int64_t(Status.Size) != size))
      continue;
    if (owner >= 0)
      return -1;
    owner = claim;
  }
  if (owner >= 0)
    return owner;
  // No file's time fits (the file changed since). A marked name is given to one file alone, and
  // only by this version: a copy under it is that file's. Another file claims it only as the
  // name an older version stored that file under - its own name reads like the mark - and such a
  // copy would have that file's time.
  for (const int claim : claims) {
    const TStoredName &stored = FFiles[claim].Stored;
    if (!stored.Changed || ClaimKey(FRules, stored.Target) != key)
      continue;
    if (owner >= 0)
      return -1;
    owner = claim;
  }
  if (owner >= 0 || !FRules.CaseBlind || !Listed)
    return owner;
  // No file's time fits (the file changed since): a destination blind to letter case keeps the
  // name a copy was written under as it was given. Of case twins, only one may have a copy under
  // that name letter for letter.
  for (const int claim : claims) {
    const TFile &file = FFiles[claim];
    bool named = file.Stored.Target == Name;
    for (int n = 1; n <= OlderNumbers && !named; ++n)
      named = OlderStoredName(file.Given, n) + file.Suffix == Name;
    if (!named)
      continue;
    if (owner >= 0)
      return -1;
    owner = claim;
  }
  return owner;
}

bool TFolderClaims::IsStoredName(const QString &Name) const
{
  const QString key = ClaimKey(FRules, Name);
  for (const int claim : FClaims.value(key))
    if (ClaimKey(FRules, FFiles[claim].Stored.Target) == key)
      return true;
  return false;
}

QStringList TFolderClaims::OlderNames(int File, const TStoredName &Stored) const
{
  // An older version stored the file under its safe name, numbered where another file of the
  // folder had that name.
  QStringList names;
  const TFile &file = FFiles[File];
  for (int n = 1; n <= OlderNumbers; ++n) {
    const QString older = OlderStoredName(file.Given, n) + file.Suffix;
    if (ClaimKey(FRules, older) != ClaimKey(FRules, Stored.Target))
      names << older;
  }
  return names;
}

QString OlderFolderName(TPortableDeviceContent &Content, TPortableDeviceObject &Object,
                        const TStoredName &Stored, const TStoredNameRules &Rules,
                        const QSet<QString> &Twins)
{
  // An older version stored the folder under its safe name. That folder is this one's when no
  // other folder beside it on the device is stored under that name now.
  const QString older = OlderStoredName(Object.GivenName(), 1);
  if (older == Stored.Target)
    return QString();
  if (TPortableDeviceObject *parent = Content.GetObject(Object.ParentIndex())) {
    for (int i = 0; i < parent->ChildCount(); ++i) {
      TPortableDeviceObject *child = parent->GetChild(i);
      if (child && child != &Object && child->ObjectType() != otFile &&
          StoredFolderName(*child, Rules, Twins).Target == older)
        return QString();
    }
  }
  return older;
}

bool HoldsName(const QString &Path, const QString &Suffix, const QString &Inside)
{
  if (Suffix.isEmpty())
    return true;
  TGzFileInfo info;
  try {
    if (Suffix == QStringLiteral(".zip") ? GetZipFileInfo(Path, info) == 2 || info.Count != 1
                                         : !GetGzFileInfo(Path, info))
      return false;
  } catch (const std::exception &) {
    return false;
  }
  return info.Filename == Inside;
}
