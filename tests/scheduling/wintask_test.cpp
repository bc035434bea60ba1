/*
 * Tests of the task definition model. Each test builds or imports a definition, changes it through
 * the settings, trigger and action accessors, then checks the XML tree under Root() or a copy
 * rebuilt from XmlText(). The fixture pins the locale to US English and the zone to Europe/Berlin
 * for every test. The parser tests give ParseXml and SetXmlText documents that must be refused
 * (unclosed, deep, entity-bearing or attribute-heavy). They expect a null tree with a message, or
 * ETaskServiceError with the definition left as it was.
 */
#include "scheduling/wintask.h"

#include "support/testutil.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class WinTaskTest : public testing::Test {
 protected:
  // Fixes the wording and the short date format that TriggerSentences compares against.
  ScopedDefaultLocale FLocale{QLocale(QLocale::English, QLocale::UnitedStates)};
  // Local times written into start boundaries are read in this zone for as long as the fixture
  // lives.
  ScopedTimeZone FZone{"Europe/Berlin"};
  // A fresh, empty definition for each test, since gtest builds a new fixture object per test.
  TWinTask FTask;

  // The definition as written and read back, as the store keeps it.
  std::unique_ptr<TWinTask> RoundTrip()
  {
    // The copy is filled only from the serialized text, so any value that was not written into the
    // XML is missing here and the comparison fails.
    auto copy = std::make_unique<TWinTask>();
    copy->SetXmlText(FTask.XmlText());
    return copy;
  }
};

TEST_F(WinTaskTest, SettingsConvertUnitsAndKeepWholeDurations)
{
  TWinTaskSettings *s = FTask.Settings();
  // An unset value reads as -1. Setting 0 writes "PT0S", which is distinct from having no element
  // at all.
  EXPECT_EQ(s->DeleteExpiredTaskAfter(), -1);
  s->SetDeleteExpiredTaskAfter(0);
  EXPECT_EQ(FTask.Root()->TextAt(u"Settings/DeleteExpiredTaskAfter"), QStringLiteral("PT0S"));
  EXPECT_EQ(s->DeleteExpiredTaskAfter(), 0);
  // Hours beyond a day stay whole.
  s->SetDeleteExpiredTaskAfter(30);
  EXPECT_EQ(FTask.Root()->TextAt(u"Settings/DeleteExpiredTaskAfter"), QStringLiteral("P1DT6H"));
  EXPECT_EQ(RoundTrip()->Settings()->DeleteExpiredTaskAfter(), 30);
  // A negative value reads back as -1, the same as unset.
  s->SetDeleteExpiredTaskAfter(-5);
  EXPECT_EQ(s->DeleteExpiredTaskAfter(), -1);

  // A limit of 0 removes the element instead of writing a zero duration, and still reads as 0.
  s->SetExecutionTimeLimit(0);
  EXPECT_TRUE(FTask.Root()->Find(u"Settings/ExecutionTimeLimit") == nullptr);
  EXPECT_EQ(s->ExecutionTimeLimit(), 0u);
  // Also in hours; the import test below shows "P3D" reading as the same 72.
  s->SetExecutionTimeLimit(72);
  EXPECT_EQ(RoundTrip()->Settings()->ExecutionTimeLimit(), 72u);

  // The restart interval is in minutes: 90 is written as "PT1H30M".
  s->SetRestartInterval(90);
  EXPECT_EQ(FTask.Root()->TextAt(u"Settings/RestartOnFailure/Interval"), QStringLiteral("PT1H30M"));
  EXPECT_EQ(s->RestartInterval(), 90u);

  // tcWin10 writes version "1.4". The loop shows that the later versions "1.5" and "1.6" also read
  // as tcWin10.
  s->SetCompatibility(tcWin10);
  EXPECT_EQ(FTask.Root()->Attribute(QStringLiteral("version")), QStringLiteral("1.4"));
  for (const char *version : {"1.5", "1.6"}) {
    FTask.Root()->SetAttribute(QStringLiteral("version"), QLatin1String(version));
    EXPECT_EQ(s->Compatibility(), tcWin10);
  }
  s->SetCompatibility(tcVista);
  EXPECT_EQ(FTask.CompatibilityAsString(), QStringLiteral("Windows Vista"));

  // The stored number 8 reads as tpLower, and writing that level back stores 7. Several stored
  // numbers map to one level, and the setter writes that level's single number.
  FTask.Root()->SetTextAt(u"Settings/Priority", QStringLiteral("8"));
  EXPECT_EQ(s->Priority(), tpLower);
  s->SetPriority(s->Priority());
  EXPECT_EQ(FTask.Root()->TextAt(u"Settings/Priority"), QStringLiteral("7"));

  // Four unrelated settings are set together and each is checked on one read-back copy.
  s->SetMultipleInstances(miStopExisting);
  s->SetRunIfMissed(true);
  s->SetWakeToRun(true);
  s->IdleSettings()->SetIdleDuration(600);
  auto back = RoundTrip();
  EXPECT_EQ(back->Settings()->MultipleInstances(), miStopExisting);
  EXPECT_TRUE(back->Settings()->RunIfMissed());
  EXPECT_TRUE(back->Settings()->WakeToRun());
  EXPECT_EQ(back->Settings()->IdleSettings()->IdleDuration(), 600u);
}

TEST_F(WinTaskTest, RegistrationAndPrincipal)
{
  // With no registration date the value is 0 and the string is empty.
  EXPECT_EQ(FTask.Date(), 0);
  EXPECT_EQ(FTask.DateAsString(), QString());
  const TDateTime date = EncodeDateTime(2024, 3, 5, 8, 30, 15);
  FTask.SetDate(date);
  // The date is written in ISO form with no zone offset.
  EXPECT_EQ(FTask.Root()->TextAt(u"RegistrationInfo/Date"), QStringLiteral("2024-03-05T08:30:15"));
  // The characters <, > and & must be escaped when written and come back unchanged.
  FTask.SetUserData(QStringLiteral("Zelvane:profile<1>&"));
  FTask.SetLogonType(ltToken);
  FTask.SetHighestRunLevel(true);
  auto back = RoundTrip();
  // EXPECT_DOUBLE_EQ because TDateTime is compared as a floating value.
  EXPECT_DOUBLE_EQ(back->Date(), date);
  EXPECT_EQ(back->UserData(), QStringLiteral("Zelvane:profile<1>&"));
  EXPECT_EQ(back->LogonType(), ltToken);
  EXPECT_TRUE(back->HighestRunLevel());
}

TEST_F(WinTaskTest, TriggerWritesOutsideTheirRangeChangeNothing)
{
  TWinTaskTrigger *weekly = FTask.NewTrigger(ttWeekly);
  // 65 sets bits 0 and 6, which TriggerSentences shows to be Sunday and Saturday. The values 0 and
  // 128 (bit 7, past the seven days) are ignored.
  weekly->SetDaysOfWeek(65);
  for (int bad : {0, 128})
    weekly->SetDaysOfWeek(bad);
  EXPECT_EQ(weekly->DaysOfWeek(), 65);
  TWinTaskTrigger *monthly = FTask.NewTrigger(ttMonthly);
  // Bit 0 is January, so 0x21 is January and June. 4096 is bit 12, past December, and is ignored.
  monthly->SetMonthsOfYear(0x21);
  monthly->SetMonthsOfYear(4096);
  EXPECT_EQ(monthly->MonthsOfYear(), 0x21);
  TWinTaskTrigger *dow = FTask.NewTrigger(ttMonthlyDow);
  // 3 is the first and second week; 32 is past the last-week bit 16 and is ignored.
  dow->SetWeeksOfMonth(3);
  dow->SetWeeksOfMonth(32);
  EXPECT_EQ(dow->WeeksOfMonth(), 3);
  TWinTaskTrigger *daily = FTask.NewTrigger(ttDaily);
  // A daily trigger keeps no days of week, so 3 still reads as 0. A days interval of 0 reads as 1.
  daily->SetDaysOfWeek(3);
  EXPECT_EQ(daily->DaysOfWeek(), 0);
  daily->SetDaysInterval(0);
  EXPECT_EQ(daily->DaysInterval(), 1);
  EXPECT_EQ(daily->Delay(), 0u);
}

TEST_F(WinTaskTest, LastDayAndLastWeekSurviveWriteAndRead)
{
  TWinTaskTrigger *monthly = FTask.NewTrigger(ttMonthly);
  // Bit 0 is day 1, bit 14 is day 15 and bit 31 stands for the last day, as the monthly sentence
  // "1, 15, Last" confirms.
  monthly->SetDaysOfMonth(1u | (1u << 14) | 0x80000000u);
  TWinTaskTrigger *dow = FTask.NewTrigger(ttMonthlyDow);
  // 16 is the last-week bit. Clearing RunOnLastWeekOfMonth below drops only that bit and leaves 1.
  dow->SetWeeksOfMonth(1 | 16);
  // 0x20 is bit 5, Friday.
  dow->SetDaysOfWeek(0x20);
  auto back = RoundTrip();
  ASSERT_EQ(back->TriggerCount(), 2);
  EXPECT_EQ(back->Triggers(0)->DaysOfMonth(), 1u | (1u << 14) | 0x80000000u);
  EXPECT_TRUE(back->Triggers(0)->RunOnLastDayOfMonth());
  EXPECT_EQ(back->Triggers(1)->WeeksOfMonth(), 1 | 16);
  EXPECT_TRUE(back->Triggers(1)->RunOnLastWeekOfMonth());
  back->Triggers(1)->SetRunOnLastWeekOfMonth(false);
  EXPECT_EQ(back->Triggers(1)->WeeksOfMonth(), 1);
}

TEST_F(WinTaskTest, TriggerSentences)
{
  const TDateTime start = EncodeDateTime(2024, 3, 5, 8, 30, 0);
  // The expected date is built with the same locale, so it follows the short format that the
  // sentences use.
  const QString date = QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat);
  TWinTaskTrigger *weekly = FTask.NewTrigger(ttWeekly);
  weekly->SetStartTime(start);
  weekly->SetDaysOfWeek(65);
  // Days are named in bit order, so Sunday (bit 0) comes before Saturday (bit 6).
  EXPECT_EQ(weekly->TriggerString(),
            QStringLiteral("At 08:30 every Sunday, Saturday of every week, starting ") + date);

  TWinTaskTrigger *daily = FTask.NewTrigger(ttDaily);
  daily->SetStartTime(start);
  // The interval is 30 * 60 seconds (30 minutes) and the duration 86400 seconds (1 day). The
  // one-day sentence leaves the repetition out; with a 3-day interval the repetition is appended.
  daily->SetInterval(30 * 60);
  daily->SetDuration(86400);
  EXPECT_EQ(daily->TriggerString(), QStringLiteral("At 08:30 every day"));
  daily->SetDaysInterval(3);
  EXPECT_EQ(daily->TriggerString(),
            QStringLiteral("At 08:30 every 3 days - After triggered, repeat every 30 minutes for a "
                           "duration of 1 day"));

  TWinTaskTrigger *monthly = FTask.NewTrigger(ttMonthly);
  monthly->SetStartTime(start);
  // 0x801 sets bits 0 and 11: January and December.
  monthly->SetDaysOfMonth(1u | (1u << 14) | 0x80000000u);
  monthly->SetMonthsOfYear(0x801);
  EXPECT_EQ(monthly->TriggerString(),
            QStringLiteral("At 08:30 on 1, 15, Last of January, December, starting ") + date);

  TWinTaskTrigger *dow = FTask.NewTrigger(ttMonthlyDow);
  dow->SetStartTime(start);
  dow->SetWeeksOfMonth(1);
  // Week 1 plus the last week, on Friday, in all twelve months (0xFFF). Only the start of the
  // sentence is compared.
  dow->SetRunOnLastWeekOfMonth(true);
  dow->SetDaysOfWeek(0x20);
  dow->SetMonthsOfYear(0xFFF);
  EXPECT_TRUE(dow->TriggerString().startsWith(
      QStringLiteral("Runs on the First, Last Friday, each January, ")));

  TWinTaskTrigger *logon = FTask.NewTrigger(ttLogon);
  // Without a start boundary and a user, the logon sentence names any user and has no "starting"
  // part.
  logon->TaskTrigger()->RemoveAt(u"StartBoundary");
  EXPECT_EQ(logon->TriggerString(), QStringLiteral("At logon of any user"));
  logon->SetLogonUserId(QStringLiteral("anna"));
  logon->SetStartTime(start);
  EXPECT_EQ(logon->TriggerString(),
            QStringLiteral("At logon of anna, starting at 08:30 on ") + date);

  TWinTaskTrigger *once = FTask.NewTrigger(ttTime);
  once->SetStartTime(start);
  EXPECT_EQ(once->TriggerString(), QStringLiteral("At 08:30 on ") + date);
}

TEST_F(WinTaskTest, NewTriggerStartsNowAndNamesTheTaskUser)
{
  FTask.SetUserId(QStringLiteral("anna"));
  // One second of slack on each side covers the clock moving between these reads and the trigger's
  // creation.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  TWinTaskTrigger *logon = FTask.NewTrigger(ttLogon);
  EXPECT_EQ(logon->LogonUserId(), QStringLiteral("anna"));
  const QDateTime start = DateTimeToQDateTime(logon->StartTime());
  EXPECT_GE(start, before);
  EXPECT_LE(start, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(WinTaskTest, RefusedNewItemsLeaveNoEntry)
{
  // Only taExec is accepted. The refused kinds throw, must leave no half-made entry in the list or
  // the XML, and leave the exec action selected.
  FTask.NewAction(taExec);
  for (TWinTaskActionType kind : {taCom, taMail, taMessage})
    EXPECT_THROW(FTask.NewAction(kind), ETaskServiceError);
  EXPECT_EQ(FTask.ActionCount(), 1);
  EXPECT_EQ(FTask.SelectedAction(), 0);
  // ttCustom is refused the same way, so no trigger exists afterwards.
  EXPECT_THROW(FTask.NewTrigger(ttCustom), ETaskServiceError);
  EXPECT_EQ(FTask.TriggerCount(), 0);
  auto back = RoundTrip();
  EXPECT_EQ(back->ActionCount(), 1);
  EXPECT_EQ(back->TriggerCount(), 0);
}

TEST_F(WinTaskTest, DeleteAndRemoveKeepListAndDefinitionInStep)
{
  for (TWinTaskTriggerType t : {ttDaily, ttWeekly, ttTime})
    FTask.NewTrigger(t);
  // With three triggers, -1 and 3 are outside 0..2: both calls return true but remove nothing, and
  // the count stays 3.
  EXPECT_TRUE(FTask.DeleteTrigger(-1));
  EXPECT_TRUE(FTask.DeleteTrigger(3));
  EXPECT_EQ(FTask.TriggerCount(), 3);
  // Removing the first trigger shifts the others down, both in the list and in the written XML.
  EXPECT_TRUE(FTask.DeleteTrigger(0));
  ASSERT_EQ(FTask.TriggerCount(), 2);
  EXPECT_EQ(FTask.Triggers(0)->TriggerType(), ttWeekly);
  auto back = RoundTrip();
  ASSERT_EQ(back->TriggerCount(), 2);
  EXPECT_EQ(back->Triggers(0)->TriggerType(), ttWeekly);
  EXPECT_EQ(back->Triggers(1)->TriggerType(), ttTime);
}

TEST_F(WinTaskTest, IndexOfAppMatchesTheProgramFileNameExactly)
{
  // "helper-zelvane" only ends in the name. The quoted path's file name is exactly "zelvane", so
  // index 1 is the first exact match, ahead of index 2.
  const char *paths[] = {"/opt/x/helper-zelvane", "\"/opt/zelvane/zelvane\"", "/usr/bin/zelvane"};
  for (const char *p : paths)
    FTask.NewAction(taExec)->SetPath(QString::fromUtf8(p));
  // IndexOfApp also moves SelectedAction to the match, and to -1 when nothing matches.
  EXPECT_EQ(FTask.IndexOfApp(QStringLiteral("zelvane")), 1);
  EXPECT_EQ(FTask.SelectedAction(), 1);
  // Only the file name of the argument is compared, so a path in another folder still finds index
  // 1.
  EXPECT_EQ(FTask.IndexOfApp(QStringLiteral("/somewhere/else/zelvane")), 1);
  EXPECT_EQ(FTask.IndexOfApp(QStringLiteral("elvane")), -1);
  EXPECT_EQ(FTask.SelectedAction(), -1);
  // GetPath returns the stored command without its surrounding quotes.
  EXPECT_EQ(FTask.Actions(1)->GetPath(), QStringLiteral("/opt/zelvane/zelvane"));
  // The search starts at the given index and includes it; starting at 3, past the last action,
  // gives -1.
  EXPECT_EQ(FTask.IndexOfNextExecAction(2), 2);
  EXPECT_EQ(FTask.IndexOfNextExecAction(3), -1);
}

// A task exported by the service is UTF-16 with a byte order mark; everything it holds
// survives the import and comes back in XmlText.
TEST_F(WinTaskTest, ImportKeepsEveryElement)
{
  // Holds elements that the accessors do not interpret, such as the event trigger's value queries
  // and UseUnifiedSchedulingEngine, which must still survive a write.
  const QString exported = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo><Date>2024-03-05T08:30:00</Date><Author>PC\\anna</Author>"
      "<Description>Sicherung \u00fcber Nacht</Description><URI>\\Backup</URI></RegistrationInfo>\n"
      "  <Triggers><CalendarTrigger "
      "id=\"t1\"><StartBoundary>2024-03-05T08:30:00+01:00</StartBoundary>"
      "<Enabled>true</Enabled><RandomDelay>PT10M</"
      "RandomDelay><ScheduleByMonthDayOfWeek><Weeks><Week>2</Week>"
      "<Week>Last</Week></Weeks><DaysOfWeek><Friday /></DaysOfWeek><Months><March /></Months>"
      "</ScheduleByMonthDayOfWeek></CalendarTrigger>"
      "<EventTrigger><Enabled>true</Enabled><Subscription>&lt;QueryList&gt;&lt;/QueryList&gt;</"
      "Subscription>"
      "<ValueQueries><Value "
      "name=\"a\">Event/System</Value></ValueQueries></EventTrigger></Triggers>\n"
      "  <Principals><Principal "
      "id=\"Author\"><UserId>S-1-5-21</UserId><LogonType>InteractiveToken</LogonType>"
      "<RunLevel>LeastPrivilege</RunLevel></Principal></Principals>\n"
      "  "
      "<Settings><MultipleInstancesPolicy>Queue</"
      "MultipleInstancesPolicy><IdleSettings><StopOnIdleEnd>true"
      "</StopOnIdleEnd></IdleSettings><ExecutionTimeLimit>P3D</ExecutionTimeLimit><Priority>5</"
      "Priority>"
      "<UseUnifiedSchedulingEngine>true</UseUnifiedSchedulingEngine></Settings>\n"
      "  <Data>Zelvane:1</Data>\n"
      "  <Actions Context=\"Author\"><Exec><Command>\"C:\\Program "
      "Files\\Zelvane\\Zelvane.exe\"</Command>"
      "<Arguments>/force \"x "
      "y\"</Arguments><WorkingDirectory>C:\\</WorkingDirectory></Exec></Actions>\n"
      "</Task>\n");
  // FF FE marks little-endian UTF-16, followed by the string's code units.
  QByteArray utf16("\xFF\xFE", 2);
  utf16 += QByteArray(reinterpret_cast<const char *>(exported.utf16()), exported.size() * 2);
  std::unique_ptr<TXmlElement> root = ParseXml(utf16);
  ASSERT_TRUE(root);
  // The definition takes the parsed tree; Refresh builds the trigger and action lists from it.
  TWinTask task(std::move(root));
  task.Refresh();
  ASSERT_EQ(task.TriggerCount(), 2);
  TWinTaskTrigger *dow = task.Triggers(0);
  EXPECT_EQ(dow->TriggerType(), ttMonthlyDow);
  EXPECT_TRUE(dow->UseTimeZone());
  // Week 2 gives bit 2 and "Last" gives 16, so the weeks are 2 | 16. Friday is 0x20, March alone
  // is 4 (bit 2), and PT10M is 600 seconds.
  EXPECT_EQ(dow->WeeksOfMonth(), 2 | 16);
  EXPECT_EQ(dow->DaysOfWeek(), 0x20);
  EXPECT_EQ(dow->MonthsOfYear(), 4);
  EXPECT_EQ(dow->RandomDelay(), 600u);
  EXPECT_EQ(dow->Id(), QStringLiteral("t1"));
  EXPECT_EQ(task.Triggers(1)->Subscription(), QStringLiteral("<QueryList></QueryList>"));
  EXPECT_EQ(task.Settings()->MultipleInstances(), miQueue);
  // "P3D" is 72 hours; the stored priority 5 reads as tpNormal.
  EXPECT_EQ(task.Settings()->ExecutionTimeLimit(), 72u);
  EXPECT_EQ(task.Settings()->Priority(), tpNormal);
  EXPECT_EQ(task.Description(), QStringLiteral("Sicherung \u00fcber Nacht"));
  EXPECT_EQ(task.UserData(), QStringLiteral("Zelvane:1"));
  EXPECT_EQ(task.Actions(0)->GetPath(), QStringLiteral("C:\\Program Files\\Zelvane\\Zelvane.exe"));
  EXPECT_EQ(task.Actions(0)->GetArguments(), QStringLiteral("/force \"x y\""));

  // Written and read again, the document is the same tree.
  const QString text = task.XmlText();
  // A second write of the re-read text must match the first exactly, so writing is stable.
  TWinTask again;
  again.SetXmlText(text);
  EXPECT_EQ(again.XmlText(), text);
  for (const char *kept : {"<UseUnifiedSchedulingEngine>true</UseUnifiedSchedulingEngine>",
                           "<Value name=\"a\">Event/System</Value>", "<Week>Last</Week>",
                           "+01:00</StartBoundary>", "<UserId>S-1-5-21</UserId>"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept;
}

// Characters XML cannot carry never make a stored definition unreadable; line ends of every
// kind come back as they were.
TEST_F(WinTaskTest, TextsXmlCannotCarryAreReplaced)
{
  // \x01 is a control character that XML 1.0 forbids, and a lone high surrogate cannot be encoded,
  // while the tab is allowed. The literal is split after \x01 so the hex escape does not swallow
  // the "b".
  const QString bad = QStringLiteral(
                          "a\x01"
                          "b") +
                      QChar(0xD800) + QStringLiteral("c\td");
  EXPECT_FALSE(XmlCarries(bad));
  FTask.SetDescription(bad);
  // A properly paired surrogate, such as this emoji, is kept as it is.
  FTask.SetUserData(QStringLiteral("\U0001F600 stays"));
  // A bare CR, a CRLF, another CR and an LF. An XML reader normalizes line ends to LF, so these
  // must come back unchanged despite that.
  const QString lineEnds = QStringLiteral("\r /x\r\n\ry\n");
  EXPECT_TRUE(XmlCarries(lineEnds));
  FTask.NewAction(taExec)->SetArguments(lineEnds);
  auto back = RoundTrip();
  // Each character XML cannot carry becomes U+FFFD; the tab stays.
  EXPECT_EQ(back->Description(), QStringLiteral("a\uFFFDb\uFFFDc\td"));
  EXPECT_EQ(back->UserData(), QStringLiteral("\U0001F600 stays"));
  EXPECT_EQ(back->Actions(0)->GetArguments(), lineEnds);
}

// A definition read from its file and written again without a change is the same file.
TEST_F(WinTaskTest, ReadAndWrittenAgainKeepsEveryByte)
{
  FTask.NewAction(taExec)->SetArguments(QStringLiteral("Daily /force"));
  const QString text = FTask.XmlText();
  // Compared as std::string so that a failure prints both texts.
  EXPECT_EQ(RoundTrip()->XmlText().toStdString(), text.toStdString());
}

TEST_F(WinTaskTest, RejectedXmlTextChangesNothing)
{
  // One trigger, so the count check shows that a refused text did not partly replace the tree.
  FTask.NewTrigger(ttDaily);
  const QString before = FTask.XmlText();
  // Cases: an unclosed document, a root other than Task, empty text, and an internal entity. Each
  // must throw and leave both the text and the trigger list as they were.
  for (const char *bad : {"<Task><Triggers>", "<NotATask/>", "",
                          "<!DOCTYPE Task [<!ENTITY x \"y\">]><Task>&x;</Task>"}) {
    EXPECT_THROW(FTask.SetXmlText(QString::fromUtf8(bad)), ETaskServiceError) << bad;
    EXPECT_EQ(FTask.XmlText(), before);
    EXPECT_EQ(FTask.TriggerCount(), 1);
  }
}

// A document nested far deeper than any task is refused with a message, not taken as a tree
// too deep to write or free.
TEST_F(WinTaskTest, DeeplyNestedXmlIsRefused)
{
  // 200000 levels, far past any real task. ParseXml returns null with a message about nesting, and
  // SetXmlText throws.
  const int depth = 200000;
  const QByteArray deep =
      "<Task>" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) + "</Task>";
  QString error;
  EXPECT_EQ(ParseXml(deep, &error), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("nested"))) << error.toStdString();
  EXPECT_THROW(FTask.SetXmlText(QString::fromLatin1(deep)), ETaskServiceError);
}

// A document's markup is looked at before it is parsed: an element with far more attributes
// than any task (or a document type declaration, however long) is refused with a message
// instead of taking the reader minutes; up to 64 attributes an element is read whole.
TEST_F(WinTaskTest, ElementsWithTooManyAttributesAreRefused)
{
  const auto element = [](int Count, const QString &Value) {
    QString text = QStringLiteral("<Task>\n<Data");
    for (int i = 0; i < Count; ++i)
      text += QStringLiteral(" a%1='%2'").arg(i).arg(Value);
    return text + QStringLiteral("/></Task>");
  };
  // The same text as little-endian UTF-16 with a byte order mark, so the markup check runs on both
  // encodings.
  const auto utf16 = [](const QString &Text) {
    return QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
  };
  QString dtd = QStringLiteral("<!DOCTYPE Task [<!ATTLIST Task");
  for (int i = 0; i < 200000; ++i)
    dtd += QStringLiteral(" a%1 CDATA \"x\"").arg(i);
  dtd += QStringLiteral(">]><Task/>");
  // Each case pairs a trace name and a text with a piece of the message expected from every entry
  // point.
  const struct {
    const char *Name;
    QString Text;
    const char *Error;
  } refused[] = {
      {"many", element(200000, "x"), "line 2: an element has more than 64 attributes"},
      {"one more than allowed", element(65, "x"), "more than 64 attributes"},
      {"namespace declarations count",
       element(64, "x").replace(QStringLiteral("<Data"), QStringLiteral("<Data xmlns:p='u'")),
       "more than 64 attributes"},
      {"long type declaration", dtd, "line 1: a document type declaration is not allowed"},
  };
  // "one more than allowed" is 65 attributes. The namespace case adds xmlns:p to 64 ordinary
  // attributes, making 65, so namespace declarations count toward the limit.
  for (const auto &c : refused) {
    SCOPED_TRACE(c.Name);
    // Each case is given as UTF-8 bytes, as UTF-16 bytes, as a QString to ParseXml, and finally to
    // SetXmlText.
    for (const QByteArray &bytes : {c.Text.toUtf8(), utf16(c.Text)}) {
      QString error;
      EXPECT_EQ(ParseXml(bytes, &error), nullptr);
      EXPECT_TRUE(error.contains(QLatin1String(c.Error))) << error.toStdString();
    }
    QString error;
    EXPECT_EQ(ParseXml(c.Text, &error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String(c.Error))) << error.toStdString();
    EXPECT_THROW(FTask.SetXmlText(c.Text), ETaskServiceError);
  }

  // "=" in values, comments, processing instructions and CDATA sections is no attribute.
  const QString busy =
      element(64, QStringLiteral("=\"=&apos;=>"))
          .replace(QStringLiteral("</Task>"),
                   QStringLiteral("<!-- %1 --><?pi %1?><Text><![CDATA[%1]]></Text></Task>")
                       .arg(QStringLiteral("a=1 ").repeated(100)));
  // Every one of the 64 values holds "=", a quote and an entity, and the comment, processing
  // instruction and CDATA section each hold 100 copies of "a=1 ". The element must still parse
  // with exactly 64 attributes.
  for (const QByteArray &bytes : {busy.toUtf8(), utf16(busy)}) {
    QString error;
    const std::unique_ptr<TXmlElement> root = ParseXml(bytes, &error);
    ASSERT_TRUE(root) << error.toStdString();
    const TXmlElement *data = root->Child(u"Data");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Attributes().size(), 64);
    // The &apos; in the raw value is decoded to an apostrophe.
    EXPECT_EQ(data->Attribute(QStringLiteral("a63")), QStringLiteral("=\"='=>"));
    EXPECT_EQ(root->TextAt(u"Text"), QStringLiteral("a=1 ").repeated(100));
  }
}

// Text that the reader hands over in many pieces (between comments, or CDATA sections) is
// gathered in time that grows with its length.
TEST_F(WinTaskTest, TextInManyPiecesIsReadWhole)
{
  // A million text pieces separated by empty comments, then a million CDATA sections. The gathered
  // text must be all the x's and then all the y's, in document order.
  const int pieces = 1000000;
  const QByteArray xml = "<Task><Data>" + QByteArray("x<!---->").repeated(pieces) +
                         QByteArray("<![CDATA[y]]>").repeated(pieces) + "</Data></Task>";
  const std::unique_ptr<TXmlElement> root = ParseXml(xml);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->TextAt(u"Data"), QString(pieces, u'x') + QString(pieces, u'y'));
}

TEST_F(WinTaskTest, ProgramFieldsOfOtherActionsRaise)
{
  // A ShowMessage action is read from text even though NewAction refuses taMessage. Its program
  // fields throw, and IndexOfApp passes over it and returns -1.
  FTask.SetXmlText(QStringLiteral(
      "<Task><Actions><ShowMessage><Title>x</Title></ShowMessage></Actions></Task>"));
  ASSERT_EQ(FTask.ActionCount(), 1);
  EXPECT_EQ(FTask.Actions(0)->ActionType(), taMessage);
  EXPECT_EQ(FTask.Actions(0)->ActionTypeAsString(), QStringLiteral("Display a message"));
  EXPECT_THROW(FTask.Actions(0)->GetPath(), ETaskServiceError);
  EXPECT_EQ(FTask.IndexOfApp(QStringLiteral("x")), -1);
}

}  // namespace
