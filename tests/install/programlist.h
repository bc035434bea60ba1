// The programs of the tree as programs.list names them (QY_PROGRAM_LIST), for the tests of the
// installed tree: one field of each line, in the list's order.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

enum TProgramField { ProgramFolder, ProgramName, ProgramHelpPage };

inline QStringList ProgramList(TProgramField Field)
{
  QStringList values;
  QFile list(QStringLiteral(QY_PROGRAM_LIST));
  if (!list.open(QIODevice::ReadOnly))
    return values;
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  for (const QByteArray &line : list.readAll().split('\n')) {
    const QStringList fields = QString::fromUtf8(line).split(blanks, Qt::SkipEmptyParts);
    if (fields.size() == 3 && !fields[0].startsWith(u'#'))
      values << fields[Field];
  }
  return values;
}
