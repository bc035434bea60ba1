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
