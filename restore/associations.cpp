#include "restore/associations.h"

#include "platform/desktopentry.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString DefaultGroup = QStringLiteral("Default Applications");
const QString AddedGroup = QStringLiteral("Added Associations");

bool SpawnAndWait(const QStringList &Argv)
{
  uint32_t error = 0;
  const QString program = platform::ResolveProgram(Argv.value(0), error);
  if (program.isEmpty())
    return false;
  std::unique_ptr<platform::ChildProcess> child =
      platform::SpawnProcess(program, Argv, platform::SpawnOptions(), error);
  return child && child->Wait(-1) && child->ExitCode() == 0;
}

QString SaveText(const QString &FileName, const QByteArray &Data)
{
  QDir().mkpath(QFileInfo(FileName).absolutePath());
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.commit())
    return file.errorString() + QStringLiteral(": ") + FileName;
  return QString();
}

QString RemoveOwnFile(const QString &FileName)
{
  if (QFileInfo::exists(FileName) && !QFile::remove(FileName))
    return QStringLiteral("Cannot remove ") + FileName;
  return QString();
}

QByteArray MimePackage()
{
  return QByteArrayLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-quillory-gze\">\n"
      "    <comment>Encrypted gzip file of Quillory</comment>\n"
      "    <glob pattern=\"*.gze\"/>\n"
      "  </mime-type>\n"
      "  <mime-type type=\"application/x-quillory-enc\">\n"
      "    <comment>Encrypted file of Quillory</comment>\n"
      "    <magic priority=\"50\"><match type=\"string\" offset=\"0\" value=\"XQE\"/></magic>\n"
      "    <glob pattern=\"*.enc\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n");
}

// The value list of a mimeapps.list key: entries separated by ";".
QStringList SplitList(const QString &Value)
{
  QStringList items;
  for (const QString &item : Value.split(u';'))
    if (!item.trimmed().isEmpty())
      items << item.trimmed();
  return items;
}

}  // namespace

QString EditMimeAppsList(const QString &Text, const QStringList &Types, const QString &DesktopId,
                         bool With)
{
  QStringList lines = Text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  QStringList out;
  QString group;
  QStringList pending;  // types not yet seen in the current group
  auto flushGroup = [&] {
    if (With && (group == DefaultGroup || group == AddedGroup))
      for (const QString &type : pending)
        out << type + QLatin1Char('=') + DesktopId + QLatin1Char(';');
    pending.clear();
  };
  QStringList missingGroups = {DefaultGroup, AddedGroup};
  for (const QString &line : lines) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
      // Insert the missing keys at the end of the group's own lines, before blank lines.
      QStringList blanks;
      while (!out.isEmpty() && out.last().trimmed().isEmpty())
        blanks.prepend(out.takeLast());
      flushGroup();
      out << blanks;
      group = trimmed.mid(1, trimmed.size() - 2);
      missingGroups.removeAll(group);
      if (group == DefaultGroup || group == AddedGroup)
        pending = Types;
      out << line;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
    if ((group == DefaultGroup || group == AddedGroup) && Types.contains(key)) {
      pending.removeAll(key);
      QStringList items = SplitList(line.mid(eq + 1));
      items.removeAll(DesktopId);
      if (With)
        items.prepend(DesktopId);
      if (!items.isEmpty())
        out << key + QLatin1Char('=') + items.join(u';') + QLatin1Char(';');
      continue;
    }
    out << line;
  }
  flushGroup();
  if (With) {
    for (const QString &missing : missingGroups) {
      if (!out.isEmpty() && !out.last().trimmed().isEmpty())
        out << QString();
      out << QLatin1Char('[') + missing + QLatin1Char(']');
      for (const QString &type : Types)
        out << type + QLatin1Char('=') + DesktopId + QLatin1Char(';');
    }
  }
  return out.isEmpty() ? QString() : out.join(u'\n') + QLatin1Char('\n');
}

TFileAssociations::TFileAssociations(const QString &ProgramPath, const QString &IconName)
    : DataHome(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
      ConfigHome(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
      RunTool(SpawnAndWait),
      FProgramPath(ProgramPath),
      FIconName(IconName)
{
}

QString TFileAssociations::DesktopFile() const
{
  return DataHome + QStringLiteral("/applications/") + QString::fromLatin1(RestoreDesktopId);
}

QString TFileAssociations::MimePackageFile() const
{
  return DataHome + QStringLiteral("/mime/packages/mendral.xml");
}

QString TFileAssociations::MimeAppsFile() const
{
  return ConfigHome + QStringLiteral("/mimeapps.list");
}

QStringList TFileAssociations::MimeTypes()
{
  return {QString::fromLatin1(GzMimeType), QString::fromLatin1(GzeMimeType),
          QString::fromLatin1(EncMimeType)};
}

QString TFileAssociations::UpdateMimeDatabase()
{
  const QString folder = DataHome + QStringLiteral("/mime");
  if (!QFileInfo(folder + QStringLiteral("/packages")).isDir())
    return QString();
  if (!RunTool({QStringLiteral("update-mime-database"), folder}))
    return QStringLiteral("update-mime-database failed for ") + folder;
  return QString();
}

QString TFileAssociations::Register()
{
  platform::DesktopEntry entry;
  entry.Name = QStringLiteral("Mendral");
  entry.Comment = QStringLiteral("Restore files from Quillory's backups");
  entry.Icon = FIconName;
  entry.Exec = {FProgramPath};
  entry.Extra = {{QStringLiteral("MimeType"), MimeTypes().join(u';') + QLatin1Char(';')},
                 {QStringLiteral("Categories"), QStringLiteral("Utility;Archiving;")}};
  // The file handed over by the desktop: a field code, which an argument vector never holds.
  QByteArray text = platform::FormatDesktopEntry(entry);
  const qsizetype exec = text.indexOf("\nExec=");
  if (exec >= 0)
    text.insert(text.indexOf('\n', exec + 1), " %f");
  QString error = SaveText(DesktopFile(), text);
  if (error.isEmpty())
    error = SaveText(MimePackageFile(), MimePackage());
  if (error.isEmpty())
    error = UpdateMimeDatabase();
  if (error.isEmpty()) {
    QFile list(MimeAppsFile());
    const QString old = list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()) : QString();
    list.close();
    error = SaveText(MimeAppsFile(),
                     EditMimeAppsList(old, MimeTypes(), QString::fromLatin1(RestoreDesktopId), true)
                         .toUtf8());
  }
  return error;
}

QString TFileAssociations::Unregister()
{
  QString error;
  QFile list(MimeAppsFile());
  if (list.open(QIODevice::ReadOnly)) {
    const QString old = QString::fromUtf8(list.readAll());
    list.close();
    const QString edited =
        EditMimeAppsList(old, MimeTypes(), QString::fromLatin1(RestoreDesktopId), false);
    if (edited != old)
      error = SaveText(MimeAppsFile(), edited.toUtf8());
  }
  for (const QString &file : {DesktopFile(), MimePackageFile()})
    if (const QString failed = RemoveOwnFile(file); error.isEmpty())
      error = failed;
  if (const QString failed = UpdateMimeDatabase(); error.isEmpty())
    error = failed;
  return error;
}
