// The writer of a target below a destination folder, for names taken from backups.
#pragma once

#include "engine/streams/writefilestream.h"

#include <QString>

#include <cstdint>
#include <memory>

// How a target below a destination folder is written.
struct TBelowOptions {
  bool Overwrite = false;
  uint32_t WriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  bool CreateFolders = false;  // missing folders on the way are made
};

// A TWriteFileStream for RelName ("/"-separated) below the folder DestDir, placed by
// OpenTargetPlace (engine/files/targetplace.h): no symbolic link among the folders below DestDir
// is followed, and one at the name itself is replaced by the new file. The errors of the path
// raise copythread::EWriteFileStreamError with OpenTargetPlace's code and message; the others
// are those of TWriteFileStream.
std::shared_ptr<TWriteFileStream> NewWriteStreamBelow(const QString &DestDir,
                                                      const QString &RelName,
                                                      const TBelowOptions &Options);

// Writes Data as the whole content of RelName below DestDir through NewWriteStreamBelow: the
// file takes its name only when every byte was written and flushed to the disk (a full disk
// raises ERROR_DISK_FULL and leaves an existing file as it was). Errors as NewWriteStreamBelow
// and TWriteFileStream raise them.
void WriteFileBelow(const QString &DestDir, const QString &RelName, const QByteArray &Data,
                    const TBelowOptions &Options);

// Reads the whole regular file RelName below DestDir from the place OpenTargetPlace gives it:
// no symbolic link among the folders below DestDir is followed, nor one at the name. Returns 0
// with Data; ERROR_FILE_NOT_FOUND (Data empty) when no regular file stands at the name (nothing,
// a link, a pipe: what a write there would replace); else OpenTargetPlace's code or the read
// error, with Message set.
uint32_t ReadFileBelow(const QString &DestDir, const QString &RelName, QByteArray &Data,
                       QString &Message);
