// Saving a program's settings as its window closes, the same in every program: a failed save
// never loses what the user did. The failure is shown with the file and the system's reason
// (a full disk, a folder at the settings file's name), and the user chooses Retry (the window
// closes again, which writes the settings again), Close without saving (the window closes and
// what was not saved is lost: a settings file that can never be written does not keep the window
// forever) or Cancel (the window stays open, so that the user can make room and close again, or
// copy what they need).
#pragma once

#include "program/prompts.h"

#include <functional>

class QObject;

// Called from Window's close event: runs Save, which writes the settings and raises EWriteError
// when it cannot. True when they were written (the window closes). False when they were not:
// the window must stay open (the close event is ignored), and the question is asked as soon as
// the close event is over (a window opened inside it would not be drawn); Retry then calls
// CloseAgain, and so does Close without saving, after which every call for Window returns true
// without saving. After a termination signal nobody is asked: the failure goes to standard error
// and the result is true, as the program ends anyway.
bool SaveSettingsOnClose(TPrompts &Prompts, QObject *Window, const std::function<void()> &Save,
                         const std::function<void()> &CloseAgain);
