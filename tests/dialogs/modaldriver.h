// Drives modal forms in tests: each action runs on the next modal form that appears, called from
// inside that form's event loop, so that no test blocks on a modal form. An action may itself
// open a nested modal form (a button that asks for a text); the next action then runs on that.
// On<T> makes an action for a form of type T; PressKey types where the form's focus is.
// A message form is driven like any other (On<TShowMsgDialog>); TMessageLog instead answers
// messages through the message hook, so that no form is shown. SaveArtefact keeps a picture.
#pragma once

#include "dialogs/msgdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>

class TModalDriver {
 public:
  using TAction = std::function<void(QWidget *Modal)>;

  // A form still open after TimeoutMs is closed (rejected) and the test fails.
  explicit TModalDriver(std::initializer_list<TAction> Actions, int TimeoutMs = 15000)
      : FActions(Actions)
  {
    FPoll.setInterval(5);
    QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
    FPoll.start();
    FGuard.setSingleShot(true);
    FGuard.setInterval(TimeoutMs);
    QObject::connect(&FGuard, &QTimer::timeout, [] {
      while (QWidget *modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "modal form still open: " << modal->objectName().toStdString();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
          dialog->reject();
        else
          modal->close();
      }
    });
    FGuard.start();
  }

  ~TModalDriver()
  {
    EXPECT_TRUE(FActions.empty()) << FActions.size() << " modal form(s) expected but not shown";
  }

  TModalDriver(const TModalDriver &) = delete;
  TModalDriver &operator=(const TModalDriver &) = delete;

  int Count() const { return FCount; }

 private:
  void Poll()
  {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || FOpen.contains(modal))
      return;
    // A form counts as new again once it has been closed (a form run twice).
    FOpen.append(modal);
    if (auto *dialog = qobject_cast<QDialog *>(modal))
      QObject::connect(dialog, &QDialog::finished, &FPoll,
                       [this, dialog] { FOpen.removeAll(dialog); });
    ++FCount;
    if (FActions.empty()) {
      ADD_FAILURE() << "unexpected modal form: " << modal->objectName().toStdString();
      if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
      return;
    }
    TAction action = std::move(FActions.front());
    FActions.pop_front();
    // Runs outside this timer, so that the action may block in a nested modal form while this
    // timer goes on polling.
    QPointer<QWidget> target = modal;
    QTimer::singleShot(0, modal, [action = std::move(action), target] {
      if (target)
        action(target);
    });
  }

  std::deque<TAction> FActions;
  QTimer FPoll, FGuard;
  QList<QPointer<QWidget>> FOpen;
  int FCount = 0;
};

// A driver action on a modal form of type T. Another form fails the test and is closed.
template <class T, class F>
TModalDriver::TAction On(F Action)
{
  return [Action](QWidget *Modal) {
    auto *form = dynamic_cast<T *>(Modal);
    if (!form) {
      ADD_FAILURE() << "modal form of another type: " << Modal->metaObject()->className() << ' '
                    << Modal->objectName().toStdString();
      Modal->close();
      return;
    }
    Action(*form);
  };
}

// Presses a key where the form's keyboard focus is.
inline void PressKey(QWidget &Form, Qt::Key Key, Qt::KeyboardModifiers Modifiers = {})
{
  QWidget *target = Form.focusWidget() ? Form.focusWidget() : &Form;
  QTest::keyClick(target, Key, Modifiers);
}

// Records every message shown while it lives and answers each with Answer.
struct TMessageLog {
  QList<TMessageRequest> Messages;
  TModalResult Answer = mrYes;
  TScopedMessageHook Hook{[this](const TMessageRequest &Request) -> std::optional<TModalResult> {
    Messages.append(Request);
    return Answer;
  }};

  QStringList Texts() const
  {
    QStringList texts;
    for (const TMessageRequest &message : Messages)
      texts << message.Text;
    return texts;
  }
};

// Saves a picture of Form as <artefact folder>/<Name>.png for a look by eye.
inline void SaveArtefact(const QImage &Image, const QString &Name)
{
  const QString folder = QStringLiteral(QY_ARTEFACT_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(Image.save(folder + QLatin1Char('/') + Name + QStringLiteral(".png")));
}

inline void SaveArtefact(QWidget *Form, const QString &Name)
{
  SaveArtefact(Form->grab().toImage(), Name);
}
