// "Open selected file": a copy of the file (unpacked or decrypted as the restore would do it)
// is made in the program's private temporary folder and handed to the desktop's opener. The copy
// lives in a folder of its own below the private folder (mode 0700, removed when the program
// ends, stale ones of ended runs cleared at the next start). A file that would be run as a
// program (an executable bit, a desktop entry, a script or a binary) is never handed to the
// opener. The opener is platform::CurrentOpener(), which tests replace by a recorder.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// True when a file would be executed rather than shown when it is opened: an executable bit; a
// type of the program, script, launcher or installer families (shared-mime-info, through
// QMimeDatabase), found by the name or by the content (a desktop entry, a Java Web Start file, a
// shell script, a program or library, a package); a name with a script or program extension (for
// a type database that lacks one); or content that begins with "#!" or an executable file's
// signature.
bool IsExecutableContent(const QString &FileName);

// The name a file is restored under: without its last extension for ".gz"/".gze" when Gz is set,
// for ".zip" when Zip is set, and always for ".enc"; unchanged otherwise.
QString RestoredFileName(const QString &FileName, bool Gz, bool Zip);

class TOpenSelectedFile {
 public:
  enum TOutcome {
    ooOpened,   // handed to the opener
    ooNothing,  // nothing done (a cancelled password prompt)
    ooError,    // Message tells why
    ooInfo,     // Message tells what there is (a zip archive of more or fewer than one file)
  };
  struct TResult {
    TOutcome Outcome = ooNothing;
    QString Message;
    QString Target;  // the copy in the temporary folder, when one was made
  };

  // Makes the copy of Source in the folder TempDir under the name RestoredName: 0 on success, a
  // copy error code (copyerrors.h) on failure, a negative value when nothing was done. The
  // default unpacks ".gz"/".gze", decrypts ".enc" and copies any other file with the engine's
  // workers; tests may replace it.
  using TRestoreToTemp = std::function<int(const QString &Source, const QString &Target)>;
  // Asks for the password of an encrypted file; false when the user cancelled.
  using TAskPassword = std::function<bool(const QString &FileName, QByteArray &Password)>;

  TOpenSelectedFile();

  TRestoreToTemp RestoreToTemp;
  TAskPassword AskPassword;
  bool UnpackGz = true;
  bool UnpackZip = false;

  // The private temporary folder (with a trailing "/"), made on first use; empty when it cannot
  // be made (the open button is then disabled).
  static QString TempFolder();

  // A new folder of its own below the private temporary folder, for one copy (with no trailing
  // "/"); empty when it cannot be made (errno tells why).
  static QString MakeCopyFolder();

  // Opens a copy already made in such a folder (the extracted member of a zip archive): the
  // error "File ... not found!" when it is not there; a program or script is not opened.
  TResult OpenExtracted(const QString &FileName);

  // Opens Source. A zip archive (any name ending with ".zip") is read: the one file it holds is
  // extracted and opened; otherwise the result is ooInfo with the archive and its count of files.
  // A member of an archive (archive path + "/" + its name there) is extracted and opened.
  TResult Open(const QString &Source);

 private:
  int DefaultRestore(const QString &Source, const QString &Target);
  // Extracts the member Inner of a zip archive (asking for the password of an encrypted one),
  // or with an empty Inner the single file it holds, into Folder; ooInfo (not one file), ooError
  // or ooNothing (no such member, the password question cancelled) when it cannot.
  TResult ExtractMember(const QString &Archive, const QString &Inner, const QString &Folder);
  // Checks the copy and hands it to the opener.
  TResult OpenCopy(const QString &Source, TResult Result);
};
