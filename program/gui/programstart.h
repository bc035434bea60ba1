// The start-up of every program as one call: a main.cpp describes its program
// (TProgramDescription), makes its main window in a factory and hands both to RunProgram.
//
// The sequence, in this order: application name, desktop name and icon; stale private temporary
// folders removed; the language (StartupLanguage) and the display name; Quillory's folders; the
// settings folder by the program's rule and the settings file; Quillory's view settings (when
// asked for); InitDialogs; the claim on the settings file the start works on (a second start on
// it hands its command line to the first window, which does what it asks or says why not, and
// ends before it reads or writes anything of the settings); the settings file's take-over from
// the older places; the program's main window (the factory, given a TProgramStart), which then
// answers later starts; SetMainForm; the dark style and the colour mode; the termination
// signals; the window shown; the program's start-up work (unattended when asked for); the
// start-up line (AnnounceStartup); the event loop unless a signal came first
// (ExecUnlessTerminated); the program's clean-up.
#pragma once

#include "dialogs/msgdialog.h"
#include "program/gui/settingsclaim.h"
#include "program/settingsfolder.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

struct TProgramStart;

// The settings file a start works on, and how it shares it with an open window.
struct TSettingsUse {
  QString File;  // empty: the start's IniName
  // One window has the file open at a time: a second start on it hands its command line to that
  // window and ends (settingsclaim.h); when the window does not do what it asks, the second
  // start says why in one line on standard error and ends with 1... unless the start is an
  // unattended run that writes no settings: it runs beside.
  bool RunsBeside = false;
};

// What the start-up needs to know of a program.
struct TProgramDescription {
  QString Name;         // "Mendral": the application name
  QString DesktopName;  // "mendral": desktop entry, icon and start-up line
  // The application display name, asked once the language is set (Qt appends it to every window
  // title); empty function or text: none.
  std::function<QString()> DisplayName;
  // Runs once the language is set, before the folders (the program's version data).
  std::function<void()> AfterLanguage;
  QStringList ExtraTextDomains;  // text domains beside the standard ones (StartupLanguage)
  TSettingsFolderRule SettingsFolderRule = sfQuilloryIniPath;
  QString SettingsFileName;               // "Mendral.ini"
  bool TakeOverSettings = true;           // take the file over from the older places (see below)
  bool LoadQuilloryViewSettings = false;  // InitQySettings: Quillory's view settings
  QString DarkStyleName = QStringLiteral("Windows10 Dark");
  // Whether a start with these command-line parameters runs without a window (an unattended
  // run): where no display is set it then runs on the offscreen platform. Empty: every start
  // needs the window, and without a display it ends at once with one line and the exit code 2.
  std::function<bool(const QStringList &Params)> RunsWithoutWindow;
  // How to run the program's work without a window, named in that line ("trovik GROUP /force").
  QString WithoutWindowHint;
  // The settings file a start works on (an option may name another) and whether it runs beside
  // a window on it; asked before anything of the settings is read or written, and before the
  // window is made. Empty function: the start's IniName, one window at a time.
  std::function<TSettingsUse(const TProgramStart &Start)> SettingsUse;
};

// What the factory gets: the folders and names the start-up found.
struct TProgramStart {
  QString ConfigFolder;    // the configuration folder of the start-up (StartupLanguage)
  QString AppPath;         // Quillory's application-data folder with "/", or empty
  QString UserPath;        // the user's documents folder with "/", or empty
  QString SettingsFolder;  // with "/"
  QString IniName;         // SettingsFolder + SettingsFileName
  QStringList Params;      // the command-line parameters (CommandLineParams)
};

// The program's main window and how the start-up treats it.
struct TProgramWindow {
  // The window; none ends the program at once with ExitCode (a factory that found it cannot
  // start, after it told the user why).
  std::unique_ptr<QWidget> Form;
  int ExitCode = 1;
  // Dark colours (a command-line option); else FollowSystemColours, asked after the window was
  // made, follows the system's colour mode.
  bool DarkMode = false;
  std::function<bool()> FollowSystemColours;
  // Whether the start-up shows the window (raised and activated after Started); a program that
  // may start in the background shows it itself.
  bool Show = true;
  // Runs after the window was shown, before the start-up line (the program's start-up work).
  std::function<void()> Started;
  // Started runs unattended: its messages go to LogLine and standard error instead of waiting.
  bool Unattended = false;
  TMessageLogWriter LogLine;
  // The action of SIGTERM, SIGINT and SIGHUP (empty: the window is closed).
  std::function<void()> Terminate;
  // Runs after the event loop, before the window is freed.
  std::function<void()> CleanUp;
  // What the window does with the command line of a second start on its settings file
  // (TSettingsUse; its parameters and the folder it was started in): as a start with it would,
  // or why it cannot. Empty: the window just comes forward.
  THandOver HandOver;
  // The unattended start-up work, in place of Started and the event loop (the window is not
  // shown): its messages go to LogLine and standard error, and what it returns is the
  // program's exit code.
  std::function<int()> RunUnattended;
};

using TProgramFactory = std::function<TProgramWindow(const TProgramStart &Start)>;

// The folders and settings file of Description, found as the start-up finds them (after the
// language was set): the settings folder made. Without Make nothing is made (a start as root in
// another account's home, which only hands over to that account's window or refuses). The
// settings file is taken over from the older places (TakeOverSettingsFile) only once the start
// holds its claim.
TProgramStart PrepareProgramStart(const TProgramDescription &Description,
                                  const QString &ConfigFolder, bool Make = true);

// Ends every modal dialog now and every one that opens later (as Escape would), and answers the
// messages of the message dialog without waiting: after a termination signal nothing waits for
// an answer while the program ends.
void EndModalDialogs();

// The whole start-up on the running QApplication, up to the end of the event loop; the exit
// code: after a termination signal 128 + its number (143 after SIGTERM), in every program and at
// every stage of its run. The window is freed before the return.
int StartProgram(const TProgramDescription &Description, const TProgramFactory &Factory);

// The exit code of a start that needs the window where there is no display.
inline constexpr int NoDisplayExitCode = 2;

// Makes the QApplication and runs StartProgram: what a main() returns. The platform is chosen
// first (ChoosePlatform, program/gui/nodisplay.h): a start without a window where no display is
// runs offscreen; one that needs the window writes NoDisplayMessage and returns
// NoDisplayExitCode without making the application. The X display check's connection is held
// until the application's own is up: a server without other clients does not reset in between.
int RunProgram(int &Argc, char **Argv, const TProgramDescription &Description,
               const TProgramFactory &Factory);
