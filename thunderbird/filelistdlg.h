// The file list of a folder (a profile's mail folder): its folders and files with size, kind and
// time, sorted, folders first. The user walks down into folders and back up, never above the
// starting folder: a folder (or a link to one) whose real place lies outside it is not entered.
// Nothing in the list can be renamed, moved, deleted or opened. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace zelvane {

class TShowFilesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShowFilesDialog(QWidget *Parent = nullptr);

  // Shows Folder under Title ("Show files" when empty); false, after an error box, when Folder
  // is no folder.
  bool Load(const QString &Title, const QString &Folder);
  // Load, then modal.
  void Show(const QString &Title, const QString &Folder);

  // Enters the folder Name of the current folder (what a double click on it does); false when
  // Name is no folder or would lead outside the starting folder.
  bool EnterFolder(const QString &Name);
  // "One directory up": back one level, never above the starting folder.
  void DirUpClick();

  QString CurrentFolder() const { return FCurrent; }
  // The names of the entries the list shows (each by its bytes; the list shows it readably), in
  // order.
  QStringList Names() const;

  QLabel *pnTop;
  QTreeWidget *lvFiles;
  QPushButton *btnDirUp;
  QPushButton *OKBtn;

 private:
  // Lists FCurrent; a current folder that no longer lies below the root goes back to the root.
  void ListFolder();
  bool Inside(const QString &Path) const;

  QString FRootName;  // the starting folder as given, without a trailing "/"
  QString FRootReal;  // its real place (links resolved)
  QString FCurrent;   // the folder shown, below FRootName as walked
};

// TShowFilesDialog on the active window for one call.
void ShowFilesDialog(const QString &Title, const QString &Folder);

}  // namespace zelvane
