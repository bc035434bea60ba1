// The kinds of single files a restore takes, told by their extension, and the check that a
// restore's source is a regular file.
#pragma once

#include "platform/filestatus.h"

#include <QString>

#include <sys/stat.h>

// The extension of FileName (after the last "." behind the last "/"), ignoring case, is
// "gz", "gze", "enc" or "zip". A name without extension is none of them.
bool IsGzFile(const QString &FileName);
bool IsGzeFile(const QString &FileName);
bool IsEncFile(const QString &FileName);
bool IsZipFile(const QString &FileName);

// Sources of restores must be regular files: a FIFO or a device would block the open or be read
// for ever. Raises EExtFileStreamError ("Not a regular file", ERROR_OPEN_FAILED) when FileName
// exists and is something else (links followed); a missing file is left to the open.
void CheckRegularSourceFile(const QString &FileName);
// The same, keeping the source's status (links followed) in Status; false when FileName could
// not be looked at (Status is then undefined).
bool CheckRegularSourceFile(const QString &FileName, platform::FileStatus &Status);

// Why what has Mode (st_mode) is no source of a copy, in the user's words ("a named pipe is no
// file to copy"): what a pipe, a socket or a device holds is no file's content (reading a pipe
// waits for a writer, a device may never end). Empty for a file or a folder.
QString NotAFileText(mode_t Mode);
