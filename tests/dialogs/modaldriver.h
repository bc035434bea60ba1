// Drives modal forms in tests: each action runs on the next modal form that appears, called from
// inside that form's event loop, so that no test blocks on a modal form. An action may itself
// open a nested modal form (a button that asks for a text); the next action then runs on that.
// Messages are not forms here: TMessageLog answers them through the message hook.
// SaveArtefact keeps a picture of a form.
#pragma once

#include "dialogs/msgdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QList>
#include <QStringList>
#include <QPointer>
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
inline void SaveArtefact(QWidget *Form, const QString &Name)
{
  const QString folder = QStringLiteral(QY_ARTEFACT_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(Form->grab().save(folder + QLatin1Char('/') + Name + QStringLiteral(".png")));
}
