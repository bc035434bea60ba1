#include "restore/commandline.h"

#include "core/paths.h"
#include "platform/diskfiles.h"
#include "program/options.h"
#include "restore/settings.h"

namespace {

QString NamePart(const QString &Path)
{
  return Path.mid(Path.lastIndexOf(u'/') + 1);
}

QString FolderPart(const QString &Path)
{
  const qsizetype cut = Path.lastIndexOf(u'/');
  return cut <= 0 ? QStringLiteral("/") : Path.left(cut);
}

// The options as given, before they are applied to the start.
struct TRestoreOptions {
  int Mode = -1;  // "dir" or "sched" (the last one given); -1: neither
  bool Zip = false;
  bool PathGiven = false;
  QString Path;
  bool Dark = false;
};

const TOptionTable<TRestoreOptions> &RestoreOptionTable()
{
  using O = TOptionTable<TRestoreOptions>;
  static const O table = O().Set(QStringLiteral("dir"), &TRestoreOptions::Mode, int(rmDirectory))
                             .Set(QStringLiteral("sched"), &TRestoreOptions::Mode, int(rmSchedule))
                             .Switch(QStringLiteral("zip"), &TRestoreOptions::Zip)
                             .Add(QStringLiteral("path"), {}, true,
                                  [](TRestoreOptions &Options, const QString &Value) {
                                    Options.Path = Value;
                                    Options.PathGiven = true;
                                  })
                             .Switch(QStringLiteral("dark"), &TRestoreOptions::Dark)
                             .StartupOptions();
  return table;
}

}  // namespace

void ApplyRestoreCommandLine(const QStringList &Params, const QString &CurrentDir,
                             TRestoreStart &Start)
{
  if (Params.isEmpty())
    return;
  TRestoreOptions options;
  // Unknown options mean nothing here.
  const QStringList positional = RestoreOptionTable().Parse(Params, options).Positional;
  // A command line that says what to restore starts in "selected files" unless it names another
  // way; options that say nothing about it (the dark style, the language) keep the saved way.
  if (!positional.isEmpty() || options.Mode >= 0 || options.Zip || options.PathGiven)
    Start.RMode = options.Mode >= 0 ? options.Mode : rmFiles;
  Start.ZipMode = Start.ZipMode || options.Zip;
  Start.UseDarkMode = Start.UseDarkMode || options.Dark;
  // A relative "path" lies below the current folder (of the start that gave it: a second start
  // hands its own over).
  const QString pathBase =
      options.Path.isEmpty() ? QString() : MakeCanonicalPath(CurrentDir, options.Path);
  QStringList files;
  for (const QString &param : positional)
    files << (files.isEmpty() ? param : NamePart(param));
  const QString base = pathBase.isEmpty() ? CurrentDir : pathBase;
  auto absolute = [&](const QString &Name) { return MakeCanonicalPath(base, Name); };

  if (!files.isEmpty()) {
    const QString first = files.first();
    Start.ZipMode = first.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
    if (Start.ZipMode) {
      Start.SingleZip = true;
      Start.ZipArchive = absolute(first);
      return;
    }
    const QString firstPath = absolute(first);
    Start.Source = FolderPart(firstPath);
    if (Start.RMode == rmFiles) {
      Start.FileList << NamePart(firstPath);
      for (qsizetype i = 1; i < files.size(); ++i)
        Start.FileList << MakeCanonicalPath(Start.Source, files[i]);
    }
    return;
  }
  Start.MissingPath.clear();
  if (!pathBase.isEmpty() && !platform::IsFolder(pathBase))
    Start.MissingPath = pathBase;
  if (!pathBase.isEmpty() && platform::IsFolder(pathBase)) {
    if (Start.ZipMode) {
      Start.SingleZip = true;
      Start.ZipArchive = MakeCanonicalPath(pathBase, QStringLiteral("*.zip"));
    } else {
      Start.Source = pathBase;
    }
  }
}
