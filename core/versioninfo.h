// Version data of program files.
#pragma once

#include <QString>

// The six version strings of a program file, in this order.
struct TFileVersionInfo {
  QString Company;       // "CompanyName"
  QString Description;   // "FileDescription"
  QString Version;       // "FileVersion"
  QString InternalName;  // "InternalName"
  QString Copyright;     // "LegalCopyright"
  QString Comments;      // "Comments"
};

// Records the version data of the running program. Each program's generated version unit calls
// this before main; a program without one has no version data.
void SetProgramVersionResource(const TFileVersionInfo &Info);
// Forgets it again (tests).
void ClearProgramVersionResource();
// The running program's version data; false when it has none.
bool GetProgramVersionResource(TFileVersionInfo &Info);
