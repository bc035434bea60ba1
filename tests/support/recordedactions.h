// Session actions (program/endaction.h) that only record what they were asked, for the tests of
// end actions: TBase is TSessionActions or a program's actions derived from it.
#pragma once

#include "core/qysettings.h"

#include <QString>
#include <QStringList>

#include <cstdint>

template <class TBase>
class TRecordedSessionActions : public TBase {
 public:
  QStringList Done;         // "lock", "shutdown MODE", "standby", "hibernate"
  uint32_t Result = 0;      // what Shutdown and Suspend answer
  uint32_t LockResult = 0;  // what LockScreen answers
  uint32_t LockScreen() override
  {
    Done << QStringLiteral("lock");
    return LockResult;
  }
  uint32_t Shutdown(TDownMode Mode) override
  {
    Done << QStringLiteral("shutdown ") + QString::number(Mode);
    return Result;
  }
  uint32_t Suspend(bool Hibernate) override
  {
    Done << (Hibernate ? QStringLiteral("hibernate") : QStringLiteral("standby"));
    return Result;
  }
};
