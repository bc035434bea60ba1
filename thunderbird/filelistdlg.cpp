/*
 * Builds and runs the read-only file browser declared with it. Load checks the folder and records
 * the root twice: as given, for string prefixes, and with links resolved, for the containment
 * test. EnterFolder and DirUpClick only change FCurrent and call ListFolder. ListFolder checks
 * containment again each time, then refills the list with TFileItem rows and sorts them once. Each
 * row keeps the entry's raw name apart from its shown text, and that raw name is what entering a
 * folder and Names use.
 */
#include "thunderbird/filelistdlg.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/gui/windowutils.h"
#include "core/qysettings.h"
#include "core/safename.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/msgdialog.h"
#include "platform/diskfiles.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zelvane {

namespace {

// Column indices, in the order of the header labels set in the constructor.
enum TColumn { coName, coSize, coType, coTime };

// Sorts folders before files, each by name without regard to case. The name is shown readably
// (its bytes that are not UTF-8 and its line breaks escaped) and kept as it is for entering it.
class TFileItem : public QTreeWidgetItem {
 public:
  TFileItem(QTreeWidget *View, const platform::DiskEntry &Entry)
      : QTreeWidgetItem(View), FIsDir(Entry.Kind == platform::DiskKind::Folder)
  {
    setText(coName, ReadableName(Entry.Name));
    // The raw name goes into UserRole, so Name() returns the exact bytes even when the shown text
    // has been escaped.
    setData(coName, Qt::UserRole, Entry.Name);
    if (Entry.IsLink)
      setText(coType, D_("Link"));
    else if (FIsDir)
      setText(coType, D_("Folder"));
    else
      setText(coType, D_("File"));
    // Folders get no size, so the size column stays blank for them.
    if (!FIsDir) {
      setText(coSize, FormatSizeText(Entry.Size, true));
      setTextAlignment(coSize, Qt::AlignRight | Qt::AlignVCenter);
    }
    setText(coTime, QLocale().toString(Entry.WriteTime, QLocale::ShortFormat));
    setIcon(coName,
            QApplication::style()->standardIcon(FIsDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  }

  bool IsDir() const { return FIsDir; }
  QString Name() const { return data(coName, Qt::UserRole).toString(); }

  // The column is ignored, so every sort orders by kind, then by name. When kinds differ the
  // folder is the lesser item: folder < file is true and file < folder is false.
  bool operator<(const QTreeWidgetItem &Other) const override
  {
    // The cast holds because ListFolder only adds TFileItem rows.
    const auto &other = static_cast<const TFileItem &>(Other);
    if (FIsDir != other.FIsDir)
      return FIsDir;
    return Name().compare(other.Name(), Qt::CaseInsensitive) < 0;
  }

 private:
  bool FIsDir;
};

}  // namespace

TShowFilesDialog::TShowFilesDialog(QWidget *Parent)
    : QDialog(Parent, FixedDialogFlags | Qt::WindowMaximizeButtonHint)
{
  setObjectName(QStringLiteral("ShowFilesDialog"));
  setWindowTitle(D_("Show files"));
  pnTop = new QLabel(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  pnTop->setTextFormat(Qt::PlainText);
  pnTop->setFrameShape(QFrame::StyledPanel);
  pnTop->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setDragDropMode(QAbstractItemView::NoDragDrop);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setHeaderLabels({D_("Name"), D_("Size"), D_("Type"), D_("Date modified")});
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(coName, QHeaderView::Stretch);
  for (int column : {coSize, coType, coTime})
    lvFiles->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // Nothing is sorted while rows are inserted or when a header is clicked; ListFolder sorts once
  // after filling.
  lvFiles->setSortingEnabled(false);
  connect(lvFiles, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem *Item) { EnterFolder(static_cast<TFileItem *>(Item)->Name()); });

  btnDirUp =
      MakeGlyphButton(this, "btnDirUp", D_("One directory up"), QStyle::SP_FileDialogToParent);
  OKBtn = MakeGlyphButton(this, "OKBtn", D_("Close"), QStyle::SP_DialogCloseButton);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnDirUp, &QPushButton::clicked, this, [this] { DirUpClick(); });

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnDirUp);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pnTop);
  layout->addWidget(lvFiles, 1);
  layout->addLayout(buttons);
  resize(ScaleForForm(560, this), ScaleForForm(380, this));
  InstallHintKey(this);
}

bool TShowFilesDialog::Load(const QString &Title, const QString &Folder)
{
  setWindowTitle(Title.isEmpty() ? D_("Show files") : Title);
  // An empty Folder is rejected before the disk is asked.
  if (Folder.isEmpty() || !platform::IsFolder(Folder)) {
    ErrorDialog(TryFormat(D_("Directory not found:\r\n%s!"), {Folder}));
    return false;
  }
  FRootName = AbsoluteCleanPath(Folder);
  // FRootReal is the base for Inside; FRootName is the prefix DirUpClick compares against.
  FRootReal = platform::CanonicalPath(Folder);
  FCurrent = FRootName;
  ListFolder();
  return true;
}

void TShowFilesDialog::Show(const QString &Title, const QString &Folder)
{
  if (Load(Title, Folder))
    exec();
}

bool TShowFilesDialog::Inside(const QString &Path) const
{
  // An empty canonical path, on either side, counts as outside.
  const QString real = platform::CanonicalPath(Path);
  return !real.isEmpty() && !FRootReal.isEmpty() &&
         (real == FRootReal ||
          real.startsWith(FRootReal == QStringLiteral("/") ? FRootReal : FRootReal + u'/'));
}

bool TShowFilesDialog::EnterFolder(const QString &Name)
{
  // Rejects names that could climb or jump elsewhere, such as "..", "." or "a/../..", before any
  // path is built.
  if (Name.isEmpty() || Name == QStringLiteral(".") || Name == QStringLiteral("..") ||
      Name.contains(u'/'))
    return false;
  const QString path = FCurrent + u'/' + Name;
  // The real-path check catches a link inside the root that points outside it.
  if (!platform::IsFolder(path) || !Inside(path))
    return false;
  FCurrent = path;
  ListFolder();
  return true;
}

void TShowFilesDialog::DirUpClick()
{
  if (FCurrent != FRootName)
    FCurrent = FCurrent.section(u'/', 0, -2);
  // If the cut path falls outside the root as given, it is reset to the root.
  if (!FCurrent.startsWith(FRootName))
    FCurrent = FRootName;
  ListFolder();
}

void TShowFilesDialog::ListFolder()
{
  // The folder (or a link on the way) may have changed since it was entered.
  if (!Inside(FCurrent))
    FCurrent = FRootName;
  pnTop->setText(ReadableName(FCurrent));
  lvFiles->setToolTip(D_("Directory:") + u' ' + ReadableName(FCurrent));
  // clear() deletes the previous rows before the new listing is added.
  lvFiles->clear();
  for (const platform::DiskEntry &entry : platform::FolderEntries(FCurrent))
    new TFileItem(lvFiles, entry);
  lvFiles->sortItems(coName, Qt::AscendingOrder);
  // At the root there is nothing above to go to.
  btnDirUp->setEnabled(FCurrent != FRootName);
}

QStringList TShowFilesDialog::Names() const
{
  QStringList names;
  // The names come in display order, since ListFolder has already sorted the rows.
  for (int i = 0; i < lvFiles->topLevelItemCount(); ++i)
    names << static_cast<const TFileItem *>(lvFiles->topLevelItem(i))->Name();
  return names;
}

void ShowFilesDialog(const QString &Title, const QString &Folder)
{
  // The dialog lives on the stack and is gone when the call returns.
  TShowFilesDialog dialog(QApplication::activeWindow());
  dialog.Show(Title, Folder);
}

}  // namespace zelvane
