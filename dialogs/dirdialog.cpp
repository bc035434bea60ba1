/*
 * Picks a folder in a dialog that exists at most once: the shared instance is made on first use
 * with the settings file named by InitDirDialog, and is deleted when the application quits. A
 * folder tree over a QFileSystemModel, with root buttons for home, desktop, documents, computer
 * and volumes, sits beside an optional file list of the selected folder. Below them are an
 * editable path field with history, a hint label and OK/Cancel. The tree selection and the field
 * follow each other, and FUpdating stops the echo between them. UpdateOk disables OK and shows
 * why, and done refuses acceptance while the field holds no selectable folder. Window geometry,
 * file view and history are loaded at creation and saved on every close.
 */
#include "dialogs/dirdialog.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/safename.h"
#include "core/translation.h"
#include "dialogs/hintbox.h"
#include "dialogs/inputdlg.h"
#include "dialogs/msgdialog.h"
#include "dialogs/selectdlg.h"
#include "platform/diskfiles.h"
#include "platform/folders.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace {

// Becomes nullptr once the dialog is deleted, so ThePicker then makes a new one.
QPointer<TShellDirDialog> Picker;
// Read only when the picker is made. Calling InitDirDialog after that does not reload an existing
// picker.
QString PickerIniName;
QString PickerSection;

// With empty Text the button shows only its icon.
QToolButton *MakeToolButton(QWidget *Parent, const char *Name, const QString &Text,
                            const QString &Hint, QStyle::StandardPixmap Glyph, bool Checkable)
{
  auto *button = new QToolButton(Parent);
  button->setObjectName(QLatin1String(Name));
  button->setText(Text);
  button->setToolTip(Hint);
  button->setIcon(Parent->style()->standardIcon(Glyph));
  button->setCheckable(Checkable);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Text.isEmpty() ? Qt::ToolButtonIconOnly
                                            : Qt::ToolButtonTextBesideIcon);
  return button;
}

QDir::Filters FolderFilter(bool Hidden)
{
  // Subfolders without "." and "..", with hidden entries only when Hidden is true.
  return QDir::AllDirs | QDir::NoDotAndDotDot | (Hidden ? QDir::Hidden : QDir::Filters());
}

QDir::Filters FileFilter(bool Hidden)
{
  return QDir::Files | (Hidden ? QDir::Hidden : QDir::Filters());
}

}  // namespace

// ---- The routines the programs call ---------------------------------------------------------

void InitDirDialog(const QString &IniName, const QString &Section)
{
  PickerIniName = IniName;
  PickerSection = Section;
}

namespace {

TShellDirDialog *ThePicker()
{
  // The aboutToQuit connection uses the picker as context, so it is dropped if the picker is
  // deleted earlier.
  if (!Picker) {
    Picker = new TShellDirDialog();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, Picker.data(),
                     [] { FreeDirDialog(); });
    // Settings are loaded after construction, so the layout they resize already exists.
    Picker->LoadFromIni(PickerIniName, PickerSection);
  }
  return Picker;
}

}  // namespace

bool ExecuteDirDialog(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                      const QString &HomeDir, QString &Dir)
{
  return ThePicker()->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool ExecuteDirDialog(const QString &ATitle, bool Hidden, bool FileView, const QString &HomeDir,
                      QString &Dir)
{
  return ExecuteDirDialog(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

bool ExecuteDirDialog(const QString &ATitle, const TDirDialogOptions &Options,
                      const QString &HomeDir, QString &Dir)
{
  return ThePicker()->Execute(ATitle, Options, HomeDir, Dir);
}

TShellDirDialog *DirDialog()
{
  // nullptr before the first Execute and after FreeDirDialog.
  return Picker;
}

void FreeDirDialog()
{
  // Deleting a null pointer does nothing; afterwards the QPointer reads nullptr.
  delete Picker.data();
}

// ---- The form -------------------------------------------------------------------------------

TShellDirDialog::TShellDirDialog(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
  setObjectName(QStringLiteral("ShellDirDialog"));

  // The folder tree with its root buttons.
  PanelLeft = new QWidget(this);
  PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
  panRoot = new QWidget(PanelLeft);
  panRoot->setObjectName(QStringLiteral("panRoot"));
  panRoot->setAutoFillBackground(true);
  panRoot->setBackgroundRole(QPalette::AlternateBase);
  spbUser = MakeToolButton(panRoot, "spbUser", QString(), D_("Home folder"),
                           QStyle::SP_DirHomeIcon, true);
  spbDesktop = MakeToolButton(panRoot, "spbDesktop", QString(), D_("Desktop (Ctrl+T)"),
                              QStyle::SP_DesktopIcon, true);
  spbMyFiles = MakeToolButton(panRoot, "spbMyFiles", QString(), D_("Documents (Ctrl+D)"),
                              QStyle::SP_FileDialogContentsView, true);
  spbComputer = MakeToolButton(panRoot, "spbComputer", QString(), D_("Computer (Ctrl+C)"),
                               QStyle::SP_ComputerIcon, true);
  spbNetwork = MakeToolButton(panRoot, "spbNetwork", QString(), D_("Volumes (Ctrl+W)"),
                              QStyle::SP_DriveHDIcon, true);
  // Parented to the volumes button and refilled from the mounted volumes at every click.
  VolumeMenu = new QMenu(spbNetwork);
  // Exclusive, so exactly one root button stays down once CheckRootButton has set one.
  auto *roots = new QButtonGroup(this);
  roots->setExclusive(true);
  auto *rootLayout = new QHBoxLayout(panRoot);
  rootLayout->setContentsMargins(2, 2, 2, 2);
  for (QToolButton *button : {spbUser, spbDesktop, spbMyFiles, spbComputer, spbNetwork}) {
    roots->addButton(button);
    rootLayout->addWidget(button);
  }
  rootLayout->addStretch(1);

  TreeModel = new QFileSystemModel(this);
  TreeModel->setObjectName(QStringLiteral("TreeModel"));
  TreeModel->setReadOnly(true);
  TreeModel->setFilter(FolderFilter(false));
  // Setting "/" as the model's root path starts the background listing that the tree relies on.
  TreeModel->setRootPath(QStringLiteral("/"));
  // The model lists folders in the background. A listing begun before a folder was made here
  // can arrive after the folder was selected and drop its row, and the selection with it; once
  // the rows are gone, a kept folder that still exists is selected again. Connected before the
  // view, so the selection is read before the view moves it.
  connect(TreeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this] { FKeptFolder = SelectedFolder(); });
  connect(TreeModel, &QAbstractItemModel::rowsRemoved, this, [this] {
    // std::exchange clears the kept folder, so each kept selection is restored at most once.
    const QString kept = std::exchange(FKeptFolder, QString());
    // A kept folder that no longer exists, for example one deleted, is not selected again.
    if (!kept.isEmpty() && SelectedFolder() != kept && platform::IsFolder(kept))
      SetTreePath(kept);
  });
  ShellTreeView = new QTreeView(PanelLeft);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  ShellTreeView->setModel(TreeModel);
  // Only the name column stays visible.
  for (int column = 1; column < TreeModel->columnCount(); ++column)
    ShellTreeView->hideColumn(column);
  ShellTreeView->setHeaderHidden(true);
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter lets "/" and "~" typed in the tree start a path in the field.
  ShellTreeView->installEventFilter(this);
  auto *left = new QVBoxLayout(PanelLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  left->addWidget(panRoot);
  left->addWidget(ShellTreeView, 1);

  // The files of the selected folder.
  PanelRight = new QWidget(this);
  PanelRight->setObjectName(QStringLiteral("PanelRight"));
  ListModel = new QFileSystemModel(this);
  ListModel->setObjectName(QStringLiteral("ListModel"));
  ListModel->setReadOnly(true);
  ListModel->setFilter(FileFilter(false));
  ShellListView = new QTreeView(PanelRight);
  ShellListView->setObjectName(QStringLiteral("ShellListView"));
  ShellListView->setModel(ListModel);
  ShellListView->setRootIsDecorated(false);
  ShellListView->setSortingEnabled(true);
  ShellListView->sortByColumn(0, Qt::AscendingOrder);
  auto *right = new QVBoxLayout(PanelRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->addWidget(ShellListView);

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->addWidget(PanelLeft);
  Splitter->addWidget(PanelRight);
  Splitter->setChildrenCollapsible(false);
  PanelLeft->setMinimumWidth(220);
  PanelRight->setMinimumWidth(200);
  // The file list stays hidden until ShowFileView shows it.
  PanelRight->hide();

  // The selection row.
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Label1 = new QLabel(D_("Directory:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  cbxFiles = new QCheckBox(D_("Show files"), Panel1);
  cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
  spbHome = MakeToolButton(Panel1, "spbHome", QString(), D_("Go to default folder"),
                           QStyle::SP_DirHomeIcon, false);
  spbUp = MakeToolButton(Panel1, "spbUp", QString(), D_("One folder up"),
                         QStyle::SP_FileDialogToParent, false);
  spbNew = MakeToolButton(Panel1, "spbNew", QString(), D_("Create new folder"),
                          QStyle::SP_FileDialogNewFolder, false);
  cbxSelectedDir = new QComboBox(Panel1);
  cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
  cbxSelectedDir->setEditable(true);
  // Typed text never becomes an item; the history changes only through AddDirToHistory when OK is
  // clicked.
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  // Return takes the path exactly as typed: no completion from the history (its first Return
  // would take the completed folder), and no history entry that matches it but for case.
  cbxSelectedDir->setCompleter(nullptr);
  cbxSelectedDir->setDuplicatesEnabled(true);
  cbxSelectedDir->setMaxVisibleItems(DirHistoryLength);
  cbxSelectedDir->setToolTip(D_("Directory"));
  cbxSelectedDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxSelectedDir->setMinimumContentsLength(20);
  Label1->setBuddy(cbxSelectedDir);
  laVolHint = new QLabel(Panel1);
  laVolHint->setObjectName(QStringLiteral("laVolHint"));
  btbOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), D_("OK"), Panel1);
  btbOK->setObjectName(QStringLiteral("btbOK"));
  btbOK->setDefault(true);
  btbCancel =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), D_("Cancel"), Panel1);
  btbCancel->setObjectName(QStringLiteral("btbCancel"));
  btbCancel->setAutoDefault(false);

  auto *row1 = new QHBoxLayout;
  row1->addWidget(Label1);
  row1->addStretch(1);
  row1->addWidget(cbxFiles);
  row1->addWidget(spbHome);
  row1->addWidget(spbUp);
  row1->addWidget(spbNew);
  auto *row3 = new QHBoxLayout;
  row3->addWidget(laVolHint, 1);
  row3->addWidget(btbOK);
  row3->addWidget(btbCancel);
  auto *bottom = new QVBoxLayout(Panel1);
  bottom->setContentsMargins(6, 4, 6, 6);
  bottom->addLayout(row1);
  bottom->addWidget(cbxSelectedDir);
  bottom->addLayout(row3);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Splitter, 1);
  layout->addWidget(Panel1);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  // The last entry, "Cancel", has no slot and only closes the menu.
  PopupMenu->addAction(D_("Create folder"), this, &TShellDirDialog::spbNewClick);
  PopupMenu->addAction(D_("Delete folder"), this, &TShellDirDialog::itmDeleteClick);
  PopupMenu->addSeparator();
  PopupMenu->addAction(D_("Update"), this, &TShellDirDialog::RefreshSelected);
  PopupMenu->addAction(D_("Cancel"));

  connect(spbUser, &QToolButton::clicked, this, [this] { SetRoot(drHome); });
  connect(spbDesktop, &QToolButton::clicked, this, [this] { SetRoot(drDesktop); });
  connect(spbMyFiles, &QToolButton::clicked, this, [this] { SetRoot(drDocuments); });
  connect(spbComputer, &QToolButton::clicked, this, [this] { SetRoot(drComputer); });
  connect(spbNetwork, &QToolButton::clicked, this, [this] {
    VolumeMenu->clear();
    for (const QString &folder : MountedVolumeFolders())
      VolumeMenu->addAction(folder, this, [this, folder] { SetRoot(drVolume, folder); });
    VolumeMenu->popup(spbNetwork->mapToGlobal(QPoint(0, spbNetwork->height())));
    CheckRootButton();  // the root changes only when a volume is chosen
  });
  connect(spbHome, &QToolButton::clicked, this, &TShellDirDialog::spbHomeClick);
  connect(spbUp, &QToolButton::clicked, this, &TShellDirDialog::spbUpClick);
  connect(spbNew, &QToolButton::clicked, this, &TShellDirDialog::spbNewClick);
  // ShowFileView runs here only while the dialog is visible; before that, Execute calls it itself.
  connect(cbxFiles, &QCheckBox::toggled, this, [this](bool Checked) {
    if (isVisible())
      ShowFileView(Checked);
  });
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TShellDirDialog::TreeSelectionChanged);
  connect(ShellTreeView, &QTreeView::customContextMenuRequested, this, [this](QPoint At) {
    // The selected folder's file list is reread before the menu appears.
    RefreshSelected();
    PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(At));
  });
  // The model reads folders in the background: once the folders above the selection are read,
  // the selection is scrolled into view.
  connect(TreeModel, &QFileSystemModel::directoryLoaded, this, [this](const QString &Path) {
    const QString selected = SelectedFolder();
    if (!selected.isEmpty() && IsSubDirectory(Path, selected))
      ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
  });
  connect(cbxSelectedDir, &QComboBox::editTextChanged, this, &TShellDirDialog::ComboTextChanged);
  connect(btbOK, &QPushButton::clicked, this, [this] {
    // The field text is added to the history before accept, which still goes through done and may
    // refuse.
    AddDirToHistory(FSettings.History, cbxSelectedDir->currentText());
    ReloadCombo();
    accept();
  });
  connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
  // finished fires on accept and on reject, so the settings are saved at every close.
  connect(this, &QDialog::finished, this, [this] { SaveToIni(); });

  InstallHintKey(this);
  // Button glyphs are scaled from 96 dots per inch to the form's resolution.
  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
  resize(390, 480);
}

bool TShellDirDialog::Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString &HomeDir, QString &Dir)
{
  Q_UNUSED(ZipAsFiles);  // the tree holds folders only: archives are files in the list
  TDirDialogOptions options;
  options.Hidden = Hidden;
  options.FileView = FileView;
  return Execute(ATitle, options, HomeDir, Dir);
}

bool TShellDirDialog::Execute(const QString &ATitle, const TDirDialogOptions &Options,
                              const QString &HomeDir, QString &Dir)
{
  setWindowTitle(ATitle);
  // The folder behind the home button and the fallback start folder.
  FDefaultDir = HomeDir;
  FNewFolder = Options.NewFolder;
  TreeModel->setFilter(FolderFilter(Options.Hidden));
  ListModel->setFilter(FileFilter(Options.Hidden));
  ShowDirectory(Dir);
  // In new-folder mode a Dir that does not exist yet is put in the field after ShowDirectory chose
  // a start folder for the tree. FUpdating stops ComboTextChanged from moving the tree to it.
  if (FNewFolder && !Dir.isEmpty() && !platform::IsFolder(Dir)) {
    // A proposal that does not exist yet stands in the field.
    FUpdating = true;
    cbxSelectedDir->setEditText(QDir::cleanPath(Dir));
    FUpdating = false;
    UpdateOk();
  }
  FFileView = Options.FileView;
  cbxFiles->setVisible(Options.FileView);
  // The file list shows only when the caller offers it and the check box, possibly restored from
  // the settings, is checked.
  ShowFileView(Options.FileView && cbxFiles->isChecked());
  const int result = exec();
  // New-folder mode lasts for one Execute only.
  FNewFolder = false;
  if (result != QDialog::Accepted)
    return false;
  // Dir gets the field's folder with "~" expanded: "~/Backup" becomes the home folder followed by
  // "/Backup", then AddPathDelimiter is applied.
  Dir = AddPathDelimiter(FieldFolder());
  return true;
}

QString TShellDirDialog::FieldFolder() const
{
  const QString text = cbxSelectedDir->currentText().trimmed();
  // Only "~" alone or "~/" at the start is expanded; "~name" stays as typed.
  if (text == QStringLiteral("~") || text.startsWith(QStringLiteral("~/")))
    return platform::HomeFolder() + text.mid(1);
  return text;
}

bool TShellDirDialog::Selectable() const { return NotSelectableReason().isEmpty(); }

// Checks run in order: a selectable folder, an empty field, a relative path, an existing
// non-folder, then new-folder mode. The first check that fails gives the message.
QString TShellDirDialog::NotSelectableReason() const
{
  const QString folder = FieldFolder();
  if (IsSelectableFolder(folder))
    return QString();
  if (folder.isEmpty())
    return D_("Choose a folder or type its path.");
  if (!QDir::isAbsolutePath(folder))
    return D_("Type the whole path of the folder, beginning with \"/\" or \"~/\".");
  if (platform::Exists(folder))
    return TryFormat(D_("\"%s\" is a file, not a folder."), {folder});
  if (!FNewFolder)
    return TryFormat(D_("The folder \"%s\" does not exist."), {folder});
  // The nearest existing folder above it must be a folder.
  QString above = QDir::cleanPath(folder);
  // Climbs to the nearest existing folder above, stopping at "/". With "/home/u/new/sub" and only
  // "/home/u" existing, it stops at "/home/u", a folder, so the path is accepted.
  while (!platform::Exists(above) && above != QStringLiteral("/"))
    above = GetParentDirectory(above);
  if (!platform::IsFolder(above))
    return TryFormat(D_("\"%s\" is a file, not a folder."), {above});
  return QString();
}

void TShellDirDialog::LoadFromIni(const QString &IniName, const QString &Section)
{
  FIniName = IniName;
  FIniSection = Section;
  // The current geometry is handed over as the starting values; when loading fails nothing
  // changes.
  TDirDialogSettings settings = FSettings;
  settings.Left = x();
  settings.Height = height();
  settings.DirWidth = width();  // the file list is hidden until Execute
  settings.FileWidth = FSettings.FileWidth;
  if (!LoadDirDialogSettings(IniName, Section, settings))
    return;
  FSettings = settings;
  // The file list is hidden until Execute shows it: the form is as wide as the folder tree.
  resize(std::max(settings.DirWidth, minimumSizeHint().width()), std::max(settings.Height, 300));
  cbxFiles->setChecked(settings.FileView);
  // A top of 0 means no position was kept; showEvent then centres the form.
  if (settings.Top != 0)
    move(settings.Left, settings.Top);
  ReloadCombo();
}

void TShellDirDialog::SaveToIni()
{
  FSettings.Top = frameGeometry().top();
  FSettings.Left = frameGeometry().left();
  FSettings.Height = height();
  FSettings.DirWidth = PanelLeft->width();
  // While the file list is hidden its last known width is kept.
  FSettings.FileWidth = PanelRight->isVisible() ? PanelRight->width() : FSettings.FileWidth;
  FSettings.FileView = cbxFiles->isChecked();
  try {
    SaveDirDialogSettings(FIniName, FIniSection, FSettings);
  } catch (const Exception &) {
    // The settings are a convenience: a file that cannot be written keeps its old values.
  }
}

void TShellDirDialog::ResetPosition()
{
  move(50, 50);
}

void TShellDirDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // Centred on the screen when no position was kept.
  if (FSettings.Top == 0) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen)
      move(CentredTopLeft(screen->availableGeometry(), frameGeometry().size()));
  }
  AdjustFormPosition(this);
  // The home button appears only when a default folder was given.
  spbHome->setVisible(!FDefaultDir.isEmpty());
  spbHome->setToolTip(D_("Default: ") + FDefaultDir);
  // In new-folder mode the field gets the focus with its text selected, so typing replaces the
  // proposal.
  if (FNewFolder) {
    cbxSelectedDir->setFocus();
    cbxSelectedDir->lineEdit()->selectAll();
  } else {
    ShellTreeView->setFocus();
  }
  if (ShellTreeView->currentIndex().isValid())
    ShellTreeView->scrollTo(ShellTreeView->currentIndex());
}

void TShellDirDialog::ReloadCombo()
{
  // clear() would also wipe the edit text, so the text is kept and set again; FUpdating stops
  // ComboTextChanged meanwhile.
  const QString text = cbxSelectedDir->currentText();
  FUpdating = true;
  cbxSelectedDir->clear();
  cbxSelectedDir->addItems(FSettings.History);
  cbxSelectedDir->setEditText(text);
  FUpdating = false;
}

void TShellDirDialog::SetRoot(TDirRoot Root, const QString &VolumeFolder)
{
  QString folder = Root == drVolume ? VolumeFolder : DirRootFolder(Root);
  // A root that cannot be resolved or is no folder falls back to the computer root "/".
  if (folder.isEmpty() || !platform::IsFolder(folder)) {
    Root = drComputer;
    folder = QStringLiteral("/");
  }
  FRoot = Root;
  FRootFolder = QDir::cleanPath(folder);
  ShellTreeView->setRootIndex(TreeModel->index(FRootFolder));
  CheckRootButton();
  // The selection stays when it lies below the new root.
  const QString selected = SelectedFolder();
  if (selected.isEmpty() || !IsSubDirectory(FRootFolder, selected))
    SetTreePath(FRootFolder);
}

void TShellDirDialog::CheckRootButton()
{
  QToolButton *down[] = {spbUser, spbDesktop, spbMyFiles, spbComputer, spbNetwork};
  // FRoot indexes this array, which needs the TDirRoot values of drHome, drDesktop, drDocuments,
  // drComputer and drVolume to be 0 to 4 in that order.
  down[FRoot]->setChecked(true);
}

void TShellDirDialog::GoToFolder(const QString &Dir)
{
  // A target outside the current root switches the root to the computer so the tree can reach it.
  if (!IsSubDirectory(FRootFolder, QDir::cleanPath(Dir)))
    SetRoot(drComputer);
  SetTreePath(Dir);
}

void TShellDirDialog::SetTreePath(const QString &Dir)
{
  const QModelIndex index = TreeModel->index(QDir::cleanPath(Dir));
  // A path the model does not give, such as a missing or filtered folder, clears the selection.
  if (!index.isValid()) {
    ShellTreeView->clearSelection();
    return;
  }
  ShellTreeView->setCurrentIndex(index);
  // Expanding makes the model list the subfolders in the background.
  ShellTreeView->expand(index);
  ShellTreeView->scrollTo(index);
}

void TShellDirDialog::ShowDirectory(const QString &Dir)
{
  const TStartFolder start = ResolveStartFolder(Dir, FDefaultDir);
  SetRoot(start.Root);
  SetTreePath(start.Dir);
  FUpdating = true;
  // The field shows the folder the tree actually selected, which may differ from Dir.
  cbxSelectedDir->setEditText(SelectedFolder());
  FUpdating = false;
  // Free space of the selected folder; UpdateOk below replaces it with a reason when OK is
  // disabled.
  laVolHint->setText(FreeSpaceText(SelectedFolder()));
  UpdateOk();
}

QString TShellDirDialog::SelectedFolder() const
{
  const QModelIndex index = ShellTreeView->currentIndex();
  return index.isValid() ? TreeModel->filePath(index) : QString();
}

void TShellDirDialog::TreeSelectionChanged()
{
  const QString folder = SelectedFolder();
  // FUpdating is set when the change came from typing, so the field keeps the text as typed.
  if (!FUpdating && !folder.isEmpty()) {
    FUpdating = true;
    cbxSelectedDir->setEditText(folder);
    FUpdating = false;
  }
  laVolHint->setText(FreeSpaceText(folder));
  // The file list follows the tree only while it is shown.
  if (PanelRight->isVisible() && !folder.isEmpty())
    ShellListView->setRootIndex(ListModel->setRootPath(folder));
  UpdateOk();
}

void TShellDirDialog::ComboTextChanged(const QString &Text)
{
  if (FUpdating)
    return;
  // The tree follows typing only once the text names a selectable folder; FUpdating stops
  // TreeSelectionChanged from writing back into the field.
  if (IsSelectableFolder(Text)) {
    FUpdating = true;
    GoToFolder(Text);
    FUpdating = false;
  }
  UpdateOk();
}

void TShellDirDialog::UpdateOk()
{
  // Why OK is disabled shows where the free space is shown otherwise.
  const QString reason = NotSelectableReason();
  btbOK->setEnabled(reason.isEmpty());
  if (!reason.isEmpty())
    laVolHint->setText(reason);
  else if (FHintIsReason)
    laVolHint->setText(
        FreeSpaceText(IsSelectableFolder(FieldFolder()) ? FieldFolder() : SelectedFolder()));
  // Remembers whether the label shows a reason. Typing "/tm" shows a reason; going on to "/tmp"
  // then brings back the free space of /tmp.
  FHintIsReason = !reason.isEmpty();
}

void TShellDirDialog::ShowFileView(bool Show)
{
  // Before the form is shown its width is that of the folder tree.
  const int leftWidth = isVisible() && PanelRight->isVisible() ? PanelLeft->width() : width();
  // leftWidth is taken above, before the panel's visibility changes.
  PanelRight->setVisible(Show);
  if (Show) {
    const QString folder = SelectedFolder();
    if (!folder.isEmpty())
      ShellListView->setRootIndex(ListModel->setRootPath(folder));
    // 390 pixels when no file list width was kept.
    const int fileWidth = FSettings.FileWidth > 0 ? FSettings.FileWidth : 390;
    resize(leftWidth + Splitter->handleWidth() + fileWidth, height());
    Splitter->setSizes({leftWidth, fileWidth});
  } else if (isVisible()) {
    // Hiding the list shrinks the form back to the tree's width.
    resize(std::max(PanelLeft->width(), minimumSizeHint().width()), height());
  }
  UpdateOk();
}

void TShellDirDialog::RefreshSelected()
{
  // The models watch the folders they show; a fresh root path reads the selected one again.
  const QString folder = SelectedFolder();
  if (PanelRight->isVisible() && !folder.isEmpty())
    ShellListView->setRootIndex(ListModel->setRootPath(folder));
}

void TShellDirDialog::spbHomeClick()
{
  // A default folder that has gone is reported and removed from the history.
  if (!platform::IsFolder(FDefaultDir)) {
    ErrorDialog(TryFormat(D_("Directory not found:\r\n%s!"), {FDefaultDir}));
    RemoveDirFromHistory(FSettings.History, FDefaultDir);
    ReloadCombo();
    return;
  }
  ShowDirectory(FDefaultDir);
  ShellTreeView->setFocus();
}

void TShellDirDialog::spbUpClick()
{
  const QString folder = SelectedFolder();
  if (folder.isEmpty() || folder == QStringLiteral("/"))
    return;
  // Going up past the current root switches the root to the computer.
  if (folder == FRootFolder)
    SetRoot(drComputer);
  GoToFolder(GetParentDirectory(folder));
  ShellTreeView->setFocus();
}

void TShellDirDialog::spbNewClick()
{
  const QString folder = SelectedFolder();
  if (folder.isEmpty())
    return;
  QString name;
  // A cancelled or empty input creates nothing.
  if (!EditString(TopLeftPos(spbNew), folder, D_("New subdirectory:"), name) || name.isEmpty())
    return;
  const QString path = AddPathDelimiter(folder) + name;
  // The name must pass IsSafeRelativeName before MakeFolders creates the path.
  if (!IsSafeRelativeName(name) || !platform::MakeFolders(path)) {
    ErrorDialog(TryFormat(D_("Could not create directory:\r\n%s!"), {path}));
    return;
  }
  GoToFolder(path);
  ShellTreeView->setFocus();
}

void TShellDirDialog::itmDeleteClick()
{
  const QString folder = SelectedFolder();
  if (folder.isEmpty())
    return;
  TFontStyles bold;
  bold.Include(fsBold);
  const int answer = ExecuteSelectDialog(
      D_("Delete directory"), TryFormat(D_("Delete \"%s\""), {folder}), mtConfirmation, bold,
      {D_("Definitely"), D_("To recycle bin")}, QString());
  // A negative answer means the dialog was cancelled.
  if (answer < 0)
    return;
  // The selection moves to the parent before deletion, so the deleted folder is no longer
  // selected.
  spbUpClick();
  // A low byte of 1 is the second button, "To recycle bin".
  const TFolderDeletion deletion = DeleteFolder(folder, (answer & 0xFF) == 1);
  if (deletion.Ok)
    InfoDialog(deletion.Message);
  else
    ErrorDialog(deletion.Message);
  // The folder leaves the history whatever the deletion result.
  RemoveDirFromHistory(FSettings.History, folder);
  ReloadCombo();
  RefreshSelected();
}

void TShellDirDialog::keyPressEvent(QKeyEvent *Event)
{
  // The keypad modifier is ignored, so keypad keys count like the main ones.
  const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
  if (Event->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
    RefreshSelected();
    return;
  }
  if (mods == Qt::ControlModifier) {
    QToolButton *button = nullptr;
    switch (Event->key()) {
      case Qt::Key_C: button = spbComputer; break;
      case Qt::Key_D: button = spbMyFiles; break;
      case Qt::Key_H: button = spbHome; break;
      case Qt::Key_N: button = spbNew; break;
      case Qt::Key_T: button = spbDesktop; break;
      case Qt::Key_U: button = spbUp; break;
      case Qt::Key_W: button = spbNetwork; break;
      default: break;
    }
    // A recognised Ctrl key is consumed even when its button is hidden or disabled, such as Ctrl+H
    // with no default folder.
    if (button) {
      if (button->isVisible() && button->isEnabled())
        ClickSpeedButton(button);
      return;
    }
  }
  // Ctrl+Return and Ctrl+Enter go on to QDialog.
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
      !(mods & Qt::ControlModifier)) {
    // Enter is the OK button, and only while it is enabled.
    if (btbOK->isEnabled())
      btbOK->click();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TShellDirDialog::eventFilter(QObject *Watched, QEvent *Event)
{
  if (Watched == ShellTreeView && Event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(Event);
    const QString text = key->text();
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        (text == QStringLiteral("/") || text == QStringLiteral("~"))) {
      cbxSelectedDir->setFocus();
      cbxSelectedDir->setEditText(text);
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TShellDirDialog::done(int Result)
{
  // Acceptance is refused while the field holds no selectable folder; UpdateOk shows the reason
  // and disables OK.
  if (Result == QDialog::Accepted && !Selectable()) {
    UpdateOk();
    return;
  }
  QDialog::done(Result);
}
