// Path strings: delimiters, extensions, relative and absolute forms and short display forms.
//
// Paths are native paths with the delimiter "/". A volume path (":label:" followed by the rest,
// see the volume routines) counts as absolute. Paths are compared as the file system compares
// names: case-sensitively. Extensions are compared without regard to case.
//
// None of these routines raises; only ExpandPathName looks at the system (the current folder).
#pragma once

#include <QChar>
#include <QString>

inline constexpr QChar PathDelim = u'/';

// Path with a trailing "/"; an empty Path stays empty.
QString AddPathDelimiter(const QString &Path);

// The extension without its dot: the text after the last "." that follows the last "/";
// empty when there is none.
QString GetExtensionPart(const QString &Name);
// Name without its last extension (dot included).
QString RemoveFileExtension(const QString &Name);
// Empty Name gives empty text; otherwise Name without its extension, then "." + Ext when Ext
// is not empty (a leading "." of Ext is ignored).
QString ChangeFileExtension(const QString &Name, const QString &Ext);
// Name when Name or Ext is empty. Mode 0: Name unchanged when it already has the extension Ext
// (case-insensitive; a leading "." of Ext is ignored), else Ext appended. Mode 1: the extension
// replaced (ChangeFileExtension). Mode 2 and higher: Ext always appended. Appending drops one
// trailing "." of Name and puts a "." before Ext unless Ext begins with one.
QString ApplyFileExtension(const QString &Name, const QString &Ext, int Mode);

// Dir when Name is empty, Name when Dir is empty, else AddPathDelimiter(Dir) + Name.
QString CombinePath(const QString &Dir, const QString &Name);
// DefExt (without a leading ".") is appended with a "." when Name contains no "." at all; an
// absolute Name, or an empty Dir, gives that Name; else Dir + Name with exactly one "/"
// between them.
QString MakeFullPath(const QString &Dir, const QString &Name, const QString &DefExt);

// A form of Path for captions and labels of at most MaxLen characters: the last component
// stays whole and the folders right in front of it become "..." (first the nearest folder,
// then the two nearest and so on); when nothing fits, "..." and the end of the path. Paths not
// longer than MaxLen, and every path when MaxLen is 3 or less, come back unchanged.
QString ShortenPathName(const QString &Path, int MaxLen);

// Path without a trailing "/" and without its last component. A component right below the
// root gives "/"; a path without "/" comes back whole (without a trailing "/").
QString GetParentDirectory(const QString &Path);
// True when Dir is not empty and Path + "/" begins with Dir + "/" (a folder lies below itself).
bool IsSubDirectory(const QString &Dir, const QString &Path);
// True when Path1 is not empty and both are equal once they end with "/".
bool SamePathName(const QString &Path1, const QString &Path2);
// True when Path begins with "/" or is a volume path (":label:" ...).
bool IsAbsolutePath(const QString &Path);

// Empty when both name the same folder; the rest of Path behind Base + "/" when Path lies
// below Base; else Path unchanged.
QString GetRelativePath(const QString &Base, const QString &Path);
// Path without its trailing "/" delimiters ("/" itself becomes empty).
QString WithoutTrailingDelimiters(const QString &Path);
// Path without its trailing "/" delimiters, the root staying "/".
QString StripPathDelimiter(const QString &Path);
// Path when it is absolute, else AddPathDelimiter(Base) + Path.
QString MakeAbsolutePath(const QString &Base, const QString &Path);
// Path when it is absolute, else Path below the current folder with "." and ".." components
// resolved (a trailing "/" is kept). Empty text stays empty.
QString ExpandPathName(const QString &Path);
// Path below the current folder when it is relative, with "." and ".." components and doubled
// delimiters resolved lexically and no trailing "/" (the root stays "/"). Empty text stays empty.
QString AbsoluteCleanPath(const QString &Path);

// ---- Canonical, common and drive-less paths -------------------------------------------------

// Path when it is absolute; else Base with a trailing "/" followed by Path, with "." and ".."
// components and doubled delimiters resolved lexically (".." above the root of an absolute path
// stays at the root; leading ".." of a relative result stay). A trailing "/" is kept.
QString MakeCanonicalPath(const QString &Base, const QString &Path);
// Path with doubled delimiters joined and "." components removed, without a trailing "/"; with
// ResolveParents also each ".." with the component before it (lexically: ".." above the root of
// an absolute path stays at the root, leading ".." of a relative path stay).
QString LexicalPath(const QString &Path, bool ResolveParents);
// The longest run of whole leading folders both paths share, compared without regard to case:
// Path1's characters (with a trailing "/" added) up to and including the last shared delimiter;
// Path1 with a trailing "/" when it is a parent of Path2 or equal to it; empty when not even the
// first folder is shared. "/Data/Mail" and "/data/music" give "/Data/".
QString GetCommonPath(const QString &Path1, const QString &Path2);
// Path without a leading drive or network share written the Windows way: "X:" (a letter and a
// colon, followed by a delimiter or nothing) or "\\server\share" ("/" and "\" both count as
// delimiters). The rest follows without its leading delimiter; a path that is only the drive
// gives empty text. Any other path, native ones included, comes back unchanged.
QString RemoveDrive(const QString &Path);
