#include "program/gui/nodisplay.h"

#include "core/format.h"
#include "core/translation.h"
#include "platform/appwindows.h"
#include "platform/diskfiles.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

#include <optional>
#include <utility>

namespace {

bool NoDisplayFlag = false;

}  // namespace

namespace {

// The file of the platform plugin Name among Qt's plugins (and those QT_PLUGIN_PATH adds), for
// the platforms Qt comes with; empty for a name Qt does not know.
bool PlatformPluginInstalled(const QByteArray &Name)
{
  static const std::pair<const char *, const char *> files[] = {
      {"xcb", "libqxcb.so"},
      {"wayland", "libqwayland-generic.so"},
      {"wayland-egl", "libqwayland-egl.so"},
      {"offscreen", "libqoffscreen.so"},
      {"minimal", "libqminimal.so"},
      {"minimalegl", "libqminimalegl.so"},
      {"vnc", "libqvnc.so"},
      {"eglfs", "libqeglfs.so"},
      {"linuxfb", "libqlinuxfb.so"},
      {"vkkhrdisplay", "libqvkkhrdisplay.so"}};
  const char *file = nullptr;
  for (const auto &[name, library] : files)
    if (Name == name)
      file = library;
  if (!file)
    return false;
  QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
  folders += qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
  const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  for (const QString &folder : folders)
    if (platform::Exists(folder + QStringLiteral("/platforms/") + QLatin1String(file)))
      return true;
  return !own.isEmpty() && platform::Exists(own + u'/' + QLatin1String(file));
}

}  // namespace

TPlatformChoice ChoosePlatform(const std::function<bool(const QStringList &)> &RunsWithoutWindow,
                               const QStringList &Params, QString *Unreachable,
                               QByteArray *Platform, bool *Silent, platform::DisplayHold *XHold)
{
  if (Unreachable)
    Unreachable->clear();
  if (Platform)
    Platform->clear();
  if (Silent)
    *Silent = false;
  // A platform plugin aborts the program when it cannot start (no display there, no plugin of
  // that name), and Qt's X and Wayland plugins wait for ever on a server that takes the
  // connection and does not answer: each platform asked for, or the ones a desktop session
  // offers, is tried here first (each display within a time limit), and only those that can
  // start are handed to Qt, in the order asked (a Wayland session's first when nothing is asked,
  // as Qt would choose).
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  const QByteArray x = qgetenv("DISPLAY");
  QByteArrayList asked = qgetenv("QT_QPA_PLATFORM").split(';');
  asked.removeAll(QByteArray());
  if (asked.isEmpty())
    asked = qgetenv("XDG_SESSION_TYPE") == "wayland" ? QByteArrayList{"wayland", "xcb"}
                                                     : QByteArrayList{"xcb", "wayland"};
  std::optional<platform::DisplayProbe> xProbe, waylandProbe;
  QByteArrayList usable;
  for (const QByteArray &entry : asked) {
    const QByteArray name = entry.split(':').first().trimmed();
    if (!PlatformPluginInstalled(name))
      continue;
    if (name == "xcb") {
      if (!xProbe)
        xProbe = platform::ProbeXDisplay(x, platform::DisplayProbeWaitMs, XHold);
      if (*xProbe != platform::dpAnswers)
        continue;
    } else if (name.startsWith("wayland")) {
      if (!waylandProbe)
        waylandProbe = platform::ProbeWaylandDisplay(wayland);
      if (*waylandProbe != platform::dpAnswers)
        continue;
    }
    usable << entry;
  }
  if (!usable.isEmpty()) {
    if (Platform)
      *Platform = usable.join(';');
    return pcAsIs;
  }
  // The display named is X's when one is set (a display that was not tried is not said to be
  // silent).
  const bool named = !x.isEmpty() || !wayland.isEmpty();
  if (Unreachable && named)
    *Unreachable = QString::fromLocal8Bit(!x.isEmpty() ? x : wayland);
  if (Silent && named) {
    const std::optional<platform::DisplayProbe> &probe = !x.isEmpty() ? xProbe : waylandProbe;
    *Silent = probe && *probe == platform::dpSilent;
  }
  return RunsWithoutWindow && RunsWithoutWindow(Params) ? pcOffscreen : pcNoDisplay;
}

bool NoDisplay() { return NoDisplayFlag; }

void SetNoDisplay(bool Value) { NoDisplayFlag = Value; }

bool NobodySees()
{
  return NoDisplay() || QGuiApplication::platformName() == QLatin1String("offscreen");
}

QString NoDisplayMessage(const QString &Program, const QString &Hint, const QString &Unreachable,
                         bool Silent)
{
  QString line =
      Unreachable.isEmpty()
          ? TryFormat(_("%s: the window needs a display, and none is set (DISPLAY)."), {Program})
      : Silent
          ? TryFormat(_("%s: the window needs a display, and the display %s does not answer."),
                      {Program, Unreachable})
          : TryFormat(_("%s: the window needs a display, and the display %s cannot be reached."),
                      {Program, Unreachable});
  if (!Hint.isEmpty())
    line += u' ' + TryFormat(_("To run without a window: %s"), {Hint});
  return line;
}

QString NotAskedLine(const QString &Question)
{
  QString text = Question;
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
  return _("No display: not asked: ") + text;
}
