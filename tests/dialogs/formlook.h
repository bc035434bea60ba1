// The look of a form, checked by the form tests of this folder.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace dialogtest {

// Saves a picture of Form in the artefact folder and checks that nothing in it is cut or
// overlaps: every visible control lies inside its parent, no two visible siblings overlap, and
// buttons, labels and group boxes are at least as large as their texts need.
void CheckFormLook(QWidget &Form, const QString &Name);

// Runs Check in the light style and then in the dark one, with the picture-name suffix "" and
// "-dark"; the light style is active again afterwards.
void InBothStyles(const std::function<void(const QString &Suffix)> &Check);

// Checks the Alt+letter keys of the controls of Window that can be seen now: no two share a
// letter. Returns the texts (without their marks) of the controls that have one.
QStringList CheckMnemonicsSeen(QWidget &Window);

// Presses Alt with each letter that a control of the active Window shows, and checks that the key
// reaches that control alone: a button's letter reaches the button (which is not pressed here:
// the key is caught on its way, so that no dialog opens), a check box's or a choice's letter the
// box, a label's letter its field, which takes the focus. Returns the texts (without their
// marks) of the controls reached.
QStringList CheckLettersByKeys(QWidget &Window);

}  // namespace dialogtest
