// The programs as a scheduler runs them: tasks registered through the wizard's code, their cron
// lines run as cron runs them (almost no environment, no display, no standard input), questions
// that nobody can answer, and a termination signal in the middle of a run.
#include "e2e.h"

#include "core/inifile.h"
#include "devicebackup/taskfile.h"
#include "scheduling/gui/taskscheddlg.h"
#include "scheduling/scheduler.h"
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
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <csignal>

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
  const QString devices = session.Home() + "/devices";
  WriteFileBytes(devices + "/cam/device.ini", "[Device]\nFriendlyName=Camera\nSerialNumber=C1\n");
  WriteFileBytes(devices + "/cam/Card/DCIM/a.jpg", "picture a");
  TDeviceTask task;
  task.DeviceName = "Camera";
  task.Options = DefaultBackupOptions(QDate::currentDate());
  task.Options.Destination = session.Home() + "/pictures";
  task.Dirs = {"Card\\DCIM"};
  const QString taskFile = session.Home() + "/Quillory/camera.pxj";
  SaveTaskFile(taskFile, task);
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
    ASSERT_TRUE(session.StartAsScheduler(Bin(r.Program), r.Args)) << r.Program;
    EXPECT_EQ(session.WaitForEnd(), 2) << r.Program;
    const QString output = session.ProgramOutput();
    EXPECT_TRUE(output.contains(r.Says)) << output.toStdString();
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
    const int code = session.WaitForEnd();
    EXPECT_NE(code, 0) << r.Program;
    EXPECT_NE(code, -1) << r.Program << session.Error().toStdString();
    EXPECT_NE(::kill(quillory, 0), 0) << r.Program << ": Quillory still runs";
    const QString log = QString::fromUtf8(ReadWholeFile(settings + "/" + r.Log));
    EXPECT_TRUE(log.contains("run cancelled (SIGTERM)")) << r.Program << "\n" << log.toStdString();
  }

  // Kavrin watching from the start: the signal ends the watching, and its log says why.
  const QString watched = session.Home() + "/watched";
  QDir().mkpath(watched);
  const QString taskFile = session.Home() + "/Quillory/watched.buj";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(taskFile, true);
    ini.WriteString("Global", "Destination", session.Home() + "/copies");
    ini.WriteInteger("Global", "DirCount", 1);
    ini.WriteString("Dir000", "Source", watched);
    ini.UpdateFile();
  }
  {
    TMonitorModel model;
    model.AddTask(taskFile, watched);
    TKavrinConfig config;
    config.WriteLog = true;
    SaveKavrinSettings(settings + "/Kavrin.ini", config, model);
  }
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
  EXPECT_NE(session.WaitForEnd(), -1) << session.Error().toStdString();
  EXPECT_TRUE(kavrinLog().contains(
      "Monitoring ended by SIGTERM: the waiting files are copied before the program ends"))
      << kavrinLog().toStdString();
  EXPECT_EQ(session.ProgramOutput(), QString());
}
