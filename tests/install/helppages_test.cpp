// The help pages: every topic the sources open (ShowHelp, AddHelpKey) is a page of help/ with the
// anchor it names, and the pages' own links lead somewhere.
#include "programlist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString SourceDir = QStringLiteral(QY_SOURCE_DIR);
const QString HelpDir = SourceDir + QStringLiteral("/help/");

QString ReadText(const QString &Name)
{
  QFile file(Name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The topics ("page.html" or "page.html#anchor") named in the program sources that open help.
QSet<QString> TopicsInSources()
{
  static const QRegularExpression topic(
      QStringLiteral("\"(qy-[a-z]+\\.html(?:#[A-Za-z0-9_-]+)?)\""));
  QSet<QString> topics;
  for (const QString &folder : QDir(SourceDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (folder == "tests" || folder.startsWith("build") || folder.startsWith('.'))
      continue;
    QDirIterator it(SourceDir + u'/' + folder, {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString text = ReadText(it.next());
      if (!text.contains("ShowHelp(") && !text.contains("AddHelpKey("))
        continue;
      for (const QRegularExpressionMatch &m : topic.globalMatch(text))
        topics << m.captured(1);
    }
  }
  return topics;
}

// The page's anchors: the values of its id attributes.
QSet<QString> Anchors(const QString &Html)
{
  static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
  QSet<QString> anchors;
  for (const QRegularExpressionMatch &m : id.globalMatch(Html))
    anchors << m.captured(1);
  return anchors;
}

// Whether Topic ("page.html" or "page.html#anchor") leads to a page of help/ and its anchor.
bool TopicExists(const QString &Topic)
{
  const QString page = Topic.section(u'#', 0, 0);
  const QString anchor = Topic.section(u'#', 1);
  const QString html = ReadText(HelpDir + page);
  return !html.isEmpty() && (anchor.isEmpty() || Anchors(html).contains(anchor));
}

}  // namespace

TEST(HelpPages, EveryTopicTheProgramsOpenExists)
{
  const QSet<QString> topics = TopicsInSources();
  // each program's main page (programs.list) and the shared pages are among them
  QStringList pages = {"qy-restore.html#zip", "qy-sched.html", "qy-sched.html#tasks",
                       "qy-options.html#mail", "qy-dlink.html"};
  pages += ProgramList(ProgramHelpPage);
  for (const QString &page : pages)
    EXPECT_TRUE(topics.contains(page)) << page.toStdString();
  for (const QString &topic : topics)
    EXPECT_TRUE(TopicExists(topic)) << topic.toStdString();
}

TEST(HelpPages, PagesUseTheStyleSheetAndTheirLinksLeadSomewhere)
{
  static const QRegularExpression href(QStringLiteral("\\bhref=\"([^\"]+)\""));
  const QStringList pages = QDir(HelpDir).entryList({"*.html"}, QDir::Files);
  ASSERT_TRUE(pages.contains("index.html"));
  ASSERT_TRUE(QFileInfo::exists(HelpDir + "help.css"));
  for (const QString &page : pages) {
    const QString html = ReadText(HelpDir + page);
    EXPECT_TRUE(html.contains("<link rel=\"stylesheet\" href=\"help.css\">")) << page.toStdString();
    for (const QRegularExpressionMatch &m : href.globalMatch(html)) {
      QString target = m.captured(1);
      if (target == "help.css")
        continue;
      if (target.startsWith(u'#'))
        target = page + target;
      EXPECT_TRUE(TopicExists(target)) << page.toStdString() << ": " << target.toStdString();
    }
  }
}

// Kavrin's page says when the changed files are copied, with and without periodic backups, and
// what a folder that is gone shows.
TEST(HelpPages, KavrinsPageTellsWhenFilesAreCopied)
{
  const QString html = ReadText(HelpDir + "qy-watchdog.html");
  const qsizetype start = html.indexOf("<p>"), end = html.indexOf("</p>", start);
  ASSERT_GE(start, 0);
  const QString first = html.mid(start, end - start);
  EXPECT_FALSE(first.contains("a short while after the change")) << first.toStdString();
  EXPECT_TRUE(first.contains("periodic backups")) << first.toStdString();
  EXPECT_TRUE(first.contains("<b>Start</b>")) << first.toStdString();
  EXPECT_TRUE(QString(html).replace('\n', ' ').contains("not found, watched again when it exists"));
}
