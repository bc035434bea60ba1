/*
 * Shared checks for the form tests. CheckFormLook saves a picture of a form and walks its visible
 * child widgets, looking for parts that are cut, that leave their parent or that overlap.
 * InBothStyles runs a check in the light style and again in the dark one. CheckMnemonicsSeen
 * collects the controls' letters and reports any letter used twice. CheckLettersByKeys presses Alt
 * and each letter, and uses an application-wide event filter to see which widget gets the
 * shortcut. Shortcuts that would make a button act are held back.
 */
#include "formlook.h"

#include "core/gui/styles.h"
#include "dialogs/mnemonics.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QTest>

#include <functional>
#include <string>

namespace dialogtest {

void CheckFormLook(QWidget &Form, const QString &Name)
{
  // The artefact folder is created first, so that save() can write the picture.
  QDir().mkpath(QStringLiteral(QY_ARTEFACT_DIR));
  EXPECT_TRUE(Form.grab().save(QStringLiteral(QY_ARTEFACT_DIR "/") + Name + ".png"));

  // A std::function, so the lambda can call itself for nested containers.
  std::function<void(QWidget &)> check = [&](QWidget &Parent) {
    QList<QWidget *> children;
    for (QObject *object : Parent.children()) {
      auto *child = qobject_cast<QWidget *>(object);
      // Hidden widgets and separate windows, such as pop-ups, are skipped. Only the remaining
      // children's geometry is relative to Parent.
      if (child && child->isVisible() && !child->isWindow())
        children << child;
    }
    for (QWidget *child : children) {
      const std::string what = Name.toStdString() + ": " + child->objectName().toStdString() +
                               " (" + child->metaObject()->className() + ")";
      EXPECT_TRUE(Parent.rect().contains(child->geometry())) << what << " leaves its parent";
      // A button or group box narrower than its minimumSizeHint shows cut text.
      if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QGroupBox *>(child)) {
        EXPECT_GE(child->width(), child->minimumSizeHint().width()) << what << " is cut";
      }
      // A wrapped label is checked by the height it needs at its width. A single-line label is
      // checked by its width.
      if (auto *label = qobject_cast<QLabel *>(child)) {
        if (label->wordWrap())
          EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what << " is cut";
        else
          EXPECT_GE(label->width(), label->sizeHint().width()) << what << " is cut";
      }
      // Each pair of overlapping siblings is reported twice, once from each side.
      for (QWidget *other : children)
        if (other != child && other->geometry().intersects(child->geometry()))
          ADD_FAILURE() << what << " overlaps " << other->objectName().toStdString();
    }
    // Compound controls (combo boxes, scroll areas, views) lay out their own parts.
    for (QWidget *child : children)
      if (qobject_cast<QGroupBox *>(child) || child->metaObject() == &QWidget::staticMetaObject)
        check(*child);
  };
  check(Form);
}

void InBothStyles(const std::function<void(const QString &Suffix)> &Check)
{
  // The empty suffix names the light style's pictures.
  Check(QString());
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  ASSERT_TRUE(ApplyDarkMode(true));
  // Forms that exist already take the new palette from the change events the switch posts.
  QApplication::processEvents();
  Check(QStringLiteral("-dark"));
  // Returns to the light style and delivers those events too, so later checks start in it.
  ApplyDarkMode(false);
  QApplication::processEvents();
}

QStringList CheckMnemonicsSeen(QWidget &Window)
{
  QMap<QChar, QString> taken;
  QStringList lettered;
  for (QWidget *control : Window.findChildren<QWidget *>()) {
    const QString text = MnemonicTextOf(control);
    const QChar letter = MnemonicOf(text);
    // Controls without a letter, hidden ones and those of other windows are skipped. The text is
    // still read first.
    if (!control->isVisible() || control->window() != &Window || letter.isNull())
      continue;
    EXPECT_FALSE(taken.contains(letter))
        << "'" << QString(letter).toStdString() << "' twice: " << taken.value(letter).toStdString()
        << ", " << text.toStdString();
    taken.insert(letter, text);
    // Returns the texts without their mnemonic marks, for the caller to compare.
    lettered << WithoutMnemonic(text);
  }
  return lettered;
}

namespace {

// Whether Alt+letter on Control makes it act (a push or tool button, which may open a dialog).
bool ActsOnItsLetter(const QObject *Control)
{
  // Check and radio buttons only toggle, so they are not held back.
  return qobject_cast<const QAbstractButton *>(Control) &&
         !qobject_cast<const QCheckBox *>(Control) && !qobject_cast<const QRadioButton *>(Control);
}

// Notes where the Alt+letter keys go, and keeps them from the buttons that would act on them.
class TShortcutCatcher : public QObject {
 public:
  QWidget *Receiver = nullptr;
  bool Ambiguous = false;
  int Count = 0;

 protected:
  // Looks only at shortcut events sent to widgets. It records the latest receiver and whether Qt
  // found the shortcut ambiguous. It returns true for a button, or a label whose buddy is a
  // button, to swallow the event. Any other event passes, so the focus still moves.
  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    if (Event->type() != QEvent::Shortcut || !Watched->isWidgetType())
      return false;
    ++Count;
    Receiver = static_cast<QWidget *>(Watched);
    Ambiguous = static_cast<QShortcutEvent *>(Event)->isAmbiguous();
    // A push or tool button would act (a dialog of its own may open), by its own letter or by
    // its label's: caught here.
    const auto *label = qobject_cast<QLabel *>(Watched);
    return ActsOnItsLetter(Watched) || (label && ActsOnItsLetter(label->buddy()));
  }
};

}  // namespace

// Only visible, enabled controls of this window that have a letter are tried.
QStringList CheckLettersByKeys(QWidget &Window)
{
  QStringList reached;
  QList<QWidget *> lettered;
  for (QWidget *control : Window.findChildren<QWidget *>())
    if (control->isVisible() && control->isEnabled() && control->window() == &Window &&
        !MnemonicOf(MnemonicTextOf(control)).isNull())
      lettered << control;
  for (QWidget *control : lettered) {
    const QString text = MnemonicTextOf(control);
    const QChar letter = MnemonicOf(text);
    const std::string what = text.toStdString() + " (" + control->metaObject()->className() + ")";
    int key = 0;
    // Only the letters a to z and the digits 0 to 9 map to a key here. Any other letter is
    // reported as one the test cannot type.
    if (letter >= u'a' && letter <= u'z')
      key = Qt::Key_A + (letter.unicode() - u'a');
    else if (letter >= u'0' && letter <= u'9')
      key = Qt::Key_0 + (letter.unicode() - u'0');
    if (key == 0) {
      ADD_FAILURE() << what << ": a letter the test cannot type";
      continue;
    }
    TShortcutCatcher catcher;
    // The filter goes on the whole application, so it sees the shortcut whichever widget receives
    // it. It is removed right after the key.
    qApp->installEventFilter(&catcher);
    // The key goes to the focused widget, or to the window when nothing has the focus.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &Window;
    QTest::keyClick(focus, Qt::Key(key), Qt::AltModifier);
    qApp->removeEventFilter(&catcher);
    EXPECT_EQ(catcher.Receiver, control)
        << what << ": Alt+" << QString(letter).toStdString() << " reaches "
        << (catcher.Receiver ? MnemonicTextOf(catcher.Receiver).toStdString() + " (" +
                                   catcher.Receiver->metaObject()->className() + ")"
                             : std::string("nothing"));
    EXPECT_FALSE(catcher.Ambiguous) << what << ": its letter is another control's too";
    if (catcher.Receiver != control)
      continue;
    // A label's letter must lead to its buddy field. Unless that field is a button, whose shortcut
    // was swallowed, the field or its focus proxy must now have the focus.
    if (auto *label = qobject_cast<QLabel *>(control)) {
      QWidget *field = label->buddy();
      const bool button = qobject_cast<QAbstractButton *>(field) != nullptr;
      EXPECT_TRUE(field && field->isVisible() && field->isEnabled()) << what << ": no field";
      if (field && !button)
        EXPECT_EQ(QApplication::focusWidget(), field->focusProxy() ? field->focusProxy() : field)
            << what << ": its field takes no focus";
    }
    // Only controls that their own letter actually reached are returned.
    reached << WithoutMnemonic(text);
  }
  return reached;
}

}  // namespace dialogtest
