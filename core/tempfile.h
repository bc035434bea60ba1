// Writing a file so that it reaches its final name only when complete: a temporary file in the
// target's folder, renamed over the target at the end.
#pragma once

#include <QString>
#include <cstdint>

// Writes all Count bytes to Handle (going on after partial writes); Written gets the count done.
// 0 or the Windows error.
uint32_t WriteAll(int Handle, const char *Buffer, int64_t Count, int64_t &Written);

// The path a write to Path reaches: symbolic links on the way are followed, as opening the name
// for writing would follow them. False (errno ELOOP) for a loop of links.
bool WriteTarget(const QString &Path, QString &Target);

// A new, empty file with a unique name (".cpy-XXXXXXXXXXXX.tmp") in the folder of Target, opened
// for writing; removed again when destroyed unless kept, and by SIGINT, SIGTERM and SIGHUP
// until then (platform/targetfs.h).
class TTempFile {
 public:
  explicit TTempFile(const QString &Target);
  ~TTempFile();
  TTempFile(const TTempFile &) = delete;
  TTempFile &operator=(const TTempFile &) = delete;

  // Creates the file; 0 or the Windows error.
  uint32_t Create();
  // Closes the descriptor; 0 or the Windows error of the close.
  uint32_t Close();
  // The file stays when the object is destroyed (after it was renamed into place).
  void Keep();
  int Handle() const { return FHandle; }
  const QString &Path() const { return FPath; }

 private:
  QString FFolder;
  QString FPath;
  int FHandle = -1;
  int FSignalSlot = -1;
  bool FKept = false;
};
