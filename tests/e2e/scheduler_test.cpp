// The programs as a scheduler runs them: tasks registered through the wizard's code, their cron
// lines run as cron runs them (almost no environment, no display, no standard input), questions
// that nobody can answer, and a termination signal in the middle of a run.
#include "e2e.h"

#include "core/inifile.h"
#include "devicebackup/taskfile.h"
#include "scheduling/gui/taskscheddlg.h"
#include "scheduling/scheduler.h"
#include "scheduling/taskstore.h"
#include "scheduling/wintask.h"
#include "starter/groups.h"
#include "support/testutil.h"
#include "watchdog/kavrinsettings.h"
#include "watchdog/monitormodel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Bin(const QString &Name) { return QStringLiteral(QY_BIN_DIR "/") + Name; }

// What a user set up in earlier sessions: a Thunderbird profile "my mail" with Zelvane's backup
// folder, and Trovik's group "Daily" of one task file. The settings folder.
QString SetUpPrograms(E2eSession &Session)
{
  const QString tb = Session.Home() + "/.thunderbird/";
  WriteFileBytes(tb + "Profiles/b.mail/prefs.js", "// prefs\n");
  WriteFileBytes(tb + "profiles.ini",
                 "[Profile0]\nName=my mail\nIsRelative=1\nPath=Profiles/b.mail\nDefault=1\n\n"
                 "[General]\nStartWithLastProfile=1\nVersion=2\n");
  const QString settings = Session.ConfigHome() + "/Quillory6";
  QDir().mkpath(settings);
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(settings + "/Zelvane.ini", true);
    ini.WriteString("Config", "BackupDirectory", Session.Home() + "/mail backup");
    ini.UpdateFile();
  }
  const QString task = Session.Home() + "/Quillory/daily.buj";
  WriteFileBytes(task, "[Global]\r\n");
  trovik::TStarterSettings trovik;
  auto group = std::make_unique<trovik::TTaskProperties>("Daily");
  group->Status = trovik::swNone;
  group->AddTask(task, true);
  trovik.Groups.push_back(std::move(group));
  trovik::SaveStarterSettings(settings + "/Trovik.ini", trovik, "Trovik", "0.1.0");
  return settings;
}

// A camera as a folder device with one picture, and Pholix's task that backs up its card into
// "pictures" in the home; the task file.
QString SetUpCamera(E2eSession &Session, QString &Devices)
{
  Devices = Session.Home() + "/devices";
  WriteFileBytes(Devices + "/cam/device.ini", "[Device]\nFriendlyName=Camera\nSerialNumber=C1\n");
  WriteFileBytes(Devices + "/cam/Card/DCIM/a.jpg", "picture a");
  TDeviceTask task;
  task.DeviceName = "Camera";
  task.Options = DefaultBackupOptions(QDate::currentDate());
  task.Options.Destination = Session.Home() + "/pictures";
  task.Dirs = {"Card\\DCIM"};
  const QString taskFile = Session.Home() + "/Quillory/camera.pxj";
  SaveTaskFile(taskFile, task);
  return taskFile;
}

// Starts Program as a scheduler does, with Env added, for a start it refuses: exit code 2 and
// Says on standard error; what the program wrote.
QString RefusedStart(E2eSession &Session, const char *Program, const QStringList &Args,
                     const char *Says, const QStringList &Env = {})
{
  EXPECT_TRUE(Session.StartAsScheduler(Bin(Program), Args, Env)) << Program;
  EXPECT_EQ(Session.WaitForEnd(), 2) << Program << Session.ProgramOutput().toStdString();
  const QString output = Session.ProgramOutput();
  EXPECT_TRUE(output.contains(QString::fromUtf8(Says))) << Program << output.toStdString();
  return output;
}

// The cron line's command: what follows its five time fields.
QString CronCommand(const QString &Line)
{
  return Line.section(u' ', 5, -1, QString::SectionSkipEmpty);
}

}  // namespace

TEST(EndToEnd, ScheduledTasksRunAsCronRunsThem)
{
  E2eSession session;
  ASSERT_TRUE(session.RegisterQuillory(session.WriteQuilloryStandIn(0)))
      << session.Error().toStdString();
  const QString settings = SetUpPrograms(session);

  // The scheduler as the wizard finds it where only cron runs tasks: a crontab that keeps what
  // it is given.
  const QString crontab = session.Home() + "/crontab";
  WriteFileBytes(crontab,
                 "#!/bin/sh\n"
                 "case \"$1\" in\n"
                 "  -l) [ -f \"$0.txt\" ] || { echo 'no crontab for user' >&2; exit 1; }; "
                 "cat \"$0.txt\" ;;\n"
                 "  -) cat > \"$0.txt\" ;;\n"
                 "esac\n");
  QFile::setPermissions(crontab,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  TBackendSetup setup;
  // Where the runner looks for the store with nothing but HOME set.
  setup.StoreRoot = session.Home() + "/.local/share/QuilloryCompanions/tasks";
  setup.Runner = Bin("qy-taskrun");
  setup.Crontab = crontab;
  setup.Systemctl = "/bin/false";
  setup.UnitDir = session.ConfigHome() + "/systemd/user";
  setup.AutostartDir = session.ConfigHome() + "/autostart";
  setup.Run = RunCommand;
  TWinTaskScheduler scheduler(TTaskStore(setup.StoreRoot), bkCron, setup);
  ASSERT_EQ(scheduler.Init(), 0u);

  // Registered through the wizard: a Zelvane backup of the profile and Trovik's group, each
  // once, now.
  const QDateTime now = QDateTime::currentDateTime();
  const struct {
    TQyAction Kind;
    const char *Program, *Subject, *Options;
  } tasks[] = {{paZelvane, "zelvane", "my mail", "/force"},
               {paStarter, "trovik", "Daily", "Daily /force /logmode:1"}};
  for (const auto &t : tasks) {
    TTaskScheduleDialog wizard;
    wizard.InitTaskScheduler(&scheduler);
    wizard.ProgramFile = Bin(t.Program);
    wizard.AskTaskName = [](QString &) { return true; };
    wizard.RunCommand = [](const QString &, const QStringList &, const QByteArray &,
                           QByteArray *Out, QByteArray *) {
      if (Out)
        *Out = "no\n";
      return 0;
    };
    ASSERT_EQ(wizard.Prepare(-1, 0, t.Kind, QString(), t.Subject, t.Options, false), mrNone)
        << t.Program;
    wizard.NextClicked();
    wizard.FCycleGroup->button(ciOneTime)->click();
    wizard.DatePickers[ciOneTime]->setDate(now.date());
    wizard.TimePickers[ciOneTime]->setTime(QTime(now.time().hour(), now.time().minute()));
    wizard.NextClicked();
    wizard.NextClicked();
    ASSERT_EQ(wizard.Finish(mrOk), mrOk) << t.Program;
  }
  const QStringList lines =
      QString::fromUtf8(ReadWholeFile(crontab + ".txt")).split(u'\n', Qt::SkipEmptyParts);
  QStringList zelvane, trovik;
  for (const QString &line : lines) {
    if (line.contains("Zelvane-my"))
      zelvane << CronCommand(line);
    else if (line.contains("Starter-Daily"))
      trovik << CronCommand(line);
  }
  ASSERT_EQ(zelvane.size(), 1) << lines.join('\n').toStdString();
  ASSERT_EQ(trovik.size(), 1) << lines.join('\n').toStdString();

  // Zelvane's line: Quillory backs up the profile through its task; nothing on standard error,
  // which cron would mail.
  ASSERT_TRUE(session.StartAsScheduler("/bin/sh", {"-c", zelvane[0]}))
      << session.Error().toStdString();
  EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.ProgramOutput(), QString());
  QStringList args = session.QuilloryArguments();
  ASSERT_FALSE(args.isEmpty()) << session.ProgramOutput().toStdString();
  EXPECT_TRUE(args.first().endsWith("/tb-my mail.buj")) << args.first().toStdString();
  EXPECT_EQ(args.mid(1), QStringList({"/startapp:zelvane", "/prompt:delay", "/wait:5",
                                      "/status:normal", "/hide", "/force"}));
  EXPECT_TRUE(QFileInfo::exists(session.Home() + "/mail backup/bu-profiles.ini"));

  // Trovik's line: the group's task file through Quillory, the run log written.
  session.ClearQuilloryArguments();
  ASSERT_TRUE(session.StartAsScheduler("/bin/sh", {"-c", trovik[0]}))
      << session.Error().toStdString();
  EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
  EXPECT_EQ(session.ProgramOutput(), QString());
  EXPECT_EQ(session.QuilloryArguments(),
            QStringList({"/startapp:trovik", "/prompt:quiet", "/nosound", "/force", "/noaction",
                         session.Home() + "/Quillory/daily.buj"}));
  const QString log = QString::fromUtf8(ReadWholeFile(settings + "/Trovik.log"));
  EXPECT_TRUE(log.contains("  ->  Backup group: Daily - User name: \r\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("  ==> End: ")) << log.toStdString();
}

// Without a display nothing waits for an answer: Trovik's end-action question is not asked and
// the backups run; a start that needs the window says so in one line and ends with 2.
TEST(EndToEnd, WithoutADisplayNothingWaits)
{
  E2eSession session;
  ASSERT_TRUE(session.RegisterQuillory(session.WriteQuilloryStandIn(0)))
      << session.Error().toStdString();
  const QString settings = SetUpPrograms(session);

  ASSERT_TRUE(session.StartAsScheduler(Bin("trovik"),
                                       {"Daily", "/force", "/prompt", "/logmode", "/end:shutdown"}))
      << session.Error().toStdString();
  EXPECT_EQ(session.WaitForEnd(), 1) << session.ProgramOutput().toStdString();
  EXPECT_FALSE(session.QuilloryArguments().isEmpty());
  const QString log = QString::fromUtf8(ReadWholeFile(settings + "/Trovik.log"));
  EXPECT_TRUE(log.contains("  *** No display: the end-action question was not asked"))
      << log.toStdString();
  EXPECT_FALSE(log.contains("shut down")) << log.toStdString();

  // Pholix's forced run of a task that ends the program: the device's folder backed up.
  QString devices;
  const QString taskFile = SetUpCamera(session, devices);
  ASSERT_TRUE(session.StartAsScheduler(Bin("pholix"), {taskFile, "/force", "/close"},
                                       {"QY_DEVICE_DIRS=" + devices}));
  EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
  EXPECT_EQ(ReadWholeFile(session.Home() + "/pictures/Card/DCIM/a.jpg"), "picture a");
  EXPECT_TRUE(QFileInfo::exists(settings + "/px-camera.log"));

  const struct {
    const char *Program;
    QStringList Args;
    const char *Says;
  } refused[] = {
      {"mendral", {}, "mendral: the window needs a display"},
      {"zelvane", {}, "To run without a window: zelvane PROFILE /force"},
      {"pholix", {"task", "/force"}, "To run without a window: pholix TASK /force /close"},
      {"trovik", {"/force"}, "trovik: No group named"},
      {"trovik", {"Daily", "/force", "/bogus"}, "trovik: Unknown option: /bogus"},
  };
  for (const auto &r : refused) {
    const QString output = RefusedStart(session, r.Program, r.Args, r.Says);
    EXPECT_EQ(output.count('\n'), 1) << output.toStdString();
  }
}

// A termination signal while Quillory runs ends the run within seconds: Quillory's process group
// gets the signal, the program's log says the run was cancelled, the exit code is not 0.
TEST(EndToEnd, ATermSignalEndsARunAsScheduled)
{
  E2eSession session;
  ASSERT_TRUE(session.RegisterQuillory(session.WriteQuilloryStandIn(0, true)))
      << session.Error().toStdString();
  const QString settings = SetUpPrograms(session);
  const struct {
    const char *Program;
    QStringList Args;
    const char *Log;
  } runs[] = {{"trovik", {"Daily", "/force", "/logmode"}, "Trovik.log"},
              {"zelvane", {"my mail", "/force"}, "Zelvane.log"}};
  for (const auto &r : runs) {
    QFile::remove(session.Home() + "/quillory.pid");
    ASSERT_TRUE(session.StartAsScheduler(Bin(r.Program), r.Args)) << r.Program;
    ASSERT_TRUE(session.WaitFor([&] { return session.QuilloryPid() > 0; }))
        << r.Program << session.ProgramOutput().toStdString();
    const pid_t quillory = pid_t(session.QuilloryPid());
    ASSERT_TRUE(session.SendSignal(SIGTERM)) << r.Program;
    // One exit code after a stop signal, whatever the stage: 128 + the signal.
    EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << r.Program << session.Error().toStdString();
    EXPECT_NE(::kill(quillory, 0), 0) << r.Program << ": Quillory still runs";
    const QString log = QString::fromUtf8(ReadWholeFile(settings + "/" + r.Log));
    EXPECT_TRUE(log.contains("run cancelled (SIGTERM)")) << r.Program << "\n" << log.toStdString();
  }

  // Kavrin watching from the start: the signal ends the watching, and its log says why.
  const QString watched = SetUpWatchedFolder(session);
  const auto kavrinLog = [&] {
    QString log;
    for (const QString &name : QDir(settings).entryList({"Kavrin *.log"}, QDir::Files))
      log += QString::fromUtf8(ReadWholeFile(settings + "/" + name));
    return log;
  };
  // Watching has begun once the program has an inotify watch on the folder.
  ASSERT_TRUE(session.StartAsScheduler(Bin("kavrin"), {"-force", "-hide"}));
  ASSERT_TRUE(session.WaitFor([&] { return WatchesFolder(session.ProcessId(), watched); }))
      << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << session.Error().toStdString();
  EXPECT_TRUE(kavrinLog().contains(
      "Monitoring ended by SIGTERM: the waiting files are copied before the program ends"))
      << kavrinLog().toStdString();
  EXPECT_EQ(session.ProgramOutput(), QString());
}

// A display that is named but cannot be reached (a crontab that sets DISPLAY, a session that has
// ended, a server that refuses this user) counts as none: every unattended run does its work, a
// start that needs the window says in one line that the display cannot be reached and ends with
// 2, and so does Kavrin's forced watching when nothing is set to be watched.
TEST(EndToEnd, AnUnreachableDisplayCountsAsNone)
{
  if (const QString missing = PrivateDesktop::MissingTool(false); !missing.isEmpty())
    QY_MISSING_PEER(missing.toStdString());
  E2eSession session;
  ASSERT_TRUE(session.RegisterQuillory(session.WriteQuilloryStandIn(0)))
      << session.Error().toStdString();
  const QString settings = SetUpPrograms(session);
  QString devices;
  const QString camera = SetUpCamera(session, devices);
  // A server that lets in only the holders of a key the programs do not have.
  PrivateDesktop refusing;
  const auto counted = [](const QByteArray &Data) {
    return QByteArray(1, char(Data.size() >> 8)) + char(Data.size() & 0xff) + Data;
  };
  WriteFileBytes(session.Home() + "/server-keys", QByteArray("\xff\xff", 2) + counted("") +
                                                      counted("") + counted("MIT-MAGIC-COOKIE-1") +
                                                      counted(QByteArray(16, '\x5a')));
  ASSERT_TRUE(refusing.StartServer("320x200x24", {"-auth", session.Home() + "/server-keys"}))
      << refusing.Error().toStdString();

  for (const QString &display : {QString(":4711"), QString::fromLatin1(refusing.Display())}) {
    SCOPED_TRACE(display.toStdString());
    const QString env = "DISPLAY=" + display;
    const struct {
      const char *Program;
      QStringList Args;
      QStringList Extra;
    } runs[] = {
        {"trovik", {"Daily", "/force", "/logmode:1"}, {}},
        {"zelvane", {"my mail", "/force"}, {}},
        {"pholix", {camera, "/force", "/close"}, {"QY_DEVICE_DIRS=" + devices}},
    };
    for (const auto &r : runs) {
      ASSERT_TRUE(session.StartAsScheduler(Bin(r.Program), r.Args, r.Extra + QStringList{env}))
          << r.Program;
      EXPECT_EQ(session.WaitForEnd(), 0) << r.Program << session.ProgramOutput().toStdString();
      EXPECT_EQ(session.ProgramOutput(), QString()) << r.Program;
    }
    EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(settings + "/Trovik.log")).contains("  ==> End: "));
    EXPECT_EQ(ReadWholeFile(session.Home() + "/pictures/Card/DCIM/a.jpg"), "picture a");

    const struct {
      const char *Program;
      QStringList Args;
      const char *Says;
    } refused[] = {
        {"mendral", {}, "mendral: the window needs a display, and the display "},
        {"zelvane", {}, "To run without a window: zelvane PROFILE /force"},
        {"trovik", {}, "trovik: the window needs a display"},
        {"kavrin", {}, "kavrin: the window needs a display"},
        {"pholix", {}, "pholix: the window needs a display"},
        {"kavrin", {"-force"}, "Please specify at least one directory to be monitored!"},
    };
    for (const auto &r : refused) {
      const QString output = RefusedStart(session, r.Program, r.Args, r.Says, {env});
      if (!r.Args.isEmpty())
        continue;
      EXPECT_TRUE(output.contains(" cannot be reached.")) << output.toStdString();
      EXPECT_EQ(output.count('\n'), 1) << output.toStdString();
    }
  }
  // Kavrin with a folder to watch watches without a display until it is stopped.
  const QString watched = SetUpWatchedFolder(session);
  ASSERT_TRUE(session.StartAsScheduler(Bin("kavrin"), {"-force", "-hide"}, {"DISPLAY=:4711"}));
  ASSERT_TRUE(session.WaitFor([&] { return WatchesFolder(session.ProcessId(), watched); }))
      << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << session.Error().toStdString();
}

// Two unattended runs of Trovik at the same time append to one log, each run's lines kept
// together as its block, although both write as they go.
TEST(EndToEnd, TwoTrovikRunsAtOnceKeepTheirBlocksWhole)
{
  E2eSession session;
  const QString settings = SetUpPrograms(session);
  // Quillory waits until both runs have started it, then reports errors (4).
  const QString standIn = session.Home() + "/quillory-gate";
  WriteFileBytes(standIn, QString("#!/bin/sh\n"
                                  "touch '%1/started.'$$\n"
                                  "while [ $(ls '%1' | grep -c '^started\\.') -lt 2 ]; do "
                                  "sleep 0.05; done\n"
                                  "exit 4\n")
                              .arg(session.Home())
                              .toUtf8());
  QFile::setPermissions(standIn,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ASSERT_TRUE(session.RegisterQuillory(standIn)) << session.Error().toStdString();
  {
    trovik::TStarterSettings trovik;
    for (const char *name : {"Daily", "Weekly"}) {
      const QString task = session.Home() + "/Quillory/" + name + ".buj";
      WriteFileBytes(task, "[Global]\r\n");
      auto group = std::make_unique<trovik::TTaskProperties>(name);
      group->Status = trovik::swNone;
      group->AddTask(task, true);
      trovik.Groups.push_back(std::move(group));
    }
    trovik::SaveStarterSettings(settings + "/Trovik.ini", trovik, "Trovik", "0.1.0");
  }
  // The second run beside the first, as a second scheduler job starts it.
  QProcess second;
  QProcessEnvironment env;
  env.insert("HOME", session.Home());
  env.insert("LOGNAME", qEnvironmentVariable("LOGNAME", "user"));
  env.insert("PATH", "/usr/bin:/bin");
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(session.Home());
  second.setStandardInputFile(QProcess::nullDevice());
  ASSERT_TRUE(session.StartAsScheduler(Bin("trovik"), {"Daily", "/force", "/logmode:1"}));
  second.start(Bin("trovik"), {"Weekly", "/force", "/logmode:1"});
  ASSERT_TRUE(second.waitForStarted());
  EXPECT_EQ(session.WaitForEnd(), 1) << session.ProgramOutput().toStdString();
  // Its end may already have been seen while the first run was waited for.
  ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(120000));
  EXPECT_EQ(second.exitCode(), 1) << second.readAllStandardError().toStdString();

  // Two blocks, each whole: its head, its group, its task, Quillory's error, its end.
  const QString log = QString::fromUtf8(ReadWholeFile(settings + "/Trovik.log"));
  const QStringList blocks = log.split("\r\n\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(blocks.size(), 2) << log.toStdString();
  QStringList groups;
  for (const QString &block : blocks) {
    const QStringList lines = block.split("\r\n");
    ASSERT_EQ(lines.size(), 6) << block.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Trovik")) << block.toStdString();
    EXPECT_TRUE(lines[1].startsWith("  ==> Start: ")) << block.toStdString();
    ASSERT_TRUE(lines[2].startsWith("  ->  Backup group: ")) << block.toStdString();
    const QString group = lines[2].section(' ', 6, 6);
    groups << group;
    EXPECT_EQ(lines[3], "      Backup task: " + session.Home() + "/Quillory/" + group + ".buj");
    EXPECT_TRUE(lines[4].startsWith("  *** ")) << block.toStdString();
    EXPECT_TRUE(lines[5].startsWith("  ==> End: ")) << block.toStdString();
  }
  groups.sort();
  EXPECT_EQ(groups, QStringList({"Daily", "Weekly"}));
}

// Trovik's settings folder on a disk that is full: the run goes on, but the log it was asked to
// write is lost, and it says so (the file and the reason on standard error) and ends with 1.
// A private mount of a small tmpfs needs root (as CI runs).
TEST(EndToEnd, TrovikSaysWhenItsLogIsLostOnAFullDisk)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  E2eSession session;
  ASSERT_TRUE(session.RegisterQuillory(session.WriteQuilloryStandIn(0)))
      << session.Error().toStdString();
  const QString settings = SetUpPrograms(session);
  const QString kept = session.Home() + "/Trovik.ini.kept";
  ASSERT_TRUE(QFile::copy(settings + "/Trovik.ini", kept));
  // In a mount namespace of its own: the tmpfs goes with the run.
  const QString script = QString(
                             "mount -t tmpfs -o size=256k tmpfs '%1' || exit 99\n"
                             "cp '%2' '%1/Trovik.ini' || exit 98\n"
                             "cat /dev/zero > '%1/filler' 2>/dev/null\n"
                             "exec '%3' Daily /force /logmode:1\n")
                             .arg(settings, kept, Bin("trovik"));
  ASSERT_TRUE(session.StartAsScheduler("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script}));
  const int code = session.WaitForEnd();
  if (code == 99 || code == 98)
    GTEST_SKIP() << "no private tmpfs here: " << session.ProgramOutput().toStdString();
  EXPECT_EQ(code, 1) << session.ProgramOutput().toStdString();
  EXPECT_FALSE(session.QuilloryArguments().isEmpty());
  const QString output = session.ProgramOutput();
  EXPECT_TRUE(output.contains("The log file " + settings +
                              "/Trovik.log cannot be written: No "
                              "space left on device"))
      << output.toStdString();
  EXPECT_EQ(output.count('\n'), 1) << output.toStdString();
}

// A stop signal ends every program in every state: Trovik's window with a parallel group's error
// box up (the other task still running), and Trovik's unattended run while its error mail waits
// for a server that accepted the connection and never answers.
TEST(EndToEnd, ATermSignalEndsTrovikInEveryState)
{
  E2eSession session;
  QY_START_E2E_DESKTOP(session);
  const QString settings = SetUpPrograms(session);
  // Quillory fails at once for "fail.buj" and runs on for the other task files.
  const QString standIn = session.Home() + "/quillory-par";
  WriteFileBytes(standIn,
                 QString("#!/bin/sh\n"
                         "for a in \"$@\"; do case \"$a\" in *fail.buj) exit 1;; esac; done\n"
                         "echo $$ > '%1/quillory.pid'\n"
                         "exec sleep 600\n")
                     .arg(session.Home())
                     .toUtf8());
  QFile::setPermissions(standIn,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ASSERT_TRUE(session.RegisterQuillory(standIn)) << session.Error().toStdString();
  SilentTcpServer silent;
  ASSERT_GT(silent.Port(), 0);
  {
    trovik::TStarterSettings trovik;
    const QString fail = session.Home() + "/Quillory/fail.buj";
    const QString hold = session.Home() + "/Quillory/hold.buj";
    WriteFileBytes(fail, "[Global]\r\n");
    WriteFileBytes(hold, "[Global]\r\n");
    auto parallel = std::make_unique<trovik::TTaskProperties>("Daily");
    parallel->Status = trovik::swNone;
    parallel->ParProc = true;
    parallel->AddTask(fail, true);
    parallel->AddTask(hold, true);
    trovik.Groups.push_back(std::move(parallel));
    auto failing = std::make_unique<trovik::TTaskProperties>("Failing");
    failing->Status = trovik::swNone;
    failing->AddTask(fail, true);
    trovik.Groups.push_back(std::move(failing));
    trovik.LastTask = "Daily";
    trovik.Mail.Enabled = true;
    trovik.Mail.SMTP = "127.0.0.1";
    trovik.Mail.Port = silent.Port();
    trovik.Mail.Recipients = "ops@example.org";
    trovik.Mail.Sender = "robot@example.org";
    trovik::SaveStarterSettings(settings + "/Trovik.ini", trovik, "Trovik", "0.1.0");
  }

  ASSERT_TRUE(session.Start("trovik")) << session.Error().toStdString();
  const quint32 window = session.WaitForMainWindow("^Start Quillory under different user account");
  ASSERT_NE(window, 0u) << session.Error().toStdString() << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.Click(window, 87, -79)) << session.Error().toStdString();
  ASSERT_NE(session.WaitForDialog(window), 0u) << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.WaitFor([&] { return session.QuilloryPid() > 0; }));
  const pid_t holding = pid_t(session.QuilloryPid());
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM)
      << session.Error().toStdString() << session.ProgramOutput().toStdString();
  EXPECT_TRUE(WaitUntilProcessGone(holding, 30000)) << "Quillory still runs";

  // Unattended, the failed task makes an error mail, which waits for the silent server.
  ASSERT_TRUE(session.StartAsScheduler(Bin("trovik"), {"Failing", "/force", "/logmode:1"}));
  ASSERT_TRUE(session.WaitFor([&] { return silent.Connected(); }))
      << session.ProgramOutput().toStdString();
  ASSERT_TRUE(session.SendSignal(SIGTERM));
  EXPECT_EQ(session.WaitForEnd(), 128 + SIGTERM) << session.Error().toStdString();
  const QString log = QString::fromUtf8(ReadWholeFile(settings + "/Trovik.log"));
  EXPECT_TRUE(log.contains("  *** The error mail could not be sent: run cancelled (SIGTERM)"))
      << log.toStdString();
}

namespace {

// The children of process Pid that have ended and wait to be reaped.
int ZombieChildren(pid_t Pid)
{
  int zombies = 0;
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    entry.toInt(&number);
    if (!number)
      continue;
    // "pid (name) state ppid ...": the name may hold blanks, so the fields after its ")".
    const QByteArray stat = ReadWholeFile("/proc/" + entry + "/stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1].toInt() == Pid && fields[0] == "Z")
      ++zombies;
  }
  return zombies;
}

}  // namespace

// The task runner as the scheduler starts it: a named pipe at a task's name is refused with its
// name (never a wait at open() that only SIGKILL ends), and what an action leaves behind and
// ends while the run goes on is reaped as it ends, not kept as zombies until the run ends.
TEST(EndToEnd, TheTaskRunnerNeitherHangsOnAPipeNorKeepsZombies)
{
  E2eSession session;
  const QString root = session.Home() + "/.local/share/QuilloryCompanions/tasks";
  TTaskStore store(root);
  ASSERT_EQ(store.CreateFolder("\\Jobs"), 0u);
  const QString pipe = store.TaskFile("\\Jobs\\Pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_TRUE(session.StartAsScheduler(Bin("qy-taskrun"), {"--timer", "cron", pipe}));
  EXPECT_EQ(session.WaitForEnd(), 2) << session.Error().toStdString();
  EXPECT_EQ(session.ProgramOutput(),
            pipe + " is not a regular file, which every task definition is.\n");

  WriteFileBytes(session.Home() + "/orphans.sh",
                 "for i in 1 2 3 4 5; do\n"
                 "  (sh -c 'while [ ! -f go ]; do sleep 0.05; done' &)\n"
                 "done\n"
                 "echo > started\n"
                 "while [ ! -f done ]; do sleep 0.05; done\n");
  TWinTask task;
  TWinTaskAction *action = task.NewAction(taExec);
  action->SetPath("/bin/sh");
  action->SetArguments("orphans.sh");
  action->SetWorkingDirectory(session.Home());
  task.Settings()->SetDisallowOnBatteries(false);
  ASSERT_EQ(store.WriteTask("\\Jobs\\Orphans", task.XmlText()), 0u);
  ASSERT_TRUE(session.StartAsScheduler(Bin("qy-taskrun"), {store.TaskFile("\\Jobs\\Orphans")}));
  ASSERT_TRUE(session.WaitFor([&] { return QFile::exists(session.Home() + "/started"); }));
  WriteFileBytes(session.Home() + "/go", "");
  // The five end; none of them stays a zombie of the runner.
  EXPECT_TRUE(session.WaitFor([&] { return ZombieChildren(pid_t(session.ProcessId())) == 0; }))
      << ZombieChildren(pid_t(session.ProcessId())) << " zombies";
  WriteFileBytes(session.Home() + "/done", "");
  EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
}

// A display server that takes connections and never answers (a Wayland compositor that hangs, a
// socket left behind; an X server that is stopped or frozen, a forwarding whose far end hangs)
// and no other display: no program aborts or waits on it. A start that needs the window says in
// one line that the display does not answer and ends with 2; the unattended runs do their work.
TEST(EndToEnd, ASilentDisplayServerStopsNoProgram)
{
  E2eSession session;
  ASSERT_TRUE(session.RegisterQuillory(session.WriteQuilloryStandIn(0)))
      << session.Error().toStdString();
  const QString settings = SetUpPrograms(session);
  const QString runtime = session.Home() + "/runtime";
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(runtime + "/wayland-0")) << silent.errorString().toStdString();
  SilentTcpServer silentX;
  ASSERT_FALSE(silentX.XDisplay().isEmpty()) << silentX.Port();
  const QStringList displays[] = {
      {"WAYLAND_DISPLAY=" + runtime + "/wayland-0"},
      {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + runtime, "XDG_SESSION_TYPE=wayland"},
      {"DISPLAY=" + QString::fromLatin1(silentX.XDisplay())}};
  for (const QStringList &env : displays) {
    SCOPED_TRACE(env.join(' ').toStdString());
    for (const QString &program : QStringLiteral(QY_PROGRAM_NAMES).split(u',')) {
      const QString output =
          RefusedStart(session, program.toUtf8().constData(), {}, "does not answer", env);
      EXPECT_EQ(output.count('\n'), 1) << output.toStdString();
    }
    session.ClearQuilloryArguments();
    ASSERT_TRUE(session.StartAsScheduler(Bin("trovik"), {"Daily", "/force"}, env));
    EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
    EXPECT_FALSE(session.QuilloryArguments().isEmpty());
    session.ClearQuilloryArguments();
    ASSERT_TRUE(session.StartAsScheduler(Bin("zelvane"), {"my mail", "/force"}, env));
    EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
    EXPECT_TRUE(session.QuilloryArguments().value(0).endsWith("/tb-my mail.buj"))
        << session.QuilloryArguments().join(' ').toStdString();
    QString devices;
    const QString taskFile = SetUpCamera(session, devices);
    QFile::remove(session.Home() + "/pictures/Card/DCIM/a.jpg");
    ASSERT_TRUE(session.StartAsScheduler(Bin("pholix"), {taskFile, "/force", "/close"},
                                         env + QStringList{"QY_DEVICE_DIRS=" + devices}));
    EXPECT_EQ(session.WaitForEnd(), 0) << session.ProgramOutput().toStdString();
    EXPECT_EQ(ReadWholeFile(session.Home() + "/pictures/Card/DCIM/a.jpg"), "picture a");
  }
}
