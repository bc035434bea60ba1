// Access to the main backup program Quillory, which is not part of this tree: where its program
// file, folders and files are, the texts of its exit codes, the pieces of its command lines,
// the help pages, the caption and about texts of the programs, and volume paths.
//
// A volume path names a folder on a medium by the medium's file-system label instead of the
// place where it happens to be mounted: ":" + label + ":" + "/" + the path below the medium's
// root (":Backup:/data" is "data" on the file system labelled "Backup"). A ":" inside the label
// is written doubled.
//
// Nothing here shows a window. The few routines that must ask or tell the user (a missing
// medium, help that cannot be shown, a drive without label) call the handlers below, which the
// message dialog installs; without a handler nobody is asked and nothing waits.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// ---- User interaction -----------------------------------------------------------------------

// Asks the user to insert a missing medium (Text is the whole question). True for "Retry",
// false for "Cancel".
using TVolumePromptEvent = std::function<bool(const QString &Text)>;

// Where an error message belongs: at the centre of the main window, or at the mouse pointer on
// the monitor of the active window.
enum TMessagePlace { mpMainForm, mpMousePointer };
// Shows an error message and returns when the user has closed it.
using TErrorMessageEvent = std::function<void(const QString &Text, TMessagePlace Place)>;

// Install a handler and return the one that was set before. An empty volume prompt counts as
// "Cancel" at once. An empty error handler writes the message as a line to standard error.
TVolumePromptEvent SetVolumePromptEvent(TVolumePromptEvent Handler);
TErrorMessageEvent SetErrorMessageEvent(TErrorMessageEvent Handler);

// ---- Locating Quillory and its folders ------------------------------------------------------

// Name of Quillory's program file, and its registry key below HKEY_LOCAL_MACHINE (value
// "Program": the full path of the program file).
inline constexpr char QuilloryProgramName[] = "Quillory";
inline constexpr char QuilloryRegistryKey[] = "Software\\Quillory6";
// Folders below the application-data folder: Quillory's, and the previous product version's.
inline constexpr char QuilloryAppDataDir[] = "Quillory6/";
inline constexpr char QuilloryOldAppDataDir[] = "Quillory5/";

// The full path of Quillory's program file, or empty text. It is looked for beside the running
// program (PrgPath), then at the path of the registry value "Program" (used only when it is an
// absolute path to an existing file). The current folder is never searched.
QString FindQuilloryProgram();

// Quillory's INI file in its configuration folder ConfigFolder: the file named after Quillory's
// program file ProgramFile (its name without extension, ".ini") when the folder holds it, else
// "Quillory.ini" (QuilloryIniName), whatever the program file is called; empty text for an empty
// ConfigFolder. The name does not depend on whether the program is installed.
QString QuilloryIniFile(const QString &ConfigFolder, const QString &ProgramFile);
// The same for the program FindQuilloryProgram finds.
QString QuilloryIniFile(const QString &ConfigFolder);

// Quillory's application-data folder, the user's documents folder and the program-files
// folder, each with a trailing "/"; empty text for a folder that is not known.
void GetQuilloryFolders(QString &AppDataFolder, QString &DocumentsFolder,
                        QString &ProgramFilesFolder);
// Quillory's application-data folder and the user's documents folder (GetQuilloryFolders
// without the program-files folder), each with a trailing "/"; empty text when not known.
void GetQuilloryUserFolders(QString &AppDataDir, QString &DocumentsDir);

// When FileName lies outside Quillory's application-data folder and does not exist while a file
// of its name exists in that folder, the file is copied from there (with its permissions and
// time; a failed copy is ignored). True when the copy was made or FileName lies in that folder
// itself; false otherwise.
bool CopyFromAppDataFolder(const QString &FileName);

// When FileName does not exist and Dir + "Quillory5/" + its name does, that file is copied to
// FileName (errors ignored): the settings of the previous product version are taken over on the
// first start. True when the copy was made.
bool ImportFromOldVersion(const QString &Dir, const QString &FileName);

// Quillory's log folder with a trailing "/": QySettings.Directories.LogDir when set, else
// IniPath when set, else the application-data folder.
QString GetLogFolder();

// ---- Exit codes -----------------------------------------------------------------------------

// Quillory's own exit codes (0 is success).
enum TQuilloryExitCode : int {
  qxTaskNotFound = 1,
  qxDestinationNotFound = 2,
  qxSourceNotFound = 3,
  qxBackupErrors = 4,
  qxAborted = 5,
  qxInvalidTask = 6,
};

// The translated text of one of Quillory's exit codes followed by "!" (1 "Task not found" ...
// 6 "Invalid task configuration", any other code "Unexpected error"). Code 0 is success and
// has no text of its own.
QString BackupErrorText(int Code);

// How a program ended, from its exit status in the shells' convention (platform::ChildProcess:
// the exit code, or 128 + the signal number when a signal ended it): "The program ended with
// exit code 7." or "The program was ended by signal 9 (Killed).". For Quillory's codes that
// BackupErrorText calls an unexpected error, this says what happened.
QString ProgramEndText(int Status);

// ---- Command lines --------------------------------------------------------------------------
// Quillory's options are "/" + name, optionally followed by ":" + value. Programs are started
// with an argument vector, one option per argument (CmdSwitchArg, CmdOptionArg). Only where a
// command line is written as one text (a desktop entry, a scheduled task) are the pieces of
// CmdSwitch and CmdOption appended to it; each begins with a blank and is enclosed in double
// quotes (inner quotes doubled) when it holds a blank, a tab or a double quote, so that
// SplitArgumentText (core/shellutils.h) reads it back as the same argument.

// "/" + Name.
QString CmdSwitchArg(const QString &Name);
// "/" + Name + ":" + Value, never quoted.
QString CmdOptionArg(const QString &Name, const QString &Value);
QString CmdOptionIntArg(const QString &Name, qint64 Value);

// " /" + Name.
QString CmdSwitch(const QString &Name);
// A blank and CmdOptionArg, quoted when needed.
QString CmdOption(const QString &Name, const QString &Value);
QString CmdOptionInt(const QString &Name, qint64 Value);

// ---- Help -----------------------------------------------------------------------------------

// The folder of the help pages: "quillory-companions/help" in the shared data of the tree the
// program runs from (SharedDataPath: PREFIX/share/ of an installed tree wherever it was moved, or
// the build folder's share/). A translation that gives "qye-help" another text names a folder
// beside "help" with its pages; that folder is taken when it exists. No trailing "/".
QString GetHelpFileName();

// Opens a help page in the default browser (platform::ShowInBrowser): Topic is a page of the help
// folder, optionally with an anchor after "#" ("qy-restore.html#zip"); an empty Topic opens
// "index.html". When the page does not exist, the error message "Help is not available on this
// system!" goes to the error handler; when no browser can be started, a message with the page's
// file: URL (and the openers that are not installed). True when the browser was started.
bool ShowHelp(const QString &Topic);

// ---- Texts ----------------------------------------------------------------------------------

// The program title (ProgramVersionInfo.InternalName), then " - " + Extra when Extra is not
// empty, then " [" + the name of FileName without folder + "]" when FileName is not empty.
QString MakeCaption(const QString &Extra, const QString &FileName);
// The program title + BitnessText(), then " (" + the program's version text with Parts parts
// + ")" when Parts > 0.
QString ProgramTitle(int Parts);
// " - 64-bit" for a 64-bit program, else " - 32-bit".
QString BitnessText();
// The translated "User name: " + UserName.
QString UserNameText();
// The about text: the program title, BitnessText, " (Version " + ProgramVersionInfo.Version +
// ")", then " - " + DateText when DateText is not empty; then the legal-notice line
// (CopyrightText). When the version data of
// PackageFile (normally Quillory's program file) can be read, a line "Part of program package:"
// and a line with that file's name + BitnessText + (Parts > 0) " (" + its version text + ")"
// follow. Lines are separated by "\n".
QString AboutText(const QString &PackageFile, const QString &DateText, int Parts);
// The legal-notice line of the programs, and the same followed by "\n" and an address line.
QString CopyrightText();
QString CopyrightWithAddress();
// "no " for 0, "1st ", "2nd ", "3rd ", else the number + "th " (translated, with the blank).
QString OrdinalText(int N);
// Both texts read as date and time in the program's formats (DefDateFormat with LongTimeFormat
// or ShortTimeFormat, or the date alone); a text that cannot be read counts as the zero date
// 1899-12-30 00:00. Result -1, 0 or 1.
int CompareDateTimeText(const QString &A, const QString &B);

// ---- Volume paths ---------------------------------------------------------------------------

// Result of ResolveVolumePath.
enum : int {
  vpNoVolumePath = 0,  // Path is no volume path and stays as it is
  vpResolved = 1,      // Path now begins with the medium's root; Volume is the label
  vpNotFound = 2,      // Path is empty or the medium was not found; Path stays as it is
};

// Splits a volume path (":" + label + ":" + the rest): the label runs to the next single ":" (a
// doubled "::" stands for a ":" of the label) and loses the blanks around it; Rest is what
// follows the closing ":", without one leading "/". False, with Label and Rest empty, for a
// path that does not begin with ":", has no closing ":" or an empty label.
bool SplitVolumePath(const QString &Path, QString &Label, QString &Rest);
// The label of the volume path Path as SplitVolumePath reads it; false (Label empty) for
// anything else.
bool GetVolumePathLabel(const QString &Path, QString &Label);

// Resolves a volume path (see the top of this file) to the mounted medium with that label
// (without regard to case). When the medium is missing and Prompt is set, the volume prompt
// asks the user to insert it ("Volume "<label>" not found! Please insert medium!") and the
// search is repeated for every "Retry"; "Cancel" (or no prompt handler) gives up.
int ResolveVolumePath(QString &Path, QString &Volume, bool Prompt);
// The resolved path, or Path itself when it is no volume path or the medium is missing.
QString ExpandVolumePath(const QString &Path, bool Prompt);
// False only when ResolveVolumePath without prompt gives vpNotFound (so empty text is not
// usable).
bool IsVolumePathUsable(const QString &Path);

// The volume path of Path: for a path on a medium with a label, ":" + label + ":/" + the rest
// below the medium's root. A volume path gives its resolved path (the user is asked to insert a
// missing medium; when it stays missing, the volume path itself). For a path whose medium has no
// label (or no medium holds it, or the label does not lead back to the same mount) the result
// is empty text and the error message "No volume name available for <drive>" goes to the error
// handler (at the mouse pointer).
QString MakeVolumePath(const QString &Path);

// "Lw?" when LanguageCode is "de" (without regard to case), else "Drv?".
QString DefaultDriveDirPattern();
// The folder name that stands for the drive of Path in a backup, with a trailing "/":
//   a network path "\\server\share" (the form of task files written on Windows): "server/share/";
//   a path with a drive letter ("C:\data"): Pattern with every "?" replaced by the upper-case
//     letter, or the letter appended when Pattern has none ("Drv?" gives "DrvC/");
//   anything else, native paths included: empty text, as such a path has no drive folder.
QString DriveDirName(const QString &Pattern, const QString &Path);
// Where Quillory keeps the backup of Source below the destination folder Dest: Dest, the drive
// folder of Source (DriveDirName with Pattern, none for an empty pattern), then Source's path
// without its drive and leading "/".
QString BackupPathOf(const QString &Dest, const QString &Pattern, const QString &Source);
