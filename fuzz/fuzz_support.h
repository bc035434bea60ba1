// What the fuzz targets share: the application object, a scratch folder for inputs that the
// readers take by file name, and the wait for a worker.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

class TWorkerThread;

namespace fuzz {

// Creates the application object once (workers post their progress to its thread).
void InitApplication();

// A private folder for this process, removed at exit; ends with "/".
const QString &ScratchDir();

// Writes the input to Name in the scratch folder (replacing it) and returns the path.
QString WriteInput(const QString &Name, const uint8_t *Data, size_t Size);

// Removes everything in the scratch folder except the names given.
void ClearScratch(const QStringList &Keep = {});

// Starts the worker and processes events until it is done.
void RunWorker(TWorkerThread &Worker);

// Splits the input at its first NUL byte: the text before it and the bytes after it.
void SplitAtNul(const uint8_t *Data, size_t Size, QByteArray &Head, QByteArray &Tail);

}  // namespace fuzz
