// The advanced settings of a scheduled task that the wizard's pages do not show: the expiry of
// the trigger, its repetition and run-time limit, and four settings of the task. The dialog
// edits a TAdvancedSettings record only; the wizard fills it from the task and writes it back.
//
// The dialog is split into Load (record to controls), exec and Collect (controls to record), so
// that tests drive it without a modal loop. Collect changes only what the user edited: a value
// the controls cannot show exactly (10090 minutes shown as 7 days) or a pair the controls tie
// together (battery stop without AC-power start) stays as it was when its controls were left
// alone. GUI thread only.
#pragma once

#include "core/fileutils.h"

#include <QDate>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

struct TAdvancedSettings {
  bool UseEndDate = false;       // the trigger expires at EndDate
  bool RepeatTask = false;       // the trigger repeats every MinutesInterval for MinutesDuration
  bool StopEndDuration = false;  // stop running instances at the end of the duration
  bool UseLimit = false;         // stop the task after MinutesLimit
  bool ReRun = false;            // run a missed start as soon as possible
  bool PowerOnly = true;         // start only on AC power
  bool StopBattery = true;       // stop when the computer switches to battery power
  bool WakeUp = false;           // wake the computer to run the task
  bool NetworkOnly = false;      // start only with a network connection
  TDateTime EndDate = 0;         // local date and time
  int MinutesLimit = 4320;
  int MinutesInterval = 60;
  int MinutesDuration = 480;

  bool operator==(const TAdvancedSettings &) const = default;
};

class TAdvancedScheduleDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TAdvancedScheduleDialog(QWidget *Parent = nullptr);

  // Shows the record in the controls; Today stands for the current date (the expiry shown when
  // the record has none is Today plus the days of Today's year, at 12:00).
  void Load(const TAdvancedSettings &AdvSet, QDate Today);
  // Writes the controls into the record (see the head of this file for what is kept).
  void Collect(TAdvancedSettings &AdvSet) const;
  // Load, the modal loop and, on OK, Collect; true for OK. Cancel leaves the record untouched.
  bool Execute(TAdvancedSettings &AdvSet);

  void UpdateRepeatControls();
  void UpdateLimitControls(bool Value);

  QCheckBox *cbExpire;
  QDateEdit *dpExpire;
  QTimeEdit *dtExpire;
  QCheckBox *cbRepeat;
  QLabel *laInterval;
  QSpinBox *edInterval;
  QComboBox *cbRepUnit;  // hour(s), minute(s)
  QLabel *laDuration;
  QSpinBox *edDuration;
  QComboBox *cbDurUnit;  // hour(s), minute(s)
  QCheckBox *cbStopAtEnd;
  QCheckBox *cbLimit;
  QSpinBox *edLimit;
  QComboBox *cbLimitUnit;  // day(s), hour(s), minute(s)
  QCheckBox *cbReRun;
  QCheckBox *cbPower;
  QCheckBox *cbOnBatteries;
  QCheckBox *cbWakeUp;
  QCheckBox *cbNetwork;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  // The record as loaded, and what Collect would give for the controls just after Load.
  TAdvancedSettings FLoaded, FShown;
  bool FLoading = false;

  // The controls as a record, without regard to what was loaded.
  TAdvancedSettings ReadControls() const;
  void IntervalUnitChanged(QSpinBox *Edit, QComboBox *Unit);
  void LimitUnitChanged();
};

// Runs a TAdvancedScheduleDialog made for this call.
bool ExecuteAdvancedScheduleDialog(TAdvancedSettings &AdvSet);

// The unit and value of a number of minutes in a row of hours and minutes: minutes when Minutes
// is not a multiple of 60, else hours. Unit 0 hours, 1 minutes.
void MinutesToHoursOrMinutes(int Minutes, int &Unit, int &Value);
// The unit and value of a run-time limit: days (unit 0) when it is a multiple of 1440 or at
// least 10080 minutes (whole days, rounded down), minutes (2) when it is not a multiple of 60
// and below 1440, else hours (1).
void MinutesToLimitUnit(int Minutes, int &Unit, int &Value);
