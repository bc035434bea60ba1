// Known folders of the user and of the running program, from the XDG base directories. Every
// folder is read from the environment (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, TMPDIR) as its bytes (NameFromNative), so a home folder whose name is not
// UTF-8 is that folder and no look-alike; a variable that is not an absolute path is passed
// over, as the base directory rules say.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// The user's home folder: $HOME, else the account's. Empty when unknown.
QString HomeFolder();
// The home folder of the account this process runs as, from the account database alone ($HOME
// and the XDG variables do not count): the same for every start of the account, whatever its
// environment. Empty when unknown.
QString AccountHomeFolder();
// The home folder of the account with the user id Account from the account database; empty when
// unknown.
QString AccountHomeFolder(uid_t Account);
// Per-user application-data folder: $XDG_CONFIG_HOME (default ~/.config). Empty when unknown.
QString AppDataFolder();
// The user's data folder: $XDG_DATA_HOME (default ~/.local/share). Empty when unknown.
QString DataFolder();
// The user's documents and desktop folders (XDG user directories).
QString DocumentsFolder();
QString DesktopFolder();
// A folder the user's user-dirs.dirs names under Key (XDG_MUSIC_DIR="$HOME/Music"), read by its
// bytes; Fallback below the home folder when the file names none.
QString UserDirectoryFolder(const QByteArray &Key, const char *Fallback);
// The folder for temporary files ($TMPDIR when it is a folder, else /tmp).
QString TempFolder();
// The user's cache folder: $XDG_CACHE_HOME (default ~/.cache). Empty when unknown.
QString CacheFolder();
// The user's runtime folder $XDG_RUNTIME_DIR when it is what its rules ask: a folder (not a
// link) this user owns with mode 0700. Empty otherwise; never a folder in the shared temporary
// folder in its place.
QString RuntimeFolder();
// The folder Name below Base as a private folder of this user, made when missing: a real
// folder (not a link), owned by this user, mode 0700; Base must be a folder this user owns (made
// with mode 0700 when missing). Its path; empty (errno set) when it is not so, and then nothing
// in it may be trusted.
QString PrivateFolderBelow(const QString &Base, const QString &Name);
// The folder Folder as a private folder of this user (as above), made when missing while the
// folder that holds it exists (also one others may write, such as /tmp: a name another account
// made first is never taken); a folder of this user's that is there already is made private
// (mode 0700) and then must be one no other account may write (OthersMayWrite). Its path; empty
// (errno set) when it is not so.
QString PrivateFolderAt(const QString &Folder);
// True when Folder is a real folder (not a link) of this user (of the account Owner) that no
// other account may enter (nor write: OthersMayWrite).
bool IsPrivateFolder(const QString &Folder);
bool IsPrivateFolder(const QString &Folder, uid_t Owner);
// Whether an account other than Account may write the file or folder open at Fd (a descriptor
// opened with O_PATH will do): the one rule for who else may write what a program reads back or
// locks. Nobody else may only when all of these hold: the file is Account's; others may not
// write it; its group may write it only when no other account has that group, as a member the
// group lists or as its primary group in the whole account database (one that cannot be listed
// in full counts as having another account in every group); and no entry of its access list
// lets another account write (the mask included). Root, which may write everything anyway,
// counts as no other account. True also when it cannot be told.
bool OthersMayWrite(int Fd, uid_t Account);
// The same for the file or folder Path (a link at its name is not followed: the link itself).
bool OthersMayWrite(const QString &Path, uid_t Account);
// Whether an account other than Account (root aside) has the group Gid, as a member the group
// lists or as its primary group; true when the account database cannot be listed in full.
bool GroupOfOthers(gid_t Gid, uid_t Account);
// Where the absolute path Path leads, as far as no other account can change it. The path is
// walked from the root: a link is followed and "." and ".." taken as the system takes them while
// the folder that holds the name cannot be changed by another account (owned by this user or
// root, and that no other account may write as OthersMayWrite decides; in a sticky folder others
// may write, a name this user or root owns stays). From
// the first name another account could make, remove or replace, the rest is kept as written, a
// link there not followed. The file's own folder must be writable by no one else at all (others
// could make any name beside the file). Settled is true when the whole path was walked so: then
// Path names the file every start finds under this name whatever another account does.
struct SettledPath {
  QString Path;
  bool Settled = false;
};
SettledPath SettlePath(const QString &Path);
// The same as the account Account walks it (a start of root that looks for another account's
// claim): its folders and its own private group count in place of this user's.
SettledPath SettlePath(const QString &Path, uid_t Account);
// Qt reads some of these variables as text, not as bytes: XDG_RUNTIME_DIR when a window system
// starts (QGuiApplication), which also makes the folder it names when that is missing. A name
// that is not UTF-8 names a look-alike there (U+FFFD for each such byte), and Qt would make that
// folder. While a scope of the variable lives, such a value names the same folder by a name that
// is text (/proc/self/fd/N of a handle the scope holds open); a value that names no folder is
// removed meanwhile. The variable gets its bytes back when the scope ends. A value that is UTF-8
// is left as it is.
class FolderVariableAsText {
 public:
  explicit FolderVariableAsText(const char *Variable);
  ~FolderVariableAsText();
  FolderVariableAsText(const FolderVariableAsText &) = delete;
  FolderVariableAsText &operator=(const FolderVariableAsText &) = delete;

 private:
  QByteArray FVariable, FValue;
  int FHandle = -1;
  bool FChanged = false;
};

// Where programs are installed for all users: /opt.
QString ProgramsFolder();
// Programs started at log-on: <XDG config home>/autostart.
QString AutostartFolder();

// Full path of the running program file (empty when it cannot be read).
QString ExecutablePath();

// The user's interface language as a locale name such as "de_DE" (from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG, as the desktop reads them); empty when none is set.
QString UserInterfaceLocale();

}  // namespace platform
