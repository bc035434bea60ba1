#include "program/gui/nodisplay.h"

#include "core/format.h"
#include "core/translation.h"
#include "platform/appwindows.h"

namespace {

bool NoDisplayFlag = false;

}  // namespace

TPlatformChoice ChoosePlatform(const std::function<bool(const QStringList &)> &RunsWithoutWindow,
                               const QStringList &Params, QString *Unreachable)
{
  if (Unreachable)
    Unreachable->clear();
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return pcAsIs;
  // The platform plugin aborts the program when the display it connects to is not there, so the
  // display is tried first.
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  const QByteArray x = qgetenv("DISPLAY");
  if (platform::WaylandDisplayReachable(wayland) || platform::XDisplayReachable(x))
    return pcAsIs;
  if (Unreachable)
    *Unreachable = QString::fromLocal8Bit(!x.isEmpty() ? x : wayland);
  return RunsWithoutWindow && RunsWithoutWindow(Params) ? pcOffscreen : pcNoDisplay;
}

bool NoDisplay() { return NoDisplayFlag; }

void SetNoDisplay(bool Value) { NoDisplayFlag = Value; }

QString NoDisplayMessage(const QString &Program, const QString &Hint, const QString &Unreachable)
{
  QString line =
      Unreachable.isEmpty()
          ? TryFormat(_("%s: the window needs a display, and none is set (DISPLAY)."), {Program})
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
