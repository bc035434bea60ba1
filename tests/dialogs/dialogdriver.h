// Drives the modal message form in tests: an action runs on each form as soon as it is shown,
// from inside the form's modal loop, so that no test blocks on a modal box.
#pragma once

#include "dialogs/msgdialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

class TDialogDriver {
 public:
  using TAction = std::function<void(TShowMsgDialog &)>;

  // Action runs once on every message form shown while the driver lives. A form still open
  // after TimeoutMs is closed with -1 and the test fails.
  explicit TDialogDriver(TAction Action, int TimeoutMs = 15000) : FAction(std::move(Action))
  {
    FPoll.setInterval(5);
    QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
    FPoll.start();
    FGuard.setSingleShot(true);
    FGuard.setInterval(TimeoutMs);
    QObject::connect(&FGuard, &QTimer::timeout, [] {
      if (TShowMsgDialog *dialog = CurrentMsgDialog()) {
        ADD_FAILURE() << "message form still open: " << dialog->MessageText().toStdString();
        dialog->done(-1);
      }
    });
    FGuard.start();
  }

  int Count() const { return FCount; }

 private:
  void Poll()
  {
    TShowMsgDialog *dialog = CurrentMsgDialog();
    if (!dialog || !dialog->isVisible() || dialog->property("driven").toBool())
      return;
    dialog->setProperty("driven", true);
    ++FCount;
    FAction(*dialog);
  }

  TAction FAction;
  QTimer FPoll, FGuard;
  int FCount = 0;
};

// Presses a key where the form's keyboard focus is.
inline void PressKey(TShowMsgDialog &Dialog, Qt::Key Key, Qt::KeyboardModifiers Modifiers = {})
{
  QWidget *target = Dialog.focusWidget() ? Dialog.focusWidget() : &Dialog;
  QTest::keyClick(target, Key, Modifiers);
}
