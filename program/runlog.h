// The run log of a program (Trovik's, Zelvane's and Kavrin's log files): UTF-8 text with CR LF
// line ends, appended to as the run goes, so that a run that is killed shows how far it got.
//
// A run writes its lines as one block. While a block is open the file is locked (flock); a second
// run on the same file at the same time holds its lines back and writes them as soon as the
// first block has ended (at the latest when its own block ends, then waiting for the first one),
// so the lines of two runs never mix. A lock outlives no process: the block of a run that was
// killed ends with it. With WholeBlock a run keeps its lines until its block ends and appends
// them in one write under a short lock: it never waits for another run's block.
//
// A block always begins on a line of its own: after a line that a full disk cut short, the
// block begins with a line break.
//
// The file is never opened through a symbolic link planted at its name, nor when it is anything
// but a regular file (OpenForAppend). A file that cannot be opened or written is reported by
// Error() (the file and the reason), never passed over in silence: after the first failure the
// block writes nothing more.
#pragma once

#include "platform/savefile.h"

#include <QByteArray>
#include <QString>

struct TRunLogOptions {
  // A new (empty) file begins with the UTF-8 byte-order mark (EF BB BF).
  bool ByteOrderMark = false;
  // Each line begins with the date and time (TimeStamp) and a blank.
  bool TimeStamps = false;
  // Attempts to open the file, RetryMs apart (a stop request ends the waiting).
  int OpenAttempts = 1;
  int RetryMs = 2000;
  // How long the end of a block waits for another run's block to end before it writes its
  // lines after what is there (a stop request ends the waiting at once).
  int BlockWaitMs = 10 * 60 * 1000;
  // The lines are kept until the block ends and then appended in one write (the lock is held
  // for that write only; a stop request does not cut it short).
  bool WholeBlock = false;
  // The file is readable by its owner alone (mode 0600, also for a file that was there): a log
  // that names the user's files.
  bool PrivateFile = false;
};

class TRunLog {
 public:
  explicit TRunLog(const TRunLogOptions &Options = {});
  ~TRunLog();
  TRunLog(const TRunLog &) = delete;
  TRunLog &operator=(const TRunLog &) = delete;

  // The options of the blocks opened from now on.
  void SetOptions(const TRunLogOptions &Options) { FOptions = Options; }
  // Begins a block in FileName; false when the file cannot be opened (Error() says why).
  bool Open(const QString &FileName);
  bool IsOpen() const { return FFile.IsOpen(); }
  const QString &FileName() const { return FFileName; }
  // Appends Line to the block; false when the block is not open or the line cannot be written.
  bool Write(const QString &Line);
  // Brings the block's lines to the disk; false when that failed (a full disk). With WholeBlock
  // nothing has been written yet: false only after a failure.
  bool Sync();
  // Ends the block: the lines held back are written, the lines go to the disk, the lock ends.
  // False when anything of the block could not be written.
  bool Close();
  // The first failure of this log: "The log file NAME cannot be written: REASON"; empty while
  // none happened. Open clears it.
  const QString &Error() const { return FError; }

  // The date and time as the logs write them (the short format of the user's locale).
  static QString TimeStamp();

 private:
  bool Fail(int Err);
  // Writes the held lines when the lock can be had now (or Force: anyway).
  bool WriteHeld(bool Force);
  // Appends the held lines of a whole block in one write.
  bool WriteWholeBlock();

  TRunLogOptions FOptions;
  QString FFileName;
  platform::AppendFile FFile;
  QByteArray FHeld;  // lines waiting for another run's block to end
  bool FBegun = false;  // the block's first bytes are written (its start checked)
  QString FError;
};
