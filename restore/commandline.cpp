#include "restore/commandline.h"

#include "core/paths.h"
#include "core/strings.h"
#include "restore/settings.h"

#include <QFileInfo>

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

}  // namespace

void ApplyRestoreCommandLine(const QStringList &Params, const QString &CurrentDir,
                             TRestoreStart &Start)
{
  if (Params.isEmpty())
    return;
  // A command line that says what to restore starts in "selected files" unless it names another
  // way; options that say nothing about it (the dark style, the language) keep the saved way.
  const int savedMode = Start.RMode;
  bool namesSource = false;
  Start.RMode = rmFiles;
  QString pathBase;
  QStringList files;
  for (const QString &param : Params) {
    if (!IsOptionArg(param)) {
      if (!param.isEmpty())
        files << (files.isEmpty() ? param : NamePart(param));
      namesSource = true;
      continue;
    }
    QString option = StripOptionPrefix(param);
    bool named = true;
    if (OptionMatches(option, QStringLiteral("dir")))
      Start.RMode = rmDirectory;
    else if (OptionMatches(option, QStringLiteral("sched")))
      Start.RMode = rmSchedule;
    else if (OptionMatches(option, QStringLiteral("zip")))
      Start.ZipMode = true;
    else if (ReadOptionValue(option, QStringLiteral("path")))
      pathBase = option;
    else {
      named = false;
      if (OptionMatches(option, QStringLiteral("dark")))
        Start.UseDarkMode = true;
    }
    namesSource = namesSource || named;
  }
  if (!namesSource)
    Start.RMode = savedMode;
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
  if (!pathBase.isEmpty() && QFileInfo(pathBase).isDir()) {
    if (Start.ZipMode) {
      Start.SingleZip = true;
      Start.ZipArchive = MakeCanonicalPath(pathBase, QStringLiteral("*.zip"));
    } else {
      Start.Source = pathBase;
    }
  }
}
