/*
 * Runs a wizard that creates, imports or edits one scheduled task that starts this program, and
 * also lists, runs and deletes such tasks for other code. Execute calls Prepare, which picks or
 * creates the task definition (FTask, owned by FNewTask while the task is new) and fills the
 * controls through LoadControls and LoadTrigger. The dialog then runs modally, and Finish writes
 * the controls back into FTask, calls WriteTrigger and ApplyLinger, and ends in Register. The
 * pages are a settings page for the command line and a schedule page whose stacked steps hold one
 * page per trigger kind, then an account step. AdvSet, wut, FArgs, FTrgIndex and the date and time
 * pickers are shared between the load and write paths, so the loaders must run before the dialog
 * is shown and the writers only after it is accepted.
 */
#include "scheduling/gui/taskscheddlg.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/paths.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/shellutils.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/translation.h"
#include "core/winutils.h"
#include "dialogs/checkboxes.h"
#include "dialogs/dirdialog.h"
#include "dialogs/erroractiondlg.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/inputdlg.h"
#include "dialogs/mnemonics.h"
#include "dialogs/shortcutdlg.h"
#include "platform/diskfiles.h"
#include "platform/process.h"
#include "scheduling/gui/formcontrols.h"
#include "scheduling/gui/selschedtaskdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// The step page of each schedule kind.
const int StepOfCycle[] = {0, 1, 2, 3, 4, 4};
// Index of the account page in pcSteps. It comes right after the five schedule step pages, and
// StepOfCycle never yields it, so no schedule kind lands on the account page.
const int AccountStep = 5;
// TDateTime counts days as a double, so one second is 1/86400 of a day. It is subtracted to get
// the last second of a day.
const TDateTime OneSecond = 1.0 / 86400;

// The text is escaped before the bold tags are added, so any markup characters in a translated
// caption are shown literally instead of being read as HTML.
QString BoldCaption(const QString &Text)
{
  return QStringLiteral("<b>") + Text.toHtmlEscaped() + QStringLiteral("</b>");
}

// The date part of a date-time.
TDateTime DatePart(TDateTime Value) { return std::floor(Value); }

// A time of day as the pickers show it, hours and minutes only: the seconds rounded to the
// nearest whole minute (a half to the even minute), never past the day's last minute. A picker
// never holds hidden seconds, so the start written is the time it shows.
QTime WholeMinute(const QTime &Time)
{
  // Worked example: 10:29:30.000 gives 629.5 minutes, which the default rounding turns into the
  // even 630, so 10:30. 10:30:30 gives 630.5, which rounds to 630, also 10:30.
  const double minutes = std::nearbyint(Time.hour() * 60 + Time.minute() +
                                        (Time.second() + Time.msec() / 1000.0) / 60.0);
  // A time after 23:59:30 rounds to 1440 minutes, which would be 24:00 and is not a valid QTime.
  // The cap keeps it at 1439, so 23:59.
  const int whole = qMin(int(minutes), 24 * 60 - 1);
  return QTime(whole / 60, whole % 60);
}

// The folder part of a program path written with "/" or "\" separators.
QString ProgramFolder(const QString &Path)
{
  // The cut is at whichever separator comes last. "C:\Prog\q.exe" gives "C:\Prog", "/usr/bin/q"
  // gives "/usr/bin", and "q.exe" gives an empty string. "/q" cuts at index 0 and also gives an
  // empty string.
  const int cut = qMax(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? QString() : Path.left(cut);
}

}  // namespace

// Only the low 16 bits are tested, so a code that wraps a plain error number is treated the same
// as the bare number. For example, 0x8007052E has low bits 0x052E = 1326, which is in the range.
// Register uses this test to pick WizardAccountError over mrCancel.
bool IsAccountError(uint32_t Code)
{
  const uint32_t low = Code & 0xFFFF;
  return low >= 1326 && low <= 1332;
}

// Moves bit 0 (Sunday in the Sunday-first mask) up to bit 6 and shifts bits 1..6 down by one. For
// example, 2 (Monday) becomes 1, and 0x41 (Sunday and Saturday) becomes 0x60, which is bits 5 and
// 6. Bits above 6 are dropped.
int WeekdaysToMondayFirst(int SundayFirst)
{
  return ((SundayFirst & 1) << 6) | ((SundayFirst >> 1) & 0x3F);
}

// The inverse of WeekdaysToMondayFirst: bits 0..5 move up by one and bit 6 (Sunday) goes to bit 0.
// For example, 1 (Monday) becomes 2, and 0x60 becomes 0x41.
int WeekdaysToSundayFirst(int MondayFirst)
{
  return ((MondayFirst & 0x3F) << 1) | ((MondayFirst >> 6) & 1);
}

// Builds every page once; Prepare only refills them for each run. Widgets are found later by their
// object names (SetUpKeyboard, ShowSchedulePage), so those names must stay unique within a page.
// The picker lists and the order of the step pages are what tie each schedule kind to its
// controls.
TTaskScheduleDialog::TTaskScheduleDialog(QWidget *Parent)
    : QDialog(Parent, FixedDialogFlags),
      ProgramFile(QCoreApplication::applicationFilePath()),
      RunCommand(::RunCommand),
      wut(DefaultWakeUpQuery())
{
  setObjectName(QStringLiteral("TaskScheduleDialog"));
  AddHelpKey(this, QStringLiteral("qy-sched.html"));
  // The three dialogs the wizard opens for a name, a starter task and the advanced settings are
  // called through these callable members. Assigning another callable changes which dialog runs,
  // and the wizard's own logic stays the same.
  AskTaskName = [this](QString &Name) {
    return InputText(QPoint(-1, -1), ActionText, _("Name of new scheduled task:"), false, Name);
  };
  // Receives the caller's option text as Names, plus the current name and arguments, which it
  // edits in place. Returning false means the user cancelled.
  EditStarterTask = [](const QString &Names, QString &Name, QString &Arguments) {
    TShortcutDialog dialog;
    return dialog.Execute(_("Edit Scheduled Task"), _("Name of task:"), false, Names, Name,
                          Arguments, _("Next"));
  };
  EditAdvanced = [](TAdvancedSettings &Settings) {
    return ExecuteAdvancedScheduleDialog(Settings);
  };
  // The unit index is shared with SetSecondsControls, GetSecondsFromControls and UnitChanged: 0 is
  // hours, 1 is minutes and 2 is seconds. The order of this list must not change.
  const QStringList units{_("hour(s)"), _("minute(s)"), _("seconds(s)")};

  // Top and bottom.
  auto *laJobName = MakeLabel(this, "laJobName", _("Name of scheduled task:"));
  // Shows the task name only. A new name comes from AskValidName or the starter dialog, never from
  // this field.
  edJobName = MakeEdit(this, "edJobName");
  edJobName->setReadOnly(true);
  btnBack = MakeButton(this, "btnBack", _("&Back"));
  btnBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  btnNext = MakeButton(this, "btnNext", _("&Next"));
  btnNext->setDefault(true);
  btnCancel = MakeButton(this, "btnCancel", _("Cancel"));
  btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  // Holds the settings page and the schedule page. OnSettingsPage and the Back and Next logic
  // decide the wizard's position from which of these two is current.
  pcMain = new QStackedWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));

  // ---- Settings page ----
  tsProgram = new QWidget(pcMain);
  tsProgram->setObjectName(QStringLiteral("tsProgram"));
  laTasks = MakeLabel(tsProgram, "laTasks", QString());
  edTasks = MakeEdit(tsProgram, "edTasks");
  btnTask = MakeButton(tsProgram, "btnTask", QStringLiteral("..."));
  btnTask->setToolTip(_("Add backup task"));
  auto *laOptions = MakeLabel(tsProgram, "laOptions", _("Command line parameters:"));
  edOptions = MakeEdit(tsProgram, "edOptions");
  edOptions->setReadOnly(true);
  edOptions->setToolTip(_("Fixed parameters"));
  edUserOptions = MakeEdit(tsProgram, "edUserOptions");
  edUserOptions->setToolTip(_("User defined parameters"));
  auto *laWorkDir = MakeLabel(tsProgram, "laWorkDir", _("Start in (optional):"));
  edWorkDir = MakeEdit(tsProgram, "edWorkDir");
  btWorkDir = MakeButton(tsProgram, "btWorkDir", QStringLiteral("..."));
  btWorkDir->setToolTip(_("Select backup directory"));
  auto *laIniFile = MakeLabel(tsProgram, "laIniFile", _("Ini file:"));
  edIniFile = MakeEdit(tsProgram, "edIniFile");
  auto *laPrompt = MakeLabel(tsProgram, "laPrompt", _("Status window"));
  cbxPrompt = MakeCombo(tsProgram, "cbxPrompt",
                        {_("Wait for prompt"), _("Close automatically"), _("Not visible"),
                         _("Wait only on errors"), _("Not visible except on errors")});
  laWait = MakeLabel(tsProgram, "laWait", _("Close after:"));
  reWait = MakeSpin(tsProgram, "reWait", 1, 99, 3);
  reWait->setToolTip(_("Number of seconds"));
  laSeconds = MakeLabel(tsProgram, "laSeconds", _("seconds"));
  cbHide = MakeBox(tsProgram, "cbHide", _("No splash screen"));
  rgEnd = new QGroupBox(_("Subsequent action"), tsProgram);
  rgEnd->setObjectName(QStringLiteral("rgEnd"));
  // The button ids 0..5 are the index of the action after the run, and they are stored as
  // TProgramOptions::End. Id 0 ("None") disables the error handling button in UpdateOptionsText.
  FEndGroup = new QButtonGroup(this);
  auto *endLayout = new QGridLayout(rgEnd);
  const QStringList ends{_("None"),   _("Standby"),  _("Hibernate"),
                         _("Logoff"), _("Shutdown"), _("Restart")};
  for (int i = 0; i < ends.size(); ++i) {
    auto *button = new QRadioButton(ends[i], rgEnd);
    button->setObjectName(QStringLiteral("rbEnd%1").arg(i));
    FEndGroup->addButton(button, i);
    // i % 3 gives the row and i / 3 the column, so the six actions fill two columns of three. Row
    // 3 stays free for the error handling button.
    endLayout->addWidget(button, i % 3, i / 3);
  }
  // Only shown for backup tasks (SetProgramOptions). Its mask is kept in ActErr until the options
  // are built.
  bbErrorAction = MakeButton(rgEnd, "bbErrorAction", _("Error handling"));
  endLayout->addWidget(bbErrorAction, 3, 0, 1, 2);
  auto *laLog = MakeLabel(tsProgram, "laLog", _("Log mode"));
  cbLog = MakeCombo(tsProgram, "cbLog", {_("As in task"), _("Short"), _("Long"), _("Verbose")});
  cbParallel = MakeBox(tsProgram, "cbParallel", _("Parallel processing of tasks"));
  auto *laPriority = MakeLabel(tsProgram, "laPriority", _("Process priority"));
  cbxPriority = MakeCombo(tsProgram, "cbxPriority", {_("Normal"), _("Low"), _("High")});
  cbxPriority->setToolTip(_("Process priority for automatic backup"));

  auto *program = new QGridLayout(tsProgram);
  program->setContentsMargins(0, 0, 0, 0);
  program->addWidget(laTasks, 0, 0, 1, 4);
  program->addWidget(edTasks, 1, 0, 1, 3);
  program->addWidget(btnTask, 1, 3);
  program->addWidget(laOptions, 2, 0, 1, 4);
  program->addWidget(edOptions, 3, 0, 1, 4);
  program->addWidget(edUserOptions, 4, 0, 1, 4);
  program->addWidget(laWorkDir, 5, 0, 1, 4);
  program->addWidget(edWorkDir, 6, 0, 1, 3);
  program->addWidget(btWorkDir, 6, 3);
  program->addWidget(laIniFile, 7, 0, 1, 4);
  program->addWidget(edIniFile, 8, 0, 1, 4);
  auto *waitRow = new QHBoxLayout;
  waitRow->addWidget(laWait);
  waitRow->addWidget(reWait);
  waitRow->addWidget(laSeconds);
  waitRow->addStretch(1);
  auto *leftColumn = new QVBoxLayout;
  leftColumn->addWidget(laPrompt);
  leftColumn->addWidget(cbxPrompt);
  leftColumn->addLayout(waitRow);
  leftColumn->addWidget(cbHide);
  leftColumn->addWidget(cbParallel);
  leftColumn->addWidget(laLog);
  leftColumn->addWidget(cbLog);
  leftColumn->addWidget(laPriority);
  leftColumn->addWidget(cbxPriority);
  leftColumn->addStretch(1);
  program->addLayout(leftColumn, 9, 0, 1, 2);
  program->addWidget(rgEnd, 9, 2, 1, 2, Qt::AlignTop);
  program->setRowStretch(10, 1);
  program->setColumnStretch(0, 1);
  program->setColumnStretch(2, 1);

  // ---- Schedule page ----
  tsSchedule = new QWidget(pcMain);
  tsSchedule->setObjectName(QStringLiteral("tsSchedule"));
  rgCycle = new QGroupBox(_("Perform this task:"), tsSchedule);
  rgCycle->setObjectName(QStringLiteral("rgCycle"));
  // The ids 0..5 follow the list order. They index StepOfCycle and are compared against the ci
  // constants in WriteTrigger and ShowSchedulePage, so this list and StepOfCycle must stay in
  // step.
  FCycleGroup = new QButtonGroup(this);
  auto *cycle = new QVBoxLayout(rgCycle);
  const QStringList cycles{_("Daily"),         _("Weekly"),   _("Monthly"),
                           _("One time only"), _("On logon"), _("On waking up the computer")};
  for (int i = 0; i < cycles.size(); ++i) {
    auto *button = new QRadioButton(cycles[i], rgCycle);
    button->setObjectName(QStringLiteral("rbCycle%1").arg(i));
    FCycleGroup->addButton(button, i);
    cycle->addWidget(button);
  }
  cycle->addStretch(1);
  laTrigger = MakeLabel(tsSchedule, "laTrigger", QString());
  cbEnabled = MakeBox(tsSchedule, "cbEnabled", _("Schedule enabled"));
  // The steps are added in this order: daily 0, weekly 1, monthly 2, one time 3, event 4, account
  // 5. StepOfCycle and AccountStep depend on that order.
  pcSteps = new QStackedWidget(tsSchedule);
  pcSteps->setObjectName(QStringLiteral("pcSteps"));

  // Creates a step page inside pcSteps, returns it, and hands back its grid through Grid. When a
  // caption is given it takes row 0, which is why the callers place their controls from row 1
  // down.
  auto makeStep = [&](const char *Name, const QString &Caption, QGridLayout *&Grid) {
    auto *page = new QWidget(pcSteps);
    page->setObjectName(QLatin1String(Name));
    Grid = new QGridLayout(page);
    Grid->setContentsMargins(0, 0, 0, 0);
    if (!Caption.isEmpty())
      Grid->addWidget(MakeLabel(page, "laCaption", BoldCaption(Caption)), 0, 0, 1, 4);
    pcSteps->addWidget(page);
    return page;
  };
  // Appends the page's pickers to DatePickers and TimePickers. Because it is called once per step
  // page in step order (daily, weekly, monthly, one time), picker index i belongs to step i, which
  // is what ChosenStart and SetUpKeyboard rely on.
  auto addStart = [&](QWidget *Page, QGridLayout *Grid, int Row) {
    auto *date = new QDateEdit(Page);
    date->setObjectName(QStringLiteral("dpStart"));
    date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    date->setCalendarPopup(true);
    auto *time = new QTimeEdit(Page);
    time->setObjectName(QStringLiteral("tpStart"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    Grid->addWidget(MakeLabel(Page, "laStart", _("Start:")), Row, 0);
    Grid->addWidget(date, Row, 1);
    Grid->addWidget(time, Row, 2);
    DatePickers << date;
    TimePickers << time;
  };
  // Every step page gets its own advanced button, but all of them edit the single AdvSet, so the
  // advanced settings do not change when the user switches schedule kind.
  auto addAdvanced = [&](QWidget *Page, QGridLayout *Grid, int Row) {
    auto *button = MakeButton(Page, "btAdvanced", _("Advanced settings ..."));
    connect(button, &QPushButton::clicked, this, &TTaskScheduleDialog::EditAdvancedSettings);
    Grid->setRowStretch(Row, 1);
    Grid->addWidget(button, Row + 1, 0, 1, 2, Qt::AlignLeft);
    Grid->setColumnStretch(3, 1);
  };
  QGridLayout *grid = nullptr;

  tsDaily = makeStep("tsDaily", _("Settings for daily schedule:"), grid);
  addStart(tsDaily, grid, 1);
  rbEveryDay = MakeRadio(tsDaily, "rbEveryDay", _("Every day"));
  rbSkipDays = MakeRadio(tsDaily, "rbSkipDays", _("Every"));
  reDays = MakeSpin(tsDaily, "reDays", 2, 99, 2);
  laDays = MakeLabel(tsDaily, "laDays", _("days"));
  grid->addWidget(rbEveryDay, 2, 0, 1, 3);
  grid->addWidget(rbSkipDays, 3, 0);
  grid->addWidget(reDays, 3, 1);
  grid->addWidget(laDays, 3, 2);
  addAdvanced(tsDaily, grid, 4);

  tsWeekly = makeStep("tsWeekly", _("Settings for weekly schedule:"), grid);
  addStart(tsWeekly, grid, 1);
  reWeeks = MakeSpin(tsWeekly, "reWeeks", 1, 99, 1);
  grid->addWidget(MakeLabel(tsWeekly, "laEvery", _("Every")), 2, 0);
  grid->addWidget(reWeeks, 2, 1);
  grid->addWidget(MakeLabel(tsWeekly, "laWeeks", _("weeks")), 2, 2);
  auto *days = new QGroupBox(_("On the following days of the week"), tsWeekly);
  days->setObjectName(QStringLiteral("gbWeekdays"));
  auto *daysGrid = new QGridLayout(days);
  const QStringList weekdays{_("Monday"), _("Tuesday"),  _("Wednesday"), _("Thursday"),
                             _("Friday"), _("Saturday"), _("Sunday")};
  // Index 0 is Monday, so the check state of box i is bit i of a Monday-first mask. With i % 4 and
  // i / 4, Monday to Thursday fill the first column and Friday to Sunday the second.
  for (int i = 0; i < weekdays.size(); ++i) {
    auto *box = MakeBox(days, "cbWeekday", weekdays[i]);
    box->setObjectName(QStringLiteral("cbWeekday%1").arg(i));
    WeekdayBoxes << box;
    daysGrid->addWidget(box, i % 4, i / 4);
    // Only user clicks reach WeekdayClicked; setChecked from the loaders does not emit clicked.
    connect(box, &QCheckBox::clicked, this, [this, box] { WeekdayClicked(box); });
  }
  grid->addWidget(days, 3, 0, 1, 4);
  addAdvanced(tsWeekly, grid, 4);

  tsMonthly = makeStep("tsMonthly", _("Settings for monthly schedule:"), grid);
  addStart(tsMonthly, grid, 1);
  rbDayOfMonth = MakeRadio(tsMonthly, "rbDayOfMonth", _("Days:"));
  ccMonthDays = new TCheckComboBox(tsMonthly);
  ccMonthDays->setObjectName(QStringLiteral("ccMonthDays"));
  // Days 1..31 and then "Last" are added in this order. LoadTrigger and WriteTrigger pass the
  // trigger's day value straight to SetSelected and take it back from Selected, so this item order
  // is what maps each item to the stored value.
  for (int day = 1; day <= 31; ++day)
    ccMonthDays->AddChecked(QString::number(day), false);
  ccMonthDays->AddChecked(_("Last"), false);
  ccMonthDays->setMaxVisibleItems(15);
  rbSpecialday = MakeRadio(tsMonthly, "rbSpecialday", _("On:"));
  ccMonthStart = new TCheckComboBox(tsMonthly);
  ccMonthStart->setObjectName(QStringLiteral("ccMonthStart"));
  // Week items in order first to last. Their selected value goes unchanged to the trigger's
  // WeeksOfMonth.
  for (const QString &week :
       {_("First|1st"), _("Second|2nd"), _("Third|3rd"), _("Fourth|4th"), _("Last")})
    ccMonthStart->AddChecked(week, false);
  ccWeekdays = new TCheckComboBox(tsMonthly);
  ccWeekdays->setObjectName(QStringLiteral("ccWeekdays"));
  // Monday first, like the weekly boxes, so its selection is converted with WeekdaysToSundayFirst
  // before it is written.
  for (const QString &day : {_("Monday|Mo"), _("Tuesday|Tu"), _("Wednesday|We"), _("Thursday|Th"),
                             _("Friday|Fr"), _("Saturday|Sa"), _("Sunday|Su")})
    ccWeekdays->AddChecked(day, false);
  grid->addWidget(rbDayOfMonth, 2, 0);
  grid->addWidget(ccMonthDays, 2, 1, 1, 2);
  grid->addWidget(rbSpecialday, 3, 0);
  grid->addWidget(ccMonthStart, 3, 1);
  grid->addWidget(ccWeekdays, 3, 2);
  auto *months = new QGroupBox(_("of the following months:"), tsMonthly);
  months->setObjectName(QStringLiteral("gbMonths"));
  auto *monthGrid = new QGridLayout(months);
  const QStringList monthNames{_("Jan"), _("Feb"), _("Mar"), _("Apr"), _("May"), _("Jun"),
                               _("Jul"), _("Aug"), _("Sep"), _("Oct"), _("Nov"), _("Dec")};
  // Box i stands for bit i of MonthsOfYear, so January is bit 0. i / 6 and i % 6 give two rows of
  // six.
  for (int i = 0; i < monthNames.size(); ++i) {
    auto *box = MakeBox(months, "cbMonth", monthNames[i]);
    box->setObjectName(QStringLiteral("cbMonth%1").arg(i));
    MonthBoxes << box;
    monthGrid->addWidget(box, i / 6, i % 6);
    connect(box, &QCheckBox::clicked, this, [this, box] { MonthClicked(box); });
  }
  grid->addWidget(months, 4, 0, 1, 4);
  addAdvanced(tsMonthly, grid, 5);

  tsOneTime = makeStep("tsOneTime", _("Settings for one time trigger:"), grid);
  addStart(tsOneTime, grid, 1);
  cbRandom = MakeBox(tsOneTime, "cbRandom", _("Delay task for up to (random delay):"));
  reRandom = MakeSpin(tsOneTime, "reRandom", 1, 3599, 30);
  cbRndUnit = MakeCombo(tsOneTime, "cbRndUnit", units);
  grid->addWidget(cbRandom, 2, 0, 1, 4);
  grid->addWidget(reRandom, 3, 1);
  grid->addWidget(cbRndUnit, 3, 2);
  addAdvanced(tsOneTime, grid, 4);

  // One page serves both the logon and the wake-up kinds. ShowSchedulePage switches its captions
  // and buttons by the chosen kind.
  tsEvent = makeStep("tsEvent", QString(), grid);
  laEvent = MakeLabel(tsEvent, "laEvent", QString());
  laUser = MakeLabel(tsEvent, "laUser", QString());
  grid->addWidget(laEvent, 0, 0, 1, 2);
  grid->addWidget(laUser, 0, 2, 1, 2);
  cbActivate = MakeBox(tsEvent, "cbActivate", _("Activate:"));
  {
    // The fifth picker pair is added after the four from addStart, so it is index 4 and matches
    // StepOfCycle for both event kinds.
    auto *date = new QDateEdit(tsEvent);
    date->setObjectName(QStringLiteral("dpEventTime"));
    date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    date->setCalendarPopup(true);
    auto *time = new QTimeEdit(tsEvent);
    time->setObjectName(QStringLiteral("tpEventTime"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    grid->addWidget(cbActivate, 1, 0);
    grid->addWidget(date, 1, 1);
    grid->addWidget(time, 1, 2);
    DatePickers << date;
    TimePickers << time;
    // Without "Activate:" the event has no start; WriteTrigger then writes 0 as the start time.
    // The pickers are greyed out to show that.
    connect(cbActivate, &QCheckBox::toggled, this, [date, time](bool On) {
      date->setEnabled(On);
      time->setEnabled(On);
    });
  }
  cbDelay = MakeBox(tsEvent, "cbDelay", _("Delay task for:"));
  reDelay = MakeSpin(tsEvent, "reDelay", 1, 3599, 30);
  cbDelUnit = MakeCombo(tsEvent, "cbDelUnit", units);
  grid->addWidget(cbDelay, 2, 0);
  grid->addWidget(reDelay, 2, 1);
  grid->addWidget(cbDelUnit, 2, 2);
  btUserEvent = MakeButton(tsEvent, "btUserEvent", _("User defined event"));
  btDefaultEvent = MakeButton(tsEvent, "btDefaultEvent", _("Reset to default event"));
  grid->addWidget(btUserEvent, 3, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(btDefaultEvent, 3, 2, 1, 2, Qt::AlignLeft);
  auto *laEventNote = MakeLabel(tsEvent, "laEventNote", QString());
  laEventNote->setWordWrap(true);
  grid->addWidget(laEventNote, 4, 0, 1, 4);
  addAdvanced(tsEvent, grid, 5);

  // ---- Account page ----
  tsUser = makeStep("tsUser", QString(), grid);
  leDesc = MakeEdit(tsUser, "leDesc");
  edUser = MakeEdit(tsUser, "edUser");
  edUser->setReadOnly(true);
  laAccount = MakeLabel(tsUser, "laAccount",
                        _("The task runs as this user. No other account and no password is "
                          "needed or stored."));
  laAccount->setWordWrap(true);
  cbLinger = MakeBox(tsUser, "cbLinger", _("Run whether the user is logged on or not"));
  laLinger = MakeLabel(tsUser, "laLinger", QString());
  laLinger->setWordWrap(true);
  laScheduler = MakeLabel(tsUser, "laScheduler", QString());
  laScheduler->setWordWrap(true);
  grid->addWidget(MakeLabel(tsUser, "laDesc", _("Description:")), 0, 0);
  grid->addWidget(leDesc, 0, 1, 1, 3);
  grid->addWidget(MakeLabel(tsUser, "laUserName", _("User name:")), 1, 0);
  grid->addWidget(edUser, 1, 1, 1, 3);
  grid->addWidget(laAccount, 2, 0, 1, 4);
  grid->addWidget(cbLinger, 3, 0, 1, 4);
  grid->addWidget(laLinger, 4, 0, 1, 4);
  grid->addWidget(laScheduler, 5, 0, 1, 4);
  grid->setRowStretch(6, 1);
  grid->setColumnStretch(3, 1);

  auto *scheduleTop = new QHBoxLayout;
  scheduleTop->addWidget(laTrigger, 1);
  scheduleTop->addWidget(cbEnabled);
  auto *scheduleRight = new QVBoxLayout;
  scheduleRight->addLayout(scheduleTop);
  scheduleRight->addWidget(pcSteps, 1);
  auto *schedule = new QHBoxLayout(tsSchedule);
  schedule->setContentsMargins(0, 0, 0, 0);
  schedule->addWidget(rgCycle);
  schedule->addLayout(scheduleRight, 1);
  pcMain->addWidget(tsProgram);
  pcMain->addWidget(tsSchedule);

  auto *top = new QHBoxLayout;
  top->addWidget(laJobName);
  top->addWidget(edJobName, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addWidget(btnCancel);
  auto *layout = new QVBoxLayout(this);
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addLayout(top);
  layout->addWidget(pcMain, 1);
  layout->addLayout(buttons);

  // Behaviour.
  connect(btnNext, &QPushButton::clicked, this, &TTaskScheduleDialog::NextClicked);
  connect(btnBack, &QPushButton::clicked, this, &TTaskScheduleDialog::BackClicked);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Picking a kind while the settings page is shown only records the choice. The step page follows
  // once the schedule page is shown.
  connect(FCycleGroup, &QButtonGroup::idClicked, this, [this] {
    if (pcMain->currentWidget() == tsSchedule)
      ShowSchedulePage();
  });
  // Each picker pushes its value to all the others, so the start stays the same when the user
  // switches kind. SyncDates and SyncTimes guard against re-entry with FSyncing.
  for (QDateEdit *date : DatePickers)
    connect(date, &QDateEdit::dateChanged, this, [this, date] { SyncDates(date); });
  for (QTimeEdit *time : TimePickers)
    connect(time, &QTimeEdit::timeChanged, this, [this, time] { SyncTimes(time); });
  connect(rbEveryDay, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateRunEvery);
  connect(rbSkipDays, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateRunEvery);
  connect(rbDayOfMonth, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateMonthlyMode);
  connect(rbSpecialday, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateMonthlyMode);
  connect(cbRandom, &QCheckBox::toggled, this, [this](bool On) {
    reRandom->setEnabled(On);
    cbRndUnit->setEnabled(On);
  });
  connect(cbDelay, &QCheckBox::toggled, this, [this](bool On) {
    reDelay->setEnabled(On);
    cbDelUnit->setEnabled(On);
  });
  // activated fires only on a choice by the user. When SetSecondsControls calls setCurrentIndex,
  // it does not reset the value through UnitChanged.
  connect(cbRndUnit, &QComboBox::activated, this, [this] { UnitChanged(reRandom, cbRndUnit); });
  connect(cbDelUnit, &QComboBox::activated, this, [this] { UnitChanged(reDelay, cbDelUnit); });
  connect(btUserEvent, &QPushButton::clicked, this, &TTaskScheduleDialog::EditWakeUpQuery);
  connect(btDefaultEvent, &QPushButton::clicked, this, &TTaskScheduleDialog::ResetWakeUpQuery);
  // Changing the prompt mode both enables or disables the wait controls and rebuilds the shown
  // command line.
  connect(cbxPrompt, &QComboBox::currentIndexChanged, this, [this] {
    UpdateWaitControls();
    UpdateOptionsText();
  });
  connect(cbHide, &QCheckBox::toggled, this, &TTaskScheduleDialog::UpdateOptionsText);
  connect(cbParallel, &QCheckBox::toggled, this, &TTaskScheduleDialog::UpdateOptionsText);
  connect(FEndGroup, &QButtonGroup::idToggled, this, &TTaskScheduleDialog::UpdateOptionsText);
  connect(reWait, &QSpinBox::valueChanged, this, &TTaskScheduleDialog::UpdateOptionsText);
  connect(cbxPriority, &QComboBox::currentIndexChanged, this,
          &TTaskScheduleDialog::UpdateOptionsText);
  connect(cbLog, &QComboBox::currentIndexChanged, this, &TTaskScheduleDialog::UpdateOptionsText);
  connect(edIniFile, &QLineEdit::textChanged, this, &TTaskScheduleDialog::UpdateOptionsText);
  connect(bbErrorAction, &QPushButton::clicked, this, &TTaskScheduleDialog::ErrorActionClicked);
  connect(btnTask, &QPushButton::clicked, this, &TTaskScheduleDialog::AddTaskFiles);
  connect(btWorkDir, &QPushButton::clicked, this, &TTaskScheduleDialog::ChooseWorkDir);

  // Runs after the connections, so the toggled handlers and the picker sync already apply to the
  // default values.
  SetDefaults(QDateTime::currentDateTime());
  SetReadOnlyTabStops(this, IsScreenReader);
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
  // Runs last because it looks controls up by name and sets the tab order across every page built
  // above.
  SetUpKeyboard();
}

// Gives labels their buddies, gives each page Alt+letter mnemonics, filters arrow keys on radio
// buttons, and puts the bottom buttons last in the tab order. All of it depends on the widgets and
// object names created in the constructor.
void TTaskScheduleDialog::SetUpKeyboard()
{
  // Labels lead to the control they name.
  const auto buddy = [](QWidget *Page, const char *Label, QWidget *Control) {
    // findChild searches the whole page, so any label with that object name is found. If no label
    // has the name, no buddy is set.
    if (auto *label = Page->findChild<QLabel *>(QLatin1String(Label)))
      label->setBuddy(Control);
  };
  laTasks->setBuddy(edTasks);
  buddy(tsProgram, "laOptions", edUserOptions);
  buddy(tsProgram, "laWorkDir", edWorkDir);
  buddy(tsProgram, "laIniFile", edIniFile);
  buddy(tsProgram, "laPrompt", cbxPrompt);
  laWait->setBuddy(reWait);
  buddy(tsProgram, "laLog", cbLog);
  buddy(tsProgram, "laPriority", cbxPriority);
  // Step i's "laStart" leads to picker i. The event page (step 4) has no label of that name, so
  // its picker pair gets no buddy.
  for (int step = 0; step < AccountStep; ++step)
    if (QWidget *page = pcSteps->widget(step); step < DatePickers.size())
      buddy(page, "laStart", DatePickers[step]);
  buddy(tsWeekly, "laEvery", reWeeks);
  buddy(tsUser, "laDesc", leDesc);
  // The user's name is shown, never typed (its field stays disabled): its label leads nowhere.

  // Alt+letter: the buttons at the bottom and the schedule kinds first, then each page's own
  // controls; only controls that show together need letters of their own.
  const auto controlsOf = [](QWidget *Page) {
    QList<QWidget *> controls;
    for (QWidget *w : Page->findChildren<QWidget *>())
      if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QGroupBox *>(w) ||
          qobject_cast<QLabel *>(w))
        controls << w;
    return controls;
  };
  // Next, Back and Cancel are in every set, so their letters are reserved first and no page
  // control can take the same letter.
  const QList<QWidget *> common{btnNext, btnBack, btnCancel};
  AssignMnemonics(common + controlsOf(tsProgram));
  QList<QWidget *> schedule = common;
  for (QAbstractButton *kind : FCycleGroup->buttons())
    schedule << kind;
  schedule << cbEnabled;
  // Mnemonics are assigned once per step page, combined with the kinds and the enabled box. Two
  // step pages may reuse a letter because only one of them shows at a time.
  for (int step = 0; step < pcSteps->count(); ++step)
    AssignMnemonics(schedule + controlsOf(pcSteps->widget(step)));

  // Arrow keys move the choice in a set of radio buttons, not only the focus.
  const QList<QRadioButton *> radios = findChildren<QRadioButton *>();
  for (QRadioButton *radio : radios)
    radio->installEventFilter(this);

  // The buttons at the bottom come after the pages' controls.
  setTabOrder(cbLinger, btnBack);
  setTabOrder(btnBack, btnNext);
  setTabOrder(btnNext, btnCancel);
}

// Makes an unmodified arrow key both move to and choose the neighbouring radio button in the same
// set, without wrapping at either end. For example, Down on "Monthly" clicks "One time only". The
// key is consumed even when there is no neighbour, so at the ends the focus stays where it is.
bool TTaskScheduleDialog::eventFilter(QObject *Watched, QEvent *Event)
{
  auto *radio = qobject_cast<QRadioButton *>(Watched);
  if (!radio || Event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(Watched, Event);
  const int key = static_cast<QKeyEvent *>(Event)->key();
  const int step = key == Qt::Key_Up || key == Qt::Key_Left      ? -1
                   : key == Qt::Key_Down || key == Qt::Key_Right ? 1
                                                                 : 0;
  if (step == 0 || static_cast<QKeyEvent *>(Event)->modifiers() != Qt::NoModifier)
    return QDialog::eventFilter(Watched, Event);
  // A button group gives the set directly. Radio buttons without a group count as one set when
  // they share a parent, as with "Every day" and "Every" on the daily page.
  QList<QRadioButton *> set;
  if (QButtonGroup *group = radio->group()) {
    for (QAbstractButton *button : group->buttons())
      if (auto *other = qobject_cast<QRadioButton *>(button))
        set << other;
  } else {
    set = radio->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
  }
  // The pressed button always stays in the set so that indexOf finds it. Hidden or disabled
  // siblings are dropped, so they are skipped over, not landed on.
  set.removeIf([radio](QRadioButton *Other) {
    return Other != radio && (!Other->isVisibleTo(radio->window()) || !Other->isEnabled() ||
                              Other->group() != radio->group());
  });
  // step is -1 or +1 from the key, so at is the neighbour's index. It falls outside the set only
  // at the first or last button.
  const int at = int(set.indexOf(radio)) + step;
  if (at >= 0 && at < set.size()) {
    set[at]->setFocus(Qt::TabFocusReason);
    set[at]->click();
  }
  // true stops the default radio button key handling for every arrow key that reaches this point.
  return true;
}

// Focuses the first control that can take tab focus, is enabled and is visible on the current
// page. The schedule page includes the kind buttons, which come before the step controls.
void TTaskScheduleDialog::FocusFirstControl()
{
  QWidget *page = OnSettingsPage()                         ? tsProgram
                  : pcSteps->currentIndex() == AccountStep ? tsUser
                                                           : tsSchedule;
  // The walk starts after the page itself and ends when it comes back around to the page or
  // reaches the dialog.
  QWidget *first = page->nextInFocusChain();
  for (; first != page && first != this; first = first->nextInFocusChain()) {
    if (page->isAncestorOf(first) && (first->focusPolicy() & Qt::TabFocus) && first->isEnabled() &&
        first->isVisibleTo(this))
      break;
  }
  // This keeps the focus from moving to a widget outside the page when the walk found none inside
  // it.
  if (!page->isAncestorOf(first))
    return;
  // In a set of radio buttons the chosen one takes the focus.
  if (auto *radio = qobject_cast<QRadioButton *>(first); radio && radio->group())
    if (QAbstractButton *checked = radio->group()->checkedButton())
      first = checked;
  first->setFocus(Qt::TabFocusReason);
}

void TTaskScheduleDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // Every opening starts on the first control of the page shown.
  if (!Event->spontaneous())
    FocusFirstControl();
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

// Null when no scheduler is available. Every caller of Folder or TaskAt must handle null.
TWinTaskFolder *TTaskScheduleDialog::Folder() const
{
  return TaskSchedule ? TaskSchedule->TaskFolder() : nullptr;
}

// AIndex is 1-based: 1 is the folder's task 0. Zero, negative numbers and a missing folder all
// give null.
TWinRegisteredTask *TTaskScheduleDialog::TaskAt(int AIndex) const
{
  TWinTaskFolder *folder = Folder();
  return folder && AIndex >= 1 ? folder->Tasks(AIndex - 1) : nullptr;
}

// Two codes mean that no scheduler answers at all and get a short notice. Any other code is shown
// with the system's message after a heading line.
QString TTaskScheduleDialog::TaskSchedErrorText(uint32_t Code)
{
  // No scheduler answers in this session (no user manager, no crontab program).
  if (Code == WINVER_TOO_OLD || Code == SCHED_E_SERVICE_NOT_RUNNING)
    return _("Scheduled tasks are not available on this system");
  return _("Error on connecting to the task scheduler:") + QStringLiteral("\r\n") +
         SystemErrorMessage(Code);
}

// Sets ActionText first, because both the default label text and the window title use it.
void TTaskScheduleDialog::SetKindTexts()
{
  ActionText = KindActionText(QyAction);
  switch (QyAction) {
    case paSchedule:
      laTasks->setText(_("Name of alternating schedule:"));
      break;
    case paZelvane:
      laTasks->setText(_("Thunderbird mail profile:"));
      break;
    default:
      laTasks->setText(TryFormat(_("Tasks (%s):"), {ActionText}));
      break;
  }
  setWindowTitle(_("Scheduled Task Wizard") + QStringLiteral(" (") + ActionText + QLatin1Char(')'));
}

// Loops until the entered name passes IsValidTaskName or the user cancels. Name keeps what was
// typed, so each retry starts from the rejected text.
bool TTaskScheduleDialog::AskValidName(QString &Name)
{
  for (;;) {
    if (!AskTaskName(Name))
      return false;
    if (IsValidTaskName(Name))
      return true;
    ErrorDialog(_("Task Scheduler") + QLatin1Char('|') + InvalidTaskNameText(Name));
  }
}

// AIndex picks the mode: 1 or more edits that 1-based task, 0 lets the user choose a task, -1
// creates a task, and -2 imports the task XML file named by ATask. It returns mrNone when the
// dialog should be shown, and any other result ends the call. FTaskNr and FTrgNr carry the
// position back to Execute on every exit.
TModalResult TTaskScheduleDialog::Prepare(int AIndex, int ATrgIndex, TQyAction AQyAction,
                                          const QString &APath, const QString &ATask,
                                          const QString &AOptions, bool Retry)
{
  // Reset before the early returns, so a refusal reports task 0 and the caller's trigger index.
  FTaskNr = 0;
  FTrgNr = ATrgIndex;
  if (!TaskSchedule) {
    ErrorDialog(_("Scheduled tasks are not available on this computer!"));
    return mrCancel;
  }
  // What a task cannot store exactly is refused here, never stored changed.
  if (const QString unstorable = UnstorableTaskText({APath, ATask, AOptions});
      !unstorable.isEmpty()) {
    ErrorDialog(unstorable);
    return mrCancel;
  }
  // Ends with a separator so that task paths can be made relative to it. An empty path stays
  // empty.
  FPath = APath.isEmpty() ? QString() : AddPathDelimiter(APath);
  btnBack->setEnabled(false);
  pcSteps->setCurrentIndex(0);
  ActErr = 0;
  QyAction = AQyAction;
  FArgs.clear();
  FOldName.clear();
  FNewTask.reset();
  FTask = nullptr;
  FTrgIndex = -1;
  FSubject = ATask;
  // Decides both the first page and whether the command line is taken from the settings controls
  // or from FArgs.
  ShowProgPage = KindHasSettingsPage(QyAction);
  pcMain->setCurrentWidget(ShowProgPage ? tsProgram : tsSchedule);
  SetKindTexts();
  // Both -1 and -2 create a task. The chooser branch may later set this flag for 0 as well.
  FIsNew = AIndex < 0;
  TWinTaskFolder *folder = Folder();

  // The folder is refreshed first, so the 1-based index refers to the current task list.
  if (AIndex >= 1) {
    folder->Refresh();
    TWinRegisteredTask *task = folder->Tasks(AIndex - 1);
    if (!task) {
      ErrorDialog(TryFormat(_("Scheduled task %d not found!"), {AIndex}));
      return mrCancel;
    }
    FTaskName = task->TaskName();
    FTask = task->Definition();
    // A task without triggers gets -1, which makes LoadControls start a new daily schedule.
    FTrgIndex = FTask->TriggerCount() > 0 ? ATrgIndex : -1;
  } else if (AIndex == 0) {
    // The chooser fills in a 0-based task index and a trigger index. Its result can also be
    // ChooserNoTask or ChooserChanged, and those two are passed back to the caller.
    int taskIndex = -1, trgIndex = 0;
    const TModalResult chosen = ExecuteSelectSchedTaskDialog(
        ActionText, TaskSchedule, QFileInfo(ProgramFile).fileName(), taskIndex, trgIndex);
    if (chosen == mrOk) {
      TWinRegisteredTask *task = folder->Tasks(taskIndex);
      if (!task)
        return mrCancel;
      FTaskName = task->TaskName();
      FTask = task->Definition();
      FTrgIndex = trgIndex;
      const int actionIndex = FTask->IndexOfNextExecAction(0);
      // For starter tasks the arguments and the name are edited in a separate dialog first.
      // Cancelling it ends the whole call, reporting the chosen task.
      if (QyAction == paStarter && actionIndex >= 0) {
        TWinTaskAction *action = FTask->Actions(actionIndex);
        QString name = FTaskName, args = ArgumentTextOf(action->GetArguments());
        if (!EditStarterTask(AOptions, name, args)) {
          FTaskNr = taskIndex;
          FTrgNr = 0;
          return mrCancel;
        }
        // The edited arguments go into the definition at once, but nothing is stored until
        // Register.
        FArgs = StoredArguments(args);
        action->SetArguments(FArgs);
        if (name.compare(FTaskName, Qt::CaseInsensitive) != 0 || !IsValidTaskName(name)) {
          if (!IsValidTaskName(name) && !AskValidName(name)) {
            FTaskNr = taskIndex;
            FTrgNr = 0;
            return mrCancel;
          }
          // Registered under the new name, the task under the old one is removed (Register).
          FOldName = FTaskName;
        }
        FTaskName = name;
      }
    } else if (chosen == ChooserNoTask) {
      // A starter task cannot be created from here, so this case ends with ChooserNoTask. The
      // other kinds may switch to creating a task.
      if (QyAction == paStarter) {
        ErrorDialog(TryFormat(_("No scheduled tasks using %s found!"), {QStringLiteral("Trovik")}));
        return ChooserNoTask;
      }
      if (!ConfirmDialog(TryFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"),
                                   {KindProgramName(QyAction)})))
        return mrCancel;
      FIsNew = true;
    } else if (chosen == ChooserChanged) {
      return ChooserChanged;
    } else {
      FTaskNr = taskIndex;
      FTrgNr = 0;
      return mrCancel;
    }
  }

  // Builds the proposed name and the argument line from the kind. The task named by ATask, or the
  // first backup item, gives the name when the kind sets none.
  if (FIsNew) {
    // An imported task is named after its file.
    const QString subject = AIndex == -2 ? QFileInfo(ATask).completeBaseName() : ATask;
    FSubject = subject;
    QString first, name;
    switch (QyAction) {
      case paSchedule:
        name = QStringLiteral("Schedule-") + subject;
        // The schedule name is quoted as one argument, with "," passed along as an extra character
        // to QuoteCommandLineArg. The caller's options follow after a blank.
        FArgs = platform::QuoteCommandLineArg(ATask, u",") + QLatin1Char(' ') + AOptions;
        break;
      case paStarter:
        name = QStringLiteral("Starter-") + subject;
        FArgs = StoredArguments(AOptions);
        break;
      case paZelvane:
        // The profile name is one argument, even with a blank in it.
        name = QStringLiteral("Zelvane-") + subject;
        FArgs = platform::QuoteCommandLineArg(ATask) + QLatin1Char(' ') + StoredArguments(AOptions);
        break;
      case paRestore:
      case paCleanup:
      case paVerify:
        first = ATask;
        FArgs = platform::QuoteCommandLineArg(GetRelativePath(FPath, ATask), u",") +
                QLatin1Char(' ') + AOptions;
        break;
      // ATask is a comma-separated list whose items may be in double quotes. Empty items are
      // skipped, each item is made relative to FPath and quoted, and the first non-empty item
      // names the task.
      case paBackup: {
        QString list = ATask;
        QStringList items;
        while (!list.trimmed().isEmpty()) {
          const QString item = ReadNextQuotedStr(list, u',', u'"');
          if (item.isEmpty())
            continue;
          if (first.isEmpty())
            first = item;
          items << platform::QuoteCommandLineArg(GetRelativePath(FPath, item), u",");
        }
        FArgs = items.join(QLatin1Char(' ')) + QLatin1Char(' ') + AOptions;
        break;
      }
    }
    // The kinds that set no name above get the kind's prefix, a hyphen and the base name of the
    // first task file.
    if (name.isEmpty())
      name = KindUserDataPrefix(QyAction) + QLatin1Char('-') + QFileInfo(first).completeBaseName();
    folder->Refresh();
    // Task names compare without regard to case; a subject told apart by case ("Work" and
    // "work") proposes a name of its own instead of the other subject's task.
    if (KindSubjectCase(QyAction) == Qt::CaseSensitive) {
      const QString base = name;
      // Tries "name", then "name (2)", "name (3)" and so on, stopping at a free name or at one
      // whose task already belongs to this same subject, which is then edited. For example,
      // "Zelvane-Work" taken by subject "work" leads to "Zelvane-Work (2)".
      for (int n = 2;; ++n) {
        const int taken = folder->IndexOfTask(name);
        if (taken < 0 ||
            IsKindSubjectTask(folder->Tasks(taken)->Definition()->UserData(), QyAction, subject))
          break;
        name = base + QStringLiteral(" (") + QString::number(n) + u')';
      }
    }
    // Looked up again even after the loop, because kinds that compare subjects without case skip
    // the loop.
    const int existing = folder->IndexOfTask(name);
    if (existing < 0) {
      FTaskName = name;
      // Every caller's name passes the name check; the kinds that are not asked for a name
      // are asked only when theirs cannot be one.
      const bool ask = QyAction != paStarter && QyAction != paSchedule;
      // Schedule and starter tasks keep their generated name unless it fails the check. Every
      // other kind always lets the user confirm or change the name.
      if ((ask || !IsValidTaskName(FTaskName)) && !AskValidName(FTaskName))
        return mrCancel;
      try {
        // NewTask may throw. The new definition is owned by FNewTask, and FTask only points into
        // it.
        FNewTask = TaskSchedule->NewTask();
      } catch (const Exception &error) {
        ErrorDialog(_("Error creating new scheduled task!") + QStringLiteral("\r\n- ") +
                    error.Message());
        return mrCancel;
      }
      FTask = FNewTask.get();
      FTrgIndex = -1;
      // For an import, the file's XML replaces the whole new definition, including its actions and
      // triggers. A read or parse failure releases the definition before returning.
      if (AIndex == -2) {
        QFile file;
        if (!platform::OpenFile(file, ATask, QIODevice::ReadOnly)) {
          ErrorDialog(_("Error creating new scheduled task!") + QStringLiteral("\r\n- ") +
                      QString::fromLocal8Bit(std::strerror(errno)));
          FNewTask.reset();
          FTask = nullptr;
          return mrCancel;
        }
        try {
          FTask->SetXmlText(QString::fromUtf8(file.readAll()));
        } catch (const Exception &error) {
          ErrorDialog(_("Error creating new scheduled task!") + QStringLiteral("\r\n- ") +
                      error.Message());
          FNewTask.reset();
          FTask = nullptr;
          return mrCancel;
        }
        // The imported task's first trigger, if it has one, is the one the wizard edits.
        FTrgIndex = FTask->TriggerCount() > 0 ? 0 : -1;
      } else {
        // The internal name from the version info is used when it is set; otherwise the
        // application's name.
        const QString maker = ProgramVersionInfo.InternalName.isEmpty()
                                  ? QCoreApplication::applicationName()
                                  : ProgramVersionInfo.InternalName;
        FTask->SetDescription(TryFormat(_("This task was created by %s"), {maker}));
        FTask->SetAuthor(GetCurrentUserName());
        FTask->SetUserId(GetAccountName());
        FTask->SetDate(QDateTimeToDateTime(QDateTime::currentDateTime()));
        TWinTaskAction *action = FTask->NewAction(taExec);
        action->SetPath(ProgramFile);
        action->SetWorkingDirectory(QString());
        action->SetArguments(FArgs);
      }
    } else {
      // The proposed name is already taken. Agreeing switches this call to editing that task, so
      // FIsNew is cleared.
      TWinRegisteredTask *task = folder->Tasks(existing);
      if (!ConfirmDialog(
              TryFormat(_("Task \"%s\" already exists - edit?"), {ReadableName(task->TaskName())})))
        return mrCancel;
      FTaskName = task->TaskName();
      FTask = task->Definition();
      FTrgIndex = FTask->TriggerCount() > 0 ? 0 : -1;
      FIsNew = false;
    }
    // A new or imported task always fills the controls from its definition, whatever the caller
    // passed.
    Retry = false;
  }

  // LoadControls returns mrNone when the dialog can be shown. Any other result drops the
  // definition so that nothing is written later.
  const TModalResult loaded = LoadControls(Retry);
  if (loaded != mrNone) {
    FNewTask.reset();
    FTask = nullptr;
    return loaded;
  }
  // A new task reports -1. An edited one reports its folder index under the name it still has,
  // which is the old name if it is being renamed.
  FTaskNr = FNewTask ? -1 : folder->IndexOfTask(FOldName.isEmpty() ? FTaskName : FOldName);
  FTrgNr = ATrgIndex;
  return mrNone;
}

// Fills every control from FTask and then picks the page to show. With Retry, the controls keep
// what they held from the previous run, and only the page choice below is redone.
TModalResult TTaskScheduleDialog::LoadControls(bool Retry)
{
  // SetProgramOptions and SetDefaults first reset all controls, so nothing from an earlier task
  // remains before the definition's values are applied.
  if (!Retry) {
    TProgramOptions defaults;
    defaults.Kind = QyAction;
    SetProgramOptions(defaults);
    SetDefaults(QDateTime::currentDateTime());
    edJobName->setText(FTaskName);
    leDesc->setText(FTask->Description());
    UpdateLogonControls();
    // A definition with no exec action gets one here. Finish looks it up again by the same index
    // search.
    int actionIndex = FTask->IndexOfNextExecAction(0);
    TWinTaskAction *action =
        actionIndex >= 0 ? FTask->Actions(actionIndex) : FTask->NewAction(taExec);
    edWorkDir->setText(DequoteText(action->GetWorkingDirectory(), u'"'));
    edWorkDir->setToolTip(edWorkDir->text());
    // Options are parsed only when the settings page exists. Otherwise the stored arguments are
    // kept in FArgs unless Prepare already set them.
    if (ShowProgPage) {
      TProgramOptions options = defaults;
      options.Parse(action->GetArguments(), FPath);
      SetProgramOptions(options);
    } else if (FArgs.isEmpty()) {
      // Filled only when empty, so arguments set by Prepare for a new or starter task win over the
      // stored ones.
      FArgs = action->GetArguments();
    }
    UpdateOptionsText();
    TWinTaskSettings *settings = FTask->Settings();
    AdvSet.ReRun = settings->RunIfMissed();
    AdvSet.PowerOnly = settings->DisallowOnBatteries();
    AdvSet.StopBattery = settings->StopOnBatteries();
    AdvSet.WakeUp = settings->WakeToRun();
    AdvSet.NetworkOnly = settings->RunOnlyIfNetwork();
    // A definition marked for an older compatibility level is raised to the current system's level
    // before it is edited.
    if (settings->Compatibility() < tcVista)
      settings->SetCompatibility(GetTaskCompatibility());
    LoadLinger();
    // A trigger index out of range, -1 included, means a new schedule, which starts as daily.
    if (FTrgIndex < 0 || FTrgIndex >= FTask->TriggerCount()) {
      FTrgIndex = -1;
      laTrigger->setText(_("New schedule"));
      FCycleGroup->button(ciDaily)->setChecked(true);
      FPrevKind = ttDaily;
    } else if (!LoadTrigger(FTrgIndex)) {
      // LoadTrigger refused the kind. The task is not shown, so nothing can be written over a
      // trigger the wizard cannot represent.
      ErrorDialog(TryFormat(_("The trigger mode \"%s\" is not supported by Quillory.\r\nPlease "
                              "use another task scheduler for editing!"),
                            {FTask->Triggers(FTrgIndex)->TriggerTypeAsString()}));
      return mrCancel;
    }
  }
  // Without a settings page the wizard opens directly on the step page for the loaded kind.
  if (!ShowProgPage) {
    pcMain->setCurrentWidget(tsSchedule);
    ShowSchedulePage();
  }
  return mrNone;
}

// Copies one trigger into the schedule controls and AdvSet. It returns false for kinds the pages
// cannot show, and only then does nothing.
bool TTaskScheduleDialog::LoadTrigger(int Index)
{
  TWinTaskTrigger *trigger = FTask->Triggers(Index);
  const TWinTaskTriggerType kind = trigger->TriggerType();
  switch (kind) {
    case ttEvent:
    case ttTime:
    case ttDaily:
    case ttWeekly:
    case ttMonthly:
    case ttMonthlyDow:
      break;
    // Only a logon trigger bound to a user is accepted. Without a user id it falls through to the
    // refusal below.
    case ttLogon:
      if (!trigger->LogonUserId().isEmpty())
        break;
      [[fallthrough]];
    default:
      return false;
  }
  laTrigger->setText(OrdinalText(Index + 1) + _("Schedule"));
  FPrevKind = kind;
  cbEnabled->setChecked(trigger->Enabled());
  TDateTime start = trigger->StartTime();
  // A start below one day counts as no start. The pickers then show the current date and time to
  // the minute, and for event kinds "Activate:" is cleared further down.
  const bool hasStart = start >= 1.0;
  if (!hasStart) {
    const QDateTime now = QDateTime::currentDateTime();
    start =
        QDateTimeToDateTime(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
  }
  cbActivate->setChecked(true);
  const QDateTime startTime = DateTimeToQDateTime(start);
  // Only the first picker pair is set. The dateChanged and timeChanged handlers copy the value to
  // every other pair.
  DatePickers.first()->setDate(startTime.date());
  TimePickers.first()->setTime(startTime.time());

  const TDateTime now = QDateTimeToDateTime(QDateTime::currentDateTime());
  const TDateTime end = trigger->EndTime();
  // An end date that has already passed counts as no end date. Example: a stored end of 45000.3
  // gives EndDate 45000 + 1 - 1/86400, the last second of that day. Without an end date, the
  // default is the task's date plus 366 days, minus one second.
  AdvSet.UseEndDate = end > now;
  AdvSet.EndDate =
      AdvSet.UseEndDate ? DatePart(end) + 1 - OneSecond : FTask->Date() + 366 - OneSecond;
  // The trigger stores seconds and the advanced dialog works in minutes. For example, an interval
  // of 3600 becomes 60. Remaining seconds below a minute are cut off.
  AdvSet.RepeatTask = trigger->Interval() != 0;
  if (AdvSet.RepeatTask) {
    AdvSet.MinutesInterval = int(trigger->Interval() / 60);
    AdvSet.MinutesDuration = int(trigger->Duration() / 60);
  }
  AdvSet.StopEndDuration = trigger->StopAtDurationEnd();
  AdvSet.UseLimit = trigger->ExecutionTimeLimit() != 0;
  if (AdvSet.UseLimit)
    AdvSet.MinutesLimit = int(trigger->ExecutionTimeLimit() / 60);
  laUser->hide();

  switch (kind) {
    case ttEvent:
      // A stored wake-up query replaces the default. ShowSchedulePage shows a note when it differs
      // from the default query.
      wut = trigger->Subscription();
      FCycleGroup->button(ciWakeUp)->setChecked(true);
      cbActivate->setChecked(hasStart);
      SetSecondsControls(int(trigger->Delay()), reDelay, cbDelUnit);
      cbDelay->setChecked(trigger->Delay() != 0);
      break;
    case ttTime:
      FCycleGroup->button(ciOneTime)->setChecked(true);
      SetSecondsControls(int(trigger->RandomDelay()), reRandom, cbRndUnit);
      cbRandom->setChecked(trigger->RandomDelay() != 0);
      break;
    case ttDaily:
      FCycleGroup->button(ciDaily)->setChecked(true);
      // An interval of 0 or 1 both show as "Every day". Only 2 or more is shown in the day count.
      if (trigger->DaysInterval() <= 1) {
        rbEveryDay->setChecked(true);
      } else {
        rbSkipDays->setChecked(true);
        reDays->setValue(trigger->DaysInterval());
      }
      break;
    case ttWeekly: {
      FCycleGroup->button(ciWeekly)->setChecked(true);
      reWeeks->setValue(trigger->WeeksInterval());
      // The trigger's Sunday-first day mask is converted so that bit i matches box i, with Monday
      // first.
      const int mask = WeekdaysToMondayFirst(trigger->DaysOfWeek());
      for (int i = 0; i < WeekdayBoxes.size(); ++i)
        WeekdayBoxes[i]->setChecked((mask >> i) & 1);
      break;
    }
    case ttMonthly:
      FCycleGroup->button(ciMonthly)->setChecked(true);
      rbDayOfMonth->setChecked(true);
      // Day-of-month triggers use the day list; the week and weekday lists keep their defaults.
      ccMonthDays->SetSelected(trigger->DaysOfMonth());
      for (int i = 0; i < MonthBoxes.size(); ++i)
        MonthBoxes[i]->setChecked((trigger->MonthsOfYear() >> i) & 1);
      break;
    case ttMonthlyDow:
      FCycleGroup->button(ciMonthly)->setChecked(true);
      rbSpecialday->setChecked(true);
      // The week and weekday values are loaded, and the weekday value is converted to the combo's
      // Monday-first order.
      ccMonthStart->SetSelected(uint32_t(trigger->WeeksOfMonth()));
      ccWeekdays->SetSelected(uint32_t(WeekdaysToMondayFirst(trigger->DaysOfWeek())));
      for (int i = 0; i < MonthBoxes.size(); ++i)
        MonthBoxes[i]->setChecked((trigger->MonthsOfYear() >> i) & 1);
      break;
    case ttLogon:
      FCycleGroup->button(ciLogon)->setChecked(true);
      cbActivate->setChecked(hasStart);
      SetSecondsControls(int(trigger->Delay()), reDelay, cbDelUnit);
      cbDelay->setChecked(trigger->Delay() != 0);
      laUser->setText(trigger->LogonUserId());
      laUser->show();
      break;
    default:
      break;
  }
  // Run last, so that the enabled state of the day count and the monthly lists matches the choices
  // just loaded, whether or not a toggled signal fired.
  UpdateRunEvery();
  UpdateMonthlyMode();
  return true;
}

// Step is a StepOfCycle value in 0..4. The pickers of those steps hold the same value anyway
// because of the sync handlers.
QDateTime TTaskScheduleDialog::ChosenStart(int Step) const
{
  return QDateTime(DatePickers[Step]->date(), TimePickers[Step]->time());
}

// Writes the chosen kind and the schedule controls into trigger FTrgIndex, or appends a trigger if
// there is none, and records its index in FTrgNr for the caller. A change of kind deletes the old
// trigger and appends a new one, so the edited schedule moves to the end of the list.
void TTaskScheduleDialog::WriteTrigger()
{
  const int item = FCycleGroup->checkedId();
  TWinTaskTriggerType kind = ttDaily;
  switch (item) {
    case ciWeekly:
      kind = ttWeekly;
      break;
    case ciMonthly:
      kind = rbDayOfMonth->isChecked() ? ttMonthly : ttMonthlyDow;
      break;
    case ciOneTime:
      kind = ttTime;
      break;
    case ciLogon:
      kind = ttLogon;
      break;
    case ciWakeUp:
      kind = ttEvent;
      break;
    default:
      kind = ttDaily;
      break;
  }
  TWinTaskTrigger *trigger = nullptr;
  // The new trigger is the last one, so its index is the count minus one.
  if (FTrgIndex < 0) {
    trigger = FTask->NewTrigger(kind);
    FTrgNr = FTask->TriggerCount() - 1;
  } else {
    trigger = FTask->Triggers(FTrgIndex);
    FTrgNr = FTrgIndex;
    // If the delete fails, the old trigger stays and gets the common settings. The kind-specific
    // block below then follows its real type, not the chosen kind.
    if (trigger->TriggerType() != kind) {
      if (FTask->DeleteTrigger(FTrgIndex)) {
        trigger = FTask->NewTrigger(kind);
        FTrgNr = FTask->TriggerCount() - 1;
      } else {
        ErrorDialog(TryFormat(_("Could not delete trigger (%u)\r\nTask: "), {FTrgIndex}) +
                    FTaskName);
      }
    }
  }
  // Everything below is chosen by the trigger's real type, which differs from kind only when the
  // delete failed.
  const TWinTaskTriggerType written = trigger->TriggerType();
  trigger->SetEnabled(cbEnabled->isChecked());

  // The start: date and time of the kind's pickers, the time rounded to the nearest whole
  // minute (a half to the even minute); no start for an event without "Activate:".
  QDateTime start;
  // A checked id of -1 (none chosen) clamps to 0, so the daily pickers are used.
  const int step = StepOfCycle[qBound(0, item, 5)];
  if ((written != ttEvent && written != ttLogon) || cbActivate->isChecked())
    start = ChosenStart(step);
  TDateTime startTime = 0;
  if (start.isValid()) {
    const QTime t = start.time();
    // Example: 09:14:40 is 554.67 minutes, which rounds to 555, so the start is written as
    // midnight plus 555/1440 of a day, which is 09:15.
    const double minutes =
        std::nearbyint(t.hour() * 60 + t.minute() + (t.second() + t.msec() / 1000.0) / 60.0);
    startTime = QDateTimeToDateTime(QDateTime(start.date(), QTime(0, 0))) + minutes / 1440.0;
  }
  trigger->SetStartTime(startTime);
  // An end date that is not after the start becomes start plus one minute, so the trigger never
  // ends before it begins. Without an end date, 0 is written.
  if (AdvSet.UseEndDate)
    trigger->SetEndTime(AdvSet.EndDate > startTime ? AdvSet.EndDate : startTime + 1.0 / 1440);
  else
    trigger->SetEndTime(0);
  trigger->SetStopAtDurationEnd(AdvSet.StopEndDuration);
  // Minutes become seconds. With repetition off, duration and interval are written as 0, and
  // likewise the limit when it is off.
  trigger->SetDuration(AdvSet.RepeatTask ? uint32_t(AdvSet.MinutesDuration) * 60 : 0);
  trigger->SetInterval(AdvSet.RepeatTask ? uint32_t(AdvSet.MinutesInterval) * 60 : 0);
  trigger->SetExecutionTimeLimit(AdvSet.UseLimit ? uint32_t(AdvSet.MinutesLimit) * 60 : 0);

  // Bit i is set for each checked month box, January being bit 0. The monthly kinds write this
  // mask below.
  int months = 0;
  for (int i = 0; i < MonthBoxes.size(); ++i)
    if (MonthBoxes[i]->isChecked())
      months |= 1 << i;
  switch (written) {
    case ttTime:
      trigger->SetRandomDelay(
          uint32_t(GetSecondsFromControls(cbRandom->isChecked(), reRandom, cbRndUnit)));
      break;
    case ttDaily:
      trigger->SetDaysInterval(rbEveryDay->isChecked() ? 1 : reDays->value());
      break;
    case ttWeekly: {
      int mask = 0;
      for (int i = 0; i < WeekdayBoxes.size(); ++i)
        if (WeekdayBoxes[i]->isChecked())
          mask |= 1 << i;
      trigger->SetWeeksInterval(reWeeks->value());
      // With no day ticked, 2 is written: Monday in the Sunday-first mask, the same as
      // WeekdaysToSundayFirst(1).
      trigger->SetDaysOfWeek(mask ? WeekdaysToSundayFirst(mask) : 2);
      break;
    }
    case ttMonthly: {
      const uint32_t days = ccMonthDays->Selected();
      // A monthly trigger is never written with an empty day set: 1 is written instead.
      trigger->SetDaysOfMonth(days ? days : 1);
      trigger->SetMonthsOfYear(months);
      break;
    }
    case ttMonthlyDow: {
      const uint32_t weeks = ccMonthStart->Selected();
      const uint32_t weekdays = ccWeekdays->Selected();
      // Empty week or weekday choices also fall back: week 1, and 2 for Monday in Sunday-first
      // order.
      trigger->SetWeeksOfMonth(weeks ? int(weeks) : 1);
      trigger->SetDaysOfWeek(weekdays ? WeekdaysToSundayFirst(int(weekdays)) : 2);
      trigger->SetMonthsOfYear(months);
      break;
    }
    case ttEvent:
      trigger->SetSubscription(wut);
      trigger->SetDelay(uint32_t(GetSecondsFromControls(cbDelay->isChecked(), reDelay, cbDelUnit)));
      break;
    case ttLogon:
      trigger->SetLogonUserId(laUser->text());
      trigger->SetDelay(uint32_t(GetSecondsFromControls(cbDelay->isChecked(), reDelay, cbDelUnit)));
      break;
    default:
      break;
  }
}

// Resets every schedule control, AdvSet, ActErr and wut to a fresh state for Now. It runs once in
// the constructor and again on each full load.
void TTaskScheduleDialog::SetDefaults(const QDateTime &Now)
{
  cbEnabled->setChecked(true);
  for (QDateEdit *date : DatePickers)
    date->setDate(Now.date());
  for (QTimeEdit *time : TimePickers)
    time->setTime(QTime(Now.time().hour(), Now.time().minute()));
  rbEveryDay->setChecked(true);
  reDays->setValue(2);
  UpdateRunEvery();
  AdvSet = TAdvancedSettings();
  AdvSet.EndDate = QDateTimeToDateTime(Now);
  ActErr = 0;
  SetSecondsControls(30, reRandom, cbRndUnit);
  cbRandom->setChecked(false);
  reRandom->setEnabled(false);
  cbRndUnit->setEnabled(false);
  cbActivate->setChecked(true);
  SetSecondsControls(30, reDelay, cbDelUnit);
  cbDelay->setChecked(false);
  reDelay->setEnabled(false);
  cbDelUnit->setEnabled(false);
  reWeeks->setValue(1);
  // Monday alone is ticked, which is also what WeekdayClicked restores when every day is cleared.
  for (int i = 0; i < WeekdayBoxes.size(); ++i)
    WeekdayBoxes[i]->setChecked(i == 0);
  rbDayOfMonth->setChecked(true);
  ccMonthDays->SetSelected(0);
  ccMonthStart->SetSelected(1);
  ccWeekdays->SetSelected(1);
  UpdateMonthlyMode();
  for (QCheckBox *box : MonthBoxes)
    box->setChecked(true);
  // The wake-up query of an earlier task never carries over to this one.
  wut = DefaultWakeUpQuery();
  // laUser stays hidden until a logon kind is loaded or shown.
  laUser->hide();
}

// Picks the largest unit that shows the value well, then sets the maximum before the value so the
// value is not clamped by the previous unit's range. Hours are used for whole hours or anything
// from 43200 up, and 45000 truncates to 12. Seconds are used below 1800 when the value is not
// whole minutes, as with 30 or 90. Everything else uses minutes, and 1830 truncates to 30.
void TTaskScheduleDialog::SetSecondsControls(int Seconds, QSpinBox *Edit, QComboBox *Unit)
{
  if (Seconds % 3600 == 0 || Seconds >= 43200) {
    Unit->setCurrentIndex(0);
    Edit->setMaximum(24);
    Edit->setValue(Seconds / 3600);
  } else if (Seconds % 60 != 0 && Seconds < 1800) {
    Unit->setCurrentIndex(2);
    Edit->setMaximum(599);
    Edit->setValue(Seconds);
  } else {
    Unit->setCurrentIndex(1);
    Edit->setMaximum(719);
    Edit->setValue(Seconds / 60);
  }
  Edit->setToolTip(_("Number of ") + Unit->currentText());
}

// Returns 0 when the box is unchecked, whatever the spin box shows. For example, 2 with unit 0
// gives 7200 and 2 with unit 1 gives 120.
int TTaskScheduleDialog::GetSecondsFromControls(bool Checked, const QSpinBox *Edit,
                                                const QComboBox *Unit) const
{
  if (!Checked)
    return 0;
  switch (Unit->currentIndex()) {
    case 0:
      return Edit->value() * 3600;
    case 1:
      return Edit->value() * 60;
    default:
      return Edit->value();
  }
}

// Resets the value, maximum and step for the new unit instead of converting the old value. For
// example, switching to hours always shows 1.
void TTaskScheduleDialog::UnitChanged(QSpinBox *Edit, QComboBox *Unit)
{
  switch (Unit->currentIndex()) {
    case 0:
      Edit->setMaximum(24);
      Edit->setValue(1);
      Edit->setSingleStep(1);
      break;
    case 1:
      Edit->setMaximum(719);
      Edit->setValue(1);
      Edit->setSingleStep(10);
      break;
    default:
      Edit->setMaximum(599);
      Edit->setValue(30);
      Edit->setSingleStep(10);
      break;
  }
  Edit->setToolTip(_("Number of ") + Unit->currentText());
}

// The day count is only editable while "Every" is chosen.
void TTaskScheduleDialog::UpdateRunEvery()
{
  const bool every = rbSkipDays->isChecked();
  reDays->setEnabled(every);
  laDays->setEnabled(every);
}

// Either the day list or the week and weekday pair is editable, never both.
void TTaskScheduleDialog::UpdateMonthlyMode()
{
  const bool days = rbDayOfMonth->isChecked();
  ccMonthDays->setEnabled(days);
  ccMonthStart->setEnabled(!days);
  ccWeekdays->setEnabled(!days);
}

// FSyncing stops the setDate calls below from re-entering through their own dateChanged signals.
// Only the picker the user changed acts as the source.
void TTaskScheduleDialog::SyncDates(QDateEdit *Source)
{
  if (FSyncing)
    return;
  FSyncing = true;
  for (QDateEdit *date : DatePickers)
    if (date != Source)
      date->setDate(Source->date());
  FSyncing = false;
}

// A time with seconds is first replaced by its whole minute. That set re-enters this handler,
// which then copies the rounded time, so every picker holds minutes only.
void TTaskScheduleDialog::SyncTimes(QTimeEdit *Source)
{
  if (FSyncing)
    return;
  const QTime shown = WholeMinute(Source->time());
  if (Source->time() != shown) {
    Source->setTime(shown);  // comes back here
    return;
  }
  FSyncing = true;
  for (QTimeEdit *time : TimePickers)
    if (time != Source)
      time->setTime(Source->time());
  FSyncing = false;
}

// Keeps at least one weekday ticked: clearing the last one ticks Monday again. While the dialog is
// hidden, clicks are left alone.
void TTaskScheduleDialog::WeekdayClicked(QCheckBox *Box)
{
  Q_UNUSED(Box);
  bool any = false;
  for (QCheckBox *box : WeekdayBoxes)
    any = any || box->isChecked();
  if (!any && isVisible())
    WeekdayBoxes.first()->setChecked(true);
}

// Keeps at least one month ticked: clearing the last one ticks January again, whether or not the
// dialog is visible.
void TTaskScheduleDialog::MonthClicked(QCheckBox *Box)
{
  Q_UNUSED(Box);
  bool any = false;
  for (QCheckBox *box : MonthBoxes)
    any = any || box->isChecked();
  if (!any)
    MonthBoxes.first()->setChecked(true);
}

// Shows the step page for the chosen kind and sets up the shared event page for logon or wake-up.
// It also resets Next to its forward look, because this is only reached away from the account
// step.
void TTaskScheduleDialog::ShowSchedulePage()
{
  // With no kind chosen, checkedId is -1, which becomes 0 and shows the daily page.
  const int item = qMax(0, FCycleGroup->checkedId());
  pcSteps->setCurrentIndex(StepOfCycle[item]);
  const bool logon = item == ciLogon;
  laEvent->setText(BoldCaption(logon ? _("On logon of:") : _("On waking up the computer:")));
  btUserEvent->setVisible(!logon);
  btDefaultEvent->setVisible(!logon);
  laUser->setVisible(logon);
  if (auto *note = tsEvent->findChild<QLabel *>(QStringLiteral("laEventNote"))) {
    // The note shows only for wake-up with a query that is not the default one. The user edits the
    // query with the buttons above it.
    note->setVisible(!logon && wut != DefaultWakeUpQuery());
    note->setText(
        _("This event query is kept in the task but not run on this system: only "
          "the default query runs the task when the computer wakes up."));
  }
  btnNext->setText(_("&Next"));
  btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  // Right-to-left layout puts the arrow icon after the text.
  btnNext->setLayoutDirection(Qt::RightToLeft);
}

int TTaskScheduleDialog::StepIndex() const { return pcSteps->currentIndex(); }

bool TTaskScheduleDialog::OnSettingsPage() const { return pcMain->currentWidget() == tsProgram; }

// Moves forward one page: settings, then schedule step, then account, then accept. The settings
// page is checked before leaving, and its first error keeps the user on it.
void TTaskScheduleDialog::NextClicked()
{
  if (OnSettingsPage()) {
    const TProgramOptions options = ProgramOptions();
    QString error = options.CheckTasks(FPath);
    if (error.isEmpty())
      error = UnstorableTaskText({edWorkDir->text()});
    if (error.isEmpty())
      error = options.CheckStoredForm(FPath);
    if (!error.isEmpty()) {
      ErrorDialog(error);
      return;
    }
    pcMain->setCurrentWidget(tsSchedule);
    ShowSchedulePage();
  } else if (pcSteps->currentIndex() != AccountStep) {
    pcSteps->setCurrentIndex(AccountStep);
    // "Done" shares the letter of "Next": the two never show at once.
    btnNext->setText(_("Do&ne"));
    btnNext->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    btnNext->setLayoutDirection(Qt::LeftToRight);
  } else {
    // The user name is refreshed just before accepting. Finish reads the other controls after exec
    // returns.
    UpdateLogonControls();
    accept();
    return;
  }
  btnBack->setEnabled(true);
  FocusFirstControl();
}

// Goes back from the schedule step to the settings page when there is one. Otherwise, as from the
// account step, it shows the schedule step again, with Back enabled only if a settings page exists
// to return to.
void TTaskScheduleDialog::BackClicked()
{
  if (!OnSettingsPage() && pcSteps->currentIndex() != AccountStep && ShowProgPage) {
    pcMain->setCurrentWidget(tsProgram);
    btnBack->setEnabled(false);
  } else {
    ShowSchedulePage();
    btnBack->setEnabled(ShowProgPage);
  }
  btnNext->setText(_("&Next"));
  btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  btnNext->setLayoutDirection(Qt::RightToLeft);
  FocusFirstControl();
}

// The account page and the logon label always show the current user; the field cannot be edited.
void TTaskScheduleDialog::UpdateLogonControls()
{
  edUser->setText(GetCurrentUserName());
  edUser->setEnabled(false);
  laUser->setText(GetCurrentUserName());
}

// Sets the "run while logged off" box from the scheduler backend. FLingerWas records whether it
// was already on, so ApplyLinger acts only on a change. When it is already on, the box is
// disabled, so it cannot be turned off here.
void TTaskScheduleDialog::LoadLinger()
{
  laScheduler->setText(TaskSchedule ? TaskSchedule->StatusLine() : QString());
  FLingerWas = false;
  switch (TaskSchedule ? TaskSchedule->BackendKind() : bkNone) {
    case bkCron:
      cbLinger->setChecked(true);
      cbLinger->setEnabled(false);
      laLinger->setText(_("cron runs the tasks whether you are logged on or not."));
      FLingerWas = true;
      break;
    case bkSystemd: {
      QByteArray out;
      // Asks the login manager for the current user's linger property. A nonzero exit or any
      // answer other than "yes" after trimming counts as off.
      const int rc = RunCommand(QStringLiteral("loginctl"),
                                {QStringLiteral("show-user"), GetCurrentUserName(),
                                 QStringLiteral("--property=Linger"), QStringLiteral("--value")},
                                QByteArray(), &out, nullptr);
      FLingerWas = rc == 0 && out.trimmed() == "yes";
      cbLinger->setChecked(FLingerWas);
      cbLinger->setEnabled(!FLingerWas);
      laLinger->setText(FLingerWas ? _("Your user manager keeps running after you log off.")
                                   : _("Checking this lets your user manager run after you log off "
                                       "(loginctl enable-linger)."));
      break;
    }
    case bkNone:
      cbLinger->setChecked(false);
      cbLinger->setEnabled(false);
      laLinger->clear();
      break;
  }
}

// Enables lingering only when the box was enabled, is now checked and was off before. A failure is
// reported, but the task is still registered.
void TTaskScheduleDialog::ApplyLinger()
{
  if (!cbLinger->isEnabled() || !cbLinger->isChecked() || FLingerWas)
    return;
  QByteArray errors;
  const int rc = RunCommand(QStringLiteral("loginctl"),
                            {QStringLiteral("enable-linger"), GetCurrentUserName()}, QByteArray(),
                            nullptr, &errors);
  if (rc != 0)
    ErrorDialog(_("The task will run only while you are logged on: the system did not allow "
                  "your user manager to keep running after you log off.") +
                QStringLiteral("\r\n") + QString::fromLocal8Bit(errors).trimmed());
}

// Builds the options from the controls. End falls back to 0 when no action button is checked, and
// the kind is the one recorded by SetProgramOptions.
TProgramOptions TTaskScheduleDialog::ProgramOptions() const
{
  TProgramOptions options;
  options.Kind = FWriteKind;
  options.Tasks = edTasks->text();
  options.UserOptions = edUserOptions->text();
  options.IniFile = edIniFile->text();
  options.Prompt = cbxPrompt->currentIndex();
  options.Wait = reWait->value();
  options.Hide = cbHide->isChecked();
  options.End = qMax(0, FEndGroup->checkedId());
  options.ErrorActions = ActErr;
  options.LogMode = cbLog->currentIndex();
  options.Parallel = cbParallel->isChecked();
  options.Priority = cbxPriority->currentIndex();
  return options;
}

// Fills the settings controls and records the option kind in FWriteKind. Only the kinds whose
// tasks come from files may add files and type into the task list.
void TTaskScheduleDialog::SetProgramOptions(const TProgramOptions &Options)
{
  FWriteKind = Options.Kind;
  edTasks->setText(Options.Tasks);
  edUserOptions->setText(Options.UserOptions);
  edIniFile->setText(Options.IniFile);
  cbxPrompt->setCurrentIndex(Options.Prompt);
  reWait->setValue(Options.Wait);
  cbHide->setChecked(Options.Hide);
  // The id is clamped to 0..5, the six buttons created, so a stored value out of range still
  // checks a button.
  FEndGroup->button(qBound(0, Options.End, 5))->setChecked(true);
  ActErr = Options.ErrorActions;
  cbLog->setCurrentIndex(Options.LogMode);
  cbParallel->setChecked(Options.Parallel);
  cbxPriority->setCurrentIndex(Options.Priority);
  const bool addFiles = QyAction != paSchedule && QyAction != paStarter && QyAction != paZelvane;
  btnTask->setVisible(addFiles);
  edTasks->setReadOnly(!addFiles);
  bbErrorAction->setVisible(QyAction == paBackup);
  UpdateWaitControls();
  UpdateOptionsText();
}

// The wait time only matters in the two prompt modes that close after a delay.
void TTaskScheduleDialog::UpdateWaitControls()
{
  const int prompt = cbxPrompt->currentIndex();
  const bool on = prompt == swDelay || prompt == swError;
  for (QWidget *control : std::initializer_list<QWidget *>{laWait, reWait, laSeconds})
    control->setEnabled(on);
}

// Called on every option change, so the read-only field always shows the options as they would be
// built. The error button needs an action other than "None".
void TTaskScheduleDialog::UpdateOptionsText()
{
  edOptions->setText(ProgramOptions().Build(false).trimmed());
  const int end = FEndGroup->checkedId();
  bbErrorAction->setEnabled(end > 0);
  bbErrorAction->setToolTip(end > 0 ? TryFormat(_("Disable %s on errors"),
                                                {WithoutMnemonic(FEndGroup->button(end)->text())})
                                    : QString());
}

// The dialog edits a copy of the mask. ActErr changes only when the user confirms.
void TTaskScheduleDialog::ErrorActionClicked()
{
  const int end = FEndGroup->checkedId();
  if (end <= 0)
    return;
  int mask = ActErr;
  if (ExecuteErrorActionDialog(BottomRightPos(bbErrorAction),
                               WithoutMnemonic(FEndGroup->button(end)->text()), mask)) {
    ActErr = mask;
    UpdateOptionsText();
  }
}

// Opens the file dialog and appends each chosen file to the comma list, relative to FPath where
// AppendTaskFile does so. Cancelling returns no files and leaves the list as it was.
void TTaskScheduleDialog::AddTaskFiles()
{
  QString list = edTasks->text();
  const QString first = ReadNextQuotedStr(list, u',', u'"');
  // The dialog starts in the folder of the first listed task when that task has an absolute path;
  // otherwise in FPath.
  const QString start = IsAbsolutePath(first) ? QFileInfo(first).absolutePath() : FPath;
  const QString ext = KindTaskFileExtension(FWriteKind);
  QString filter;
  switch (FWriteKind) {
    case paRestore:
      filter = _("Restore tasks");
      break;
    case paCleanup:
      filter = _("Cleanup tasks");
      break;
    case paVerify:
      filter = _("Verify tasks");
      break;
    default:
      filter = _("Backup tasks");
      break;
  }
  const QStringList files =
      QFileDialog::getOpenFileNames(this, _("Select tasks to be executed"), start,
                                    filter + QStringLiteral(" (*") + ext + QLatin1Char(')'));
  QString tasks = edTasks->text();
  for (const QString &file : files)
    AppendTaskFile(tasks, file, FPath);
  edTasks->setText(tasks);
}

// Starts in the current directory, or in the program's own folder when none is set. The text
// changes only if the dialog is confirmed.
void TTaskScheduleDialog::ChooseWorkDir()
{
  const QString home = QFileInfo(ProgramFile).absolutePath();
  QString dir = edWorkDir->text().isEmpty() ? home : edWorkDir->text();
  if (ExecuteDirDialog(_("Select backup directory"), true, true, home, dir)) {
    edWorkDir->setText(dir);
    edWorkDir->setToolTip(dir);
  }
}

// The advanced dialog gets a copy, so cancelling leaves AdvSet as it was.
void TTaskScheduleDialog::EditAdvancedSettings()
{
  TAdvancedSettings settings = AdvSet;
  if (EditAdvanced(settings))
    AdvSet = settings;
}

// The query is shown with one tag per line and then joined back into a single line, so any line
// break the user types anywhere in it is removed. For example, "<A><B>" is edited as "<A>",
// newline, "<B>".
void TTaskScheduleDialog::EditWakeUpQuery()
{
  QString text = wut;
  text.replace(QStringLiteral("><"), QStringLiteral(">\r\n<"));
  if (ExecuteMemoDialog(BottomLeftPos(btUserEvent), laEvent->text(),
                        _("Query string to select the event:"), text)) {
    wut = text.remove(QStringLiteral("\r\n")).remove(QLatin1Char('\n'));
    ShowSchedulePage();
  }
}

void TTaskScheduleDialog::ResetWakeUpQuery()
{
  wut = DefaultWakeUpQuery();
  ShowSchedulePage();
}

// Writes the accepted controls into FTask and registers it. Every refusal releases the definition
// and returns mrCancel. The order matters: the action is set first, then the trigger, then
// lingering, and only then Register stores the task.
TModalResult TTaskScheduleDialog::Finish(TModalResult Result)
{
  if (Result != mrOk || !FTask) {
    FNewTask.reset();
    FTask = nullptr;
    return mrCancel;
  }
  if (!IsValidTaskName(FTaskName)) {
    ErrorDialog(_("Task Scheduler") + QLatin1Char('|') + InvalidTaskNameText(FTaskName));
    FNewTask.reset();
    FTask = nullptr;
    return mrCancel;
  }
  // Without a settings page, the arguments are those set in Prepare or read in LoadControls.
  const QString arguments = ShowProgPage ? ProgramOptions().Arguments(FPath) : FArgs;
  if (const QString unstorable = UnstorableTaskText({edWorkDir->text(), arguments});
      !unstorable.isEmpty()) {
    ErrorDialog(unstorable);
    FNewTask.reset();
    FTask = nullptr;
    return mrCancel;
  }
  FTask->SetDescription(leDesc->text());
  // The user data names the task's subject (the profile, the groups); an edit that was given
  // no subject keeps the one the task has.
  const TQyAction kind = ShowProgPage ? FWriteKind : QyAction;
  // The subject is kept only when an existing task is edited without a subject and its user data
  // already starts with the kind's prefix and a hyphen, compared without case.
  const bool keepSubject =
      !FNewTask && FSubject.isEmpty() &&
      FTask->UserData().startsWith(KindUserDataPrefix(kind) + u'-', Qt::CaseInsensitive);
  if (!keepSubject)
    FTask->SetUserData(KindUserData(kind, FSubject));
  // The task is stored to run as the current account, using the logon token, with no password.
  FTask->SetLogonType(ltToken);
  FTask->SetUserId(GetAccountName());
  TWinTaskSettings *settings = FTask->Settings();
  settings->SetRunIfMissed(AdvSet.ReRun);
  settings->SetDisallowOnBatteries(AdvSet.PowerOnly);
  settings->SetStopOnBatteries(AdvSet.StopBattery);
  settings->SetWakeToRun(AdvSet.WakeUp);
  settings->SetRunOnlyIfNetwork(AdvSet.NetworkOnly);
  int actionIndex = FTask->IndexOfNextExecAction(0);
  TWinTaskAction *action =
      actionIndex >= 0 ? FTask->Actions(actionIndex) : FTask->NewAction(taExec);
  // A task always starts the program of that name next to the running program.
  const QString programDir = QFileInfo(ProgramFile).absolutePath();
  const QString path = action->GetPath();
  // Only the folder part is compared, without case. A path already in the program's folder stays
  // as it is.
  if (ProgramFolder(path).compare(programDir, Qt::CaseInsensitive) != 0)
    action->SetPath(OwnProgramPath(path, programDir));
  action->SetWorkingDirectory(edWorkDir->text());
  action->SetArguments(arguments);
  // Called after the action is set and before Register, so the trigger is part of what gets
  // stored.
  WriteTrigger();
  ApplyLinger();
  return Register();
}

// Stores FTask under FTaskName and drops the wizard's hold on the definition whatever the result.
// On success it deletes the task under the old name after a rename and reports the new folder
// index in FTaskNr.
TModalResult TTaskScheduleDialog::Register()
{
  TWinTaskFolder *folder = Folder();
  const int index = folder->RegisterTask(FTaskName, FTask, GetAccountName(), QString());
  // Captured before the reset: true means an existing task was edited.
  const bool existing = !FNewTask;
  FNewTask.reset();
  FTask = nullptr;
  if (index < 0) {
    const uint32_t code = folder->ErrorCode();
    // Only a refused logon is the account's; the caller may then ask again. Any other failure
    // (an invalid parameter too) ends the call.
    const bool account = IsAccountError(code);
    ErrorDialog(_("Could not create or modify scheduled task!") + QStringLiteral("\r\n") +
                SystemErrorMessage(code) + QStringLiteral(" - ") + folder->ErrorMessage());
    if (existing)
      folder->Refresh();
    // The caller can tell an account refusal apart from every other failure.
    return account ? WizardAccountError : mrCancel;
  }
  // A task renamed while editing leaves no second task under its old name.
  if (!FOldName.isEmpty() && FOldName.compare(FTaskName, Qt::CaseInsensitive) != 0 &&
      !folder->DeleteTask(FOldName))
    ErrorDialog(folder->ErrorMessage());
  FOldName.clear();
  // Looked up after the delete, because removing the old name can shift the indexes.
  FTaskNr = folder->IndexOfTask(FTaskName);
  return mrOk;
}

// The out-parameters are set before the dialog runs and again after Finish, so they report
// Prepare's result, or Register's after a success.
TModalResult TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TQyAction AQyAction,
                                          const QString &APath, const QString &ATask,
                                          const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                          bool Retry)
{
  PlaceForm(this, QPoint(-1, -1));
  TModalResult result = Prepare(AIndex, ATrgIndex, AQyAction, APath, ATask, AOptions, Retry);
  if (result == mrNone) {
    ATaskNr = FTaskNr;
    ATrgNr = FTrgNr;
    result = Finish(exec() == QDialog::Accepted ? mrOk : mrCancel);
  }
  ATaskNr = FTaskNr;
  ATrgNr = FTrgNr;
  return result;
}

// Edits or creates with the first trigger, index 0.
TModalResult TTaskScheduleDialog::Execute(int AIndex, TQyAction AQyAction, const QString &APath,
                                          const QString &ATask, const QString &AOptions,
                                          int &ATaskNr, int &ATrgNr, bool Retry)
{
  return Execute(AIndex, 0, AQyAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

// For callers that need neither the task nor the trigger index.
TModalResult TTaskScheduleDialog::Execute(int AIndex, TQyAction AQyAction, const QString &APath,
                                          const QString &ATask, const QString &AOptions, bool Retry)
{
  int taskNr = 0, trgNr = 0;
  return Execute(AIndex, 0, AQyAction, APath, ATask, AOptions, taskNr, trgNr, Retry);
}

// Returns the 1-based index of the first task whose user data matches this kind and subject, or 0
// when none matches or there is no folder.
int TTaskScheduleDialog::GetUserTask(TQyAction AQyAction, const QString &UserId)
{
  TWinTaskFolder *folder = Folder();
  if (!folder)
    return 0;
  folder->Refresh();
  for (int i = 0; i < folder->TaskCount(); ++i)
    if (IsKindSubjectTask(folder->Tasks(i)->Definition()->UserData(), AQyAction, UserId))
      return i + 1;
  return 0;
}

// Lists each task whose actions match AFilter, with its 0-based folder index. The list is cleared
// first, so a missing folder gives an empty list.
int TTaskScheduleDialog::GetActiveTasks(const QString &AFilter, QList<TActiveTask> &AList)
{
  AList.clear();
  TWinTaskFolder *folder = Folder();
  if (!folder)
    return 0;
  folder->Refresh();
  for (int i = 0; i < folder->TaskCount(); ++i) {
    TWinRegisteredTask *task = folder->Tasks(i);
    if (task->IndexOfApp(AFilter) >= 0)
      AList << TActiveTask{task->TaskName(), i};
  }
  return 0;
}

// Three labelled lines joined by CR LF. An unknown index gives an empty string.
QString TTaskScheduleDialog::GetStatus(int AIndex)
{
  TWinRegisteredTask *task = TaskAt(AIndex);
  if (!task)
    return QString();
  return _("Status") + QStringLiteral(": ") + task->StatusAsString() + QStringLiteral("\r\n") +
         _("Last run time") + QStringLiteral(": ") + task->LastRunTimeAsString() +
         QStringLiteral("\r\n") + _("Next run time") + QStringLiteral(": ") +
         task->NextRunTimeAsString();
}

// Only task service errors are caught and shown; any other exception reaches the caller.
void TTaskScheduleDialog::RunTask(int AIndex)
{
  TWinRegisteredTask *task = TaskAt(AIndex);
  if (!task)
    return;
  try {
    task->Run();
  } catch (const ETaskServiceError &error) {
    ErrorDialog(error.Message());
  }
}

// Deletes by name, after finding the task by its 1-based index. Nothing happens for an unknown
// index.
void TTaskScheduleDialog::DeleteTask(int AIndex)
{
  TWinTaskFolder *folder = Folder();
  TWinRegisteredTask *task = TaskAt(AIndex);
  if (task && !folder->DeleteTask(task->TaskName()))
    ErrorDialog(folder->ErrorMessage());
}

// ATrgIndex is 0-based, but the error shows it 1-based. The trigger is removed from the
// definition, and the task is registered again to store the change.
TModalResult TTaskScheduleDialog::DeleteTrigger(int AIndex, int ATrgIndex)
{
  TWinTaskFolder *folder = Folder();
  TWinRegisteredTask *task = TaskAt(AIndex);
  if (!task)
    return mrCancel;
  TWinTask *definition = task->Definition();
  if (ATrgIndex < 0 || ATrgIndex >= definition->TriggerCount() ||
      !definition->DeleteTrigger(ATrgIndex)) {
    ErrorDialog(TryFormat(_("Error deleting schedule %u"), {ATrgIndex + 1}));
    return mrCancel;
  }
  // Tasks run as the registering user: no password is asked for.
  if (folder->RegisterTask(task->TaskName(), definition, definition->UserId(), QString()) >= 0)
    return mrOk;
  // After a failed registration the folder is refreshed and mrCancel returned.
  ErrorDialog(SystemErrorMessage(folder->ErrorCode()) + QStringLiteral(" - \"") +
              folder->ErrorMessage() + QLatin1Char('"'));
  folder->Refresh();
  return mrCancel;
}
