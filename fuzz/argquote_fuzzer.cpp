// Quoting arguments for a command-line text and splitting it again: every argument comes back
// alone and unchanged. The input is a list of arguments separated by NUL bytes; read as one
// command line, its arguments quoted and split again are the same arguments.
//
// The scheduled-task wizard reads a task's stored arguments into its settings page and builds
// them again: what it built reads back as what it built (task files stay task files, options
// stay options), and the task file keeps it. The input's first byte chooses the task kind and
// the task folder, the rest is the stored argument text. The same text, split at unit
// separators (U+001F), is also what a user typed into the page's task list, parameters and
// settings file: what the page accepts is stored and read back as the same arguments.
#include "fuzz/fuzz_support.h"

#include "core/shellutils.h"
#include "platform/process.h"
#include "scheduling/gui/programoptions.h"
#include "scheduling/taskxml.h"
#include "scheduling/wintask.h"

#include <cstdlib>

namespace {

bool SameBuiltValues(const TProgramOptions &A, const TProgramOptions &B)
{
  return A.Kind == B.Kind && A.Tasks == B.Tasks && A.UserOptions == B.UserOptions &&
         A.IniFile == B.IniFile && A.Prompt == B.Prompt && A.Hide == B.Hide && A.End == B.End &&
         A.ErrorActions == B.ErrorActions && A.LogMode == B.LogMode && A.Parallel == B.Parallel &&
         A.Priority == B.Priority && (!A.WaitApplies() || A.Wait == B.Wait);
}

// The arguments of a program action after its task file was written and read again.
QString StoredInTaskFile(const QString &Arguments)
{
  TWinTask task;
  task.NewAction(taExec)->SetArguments(Arguments);
  TWinTask again;
  again.SetXmlText(task.XmlText());
  return again.Actions(0)->GetArguments();
}

void CheckPageEntry(TQyAction Kind, const QString &Text, const QString &Folder)
{
  const QStringList fields = Text.split(QChar(0x1f));
  TProgramOptions page;
  page.Kind = Kind;
  page.Tasks = fields.value(0);
  page.UserOptions = fields.value(1);
  page.IniFile = fields.value(2);
  if (!page.CheckStoredForm(Folder).isEmpty())
    return;
  const QString args = page.Arguments(Folder);
  if (StoredInTaskFile(args) != args)
    std::abort();
  TProgramOptions read;
  read.Kind = Kind;
  read.Parse(args, Folder);
  if (SplitArgumentsOf(read.Arguments(Folder)) != SplitArgumentsOf(args) ||
      read.IniFile != page.IniFile)
    std::abort();
}

void CheckWizardRoundTrip(uint8_t Choice, const QString &Args)
{
  static const TQyAction Kinds[] = {paBackup, paRestore, paCleanup, paVerify};
  static const char *const Folders[] = {"/srv/tasks/", "/t", ""};
  const QString folder = QString::fromLatin1(Folders[(Choice / 4) % 3]);
  CheckPageEntry(Kinds[Choice % 4], Args, folder);
  TProgramOptions first;
  first.Kind = Kinds[Choice % 4];
  first.Parse(Args, folder);
  // An alternating schedule names one schedule, no task files: its page lists no files to
  // keep.
  if (first.Kind == paSchedule)
    return;
  const QString built = first.Arguments(folder);
  TProgramOptions again;
  again.Kind = first.Kind;
  again.Parse(built, folder);
  if (!SameBuiltValues(first, again) || again.Arguments(folder) != built)
    std::abort();
  // What a task file held is never refused, and the task file keeps what was built from it.
  const bool storable = XmlCarries(Args);
  if (storable && (!first.CheckStoredForm(folder).isEmpty() || StoredInTaskFile(built) != built))
    std::abort();
  // The argument text of a starter or mail task and its stored form.
  const QString stored = StoredArguments(Args);
  if (SplitArgumentText(ArgumentTextOf(stored)) != SplitArgumentText(Args) ||
      (storable && StoredInTaskFile(stored) != stored))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
  const QByteArray bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
  QStringList args;
  for (const QByteArray &piece : bytes.split('\0'))
    args << QString::fromUtf8(piece);
  const QString program = QStringLiteral("prog ");
  if (platform::SplitCommandLine(program + platform::JoinCommandLine(args)).mid(1) != args)
    std::abort();
  const QStringList split = platform::SplitCommandLine(program + QString::fromUtf8(bytes)).mid(1);
  if (platform::SplitCommandLine(program + platform::JoinCommandLine(split)).mid(1) != split)
    std::abort();
  // A task's arguments are XML text, which holds no NUL character.
  if (Size > 0 && !bytes.mid(1).contains('\0'))
    CheckWizardRoundTrip(Data[0], QString::fromUtf8(bytes.mid(1)));
  return 0;
}
