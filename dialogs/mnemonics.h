// Keyboard mnemonics (Alt+letter) for the controls of a form whose texts carry none, so that
// the texts and their translations stay as they are and every language gets letters of its own.
// GUI thread only.
#pragma once

#include <QList>
#include <QString>

class QWidget;

// The mnemonic letter of a control's text ("&Start" gives 's'; "&&" is a literal ampersand);
// a null character when it has none.
QChar MnemonicOf(const QString &Text);
// Text as it reads without its mnemonic mark ("Shut&down" gives "Shutdown", "&&" gives "&").
QString WithoutMnemonic(const QString &Text);

// Gives each control of Controls, in this order, a mnemonic: the first letter or digit of its
// text that no other control of the list has taken, a word's first letter before any other.
// A control whose text has a mnemonic already keeps it, and its letter is taken. Buttons,
// group boxes and labels (which pass the mnemonic on to their buddy) are handled; a control
// whose every letter is taken stays without one.
void AssignMnemonics(const QList<QWidget *> &Controls);
