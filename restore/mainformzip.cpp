// The zip page of the main window: its frame wired to the page logic (TZipPage) and its views.
#include "restore/mainform.h"

#include "core/fitting.h"
#include "core/format.h"
#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "dialogs/historylist.h"
#include "dialogs/msgdialog.h"
#include "dialogs/passworddlg.h"
#include "dialogs/progress.h"
#include "program/gui/dialogprompts.h"
#include "restore/zipfilemodel.h"
#include "restore/zippageview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <cerrno>

// The file list's model reads its rows from the page logic *Zip and has the window as its Qt
// parent, so the window deletes it.
void TMainForm::SetZipListModel() { lvFiles->setModel(new TZipFileModel(*Zip, this)); }

// Every line dereferences Zip, ZipTreeModel, the two views, the splitter, the buttons and the
// archive field, so this must run after all of them exist.
void TMainForm::ConnectZipPage()
{
  // Each time the page logic rebuilds its tree, the model is reset, the root (row 0) is expanded
  // and made current, and the list's header arrow goes back to the name column, ascending.
  Zip->OnTreeReset = [this] {
    ZipTreeModel->Reset();
    const QModelIndex root = ZipTreeModel->index(0, 0);
    tvFiles->expand(root);
    // The page shows the root's files after every opening.
    FTreeFollows = false;
    // FTreeFollows is false during this call, so the currentChanged handler below returns at once
    // and does not fill the list a second time for the root.
    tvFiles->setCurrentIndex(root);
    FTreeFollows = true;
    lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  };
  // The logic has changed check states of tree nodes; the model is told so the tree repaints its
  // check boxes.
  Zip->OnTreeStatesChanged = [this] { ZipTreeModel->StatesChanged(); };
  // What a reading per folder passed over is named once the reading is done.
  Zip->OnArchiveSkipped = [this](const QString &Path, const QString &Reason) {
    FZipUnread.append({Path, Reason});
  };
  // Unreadable folders collect in FZipUnread along with skipped archives; OpenZipArchive clears
  // that list before and after each reading and shows it only when the reading succeeded.
  Zip->OnFolderUnreadable = [this](const QString &Folder, const QString &Reason) {
    FZipUnread.append({Folder, Reason});
  };
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &Current) {
            // Moving through the tree by keys shows each folder's files too.
            TZipTreeNode *node = TZipTreeModel::NodeOf(Current);
            // The handler does nothing while the tree is set from the page, for an index without a
            // node, and when the node is already the selected one, so the list is filled once per
            // change of node.
            if (!FTreeFollows || !node || node == Zip->SelectedNode())
              return;
            Zip->SetSelectedNode(node);
            FillZipFileList();
            ShowZipCounts();
          });
  // The views' hooks lead to the handlers below; the key handlers return true for the keys they
  // use (Space, F11) and false otherwise.
  tvFiles->OnMousePress = [this](QMouseEvent *Event) { tvFilesMouseDown(Event); };
  tvFiles->OnKey = [this](QKeyEvent *Event) { return tvFilesKeyDown(Event); };
  lvFiles->OnMousePress = [this](QMouseEvent *Event) { lvFilesMouseDown(Event); };
  lvFiles->OnKey = [this](QKeyEvent *Event) { return lvFilesKeyDown(Event); };
  lvFiles->OnMouseMove = [this](QMouseEvent *Event) { lvFilesMouseMove(Event); };
  lvFiles->OnMouseLeave = [this] { lvFilesMouseLeave(); };
  // A resize of the list and a move of the splitter both rerun the column layout, so the name
  // column keeps taking the rest of the width.
  lvFiles->OnResize = [this] { AdjustZipListLayout(); };
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvFilesColumnClick);
  connect(VSplitter, &QSplitter::splitterMoved, this, &TMainForm::AdjustZipListLayout);
  connect(btSelAll, &QPushButton::clicked, this, [this] { SelectAllZipEntries(true); });
  connect(btSelNone, &QPushButton::clicked, this, [this] { SelectAllZipEntries(false); });
  connect(btReload, &QPushButton::clicked, this, &TMainForm::btReloadClick);
  connect(btZipOpen, &QPushButton::clicked, this, &TMainForm::btZipOpenClick);
  connect(bbExpand, &QToolButton::clicked, this, &TMainForm::bbExpandClick);
  connect(bbCollaps, &QToolButton::clicked, this, &TMainForm::bbCollapsClick);
  connect(bbArchive, &QToolButton::clicked, this, &TMainForm::bbArchiveClick);
  // However a kind is checked (a click, a key, an accessibility tool's toggle), the page follows.
  connect(rbZipFile, &QRadioButton::toggled, this, [this](bool On) {
    // Of the two toggles that one change of kind sends, only the button turning on acts, so each
    // change runs one handler.
    if (On)
      rbZipFileClick();
  });
  connect(rbZipDir, &QRadioButton::toggled, this, [this](bool On) {
    if (On)
      rbZipDirClick();
  });
  // Choosing an entry of the history list opens that archive at once.
  connect(edZipArchive, qOverload<int>(&QComboBox::activated), this,
          &TMainForm::edZipArchiveCloseUp);
  // Enter in the field opens the typed archive (one of the history the combo box has already
  // opened through its activation).
  connect(edZipArchive->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const QString typed = edZipArchive->currentText();
    // A typed name is opened only when it differs from the archive shown or nothing is loaded, and
    // it joins the history only when the opening succeeded. Enter on the name already shown does
    // nothing.
    if ((typed != Zip->OpenedName() || !ZipLoaded()) && OpenZipArchive(typed))
      AddComboTextToHistory(edZipArchive);
  });
}

// The page holds an archive exactly when the logic has a root node.
bool TMainForm::ZipLoaded() const { return Zip->RootNode() != nullptr; }

void TMainForm::UpdateZipButtons()
{
  const bool loaded = ZipLoaded();
  for (QWidget *button :
       std::initializer_list<QWidget *>{btSelNone, btSelAll, btReload, bbExpand, bbCollaps})
    button->setEnabled(loaded);
  // The open button follows the same loaded state as the five others; ZipButtonsEnabled checks
  // only those five.
  btZipOpen->setEnabled(loaded);
}

// The dialog starts in the folder of the field's text with its file name preselected; with an
// empty field it starts in the start source, or in UserPath when that is empty too.
bool TMainForm::SelectZipArchive(bool PerDir)
{
  const QString title = PerDir ? _("Select zip archive in root folder for restore")
                               : _("Select zip archive for restore");
  const QString text = edZipArchive->currentText();
  QString folder, name;
  if (text.isEmpty()) {
    folder = Start.Source.isEmpty() ? UserPath : Start.Source;
  } else {
    const QFileInfo info(text);
    folder = info.path();
    name = info.fileName();
  }
  QFileDialog dialog(
      this, title, folder,
      _("Zip archives") + QStringLiteral(" (*.zip);;") + _("all") + QStringLiteral(" (*)"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  // Qt's own dialog is used; the findChild below finds a view only in that dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("zip"));
  // Wide enough for every column of the detail view, the modification date included.
  dialog.resize(std::max(dialog.sizeHint().width(), ScaleForForm(780, this)),
                std::max(dialog.sizeHint().height(), ScaleForForm(440, this)));
  // The detail view's columns take the width their texts need (size, type and date whole);
  // the name takes the rest.
  if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (!name.isEmpty())
    dialog.selectFile(name);
  // Cancel, or an accept without a file, puts the start folder into the field: with "C:/bak/a.zip"
  // in it, the field then shows "C:/bak".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    edZipArchive->setEditText(folder);
    return false;
  }
  const QString file = dialog.selectedFiles().constFirst();
  edZipArchive->setEditText(file);
  // The field takes the chosen file either way, but the file joins the history only when it could
  // be read.
  if (OpenZipArchive(file))
    AddToComboHistory(edZipArchive, file);
  // ZipDirMode takes the kind asked for even when the opening failed; the radio handlers compare
  // it to know whether a dialog is needed.
  ZipDirMode = PerDir;
  return true;
}

void TMainForm::rbZipFileClick()
{
  // Nothing is asked before the window is shown or when the page already reads single archives. On
  // Cancel, per-folder is checked again; its handler then sees ZipDirMode still true and asks
  // nothing, so the two handlers do not loop.
  if (isVisible() && ZipDirMode && !SelectZipArchive(false))
    rbZipDir->setChecked(true);
}

void TMainForm::rbZipDirClick()
{
  // The mirror case: on Cancel, rbZipFile is checked again, and rbZipFileClick sees ZipDirMode
  // still false and returns.
  if (isVisible() && !ZipDirMode && !SelectZipArchive(true))
    rbZipFile->setChecked(true);
}

// The open button keeps the kind the page holds.
void TMainForm::bbArchiveClick() { SelectZipArchive(ZipDirMode); }

// Reload reads the field's text, which can differ from the archive shown when a name was typed
// without Enter.
void TMainForm::btReloadClick() { OpenZipArchive(edZipArchive->currentText()); }

void TMainForm::edZipArchiveCloseUp(int Index) { OpenZipArchive(edZipArchive->itemText(Index)); }

void TMainForm::bbExpandClick() { tvFiles->expandAll(); }

void TMainForm::bbCollapsClick()
{
  tvFiles->collapseAll();
  // The root stays open, so its first level of folders stays visible.
  tvFiles->expand(ZipTreeModel->index(0, 0));
}

bool TMainForm::OpenZipArchive(const QString &FileName)
{
  // The status window lets events through while reading: a second opening waits for no one.
  // A running restore holds the page's list: it is not replaced under it.
  if (FZipReading || Runner->Running())
    return false;
  // The flag is set only around the reading, so a call that arrives through the status window's
  // events during it returns false.
  FZipReading = true;
  // A hint about an entry of the old list is hidden before the list is replaced.
  lvFilesMouseLeave();
  FZipUnread.clear();
  const bool done = Zip->OpenZipArchive(FileName, rbZipDir->isChecked());
  FZipReading = false;
  // A failed reading drops the folders it collected without showing them.
  if (done)
    ShowUnreadableFolders(FZipUnread, _("Not read (left out of the list):"));
  FZipUnread.clear();
  // The field names the archive the page shows: one that could not be read (or whose password
  // was not given) leaves the field to the archive shown before.
  if (ZipLoaded() && (!done || !rbZipDir->isChecked()))
    edZipArchive->setEditText(Zip->OpenedName());
  // The counts, the zip buttons and the Restore button are updated after a failure too, because
  // the page may still hold the earlier archive.
  ShowZipCounts();
  UpdateZipButtons();
  UpdateRestoreButton();
  return done;
}

void TMainForm::ShowZipCounts()
{
  // Without an archive the label is empty.
  lbCount->setText(ZipLoaded() ? Zip->ZipCountsText() : QString());
}

void TMainForm::FillZipFileList()
{
  // Resetting the remembered entry means the next mouse move over a row counts as a first move, so
  // no hint shows for the new list before the second move.
  FLastFileIndex = -1;
  Zip->FillZipFileList();
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
}

void TMainForm::SelectAllZipEntries(bool Value)
{
  // After the selection changes, the header arrow is set back to the name column, ascending, as
  // after a refill.
  Zip->SelectAllZipEntries(Value);
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  ShowZipCounts();
}

void TMainForm::ToggleTreeNode(TZipTreeNode *Node)
{
  // A null node is ignored.
  if (Node)
    Zip->ToggleTreeNode(Node);
}

void TMainForm::tvFilesMouseDown(QMouseEvent *Event)
{
  // The node comes from the tree's current index, not from the item under the cursor; a left press
  // inside that row's check rectangle toggles its check state, and any press then makes it the
  // selected node and refills the list and the counts.
  const QModelIndex current = tvFiles->currentIndex();
  TZipTreeNode *node = TZipTreeModel::NodeOf(current);
  if (!node)
    return;
  const QRect check = ZipTreeCheckRect(tvFiles->visualRect(current), tvFiles);
  if (Event->button() == Qt::LeftButton && check.contains(Event->position().toPoint()))
    ToggleTreeNode(node);
  Zip->SetSelectedNode(node);
  FillZipFileList();
  ShowZipCounts();
}

bool TMainForm::tvFilesKeyDown(QKeyEvent *Event)
{
  TZipTreeNode *node = TZipTreeModel::NodeOf(tvFiles->currentIndex());
  const bool plain =
      !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  // Only Space without Shift, Ctrl or Alt toggles; it is taken even when there is no current node,
  // while Space with modifiers goes on to the view.
  if (Event->key() == Qt::Key_Space && plain) {
    if (node) {
      ToggleTreeNode(node);
      Zip->SetSelectedNode(node);
      FillZipFileList();
      ShowZipCounts();
    }
    return true;
  }
  if (Event->key() == Qt::Key_F11 && node) {
    // Any nonzero node State is announced as all files selected.
    MessageDialog(_("Subdirectory") + QStringLiteral(": ") + node->Text + QStringLiteral(" - ") +
                      (node->State != 0 ? _("All files selected!") : _("No files selected!")),
                  mdtCustom);
    return true;
  }
  return false;
}

void TMainForm::lvFilesMouseDown(QMouseEvent *Event)
{
  if (Event->button() != Qt::LeftButton)
    return;
  const QPoint pos = Event->position().toPoint();
  const QModelIndex index = lvFiles->indexAt(pos);
  if (!index.isValid())
    return;
  // Only a left press left of the text toggles the file. For example, with the text starting 20
  // pixels into the row, a press 12 pixels in toggles the file, while one 25 pixels in goes on to
  // the normal selection.
  const int rowLeft = lvFiles->visualRect(index.siblingAtColumn(0)).left();
  if (pos.x() - rowLeft >= ZipListTextLeft(lvFiles))
    return;
  Zip->ToggleZipFileSelection(index.row());
  ShowZipCounts();
  // The viewport is repainted here because this handler sends no model signal after the toggle.
  lvFiles->viewport()->update();
}

bool TMainForm::lvFilesKeyDown(QKeyEvent *Event)
{
  const QModelIndex current = lvFiles->currentIndex();
  const bool plain =
      !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  if (Event->key() == Qt::Key_Space && plain) {
    if (current.isValid()) {
      Zip->ToggleZipFileSelection(current.row());
      ShowZipCounts();
      lvFiles->viewport()->update();
    }
    return true;
  }
  // The row is checked against FileIndex, which maps a list row to an entry of Zip->List().
  if (Event->key() == Qt::Key_F11 && current.isValid() && current.row() < Zip->FileIndex().size()) {
    const int entry = Zip->FileIndex()[current.row()];
    MessageDialog(_("File") + QStringLiteral(": ") + ReadableName(Zip->List().Strings(entry)) +
                      QStringLiteral(" - ") +
                      (Zip->List().GetSelected(entry) ? _("Selected!") : _("Not selected!")),
                  mdtCustom);
    return true;
  }
  return false;
}

void TMainForm::lvFilesMouseMove(QMouseEvent *Event)
{
  const QModelIndex index = lvFiles->indexAt(Event->position().toPoint());
  // Outside any row, or beyond FileIndex, any hint is hidden.
  if (!index.isValid() || index.row() >= Zip->FileIndex().size()) {
    lvFilesMouseLeave();
    return;
  }
  // A hint shows only from the second move over the same entry on.
  const int entry = Zip->FileIndex()[index.row()];
  // The first move over an entry only hides the old hint and remembers the entry. For example,
  // moving onto row 3 stores its entry, and the next move over row 3 shows "Restore to: " followed
  // by the destination field joined with the entry's FDest.
  if (entry != FLastFileIndex) {
    lvFilesMouseLeave();
    FLastFileIndex = entry;
    return;
  }
  const TFileTransferInfo &info = Zip->List().GetFileTransferInfo(entry);
  // Only entries of type ftFile get a hint; others hide it.
  if (info.FType != ftFile) {
    lvFilesMouseLeave();
    return;
  }
  const QString text = _("Restore to: ") + CombinePath(cbTarget->currentText(), info.FDest);
  // The same text is not shown again, so the tooltip is not re-placed at every move within the
  // row.
  if (FFileHint == text)
    return;
  const QRect row = lvFiles->visualRect(index.siblingAtColumn(0));
  // The hint is placed half the text's width right of the row's left edge, at the row's bottom; on
  // the lower half of the screen it moves down one more row height.
  QPoint point = lvFiles->viewport()->mapToGlobal(
      QPoint(row.left() + lvFiles->fontMetrics().horizontalAdvance(text) / 2, row.bottom()));
  if (const QScreen *screen = lvFiles->screen();
      screen && point.y() > screen->geometry().center().y())
    point.ry() += row.height();
  FFileHint = text;
  QToolTip::showText(point, text, lvFiles->viewport());
}

void TMainForm::lvFilesMouseLeave()
{
  // Clearing FFileHint lets the same text show again on a later hover.
  if (FFileHint.isEmpty())
    return;
  FFileHint.clear();
  QToolTip::hideText();
}

void TMainForm::lvFilesColumnClick(int Column)
{
  // An empty list is not re-sorted, but the arrow is still reset, because the header flipped it on
  // its own click.
  if (!Zip->FileIndex().isEmpty()) {
    Zip->ColumnClick(Column);
    lvFiles->viewport()->update();
  }
  // The header flips its arrow by itself: it shows the page's order.
  lvFiles->header()->setSortIndicator(Zip->Column(),
                                      Zip->Reverse() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMainForm::AdjustZipListLayout()
{
  QHeaderView *header = lvFiles->header();
  // With fewer than three sections nothing is sized.
  if (header->count() < 3)
    return;
  // The date column as designed, or as wide as the locale's date and time need.
  const QString sample = TZipFileModel::DateText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)));
  // The date column is at least 120 scaled pixels, or a fixed sample date and time formatted as
  // the model formats plus 8. At a scale of 1 on a 600-pixel list, the name column gets 600 - 120
  // - 70 - 25 = 385, and never less than 100.
  const int date =
      std::max(ScaleForForm(120, this),
               lvFiles->fontMetrics().horizontalAdvance(sample) + ScaleForForm(8, this));
  const int size = ScaleForForm(70, this);
  header->resizeSection(1, date);
  header->resizeSection(2, size);
  header->resizeSection(0, std::max(ScaleForForm(100, this),
                                    lvFiles->width() - date - size - ScaleForForm(25, this)));
}

void TMainForm::btZipOpenClick()
{
  QModelIndex current = lvFiles->currentIndex();
  const QModelIndexList rows = lvFiles->selectionModel()->selectedRows();
  // The current row is used when it is selected; otherwise the first selected row is used, and
  // with none selected nothing opens.
  if (!lvFiles->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    current = rows.isEmpty() ? QModelIndex() : rows.first();
  const int row = current.isValid() ? current.row() : -1;
  const int index = row >= 0 && row < Zip->FileIndex().size() ? Zip->FileIndex()[row] : -1;
  if (!Zip->List().IsValidIndex(index))
    return;
  // The entry is extracted into a fresh copy folder and opened from there. When no folder could be
  // made, the error names the system temp path and the current errno.
  const QString folder = TOpenSelectedFile::MakeCopyFolder();
  if (folder.isEmpty()) {
    Prompts->ShowError(FileErrnoMessage(QDir::tempPath(), errno));
    return;
  }
  QString fileName;
  // A failed extraction returns here without a message from this method.
  if (!Runner->ExtractForViewing(Zip->List(), index, folder, Zip->CryptPwd(), fileName))
    return;
  const TOpenSelectedFile::TResult result = Opener.OpenExtracted(fileName);
  // Of the opener's outcomes, only ooError is shown to the user.
  if (result.Outcome == TOpenSelectedFile::ooError)
    Prompts->ShowError(result.Message);
}

void TMainForm::SetZipArchiveText(const QString &Text) { edZipArchive->setEditText(Text); }

QString TMainForm::ZipArchiveText() const { return edZipArchive->currentText(); }

QStringList TMainForm::ZipArchiveHistory() const { return ComboItems(edZipArchive); }

// The Press and Choose accessors click the real buttons, so the same signals and handlers run as
// for a user, including any dialog the radio handlers open.
void TMainForm::PressSelectArchive() { bbArchive->click(); }

void TMainForm::ChooseZipPerFolder(bool PerFolder) { (PerFolder ? rbZipDir : rbZipFile)->click(); }

bool TMainForm::ZipPerFolderChecked() const { return rbZipDir->isChecked(); }

// The root is row 0 of the tree model.
QString TMainForm::ZipRootText() const { return ZipTreeModel->index(0, 0).data().toString(); }

QString TMainForm::ZipCountText() const { return lbCount->text(); }

QStringList TMainForm::ZipListedNames() const
{
  QStringList names;
  const QAbstractItemModel *model = lvFiles->model();
  for (int row = 0; row < model->rowCount(); ++row)
    names << model->index(row, 0).data().toString();
  return names;
}

void TMainForm::ShowZipFolder(const TZipTreeNode *Node)
{
  tvFiles->setCurrentIndex(ZipTreeModel->IndexOf(Node));
}

void TMainForm::SetZipListCurrentRow(int Row)
{
  lvFiles->setCurrentIndex(lvFiles->model()->index(Row, 0));
}

bool TMainForm::ZipFolderExpanded(const TZipTreeNode *Node) const
{
  return tvFiles->isExpanded(ZipTreeModel->IndexOf(Node));
}

void TMainForm::PressExpandAll() { bbExpand->click(); }

void TMainForm::PressCollapseAll() { bbCollaps->click(); }

void TMainForm::PressZipSelectAll() { btSelAll->click(); }

void TMainForm::PressZipSelectNone() { btSelNone->click(); }

void TMainForm::PressZipOpen() { btZipOpen->click(); }

bool TMainForm::ZipButtonsEnabled() const
{
  // True only when all five buttons are enabled; the open button is checked on its own by
  // ZipOpenEnabled.
  for (const QWidget *button : {(QWidget *)btSelNone, (QWidget *)btSelAll, (QWidget *)btReload,
                                (QWidget *)bbExpand, (QWidget *)bbCollaps})
    if (!button->isEnabled())
      return false;
  return true;
}

bool TMainForm::ZipOpenEnabled() const { return btZipOpen->isEnabled(); }

int TMainForm::ZipFileListWidth() const { return lvFiles->width(); }

int TMainForm::ZipPanelWidth() const { return VSplitter->width(); }
