// Running outside tools from the tests: finding a tool, running it to its end with arguments,
// standard input and a working folder, python snippets under Debian's interpreter, and the
// support scripts that lie beside the tests.
#pragma once

#include <vector>

#include "support/testutil.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

// What a tool run gave: Started false when it could not start; ExitCode -1 when it crashed or
// did not end within the deadline.
struct ToolResult {
  bool Started = false;
  int ExitCode = -1;
  QByteArray Out, Err;

  bool Ok() const { return ExitCode == 0; }
};

// How a tool runs; every field may stay at its default.
struct ToolRun {
  QByteArray Input;                                // written to its standard input, then closed
  QString WorkDir;                                 // its working folder; empty: the test's
  bool MergeOutput = false;                        // standard error joins Out
  bool DiscardOutput = false;                      // nothing is read (a chatty tool)
  std::optional<QProcessEnvironment> Environment;  // unset: the test's environment
};

// A run whose output nobody reads (an administration tool's chatter).
inline ToolRun QuietRun()
{
  ToolRun how;
  how.DiscardOutput = true;
  return how;
}

// The full path of a tool: a path given as it is when executable, else the tool in PATH or in
// the system's administration folders (/usr/sbin, /sbin), which PATH may leave out. Empty when
// there is none.
QString FindTool(const QString &Name);

// The tool can be run (FindTool finds it).
bool HaveTool(const QString &Name);

// Runs a tool to its end (two minutes at most, killed after that).
ToolResult RunProgram(const QString &Program, const QStringList &Args, const ToolRun &How = {});

// Runs a tool with Input on its standard input in WorkDir (empty: the test's own folder).
ToolResult RunProgram(const QString &Program, const QStringList &Args, const QByteArray &Input,
                      const QString &WorkDir = QString());

// Runs a tool; its exit code, or -1 when it could not run to its end. Output receives what it
// wrote to standard output and standard error, in order.
int RunWithOutput(const QString &Program, const QStringList &Args, QString *Output = nullptr);

// The standard output of a tool that ends with 0, or a null array when it could not start,
// failed or did not end in time.
QByteArray ToolOutput(const QString &Program, const QStringList &Args);

// Debian's interpreter with its modules (a python3 found first in PATH may lack them).
QString PythonPath();

// Runs a python snippet ("-c") with Args after it.
ToolResult RunPython(const QString &Script, const QStringList &Args = {}, const ToolRun &How = {});

// The path of a file in the tests' support folder (the scripts and peers kept there).
QString SupportFile(const QString &Name);

// ---- Runs that are part of a test: a failure to run or a non-zero exit fails the test ----------

// Runs a tool in WorkDir (empty: the test's folder); true when it exits with 0, else the test
// fails (a tool that cannot start gives false without a failure). Out receives its standard
// output.
bool RunTool(const QString &Program, const QStringList &Args, const QString &WorkDir = QString(),
             QByteArray *Out = nullptr);

// Runs a tool in WorkDir; the test fails (and the calling helper returns) unless it exits with 0.
void RunToolIn(const QString &Program, const QStringList &Args, const QString &WorkDir);

// A python snippet run by RunTool.
bool Python(const char *Script, const QStringList &Args, QByteArray *Out = nullptr);

// A python snippet run by RunToolIn.
void PythonIn(const char *Script, const QString &WorkDir);

// A python snippet as a filter: Input on its standard input, its standard output returned; the
// test fails when it fails.
QByteArray PythonFilter(const char *Script, const QByteArray &Input = QByteArray());

// ---- Programs of ours started as another account -----------------------------------------------

// Base with the sanitizers' suppression files (the "suppressions=" options of ASAN_OPTIONS,
// LSAN_OPTIONS and UBSAN_OPTIONS) copied into Folder, readable by every account, and those
// options pointed at the copies. A sanitized program of ours that a test starts as another
// account must open them, and the originals may lie where that account cannot go (a clone in a
// private home or in a 0700 folder). Folder must be one the account can enter. The other
// options stay as they are; a variable without suppressions is left alone.
QProcessEnvironment EnvironmentForOtherAccount(const QProcessEnvironment &Base,
                                               const QString &Folder);

// The helper side of the tests that start a copy of their own program as another account: the
// first line of standard input without its line end (the password; false at the input's end),
// and the fields of the environment variable Name, hex-coded UTF-8 separated by commas.
bool ReadHelperLine(QByteArray &Line);
QStringList HelperRequestFields(const char *Name);

// What the tests of runs under other accounts lack here (root, runuser, useradd, userdel,
// chpasswd, su), empty when nothing; they check AccountsAllowed() first.
QString MissingAccountTools();

// A system account made for one test with useradd (a home, /bin/sh) and a password set with
// chpasswd, deleted with its home (userdel -f -r) when the object goes. The name is Prefix and a
// random part, so that parallel runs never meet. Needs root and AccountsAllowed(); Ok() tells
// whether the account is there.
class TestAccount {
 public:
  TestAccount(const QString &Prefix, const QString &Password);
  ~TestAccount();
  TestAccount(const TestAccount &) = delete;
  TestAccount &operator=(const TestAccount &) = delete;
  bool Ok() const { return FCreated && FPasswordSet; }
  const QString Name;
  const QString Password;

 private:
  bool FCreated = false;
  bool FPasswordSet = false;
};

// ---- The peers kept in the support folder --------------------------------------------------------

// Runs the independent AES peer (support/winzip_aes.py, needs python3-cryptography) with Args
// and Input on its standard input.
ToolResult RunAesPeer(const QStringList &Args, const QByteArray &Input = QByteArray());

// The AES peer can run here (asked once per test program).
bool HaveAesPeer();

// Ends the test when Program (a string literal) cannot be run: a skip, or a failure where every
// outside peer is required (support/testutil.h).
#define REQUIRE_TOOL(Program)                            \
  do {                                                   \
    if (!::HaveTool(QStringLiteral(Program)))            \
      QY_MISSING_PEER(Program << " is not installed");   \
  } while (false)

// ---- A second account for the tests of links planted by someone else --------------------------

// A throwaway system account without home (useradd -M), deleted again with the object. Name is
// empty when it could not be made (Make then fails the test, or skips it where accounts may
// not be created: see QY_REQUIRE_ACCOUNTS).
class TTestAccount {
 public:
  TTestAccount() = default;
  ~TTestAccount();
  TTestAccount(const TTestAccount &) = delete;
  TTestAccount &operator=(const TTestAccount &) = delete;
  // Creates the account with a random name that begins with Prefix; Options go to useradd as
  // well ("-g", "GROUP": its primary group is another's; "-G", "GROUP": a member of it).
  void Make(const QString &Prefix, const QStringList &Options = {});
  const QString &Name() const { return FName; }
  // Its user id and primary group (-1 when it is not there).
  uid_t Uid() const;
  gid_t Gid() const;
  // Runs Args (a program and its arguments) as the account; its exit code, -1 when it failed
  // to run.
  int Run(const QStringList &Args) const;

 private:
  QString FName;
};

// How a second account has the private group of a first: not at all, as its primary group
// (useradd -g FIRST SECOND), or as a member /etc/group lists (useradd -G FIRST SECOND).
enum class TGroupShare { None, Primary, Member };

// An account of its own private group (Owner) and a second one (Other) that has that group as
// Share says, both made for one test (names unique to the run) and deleted with the object.
struct TAccountPair {
  TTestAccount Owner, Other;
};

// Ends the test unless accounts can be made here; else makes Pair with the prefix Prefix.
#define QY_MAKE_ACCOUNT_PAIR(Pair, Prefix, Share)                                     \
  do {                                                                                \
    QY_MAKE_TEST_ACCOUNT((Pair).Owner, Prefix);                                       \
    const QString ownerName = (Pair).Owner.Name();                                    \
    (Pair).Other.Make(QStringLiteral(Prefix) + u'o',                                  \
                      (Share) == TGroupShare::Primary  ? QStringList{"-g", ownerName} \
                      : (Share) == TGroupShare::Member ? QStringList{"-G", ownerName} \
                                                       : QStringList{});              \
    ASSERT_FALSE((Pair).Other.Name().isEmpty());                                      \
  } while (false)

// While it lives, the process (all of its threads) acts as the account Uid with its group
// alone, as a start of that account would (its effective ids and supplementary groups); back to
// what it was at the end. Only as root; Switched() tells whether it worked.
class TAsAccount {
 public:
  explicit TAsAccount(uid_t Uid);
  ~TAsAccount();
  TAsAccount(const TAsAccount &) = delete;
  TAsAccount &operator=(const TAsAccount &) = delete;
  bool Switched() const { return FSwitched; }

 private:
  std::vector<gid_t> FGroups;
  bool FSwitched = false;
};

// Sets the home folder the account database names for the account Name (usermod -d, nothing
// moved); false when it could not be set.
bool MoveAccountHome(const QString &Name, const QString &Home);

// Ends the test unless a second account can be made here (root, the tools, and permission:
// QY_REQUIRE_ACCOUNTS); else makes it into Account.
#define QY_MAKE_TEST_ACCOUNT(Account, Prefix)                      \
  do {                                                             \
    QY_REQUIRE_ACCOUNTS();                                         \
    if (::geteuid() != 0)                                          \
      QY_MISSING_PEER("root, to create a second account");         \
    for (const char *tool : {"runuser", "useradd", "userdel"})     \
      if (!HaveTool(QLatin1String(tool)))                          \
        QY_MISSING_PEER(tool << " is missing");                    \
    (Account).Make(Prefix);                                        \
    ASSERT_FALSE((Account).Name().isEmpty());                      \
  } while (false)

// ---- The account nobody, for permission checks that root would pass ---------------------------

// While it lives, the process (all of its threads) acts as the account nobody when it runs as
// root, so that permission checks apply to it; otherwise it stays as it is, being unprivileged
// already.
class TUnprivileged {
 public:
  TUnprivileged();
  ~TUnprivileged();
  TUnprivileged(const TUnprivileged &) = delete;
  TUnprivileged &operator=(const TUnprivileged &) = delete;
  bool Failed() const { return FFailed; }

 private:
  bool FSwitched = false;
  bool FFailed = false;
};

// Hands Path and everything below it to nobody when running as root (so that TUnprivileged may
// work in it); false when that failed.
bool GiveToNobody(const QString &Path);
