// General system routines: the user and computer names, system version tests, the version data of
// our program files, the tick count, the enumeration of a file's named data streams and the
// network-share connection. None of them shows anything; failures come back as results.
#pragma once

#include "core/versioninfo.h"

#include <QString>
#include <cstdint>
#include <memory>

// ---- Names and folders ----------------------------------------------------------------------

// The folder the system lives in. Linux has no Windows folder; this is the root folder "/".
QString GetWindowsFolder();

// The logon name of the user the process runs as (its effective user): the account database's
// name, else $USER or $LOGNAME; empty when none is known.
QString GetCurrentUserName();

// Extended name formats of the user (the Windows EXTENDED_NAME_FORMAT numbers) that exist here.
enum : int {
  NameSamCompatible = 2,  // "<computer>\<user>": a local account's domain is its computer
  NameDisplay = 3,        // the full name of the account database (first field of its comment)
};

// The user's name in the given format. True and the name for NameSamCompatible, and for
// NameDisplay when the account has a full name; false (Name unchanged) for other formats, which
// need a directory service.
bool GetUserNameByFormat(int NameFormat, QString &Name);

// The name in NameSamCompatible form, else GetCurrentUserName.
QString GetAccountName();

// The computer's host name without a domain part; empty when it cannot be read.
QString GetLocalComputerName();

// The folder of data shared by all users: $ALLUSERSPROFILE when set, else the first folder of
// $XDG_CONFIG_DIRS (default /etc/xdg).
QString GetAllUsersFolder();

// The public folder: $PUBLIC when set, else the user's public-share folder of the XDG user
// folders; empty when neither is known.
QString GetPublicFolder();

// ---- System version -------------------------------------------------------------------------

// The system offers everything the Windows versions guarded by these tests added: all true.
bool IsNT4OrLater();
bool IsWin2000OrLater();
bool IsVistaOrLater();

// True when the kernel runs a 64-bit architecture.
bool IsWindows64Bit();
// True when the system is 64-bit and this process is a 64-bit process on it.
bool IsNative64BitProcess();

// ---- Version data of program files ----------------------------------------------------------

// The six version strings of one of our program files. Every program built by the tree carries
// them in the ELF section ".qy_version" (written by its generated version unit); they are read
// from the file's section headers, each offset checked against the file size. True when the file
// has that section with the version block; strings the block lacks stay empty, all of them with
// trailing blanks removed. False (Info emptied) for any other file.
bool GetFileVersionData(const QString &FileName, TFileVersionInfo &Info);

// The file's FileVersion without its last dot-separated part ("6.3.2.1" gives "6.3.2"; a version
// without a dot stays whole); Default when the file has no version data.
QString GetFileVersionShort(const QString &FileName, const QString &Default);

// The version block of the generated version units: this marker, then pairs of NUL-terminated
// UTF-8 key and value texts ("CompanyName", "FileDescription", "FileVersion", "InternalName",
// "LegalCopyright", "Comments", ...), ended by an empty key.
inline constexpr char kVersionBlockMarker[] = "QY-VERSION-BLOCK-1";

// ---- Libraries, ticks, streams --------------------------------------------------------------

// Loads a shared library (dlopen, symbols bound at once and kept local) with the floating-point
// exceptions masked for the call and the environment restored afterwards. The error mode has no
// counterpart: loading never shows a message. The handle, or nullptr; free it with
// SafeFreeLibrary.
void *SafeLoadLibrary(const QString &Name, uint32_t ErrorMode);
void SafeFreeLibrary(void *Library);

// Milliseconds since the system started, time spent suspended included.
uint64_t GetTickCount64();

// Standby or hibernation through the session manager; false when it is refused or unavailable.
bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvents);

// Shutdown-block reasons belong to a window (any id that names it, such as QWidget::winId()):
// while one is set, a shutdown waits for the program (within the system's delay limit).
bool CreateShutdownReason(uintptr_t Window, const QString &Reason);
// Removes the window's reason; true also when it had none.
bool DestroyShutdownReason(uintptr_t Window);

// Named data streams of a file: its "user." extended attributes. The first stream of every file
// is its unnamed data stream "::$DATA" with the file's size; each extended attribute user.NAME
// follows as ":NAME:$DATA" with the size of its value.
struct TStreamFindData {
  int64_t StreamSize = 0;
  QString StreamName;
};
struct TStreamSearch;
using TStreamFindHandle = std::shared_ptr<TStreamSearch>;

// Starts the enumeration: the handle (closed by FindStreamClose or when the last copy goes) and
// the first stream in Data; nullptr with Error set (a Windows error code) when the file cannot be
// read. A file system without extended attributes gives the unnamed stream alone.
TStreamFindHandle FindFirstStream(const QString &FileName, TStreamFindData &Data, uint32_t &Error);
// The next stream: 0, or ERROR_HANDLE_EOF (38) after the last one, ERROR_INVALID_HANDLE for a
// closed handle.
uint32_t FindNextStream(const TStreamFindHandle &Handle, TStreamFindData &Data);
void FindStreamClose(TStreamFindHandle &Handle);

// The extended attribute that holds a named stream (":NAME:$DATA" or "NAME" gives "user.NAME");
// empty for the unnamed stream.
QByteArray StreamAttributeName(const QString &StreamName);

// ---- Network share --------------------------------------------------------------------------

struct TUserAccount {
  QString Username;
  QString Password;
};

// Records a share connection that was made for the program, so that CancelNetConnection
// releases it (the account is kept with it). No routine of the programs makes one today.
void RememberNetConnection(const QString &LocalName, const QString &RemoteName,
                           const TUserAccount &Account);

// Hands out the recorded names and forgets them with the account. With both names set the
// connection is released and the result is 0: on Linux, shares are mounted by the system or the
// desktop for the whole session, not by a program, so there is no connection of the program's
// own to drop and the mount stays as it is. -1 when no connection was recorded.
int CancelNetConnection(QString &LocalName, QString &RemoteName);

// CancelNetConnection with the names discarded.
void DisconnectNetShare();
