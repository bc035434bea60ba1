/*
 * Registers a desktop program as a handler of file types in the user's XDG folders, and undoes
 * that registration. Registration writes the desktop entry, then an optional shared-mime-info
 * package for the program's own types, then rebuilds the user MIME database through the caller's
 * RunTool, and finally edits mimeapps.list with EditMimeAppsList. Each registration step runs only
 * when the previous one gave no error. Unregistration goes on past failures and keeps the first
 * error. Errors come back as text, and empty text means success.
 */
#include "platform/mimeassociations.h"

#include "platform/process.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// These are the two mimeapps.list groups that are edited: the default group picks the program, and
// the added group only offers it.
const QString DefaultGroup = QStringLiteral("Default Applications");
const QString AddedGroup = QStringLiteral("Added Associations");

QString SaveText(const QString &fileName, const QByteArray &data)
{
  // A fresh account may lack the folder; a folder that still cannot be made shows up through the
  // save's error.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  // On failure the text is errno's message, then ": ", then the file name.
  if (SaveFileAtomically(fileName, data) != 0)
    return QString::fromLocal8Bit(strerror(errno)) + QStringLiteral(": ") + fileName;
  return QString();
}

QString RemoveOwnFile(const QString &fileName)
{
  // A file that is already gone counts as removed, so unregistering twice gives no error.
  if (QFileInfo::exists(fileName) && !QFile::remove(fileName))
    return QStringLiteral("Cannot remove ") + fileName;
  return QString();
}

// The value list of a mimeapps.list key: entries separated by ";".
QStringList SplitList(const QString &value)
{
  QStringList items;
  // For example, "a.desktop; ;b.desktop;" gives [a.desktop, b.desktop]: blank items and the empty
  // piece after the last ";" are dropped.
  for (const QString &item : value.split(u';'))
    if (!item.trimmed().isEmpty())
      items << item.trimmed();
  return items;
}

// A magic string value: printable ASCII as it stands, other bytes and "\" escaped.
QString MagicValue(const QByteArray &bytes)
{
  QString value;
  for (const char c : bytes) {
    const auto byte = uchar(c);
    if (byte == '\\')
      value += QStringLiteral("\\\\");
    else if (byte >= 0x20 && byte < 0x7f)
      value += QLatin1Char(c);
    else
      value += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
  }
  return value;
}

QString UpdateMimeDatabase(const MimeAssociationPlaces &places)
{
  const QString folder = places.DataHome + QStringLiteral("/mime");
  // Without a packages folder there is nothing to compile, so no tool runs.
  if (!QFileInfo(folder + QStringLiteral("/packages")).isDir())
    return QString();
  // A missing RunTool counts as a failure, the same as a tool that reports false.
  if (!places.RunTool || !places.RunTool({QStringLiteral("update-mime-database"), folder}))
    return QStringLiteral("update-mime-database failed for ") + folder;
  return QString();
}

}  // namespace

QString DesktopEntryFile(const MimeAssociationPlaces &places, const QString &desktopId)
{
  return places.DataHome + QStringLiteral("/applications/") + desktopId;
}

QString MimePackageFile(const MimeAssociationPlaces &places, const QString &packageName)
{
  return places.DataHome + QStringLiteral("/mime/packages/") + packageName + QStringLiteral(".xml");
}

QString MimeAppsListFile(const MimeAssociationPlaces &places)
{
  return places.ConfigHome + QStringLiteral("/mimeapps.list");
}

QByteArray FormatMimePackage(const QList<MimeTypeDefinition> &types)
{
  QByteArray text;
  QXmlStreamWriter xml(&text);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(2);
  xml.writeStartDocument();
  xml.writeDefaultNamespace(
      QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
  xml.writeStartElement(QStringLiteral("mime-info"));
  for (const MimeTypeDefinition &type : types) {
    xml.writeStartElement(QStringLiteral("mime-type"));
    xml.writeAttribute(QStringLiteral("type"), type.Type);
    xml.writeTextElement(QStringLiteral("comment"), type.Comment);
    // Magic is written only when it is given, as a string match at file offset 0.
    if (!type.Magic.isEmpty()) {
      xml.writeStartElement(QStringLiteral("magic"));
      xml.writeAttribute(QStringLiteral("priority"), QStringLiteral("50"));
      xml.writeEmptyElement(QStringLiteral("match"));
      xml.writeAttribute(QStringLiteral("type"), QStringLiteral("string"));
      xml.writeAttribute(QStringLiteral("offset"), QStringLiteral("0"));
      xml.writeAttribute(QStringLiteral("value"), MagicValue(type.Magic));
      xml.writeEndElement();
    }
    for (const QString &glob : type.Globs) {
      xml.writeEmptyElement(QStringLiteral("glob"));
      xml.writeAttribute(QStringLiteral("pattern"), glob);
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return text;
}

QString EditMimeAppsList(const QString &text, const QStringList &types, const QString &desktopId,
                         bool with, const QStringList &offered)
{
  // A final newline leaves an empty last piece, which is dropped so it is not written back as an
  // extra blank line.
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  // the types of a group: the default ones first, in "Added Associations" the offered ones too
  const auto groupTypes = [&](const QString &Group) {
    // For example, with types [text/x-a] and offered [text/plain], Default Applications gets
    // text/x-a, Added Associations gets both, and any other group gets none.
    return Group == DefaultGroup ? types : Group == AddedGroup ? types + offered : QStringList();
  };
  QStringList out;
  QString group;
  QStringList pending;  // types not yet seen in the current group
  // Keys that the group lacked are written only when adding; a removal never creates keys.
  auto flushGroup = [&] {
    if (with)
      for (const QString &type : pending)
        out << type + QLatin1Char('=') + desktopId + QLatin1Char(';');
    pending.clear();
  };
  // Groups that never appear are appended at the end, and only when adding.
  QStringList missingGroups = {DefaultGroup, AddedGroup};
  for (const QString &line : lines) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
      // Insert the missing keys at the end of the group's own lines, before blank lines.
      QStringList blanks;
      // Trailing blank lines are held back and written after the new keys, so the blank line
      // before the next header stays in place.
      while (!out.isEmpty() && out.last().trimmed().isEmpty())
        blanks.prepend(out.takeLast());
      flushGroup();
      out << blanks;
      group = trimmed.mid(1, trimmed.size() - 2);
      missingGroups.removeAll(group);
      pending = groupTypes(group);
      out << line;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Lines before any header have an empty group, which groupTypes maps to no types, so they are
    // copied unchanged.
    const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
    if (groupTypes(group).contains(key)) {
      // The key is present, so flushGroup must not add it again.
      pending.removeAll(key);
      QStringList items = SplitList(line.mid(eq + 1));
      // a default program goes first; an offered one after the others, where it stays
      const bool had = items.contains(desktopId);
      // For example, adding p.desktop to a default key "q.desktop;p.desktop;" gives
      // "p.desktop;q.desktop;". An offered key keeps p.desktop where it already stands, or appends
      // it. A removal drops it from both kinds of key.
      if (types.contains(key) || !with)
        items.removeAll(desktopId);
      if (with && types.contains(key))
        items.prepend(desktopId);
      else if (with && !had)
        items.append(desktopId);
      // A key left with no programs is dropped rather than written as "type=;".
      if (!items.isEmpty())
        out << key + QLatin1Char('=') + items.join(u';') + QLatin1Char(';');
      continue;
    }
    out << line;
  }
  flushGroup();
  if (with) {
    for (const QString &missing : missingGroups) {
      // A blank line separates each appended group from the text before it, unless the output is
      // empty or already ends blank.
      if (!out.isEmpty() && !out.last().trimmed().isEmpty())
        out << QString();
      out << QLatin1Char('[') + missing + QLatin1Char(']');
      for (const QString &type : groupTypes(missing))
        out << type + QLatin1Char('=') + desktopId + QLatin1Char(';');
    }
  }
  // An empty result stays empty; otherwise the text ends with a newline.
  return out.isEmpty() ? QString() : out.join(u'\n') + QLatin1Char('\n');
}

QString RegisterMimeAssociation(const MimeAssociation &association,
                                const MimeAssociationPlaces &places)
{
  DesktopEntry entry = association.Entry;
  // MimeType lists both the own and the offered types, each followed by ";".
  entry.Extra.append(
      {QStringLiteral("MimeType"),
       (association.Types + association.OfferedTypes).join(u';') + QLatin1Char(';')});
  // The file handed over by the desktop: a field code, which an argument vector never holds.
  QByteArray text = FormatDesktopEntry(entry);
  const qsizetype exec = text.indexOf("\nExec=");
  // Searching for a newline from exec + 1 finds the end of that Exec line, so " %f" lands after
  // its last argument.
  if (exec >= 0)
    text.insert(text.indexOf('\n', exec + 1), " %f");
  QString error = SaveText(DesktopEntryFile(places, association.DesktopId), text);
  if (error.isEmpty() && !association.PackageName.isEmpty())
    error = SaveText(MimePackageFile(places, association.PackageName),
                     FormatMimePackage(association.OwnTypes));
  if (error.isEmpty())
    error = UpdateMimeDatabase(places);
  if (error.isEmpty()) {
    QFile list(MimeAppsListFile(places));
    // A missing or unreadable list counts as empty, so the new list holds both groups.
    const QString old =
        list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()) : QString();
    list.close();
    error = SaveText(MimeAppsListFile(places),
                     EditMimeAppsList(old, association.Types, association.DesktopId, true,
                                      association.OfferedTypes)
                         .toUtf8());
  }
  return error;
}

QString UnregisterMimeAssociation(const MimeAssociation &association,
                                  const MimeAssociationPlaces &places)
{
  QString error;
  QFile list(MimeAppsListFile(places));
  if (list.open(QIODevice::ReadOnly)) {
    const QString old = QString::fromUtf8(list.readAll());
    list.close();
    const QString edited = EditMimeAppsList(old, association.Types, association.DesktopId, false,
                                            association.OfferedTypes);
    // The file is rewritten only when the edit changed it; when the list cannot be read, nothing
    // is edited.
    if (edited != old)
      error = SaveText(MimeAppsListFile(places), edited.toUtf8());
  }
  QStringList files{DesktopEntryFile(places, association.DesktopId)};
  if (!association.PackageName.isEmpty())
    files << MimePackageFile(places, association.PackageName);
  for (const QString &file : files)
    if (const QString failed = RemoveOwnFile(file); error.isEmpty())
      error = failed;
  // The database is rebuilt even after an earlier failure, so that removed package files take
  // effect.
  if (const QString failed = UpdateMimeDatabase(places); error.isEmpty())
    error = failed;
  return error;
}

bool RunToolAndWait(const QStringList &argv)
{
  uint32_t error = 0;
  // An unresolvable name fails before anything is spawned.
  const QString program = ResolveProgram(argv.value(0), error);
  if (program.isEmpty())
    return false;
  std::unique_ptr<ChildProcess> child = SpawnProcess(program, argv, SpawnOptions(), error);
  // Wait(-1) blocks until the tool ends. Success needs a started child, a completed wait and exit
  // code 0.
  return child && child->Wait(-1) && child->ExitCode() == 0;
}

}  // namespace platform
