#include "dialogs/mnemonics.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace {

void SetTextOf(QWidget *Control, const QString &Text)
{
  if (auto *button = qobject_cast<QAbstractButton *>(Control))
    button->setText(Text);
  else if (auto *group = qobject_cast<QGroupBox *>(Control))
    group->setTitle(Text);
  else if (auto *label = qobject_cast<QLabel *>(Control))
    label->setText(Text);
}

// The position of the letter to mark in Text, or -1: a free letter at a word's start first,
// then any free letter. Literal "&&" pairs are skipped.
qsizetype FreeLetter(const QString &Text, const QSet<QChar> &Taken)
{
  for (const bool wordStart : {true, false}) {
    for (qsizetype i = 0; i < Text.size(); ++i) {
      if (Text[i] == u'&') {
        ++i;  // "&&"
        continue;
      }
      const bool atStart = i == 0 || !Text[i - 1].isLetterOrNumber();
      if (Text[i].isLetterOrNumber() && (atStart || !wordStart) &&
          !Taken.contains(Text[i].toLower()))
        return i;
    }
  }
  return -1;
}

}  // namespace

QString MnemonicTextOf(const QWidget *Control)
{
  if (auto *button = qobject_cast<const QAbstractButton *>(Control))
    return button->text();
  if (auto *group = qobject_cast<const QGroupBox *>(Control))
    return group->title();
  if (auto *label = qobject_cast<const QLabel *>(Control))
    return label->buddy() ? label->text() : QString();
  return QString();
}

QChar MnemonicOf(const QString &Text)
{
  for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] != u'&')
      continue;
    if (Text[i + 1] != u'&')
      return Text[i + 1].toLower();
    ++i;
  }
  return QChar();
}

QString WithoutMnemonic(const QString &Text)
{
  QString plain;
  plain.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'&' && i + 1 < Text.size())
      ++i;
    plain += Text[i];
  }
  return plain;
}

QString WithFreeMnemonic(const QString &Text, const QSet<QChar> &Taken)
{
  if (!MnemonicOf(Text).isNull())
    return Text;
  const qsizetype at = FreeLetter(Text, Taken);
  return at < 0 ? Text : Text.left(at) + u'&' + Text.mid(at);
}

void AssignMnemonic(QWidget *Control, const QSet<QChar> &Taken)
{
  const QString text = MnemonicTextOf(Control);
  if (!text.isEmpty())
    SetTextOf(Control, WithFreeMnemonic(text, Taken));
}

void AssignMnemonics(const QList<QWidget *> &Controls)
{
  QSet<QChar> taken;
  for (const QWidget *control : Controls)
    if (const QChar letter = MnemonicOf(MnemonicTextOf(control)); !letter.isNull())
      taken.insert(letter);
  for (QWidget *control : Controls) {
    AssignMnemonic(control, taken);
    if (const QChar letter = MnemonicOf(MnemonicTextOf(control)); !letter.isNull())
      taken.insert(letter);
  }
}
