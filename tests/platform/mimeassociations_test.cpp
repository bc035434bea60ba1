// The association files written for a program: the mimeapps.list editing and the mime package.
#include "platform/mimeassociations.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

namespace {

TEST(MimeAppsList, EditingTouchesOnlyOurEntries)
{
  const QString other =
      "[Default Applications]\n"
      "application/gzip=archiver.desktop;\n"
      "application/zip=archiver.desktop;\n"
      "\n"
      "[Removed Associations]\n"
      "text/plain=mendral.desktop;\n";
  const QStringList types = {"application/gzip", "application/x-quillory-gze"};
  // Adding traces as follows. application/gzip already has a default, so mendral.desktop goes in
  // front of archiver.desktop. The new type gets a line at the end of Default Applications, before
  // its blank line. An Added Associations section is created at the end because none existed.
  // text/plain in Removed Associations names the same desktop file, but it stays, since it is not
  // one of the types.
  const QString with = platform::EditMimeAppsList(other, types, "mendral.desktop", true);
  EXPECT_EQ(with,
            "[Default Applications]\n"
            "application/gzip=mendral.desktop;archiver.desktop;\n"
            "application/zip=archiver.desktop;\n"
            "application/x-quillory-gze=mendral.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "text/plain=mendral.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/gzip=mendral.desktop;\n"
            "application/x-quillory-gze=mendral.desktop;\n");
  // Registering twice changes nothing more.
  EXPECT_EQ(platform::EditMimeAppsList(with, types, "mendral.desktop", true), with);
  // Removing takes only our name out of each list and drops lines left empty. The Added
  // Associations header made by the add remains even with no entries, so the result is not the
  // starting text.
  const QString without = platform::EditMimeAppsList(with, types, "mendral.desktop", false);
  EXPECT_EQ(without,
            "[Default Applications]\n"
            "application/gzip=archiver.desktop;\n"
            "application/zip=archiver.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "text/plain=mendral.desktop;\n"
            "\n"
            "[Added Associations]\n");
  // Removing from an empty file yields an empty text; no section is created for nothing to remove.
  EXPECT_EQ(platform::EditMimeAppsList(QString(), types, "mendral.desktop", false), QString());
}

// Offered types: after the other programs of "Added Associations", never in the defaults.
TEST(MimeAppsList, OfferedTypesFollowTheOtherPrograms)
{
  const QString other = "[Default Applications]\n"
                        "application/zip=archiver.desktop;\n"
                        "\n"
                        "[Added Associations]\n"
                        "application/zip=archiver.desktop;\n";
  const QStringList own = {"application/x-quillory-gze"};
  // Own types become defaults and are added; offered types go only into Added Associations, after
  // whatever programs are listed there.
  const QStringList offered = {"application/gzip", "application/zip"};
  // Trace: application/zip already lists archiver.desktop under Added Associations, so our name is
  // appended after it and its default stays archiver.desktop. application/gzip, absent before,
  // gets a new line after the own type's line.
  const QString with = platform::EditMimeAppsList(other, own, "mendral.desktop", true, offered);
  EXPECT_EQ(with, "[Default Applications]\n"
                  "application/zip=archiver.desktop;\n"
                  "application/x-quillory-gze=mendral.desktop;\n"
                  "\n"
                  "[Added Associations]\n"
                  "application/zip=archiver.desktop;mendral.desktop;\n"
                  "application/x-quillory-gze=mendral.desktop;\n"
                  "application/gzip=mendral.desktop;\n");
  EXPECT_EQ(platform::EditMimeAppsList(with, own, "mendral.desktop", true, offered), with);
  // Here removal gives back the input exactly, unlike the first test, because the Added
  // Associations section existed before the add.
  EXPECT_EQ(platform::EditMimeAppsList(with, own, "mendral.desktop", false, offered), other);
}

// The package as shared-mime-info reads it: texts and patterns escaped for XML, magic bytes that
// are no printable ASCII (and the backslash) written as escapes of the string match.
TEST(MimePackage, ValuesReachTheReaderAsTheyStand)
{
  // The first type carries a comment with &, <, > and ", a glob with & and brackets, and four
  // magic bytes; the explicit length keeps the byte of value 1 and the backslash. The second type
  // has no magic, so no match element is expected for it.
  const QByteArray package =
      platform::FormatMimePackage({{"application/x-one",
                                    "Ones & <twos> \"quoted\"",
                                    {"*.one", "*[1].o&e"},
                                    QByteArray("AB\x01\\", 4)},
                                   {"application/x-two", "Two", {"*.two"}, QByteArray()}});
  // Reading the package back through a real XML parser checks the escaping: text and attribute
  // values come back unescaped, so the expectations show the values as given.
  QXmlStreamReader xml(package);
  QStringList seen;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement)
      continue;
    const QString name = xml.name().toString();
    // Only start elements of these names are recorded, in document order; readElementText also
    // consumes the comment's text and its end element.
    if (name == "mime-info")
      seen << "info " + xml.namespaceUri().toString();
    else if (name == "mime-type")
      seen << "type " + xml.attributes().value("type").toString();
    else if (name == "comment")
      seen << "comment " + xml.readElementText();
    else if (name == "glob")
      seen << "glob " + xml.attributes().value("pattern").toString();
    else if (name == "match")
      seen << "match " + xml.attributes().value("type").toString() + " " +
                  xml.attributes().value("offset").toString() + " " +
                  xml.attributes().value("value").toString();
  }
  // A parse error ends the loop early through atEnd, so it is checked first to report the reader's
  // message rather than a shorter list.
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  // Within a mime-type the match is expected before the globs. Its value is AB, then the escape
  // \x01, then a doubled backslash, with offset 0 and type string.
  EXPECT_EQ(seen, QStringList({"info http://www.freedesktop.org/standards/shared-mime-info",
                               "type application/x-one", "comment Ones & <twos> \"quoted\"",
                               "match string 0 AB\\x01\\\\", "glob *.one", "glob *[1].o&e",
                               "type application/x-two", "comment Two", "glob *.two"}));
}

}  // namespace
