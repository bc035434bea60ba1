// Shell routines: known folders, shell links, file operations and opening documents.
//
// Known folders follow the XDG base and user folders. Shell links are desktop entries
// (".desktop" files, see platform/desktopentry.h): a link name ending in ".lnk" stands for the
// same name ending in ".desktop" (ShellLinkFileName), so the programs keep their link names. The
// recycle bin is the freedesktop trash (platform/trash.h). Nothing here shows a window: the owner
// windows, progress titles and the flags that only govern dialogs have no effect, and where the
// shell would ask a question the operation takes the safe way (see ShellFileOperation).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QObject;

// A COM result: 0 success, negative failure. Failures of the system are HResultFromWin32 of the
// Windows error code (0x8007xxxx), whose text SystemErrorMessage gives.
using HRESULT = int32_t;
HRESULT HResultFromWin32(uint32_t Code);

// ---- Known folders --------------------------------------------------------------------------

// The shell folder numbers that have a counterpart here.
enum : int {
  CSIDL_DESKTOP = 0,                // the desktop folder (XDG_DESKTOP_DIR)
  CSIDL_PROGRAMS = 2,               // the user's application menu: <XDG data home>/applications
  CSIDL_PERSONAL = 5,               // documents (XDG_DOCUMENTS_DIR)
  CSIDL_STARTUP = 7,                // programs started at log-on: <XDG config home>/autostart
  CSIDL_STARTMENU = 11,             // as CSIDL_PROGRAMS
  CSIDL_MYMUSIC = 13,               // XDG_MUSIC_DIR
  CSIDL_MYVIDEO = 14,               // XDG_VIDEOS_DIR
  CSIDL_DESKTOPDIRECTORY = 16,      // as CSIDL_DESKTOP
  CSIDL_FONTS = 20,                 // <XDG data home>/fonts
  CSIDL_TEMPLATES = 21,             // XDG_TEMPLATES_DIR
  CSIDL_COMMON_STARTUP = 24,        // autostart of all users: <first XDG config dir>/autostart
  CSIDL_APPDATA = 26,               // <XDG config home>
  CSIDL_LOCAL_APPDATA = 28,         // <XDG data home>
  CSIDL_COMMON_APPDATA = 35,        // GetAllUsersFolder
  CSIDL_WINDOWS = 36,               // GetWindowsFolder
  CSIDL_PROGRAM_FILES = 38,         // where programs are installed: /opt
  CSIDL_MYPICTURES = 39,            // XDG_PICTURES_DIR
  CSIDL_PROFILE = 40,               // the home folder
  CSIDL_PROGRAM_FILESX86 = 42,      // as CSIDL_PROGRAM_FILES
  CSIDL_PROGRAM_FILES_COMMON = 43,  // shared components: no counterpart (empty)
};

// The folder's path for a shell folder number (the flag bits 0xFF00 are ignored); empty for a
// number without counterpart and when the folder is unknown. The folder need not exist.
QString GetShellFolder(int Csidl);

// Kind 0: program files; 1: common files; 2: $ProgramFiles(x86), else program files;
// 3: $CommonProgramFiles(x86), else common files; 4: $ProgramW6432, else program files;
// 5: $CommonProgramW6432, else common files. Program files and common files are the shell
// folders 38 and 43. Empty for other kinds.
QString GetProgramFilesDir(int Kind);

// Desktops watch their folders themselves: there is nobody to tell, and this does nothing.
void RefreshDesktop();

// ---- Shell links ----------------------------------------------------------------------------

// The desktop-entry file of a link name: a final ".lnk" (any case) becomes ".desktop", a name
// ending in ".desktop" stays, any other name gets ".desktop" appended.
QString ShellLinkFileName(const QString &LinkFile);

// An argument text as the programs write it (items separated by blanks; double quotes group,
// and "" inside quotes is one literal quote; backslashes are ordinary characters) split into
// arguments, and the reverse (an argument that is empty or holds a blank, tab or double quote is
// enclosed in quotes with its quotes doubled).
QStringList SplitArgumentText(const QString &Arguments);
QString JoinArgumentText(const QStringList &Args);

// Writes a link: an application entry named after the link file (without folder and
// extension) that runs Target with the arguments of the argument text, in WorkDir when given,
// with Description as its comment and the icon named after the target's file (IconFile, an
// icon name or an absolute image path, in CreateShellLinkEx; the icon index has no counterpart).
// The link's folder is created when missing (the autostart folder often is); the file is
// replaced as a whole. Run-as-administrator has no desktop-entry counterpart: such a link is not
// written and the result is HResultFromWin32(ERROR_NOT_SUPPORTED). Result 0 or a negative HRESULT.
HRESULT CreateShellLink(const QString &LinkFile, const QString &Target, const QString &Arguments,
                        const QString &WorkDir, const QString &Description, bool RunAsAdmin);
HRESULT CreateShellLinkEx(const QString &LinkFile, const QString &Target, const QString &IconFile,
                          const QString &Arguments, const QString &WorkDir,
                          const QString &Description, int IconIndex, bool RunAsAdmin);

// Reads a link: all outputs are emptied first; 2 when the link file does not exist; a negative
// HRESULT when it is no desktop entry or its command line cannot be read; else 0 with the
// program (or for a link entry its URL, a local file URL as a path), the arguments as an
// argument text (JoinArgumentText), the working folder and the comment. RunAsAdmin is always
// false.
HRESULT ReadShellLink(const QString &LinkFile, QString &Target, QString &Arguments, QString &WorkDir,
                      QString &Description, bool &RunAsAdmin);

// ReadShellLink without the flag; true only when it read the link (result 0), so a missing link
// is no success.
bool GetShellLinkData(const QString &LinkFile, QString &Target, QString &Arguments, QString &WorkDir,
                      QString &Description);

// ---- File operations ------------------------------------------------------------------------

enum : int { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };

enum : uint32_t {
  FOF_MULTIDESTFILES = 0x1,
  FOF_SILENT = 0x4,
  FOF_NOCONFIRMATION = 0x10,
  FOF_ALLOWUNDO = 0x40,
  FOF_FILESONLY = 0x80,
  FOF_SIMPLEPROGRESS = 0x100,
  FOF_NOCONFIRMMKDIR = 0x200,
  FOF_NOERRORUI = 0x400,
  FOF_NO_CONNECTED_ELEMENTS = 0x2000,
  FOFX_EARLYFAILURE = 0x100000,
};

// Copies (2), deletes (3) or moves (1 and any other value) one file, folder or symbolic link (a link is handled
// itself, never followed). Names are taken literally (no wildcards).
//
// Copy and move go to Dest; a Dest ending in "/" means "into that folder under the source's
// name". The destination's folder must exist (else ERROR_PATH_NOT_FOUND). An existing folder at
// the destination is merged with a source folder; an existing file is replaced only with
// FOF_NOCONFIRMATION, otherwise the operation fails with ERROR_FILE_EXISTS before anything is
// moved; a file where a folder is (or the reverse) fails with ERROR_ALREADY_EXISTS. A move is a
// rename where it can be; across file systems the data is copied (each file complete under a
// temporary name before it gets its own; mode, times and user extended attributes kept) and the
// source removed afterwards. A destination that is the source or lies inside it gives
// ERROR_INVALID_PARAMETER.
//
// Delete removes the item with everything below it (symbolic links are removed, not followed);
// with FOF_ALLOWUNDO it goes to the trash instead, and fails when the trash cannot take it.
//
// Result 0 or HResultFromWin32 of the first error (a missing source: ERROR_FILE_NOT_FOUND). The
// owner window is not used.
HRESULT ShellFileOperation(QObject *Owner, const QString &Source, const QString &Dest, int Operation,
                           uint32_t Flags);

// Move with the flags 0x102694 when silent, else 0x2080.
HRESULT ShellMoveItem(QObject *Owner, const QString &Source, const QString &Dest, bool Silent);
// Delete of Folder with the flags 0x2000, plus 0x40 for the trash, plus 0x100614 when silent.
HRESULT ShellDeleteItem(QObject *Owner, const QString &Folder, bool ToRecycleBin, bool Silent);

// The older form: Function 1 move, 2 copy, 3 delete, 4 rename (Dest is the new name, which must
// not exist). Without FOF_MULTIDESTFILES a Dest that is an existing folder receives the source
// under its own name. Missing folders of the destination are created. Otherwise as
// ShellFileOperation. Result 0 or a Windows error code. The progress title is not shown.
int ShFileOperation(QObject *Owner, const QString &Source, const QString &Dest,
                    const QString &ProgressTitle, int Function, uint32_t Flags);

// Move with the flags 0x2695 when silent, else 0x2081.
int ShFileMove(QObject *Owner, const QString &Source, const QString &Dest, const QString &Title,
               bool Silent);
// Delete with the flags 0x2011, plus 0x40 for the trash, plus 0x614 when silent.
int ShFileDelete(QObject *Owner, const QString &Path, const QString &Title, bool ToRecycleBin,
                 bool Silent);

// ---- Opening --------------------------------------------------------------------------------

// Opens a document, folder or URL with the user's default application (the shell's "open");
// true when the application was started (platform::OpenWithDefaultApplication).
bool ShellExecuteOpen(const QString &Target);

// ---- Copies ---------------------------------------------------------------------------------

// The copy twins of ShellMoveItem and ShFileMove (core/shellutils.h): ShellFileOperation with
// FO_COPY and the flags 0x102694 when silent, else 0x2080; ShFileOperation with function 2 and
// the flags 0x2695 when silent, else 0x2081.
HRESULT ShellCopyItem(QObject *Owner, const QString &Source, const QString &Dest, bool Silent);
int ShFileCopy(QObject *Owner, const QString &Source, const QString &Dest, const QString &Title,
               bool Silent);

// Copies the folder Source to Target as one whole: the tree is built in a hidden folder beside
// Target (its name begins with WholeCopyPrefix(Target)), every file and folder is flushed to the
// disk, and only then the hidden folder is renamed to Target, which must be missing or an empty
// folder. Copied is told each file after it was copied; false from it stops the copy. On any
// failure the hidden folder is removed and Target is left as it was. Result 0 or a Windows error
// code (ERROR_CANCELLED when Copied stopped it).
uint32_t CopyFolderWhole(const QString &Source, const QString &Target,
                         const std::function<bool(const QString &)> &Copied = {});
QString WholeCopyPrefix(const QString &Target);
// The space the entries below Folder take (sizes rounded up to 4 KiB blocks, links and folders
// counted); false when a folder of the tree cannot be read.
bool FolderDiskUsage(const QString &Folder, uint64_t &Bytes);
