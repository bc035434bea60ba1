// Paths that lead into zip archives ("/backup/docs.zip/letters/a.txt").
#pragma once

#include <QString>

// Walks Path upwards until a part ends with ".zip": on success Path becomes the archive's path
// and InnerPath the rest behind it (without the leading delimiter); otherwise InnerPath is empty
// and Path keeps its value.
bool SplitZipPathAtArchive(QString &Path, QString &InnerPath);
// True when Path is a zip archive or lies inside one.
bool IsZipPath(const QString &Path);
// True at once, with InnerPath empty, when Path itself ends with ".zip"; else looks for ".zip/"
// (without regard to case): Path then ends with ".zip" and InnerPath holds the rest.
bool SplitZipPath(QString &Path, QString &InnerPath);
