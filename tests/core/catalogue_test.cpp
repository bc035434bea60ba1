// The texts the sources mark for the message catalogues (_, U_, D_, N_), as xgettext collects
// them: what a user reads on Linux holds no Windows error number in hexadecimal and does not name
// Windows, but for the few texts listed below, kept on purpose.
#include "core/translation.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

namespace {

// The source folder of the tree (the tests' folder is QY_TEST_SOURCE_DIR).
QString SourceDir()
{
  return QDir(qEnvironmentVariable("QY_TEST_SOURCE_DIR") + QStringLiteral("/..")).absolutePath();
}

// A C string literal of the PO output without its quotes, its escapes read.
QString Unescaped(QStringView Literal)
{
  QString text;
  for (qsizetype i = 0; i < Literal.size(); ++i) {
    QChar c = Literal[i];
    if (c == u'\\' && i + 1 < Literal.size()) {
      const QChar next = Literal[++i];
      c = next == u'n'   ? QChar(u'\n')
          : next == u'r' ? QChar(u'\r')
          : next == u't' ? QChar(u'\t')
                         : next;
    }
    text += c;
  }
  return text;
}

// The marked texts of the programs and libraries (tests, benchmarks and fuzz targets left out),
// each message id and plural id once; with Folders only those of the top folders it names.
QStringList MarkedTexts(const std::function<bool(const QString &Folder)> &Folders = {})
{
  const QString root = SourceDir();
  QStringList files;
  for (const QString &folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (folder == "tests" || folder == "bench" || folder == "fuzz" || folder.startsWith("build") ||
        (Folders && !Folders(folder)))
      continue;
    QDirIterator it(root + u'/' + folder, {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
      files << it.next();
  }
  if (Folders)
    EXPECT_FALSE(files.isEmpty()) << root.toStdString();
  else
    EXPECT_GT(files.size(), 100) << root.toStdString();
  QTemporaryDir dir;
  const QString list = dir.filePath("files");
  const QString pot = dir.filePath("texts.pot");
  QFile listFile(list);
  EXPECT_TRUE(listFile.open(QIODevice::WriteOnly));
  listFile.write(files.join(u'\n').toUtf8() + '\n');
  listFile.close();
  const ToolResult run =
      RunProgram(FindTool("xgettext"), {"--from-code=UTF-8", "--language=C++", "--keyword=_",
                                        "--keyword=U_", "--keyword=D_", "--keyword=N_",
                                        "--no-location", "--no-wrap", "-f", list, "-o", pot});
  EXPECT_TRUE(run.Ok()) << run.Err.toStdString();
  QFile potFile(pot);
  EXPECT_TRUE(potFile.open(QIODevice::ReadOnly));
  QStringList texts;
  QString current;
  bool inId = false;
  for (const QString &line : QString::fromUtf8(potFile.readAll()).split(u'\n')) {
    static const QRegularExpression start(QStringLiteral("^msgid(?:_plural)? \"(.*)\"$"));
    const QRegularExpressionMatch m = start.match(line);
    if (m.hasMatch()) {
      if (inId && !current.isEmpty())
        texts << current;
      current = Unescaped(m.capturedView(1));
      inId = true;
    } else if (inId && line.startsWith(u'"')) {
      current += Unescaped(QStringView(line).mid(1, line.size() - 2));
    } else {
      if (inId && !current.isEmpty())
        texts << current;
      current.clear();
      inId = false;
    }
  }
  return texts;
}

// The message ids (and plural ids) of the catalogue Po, in the order it holds them; the header's
// empty id left out.
QStringList CatalogueIds(const QString &Po)
{
  QFile file(Po);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Po.toStdString();
  static const QRegularExpression start(QStringLiteral("^(msgid(?:_plural)?|msgstr\\S*) \"(.*)\"$"));
  QStringList ids;
  QString current;
  bool inId = false;
  const auto finish = [&] {
    if (inId && !current.isEmpty())
      ids << current;
  };
  for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const QRegularExpressionMatch m = start.match(line);
    if (m.hasMatch()) {
      finish();
      inId = m.captured(1).startsWith(QLatin1String("msgid"));
      current = Unescaped(m.capturedView(2));
    } else if (inId && line.startsWith(u'"')) {
      current += Unescaped(QStringView(line).mid(1, line.size() - 2));
    } else {
      finish();
      inId = false;
    }
  }
  finish();
  return ids;
}

}  // namespace

// Every entry of a catalogue is a text the sources still mark where that catalogue is read: a
// program's in its own folder or in the shared libraries (whose texts a program looks up in its
// own catalogue first), the shared "Units" catalogue in the shared libraries.
TEST(Catalogue, EveryEntryIsATextTheSourcesStillUse)
{
  REQUIRE_TOOL("xgettext");
  QFile list(SourceDir() + "/programs.list");
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  QHash<QString, QString> programFolders;  // text domain -> folder
  for (const QString &line : QString::fromUtf8(list.readAll()).split(u'\n')) {
    const QStringList fields = line.simplified().split(u' ');
    if (fields.size() >= 2 && !line.startsWith(u'#'))
      programFolders.insert(fields[1], fields[0]);
  }
  ASSERT_FALSE(programFolders.isEmpty());
  const QList<QString> folders = programFolders.values();
  const QStringList shared =
      MarkedTexts([&](const QString &Folder) { return !folders.contains(Folder); });
  QStringList unused;
  for (const QString &domain : QDir(SourceDir() + "/po").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = programFolders.value(domain);
    ASSERT_TRUE(domain == UnitsDomain || !folder.isEmpty()) << domain.toStdString();
    const QStringList own =
        folder.isEmpty() ? QStringList()
                         : MarkedTexts([&](const QString &Folder) { return Folder == folder; });
    const QDir catalogues(SourceDir() + "/po/" + domain);
    for (const QString &po : catalogues.entryList({"*.po"}, QDir::Files))
      for (const QString &id : CatalogueIds(catalogues.filePath(po)))
        if (!own.contains(id) && !shared.contains(id))
          unused << domain + '/' + po + ": " + id;
  }
  EXPECT_TRUE(unused.isEmpty()) << unused.join(u'\n').toStdString();
}

TEST(Catalogue, TextsShowNoWindowsErrorCodesAndNameNoWindows)
{
  REQUIRE_TOOL("xgettext");
  // Texts kept on purpose, with the reason.
  static const QSet<QString> kept = {
      // A copy error code is the programs' own number (of the copy workers), in Quillory's form.
      QStringLiteral("Unknown error code ($%.8x)"),
      // The zip format's number of the extra field, as the format names it.
      QStringLiteral("AES encryption without its extra field 0x9901 is not supported"),
      // The task format's compatibility levels as its object model names them; no window shows
      // them.
      QStringLiteral("Windows XP"),
      QStringLiteral("Windows Vista"),
      QStringLiteral("Windows 7"),
      QStringLiteral("Windows 10"),
  };
  // Hexadecimal numbers and formats, and the word Windows (code page names such as
  // Windows-1252 are the names of character sets, not of the system).
  static const QRegularExpression windowsWords(
      QStringLiteral("0x[0-9A-Fa-f%]|%[-#0 +]*\\d*(?:\\.\\d+)?[xX]|\\bWindows\\b(?!-\\d)"));
  const QStringList texts = MarkedTexts();
  EXPECT_GT(texts.size(), 500);
  QStringList found;
  QSet<QString> used;
  for (const QString &text : texts) {
    if (!text.contains(windowsWords))
      continue;
    if (kept.contains(text))
      used << text;
    else
      found << text;
  }
  EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
  // Every exception is still needed.
  EXPECT_EQ(used, kept);
}

// The lines the programs write into their logs and boxes about an interrupted run, the copies a
// run keeps, listed files that changed and the claim of the settings file read in German where
// the user's language is German.
TEST(Catalogue, LogLinesOfInterruptedRunsAndKeptCopiesAreGerman)
{
  const struct {
    const char *Domain, *English, *German;
  } cases[] = {
      {"pholix", "Removed what an interrupted run left: %s",
       "Entfernt, was ein abgebrochener Lauf hinterlassen hat: %s"},
      {"pholix", "What an interrupted run leaves cannot be noted in %s: %s",
       "Was ein abgebrochener Lauf hinterlässt, kann nicht in %s vermerkt werden: %s"},
      {"pholix", "%s, left by an interrupted run, cannot be removed: %s",
       "%s, von einem abgebrochenen Lauf hinterlassen, kann nicht entfernt werden: %s"},
      {"pholix",
       "Older backup %s is not proven to be this file's copy: it is kept, and the file is stored "
       "under a marked name",
       "Die ältere Sicherung %s ist nicht nachweislich die Kopie dieser Datei: Sie bleibt "
       "erhalten, und die Datei wird unter einem gekennzeichneten Namen gespeichert"},
      {"pholix",
       "Older backup %s is not proven to be this file's copy: it is kept, and the file is not "
       "copied",
       "Die ältere Sicherung %s ist nicht nachweislich die Kopie dieser Datei: Sie bleibt "
       "erhalten, und die Datei wird nicht kopiert"},
      {"pholix",
       "Older backup %s holds another name inside: it is kept, and the file is stored under a "
       "marked name",
       "Die ältere Sicherung %s enthält einen anderen Dateinamen: Sie bleibt erhalten, und die "
       "Datei wird unter einem gekennzeichneten Namen gespeichert"},
      {"pholix", "Older backup %s is not proven to be this file's copy: it is kept",
       "Die ältere Sicherung %s ist nicht nachweislich die Kopie dieser Datei: Sie bleibt "
       "erhalten"},
      {"pholix", "1 directory found", "1 Verzeichnis gefunden"},
      {"Units", "a file stands at its name, not a folder",
       "an seinem Namen steht eine Datei, kein Ordner"},
      {"pholix", "Older backup %s holds another name inside: it is kept, and the file is not copied",
       "Die ältere Sicherung %s enthält einen anderen Dateinamen: Sie bleibt erhalten, und die "
       "Datei wird nicht kopiert"},
      {"kavrin",
       "The program did not end properly the last time: the files it found changed are copied, "
       "and the watched folders are compared with their copies",
       "Das Programm wurde beim letzten Mal nicht ordnungsgemäß beendet: Die Dateien, die es als "
       "geändert erkannt hatte, werden kopiert, und die überwachten Ordner werden mit ihren "
       "Kopien verglichen"},
      {"kavrin", "Files that differ from their copies: %u",
       "Dateien, die von ihren Kopien abweichen: %u"},
      {"kavrin", "Reading the changed files that the last run left (%s) ...",
       "Die geänderten Dateien, die der letzte Lauf hinterlassen hat, werden gelesen (%s) ..."},
      // The shared units' _() texts come from "Units" in every program, after its own domain.
      {"Units",
       "The record \"%s\" of an unfinished run was not used (%s); it was set aside as \"%s\".",
       "Der Vermerk \"%s\" eines nicht beendeten Laufs wurde nicht verwendet (%s); er wurde als "
       "\"%s\" beiseitegelegt."},
      {"Units", "other accounts may write it", "für andere Benutzerkonten beschreibbar"},
      {"Units", "Removed what an interrupted run left: %s",
       "Entfernt, was ein abgebrochener Lauf hinterlassen hat: %s"},
      {"Units", "is no longer a regular file: it is a symbolic link now",
       "ist keine reguläre Datei mehr: es ist jetzt eine symbolische Verknüpfung"},
      {"mendral", "%u folders could not be read or restored",
       "%u Ordner konnten nicht gelesen oder wiederhergestellt werden"},
      {"Units",
       "%s does not run as root on the files of the account %s (the settings file %s); start it "
       "as %s.",
       "%s läuft nicht als root mit den Dateien des Benutzerkontos %s (der Einstellungsdatei %s); "
       "starten Sie es als %s."},
      {"zelvane",
       "What is left over stays where it is: an unattended run moves nothing to the trash. Start "
       "Zelvane with its window to be asked about it.",
       "Was übrig ist, bleibt, wo es ist: Ein unbeaufsichtigter Lauf verschiebt nichts in den "
       "Papierkorb. Starten Sie Zelvane mit seinem Fenster, um dazu gefragt zu werden."},
      {"zelvane",
       "The files of the former profile that the restore keeps are still in \"%s\": this backup "
       "is made without them.",
       "Die Dateien des früheren Profils, die die Wiederherstellung aufbewahrt, liegen noch in "
       "\"%s\": Diese Sicherung wird ohne sie erstellt."},
      {"Units",
       "The open window of %s runs what was asked; this start waits until it has finished and "
       "ends with its exit code.",
       "Das geöffnete Fenster von %s führt aus, was verlangt wurde; dieser Start wartet, bis es "
       "fertig ist, und endet mit dessen Exit-Code."},
      {"zelvane", "No restore was made: the record of the restore cannot be written in \"%s\": %s",
       "Es wurde nichts wiederhergestellt: Der Vermerk der Wiederherstellung kann nicht in \"%s\" "
       "geschrieben werden: %s"},
      {"zelvane",
       "Another file system is mounted inside \"%s\"; it was left as it is, with the folders that "
       "hold it:\r\n%s",
       "In \"%s\" ist ein anderes Dateisystem eingehängt; es wurde belassen, wie es ist, mit den "
       "Ordnern, die es enthalten:\r\n%s"},
  };
  UseLanguage("de");
  for (const auto &c : cases)
    EXPECT_EQ(TranslateIn(c.Domain, c.English).toStdString(), c.German) << c.English;
  UseLanguage("en");
}
