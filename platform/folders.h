// Known folders of the user and of the running program, from the XDG base directories. Every
// folder is read from the environment (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, TMPDIR) as its bytes (NameFromNative), so a home folder whose name is not
// UTF-8 is that folder and no look-alike; a variable that is not an absolute path is passed
// over, as the base directory rules say.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The user's home folder: $HOME, else the account's. Empty when unknown.
QString HomeFolder();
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
// While it lives, Qt's own look at the runtime folder (the application object asks for it while
// it is made) finds the folder $XDG_RUNTIME_DIR names. Qt reads the variable as text and makes
// the folder it names when it finds none there, so a name whose bytes are not UTF-8 would become
// a look-alike folder beside the real one: for such a name the variable names the folder through
// an open descriptor of it ("/proc/self/fd/N/.", the folder itself and no link, which Qt would
// refuse) while the scope lives, and has its bytes back
// afterwards (for the program's own reading and the programs it starts).
class QtRuntimeFolderScope {
 public:
  QtRuntimeFolderScope();
  ~QtRuntimeFolderScope();
  QtRuntimeFolderScope(const QtRuntimeFolderScope &) = delete;
  QtRuntimeFolderScope &operator=(const QtRuntimeFolderScope &) = delete;

 private:
  QByteArray FBytes;
  int FFd = -1;
};
// The folder Name below Base as a private folder of this user, made when missing: a real
// folder (not a link), owned by this user, mode 0700; Base must be a folder this user owns (made
// with mode 0700 when missing). Its path; empty (errno set) when it is not so, and then nothing
// in it may be trusted.
QString PrivateFolderBelow(const QString &Base, const QString &Name);
// True when Folder is a real folder (not a link) of this user that no other account may enter.
bool IsPrivateFolder(const QString &Folder);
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
