// Base of the exceptions that the core routines raise: a text for the user.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

class Exception : public std::exception {
 public:
  explicit Exception(const QString &message) : FMessage(message), FWhat(message.toUtf8()) {}
  const QString &Message() const noexcept { return FMessage; }
  const char *what() const noexcept override { return FWhat.constData(); }

 private:
  QString FMessage;
  QByteArray FWhat;
};

// The text of any exception for the user: the message of ours, what() of others.
inline QString ExceptionText(const std::exception &E)
{
  if (const auto *e = dynamic_cast<const Exception *>(&E))
    return e->Message();
  return QString::fromLocal8Bit(E.what());
}

// A failed stream operation; ErrorCode is the Windows error number.
class EStreamError : public Exception {
 public:
  EStreamError(const QString &message, uint32_t errorCode) : Exception(message), FErrorCode(errorCode) {}
  uint32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  uint32_t FErrorCode;
};

// A text that is not a valid number (raised by the number parsers).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
