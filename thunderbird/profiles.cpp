/*
 * Reads Thunderbird's profile registry: it finds the Thunderbird folder, reads profiles.ini
 * section by section into a TProfileList, and picks the default profile from installs.ini or by a
 * fixed fallback order. TProfileList keeps three parallel stores: keys, profiles and a
 * key-to-index hash. AddProfile grows them together and Clear empties them together, while
 * DefProfile outlives Clear. GetProfiles drives the reading: a first pass with the detected
 * encoding, a second as UTF-8 when single-byte text shows UTF-8 bytes, then DefaultProfile marks
 * the chosen default. ProfileInUse separately checks a profile folder's two lock marks.
 */
#include "thunderbird/profiles.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filelock.h"
#include "platform/filenames.h"
#include "platform/folders.h"
#include "platform/host.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>
#include <limits>

namespace zelvane {

// ---- TProfileList ---------------------------------------------------------------------------

int TProfileList::AddProfile(const QString &Key, const QString &Path, const QString &FullPath,
                             bool Relative, bool Default)
{
  TMailProfile profile;
  // The name is taken against DefProfile as it stands before this call, so a key that only becomes
  // DefProfile below still shows as its key until SetDefault renames it.
  profile.ProfileName = DisplayName(Key);
  profile.Path = Path;
  profile.FullPath = FullPath;
  profile.Default = Default;
  profile.Relative = Relative;
  // The index is the size before the append, which keeps FIndex, FKeys and FProfiles aligned.
  // ReadProfilesIni skips keys already listed before calling, so each key has one entry.
  FIndex.insert(Key, int(FKeys.size()));
  FKeys.append(Key);
  FProfiles.push_back(profile);
  if (DefProfile.isEmpty() && Default)
    DefProfile = Key;
  return int(FKeys.size()) - 1;
}

// DefProfile is left alone so GetProfiles can carry or restore it across a second reading.
void TProfileList::Clear()
{
  FKeys.clear();
  FProfiles.clear();
  FIndex.clear();
}

QString TProfileList::DisplayName(const QString &Key) const
{
  return Key == DefProfile ? _("Default user") : Key;
}

QString TProfileList::GetProfileName(const QString &Key) const
{
  const int i = IndexOf(Key);
  // ProfileName is either the key or the default's display name, so DisplayName turns it into
  // "Default user" only when it equals DefProfile.
  return i < 0 ? Key : DisplayName(FProfiles[size_t(i)].ProfileName);
}

QString TProfileList::MessageName(const QString &Key) const
{
  const QString name = ReadableName(Key);
  return Key == DefProfile && IsInList(Key) ? name + QStringLiteral(" (") + _("Default user") + u')'
                                            : name;
}

QString TProfileList::ListName(int Index) const
{
  // Only the profile SetDefault renamed has a ProfileName other than its key, so only that one
  // gets the "(Default user)" suffix.
  return FProfiles[size_t(Index)].ProfileName == FKeys[Index] ? ReadableName(FKeys[Index])
                                                              : MessageName(FKeys[Index]);
}

QString TProfileList::GetPathName(const QString &Key) const
{
  const int i = IndexOf(Key);
  if (i < 0)
    return QString();
  const TMailProfile &p = FProfiles[size_t(i)];
  // The "<Thunderbird>/" prefix is for display only; GetFullPath gives the folder itself.
  return p.Relative ? QStringLiteral("<Thunderbird>/") + p.Path : p.Path;
}

QString TProfileList::GetFullPath(const QString &Key) const
{
  const int i = IndexOf(Key);
  return i < 0 ? QString() : FProfiles[size_t(i)].FullPath;
}

void TProfileList::SetFolder(const QString &Key, const QString &Path, const QString &FullPath,
                             bool Relative)
{
  const int i = IndexOf(Key);
  if (i < 0)
    return;
  TMailProfile &p = FProfiles[size_t(i)];
  p.Path = Path;
  p.FullPath = FullPath;
  p.Relative = Relative;
}

void TProfileList::SetDefault(const QString &Key)
{
  const int chosen = IndexOf(Key);
  if (chosen >= 0) {
    // Every name and mark is reset first, so at most one profile carries the default's name and
    // mark afterwards.
    for (int i = 0; i < Count(); ++i) {
      FProfiles[size_t(i)].ProfileName = FKeys[i];
      FProfiles[size_t(i)].Default = false;
    }
    // Against the default held before: a first marking keeps the key as the name.
    FProfiles[size_t(chosen)].ProfileName = DisplayName(Key);
    FProfiles[size_t(chosen)].Default = true;
  }
  // DefProfile is set even for a key not in the list; then no profile is marked.
  DefProfile = Key;
}

QString TProfileList::DefaultProfile()
{
  QString key;
  if (IsEmpty())
    return key;
  // With "work" and "default-release" listed and no DefProfile, the "default-release" branch wins.
  // With "work" and "home", whose Paths are "a.default" and "b.default-release", the last branch
  // picks "home".
  if (Count() == 1) {
    key = FKeys.first();
  } else if (!DefProfile.isEmpty()) {
    key = DefProfile;
  } else if (IsInList(QStringLiteral("default-release"))) {
    key = QStringLiteral("default-release");
  } else if (IsInList(QStringLiteral("default"))) {
    key = QStringLiteral("default");
  } else {
    key = FKeys.first();
    for (int i = 0; i < Count(); ++i)
      if (FProfiles[size_t(i)].Path.endsWith(QLatin1String(".default-release"),
                                             Qt::CaseInsensitive)) {
        key = FKeys[i];
        break;
      }
  }
  SetDefault(key);
  return key;
}

void TProfileList::SetDefaultFromPath(const QString &Path)
{
  for (int i = 0; i < Count(); ++i)
    if (SamePathName(FProfiles[size_t(i)].Path, Path)) {
      SetDefault(FKeys[i]);
      return;
    }
}

// ---- Reading the registry -------------------------------------------------------------------

bool HasUtf8Sequence(const QString &Text)
{
  // The bytes the characters were read from.
  const QByteArray bytes = StringToAnsi(Text);
  // Stopping one short keeps bytes[i + 1] in range, so empty or one-byte text gives false. For
  // example, "é" in UTF-8 is C3 A9: C3 has both top bits set, and A9 has only the top one.
  for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
    const auto c = uchar(bytes[i]), next = uchar(bytes[i + 1]);
    if ((c & 0xC0) == 0xC0 && (next & 0xC0) == 0x80)
      return true;
  }
  return false;
}

QString ThunderbirdFolder()
{
  // A set environment variable wins, and the candidates below are not looked at.
  const QString fixed = qEnvironmentVariable("QY_THUNDERBIRD_DIR");
  if (!fixed.isEmpty())
    return AddPathDelimiter(fixed);
  const QString home = platform::HomeFolder() + u'/';
  const QStringList candidates = {home + QStringLiteral(".thunderbird/"),
                                  home + QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/"),
                                  home + QStringLiteral("snap/thunderbird/common/.thunderbird/")};
  for (const QString &folder : candidates)
    if (platform::IsFolder(folder))
      return folder;
  // Without an existing candidate, ~/.thunderbird/ is still returned, so callers always get a
  // path.
  return candidates.first();
}

QString ReadInstallDefault(const QString &InstallsIni, const QString &Hash, TIniEncoding Encoding)
{
  // Without an Install section there is no hash, and installs.ini is not opened.
  if (Hash.isEmpty())
    return QString();
  return TUnicodeIniFile::CreateForRead(InstallsIni, Encoding)
      .ReadString(Hash, QStringLiteral("Default"), QString());
}

TIniEncoding InstallsEncoding(TIniEncoding ProfilesEncoding)
{
  // Any other encoding becomes ieDetect, so installs.ini's own byte-order mark decides.
  return ProfilesEncoding == ieAnsi || ProfilesEncoding == ieUtf8 ? ProfilesEncoding : ieDetect;
}

QString PathFromProfilesIni(const QString &Value, TIniEncoding Encoding)
{
  return Encoding == ieAnsi ? platform::NameFromNative(StringToAnsi(Value)) : Value;
}

QString PathToProfilesIni(const QString &Path, TIniEncoding Encoding)
{
  return Encoding == ieAnsi ? AnsiToString(platform::NativeFileName(Path)) : Path;
}

QString ProfilesIniPath(const QString &TbApp, const QString &Folder, bool &Relative)
{
  const QString folder = StripPathDelimiter(Folder);
  QString path = StripPathDelimiter(GetRelativePath(StripPathDelimiter(TbApp), folder));
  // The path is relative only when GetRelativePath changed it, which means the folder lies below
  // TbApp, and when it holds no escaped bytes.
  Relative = path != folder && !platform::HoldsEscapedBytes(path);
  return Relative ? path : folder;
}

TThunderbirdProfiles::TThunderbirdProfiles(const QString &Folder)
    : TbApp(AddPathDelimiter(Folder)), TbProf(TbApp + QStringLiteral("profiles.ini"))
{
}

bool TThunderbirdProfiles::ReadProfilesIni(TIniEncoding Encoding)
{
  // Without an encoding the byte-order mark decides, Windows-1252 without one.
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(
      TbProf, Encoding == ieDetect ? ieAnsi : Encoding, &TbEnc);
  const QStringList sections = ini.ReadSections();
  QString hash;
  for (const QString &section : sections)
    if (section.startsWith(QLatin1String("install"), Qt::CaseInsensitive)) {
      // mid(7) drops the seven letters of "install" in any case. "InstallABC" gives "ABC". Only
      // the first such section counts.
      hash = section.mid(7);
      break;
    }
  // installs.ini is read in the matching encoding so its Default path compares with the Path
  // values read below.
  const QString defaultPath = PathFromProfilesIni(
      ReadInstallDefault(TbApp + QStringLiteral("installs.ini"), hash, InstallsEncoding(TbEnc)),
      InstallsEncoding(TbEnc));

  ProfileList.Clear();
  bool result = true;
  static const QRegularExpression profileSection(QStringLiteral("^Profile[0-9]+$"),
                                                 QRegularExpression::CaseInsensitiveOption);
  for (const QString &section : sections) {
    if (!profileSection.match(section).hasMatch())
      continue;
    // A section without Name gets the key "default-release".
    const QString name = ini.ReadString(section, QStringLiteral("Name"),
                                        QStringLiteral("default-release"));
    const QString value = ini.ReadString(section, QStringLiteral("Path"), QString());
    // The loop goes on after a mismatch, so the list is filled anyway; GetProfiles then rereads as
    // UTF-8.
    if (TbEnc == ieAnsi && (HasUtf8Sequence(name) || HasUtf8Sequence(value)))
      result = false;
    const QString path = PathFromProfilesIni(value, TbEnc);
    const bool relative = ini.ReadBool(section, QStringLiteral("IsRelative"), true);
    const bool isDefault = ini.ReadBool(section, QStringLiteral("Default"), false);
    const QString fullPath = relative ? TbApp + path : path;
    // Profiles with an empty path or a missing folder are dropped. Of two sections with the same
    // name, the first one kept wins.
    if (path.isEmpty() || !platform::IsFolder(fullPath) || ProfileList.IsInList(name))
      continue;
    const int index = ProfileList.AddProfile(name, path, fullPath, relative, isDefault);
    // The section is remembered per key for ProfileSection.
    FSections.insert(name, section);
    (void)index;
  }
  // The installs.ini default replaces DefProfile only after a consistent reading, and only when a
  // listed profile has that path.
  if (result && !defaultPath.isEmpty())
    ProfileList.SetDefaultFromPath(defaultPath);
  return result;
}

bool TThunderbirdProfiles::GetProfiles()
{
  // Without profiles.ini the list and FSections stay as they were.
  if (!platform::IsFile(TbProf))
    return false;
  FSections.clear();
  // The default a first, single-byte reading took from a UTF-8 name is not kept.
  const QString defaultBefore = ProfileList.DefProfile;
  if (!ReadProfilesIni()) {
    FSections.clear();
    ProfileList.DefProfile = defaultBefore;
    // The result of this second reading is not checked; its list is used as it stands.
    ReadProfilesIni(ieUtf8);
  }
  if (ProfileList.IsEmpty())
    return false;
  // The returned key is not needed here; the call only marks the default.
  ProfileList.DefaultProfile();
  return true;
}

QString TThunderbirdProfiles::ProfileSection(const QString &Key) const
{
  // Only keys in the current list answer.
  return ProfileList.IsInList(Key) ? FSections.value(Key) : QString();
}

// ---- Thunderbird at work --------------------------------------------------------------------

QString ProfileInUse(const QString &ProfileFolder)
{
  const QString folder = AddPathDelimiter(ProfileFolder);
  pid_t holder = 0;
  // The .parentlock check comes first. The holder's process id is shown when the lock reports one.
  if (platform::RecordLockHeld(folder + QStringLiteral(".parentlock"), &holder))
    return holder > 0 ? TryFormat(_("its lock is held by process %d"), {qlonglong(holder)})
                      : _("its lock is held");
  // The lock link: "address:+pid" of the Thunderbird that holds the profile.
  const QString text = platform::LinkTarget(folder + QStringLiteral("lock"));
  // Splitting at the last colon keeps an address that contains colons whole. No colon, or nothing
  // before it, counts as free.
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon <= 0)
    return QString();
  const QString address = text.left(colon);
  QString pidText = text.mid(colon + 1);
  if (pidText.startsWith(u'+'))
    pidText.remove(0, 1);
  bool ok = false;
  const qlonglong pid = pidText.toLongLong(&ok);
  // The range check keeps the cast to pid_t below from truncating.
  if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
    return QString();
  // The address counts as local when it is this machine's host name (case ignored) or one of its
  // addresses.
  const bool local = address.compare(platform::HostName(), Qt::CaseInsensitive) == 0 ||
                     platform::LocalHostAddresses().contains(address);
  // A lock of another machine cannot be checked from here: that Thunderbird may still run.
  if (!local)
    return TryFormat(_("it is open on the computer %s"), {address});
  if (platform::ProcessExists(pid_t(pid)))
    return TryFormat(_("it is open in process %d"), {pid});
  // A link naming a local process that no longer exists is stale, and the profile counts as free.
  return QString();
}

// lastIndexOf gives -1 without "/", so the whole path is returned. A trailing "/" gives an empty
// result.
QString LeafOf(const QString &Path) { return Path.mid(Path.lastIndexOf(u'/') + 1); }

}  // namespace zelvane
