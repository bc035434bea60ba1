// The zip page's file list as a table model over the page's file index: one row per item of
// TZipPage::FileIndex, the columns Name, Date and Size. Column 0 carries the check state (the
// entry's selection; setting it toggles the entry through the page) and the state image kind.
// The model follows the page through the page's OnFileIndexReset and OnSelectionChanged, which
// it takes over.
#pragma once

#include <QAbstractTableModel>

class TZipPage;

class TZipFileModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TRoles {
    // The state image of the row (int): 0 plain file, 2 link, 4 compressed, 6 encrypted, 8
    // compressed and encrypted, 10 folder; one higher when the entry is selected.
    StateImageRole = Qt::UserRole + 1,
    // The row's entry index in the page's list (int).
    EntryIndexRole,
  };
  enum TColumns { NameColumn, DateColumn, SizeColumn, ColumnCount };
  // The kinds of StateImageRole (even: the unselected image of each kind).
  enum TStateImageKind {
    ikFile = 0,
    ikLink = 2,
    ikCompressed = 4,
    ikEncrypted = 6,
    ikCompressedEncrypted = 8,
    ikFolder = 10,
  };

  explicit TZipFileModel(TZipPage &Page, QObject *Parent = nullptr);
  ~TZipFileModel() override;

  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;

  // The date text of a list: the locale's short date and long time; "???" for an invalid time.
  static QString DateText(const QDateTime &Time);

 private:
  TZipPage &FPage;
};
