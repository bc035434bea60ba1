#include "program/gui/programstart.h"
#include "program/gui/settingsclaim.h"

#include "core/inifile.h"
#include "core/qysettings.h"
#include "core/startup.h"
#include "core/stoprequest.h"
#include "platform/registry.h"
#include "support/testutil.h"
#include "support/tools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

namespace {

// Standard error goes to a file while the object lives, so a test can watch for a line.
class TStderrToFile {
 public:
  TStderrToFile() : FName(FDir.filePath(QStringLiteral("stderr")))
  {
    std::fflush(stderr);
    FSaved = dup(2);
    const int fd = open(QFile::encodeName(FName).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~TStderrToFile()
  {
    std::fflush(stderr);
    dup2(FSaved, 2);
    close(FSaved);
  }
  QString Text() const
  {
    std::fflush(stderr);
    QFile file(FName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  QTemporaryDir FDir;
  QString FName;
  int FSaved = -1;
};

// Ends the event loop once standard error holds Line.
void QuitWhenWritten(QObject *Context, const TStderrToFile &Err, const QString &Line)
{
  auto *timer = new QTimer(Context);
  QObject::connect(timer, &QTimer::timeout, [&Err, Line] {
    if (Err.Text().contains(Line))
      QCoreApplication::quit();
  });
  timer->start(10);
}

// A program whose settings live in Quillory's configuration folder, with nothing to take over.
TProgramDescription BackgroundProgram()
{
  TProgramDescription description;
  description.Name = QStringLiteral("Backprog");
  description.DesktopName = QStringLiteral("backprog");
  description.SettingsFolderRule = sfConfigFolder;
  description.SettingsFileName = QStringLiteral("Backprog.ini");
  description.TakeOverSettings = false;
  return description;
}

}  // namespace

TEST(ProgramStart, RunsTheSequenceWithAFakeForm)
{
  TempHome home;
  const QString app = home.ConfigHome() + QStringLiteral("/Quillory6/");
  // Quillory's configuration folder apart from its application data: the settings go there,
  // taken over from the older version's folder.
  const QString config = home.Path() + QStringLiteral("/qycfg/");
  ASSERT_EQ(platform::RegWriteString(platform::RegRoot::CurrentUser,
                                     QStringLiteral("Software\\Quillory6"),
                                     QStringLiteral("IniPath"), config),
            0u);
  WriteFileBytes(home.ConfigHome() + QStringLiteral("/Quillory5/Fakeprog.ini"), "older");
  // Quillory's printer settings, for the log viewer of every program
  const QString printer = QStringLiteral("[Printer]\r\nTopMargin=111\r\nFontName=Mono\r\n\r\n");
  WriteFileBytes(
      config + QStringLiteral("Quillory.ini"),
      QByteArray("\xFF\xFE") +
          QByteArray(reinterpret_cast<const char *>(printer.utf16()), printer.size() * 2));
  const QStringList savedParams = CommandLineParams();
  SetCommandLineParams({QStringLiteral("-dark"), QStringLiteral("file.txt")});

  TProgramDescription description;
  description.Name = QStringLiteral("Fakeprog");
  description.DesktopName = QStringLiteral("fakeprog");
  description.DisplayName = [] { return QStringLiteral("Fake program"); };
  description.SettingsFolderRule = sfQuilloryIniPath;
  description.SettingsFileName = QStringLiteral("Fakeprog.ini");

  TProgramStart seen;
  QStringList steps;
  QPointer<QWidget> made;
  int code = -1;
  const ScopedEnv announce("QY_ANNOUNCE_STARTUP", "1");
  {
    TStderrToFile err;
    code = StartProgram(description, [&](const TProgramStart &Start) {
      seen = Start;
      steps << QStringLiteral("factory");
      EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Fakeprog"));
      EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Fake program"));
      // The settings file was taken over before the window is made, once the start held the
      // claim on it: a second start hands over before anything of the settings is read.
      EXPECT_EQ(ReadWholeFile(Start.IniName), "older");
      EXPECT_TRUE(TSettingsClaim::HeldBy(Start.IniName, ::geteuid()));
      EXPECT_EQ(QySettings.PrinterSettings.FontName, QStringLiteral("Mono"));
      EXPECT_EQ(QySettings.PrinterSettings.Margins, (TPrinterMargins{200, 111, 100, 150}));
      TProgramWindow window;
      window.Form = std::make_unique<QWidget>();
      made = window.Form.get();
      window.Started = [&] {
        steps << QStringLiteral("started");
        EXPECT_TRUE(made->isVisible());
        QuitWhenWritten(made, err, QStringLiteral("fakeprog: window 0x"));
      };
      window.CleanUp = [&] {
        steps << QStringLiteral("cleanup");
        EXPECT_TRUE(made);  // before the window is freed
      };
      return window;
    });
    EXPECT_TRUE(err.Text().contains(
        QRegularExpression(QStringLiteral("fakeprog: window 0x[0-9a-f]+ shown\n"))))
        << err.Text().toStdString();
  }
  SetCommandLineParams(savedParams);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(steps, (QStringList{QStringLiteral("factory"), QStringLiteral("started"),
                                QStringLiteral("cleanup")}));
  EXPECT_FALSE(made);  // freed
  EXPECT_EQ(seen.AppPath, app);
  EXPECT_EQ(seen.ConfigFolder, config);
  EXPECT_EQ(seen.SettingsFolder, config);
  EXPECT_EQ(seen.IniName, config + QStringLiteral("Fakeprog.ini"));
  EXPECT_EQ(seen.Params, (QStringList{QStringLiteral("-dark"), QStringLiteral("file.txt")}));
}

// A start whose claim on its settings file cannot be kept (another account made the account's
// folder of the temporary area first, the home the account database names is missing, the
// settings lie in a folder others may write, no runtime folder) says so in the window as well
// as on standard error: a start from the menu shows no standard error. Unattended, the line
// goes to the program's log.
TEST(ProgramStart, AClaimThatCannotBeKeptIsSaidInTheWindow)
{
  TTestAccount account;
  QY_MAKE_TEST_ACCOUNT(account, "qystart");
  const uid_t uid = account.Uid();
  const QString temp = QStringLiteral("/tmp/qy-settings-%1").arg(uid);
  QDir(temp).removeRecursively();
  ASSERT_EQ(::mkdir(QFile::encodeName(temp).constData(), 0700), 0);  // root's
  TempHome home;
  const QString shared = home.Path() + QStringLiteral("/shared");
  ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  ASSERT_TRUE(
      RunProgram(FindTool(QStringLiteral("chown")),
                 {QStringLiteral("-R"), account.Name(), home.Path() + QStringLiteral("/.config")})
          .Ok());
  ASSERT_EQ(::chown(QFile::encodeName(home.Path()).constData(), uid, uid_t(-1)), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(home.Path()).constData(), 0755), 0);
  const ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray());
  const QString ini = shared + QStringLiteral("/Backprog.ini");
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "a window");
    QStringList messages, log;
    QString err;
    {
      const TScopedMessageHook hook(
          [&](const TMessageRequest &Request) -> std::optional<TModalResult> {
            messages << Request.Text;
            return mrOk;
          });
      TStderrToFile errors;
      int code = -1;
      {
        TAsAccount as(uid);
        ASSERT_TRUE(as.Switched());
        TProgramDescription description = BackgroundProgram();
        description.SettingsUse = [&ini](const TProgramStart &) { return TSettingsUse{ini}; };
        code = StartProgram(description, [&](const TProgramStart &) {
          TProgramWindow window;
          window.Form = std::make_unique<QWidget>();
          QWidget *form = window.Form.get();
          window.Unattended = unattended;
          window.LogLine = [&](const QString &Line) { log << Line; };
          window.Started = [&, form] {
            auto *timer = new QTimer(form);
            QObject::connect(timer, &QTimer::timeout, [&] {
              if (!messages.isEmpty() || !log.isEmpty())
                QCoreApplication::quit();
            });
            timer->start(10);
            // A start that says nothing ends all the same (the test then fails).
            QTimer::singleShot(30000, form, &QCoreApplication::quit);
          };
          return window;
        });
      }
      EXPECT_EQ(code, 0);
      err = errors.Text();
    }
    const QString line = QStringLiteral("No place for the lock of the settings file ") + ini +
                         QStringLiteral(
                             " was found; Backprog runs without keeping a second "
                             "window off it.");
    EXPECT_TRUE(err.contains(line)) << err.toStdString();
    EXPECT_EQ(unattended ? log : messages, QStringList{line});
    EXPECT_EQ(unattended ? messages : log, QStringList());
  }
  QDir(temp).removeRecursively();
}

TEST(ProgramStart, UnattendedStartInTheBackground)
{
  TempHome home;
  const TProgramDescription description = BackgroundProgram();

  TProgramStart seen;
  QStringList log;
  int code = -1;
  QString text;
  const ScopedEnv announce("QY_ANNOUNCE_STARTUP", "1");
  {
    TStderrToFile err;
    code = StartProgram(description, [&](const TProgramStart &Start) {
      seen = Start;
      TProgramWindow window;
      window.Form = std::make_unique<QWidget>();
      QWidget *form = window.Form.get();
      window.Show = false;
      window.Unattended = true;
      window.LogLine = [&](const QString &Line) { log << Line; };
      window.Started = [&, form] {
        // Would wait for a click without the unattended start.
        ErrorDialog(QStringLiteral("Cannot watch"));
        QuitWhenWritten(form, err, QStringLiteral("backprog: window 0x"));
      };
      return window;
    });
    text = err.Text();
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(text.contains(QStringLiteral(" in the background\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(": Cannot watch"))) << text.toStdString();
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].endsWith(QStringLiteral(": Cannot watch")));
  // The configuration folder rule: Quillory's configuration folder below the application data.
  EXPECT_EQ(seen.SettingsFolder, home.ConfigHome() + QStringLiteral("/Quillory6/"));
  EXPECT_FALSE(QFileInfo::exists(seen.IniName));
}

// An unattended program runs its work in place of the window and the event loop and ends with
// what the work returned, never with 0 after a termination signal; nothing but its messages
// reaches standard error (a scheduler mails every line).
TEST(ProgramStart, AnUnattendedRunEndsWithItsCode)
{
  TempHome home;
  // The settings claim keeps its lock in the runtime folder; without one Qt warns on standard
  // error, which RunProgram quiets and this direct start would not.
  const QTemporaryDir runtime;
  const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  TProgramDescription description;
  description.Name = QStringLiteral("Runprog");
  description.DesktopName = QStringLiteral("runprog");
  description.SettingsFolderRule = sfConfigFolder;
  description.SettingsFileName = QStringLiteral("Runprog.ini");
  const struct {
    int Signal, Returned, Code;
  } cases[] = {{0, 3, 3}, {0, 0, 0}, {SIGTERM, 0, 128 + SIGTERM}, {SIGHUP, 1, 128 + SIGHUP}};
  for (const auto &c : cases) {
    bool shown = true;
    int code = -1;
    QString text;
    {
      TStderrToFile err;
      code = StartProgram(description, [&](const TProgramStart &) {
        TProgramWindow window;
        window.Form = std::make_unique<QWidget>();
        QWidget *form = window.Form.get();
        window.RunUnattended = [&, form] {
          shown = form->isVisible();
          if (c.Signal)
            NoteStopSignal(c.Signal);
          return c.Returned;
        };
        return window;
      });
      text = err.Text();
    }
    ClearStopSignal();
    EXPECT_EQ(code, c.Code) << c.Signal << " " << c.Returned;
    EXPECT_FALSE(shown);
    EXPECT_EQ(text, QString()) << text.toStdString();
  }
}

// A settings file found unreadable while the window is made is told once the start-up knows how
// to tell it: here in the unattended run's log and on standard error.
TEST(ProgramStart, AnUnreadableSettingsFileIsToldInTheUnattendedLog)
{
  TempHome home;
  const TProgramDescription description = BackgroundProgram();

  QStringList log;
  QString text, iniName;
  {
    TStderrToFile err;
    const int code = StartProgram(description, [&](const TProgramStart &Start) {
      iniName = Start.IniName;
      WriteFileBytes(Start.IniName, QByteArray("\x7f"
                                               "ELF\x02\x01\x01",
                                               7));
      TUnicodeIniFile::CreateForRead(Start.IniName);
      TProgramWindow window;
      window.Form = std::make_unique<QWidget>();
      window.Show = false;
      window.Unattended = true;
      window.LogLine = [&](const QString &Line) { log << Line; };
      window.RunUnattended = [] { return 0; };
      return window;
    });
    EXPECT_EQ(code, 0);
    text = err.Text();
  }
  const QString told = QStringLiteral("\"%1\" could not be read").arg(iniName);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].contains(told)) << log[0].toStdString();
  EXPECT_TRUE(text.contains(told)) << text.toStdString();
}
