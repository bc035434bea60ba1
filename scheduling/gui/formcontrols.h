// Named controls of the scheduling dialogs, made on their parent in one call each.
// GUI thread only.
#pragma once

#include "core/quillory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>

inline QLabel *MakeLabel(QWidget *Parent, const char *Name, const QString &Text)
{
  auto *label = new QLabel(Text, Parent);
  label->setObjectName(QLatin1String(Name));
  return label;
}

inline QCheckBox *MakeBox(QWidget *Parent, const char *Name, const QString &Text)
{
  auto *box = new QCheckBox(Text, Parent);
  box->setObjectName(QLatin1String(Name));
  return box;
}

inline QRadioButton *MakeRadio(QWidget *Parent, const char *Name, const QString &Text)
{
  auto *button = new QRadioButton(Text, Parent);
  button->setObjectName(QLatin1String(Name));
  return button;
}

inline QSpinBox *MakeSpin(QWidget *Parent, const char *Name, int Min, int Max, int Value)
{
  auto *spin = new QSpinBox(Parent);
  spin->setObjectName(QLatin1String(Name));
  spin->setRange(Min, Max);
  spin->setValue(Value);
  return spin;
}

inline QLineEdit *MakeEdit(QWidget *Parent, const char *Name)
{
  auto *edit = new QLineEdit(Parent);
  edit->setObjectName(QLatin1String(Name));
  return edit;
}

inline QComboBox *MakeCombo(QWidget *Parent, const char *Name, const QStringList &Items)
{
  auto *combo = new QComboBox(Parent);
  combo->setObjectName(QLatin1String(Name));
  combo->addItems(Items);
  return combo;
}

// A push button that Enter does not press unless it is the default button.
inline QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Text)
{
  auto *button = new QPushButton(Text, Parent);
  button->setObjectName(QLatin1String(Name));
  button->setAutoDefault(false);
  return button;
}

// F1 anywhere on Form opens the help page Topic in the browser (ShowHelp: a missing page is
// reported). The key reaches the form when the focused control does not take it.
inline void AddHelpKey(QWidget *Form, const QString &Topic)
{
  class THelpKey : public QObject {
   public:
    THelpKey(QObject *Parent, const QString &ATopic) : QObject(Parent), FTopic(ATopic) {}

   protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
      if (Event->type() == QEvent::KeyPress &&
          static_cast<QKeyEvent *>(Event)->key() == Qt::Key_F1 &&
          static_cast<QKeyEvent *>(Event)->modifiers() == Qt::NoModifier) {
        ShowHelp(FTopic);
        return true;
      }
      return QObject::eventFilter(Watched, Event);
    }

   private:
    QString FTopic;
  };
  Form->installEventFilter(new THelpKey(Form, Topic));
}
