// A real SMTP server for tests: python3-aiosmtpd run by support/smtp_peer.py on 127.0.0.1 for
// the lifetime of a TSmtpPeer; what it received is read back from its output folder.
#pragma once

#include "support/testutil.h"
#include "support/tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline bool HaveSmtpPeer()
{
  // The static means the import check runs once per process, and later calls reuse the result.
  static const bool have = RunPython(QStringLiteral("import aiosmtpd.smtp")).Ok();
  return have;
}

// The do-while(false) wrapper makes the macro one statement, so it is used safely after an
// unbraced if.
#define REQUIRE_SMTP_PEER()                                                 \
  do {                                                                      \
    if (!HaveSmtpPeer())                                                    \
      QY_MISSING_PEER("python3-aiosmtpd for " << PythonPath().toStdString() \
                                              << " is not installed");      \
  } while (false)

// One server run by smtp_peer.py for the lifetime of the object.
class TSmtpPeer {
 public:
  explicit TSmtpPeer(const QStringList &Args)
  {
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    // The script gets the temporary folder as its output folder, followed by the caller's Args.
    FProcess.start(PythonPath(), QStringList{SupportFile(QStringLiteral("smtp_peer.py")),
                                             QStringLiteral("--out"), Out()} +
                                     Args);
    // On a failure the constructor records it and returns with FPort still 0, so the test goes on
    // with port 0.
    if (!FProcess.waitForStarted(30000)) {
      ADD_FAILURE() << "smtp_peer.py does not start";
      return;
    }
    const QDeadlineTimer deadline(60000);
    // Waits up to 60 s for a full first line, stopping early if the script exits.
    while (!FProcess.canReadLine() && !deadline.hasExpired() &&
           FProcess.state() == QProcess::Running)
      FProcess.waitForReadyRead(200);
    const QByteArray line = FProcess.readLine().trimmed();
    // The first line must be "PORT n". For "PORT 2525", mid(5) gives "2525" and FPort becomes
    // 2525. A non-numeric rest makes toInt give 0.
    if (!line.startsWith("PORT ")) {
      ADD_FAILURE() << "smtp_peer.py gave no port: " << line.constData()
                    << FProcess.readAllStandardError().constData();
      return;
    }
    FPort = line.mid(5).toInt();
  }

  ~TSmtpPeer()
  {
    // The server is killed outright rather than terminated, and the destructor waits up to 30 s
    // for it.
    FProcess.kill();
    FProcess.waitForFinished(30000);
  }

  int Port() const { return FPort; }
  QString Out() const { return FDir.path(); }

  QStringList Events() const
  {
    QFile file(FDir.filePath(QStringLiteral("events.txt")));
    if (!file.open(QIODevice::ReadOnly))
      return {};
    // events.txt is read as lines with empty lines dropped. If the file does not exist, the result
    // is an empty list.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The events that begin with Prefix.
  QStringList Events(const QString &Prefix) const
  {
    // The pattern is anchored with ^, so only events that start with Prefix match.
    return Events().filter(QRegularExpression(QLatin1Char('^') + Prefix));
  }

  int MessageCount() const
  {
    // Counts the *.json files in the output folder, one per received message.
    return int(QDir(Out()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
  }
  QJsonObject Envelope(int N) const
  {
    // N is used directly in the file name "N.json". A missing or unreadable file gives an empty
    // object; Raw likewise reads "N.eml" and gives an empty array when it can't.
    QFile file(FDir.filePath(QString::number(N) + QStringLiteral(".json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
  }
  QByteArray Raw(int N) const
  {
    QFile file(FDir.filePath(QString::number(N) + QStringLiteral(".eml")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
  int FPort = 0;
};
