// The preview of what a restore would take: folders and files as lines (previewlines.h), shown
// in an owner-data list with a folder filter and a search.
#pragma once

#include "restore/previewlines.h"

#include <QDialog>
#include <QList>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class TPreviewModel;

class TShowFilePreview : public QDialog {
  Q_OBJECT

 public:
  explicit TShowFilePreview(QWidget *Parent = nullptr);
  ~TShowFilePreview() override;

  // Shows FileList (the caller's; only read) modally.
  void Execute(const QString &ATitle, const QString &Base, const QString &Hint,
               TPreviewOptions AOptions, const TPreviewList &FileList);

  // The folder filter: 0 all, 1 only selected, 2 only not empty.
  void SetFolderFilter(int Index);
  // Rebuilds the visible lines; with a non-negative ShowItem that row is scrolled into view.
  void FillView(int ShowItem);
  // Search from the start, and from the last position on.
  void btSearchClick();
  void btSearchNextClick();

  // What the list shows: the visible lines and the search position.
  int FileCount() const { return int(FileIndex.size()); }
  const QList<int> &VisibleLines() const { return FileIndex; }
  int CurrentRow() const;

  QLabel *lblBase;
  QTreeView *lvwFiles;
  QLabel *lblHinweis1;
  QGroupBox *rgDirs;
  QRadioButton *rbAll, *rbSelected, *rbNotEmpty;
  QLabel *lbSearch;
  QLineEdit *edSearch;
  QPushButton *btSearch, *btSearchNext, *OKBtn;

  bool Exclude = false;
  bool ShowCrTm = false;
  int FindIndex = 0;

 protected:
  void resizeEvent(QResizeEvent *Event) override;

 private:
  void AdjustColumnWidths();
  const TPreviewList *FFileList = nullptr;
  QList<int> FileIndex;
  TPreviewModel *FModel;
  friend class TPreviewModel;
};
