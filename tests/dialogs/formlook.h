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

}  // namespace dialogtest
