#include "engine/workers/targetstream.h"

#include "engine/files/targetplace.h"

std::shared_ptr<TWriteFileStream> NewWriteStreamBelow(const QString &DestDir,
                                                      const QString &RelName,
                                                      const TBelowOptions &Options)
{
  TTargetPlace place;
  QString message;
  if (const uint32_t code =
          OpenTargetPlace(DestDir, RelName, Options.CreateFolders, false, place, message))
    throw copythread::EWriteFileStreamError(int(code), message);
  const QString path = place.Path();
  const QByteArray leaf = place.Leaf();
  return std::make_shared<TWriteFileStream>(
      place.ReleaseFolderFd(), leaf, path,
      TWriteFileStream::TPlacedOptions{Options.Overwrite, Options.WriteMode});
}
