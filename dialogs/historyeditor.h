// The history list editor: the user removes, changes and reorders the entries of a list of
// recent entries that a program keeps. Objects attached to the entries travel with them; the
// list lets go of the objects of removed entries only when the user confirms. GUI thread only.
#pragma once

#include "dialogs/historylist.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

class TEditHistListDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TEditHistListDialog(QWidget *Parent = nullptr);

  // Shows the entries of HList. A point with a negative coordinate centres the form on the
  // screen; any other point is its top-left corner, kept inside the work area. The caption
  // becomes Titel when that is not empty. "Remove" is offered with ADelete, "Edit" with AEdit.
  // An AIndex inside the list preselects that entry.
  // On OK: HList holds the entries in their new order with their objects (the removed entries'
  // objects are released); with AEdit AIndex is the current entry, else, when an entry was
  // preselected, its new index (-1 when it was removed). True on OK; on Cancel nothing changes.
  bool Execute(QPoint APos, const QString &Titel, const QString &Desc, TStringItems &HList,
               bool ADelete, bool AEdit, int &AIndex);

  // The parts of Execute before and after the modal show.
  void Prepare(QPoint APos, const QString &Titel, const QString &Desc, const TStringItems &HList,
               bool ADelete, bool AEdit, int AIndex);
  // The OK step: fills HList and sets AIndex as Execute describes.
  void Confirm(TStringItems &HList, bool AEdit, int &AIndex);
  // Forgets the entries (the Cancel step, and the end of every Execute).
  void Clear();

  // The buttons' actions.
  // Every selected entry goes to DelList (from the last one back); the entry at the former
  // current row, or the last one, becomes current and selected.
  void bbRemoveClick();
  // Asks for a new text of the current entry ("Edit item"); a text that another entry already
  // has (without regard to case) is refused with "Item "%s" already exists!".
  void bbEditClick();
  // A block of selected entries at the top (bottom) stays; every other selected entry moves one
  // place up (down). The selection stays on the same entries; the first moved one is current.
  void bbUpClick();
  void bbDownClick();

  // The entries as the list shows them.
  QStringList Texts() const;

  QLabel *lbDesc;
  QListWidget *lbxStringList;
  QPushButton *bbEdit;
  QPushButton *bbRemove;
  QGroupBox *gbMove;
  QPushButton *bbUp;
  QPushButton *bbDown;
  QPushButton *bbOk;
  QPushButton *bbCancel;
  // The removed entries with their objects, until the dialog is confirmed or cancelled.
  TStringItems DelList;

 private:
  void MoveSelected(int Step);

  // The entries as Execute got them; each row of the list refers to one by its index.
  TStringItems FItems;
  // The index in FItems of the preselected entry, or -1.
  int FRemembered = -1;
};

// Runs TEditHistListDialog on HList (see TEditHistListDialog::Execute).
bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, TStringItems &HList,
                     bool ADelete, bool AEdit, int &AIndex);
// Removing allowed, editing off, nothing preselected.
bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, TStringItems &HList);

// The same on lists without objects.
bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList,
                     bool ADelete, bool AEdit, int &AIndex);
bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, QStringList &HList);

// The same on a history list; on OK it takes the edited entries (AssignList).
bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, THistoryList &HList,
                     bool ADelete, bool AEdit, int &AIndex);
bool EditHistoryList(QPoint APos, const QString &Titel, const QString &Desc, THistoryList &HList);
