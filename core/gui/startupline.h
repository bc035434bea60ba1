// The start-up line of a program: "NAME: window 0x... shown" (or "... in the background") on
// standard error once the main window is on the screen. Scripts and tests that start a program
// as a user does wait for it before they look at the window.
#pragma once

#include <QString>

class QWidget;

// Writes the line for Window once its first picture has been drawn and handed to the display
// (at the first turn of the event loop when Window is not visible).
void AnnounceStartup(QWidget *Window, const QString &Name);
