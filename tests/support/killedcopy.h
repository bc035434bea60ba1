// A run of a program killed outright (SIGKILL) at the one moment a replacing copy is linked under
// its temporary name and not yet renamed over the file it replaces: what a kill then leaves is a
// whole copy under a ".cpy-*.tmp" name. The run is a test of the same executable, started as a
// program of its own (a process forked from one with threads may hang on a lock one of them
// held). Header only: the test executables that use it link the engine.
#pragma once

#include "engine/streams/writefilestream.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <vector>

enum class TKilledCopy {
  Killed,      // killed at that moment
  NotReached,  // the run ended without such a moment (no unnamed files on this file system)
  Failed,      // no child process, or it ended otherwise
};

// In the child of RunKilledAtReplacingLink: the value of the setting Name it was given; empty
// elsewhere. The child's test runs its work only where the first is set, and ends with
// EndKilledCopyChild.
inline QString KilledCopyValue(const char *Name)
{
  return qEnvironmentVariable((QByteArray("QY_KILLED_COPY_") + Name).constData());
}

// Arms the kill at the moment (call it first in the child's test).
inline void ArmKilledCopy()
{
  copythread::SetReplaceLinkedHook([](const QString &) { ::raise(SIGKILL); });
}

// The child's run ended without the moment.
[[noreturn]] inline void EndKilledCopyChild() { ::_exit(3); }

// Runs the test Test of this executable (a DISABLED_ one that calls ArmKilledCopy, does its work
// and EndKilledCopyChild) in a process of its own, with the settings Values ("NAME=value", read
// with KilledCopyValue), and waits for it.
inline TKilledCopy RunKilledAtReplacingLink(const QString &Test, const QStringList &Values)
{
  const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
  const QByteArray filter = "--gtest_filter=" + Test.toUtf8();
  const QByteArray disabled = "--gtest_also_run_disabled_tests";
  std::vector<QByteArray> env;
  for (char **e = environ; *e; ++e)
    env.emplace_back(*e);
  for (const QString &value : Values)
    env.push_back("QY_KILLED_COPY_" + value.toUtf8());
  std::vector<char *> envp;
  for (QByteArray &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(filter.constData()),
                  const_cast<char *>(disabled.constData()), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return TKilledCopy::Failed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
    return TKilledCopy::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? TKilledCopy::NotReached
                                                       : TKilledCopy::Failed;
}

// The temporary names of copies (".cpy-*") in Folder, but Except.
inline QStringList CopyTempNames(const QString &Folder, const QString &Except)
{
  QStringList names =
      QDir(Folder).entryList({QStringLiteral(".cpy-*")}, QDir::Files | QDir::Hidden | QDir::System);
  names.removeAll(Except);
  return names;
}
