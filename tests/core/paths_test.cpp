/*
 * Table-driven tests for the path helpers: extensions, joining, parents and delimiters,
 * comparisons, expansion against the working directory, shortening for display, common prefixes,
 * drive removal and canonical forms. Most tables run through CheckTable, where lambdas adapt
 * one-argument helpers and ignore the Arg column. IsSubDirectory, SamePathName and GetRelativePath
 * compare names with case, while GetCommonPath compares them without case. A path that begins with
 * a label between colons, like ":Data:/x", counts as absolute.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>

#include <functional>

namespace {

struct TextCase {
  QString In, Arg, Expected;
};

std::ostream &operator<<(std::ostream &os, const TextCase &c)
{
  return os << '"' << c.In.toStdString() << "\", \"" << c.Arg.toStdString() << '"';
}

// Every row runs even after a mismatch, because EXPECT_EQ does not leave the loop, and the
// streamed row names the failing inputs.
void CheckTable(const std::function<QString(const QString &, const QString &)> &f,
                const std::vector<TextCase> &cases)
{
  for (const TextCase &c : cases)
    EXPECT_EQ(f(c.In, c.Arg), c.Expected) << c;
}

}  // namespace

TEST(Paths, Extensions)
{
  // The extension is the text after the last dot of the final name. A dot in a folder name does
  // not count, and a trailing dot gives nothing, but ".profile" still gives "profile".
  CheckTable([](const QString &n, const QString &) { return GetExtensionPart(n); },
             {{"a.txt", "", "txt"},
              {"/x/a.b.c", "", "c"},
              {"/x.d/file", "", ""},
              {"noext", "", ""},
              {"a.", "", ""},
              {"/x/.profile", "", "profile"}});
  CheckTable([](const QString &n, const QString &) { return RemoveFileExtension(n); },
             {{"/x/a.b.c", "", "/x/a.b"}, {"/x.d/file", "", "/x.d/file"}, {"a.", "", "a"}});
  // The new extension may come with or without its dot, an empty one only strips the old
  // extension, and an empty name stays empty.
  CheckTable(ChangeFileExtension, {{"", "txt", ""},
                                   {"a.b", ".c", "a.c"},
                                   {"a.b", "c", "a.c"},
                                   {"a.b", "", "a"},
                                   {"/x.d/f", "gz", "/x.d/f.gz"}});
}

TEST(Paths, ApplyFileExtension)
{
  // In these rows, mode 0 adds Ext unless the name already ends in it, mode 1 replaces a different
  // extension, and mode 2 adds Ext even when it is present. Mode 5 is checked only on a trailing
  // dot.
  struct Case {
    QString Name, Ext;
    int Mode;
    QString Expected;
  };
  const std::vector<Case> cases = {
      {"my", "ini", 0, "my.ini"},
      {"my.ini", "ini", 0, "my.ini"},
      {"my.INI", "ini", 0, "my.INI"},          // extensions compare without case
      {"my.ini", ".ini", 0, "my.ini"},         // a dotted Ext names the same extension
      {"my.txt", "ini", 0, "my.txt.ini"},
      {"my.ini", "ini", 2, "my.ini.ini"},
      {"my.", "ini", 2, "my.ini"},             // one trailing dot is dropped
      {"my.", ".ini", 5, "my.ini"},
      {"my.txt", "ini", 1, "my.ini"},
      {"", "ini", 0, ""},
      {"my", "", 2, "my"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ApplyFileExtension(c.Name, c.Ext, c.Mode), c.Expected)
        << c.Name.toStdString() << " " << c.Ext.toStdString() << " " << c.Mode;
}

TEST(Paths, JoiningPaths)
{
  // CombinePath puts exactly one delimiter between the parts and skips an empty one.
  // MakeAbsolutePath keeps a second argument that is already absolute, including a label path, but
  // treats "a:b" as relative.
  CheckTable(CombinePath, {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "", "/a"}, {"", "b", "b"}});
  CheckTable(MakeAbsolutePath,
             {{"/base", "x", "/base/x"}, {"/base/", "x/y", "/base/x/y"}, {"/base", "/x", "/x"},
              {"/base", ":Data:/x", ":Data:/x"}, {"/base", "a:b", "/base/a:b"}});

  struct Case {
    QString Dir, Name, DefExt, Expected;
  };
  // DefExt is added only to a name without an extension, so "a.b" stays as it is, and an absolute
  // Name ignores Dir.
  const std::vector<Case> cases = {
      {"/x", "a", "txt", "/x/a.txt"},
      {"/x//", "a", ".txt", "/x/a.txt"},   // exactly one delimiter between them
      {"/x", ":Data:/a", "txt", ":Data:/a.txt"},
      {"/x", "/a", "txt", "/a.txt"},
      {"", "a", "txt", "a.txt"},
      {"/x", "a.b", "txt", "/x/a.b"},
      {"/x", "a", "", "/x/a"},
      {"/", "a", "", "/a"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MakeFullPath(c.Dir, c.Name, c.DefExt), c.Expected)
        << c.Dir.toStdString() << " " << c.Name.toStdString();
}

TEST(Paths, ParentAndDelimiter)
{
  CheckTable([](const QString &p, const QString &) { return AddPathDelimiter(p); },
             {{"", "", ""}, {"/a", "", "/a/"}, {"/a/", "", "/a/"}, {"a", "", "a/"}});
  // A trailing delimiter is dropped first, so "/a/b/" and "/a/b" both give "/a". The root and a
  // single relative name are their own parents.
  CheckTable([](const QString &p, const QString &) { return GetParentDirectory(p); },
             {{"/a/b/", "", "/a"},
              {"/a/b", "", "/a"},
              {"/a", "", "/"},
              {"/", "", "/"},
              {"a/b", "", "a"},
              {"a", "", "a"},
              {"", "", ""}});
}

TEST(Paths, ComparisonsFollowTheFileSystem)
{
  struct Case {
    QString A, B;
    bool Sub, Same;
  };
  const std::vector<Case> cases = {
      {"/a", "/ab", false, false},     // the trailing delimiter prevents a prefix match
      {"/a", "/a/b", true, false},
      {"/a", "/a/", true, true},       // a folder lies below itself
      {"/a/", "/a", true, true},
      {"/a", "/A/b", false, false},    // names differing in case are different here
      {"/a", "/A", false, false},
      {"", "/a", false, false},
      {"", "", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsSubDirectory(c.A, c.B), c.Sub) << c.A.toStdString() << " " << c.B.toStdString();
    EXPECT_EQ(SamePathName(c.A, c.B), c.Same) << c.A.toStdString() << " " << c.B.toStdString();
  }

  // ":nolabel" has no closing colon and so is not a label, while ":Data:" is absolute even with
  // nothing after it.
  for (const QString p : {"/a", "/", ":Data:/x", ":Data:"})
    EXPECT_TRUE(IsAbsolutePath(p)) << p.toStdString();
  for (const QString p : {"", "a", "a:b", "a/b", ":nolabel"})
    EXPECT_FALSE(IsAbsolutePath(p)) << p.toStdString();

  // B loses A's prefix only when it lies below A; otherwise B comes back whole, as for "/ab/c" or
  // the differently cased "/A/b".
  CheckTable(GetRelativePath, {{"/a", "/a/", ""},
                               {"/a", "/a/b/c", "b/c"},
                               {"/a/", "/a/b/", "b/"},
                               {"/a", "/ab/c", "/ab/c"},
                               {"/a", "/A/b", "/A/b"},
                               {"", "/a", "/a"}});
}

TEST(Paths, ExpandPathName)
{
  const QString cwd = QDir::currentPath();
  // At the root, the prefix is left empty so the expected text is "/x" rather than "//x".
  const QString base = cwd == "/" ? QString() : cwd;
  CheckTable([](const QString &p, const QString &) { return ExpandPathName(p); },
             {{"", "", ""},
              {"/abs/../x", "", "/abs/../x"},  // absolute paths stay as they are
              {":Data:/x", "", ":Data:/x"},
              {"x", "", base + "/x"},
              {"./x/../y/", "", base + "/y/"},
              {"x//y", "", base + "/x/y"}});
}

TEST(Paths, AbsoluteCleanPath)
{
  const QString cwd = QDir::currentPath();
  CheckTable([](const QString &p, const QString &) { return AbsoluteCleanPath(p); },
             {{"", "", ""},
              {"/", "", "/"},
              {"/abs/../x/", "", "/x"},  // absolute paths are cleaned too
              {"/..//a/./b", "", "/a/b"},
              {".", "", cwd},
              {"x//y/..", "", cwd == "/" ? "/x" : cwd + "/x"}});
}

TEST(Paths, ShortenPathName)
{
  const QString p = "/home/user/docs/file.txt";  // 24 characters
  struct Case {
    QString Path;
    int MaxLen;
    QString Expected;
  };
  const std::vector<Case> cases = {
      {p, 30, p},
      {p, 24, p},
      {p, 3, p},
      {p, 23, "/home/user/.../file.txt"},
      {p, 22, "/home/.../file.txt"},
      {p, 18, "/home/.../file.txt"},
      {p, 17, "/.../file.txt"},
      {p, 13, "/.../file.txt"},
      {p, 12, ".../file.txt"},                           // nothing fits: the end of the path
      {"/verylongname.txt", 10, "...ame.txt"},          // only one delimiter
      {"/a/bbbb/cccc/", 10, "/.../cccc/"},              // a trailing delimiter stays with the name
      {"rel/aaaa/bbbb/name", 14, "rel/.../name"},
  };
  for (const Case &c : cases) {
    const QString r = ShortenPathName(c.Path, c.MaxLen);
    EXPECT_EQ(r, c.Expected) << c.Path.toStdString() << " " << c.MaxLen;
    if (c.MaxLen > 3) {
      EXPECT_LE(r.size(), c.MaxLen);
    }
  }
}

TEST(Paths, CommonDrivelessAndCanonicalPaths)
{
  // Names compare without case and must match whole, the spelling of A is kept, and the result
  // ends in a delimiter. So "/a/bc" and "/a/b" share only "/a/".
  struct TCommon {
    const char *A, *B, *Common;
  } common[] = {
      {"/Data/Mail", "/data/music", "/Data/"},
      {"/Data/Mail", "/x", "/"},
      {"Data/Mail", "Other/x", ""},
      {"/a/b", "/a/b/c", "/a/b/"},
      {"/a/b/", "/A/B", "/a/b/"},
      {"/a/bc", "/a/b", "/a/"},
      {"", "/a", ""},
  };
  for (const TCommon &c : common)
    EXPECT_EQ(GetCommonPath(c.A, c.B), QString::fromUtf8(c.Common)) << c.A << " " << c.B;

  // Only a letter followed by a colon and a delimiter or nothing, or a "\\server\share" prefix, is
  // stripped. "x:notes.txt", a bare server name and a digit before the colon stay as they are.
  struct TDrive {
    const char *Path, *Rest;
  } drives[] = {
      {"C:\\Data\\a.txt", "Data\\a.txt"},
      {"C:/x/y", "x/y"},
      {"C:", ""},
      {"c:\\", ""},
      {"\\\\server\\share\\dir\\f.txt", "dir\\f.txt"},
      {"//server/share", ""},
      {"/home/user/f", "/home/user/f"},
      {"dir/f.txt", "dir/f.txt"},
      {"x:notes.txt", "x:notes.txt"},
      {"\\\\server", "\\\\server"},
      {"1:/x", "1:/x"},
  };
  for (const TDrive &d : drives)
    EXPECT_EQ(RemoveDrive(d.Path), QString::fromUtf8(d.Rest)) << d.Path;

  // A relative Path is joined onto Base, and "." and ".." are then resolved. ".." stops at the
  // root or at a label, but builds up at the front of a relative base: "rel" plus "../../c" gives
  // "../c".
  struct TCanonical {
    const char *Base, *Path, *Result;
  } canonical[] = {
      {"/a/b", "../c", "/a/c"},
      {"/a/b", "/abs/../x", "/abs/../x"},  // absolute: unchanged
      {"/a/b", "./c/./d/", "/a/b/c/d/"},
      {"/a", "../../c", "/c"},
      {"rel", "../../c", "../c"},
      {":label:/x", "../y", ":label:/y"},
      {"", "a/../b", "b"},
      {"/a//b", "c", "/a/b/c"},
  };
  for (const TCanonical &c : canonical)
    EXPECT_EQ(MakeCanonicalPath(c.Base, c.Path), QString::fromUtf8(c.Result))
        << c.Base << " " << c.Path;
}
