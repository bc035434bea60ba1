// The watchdog's own file and string routines: deleting and renaming with Windows error codes, the
// folder test, the log file with a byte-order mark and the merge of comma lists.
//
// None of them keeps state; the file routines report failures as Windows error numbers (0 =
// success) and never raise, except CreateUtf8BomFile on a failed write (see there). They may be
// called from any thread.
#pragma once

#include "core/exceptions.h"

#include <QString>

// Deletes the file Name (a link itself, never its target). With ClearReadOnly the read-only
// attribute is cleared first (ERROR_FILE_NOT_FOUND when its attributes cannot be read).
int DeleteFileXL(const QString &Name, bool ClearReadOnly);
// DeleteFileXL when Name exists (as an entry: a dangling link counts), else 0.
int DeleteExistingFileXL(const QString &Name, bool ClearReadOnly);
// Renames OldName to NewName, never replacing: ERROR_ALREADY_EXISTS when NewName exists.
int RenameFileXL(const QString &OldName, const QString &NewName);
// Renames OldName to NewName in one step, replacing an existing NewName.
int ReplaceFileXL(const QString &OldName, const QString &NewName);
// True when Path is a folder (a link is not followed).
bool IsDirectory(const QString &Path);

// Creates Name (or empties an existing file) holding only the UTF-8 byte-order mark. 0, or the
// Windows error of the creation (nothing written); a failed write or close raises EStreamError.
int CreateUtf8BomFile(const QString &Name);

// The items of a comma text (separated by commas, and outside double quotes by blanks; double
// quotes enclose an item) in ascending order without regard to case, each kept once (the first
// of equal items wins), joined by commas as ToCommaText joins them (an item holding a blank, a
// control character, a comma or a double quote is written in double quotes).
QString SortCommaText(const QString &Text);
