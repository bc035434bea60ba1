/*
 * Shows the new-password dialog with the shared account minimum length, centred when either
 * coordinate of Pos is negative, else placed at Pos.
 */
#include "starter/accountpwd.h"

#include "dialogs/passworddlg.h"
#include "starter/groupeditor.h"

bool AskAccountPasswordAt(QWidget *Parent, QPoint Pos, const QString &Title, bool Confirm,
                          QString &Password)
{
  TNewPwdDialog dialog(Parent);
  if (Pos.x() < 0 || Pos.y() < 0)
    return dialog.Execute(Title, Password, Confirm, false, trovik::MinAccountPasswordLength);
  return dialog.Execute(Pos, Title, Password, Confirm, false, trovik::MinAccountPasswordLength);
}
