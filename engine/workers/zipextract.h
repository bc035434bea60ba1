// Extraction and comparison of zip members: the operations of TZipRead that move member data
// (declared in zipread.h, built in zipextract.cpp on the workers of zipthreads.h), and the two
// routines that turn member names into paths below a destination folder.
//
// Listing and extracting a whole archive:
//
//   TZipRead Zip(Archive, Password);     // EZipError ecError | ceOpenFile | eaZip if not opened
//   Zip.ReadDirectory();                             // EZipError, see zipread.h
//   for (int i = 0; i < Zip.Directory().Count(); ++i) {
//     const TZipMember &Entry = Zip.Directory().Member(i);
//     // Zip.Directory().Strings(i), Entry.USize, Entry.CSize, Zip.IsEncrypted(i)
//     if (Entry.Superseded)                          // an older version of a file: left,
//       Note(OlderVersionText(Zip.Directory(), i));  //   and said so
//     else
//       ExtractZipMember(Zip, i, DestDir);           // EZipError per member: note it and
//   }                                                //   go on with the next one
//
// A wrong password shows as message number ceDecryptionFailed (ZipError & 0xFF ==
// ceDecryptionFailed, code ecError | ceDecryptionFailed | eaZip): set a new one with InitEncryption
// and repeat. AES data that fail their authentication code although the password verifier matched
// are damaged (ecError | ceCorruptFile | eaZip), not a reason to ask again.
#pragma once

#include "engine/workers/zipread.h"

#include <QString>

// The path of the member Name below DestDir: Name may use "/" or "\" as separators; a folder
// entry's trailing separator is dropped. Empty when Name could lead out of DestDir
// (IsSafeRelativeName of core/safename.h: absolute, a drive, an empty, ".." or NUL component).
QString ZipMemberPath(const QString &DestDir, const QString &Name);

// Extracts line Index of Zip's directory below DestDir and returns the path written: a folder entry
// becomes a folder; a file is written with TZipRead::ExtractBelow, which makes its folders. Both go
// through OpenTargetPlace (engine/targetplace.h): no symbolic link below DestDir is followed.
// Raises EZipError "Error reading from "<ZipName>"": ecError | ceReadFile | eaZip for an index out
// of range, ecError | ceInvalidZip | eaZip (with "Unsafe member name "<name>"" as system message)
// for a stored name that could lead out of DestDir (TPkHeader::UnsafeName) or that ZipMemberPath
// refuses, ecError | ceFileExists | eaZip (with "Member name "<name>" occurs more than once") for
// a file whose name reads like an earlier file's although its stored name differs
// (TPkHeader::Duplicate), ecError | ceCreateDirectory | eaZip when a folder entry
// cannot be made or a link stands on its path, and whatever ExtractBelow raises
// (ecError | ceCreateFile | eaZip for a file whose path holds a link). A failure concerns this
// member alone: the others can still be extracted. A member chosen by its index is extracted
// whatever its place among the versions of its name (TPkHeader::Superseded).
QString ExtractZipMember(TZipRead &Zip, int Index, const QString &DestDir,
                         bool ResetArchiveBit = false);

// The note of a whole extraction that leaves line Index of Directory, an older version of a file
// (TPkHeader::Superseded): "Older version of "<name>" (<local time>) left".
QString OlderVersionText(const TZipFileList &Directory, int Index);
