/*
 * Builds the advanced schedule dialog and moves a TAdvancedSettings record between it and its
 * controls. Load fills the controls with FLoading set, so the unit combos' handlers only refresh
 * tooltips instead of resetting the spin boxes; it then stores the record as FLoaded and the
 * controls read back as FShown. Collect reads the controls again and copies onto FLoaded only the
 * fields that differ from FShown, so a value the controls could not show exactly survives unless
 * its row was edited. Execute chains Load, the modal loop and, on OK, Collect.
 */
#include "scheduling/gui/advancedscheduledlg.h"

#include "core/gui/windowutils.h"
#include "core/qysettings.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "scheduling/datetexts.h"
#include "scheduling/gui/formcontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The maximum is set before the value because QSpinBox clamps the value to its current range; the
// other order would cut, for example, a loaded 1000 minutes down to an old hours maximum of 167.
void SetSpin(QSpinBox *Edit, int Max, int Value, int Step)
{
  Edit->setMaximum(Max);
  Edit->setValue(Value);
  Edit->setSingleStep(Step);
}

// Called after every unit change, so the tooltip always names the unit the combo shows.
void SetUnitHint(QSpinBox *Edit, QComboBox *Unit)
{
  Edit->setToolTip(_("Number of ") + Unit->currentText());
}

// Minutes of an hours-or-minutes row.
int RowMinutes(const QSpinBox *Edit, const QComboBox *Unit)
{
  // Index 0 is hours, so 2 in hours gives 120, and 2 in minutes gives 2.
  return Unit->currentIndex() == 0 ? Edit->value() * 60 : Edit->value();
}

}  // namespace

// Example: 90 gives unit 1, value 90; 120 gives unit 0, value 2. Zero is a multiple of 60 and
// shows as 0 hours.
void MinutesToHoursOrMinutes(int Minutes, int &Unit, int &Value)
{
  if (Minutes % 60 != 0) {
    Unit = 1;
    Value = Minutes;
  } else {
    Unit = 0;
    Value = Minutes / 60;
  }
}

// Examples: 4320 gives 3 days; 10090 is at least 10080 and gives 7 days, dropping 10 minutes; 90
// gives 90 minutes; 1500 gives 25 hours; 1470 is not below 1440 and so gives 24 hours, rounded
// down. Zero shows as 0 days.
void MinutesToLimitUnit(int Minutes, int &Unit, int &Value)
{
  if (Minutes % 1440 == 0 || Minutes >= 10080) {
    Unit = 0;
    Value = Minutes / 1440;
  } else if (Minutes % 60 != 0 && Minutes < 1440) {
    Unit = 2;
    Value = Minutes;
  } else {
    Unit = 1;
    Value = Minutes / 60;
  }
}

// Creates the controls, lays them out in two columns over the OK and Cancel row, sets each spin
// box for its default unit and wires the checkboxes and unit combos.
TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget *Parent)
    : QDialog(Parent, FixedDialogFlags)
{
  setObjectName(QStringLiteral("AdvancedScheduleDialog"));
  setWindowTitle(_("Advanced Schedule Options"));
  const QStringList hoursMinutes{_("hour(s)"), _("minute(s)")};

  cbExpire = MakeBox(this, "cbExpire", _("Expire:"));
  dpExpire = new QDateEdit(this);
  dpExpire->setObjectName(QStringLiteral("dpExpire"));
  dpExpire->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  dpExpire->setCalendarPopup(true);
  dpExpire->setDate(QDate::currentDate());
  dtExpire = new QTimeEdit(this);
  dtExpire->setObjectName(QStringLiteral("dtExpire"));
  dtExpire->setDisplayFormat(QStringLiteral("HH:mm"));
  dtExpire->setTime(QTime(12, 0));

  cbRepeat = MakeBox(this, "cbRepeat", _("Repeat task:"));
  laInterval = new QLabel(_("Every:"), this);
  laInterval->setObjectName(QStringLiteral("laInterval"));
  edInterval = MakeSpin(this, "edInterval", 1, 999, 1);
  cbRepUnit = MakeCombo(this, "cbRepUnit", hoursMinutes);
  laDuration = new QLabel(_("for a duration of:"), this);
  laDuration->setObjectName(QStringLiteral("laDuration"));
  edDuration = MakeSpin(this, "edDuration", 0, 999, 1);
  cbDurUnit = MakeCombo(this, "cbDurUnit", hoursMinutes);
  cbStopAtEnd =
      MakeBox(this, "cbStopAtEnd", _("Stop all running tasks at end of repetition duration"));
  cbLimit = MakeBox(this, "cbLimit", _("Stop task if it runs longer than:"));
  edLimit = MakeSpin(this, "edLimit", 1, 999, 1);
  cbLimitUnit = MakeCombo(this, "cbLimitUnit", {_("day(s)"), _("hour(s)"), _("minute(s)")});

  cbReRun =
      MakeBox(this, "cbReRun", _("Run task as soon as possible after a scheduled start is missed"));
  cbPower = MakeBox(this, "cbPower", _("Start the task only if the computer is on AC power"));
  cbOnBatteries =
      MakeBox(this, "cbOnBatteries", _("Stop if the computer switches to battery power"));
  cbWakeUp = MakeBox(this, "cbWakeUp", _("Wake the computer to run this task"));
  cbNetwork =
      MakeBox(this, "cbNetwork", _("Start the task only if a network connection is available"));
  MakeOkCancelButtons(this, this, _("OK"), _("Cancel"), OKBtn, CancelBtn);

  auto *left = new QGridLayout;
  left->addWidget(cbExpire, 0, 0);
  left->addWidget(dpExpire, 0, 1);
  left->addWidget(dtExpire, 0, 2);
  left->addWidget(cbRepeat, 1, 0, 1, 3);
  left->addWidget(laInterval, 2, 0);
  left->addWidget(edInterval, 2, 1);
  left->addWidget(cbRepUnit, 2, 2);
  left->addWidget(laDuration, 3, 0);
  left->addWidget(edDuration, 3, 1);
  left->addWidget(cbDurUnit, 3, 2);
  left->addWidget(cbStopAtEnd, 4, 0, 1, 3);
  left->addWidget(cbLimit, 5, 0, 1, 3);
  left->addWidget(edLimit, 6, 1);
  left->addWidget(cbLimitUnit, 6, 2);
  left->setRowStretch(7, 1);

  auto *right = new QVBoxLayout;
  for (QCheckBox *box : {cbReRun, cbPower, cbOnBatteries, cbWakeUp, cbNetwork})
    right->addWidget(box);
  right->addStretch(1);

  auto *columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addSpacing(ScaleForForm(16, this));
  columns->addLayout(right);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);

  auto *layout = new QVBoxLayout(this);
  const int margin = ScaleForForm(8, this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addLayout(columns);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The interval unit is hours until a record is shown.
  SetSpin(edInterval, 167, 1, 1);
  // These defaults match the hours and days indexes the combos start at: 8 hours and 3 days equal
  // the record's default 480 and 4320 minutes.
  SetSpin(edDuration, 167, 8, 1);
  SetSpin(edLimit, 3650, 3, 1);
  SetUnitHint(edInterval, cbRepUnit);
  SetUnitHint(edDuration, cbDurUnit);
  SetUnitHint(edLimit, cbLimitUnit);

  // Uses clicked, not toggled, so only a user click couples the boxes; Load's setChecked does not
  // fire it. Checking AC power also checks and enables the battery stop; unchecking clears and
  // disables it.
  connect(cbPower, &QCheckBox::clicked, this, [this](bool Checked) {
    cbOnBatteries->setEnabled(Checked);
    cbOnBatteries->setChecked(Checked);
  });
  // toggled does not fire when setChecked leaves the state as it was, which is why Load also sets
  // the pickers' enabled state itself.
  connect(cbExpire, &QCheckBox::toggled, this, [this](bool Checked) {
    dpExpire->setEnabled(Checked);
    dtExpire->setEnabled(Checked);
  });
  connect(cbRepeat, &QCheckBox::toggled, this, &TAdvancedScheduleDialog::UpdateRepeatControls);
  connect(cbLimit, &QCheckBox::toggled, this, &TAdvancedScheduleDialog::UpdateLimitControls);
  // These fire during Load too when setCurrentIndex changes the index; FLoading then keeps the
  // handlers from overwriting the value Load sets next.
  connect(cbRepUnit, &QComboBox::currentIndexChanged, this,
          [this] { IntervalUnitChanged(edInterval, cbRepUnit); });
  connect(cbDurUnit, &QComboBox::currentIndexChanged, this,
          [this] { IntervalUnitChanged(edDuration, cbDurUnit); });
  connect(cbLimitUnit, &QComboBox::currentIndexChanged, this,
          &TAdvancedScheduleDialog::LimitUnitChanged);

  SetReadOnlyTabStops(this, IsScreenReader);
  InstallHintKey(this);
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
}

// Switching the unit resets the value instead of converting it: 2 hours switched to minutes shows
// 30, step 10, at most 1439.
void TAdvancedScheduleDialog::IntervalUnitChanged(QSpinBox *Edit, QComboBox *Unit)
{
  if (!FLoading) {
    if (Unit->currentIndex() == 1)
      SetSpin(Edit, 1439, 30, 10);
    else
      SetSpin(Edit, 167, 1, 1);
  }
  SetUnitHint(Edit, Unit);
}

// Each limit unit gets its own default and maximum: 3 days up to 3650, 6 hours up to 167, or 30
// minutes up to 1439 with step 10.
void TAdvancedScheduleDialog::LimitUnitChanged()
{
  if (!FLoading) {
    switch (cbLimitUnit->currentIndex()) {
      case 0:
        SetSpin(edLimit, 3650, 3, 1);
        break;
      case 1:
        SetSpin(edLimit, 167, 6, 1);
        break;
      default:
        SetSpin(edLimit, 1439, 30, 10);
        break;
    }
  }
  SetUnitHint(edLimit, cbLimitUnit);
}

void TAdvancedScheduleDialog::UpdateRepeatControls()
{
  // Reads the box instead of taking the toggled argument, so Load can call it with no arguments.
  const bool on = cbRepeat->isChecked();
  for (QWidget *control : std::initializer_list<QWidget *>{
           laInterval, edInterval, cbRepUnit, laDuration, edDuration, cbDurUnit, cbStopAtEnd})
    control->setEnabled(on);
}

void TAdvancedScheduleDialog::UpdateLimitControls(bool Value)
{
  edLimit->setEnabled(Value);
  cbLimitUnit->setEnabled(Value);
}

// The order matters: FLoading must be set before any unit index changes, and FShown can only be
// read once every control holds its loaded value.
void TAdvancedScheduleDialog::Load(const TAdvancedSettings &AdvSet, QDate Today)
{
  FLoading = true;
  cbExpire->setChecked(AdvSet.UseEndDate);
  if (AdvSet.UseEndDate) {
    const QDateTime end = DateTimeToQDateTime(AdvSet.EndDate);
    dpExpire->setDate(end.date());
    dtExpire->setTime(end.time());
  } else {
    // With no expiry, the pickers still get a date, so switching the expiry on starts from Today
    // plus the days of Today's year at 12:00.
    dpExpire->setDate(Today.addDays(Today.daysInYear()));
    dtExpire->setTime(QTime(12, 0));
  }
  dpExpire->setEnabled(AdvSet.UseEndDate);
  dtExpire->setEnabled(AdvSet.UseEndDate);

  cbRepeat->setChecked(AdvSet.RepeatTask);
  int unit = 0, value = 0;
  MinutesToHoursOrMinutes(AdvSet.MinutesInterval, unit, value);
  cbRepUnit->setCurrentIndex(unit);
  // The ranges repeat the ones IntervalUnitChanged would set. A value above the maximum is
  // clamped, for example 10090 minutes to 1439, but FShown holds the clamped value, so Collect
  // keeps the loaded minutes unless this row is edited.
  SetSpin(edInterval, unit == 1 ? 1439 : 167, value, unit == 1 ? 10 : 1);
  MinutesToHoursOrMinutes(AdvSet.MinutesDuration, unit, value);
  cbDurUnit->setCurrentIndex(unit);
  SetSpin(edDuration, unit == 1 ? 1439 : 167, value, unit == 1 ? 10 : 1);
  cbStopAtEnd->setChecked(AdvSet.StopEndDuration);
  UpdateRepeatControls();

  cbLimit->setChecked(AdvSet.UseLimit);
  cbReRun->setChecked(AdvSet.ReRun);
  cbPower->setChecked(AdvSet.PowerOnly);
  cbOnBatteries->setEnabled(AdvSet.PowerOnly);
  // The battery box shows unchecked while AC power is off, even when StopBattery is set; Collect's
  // pair rule then keeps the loaded StopBattery.
  cbOnBatteries->setChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
  cbWakeUp->setChecked(AdvSet.WakeUp);
  cbNetwork->setChecked(AdvSet.NetworkOnly);
  UpdateLimitControls(AdvSet.UseLimit);
  MinutesToLimitUnit(AdvSet.MinutesLimit, unit, value);
  cbLimitUnit->setCurrentIndex(unit);
  // Example: 10090 minutes shows as 7 days, and 4320 as 3 days.
  SetSpin(edLimit, unit == 0 ? 365 : unit == 1 ? 167 : 1439, value, unit == 2 ? 10 : 1);
  FLoading = false;

  FLoaded = AdvSet;
  // FShown starts from FLoaded, so fields the controls do not set still match FLoaded.
  FShown = ReadControls();
}

TAdvancedSettings TAdvancedScheduleDialog::ReadControls() const
{
  // Starting from FLoaded keeps EndDate as loaded while the expiry is off.
  TAdvancedSettings result = FLoaded;
  result.UseEndDate = cbExpire->isChecked();
  if (result.UseEndDate) {
    const QTime time = dtExpire->time();
    // EndDate counts days, so the time is added as a fraction: midnight of the picked date plus
    // minutes over 1440. For example, 12:00 adds 720/1440 = 0.5. Seconds are not kept.
    result.EndDate = QDateTimeToDateTime(QDateTime(dpExpire->date(), QTime(0, 0))) +
                     std::floor(time.hour() * 60 + time.minute()) / 1440.0;
  }
  result.RepeatTask = cbRepeat->isChecked();
  result.MinutesInterval = RowMinutes(edInterval, cbRepUnit);
  result.MinutesDuration = RowMinutes(edDuration, cbDurUnit);
  result.StopEndDuration = cbStopAtEnd->isChecked();
  const int limit = edLimit->value();
  // Converts by the limit unit index: 3 days gives 4320, 6 hours gives 360, and 30 minutes stays
  // 30.
  result.MinutesLimit = cbLimitUnit->currentIndex() == 0   ? limit * 1440
                        : cbLimitUnit->currentIndex() == 1 ? limit * 60
                                                           : limit;
  result.UseLimit = cbLimit->isChecked();
  result.ReRun = cbReRun->isChecked();
  result.PowerOnly = cbPower->isChecked();
  result.StopBattery = cbOnBatteries->isChecked();
  result.WakeUp = cbWakeUp->isChecked();
  result.NetworkOnly = cbNetwork->isChecked();
  return result;
}

void TAdvancedScheduleDialog::Collect(TAdvancedSettings &AdvSet) const
{
  const TAdvancedSettings now = ReadControls();
  TAdvancedSettings result = FLoaded;
  // Each value the user changed is taken; the others keep what was loaded.
  auto take = [&](auto TAdvancedSettings::*Field) {
    // The comparison is against FShown, not FLoaded, so a value changed only by how the controls
    // display it does not count as a user edit.
    if (now.*Field != FShown.*Field)
      result.*Field = now.*Field;
  };
  take(&TAdvancedSettings::UseEndDate);
  take(&TAdvancedSettings::EndDate);
  take(&TAdvancedSettings::RepeatTask);
  take(&TAdvancedSettings::MinutesInterval);
  take(&TAdvancedSettings::MinutesDuration);
  take(&TAdvancedSettings::StopEndDuration);
  take(&TAdvancedSettings::UseLimit);
  take(&TAdvancedSettings::MinutesLimit);
  take(&TAdvancedSettings::ReRun);
  take(&TAdvancedSettings::PowerOnly);
  take(&TAdvancedSettings::WakeUp);
  take(&TAdvancedSettings::NetworkOnly);
  // The battery stop only means something with the AC-power start: once either box was
  // changed, the pair is taken as shown.
  if (now.PowerOnly != FShown.PowerOnly || now.StopBattery != FShown.StopBattery) {
    result.PowerOnly = now.PowerOnly;
    result.StopBattery = now.StopBattery;
  }
  // An expiry switched on without touching the pickers takes what they show.
  if (result.UseEndDate && !FLoaded.UseEndDate)
    result.EndDate = now.EndDate;
  // AdvSet is written once, after every read, so nothing it holds is lost if the same record is
  // still in use elsewhere.
  AdvSet = result;
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings &AdvSet)
{
  // The current date only sets the expiry the pickers offer when the record has none.
  Load(AdvSet, QDate::currentDate());
  if (exec() != QDialog::Accepted)
    return false;
  Collect(AdvSet);
  return true;
}

void TAdvancedScheduleDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  AdjustFormPosition(this);
}

bool ExecuteAdvancedScheduleDialog(TAdvancedSettings &AdvSet)
{
  // A dialog without a parent, made and destroyed for this one call.
  TAdvancedScheduleDialog dialog;
  return dialog.Execute(AdvSet);
}
