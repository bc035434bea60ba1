// The question for the password of an account, with one rule for every account Trovik asks for:
// the fixed password of a group's account and the password of an account chosen to start an
// application.
#pragma once

#include <QPoint>
#include <QString>

class QWidget;

// The new-password dialog, the password hidden, at Pos (a negative coordinate: the centre of the
// main form) with the caption Title; Confirm asks for it twice. A password shorter than
// MinAccountPasswordLength (starter/groupeditor.h) is refused, an empty one taken as "none". True
// on OK, with Password holding the password typed.
bool AskAccountPasswordAt(QWidget *Parent, QPoint Pos, const QString &Title, bool Confirm,
                          QString &Password);
