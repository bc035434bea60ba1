// Starting a program under another user account that is known by its password, through su
// under a pseudo-terminal.
//
// The password is written at su's prompt and never appears in an argument vector or an
// environment. The program and its arguments reach the account's shell as one command text in
// which every piece is quoted for that shell (/bin/sh, which su is told to use). The command
// first announces itself with a marker that holds a random nonce, so that a failure of su itself
// (wrong password, unknown account) is told apart from an exit code of the program.
#pragma once

#include "platform/process.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace platform {

struct LogonRequest {
  // The account name as the user database knows it.
  QString User;
  QString Password;
  // The program: a path (relative paths count from the caller's working folder) or a name that
  // the account's PATH resolves.
  QString Program;
  // The arguments after the program name.
  QStringList Arguments;
  // Working folder of the program; empty gives the account's home folder.
  QString WorkDir;
  // Time that su may take to ask for the password and start the program.
  int StartTimeoutMs = 30000;
  // The su program to run; empty takes the system's (FindSuProgram).
  QString SuProgram;
};

// The system's su (/usr/bin/su or /bin/su), looked up once; empty when there is none.
QString FindSuProgram();

// Text for a POSIX shell that stands for exactly Arg: Arg in single quotes, every single quote
// in it written as '\''.
QString QuoteForShell(const QString &Arg);

// Starts the program of Request as Request.User. On success the result is the su process,
// whose exit status is the program's (128 + the signal number when a signal ended it); the
// program's standard handles are /dev/null. On failure the result is null and Error holds:
//   ERROR_LOGON_FAILURE        su refused (wrong password, unknown account, account without a
//                              usable shell, or a further prompt such as an expired password)
//   ERROR_DIRECTORY            the working folder cannot be entered by the account
//   ERROR_FILE_NOT_FOUND       the program does not exist for the account
//   ERROR_ACCESS_DENIED        the program is no file the account may run
//   ERROR_TIMEOUT              su did not start the program within StartTimeoutMs
//   ERROR_INVALID_PARAMETER    an empty user, or a password or argument that cannot be passed
//                              (a line break or NUL in the password, a NUL in an argument)
//   ERROR_CALL_NOT_IMPLEMENTED no su program
//   or the error of starting su itself.
// A refused or timed-out start leaves no process behind that the caller may end. When the
// caller is root, su asks no password, so the password is not checked.
std::unique_ptr<ChildProcess> StartProcessAsUser(const LogonRequest &Request, uint32_t &Error);

}  // namespace platform
