/*
 * F11 on a form shows the tooltip of its focused control, or of the nearest parent that has one,
 * in a message dialog.
 */
#include "dialogs/hintbox.h"

#include "dialogs/msgdialog.h"

#include <QShortcut>
#include <QWidget>

QString ControlHint(const QWidget *Control, const QWidget *Form)
{
  // The climb stops at Form or at any window, so a hint never comes from outside the form; a null
  // Control gives an empty hint.
  for (const QWidget *widget = Control; widget; widget = widget->parentWidget()) {
    if (!widget->toolTip().isEmpty())
      return widget->toolTip();
    if (widget == Form || widget->isWindow())
      break;
  }
  return QString();
}

bool ShowFocusedControlHint(const QWidget *Form)
{
  const QWidget *focused = Form ? Form->window()->focusWidget() : nullptr;
  const QString hint = ControlHint(focused, Form);
  if (hint.isEmpty())
    return false;
  MessageDialog(hint, mdtCustom);
  return true;
}

void InstallHintKey(QWidget *Form)
{
  auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F11), Form);
  // WindowShortcut makes F11 work anywhere in Form's window, whichever child has focus.
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, Form,
                   [Form] { ShowFocusedControlHint(Form); });
}
