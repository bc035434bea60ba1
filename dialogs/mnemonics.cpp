#include "dialogs/mnemonics.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <algorithm>
#include <limits>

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

// Whether Control's mnemonic acts at once (a push or tool button), so that its letter cannot be
// shared; a box, a choice, a group or a label only takes the focus when its letter is shared.
bool PressedByItsLetter(const QWidget *Control)
{
  return qobject_cast<const QAbstractButton *>(Control) &&
         !qobject_cast<const QCheckBox *>(Control) && !qobject_cast<const QRadioButton *>(Control);
}

// Whether C reaches below the line, where the mark of a narrow letter beside it is drawn: the
// mark under the "l" of "Reply" reads as the "p" before it.
bool ReachesBelowLine(QChar C) { return QStringLiteral("gjpqy").contains(C); }

bool IsNarrowLetter(QChar C) { return QStringLiteral("fijlrtI").contains(C); }

// The position of the letter to mark in Text, or -1: a free letter at a word's start first,
// then any free letter: inside a word, one whose mark cannot be read as its neighbour's before
// a narrow one beside a letter that reaches below the line. Literal "&&" pairs are skipped.
qsizetype FreeLetter(const QString &Text, const QSet<QChar> &Taken)
{
  for (const bool wordStart : {true, false}) {
    for (const bool plainMark : {true, false}) {
      for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'&') {
          ++i;  // "&&"
          continue;
        }
        const bool atStart = i == 0 || !Text[i - 1].isLetterOrNumber();
        // A word's first letter is read as the letter it is.
        const bool besideDescender = !atStart && IsNarrowLetter(Text[i]) &&
                                     (ReachesBelowLine(Text[i - 1]) ||
                                      (i + 1 < Text.size() && ReachesBelowLine(Text[i + 1])));
        if (Text[i].isLetterOrNumber() && (atStart || !wordStart) &&
            (!besideDescender || !plainMark) && !Taken.contains(Text[i].toLower()))
          return i;
      }
    }
  }
  return -1;
}

// The pages of stacked widgets (and tabs) that hold Widget, from the outermost: two widgets can
// be seen together when the pages of one begin with those of the other.
QList<const QWidget *> PagesOf(const QWidget *Widget)
{
  QList<const QWidget *> pages;
  for (const QWidget *w = Widget; w; w = w->parentWidget())
    if (qobject_cast<const QStackedWidget *>(w->parentWidget()))
      pages.prepend(w);
  return pages;
}

bool SeenTogether(const QWidget *A, const QWidget *B)
{
  const QList<const QWidget *> a = PagesOf(A), b = PagesOf(B);
  const qsizetype common = std::min(a.size(), b.size());
  return a.first(common) == b.first(common);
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

void AssignSharedMnemonics(const QList<QWidget *> &Controls, qsizetype KeepOwn)
{
  AssignMnemonics(Controls);
  QSet<QChar> kept, pressed;
  QHash<QChar, int> uses;
  for (qsizetype i = 0; i < Controls.size(); ++i)
    if (const QChar letter = MnemonicOf(MnemonicTextOf(Controls[i])); !letter.isNull()) {
      ++uses[letter];
      if (i < KeepOwn)
        kept.insert(letter);
      if (PressedByItsLetter(Controls[i]))
        pressed.insert(letter);
    }
  // Gives Control the least shared letter of its text outside Never; false when there is none.
  auto giveLeastShared = [&](QWidget *Control, const QSet<QChar> &Never) {
    for (int most = 1;; ++most) {
      QSet<QChar> taken = Never;
      for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value() >= most)
          taken.insert(it.key());
      AssignMnemonic(Control, taken);
      if (const QChar letter = MnemonicOf(MnemonicTextOf(Control)); !letter.isNull()) {
        ++uses[letter];
        if (PressedByItsLetter(Control))
          pressed.insert(letter);
        return true;
      }
      if (taken.size() == Never.size())
        return false;  // every letter of the text is one it may not have
    }
  };
  for (QWidget *control : Controls) {
    const QString text = MnemonicTextOf(control);
    if (text.isEmpty() || !MnemonicOf(text).isNull())
      continue;
    // A letter no push button has before one that a push button has.
    if (!giveLeastShared(control, kept + pressed))
      giveLeastShared(control, kept);
  }
}

QSet<QChar> LettersSeenWith(const QWidget *Window, const QWidget *Widget)
{
  QSet<QChar> used;
  for (const QWidget *other : Window->findChildren<QWidget *>())
    if (other != Widget && other->window() == Window && SeenTogether(Widget, other))
      if (const QChar letter = MnemonicOf(MnemonicTextOf(other)); !letter.isNull())
        used.insert(letter);
  return used;
}

void AssignWindowMnemonics(QWidget *Window, const QList<QWidget *> &First)
{
  // After First: the controls seen on every page before those of a page, and among them the
  // labels of fields, then the buttons, the radio buttons and the check boxes; a frame (a group
  // box that is no check box) only takes a letter that is left.
  auto rank = [](const QWidget *Widget) {
    const auto *group = qobject_cast<const QGroupBox *>(Widget);
    if (group && !group->isCheckable())
      return std::numeric_limits<int>::max();
    const int kind = qobject_cast<const QLabel *>(Widget)         ? 0
                     : qobject_cast<const QPushButton *>(Widget)  ? 1
                     : qobject_cast<const QRadioButton *>(Widget) ? 2
                                                                  : 3;
    return int(PagesOf(Widget).size()) * 4 + kind;
  };
  QList<QWidget *> rest;
  for (QWidget *widget : Window->findChildren<QWidget *>())
    if (widget->window() == Window && !First.contains(widget))
      rest << widget;
  std::stable_sort(rest.begin(), rest.end(),
                   [&](const QWidget *A, const QWidget *B) { return rank(A) < rank(B); });
  // A control without text, or with its letter, asks nothing of the others.
  for (QWidget *widget : First + rest)
    if (const QString text = MnemonicTextOf(widget); !text.isEmpty() && MnemonicOf(text).isNull())
      AssignMnemonic(widget, LettersSeenWith(Window, widget));
}

TDialogLetters::TDialogLetters() { QCoreApplication::instance()->installEventFilter(this); }

TDialogLetters::~TDialogLetters()
{
  if (QCoreApplication::instance())
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TDialogLetters::eventFilter(QObject *Watched, QEvent *Event)
{
  // A dialog's show event comes before it is drawn, once its texts are those of this use.
  if (Event->type() == QEvent::Show)
    if (auto *dialog = qobject_cast<QDialog *>(Watched); dialog && dialog->isWindow())
      AssignDialogMnemonics(dialog);
  return false;
}

void AssignDialogMnemonics(QWidget *Dialog)
{
  QList<QWidget *> buttons;
  for (QPushButton *button : Dialog->findChildren<QPushButton *>())
    if (button->window() == Dialog)
      buttons << button;
  AssignWindowMnemonics(Dialog, buttons);
}
