// Numeric input controls: TNumberEdit holds a 64-bit integer shown and typed in decimal,
// hexadecimal ("$"), octal ("%") or binary ("!"), optionally as "_"-separated byte fields;
// TRangeEdit adds a range check when the field is left; TNumUpDown is a pair of up and down
// buttons beside such an edit that steps its value.
//
// A range error on leaving a TRangeEdit is reported through the message dialog
// (dialogs/msgdialog.h) after the focus has gone back to the edit; nothing is thrown through
// the event loop.
//
// GUI thread only.
#pragma once

#include "core/exceptions.h"
#include "core/strings.h"

#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

// ---- The error sound ------------------------------------------------------------------------

// Sounds when typed or pasted input is refused. The default is the system's error sound.
using TErrorBeep = std::function<void()>;
// Installs Beep (an empty function restores the system sound) and returns the previous one;
// tests count the beeps with it.
TErrorBeep SetErrorBeep(TErrorBeep Beep);
// Sounds the error beep.
void ErrorBeep();

// ---- Range error ----------------------------------------------------------------------------

// A value outside the range of a TRangeEdit. The message is "Range check error" followed by the
// range in the edit's mode: " (1 .. 7200)", " ($0 .. $FF)", " (%0 .. %377)", " (!0 .. !11)".
class EUserRangeError : public Exception {
 public:
  EUserRangeError(qint64 Min, qint64 Max, TNumMode NumMode);
};

// ---- The edits ------------------------------------------------------------------------------

// A single-line edit that filters the typed characters and can be stepped.
class TCustomNumEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TCustomNumEdit(QWidget *AOwner = nullptr);

  Qt::Alignment Alignment() const { return alignment(); }
  void SetAlignment(Qt::Alignment Value);

  // Selects the whole text when the edit is entered other than by the mouse (default on).
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }

  // True when the typed character may go into the text; the base accepts every character.
  virtual bool IsValidChar(QChar Key);
  // Steps the value by Delta; the base does nothing.
  virtual void IncrementValue(int Delta);

 protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;

 private:
  bool FAutoSelect = true;
};

class TNumberEdit : public TCustomNumEdit {
  Q_OBJECT

 public:
  explicit TNumberEdit(QWidget *AOwner = nullptr);

  // Reading parses the text (GetValue); writing formats the value into the text (SetValue).
  qint64 Value() { return GetValue(); }
  // The text as a number: trimmed; a lone "+" or "-" and empty text give 0 (the error flag
  // stays as it was); otherwise the mode comes from the first character ("$", "%", "!", else
  // decimal) with Prefix, else from the input mode; the text is cut at each "_" and every part
  // is added as the next byte (result × 256 + part). A part that cannot be read counts as 0,
  // beeps and sets the error flag (CheckError).
  qint64 GetValue();
  // Stores Value and shows it in the display mode (see the properties); the caret goes to the
  // end and the edit is marked modified when the value changed.
  virtual void SetValue(qint64 Value);
  // The stored value (follows the text on each key release and on leaving).
  qint64 StoredValue() const { return FValue; }
  // The conversion-error flag of the last parse.
  bool CheckError() const { return FConvertError; }

  void IncrementValue(int Delta) override;
  bool IsValidChar(QChar Key) override;

  // Each writer reformats the stored value when the value changes.
  // Width of the number in bits (default 32; 0 is stored as 32); more than 32 bits make the
  // edit a 64-bit edit (decimal entry and hexadecimal, octal and binary display of all 64 bits).
  int Bits() const { return FBits; }
  void SetBits(int Value);
  // Digits shown (0: as many as Bits need; decimal: no padding).
  int Digits() const { return FDigits; }
  void SetDigits(int Value);
  // A blank every that many digits from the right (0: none).
  int GroupDigits() const { return FGroupDigits; }
  void SetGroupDigits(int Value);
  // Shows "$", "%" or "!" in front of each number or byte field and reads the mode from the
  // first typed character (default on).
  bool Prefix() const { return FPrefix; }
  void SetPrefix(bool Value);
  // Shows the value as "_"-separated byte fields, most significant first (default off).
  bool Bytes() const { return FBytes; }
  void SetBytes(bool Value);
  // The display mode; setting it also makes it the input mode.
  TNumMode NumMode() const { return FNumMode; }
  void SetNumMode(TNumMode Value);
  // The mode typed text is read in when Prefix is off (and accepted in before a prefix is typed).
  TNumMode InputMode() const { return FInpNumMd; }

 protected:
  void keyReleaseEvent(QKeyEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  // Leaving the edit: the text is read and shown again in the display mode.
  virtual void DoExit();
  // True for a focus change that leaves the edit within its window (not a window deactivation
  // or a pop-up menu).
  static bool IsExit(const QFocusEvent *Event);

  qint64 FValue = 0;

 private:
  QString FormatNumber(qint64 Value, int Digits) const;
  int AutoDigits() const;

  int FBits = 32;
  int FDigits = 0;
  int FGroupDigits = 0;
  bool FConvertError = false;
  bool FPrefix = true;
  bool FBytes = false;
  TNumMode FInpNumMd = nmDecimal;
  TNumMode FNumMode = nmDecimal;
};

// A TNumberEdit with a range: values written are clamped into MinValue..MaxValue (no clamping
// when both are equal), and leaving the edit with a value outside the range reports
// EUserRangeError's message as an error, beeps and takes the focus back.
class TRangeEdit : public TNumberEdit {
  Q_OBJECT

 public:
  explicit TRangeEdit(QWidget *AOwner = nullptr);
  ~TRangeEdit() override;

  void SetValue(qint64 Value) override;

  // Each writer stores the bound and writes the stored value again (clamped).
  qint64 MinValue() const { return FMinValue; }
  void SetMinValue(qint64 Value);
  qint64 MaxValue() const { return FMaxValue; }
  void SetMaxValue(qint64 Value);
  // Check the range when the edit is left (default on).
  bool RangeCheck() const { return FRangeCheck; }
  void SetRangeCheck(bool Value) { FRangeCheck = Value; }
  // Set by the last range check.
  bool RangeError() const { return FRangeError; }

  // Checks the stored value against the range and sets RangeError: an error unless MinValue
  // equals MaxValue or MinValue <= value <= MaxValue.
  bool CheckRange();

 protected:
  void DoExit() override;

 private:
  void ReportRangeError();

  qint64 FMinValue = 0;
  qint64 FMaxValue = 100;
  bool FRangeCheck = true;
  bool FRangeError = false;
};

// ---- The up-down buttons --------------------------------------------------------------------

enum TUDAlignButton { udLeft, udRight };

class TNumUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TNumUpDown(QWidget *AOwner = nullptr);

  QSize sizeHint() const override;

  // The bound edit, or nullptr. Binding an edit that another TNumUpDown of the same parent is
  // bound to raises Exception ("<edit> is already associated with <other>"). An edit is bound
  // only when it has the same parent; the control then takes its place beside it (and keeps it
  // when the edit moves or is resized).
  TCustomNumEdit *Associate() const { return FAssociate; }
  void SetAssociate(TCustomNumEdit *Value);
  // The step of one click (default 1).
  int Increment() const { return FIncrement; }
  void SetIncrement(int Value);
  // The side of the edit the buttons sit on (default udRight).
  TUDAlignButton AlignButton() const { return FAlignButton; }
  void SetAlignButton(TUDAlignButton Value);

  // Run after the bound edit has been stepped.
  std::function<void(TNumUpDown *Sender)> OnUpClick;
  std::function<void(TNumUpDown *Sender)> OnDownClick;

  // The bound edit's IncrementValue with +Increment (-Increment), then OnUpClick (OnDownClick).
  void UpClick();
  void DownClick();

  // The two button areas: the upper half (one pixel past the middle) and the lower half.
  QRect UpRect() const { return rUp; }
  QRect DownRect() const { return rDown; }
  bool UpPressed() const { return FUpDown; }
  bool DownPressed() const { return FDownDown; }

 protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;
  void focusOutEvent(QFocusEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  void UpdateRects();
  void Reposition();

  QPointer<TCustomNumEdit> FAssociate;
  // The same object as a plain QObject, for the event filter: an edit that is being destroyed
  // is no longer a TCustomNumEdit there, and QPointer<TCustomNumEdit> would cast it to one.
  QPointer<QObject> FWatched;
  int FIncrement = 1;
  bool FUpDown = false;    // the up button's state is "down"
  bool FDownDown = false;  // the down button's state is "down"
  QRect rUp;
  QRect rDown;
  TUDAlignButton FAlignButton = udRight;
};
