#include "formlook.h"

#include "core/gui/styles.h"
#include "dialogs/mnemonics.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMap>

#include <functional>
#include <string>

namespace dialogtest {

void CheckFormLook(QWidget &Form, const QString &Name)
{
  QDir().mkpath(QStringLiteral(QY_ARTEFACT_DIR));
  EXPECT_TRUE(Form.grab().save(QStringLiteral(QY_ARTEFACT_DIR "/") + Name + ".png"));

  std::function<void(QWidget &)> check = [&](QWidget &Parent) {
    QList<QWidget *> children;
    for (QObject *object : Parent.children()) {
      auto *child = qobject_cast<QWidget *>(object);
      if (child && child->isVisible() && !child->isWindow())
        children << child;
    }
    for (QWidget *child : children) {
      const std::string what = Name.toStdString() + ": " + child->objectName().toStdString() +
                               " (" + child->metaObject()->className() + ")";
      EXPECT_TRUE(Parent.rect().contains(child->geometry())) << what << " leaves its parent";
      if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QGroupBox *>(child)) {
        EXPECT_GE(child->width(), child->minimumSizeHint().width()) << what << " is cut";
      }
      if (auto *label = qobject_cast<QLabel *>(child)) {
        if (label->wordWrap())
          EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what << " is cut";
        else
          EXPECT_GE(label->width(), label->sizeHint().width()) << what << " is cut";
      }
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
  Check(QString());
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  ASSERT_TRUE(ApplyDarkMode(true));
  // Forms that exist already take the new palette from the change events the switch posts.
  QApplication::processEvents();
  Check(QStringLiteral("-dark"));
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
    if (!control->isVisible() || control->window() != &Window || letter.isNull())
      continue;
    EXPECT_FALSE(taken.contains(letter))
        << "'" << QString(letter).toStdString() << "' twice: " << taken.value(letter).toStdString()
        << ", " << text.toStdString();
    taken.insert(letter, text);
    lettered << WithoutMnemonic(text);
  }
  return lettered;
}

}  // namespace dialogtest
