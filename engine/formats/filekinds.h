// The kinds of single files a restore takes, told by their extension, and the check that a
// restore's source is a regular file.
#pragma once

#include "platform/filestatus.h"

#include <memory>

#include <QString>

#include <sys/stat.h>

class TExtFileStream;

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

// A restore's source, opened for reading as the program listed it: through
// platform::OpenListedFile (no symbolic link at its name followed, no wait for the writer of a
// pipe, only a regular file, and with Listed the very file that was listed), its status in
// Opened. Raises EExtFileStreamError: for a source that is no longer a regular file or changed
// since it was listed with ERROR_OPEN_FAILED and ListedSourceText's reason as its message, for a
// failed open with the open's error and text ("Cannot open file ...").
std::unique_ptr<TExtFileStream> OpenListedSource(const QString &FileName,
                                                 const platform::FileStatus *Listed,
                                                 platform::FileStatus &Opened);
// The same as a descriptor (O_CLOEXEC), which the caller closes.
int OpenListedDescriptor(const QString &FileName, const platform::FileStatus *Listed,
                         platform::FileStatus &Opened);
// The same without the listing's identity: any regular file at FileName (no link followed).
std::unique_ptr<TExtFileStream> OpenListedSource(const QString &FileName);
// Why a listed source is not read, in the user's words: Changed false, that what stands at its
// name (of Mode, as lstat gives it) is no longer a regular file (WasRegular false: is not one),
// and what it is; Changed, that another file stands there since it was listed.
QString ListedSourceText(bool Changed, mode_t Mode, bool WasRegular = true);
