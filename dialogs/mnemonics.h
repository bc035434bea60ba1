// Keyboard mnemonics (Alt+letter) for the controls of a form whose texts carry none, so that
// the texts and their translations stay as they are and every language gets letters of its own.
// GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

// The mnemonic letter of a control's text ("&Start" gives 's'; "&&" is a literal ampersand);
// a null character when it has none.
QChar MnemonicOf(const QString &Text);
// Text as it reads without its mnemonic mark ("Shut&down" gives "Shutdown", "&&" gives "&").
QString WithoutMnemonic(const QString &Text);

// The text of a control that takes a mnemonic: a button, a group box, or a label with a buddy
// (the label passes the mnemonic on to it); empty for any other control.
QString MnemonicTextOf(const QWidget *Control);
// Text with a mnemonic: its own when it has one, else an "&" before the first letter or digit
// not in Taken (lower case), a word's first letter before any other; Text as it is when every
// letter is taken. Literal "&&" pairs are neither a mnemonic nor a letter to mark.
QString WithFreeMnemonic(const QString &Text, const QSet<QChar> &Taken);
// Gives Control (see MnemonicTextOf) a mnemonic by WithFreeMnemonic, for a form whose controls
// are not all seen at once, and for a control whose text changes while the form is open.
void AssignMnemonic(QWidget *Control, const QSet<QChar> &Taken);

// Gives each control of Controls, in this order, a mnemonic: the first letter or digit of its
// text that no other control of the list has taken, a word's first letter before any other.
// A control whose text has a mnemonic already keeps it, and its letter is taken. Buttons,
// group boxes and labels (which pass the mnemonic on to their buddy) are handled; a control
// whose every letter is taken stays without one.
void AssignMnemonics(const QList<QWidget *> &Controls);

// As AssignMnemonics, for a form with more controls than letters: a control left without a
// letter of its own then shares one, the letters shared least first, never a letter of the first
// KeepOwn controls, and a push button's letter only when the text has no other. Alt+letter moves
// the focus in turn among the controls that share a letter (pressing or ticking none of them);
// the first KeepOwn controls keep letters that act at once.
void AssignSharedMnemonics(const QList<QWidget *> &Controls, qsizetype KeepOwn);

// The mnemonic letters of the controls of Window that can be seen together with Widget: those
// on another page of a stacked widget or a tab are not.
QSet<QChar> LettersSeenWith(const QWidget *Window, const QWidget *Widget);
// Gives the controls of Window mnemonics: First in its order, then the rest of the window (the
// controls seen on every page before those of a page; labels of fields, buttons, radio buttons,
// check boxes; frames last), each a letter that no control seen with it has. A control of one
// page may share a letter with one of another page; a control whose every letter is taken stays
// without.
void AssignWindowMnemonics(QWidget *Window, const QList<QWidget *> &First);
// AssignWindowMnemonics for a dialog, its push buttons first: each button gets a letter of its
// own (which presses it) before the fields and boxes take theirs. Called again after texts
// changed (a dialog loaded for another use), it gives the new texts letters that are free.
void AssignDialogMnemonics(QWidget *Dialog);

// While it lives, every dialog of the application (a window that is a QDialog: the common
// dialogs, the programs' own, the message boxes) gets its letters by AssignDialogMnemonics each
// time it is shown, with the texts of that use. The programs' start-up makes one.
class TDialogLetters : public QObject {
 public:
  TDialogLetters();
  ~TDialogLetters() override;
  TDialogLetters(const TDialogLetters &) = delete;
  TDialogLetters &operator=(const TDialogLetters &) = delete;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
};
