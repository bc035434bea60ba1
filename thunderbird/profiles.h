// Thunderbird's profile registry: the folder where Thunderbird keeps its profiles, profiles.ini
// (with the default taken from installs.ini), the list of profiles and which one is the
// default, and whether Thunderbird is running on a profile. Only Thunderbird's two INI files and
// its profile folders are read; nothing here writes.
#pragma once

#include "core/inifile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace zelvane {

// One Thunderbird profile.
struct TMailProfile {
  QString ProfileName;  // the name shown to the user (see TProfileList::DisplayName)
  QString Path;         // as written in profiles.ini
  QString FullPath;     // the absolute folder of the profile (what is backed up)
  bool Default = false;
  bool Relative = false;  // Path is relative to Thunderbird's folder
};

// The profiles by key (the Name values of profiles.ini). Keys compare exactly: two profiles
// whose names differ in case are two profiles.
class TProfileList {
 public:
  // The key of the default profile; not reset by Clear.
  QString DefProfile;

  // Adds the profile under Key with the display name DisplayName(Key); the first profile added
  // with Default set becomes DefProfile when none is set. Result: its index.
  int AddProfile(const QString &Key, const QString &Path, const QString &FullPath,
                 bool Relative, bool Default);
  void Clear();

  int Count() const { return int(FKeys.size()); }
  bool IsEmpty() const { return FKeys.isEmpty(); }
  const QString &Key(int Index) const { return FKeys[Index]; }
  const TMailProfile &Profile(int Index) const { return FProfiles[size_t(Index)]; }
  int IndexOf(const QString &Key) const { return FIndex.value(Key, -1); }
  bool IsInList(const QString &Key) const { return FIndex.contains(Key); }
  bool NotInList(const QString &Key) const { return !IsInList(Key); }

  // "Default user" for the key held in DefProfile, else the key itself.
  QString DisplayName(const QString &Key) const;
  // The key itself when it is not in the list, else DisplayName of the profile's name.
  QString GetProfileName(const QString &Key) const;
  // The profile as messages and the window name it: its key as a list shows a name
  // (ReadableName), with "(Default user)" behind it for the default profile, so the user learns
  // which profile is meant.
  QString MessageName(const QString &Key) const;
  // The profile at Index as the list of profiles shows it: MessageName where its ProfileName is
  // the default's "Default user", else its key as a list shows a name.
  QString ListName(int Index) const;
  // Empty when not in the list, else the profile's Path, "<Thunderbird>/" before a relative one.
  QString GetPathName(const QString &Key) const;
  // Empty when not in the list, else the profile's folder.
  QString GetFullPath(const QString &Key) const;

  // Points Key's profile to another folder.
  void SetFolder(const QString &Key, const QString &Path, const QString &FullPath, bool Relative);

  // Marks Key as the default: every profile's name goes back to its key and its mark is
  // cleared, then Key's profile is named DisplayName(Key) (against the default held before
  // this call) and marked; DefProfile becomes Key (also when it is not in the list).
  void SetDefault(const QString &Key);
  // The default profile's key, chosen as Thunderbird would and marked through SetDefault:
  // empty for no profiles; the only one; DefProfile when set; "default-release"; "default";
  // the first whose Path ends in ".default-release"; the first.
  QString DefaultProfile();
  // Marks the first profile whose Path is Path (trailing "/" ignored) as the default.
  void SetDefaultFromPath(const QString &Path);

 private:
  QStringList FKeys;
  std::vector<TMailProfile> FProfiles;
  QHash<QString, int> FIndex;  // key -> its index, so a registry of any size reads in linear time
};

// True when Text holds a character with bits 0x80 and 0x40 set directly followed by one with
// bit 0x80 set and 0x40 clear: UTF-8 bytes that were read as single-byte characters.
bool HasUtf8Sequence(const QString &Text);

// Thunderbird's folder: $QY_THUNDERBIRD_DIR when set, else the first that exists of
// ~/.thunderbird, the Flatpak folder ~/.var/app/org.mozilla.Thunderbird/.thunderbird and the
// Snap folder ~/snap/thunderbird/common/.thunderbird (~/.thunderbird when none exists). With a
// trailing "/".
QString ThunderbirdFolder();

// The value Default of section Hash in the installs.ini file InstallsIni, read as Encoding says
// (the encoding profiles.ini was read with, so their paths compare alike); empty when the file
// or the section is missing.
QString ReadInstallDefault(const QString &InstallsIni, const QString &Hash,
                           TIniEncoding Encoding = ieDetect);
// The encoding installs.ini is read and written with when profiles.ini was read as
// ProfilesEncoding: the same single-byte or UTF-8 reading; its own mark decides otherwise.
TIniEncoding InstallsEncoding(TIniEncoding ProfilesEncoding);

// A profile folder as a Path value of profiles.ini or installs.ini holds it, and back. Thunderbird
// writes a folder's bytes there: read as single-byte text (Encoding ieAnsi) each character
// stands for its byte, read as UTF-8 the text keeps the bytes that are not UTF-8 (NameFromNative);
// either way the folder is found under its own bytes and written back with them.
QString PathFromProfilesIni(const QString &Value, TIniEncoding Encoding);
QString PathToProfilesIni(const QString &Path, TIniEncoding Encoding);
// The Path value that names Folder in profiles.ini of the Thunderbird folder TbApp, and whether
// it is relative: relative below TbApp, absolute elsewhere and where the relative path holds
// bytes that are not UTF-8 (Thunderbird reads a relative path as UTF-8, an absolute one by its
// bytes). Without a trailing "/".
QString ProfilesIniPath(const QString &TbApp, const QString &Folder, bool &Relative);

// The registry of one Thunderbird folder.
class TThunderbirdProfiles {
 public:
  explicit TThunderbirdProfiles(const QString &Folder = ThunderbirdFolder());

  QString TbApp;   // Thunderbird's folder, with a trailing "/"
  QString TbProf;  // its profiles.ini
  // The encoding profiles.ini was last read with (to write it back the same way).
  TIniEncoding TbEnc = ieAnsi;
  TProfileList ProfileList;

  // Reads profiles.ini into ProfileList: without an encoding (ieDetect) its byte-order mark
  // decides, Windows-1252 without one. Every [ProfileN] section is read in file order (any
  // number, gaps allowed); a profile whose folder does not exist, or whose key is listed
  // already, is left out. False only when a name or path read as Windows-1252 shows UTF-8
  // bytes (the caller then reads again as UTF-8).
  bool ReadProfilesIni(TIniEncoding Encoding = ieDetect);
  // False when profiles.ini is missing; else reads it (again as UTF-8 when needed) and is
  // true when profiles were found, the default marked.
  bool GetProfiles();

  // The [ProfileN] section of profiles.ini that holds Key's profile, empty when not listed: the
  // section a change of that profile goes to, whatever the numbering.
  QString ProfileSection(const QString &Key) const;

 private:
  QHash<QString, QString> FSections;  // key -> section
};

// Why the profile in ProfileFolder is in use, as a short text for the user; empty when it is
// free. Thunderbird marks a profile it has open twice: a POSIX lock held on ".parentlock", and
// the link "lock" whose target is "address:+pid" (or "address:pid"), the address being this
// machine's host name or one of its addresses. The profile is in use when the lock is held,
// when the link names a process of this machine that exists, or when it names another machine
// (a shared home folder: that Thunderbird cannot be checked from here). A link of a process
// that is gone is stale, as Thunderbird itself takes it.
QString ProfileInUse(const QString &ProfileFolder);
inline bool ThunderbirdIsRunning(const QString &ProfileFolder)
{
  return !ProfileInUse(ProfileFolder).isEmpty();
}

// The comma list of the files of a profile that are never backed up by default: Thunderbird's
// locks and its search index, which it rebuilds.
inline constexpr char DefaultExcludedFiles[] = "lock,.parentlock,global-messages-db.sqlite";

// The last part of the path Path: what follows its last "/".
QString LeafOf(const QString &Path);

}  // namespace zelvane
