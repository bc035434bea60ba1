/*
 * Shows the zip page's current file index as a three-column table. Each row's entry is read from
 * the page's list when a view asks for it. The constructor installs two page callbacks: a file
 * index reset brackets the model reset (false begins it, true ends it), and a selection change
 * repaints the check state and state image of the whole name column. The destructor clears both,
 * so the page no longer calls into a destroyed model. Check edits go back through the page's
 * toggle, which keeps the selection totals and tree states in step and then fires the selection
 * callback.
 */
#include "restore/zipfilemodel.h"

#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "restore/previewscan.h"
#include "restore/zippage.h"

#include <QLocale>

TZipFileModel::TZipFileModel(TZipPage &Page, QObject *Parent)
    : QAbstractTableModel(Parent), FPage(Page)
{
  // The page passes false before it changes its file index and true after it. Begin and end calls
  // pair only as long as the page keeps that order.
  FPage.OnFileIndexReset = [this](bool Done) {
    if (Done)
      endResetModel();
    else
      beginResetModel();
  };
  FPage.OnSelectionChanged = [this] {
    const int rows = rowCount();
    // Only the name column carries the check state and the image, so only that column is marked
    // changed. An empty index emits nothing, because index(-1, NameColumn) would be invalid.
    if (rows > 0)
      emit dataChanged(index(0, NameColumn), index(rows - 1, NameColumn),
                       {Qt::CheckStateRole, StateImageRole});
  };
}

TZipFileModel::~TZipFileModel()
{
  FPage.OnFileIndexReset = nullptr;
  FPage.OnSelectionChanged = nullptr;
}

int TZipFileModel::rowCount(const QModelIndex &Parent) const
{
  return Parent.isValid() ? 0 : int(FPage.FileIndex().size());
}

int TZipFileModel::columnCount(const QModelIndex &Parent) const
{
  return Parent.isValid() ? 0 : ColumnCount;
}

QString TZipFileModel::DateText(const QDateTime &Time)
{
  if (!Time.isValid())
    return QStringLiteral("???");
  return FormatPreviewTime(Time);  // short date and long time, without a time zone
}

QVariant TZipFileModel::data(const QModelIndex &Index, int Role) const
{
  // Rows past the current index size yield no data.
  if (!Index.isValid() || Index.row() >= rowCount())
    return QVariant();
  // Rows map to list entries through the page's file index, so after a sort row 0 may stand for
  // entry 57.
  const int entry = FPage.FileIndex()[Index.row()];
  const TFileTransferList &list = FPage.List();
  if (!list.IsValidIndex(entry))
    return QVariant();
  // The texts are made for the rows shown, from the list's compact entries.
  switch (Role) {
    case Qt::DisplayRole:
      switch (Index.column()) {
        case NameColumn:
          return ReadableName(list.Strings(entry));
        case DateColumn:
          return DateText(list.GetTimeStamp(entry));
        case SizeColumn:
          return FormatSizeText(list.GetUSize(entry), true);
      }
      break;
    case Qt::CheckStateRole:
      if (Index.column() == NameColumn)
        return list.GetSelected(entry) ? Qt::Checked : Qt::Unchecked;
      break;
    case StateImageRole: {
      const TFileType type = list.GetFileType(entry);
      const bool compressed = list.GetCompressed(entry);
      int kind;
      if (type == ftLink)
        kind = ikLink;
      else if (type == ftDir)
        kind = ikFolder;
      else if (list.GetEncrypted(entry))
        kind = compressed ? ikCompressedEncrypted : ikEncrypted;
      else
        kind = compressed ? ikCompressed : ikFile;
      // Odd values mark the selected image: a selected compressed and encrypted file gives 8 + 1 =
      // 9.
      return kind + (list.GetSelected(entry) ? 1 : 0);
    }
    // Lets a view map a sorted row back to its list entry.
    case EntryIndexRole:
      return entry;
    case Qt::TextAlignmentRole:
      if (Index.column() == SizeColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
  }
  return QVariant();
}

bool TZipFileModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
  if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != NameColumn ||
      Index.row() >= rowCount())
    return false;
  // Only a real change of state toggles. Setting Checked on an entry that is already selected
  // leaves it as it is but still returns true.
  const bool checked = Value.toInt() == Qt::Checked;
  if (checked != FPage.List().GetSelected(FPage.FileIndex()[Index.row()]))
    FPage.ToggleZipFileSelection(Index.row());
  return true;
}

Qt::ItemFlags TZipFileModel::flags(const QModelIndex &Index) const
{
  if (!Index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (Index.column() == NameColumn)
    result |= Qt::ItemIsUserCheckable;
  return result;
}

QVariant TZipFileModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QVariant();
  switch (Section) {
    case NameColumn:
      return _("Name");
    case DateColumn:
      return _("Date");
    case SizeColumn:
      return _("Size");
  }
  return QVariant();
}
