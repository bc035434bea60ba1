#include "program/gui/programstart.h"

#include "core/drives.h"
#include "core/gui/startupline.h"
#include "core/gui/styles.h"
#include "core/gui/termsignals.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/privatetemp.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "core/stoprequest.h"
#include "dialogs/mnemonics.h"
#include "dialogs/textviewer.h"
#include "platform/accounts.h"
#include "platform/appwindows.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/filestatus.h"
#include "platform/folders.h"
#include "program/gui/nodisplay.h"
#include "program/gui/settingsclaim.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <memory>
#include <optional>
#include <utility>

namespace {

// The program's icon from the desktop's icon theme; where no theme knows it (a prefix outside the
// desktop's data folders, a system without the hicolor theme, the build folder), the rendered
// icons of the tree the program runs from (<bin>/../share/icons/hicolor/SIZE/apps).
QIcon ProgramIcon(const QString &Name)
{
  QIcon icon = QIcon::fromTheme(Name);
  if (!icon.isNull())
    return icon;
  const QString sizes = SharedDataPath() + QStringLiteral("icons/hicolor/");
  for (const QString &size : platform::FolderNames(sizes, platform::lfFolders)) {
    const QString file = sizes + size + QStringLiteral("/apps/") + Name + QStringLiteral(".png");
    if (platform::Exists(file))
      icon.addFile(file);
  }
  return icon;
}

// The message hook of a program without a display: as the unattended one, and a question asked on
// purpose takes its Escape answer with a line that says it was not asked.
TMessageHook NoDisplayMessageHook(const TMessageLogWriter &LogLine)
{
  return [unattended = MakeUnattendedMessageHook(LogLine),
          LogLine](const TMessageRequest &Request) -> std::optional<TModalResult> {
    if (!Request.AskedOnPurpose)
      return unattended(Request);
    const QString line = NotAskedLine(UnattendedMessageLine(Request));
    if (LogLine)
      LogLine(line);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return Request.EscapeResult;
  };
}

// Rejects the modal dialogs that are open now (each one's exec returns as after Escape).
void RejectModalDialogs()
{
  // A dialog that refuses to go is not asked forever.
  for (int n = 0; n < 16; ++n) {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
      return;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

// Qt tells on standard error where it keeps its runtime files when no session set
// XDG_RUNTIME_DIR (a scheduler sets none), and what the offscreen platform cannot do with a
// window; a scheduler mails every line of standard error, so these warnings are dropped.
QtMessageHandler PreviousMessageHandler = nullptr;

void QuietPlatformWarnings()
{
  PreviousMessageHandler = qInstallMessageHandler(
      [](QtMsgType Type, const QMessageLogContext &Context, const QString &Text) {
        if (Type == QtWarningMsg &&
            (Text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
             Text.startsWith(QLatin1String("This plugin does not support "))))
          return;
        if (PreviousMessageHandler)
          PreviousMessageHandler(Type, Context, Text);
        else
          std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(Type, Context, Text)));
      });
}

// The exit code of every program after a termination signal (as a shell reports a program the
// signal ended): 128 + the signal's number, whatever stage the run had reached; else Code.
int ExitCodeAfterSignals(int Code)
{
  const int signal = StopSignal();
  return signal != 0 ? 128 + signal : Code;
}

// The notices about settings and task files that cannot be read (TUnicodeIniFile): those of the
// start-up wait until the window is shown, or go to the unattended run's log and standard error
// with its other messages; later ones are shown at once. A notice of another thread than the
// window's goes to the log (standard error) only.
class TFileNotices {
 public:
  TFileNotices()
  {
    FOld = TUnicodeIniFile::SetNoticeHandler([this](const QString &Text) {
      if (QThread::currentThread() != qApp->thread())
        qWarning().noquote() << Text;
      else if (FHeld)
        FPending << Text;
      else
        ErrorDialog(Text);
    });
  }
  ~TFileNotices() { TUnicodeIniFile::SetNoticeHandler(FOld); }
  TFileNotices(const TFileNotices &) = delete;
  TFileNotices &operator=(const TFileNotices &) = delete;

  // Tells the notices held so far; from now on each is told when it comes.
  void Release()
  {
    FHeld = false;
    const QStringList pending = std::exchange(FPending, {});
    for (const QString &text : pending)
      ErrorDialog(text);
  }

 private:
  TUnicodeIniFile::TNoticeHandler FOld;
  QStringList FPending;
  bool FHeld = true;
};

// Ends the event loop once Form has closed (or is gone), looking again every 50 ms from now on:
// after a termination signal the program ends even where the quit on the last closed window did
// not happen (Qt refuses that quit while another window is still up, e.g. a message box of a run
// that was ending, and nothing asks again). A window that stays open (a run that finishes its
// step first) ends the loop when it closes.
void EndLoopOnceClosed(const QPointer<QWidget> &Form)
{
  static QPointer<QTimer> watch;
  if (watch || !QCoreApplication::instance())
    return;
  watch = new QTimer(QCoreApplication::instance());
  QObject::connect(watch, &QTimer::timeout, [Form] {
    if (!Form || !Form->isVisible())
      QCoreApplication::exit(0);
  });
  watch->start(50);
}

// Tells the user of Window the warning Text where they look: a message over the window once it
// is up; in the log of a run without a window or unattended (nobody answers a message there).
void SayInWindow(const TProgramWindow &Window, const QString &Text)
{
  if (NoDisplay() || Window.Unattended || Window.RunUnattended) {
    if (Window.LogLine)
      Window.LogLine(Text);
    return;
  }
  QTimer::singleShot(0, Window.Form.get(), [Text] { MessageDialog(Text, mdtWarning); });
}

}  // namespace

void EndModalDialogs()
{
  // A hook that answers without waiting (an unattended run's, which logs the message) keeps
  // answering; every other message takes its Escape answer.
  TMessageHook previous = SetMessageHook({});
  SetMessageHook([previous](const TMessageRequest &Request) -> std::optional<TModalResult> {
    if (previous && !Request.AskedOnPurpose)
      if (const std::optional<TModalResult> answer = previous(Request))
        return answer;
    return Request.EscapeResult;
  });
  RejectModalDialogs();
  static QPointer<QTimer> sweeper;
  if (sweeper || !QCoreApplication::instance())
    return;
  sweeper = new QTimer(QCoreApplication::instance());
  QObject::connect(sweeper, &QTimer::timeout, [] { RejectModalDialogs(); });
  sweeper->start(50);
}

TProgramStart PrepareProgramStart(const TProgramDescription &Description,
                                  const QString &ConfigFolder, bool Make)
{
  TProgramStart start;
  start.ConfigFolder = ConfigFolder;
  GetQuilloryUserFolders(start.AppPath, start.UserPath);
  start.SettingsFolder =
      Description.SettingsFolderRule == sfQuilloryIniPath
          ? QuilloryIniPathSettingsFolder(start.AppPath, PrgPath, IsUsbDrive(PrgPath), Make)
          : ConfigFolderSettingsFolder(ConfigFolder, start.AppPath, Make);
  start.IniName = start.SettingsFolder + Description.SettingsFileName;
  start.Params = CommandLineParams();
  return start;
}

namespace {

// The window's part of the start-up: shown, its start-up work, the start-up line and the event
// loop; the loop's exit code.
int RunWindow(const TProgramDescription &Description, TProgramWindow &Window,
              TFileNotices &Notices)
{
  QWidget *form = Window.Form.get();
  if (Window.Show)
    form->show();
  if (Window.Started) {
    std::optional<TScopedMessageHook> unattended;
    if (Window.Unattended && !NoDisplay())
      unattended.emplace(MakeUnattendedMessageHook(Window.LogLine));
    Notices.Release();
    Window.Started();
  } else {
    Notices.Release();
  }
  if (Window.Show) {
    form->raise();
    form->activateWindow();
  }
  // Scripts and tests wait for the start-up line before they look for the window; nobody else
  // wants it (a scheduler mails every line of standard error).
  if (qEnvironmentVariableIsSet("QY_ANNOUNCE_STARTUP"))
    AnnounceStartup(form, Description.DesktopName);
  // A signal that came while the window was made and filled ends the program here.
  return ExecUnlessTerminated();
}

}  // namespace

int StartProgram(const TProgramDescription &Description, const TProgramFactory &Factory)
{
  QApplication::setApplicationName(Description.Name);
  QApplication::setDesktopFileName(Description.DesktopName);
  QApplication::setWindowIcon(ProgramIcon(Description.DesktopName));
  RemoveStalePrivateTempDirs();

  const QString configFolder = StartupLanguage(Description.ExtraTextDomains);
  if (Description.DisplayName)
    QApplication::setApplicationDisplayName(Description.DisplayName());
  if (Description.AfterLanguage)
    Description.AfterLanguage();
  // Root in another account's home makes nothing there before the claim refuses or hands over.
  const bool make = !platform::HomeOfOtherAccount();
  const TProgramStart start = PrepareProgramStart(Description, configFolder, make);
  if (Description.LoadQuilloryViewSettings)
    InitQySettings(configFolder);
  InitDialogs();
  // Every dialog gets its Alt+letter keys by one rule.
  TDialogLetters letters;
  // The log viewer prints with Quillory's printer settings and keeps its view in Quillory's file.
  QySettings.PrinterSettings =
      LoadPrinterSettings(QuilloryIniFile(configFolder), QStringLiteral("Printer"));

  // The claim comes before anything of the program's settings is read or written: a second
  // start that hands over makes no window, and reads nothing the open window keeps.
  const TSettingsUse use = Description.SettingsUse ? Description.SettingsUse(start) : TSettingsUse();
  const QString settingsFile = use.File.isEmpty() ? start.IniName : use.File;
  // A start that runs its work without the window: its messages go to standard error and its
  // log, nobody answers a box.
  const bool unattended =
      Description.RunsWithoutWindow && Description.RunsWithoutWindow(start.Params);
  // A line about the claim, on standard error (a scheduler mails it).
  const auto sayLine = [&Description](const QString &Line) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(Description.DesktopName),
                 Line.toLocal8Bit().constData());
    std::fflush(stderr);
  };
  // A run beside the window writes its log and files as well: as root, never into another
  // account's folders.
  if (const QString refusal = RootRefusal(Description.Name, settingsFile);
      use.RunsBeside && !refusal.isEmpty()) {
    sayLine(refusal);
    return 1;
  }
  std::unique_ptr<TSettingsClaim> claim;
  QString claimWarning;
  if (!use.RunsBeside) {
    QString message;
    int handedExitCode = 0;
    bool unseen = false;
    const TClaimResult result =
        ClaimSettingsFile(Description.Name, settingsFile, start.Params, nullptr, {}, claim,
                          message, TSettingsClaim::DefaultWaitMs, &handedExitCode, sayLine, &unseen);
    // A start that runs without the claim says so before it runs, and in the window once it is up.
    if (result == csClaimed && !message.isEmpty()) {
      sayLine(message);
      claimWarning = message;
    }
    if (result != csClaimed) {
      // What was asked was not done: one line says why (a scheduler mails it), and a user who
      // started the program from the desktop learns it in a box where the open window does not
      // answer, or answers where nobody sees it (it runs without a display).
      if (result != csRaised) {
        sayLine(message);
        if ((result == csOpenElsewhere || unseen) && !NobodySees() && !unattended)
          ErrorDialog(message);
      }
      return result == csRaised ? handedExitCode : 1;
    }
  }
  if (Description.TakeOverSettings && make)
    TakeOverSettingsFile(start.IniName, start.AppPath);

  TFileNotices notices;
  TProgramWindow window = Factory(start);
  QWidget *form = window.Form.get();
  if (!form) {
    notices.Release();
    return window.ExitCode;
  }
  // From now on the window answers a later start.
  if (claim)
    claim->Listen(HandOverAnswer(Description.Name, form, window.HandOver), NobodySees());
  if (!claimWarning.isEmpty())
    SayInWindow(window, claimWarning);
  SetMainForm(form);
  SetDarkStyleName(Description.DarkStyleName);
  if (window.DarkMode)
    ApplyDarkMode(true);
  else if (window.FollowSystemColours && window.FollowSystemColours())
    ApplySystemColorMode();
  // The action runs on the GUI thread; by default the window closes as after a user's close, so
  // the settings are saved.
  // The modal dialogs end first, so that the action is not held up behind one of them.
  QPointer<QWidget> guarded(form);
  OnTerminationSignals(form,
                       [guarded, terminate = window.Terminate, inLoop = !window.RunUnattended] {
                         EndModalDialogs();
                         if (terminate)
                           terminate();
                         else if (guarded)
                           guarded->close();
                         // The unattended work ends by itself when it sees the stop request.
                         if (inLoop)
                           EndLoopOnceClosed(guarded);
                       });
  // Without a display nobody sees a message or answers a question.
  std::optional<TScopedMessageHook> noDisplay;
  if (NoDisplay())
    noDisplay.emplace(NoDisplayMessageHook(window.LogLine));
  int code = 0;
  if (window.RunUnattended) {
    {
      std::optional<TScopedMessageHook> unattended;
      if (!NoDisplay())
        unattended.emplace(MakeUnattendedMessageHook(window.LogLine));
      notices.Release();
      code = window.RunUnattended();
    }
  } else {
    code = RunWindow(Description, window, notices);
  }
  code = ExitCodeAfterSignals(code);
  if (window.CleanUp)
    window.CleanUp();
  SetMainForm(nullptr);
  window.Form.reset();
  return code;
}

int RunProgram(int &Argc, char **Argv, const TProgramDescription &Description,
               const TProgramFactory &Factory)
{
  QStringList params;
  for (int i = 1; i < Argc; ++i)
    params << platform::NameFromNative(Argv[i]);  // paths keep the bytes that are not UTF-8
  // The program's command line is these, as the program was given them (never the arguments
  // Qt decodes, which turn a byte that is not UTF-8 into another character).
  SetCommandLineParams(params);
  QuietPlatformWarnings();
  QString unreachable;
  QByteArray platformList;
  bool silent = false;
  // The X display check's connection stays until Qt's own is up (a server without other
  // clients would reset in between and turn Qt's away).
  platform::DisplayHold xHold;
  switch (ChoosePlatform(Description.RunsWithoutWindow, params, &unreachable, &platformList,
                         &silent, &xHold)) {
    case pcAsIs:
      // Only what can start: Qt aborts when none of the platforms it tries does.
      qputenv("QT_QPA_PLATFORM", platformList);
      break;
    case pcOffscreen:
      qputenv("QT_QPA_PLATFORM", "offscreen");
      // A display that cannot be reached is not tried again (the offscreen platform would, and
      // say so on standard error).
      qunsetenv("DISPLAY");
      qunsetenv("WAYLAND_DISPLAY");
      SetNoDisplay(true);
      break;
    case pcNoDisplay: {
      // The line in the user's language, without any window.
      QCoreApplication app(Argc, Argv);
      QCoreApplication::setApplicationName(Description.Name);
      StartupLanguage(Description.ExtraTextDomains);
      std::fprintf(stderr, "%s\n",
                   NoDisplayMessage(Description.DesktopName, Description.WithoutWindowHint,
                                    unreachable, silent)
                       .toLocal8Bit()
                       .constData());
      return NoDisplayExitCode;
    }
  }
  // Root with another account's HOME (sudo that keeps it): the window system's start, the font
  // cache and Qt would make their files in that account's cache and runtime folders, owned by
  // root. Such a start only hands over to the account's window or refuses (the settings claim),
  // so root's own folders serve it.
  if (platform::HomeOfOtherAccount()) {
    const QString rootHome = platform::AccountHomeFolder();
    qputenv("XDG_CACHE_HOME", platform::NativeFileName(rootHome + QStringLiteral("/.cache")));
    if (platform::RuntimeFolder().isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder Qt makes one in the temporary folder.
    platform::FileStatus temp;
    if (platform::StatusOf(platform::TempFolder(), temp) && temp.Owner != 0)
      qunsetenv("TMPDIR");
  }
  // The window system's start reads the runtime folder as text (and makes what it names).
  auto runtime = std::make_unique<platform::FolderVariableAsText>("XDG_RUNTIME_DIR");
  QApplication app(Argc, Argv);
  xHold.Release();
  runtime.reset();
  return StartProgram(Description, Factory);
}
