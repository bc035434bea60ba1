// The advanced schedule settings: how the record is shown, what OK writes back, and that
// nothing the user left alone changes.
#include "scheduling/gui/advancedscheduledlg.h"

#include "formlook.h"
#include "scheduling/datetexts.h"

#include "schedguitest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

// The fixed day every dialog is loaded with. The expiry pickers' default in WritesWhatWasEdited is
// this day one year later, 2027-03-10, at 12:00.
const QDate Today(2026, 3, 10);

// One row of expectations: three minute counts put into the record, then for interval, duration
// and limit the unit index and the number the dialog should show.
struct TShowCase {
  int Interval, Duration, Limit;
  int IntervalUnit, IntervalValue, DurationUnit, DurationValue, LimitUnit, LimitValue;
};

}  // namespace

TEST(AdvancedScheduleDialog, ShowsMinutesInTheirUnits)
{
  // As these rows expect, interval and duration use unit 0 for hours and 1 for minutes, while the
  // limit uses 0 for days, 1 for hours and 2 for minutes. Example: a limit of 1500 is not whole
  // days but is 25 hours, so unit 1 with 25. A limit of 10090 is neither whole days nor whole
  // hours and shows as 7 days.
  const TShowCase cases[] = {
      {90, 480, 4320, 1, 90, 0, 8, 0, 3}, {120, 30, 10080, 0, 2, 1, 30, 0, 7},
      {60, 0, 10090, 0, 1, 0, 0, 0, 7},   {60, 480, 90, 0, 1, 0, 8, 2, 90},
      {60, 480, 1500, 0, 1, 0, 8, 1, 25},
  };
  for (const TShowCase &c : cases) {
    // The limit differs in every row, so it identifies a failing case.
    SCOPED_TRACE(c.Limit);
    TAdvancedScheduleDialog dialog;
    TAdvancedSettings set;
    set.RepeatTask = true;
    set.UseLimit = true;
    set.MinutesInterval = c.Interval;
    set.MinutesDuration = c.Duration;
    set.MinutesLimit = c.Limit;
    dialog.Load(set, Today);
    EXPECT_EQ(dialog.cbRepUnit->currentIndex(), c.IntervalUnit);
    EXPECT_EQ(dialog.edInterval->value(), c.IntervalValue);
    EXPECT_EQ(dialog.cbDurUnit->currentIndex(), c.DurationUnit);
    EXPECT_EQ(dialog.edDuration->value(), c.DurationValue);
    EXPECT_EQ(dialog.cbLimitUnit->currentIndex(), c.LimitUnit);
    EXPECT_EQ(dialog.edLimit->value(), c.LimitValue);
    // With RepeatTask and UseLimit set, both edits must be usable after Load.
    EXPECT_TRUE(dialog.edInterval->isEnabled());
    EXPECT_TRUE(dialog.edLimit->isEnabled());
  }
}

TEST(AdvancedScheduleDialog, OkWithoutEditsKeepsTheRecord)
{
  // Shown as 7 days, yet OK without edits must keep 10090 and not write back 7 * 1440 = 10080.
  TAdvancedSettings inexactLimit;
  inexactLimit.UseLimit = true;
  inexactLimit.MinutesLimit = 10090;
  // Battery stop without power-only is a combination the power box clears when clicked. It must
  // survive an OK that touches nothing.
  TAdvancedSettings batteryWithoutPower;
  batteryWithoutPower.PowerOnly = false;
  batteryWithoutPower.StopBattery = true;
  // A picked 23:59 is stored as 23:59:00, so this checks that an untouched end date keeps its 59
  // seconds.
  TAdvancedSettings endWithSeconds;
  endWithSeconds.UseEndDate = true;
  endWithSeconds.EndDate = EncodeDateTime(2027, 1, 31, 23, 59, 59);
  TAdvancedSettings everything;
  everything.UseEndDate = true;
  everything.EndDate = EncodeDateTime(2026, 12, 24, 18, 0, 0);
  everything.RepeatTask = everything.StopEndDuration = everything.ReRun = true;
  everything.WakeUp = everything.NetworkOnly = true;
  everything.MinutesInterval = 90;
  everything.MinutesDuration = 1500;
  for (const TAdvancedSettings &set :
       {TAdvancedSettings{}, inexactLimit, batteryWithoutPower, endWithSeconds, everything}) {
    TAdvancedScheduleDialog dialog;
    dialog.Load(set, Today);
    // Collect writes into a copy of the loaded record, so any field the dialog changes shows in
    // the comparison.
    TAdvancedSettings result = set;
    dialog.Collect(result);
    EXPECT_EQ(result, set) << set.MinutesLimit << ' ' << set.PowerOnly << ' ' << set.EndDate;
  }
}

TEST(AdvancedScheduleDialog, WritesWhatWasEdited)
{
  TAdvancedScheduleDialog dialog;
  TAdvancedSettings set;
  set.UseLimit = true;
  set.MinutesLimit = 10090;
  set.EndDate = 1234.5;
  dialog.Load(set, Today);
  // Without "Expire:" the pickers show next year at 12:00 and are disabled.
  EXPECT_FALSE(dialog.dpExpire->isEnabled());
  EXPECT_EQ(dialog.dpExpire->date(), QDate(2027, 3, 10));
  EXPECT_EQ(dialog.dtExpire->time(), QTime(12, 0));
  // The limit unit "minutes" sets 30 with steps of 10; "days" sets 3.
  dialog.cbLimitUnit->setCurrentIndex(2);
  EXPECT_EQ(dialog.edLimit->value(), 30);
  EXPECT_EQ(dialog.edLimit->singleStep(), 10);
  dialog.cbLimitUnit->setCurrentIndex(0);
  EXPECT_EQ(dialog.edLimit->value(), 3);
  // Read back below as 8 * 1440 = 11520 minutes.
  dialog.edLimit->setValue(8);
  // Clearing the AC-power start clears and disables the battery stop.
  dialog.cbPower->click();
  EXPECT_FALSE(dialog.cbOnBatteries->isEnabled());
  EXPECT_FALSE(dialog.cbOnBatteries->isChecked());
  dialog.cbRepeat->click();
  EXPECT_TRUE(dialog.edInterval->isEnabled());
  // Index 1 is minutes for the interval, and switching to it is expected to show 30.
  dialog.cbRepUnit->setCurrentIndex(1);
  EXPECT_EQ(dialog.edInterval->value(), 30);
  // Collect starts from the loaded record, which is how EndDate 1234.5 can survive while Expire is
  // off.
  TAdvancedSettings result = set;
  dialog.Collect(result);
  EXPECT_EQ(result.MinutesLimit, 8 * 1440);
  EXPECT_FALSE(result.PowerOnly);
  EXPECT_FALSE(result.StopBattery);
  EXPECT_TRUE(result.RepeatTask);
  EXPECT_EQ(result.MinutesInterval, 30);
  EXPECT_EQ(result.MinutesDuration, 480);
  EXPECT_FALSE(result.UseEndDate);
  EXPECT_EQ(result.EndDate, 1234.5);  // kept without "Expire:"

  // An expiry picked as 23:59 is stored as that day 23:59:00.
  dialog.cbExpire->click();
  EXPECT_TRUE(dialog.dpExpire->isEnabled());
  dialog.dpExpire->setDate(QDate(2026, 5, 1));
  dialog.dtExpire->setTime(QTime(23, 59));
  // A second Collect into the same result, now with Expire checked.
  dialog.Collect(result);
  EXPECT_TRUE(result.UseEndDate);
  EXPECT_DOUBLE_EQ(result.EndDate, EncodeDateTime(2026, 5, 1, 23, 59, 0));
}

TEST(AdvancedScheduleDialog, Look)
{
  // Runs the body once per style, passing a suffix that names that style's reference look.
  dialogtest::InBothStyles([](const QString &Suffix) {
    TAdvancedScheduleDialog dialog;
    TAdvancedSettings set;
    set.RepeatTask = set.UseLimit = true;
    dialog.Load(set, Today);
    dialog.show();
    dialogtest::CheckFormLook(dialog, QStringLiteral("advanced") + Suffix);
  });
}
