/*
 * Pure string routines for native "/" paths. The extension helpers share ExtensionDot, so only a
 * dot in the last component counts. The join and containment tests build on AddPathDelimiter, so
 * "/ab" never passes for a child of "/a". The canonical forms go through LexicalPath, which splits
 * on "/" and rebuilds the path. ExpandPathName and AbsoluteCleanPath read the current folder, and
 * RemoveDrive alone accepts "\" and Windows drive syntax.
 */
#include "core/paths.h"

#include "platform/diskfiles.h"

#include <QStringList>

namespace {

// Position of the "." that starts the extension of Name, or -1.
qsizetype ExtensionDot(const QString &Name)
{
  qsizetype dot = Name.lastIndexOf(u'.');
  // A dot before the last "/" belongs to a folder: in "v1.2/log" the dot is at 2 and the slash at
  // 4, so there is no extension. A dot right after the slash counts, so ".cfg" has the extension
  // "cfg".
  if (dot < 0 || dot < Name.lastIndexOf(PathDelim))
    return -1;
  return dot;
}

QString WithoutLeadingDot(const QString &Ext)
{
  return Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
}


// Name with one trailing "." dropped and Ext appended behind a "." (unless Ext begins with one).
QString AppendExtension(const QString &Name, const QString &Ext)
{
  // "Data." with "zip" gives "Data.zip", and "Data" with ".zip" gives the same; chopping the
  // trailing dot keeps a doubled dot out.
  QString result = Name.endsWith(u'.') ? Name.chopped(1) : Name;
  if (!Ext.startsWith(u'.'))
    result += u'.';
  return result + Ext;
}


bool IsAnyDelimiter(QChar C)
{
  return C == u'/' || C == u'\\';
}

bool IsDriveLetter(QChar C)
{
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

}  // namespace

QString AddPathDelimiter(const QString &Path)
{
  // An empty path stays empty, so MakeAbsolutePath with an empty Base leaves a relative Path
  // relative instead of putting it at the root.
  if (Path.isEmpty() || Path.endsWith(PathDelim))
    return Path;
  return Path + PathDelim;
}

QString GetExtensionPart(const QString &Name)
{
  qsizetype dot = ExtensionDot(Name);
  return dot < 0 ? QString() : Name.mid(dot + 1);
}

QString RemoveFileExtension(const QString &Name)
{
  qsizetype dot = ExtensionDot(Name);
  return dot < 0 ? Name : Name.left(dot);
}

QString ChangeFileExtension(const QString &Name, const QString &Ext)
{
  if (Name.isEmpty())
    return QString();
  // Only the last extension is replaced: "a.tar.gz" with ".zip" gives "a.tar.zip", and an empty
  // Ext just removes it.
  QString result = RemoveFileExtension(Name);
  QString ext = WithoutLeadingDot(Ext);
  if (!ext.isEmpty())
    result += u'.' + ext;
  return result;
}

QString ApplyFileExtension(const QString &Name, const QString &Ext, int Mode)
{
  if (Name.isEmpty() || Ext.isEmpty())
    return Name;
  if (Mode == 1)
    return ChangeFileExtension(Name, Ext);
  // Mode 0 compares without the dot and without regard to case: "Data.ZIP" with ".zip" stays,
  // "Data.txt" with "zip" becomes "Data.txt.zip". Any mode other than 0 and 1 appends.
  if (Mode == 0 &&
      GetExtensionPart(Name).compare(WithoutLeadingDot(Ext), Qt::CaseInsensitive) == 0)
    return Name;
  return AppendExtension(Name, Ext);
}

QString CombinePath(const QString &Dir, const QString &Name)
{
  if (Name.isEmpty())
    return Dir;
  if (Dir.isEmpty())
    return Name;
  return AddPathDelimiter(Dir) + Name;
}

QString MakeFullPath(const QString &Dir, const QString &Name, const QString &DefExt)
{
  QString name = Name;
  QString ext = WithoutLeadingDot(DefExt);
  // The test looks for a dot anywhere in Name, folders included, so "v1.2/log" gets no default
  // extension.
  if (!name.contains(u'.') && !ext.isEmpty())
    name += u'.' + ext;
  if (IsAbsolutePath(name) || Dir.isEmpty())
    return name;
  // Stripping first leaves exactly one delimiter: Dir "/a//" gives "/a/name", and the root "/"
  // strips to empty and gives "/name".
  return WithoutTrailingDelimiters(Dir) + PathDelim + name;
}

QString ShortenPathName(const QString &Path, int MaxLen)
{
  // MaxLen above 3 also makes the fallback below keep at least one character after the ellipsis.
  if (MaxLen <= 3 || Path.size() <= MaxLen)
    return Path;
  // A trailing "/" belongs to the last component, which is always shown whole.
  const bool trailing = Path.endsWith(PathDelim);
  QStringList parts = (trailing ? Path.chopped(1) : Path).split(PathDelim);
  if (trailing)
    parts.last() += PathDelim;
  const QString ellipsis = QStringLiteral("...");
  // parts[0] (the root's empty text or the first name) stays; parts[first .. n-2] are the
  // folders replaced by the ellipsis, starting with the nearest one.
  const qsizetype n = parts.size();
  // Each pass hides one more folder, nearest first. "/home/user/docs/file.txt" (24 characters)
  // splits into "", "home", "user", "docs", "file.txt". With MaxLen 20 the first pass gives
  // "/home/user/.../file.txt" (23) and the second "/home/.../file.txt" (18), which is returned.
  // With fewer than three parts the loop does not run.
  for (qsizetype first = n - 2; first >= 1; --first) {
    QStringList shown = parts.mid(0, first);
    shown << ellipsis << parts.last();
    QString result = shown.join(PathDelim);
    if (result.size() <= MaxLen)
      return result;
  }
  // When even the first part, the ellipsis and the last part are too long, the end of the full
  // path is shown, exactly MaxLen characters in all.
  return ellipsis + Path.right(MaxLen - ellipsis.size());
}

QString GetParentDirectory(const QString &Path)
{
  QString path = WithoutTrailingDelimiters(Path);
  qsizetype slash = path.lastIndexOf(PathDelim);
  // "/a/b/" gives "/a"; "/a" has its slash at 0 and gives "/"; "/" and "//" strip to empty and
  // also give "/"; "abc" gives "abc"; empty text stays empty.
  if (slash > 0)
    return path.left(slash);
  if (slash == 0 || (path.isEmpty() && !Path.isEmpty()))
    return QString(PathDelim);  // the root is the parent of its entries and of itself
  return path;
}

bool IsSubDirectory(const QString &Dir, const QString &Path)
{
  // Both sides get a delimiter so only whole components match: "/ab/" does not begin with "/a/",
  // so "/ab" is not below "/a". The comparison is case-sensitive.
  return !Dir.isEmpty() && AddPathDelimiter(Path).startsWith(AddPathDelimiter(Dir));
}

bool SamePathName(const QString &Path1, const QString &Path2)
{
  return !Path1.isEmpty() && AddPathDelimiter(Path1) == AddPathDelimiter(Path2);
}

bool IsAbsolutePath(const QString &Path)
{
  // A volume path needs a second ":" at index 1 or later; ":x" alone is relative.
  if (Path.startsWith(PathDelim))
    return true;
  // A volume path: ":label:" followed by the rest of the path.
  return Path.startsWith(u':') && Path.indexOf(u':', 1) > 0;
}

QString GetRelativePath(const QString &Base, const QString &Path)
{
  if (SamePathName(Base, Path))
    return QString();
  // Base "/a" and "/a/" both become "/a/" (3 characters), so Path "/a/b/c" gives "b/c".
  if (IsSubDirectory(Base, Path))
    return Path.mid(AddPathDelimiter(Base).size());
  return Path;
}

QString WithoutTrailingDelimiters(const QString &Path)
{
  qsizetype n = Path.size();
  while (n > 0 && Path.at(n - 1) == PathDelim)
    --n;
  return Path.left(n);
}

QString StripPathDelimiter(const QString &Path)
{
  const QString stripped = WithoutTrailingDelimiters(Path);
  // Only a path made of delimiters strips to empty, and it is reported as the root: "///" gives
  // "/".
  return stripped.isEmpty() && !Path.isEmpty() ? QString(PathDelim) : stripped;
}

QString MakeAbsolutePath(const QString &Base, const QString &Path)
{
  if (IsAbsolutePath(Path))
    return Path;
  return AddPathDelimiter(Base) + Path;
}

QString ExpandPathName(const QString &Path)
{
  return Path.isEmpty() ? Path : MakeCanonicalPath(platform::CurrentFolder(), Path);
}

QString AbsoluteCleanPath(const QString &Path)
{
  if (Path.isEmpty())
    return Path;
  return LexicalPath(MakeAbsolutePath(platform::CurrentFolder(), Path), true);
}

// ---- Canonical, common and drive-less paths -------------------------------------------------

QString LexicalPath(const QString &Path, bool ResolveParents)
{
  const bool absolute = Path.startsWith(PathDelim);
  QStringList kept;
  // Skipping empty parts joins doubled delimiters and drops a trailing one; the leading "/" comes
  // back from the absolute flag. A volume path such as ":label:x" does not start with "/" and is
  // handled as relative.
  for (const QString &part : Path.split(PathDelim, Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    if (ResolveParents && part == QLatin1String("..")) {
      // A ".." removes the last kept part unless that is itself a leading ".."; at the root of an
      // absolute path it is dropped. "/a/../../b" gives "/b", "../a/../.." gives "../..", and
      // "a/.." gives empty text.
      if (!kept.isEmpty() && kept.back() != QLatin1String(".."))
        kept.removeLast();
      else if (!absolute)
        kept.append(part);
      continue;
    }
    kept.append(part);
  }
  return (absolute ? QString(PathDelim) : QString()) + kept.join(PathDelim);
}

QString MakeCanonicalPath(const QString &Base, const QString &Path)
{
  if (IsAbsolutePath(Path))
    return Path;
  const QString full = AddPathDelimiter(Base) + Path;
  // Only an empty Base together with an empty Path gets here.
  if (full.isEmpty())
    return full;
  QString result = LexicalPath(full, true);
  // LexicalPath drops the trailing delimiter, so it is added back when Path had one; a result of
  // "/" already ends with one and is not doubled.
  if (Path.endsWith(PathDelim) && !result.isEmpty() && !result.endsWith(PathDelim))
    result += PathDelim;
  return result;
}

QString GetCommonPath(const QString &Path1, const QString &Path2)
{
  const QString p1 = AddPathDelimiter(Path1);
  const QString p2 = AddPathDelimiter(Path2);
  qsizetype shared = 0;  // characters of p1 up to and including the last shared delimiter
  qsizetype start = 0;
  while (true) {
    const qsizetype d1 = p1.indexOf(PathDelim, start);
    const qsizetype d2 = p2.indexOf(PathDelim, start);
    // A component matches only when its delimiter sits at the same index in both strings, so
    // components of different length stop the loop before they are compared: "a/b" and "a/bc" give
    // "a/".
    if (d1 < 0 || d1 != d2)
      break;
    if (QStringView(p1).mid(start, d1 - start)
            .compare(QStringView(p2).mid(start, d2 - start), Qt::CaseInsensitive) != 0)
      break;
    shared = d1 + 1;
    start = d1 + 1;
  }
  // The characters come from Path1, so its spelling wins. Two empty paths, or paths whose first
  // components differ, give empty text.
  return p1.left(shared);
}

QString RemoveDrive(const QString &Path)
{
  qsizetype rest = -1;  // where the path below the drive begins
  // A drive needs a letter, a colon and then a delimiter or the end: "C:\dir" and "C:" qualify,
  // "C:dir" does not.
  if (Path.size() >= 2 && IsDriveLetter(Path[0]) && Path[1] == u':' &&
      (Path.size() == 2 || IsAnyDelimiter(Path[2]))) {
    rest = 2;
  } else if (Path.size() > 2 && IsAnyDelimiter(Path[0]) && IsAnyDelimiter(Path[1]) &&
             !IsAnyDelimiter(Path[2])) {
    // "\\server\share": the server, a delimiter, then the share up to the next delimiter
    qsizetype i = 2;
    // For "\\srv\share\x" the server scan stops at index 5, the share runs from 6 to 11, and the
    // rest after the delimiters is "x".
    while (i < Path.size() && !IsAnyDelimiter(Path[i]))
      ++i;
    // A server with nothing after its delimiter, as in "\\srv" or "\\srv\", leaves the path as it
    // is.
    if (i + 1 >= Path.size())
      return Path;  // a server without share is no drive
    ++i;
    const qsizetype shareStart = i;
    while (i < Path.size() && !IsAnyDelimiter(Path[i]))
      ++i;
    // An empty share, with two delimiters right after the server, also leaves the path unchanged.
    if (i == shareStart)
      return Path;
    rest = i;
  }
  if (rest < 0)
    return Path;
  while (rest < Path.size() && IsAnyDelimiter(Path[rest]))
    ++rest;
  return Path.mid(rest);
}
