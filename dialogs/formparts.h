// Parts the dialog forms of this folder share: the window flags of a fixed dialog and the OK and
// Cancel buttons. GUI thread only.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStyle>

// A dialog with a title bar and a close box, without the help and size buttons.
inline constexpr Qt::WindowFlags FixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Widget with the object name Name (the name the hint key and the tests know it by).
template <class T>
T *ObjectNamed(T *Widget, const char *Name)
{
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

// A push button named Name with the style's glyph; Enter presses the default button, not the
// focused one.
inline QPushButton *MakeGlyphButton(QWidget *Parent, const char *Name, const QString &Text,
                                    QStyle::StandardPixmap Glyph)
{
  auto *button = new QPushButton(Text, Parent);
  button->setObjectName(QLatin1String(Name));
  button->setIcon(Parent->style()->standardIcon(Glyph));
  button->setAutoDefault(false);
  return button;
}

// "OKBtn" (the default button, accepts Dialog) and "CancelBtn" (rejects it), made on Parent.
inline void MakeOkCancelButtons(QDialog *Dialog, QWidget *Parent, const QString &OkText,
                                const QString &CancelText, QPushButton *&OKBtn,
                                QPushButton *&CancelBtn)
{
  OKBtn = MakeGlyphButton(Parent, "OKBtn", OkText, QStyle::SP_DialogOkButton);
  OKBtn->setDefault(true);
  CancelBtn = MakeGlyphButton(Parent, "CancelBtn", CancelText, QStyle::SP_DialogCancelButton);
  QObject::connect(OKBtn, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(CancelBtn, &QPushButton::clicked, Dialog, &QDialog::reject);
}
