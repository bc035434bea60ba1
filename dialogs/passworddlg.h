// Password dialogs and the strength rating:
//
//   TPasswordDialog  asks for an existing password (of an encrypted file, of an account), with an
//                    optional "Skip" button and an optional choice of the AES key mode
//   TNewPwdDialog    asks for a new password, optionally twice, with a minimum length and a
//                    coloured quality bar
//   AnalysePassword, PasswordQuality   the rating behind the bar
//
// The wrapper routines create the form, run it and free it. The forms with a QString password
// hand back the text as typed (account passwords); those with a QByteArray give the password as
// the encryption takes it: Windows-1252 bytes (StringToAnsi; a character the code page lacks
// becomes "?"). A password field shows its text only while the new-password dialog's show
// button is down, the forms forget the text when they close, and nothing here logs a password.
// GUI thread only.
#pragma once

#include "dialogs/msgdialog.h"

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class QToolButton;

// ---- Rating ---------------------------------------------------------------------------------

// What AnalysePassword finds in a password (blanks removed).
struct TPasswordAnalysis {
  int32_t Length = 0;        // characters without blanks
  int32_t Upper = 0;         // "A".."Z"
  int32_t Lower = 0;         // "a".."z"
  int32_t Digits = 0;        // "0".."9"
  int32_t Symbols = 0;       // every other character, accented letters included
  int32_t Middle = 0;        // digits and symbols that are neither first nor last
  int32_t Requirements = 0;  // of: length > 7, an upper, a lower, a digit, a symbol
  int32_t LettersOnly = 0;   // the length when there are only letters
  int32_t DigitsOnly = 0;    // the length when there are only digits
  int32_t Unique = 0;        // length minus repeats, as of the last repeated character
  int32_t Repeats = 0;       // positions whose character occurs elsewhere too
  double RepeatIncrement = 0;
  int32_t ConsecutiveUpper = 0;  // positions of the same class as the one before
  int32_t ConsecutiveLower = 0;
  int32_t ConsecutiveDigits = 0;
  int32_t ConsecutiveSymbols = 0;
  int32_t ConsecutiveTotal = 0;
  int32_t SequentialLetters = 0;  // triples such as "abc" or "cba" found
  int32_t SequentialDigits = 0;   // "123", "321", ...
  int32_t SequentialSymbols = 0;  // consecutive characters of "!@#$%^&+-/*=?()[]{}~"
  int32_t SequentialTotal = 0;

  bool operator==(const TPasswordAnalysis &) const = default;
};

TPasswordAnalysis AnalysePassword(const QString &Pwd);
// The quality of a password, 0..99: 0 for an empty text and for runs such as "abcdefgh".
int PasswordQuality(const QString &Pwd);

// ---- Asking for a password ------------------------------------------------------------------

// Key modes of the AES encryption that the password dialog offers.
inline constexpr int EncModeAuto = 0;  // chosen from the password's length
inline constexpr int EncMode128 = 1;
inline constexpr int EncMode256 = 3;

class TPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TPasswordDialog(QWidget *Parent = nullptr);

  // Escape and the close box: cancel.
  void reject() override;

  // Asks for a password at APos with the caption Title and the prompt Prompt (lines separated
  // by CR LF; the form widens to its widest line). "Skip" (result mrYes) is shown only with
  // Skip, the key-mode group only with Enc, preset from EncMode (1 "128 bit", 3 "256 bit",
  // anything else "Automatic"). On OK Pwd receives the text and, with Enc, EncMode the chosen
  // mode (0, 1 or 3); on any other result both stay. Returns mrOk, mrCancel or mrYes.
  int Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip, bool Enc,
              QString &Pwd, int &EncMode);
  // The same without the key-mode group (EncMode is not written); on OK Pwd receives the text
  // in Windows-1252.
  int Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
              QByteArray &Pwd, int &EncMode);
  // The same without the skip button.
  int Execute(QPoint APos, const QString &Title, const QString &Prompt, QByteArray &Pwd);
  // The same at the centre of the main form.
  int Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd);

  QWidget *pnTop;
  QLabel *lblPrompt;
  QWidget *pnInput;
  QLabel *Label1;
  QLineEdit *edtPwd;
  QToolButton *bbPaste;
  QGroupBox *gbEncrypt;
  QRadioButton *rbEncAuto;
  QRadioButton *rbEnc128;
  QRadioButton *rbEnc256;
  QWidget *pnBottom;
  QPushButton *btnSkip;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  // Design measures in pixels at 96 pixels per inch.
  static constexpr int DesignClientWidth = 526;
  static constexpr int InputHeight = 55;
  static constexpr int EncryptHeight = 54;
  static constexpr int BottomHeight = 41;
  static constexpr int PromptLeft = 10;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  void bbPasteClick();
  void SizePrompt(const QString &Prompt);

  // The height of gbEncrypt as designed.
  int FEncryptHeight;
};

// TPasswordDialog::Execute on a form made for this call; returns its result.
int ExecutePasswordDialog(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                          bool Enc, QString &Pwd, int &EncMode);
// ExecutePasswordDialog without the key-mode group; on OK Pwd receives the text in
// Windows-1252.
int PasswordDialogAnsi(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                       QByteArray &Pwd, int &EncMode);
// PasswordDialogAnsi at the centre of the main form: the password of an encrypted file.
int InputPassword(const QString &Title, const QString &Prompt, bool Skip, QByteArray &Pwd);
// ExecutePasswordDialog at Pos without skip button and key-mode group: true on OK, with the
// entry in Password (the password of an account).
bool InputPasswordAt(QPoint Pos, const QString &Title, const QString &Prompt, QString &Password);

// ---- Asking for a new password --------------------------------------------------------------

// The bar that shows the quality of the typed password.
class TQualityBar : public QWidget {
  Q_OBJECT

 public:
  explicit TQualityBar(QWidget *Parent = nullptr);

  int Percent() const { return FPercent; }
  void SetPercent(int Value);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  int FPercent = 0;
};

class TNewPwdDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TNewPwdDialog(QWidget *Parent = nullptr);

  // Escape and the close box: cancel.
  void reject() override;

  // Asks for a new password at APos with the caption Title. With Show the fields start with Pwd
  // and the show button is offered; without, they start empty. With Confirm the password is
  // typed twice. OK closes only when the fields agree (with Confirm) and the password is empty
  // or at least MinLen characters long; otherwise a message names the fault and the dialog
  // stays. True on OK, and Pwd receives the password.
  bool Execute(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show,
               int MinLen);
  // The same starting with empty fields, for a password of encryption: OK also stays in the
  // dialog, with a message that names them, while the password holds characters that
  // Windows-1252 lacks (UnusablePasswordCharsMessage). On OK Pwd receives the password in
  // Windows-1252.
  bool Execute(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm, bool Show,
               int MinLen);
  // The two forms at the centre of the main form.
  bool Execute(const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen);
  bool Execute(const QString &Title, QByteArray &Pwd, bool Confirm, bool Show, int MinLen);

  // Shows the quality of Text in the bar: PasswordQuality, or 0 while Text is shorter than the
  // minimum length.
  void ShowQuality(const QString &Text);
  // Paints the quality bar into Rect: a gradient from Color1 over Color2 to Color3 of which
  // Percent % stay visible, the rest in BackColor, a frame in FrameColor and the percentage in
  // the middle.
  static void DrawQualityBar(QPainter &Canvas, const QColor &BackColor, const QColor &Color1,
                             const QColor &Color2, const QColor &Color3, const QRect &Rect,
                             int Percent, const QColor &FrameColor = Qt::black,
                             const QColor &TextColor = Qt::black);

  QWidget *paPwd;
  QLabel *lbPwd;
  QLineEdit *edtPwd;
  QToolButton *btnShow;
  QWidget *paConfirm;
  QLabel *lbRepPwd;
  QLineEdit *edtRepPwd;
  QWidget *paBottom;
  QLabel *Label1;
  TQualityBar *imgBar;
  QPushButton *OKBtn;
  QPushButton *CancelBtn;

  // Design measures in pixels at 96 pixels per inch.
  static constexpr int DesignClientWidth = 486;
  static constexpr int PwdHeight = 51;
  static constexpr int ConfirmHeight = 44;
  static constexpr int BottomHeight = 46;

 protected:
  void done(int Result) override;
  void showEvent(QShowEvent *Event) override;

 private:
  // Whether OK may close the dialog; shows the message that says why not.
  bool FormCloseQuery();
  void edtPwdExit();
  void btnShowClick();

  bool FConf = false;
  int FMinLen = 0;
  // The password is for encryption (the Windows-1252 forms): characters the code page lacks
  // are refused.
  bool FAnsi = false;
  // The height of paConfirm as designed.
  int FConfirmHeight;
};

// TNewPwdDialog::Execute (the form with Windows-1252 result) on a form made for this call.
bool ExecuteNewPwdDialog(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm,
                         bool Show, int MinLen);
// The same without confirmation field and show button, with a minimum length of 8.
bool ExecuteNewPwdDialog(QPoint APos, const QString &Title, QByteArray &Pwd);
// At the centre of the main form, without confirmation field and show button, with a minimum
// length of 8, giving the text as typed (the password of an account).
bool ExecuteNewPwdDialog(const QString &Title, QString &Password);
