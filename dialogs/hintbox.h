// F11 in the dialogs: the focused control's hint in the self-closing hint box (the message
// dialog's mdtCustom form). A control's hint is its tool tip; a hint of the form
// "caption|text" gives the hint box that caption.
#pragma once

#include <QString>

class QWidget;

// The hint of Control: its tool tip, or, when it has none, the tool tip of the nearest parent
// below Form that has one (the focus of a compound control such as an editable combo box sits in
// an inner widget). Empty when none is found.
QString ControlHint(const QWidget *Control, const QWidget *Form = nullptr);

// Shows the hint of the control focused in Form's window in the hint box. False (and nothing
// shown) when no control has the focus or its hint is empty.
bool ShowFocusedControlHint(const QWidget *Form);

// Makes F11 show the focused control's hint while Form's window is active.
void InstallHintKey(QWidget *Form);
