#include "program/gui/nodisplay.h"

#include "core/format.h"
#include "core/translation.h"

namespace {

bool NoDisplayFlag = false;

}  // namespace

TPlatformChoice ChoosePlatform(const std::function<bool(const QStringList &)> &RunsWithoutWindow,
                               const QStringList &Params)
{
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!qEnvironmentVariableIsEmpty(name))
      return pcAsIs;
  return RunsWithoutWindow && RunsWithoutWindow(Params) ? pcOffscreen : pcNoDisplay;
}

bool NoDisplay() { return NoDisplayFlag; }

void SetNoDisplay(bool Value) { NoDisplayFlag = Value; }

QString NoDisplayMessage(const QString &Program, const QString &Hint)
{
  QString line =
      TryFormat(_("%s: the window needs a display, and none is set (DISPLAY)."), {Program});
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
