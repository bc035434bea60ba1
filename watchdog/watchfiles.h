// The watchdog's own folder test.
//
// It keeps no state and may be called from any thread.
#pragma once

#include <QString>

// True when Path is a folder (a link is not followed).
bool IsDirectory(const QString &Path);
