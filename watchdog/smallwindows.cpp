/*
 * Builds the program's small windows: a popup list kept inside the work area, the start screen, a
 * hint window used again and again, the info dialog with its status lines and file list, a dialog
 * that shows a task's monitoring filter, and a dialog for picking one item from a list. The hint
 * window and the open info dialog are held in QPointers at file level, so the free functions
 * ShowHintWindow, UpdateInfoStatus and OpenInfoDialog can reach them. Each QPointer turns null
 * when its widget is deleted. The info dialog is modal and lives only for one ShowInfoDialog call,
 * which sets its pointer before exec and clears it after.
 */
#include "watchdog/smallwindows.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The pointer turns null when the window is destroyed, and ShowHintWindow then makes a new one.
QPointer<TShowHintWindow> HintWindow;
// Set only while ShowInfoDialog runs exec; null at every other time.
QPointer<TShowInfoDialog> InfoDialog;

}  // namespace

namespace {

// A list window with the manners of a popup. The item view takes every mouse press and key for
// itself, which keeps QWidget's popup handling (close on Escape, on a press outside) from ever
// running; this puts it back.
class TPopupList : public QListWidget {
 public:
  explicit TPopupList(QWidget *Parent) : QListWidget(Parent)
  {
    setWindowFlags(Qt::Popup);
    // Every close deletes the list: when an item is clicked or activated, on Escape, or on a press
    // outside. The pointer that ShowPopupList returns is valid only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QListWidget::itemClicked, this, &QWidget::close);
    connect(this, &QListWidget::itemActivated, this, &QWidget::close);
  }

 protected:
  // A press outside reaches the list itself, not its viewport, and the scroll area drops it.
  bool event(QEvent *Event) override
  {
    // The press is tested against the list's own rectangle; a press inside goes on to the base
    // class as usual.
    if (Event->type() == QEvent::MouseButtonPress &&
        !rect().contains(static_cast<QMouseEvent *>(Event)->position().toPoint())) {
      close();
      return true;
    }
    return QListWidget::event(Event);
  }
  void keyPressEvent(QKeyEvent *Event) override
  {
    // Cancel is the platform's cancel key (Escape); every other key keeps the list's own
    // navigation.
    if (Event->matches(QKeySequence::Cancel)) {
      close();
      return;
    }
    QListWidget::keyPressEvent(Event);
  }
};

}  // namespace

QListWidget *ShowPopupList(QWidget *Parent, const QStringList &Items, QPoint Pos)
{
  auto *list = new TPopupList(Parent);
  list->addItems(Items);
  list->ensurePolished();
  // As large as the entries need, but never larger than the work area with its margins holds:
  // a longer list scrolls, and the whole list is moved inside the work area.
  QScreen *screen = QGuiApplication::screenAt(Pos);
  // When Pos lies on no screen, the parent's screen is used, and without a parent the primary
  // screen.
  if (!screen)
    screen = Parent ? Parent->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->availableGeometry();
  // frameWidth gives one side of the frame, so it is counted twice.
  const int frame = 2 * list->frameWidth();
  const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  // The margins are 60 and 80 pixels scaled to the form. A work area of 1920×1040 at scale 1
  // leaves room for 1860×960.
  const QSize room(area.width() - ScaleForForm(60, list), area.height() - ScaleForForm(80, list));
  // An empty list still gets the height of one row.
  const int rows = qMax(1, list->count());
  // The width is the widest entry plus frame and scroll bar, at least 120 scaled pixels and at
  // most the room. The height is the row height times the number of rows plus the frame, at most
  // the room; a row hint of -1 for an empty list is raised to 1. For example, 10 rows of 20 px
  // with a 2 px frame give 202 px.
  const QSize size(
      qBound(ScaleForForm(120, list), list->sizeHintForColumn(0) + frame + scrollBar, room.width()),
      qMin(qMax(list->sizeHintForRow(0), 1) * rows + frame, room.height()));
  list->resize(size);
  int x = Pos.x(), y = Pos.y();
  // FitIntoWorkArea moves x and y, passed by reference, until the whole list lies in the work
  // area.
  FitIntoWorkArea(x, y, size.width(), size.height());
  list->move(x, y);
  list->show();
  // The list takes the focus, so Escape and the arrow keys reach it at once.
  list->setFocus();
  return list;
}

// ---- TStartScreen ---------------------------------------------------------------------------

TStartScreen::TStartScreen(QWidget *Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
  // The size is fixed. The picture is drawn once into a pixmap, shown by a label that covers the
  // window, and the version label lies over it at a fixed place.
  setFixedSize(414, 176);
  QPixmap picture(size());
  picture.fill(Qt::white);
  {
    // The painter lives in its own block, so painting has ended before the pixmap is handed to the
    // label.
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QApplication::windowIcon().paint(&p, 24, 40, 96, 96);
    QFont big = font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    p.setFont(big);
    p.setPen(QColor(0x2f, 0x5f, 0xa8));
    p.drawText(QRect(140, 40, 260, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kavrin"));
    p.setFont(font());
    p.setPen(Qt::darkGray);
    p.drawText(QRect(140, 90, 260, 40), Qt::AlignLeft | Qt::TextWordWrap,
               _("Direct backup with online monitoring"));
  }
  auto *image = new QLabel(this);
  image->setPixmap(picture);
  image->setGeometry(rect());
  lblVers = new QLabel(this);
  lblVers->setAlignment(Qt::AlignCenter);
  lblVers->setGeometry(145, 134, 135, 17);
  setAttribute(Qt::WA_TranslucentBackground, false);
}

void TStartScreen::ShowMsg(const QString &VersInfo)
{
  lblVers->setText(VersInfo);
  // The window is centred on the primary screen's full geometry; with no primary screen it is
  // shown where it already is.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  show();
}

// ---- TShowHintWindow ------------------------------------------------------------------------

TShowHintWindow::TShowHintWindow(QWidget *Parent) : QDialog(Parent)
{
  setWindowTitle(D_("Show text"));
  imgIcon = new QLabel(this);
  imgIcon->setFixedSize(32, 32);
  stInfo = new QLabel(this);
  stInfo->setTextFormat(Qt::PlainText);
  auto *close = new QPushButton(D_("Close"), this);
  close->setDefault(true);
  // Close and the timer only hide the window: it is kept for the next Execute.
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
  FTimer = new QTimer(this);
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, &QDialog::hide);
  auto *layout = new QGridLayout(this);
  layout->addWidget(imgIcon, 0, 0, Qt::AlignTop);
  layout->addWidget(stInfo, 0, 1);
  layout->addWidget(close, 1, 0, 1, 2, Qt::AlignHCenter);
}

void TShowHintWindow::Execute(QPoint APos, int HintType, const QString &ATitle,
                              const QString &AHint, int Delay)
{
  // An empty hint changes nothing, and a window already shown stays as it was.
  if (AHint.isEmpty())
    return;
  setWindowTitle(ATitle);
  static const QStyle::StandardPixmap icons[] = {
      QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
      QStyle::SP_MessageBoxQuestion};
  // HintType 0 to 3 selects the information, warning, critical or question icon; any other value
  // hides the icon, so the icons table is not indexed with it.
  imgIcon->setVisible(HintType >= 0 && HintType < 4);
  if (imgIcon->isVisible())
    imgIcon->setPixmap(style()->standardIcon(icons[HintType]).pixmap(32, 32));
  // Windows line breaks become plain "\n", since the text is shown as plain text.
  stInfo->setText(QString(AHint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  adjustSize();
  PlaceForm(this, APos);
  // The timer is stopped first so that the delay of an earlier hint cannot hide this one. Delay is
  // in seconds: 5 gives 5000 ms, and 0 or less keeps the window until it is closed.
  FTimer->stop();
  if (Delay > 0) {
    FTimer->setInterval(Delay * 1000);
    FTimer->start();
  }
  show();
}

QString TShowHintWindow::Text() const { return stInfo->text(); }

void ShowHintWindow(QPoint APos, int HintType, const QString &ATitle, const QString &AHint,
                    int Delay)
{
  // All callers share one window, made on first use with MainForm as its parent.
  if (!HintWindow)
    HintWindow = new TShowHintWindow(MainForm());
  HintWindow->Execute(APos, HintType, ATitle, AHint, Delay);
}

// ---- TShowInfoDialog ------------------------------------------------------------------------

TShowInfoDialog::TShowInfoDialog(QWidget *Parent) : QDialog(Parent)
{
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  imInfo = new QLabel(this);
  imInfo->setFixedSize(33, 33);
  imInfo->setPixmap(QApplication::windowIcon().pixmap(33, 33));
  top->addWidget(imInfo, 0, Qt::AlignTop);
  laInfo = new QLabel(this);
  laInfo->setTextFormat(Qt::PlainText);
  top->addWidget(laInfo, 1);
  layout->addLayout(top);
  laStatus = new QLabel(this);
  laFiles = new QLabel(this);
  for (QLabel *line : {laStatus, laFiles}) {
    // The status lines keep their room while hidden, so that the dialog is placed with its
    // final height before the first status comes.
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    line->setSizePolicy(policy);
    layout->addWidget(line);
  }
  auto *buttons = new QHBoxLayout;
  btShowList = new QPushButton(_("Show files"), this);
  btStart = new QPushButton(_("Start immediate backup"), this);
  btOpen = new QPushButton(this);
  btClose = new QPushButton(D_("Close"), this);
  btClose->setDefault(true);
  for (QPushButton *b : {btShowList, btStart, btOpen, btClose})
    buttons->addWidget(b);
  layout->addLayout(buttons);
  // Each button ends exec with its own code (InfoClosed, InfoOpen, InfoStart); Show files opens
  // the popup and leaves the dialog open.
  connect(btClose, &QPushButton::clicked, this, [this] { done(InfoClosed); });
  connect(btOpen, &QPushButton::clicked, this, [this] { done(InfoOpen); });
  connect(btStart, &QPushButton::clicked, this, [this] { done(InfoStart); });
  connect(btShowList, &QPushButton::clicked, this, [this] { ShowFileList(); });
  ScaleImage(imInfo, 96, FormPixelsPerInch(this));
}

void TShowInfoDialog::Prepare(const QString &Titel, const QString &InfoText,
                              const QString &ButtonText, QPoint APos, bool ABottomRight,
                              bool AShowDesktopBtn, bool AShowStat,
                              std::function<void(QStringList &)> GetFileList)
{
  setWindowTitle(Titel);
  laInfo->setText(QString(InfoText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // The status lines start hidden; only ShowStatus shows them.
  laStatus->hide();
  laFiles->hide();
  // Room for the two status lines only where they will show.
  for (QLabel *line : {laStatus, laFiles}) {
    QSizePolicy policy = line->sizePolicy();
    policy.setRetainSizeWhenHidden(AShowStat);
    line->setSizePolicy(policy);
    // An empty label gets a space, so that it takes a line's height when the size is worked out.
    if (line->text().isEmpty())
      line->setText(QStringLiteral(" "));
  }
  btOpen->setText(ButtonText);
  btOpen->setVisible(AShowDesktopBtn);
  FGetFileList = std::move(GetFileList);
  // The Show files and Start buttons appear only when a file-list callback was given.
  btShowList->setVisible(bool(FGetFileList));
  btStart->setVisible(bool(FGetFileList));
  FAnchor = APos;
  FBottomRight = ABottomRight;
  // The dialog is placed with the size just worked out; showEvent places it again once the window
  // frame is known.
  adjustSize();
  Place(size());
}

void TShowInfoDialog::Place(QSize Client)
{
  // The size placed for is kept, so that resizeEvent can tell when the dialog has grown since.
  FPlacedSize = Client;
  // With both anchor coordinates negative there is no anchor, and PlaceForm places the dialog.
  if (FAnchor.x() < 0 && FAnchor.y() < 0) {
    PlaceForm(this, QPoint(-1, 0));
    return;
  }
  // The frame counts: it is what the work area must hold, and what move() places.
  const QSize outer = Client + (frameGeometry().size() - size());
  // With ABottomRight the anchor is the frame's lower right corner. An anchor of (1900,1000) and
  // an outer size of 400×200 give (1500,800) before FitIntoWorkArea.
  int x = FBottomRight ? FAnchor.x() - outer.width() : FAnchor.x();
  int y = FBottomRight ? FAnchor.y() - outer.height() : FAnchor.y();
  FitIntoWorkArea(x, y, outer.width(), outer.height());
  move(x, y);
}

void TShowInfoDialog::ShowStatus(const QString &TimeStatus, const QString &FileStatus)
{
  // Longer texts than before may widen the dialog, which resizeEvent then places again.
  laStatus->setText(TimeStatus);
  laFiles->setText(FileStatus);
  laStatus->show();
  laFiles->show();
}

void TShowInfoDialog::showEvent(QShowEvent *Event)
{
  QDialog::showEvent(Event);
  // The window manager's frame is known now.
  if (!Event->spontaneous())
    Place(size());
}

void TShowInfoDialog::resizeEvent(QResizeEvent *Event)
{
  QDialog::resizeEvent(Event);
  // A longer status than the room kept for it widens the dialog: place it again.
  if (isVisible() && Event->size() != FPlacedSize)
    Place(Event->size());
}

QStringList TShowInfoDialog::FileList() const
{
  // The callback is asked on each call, so the list is as current as the moment of asking; without
  // a callback the list is empty.
  QStringList files;
  if (FGetFileList)
    FGetFileList(files);
  return files;
}

QListWidget *TShowInfoDialog::ShowFileList()
{
  // The list pops up by the top right corner of the Show files button, moved 5 scaled pixels right
  // and 15 up. The pointer returned is deleted when the list closes.
  return ShowPopupList(this, FileList(),
                       btShowList->mapToGlobal(QPoint(btShowList->width(), 0) +
                                               ScalePointForForm(5, -15, this)));
}

QStringList TShowInfoDialog::ShownStatus() const
{
  QStringList lines;
  for (const QLabel *label : {laStatus, laFiles})
    if (label->isVisibleTo(this))
      lines << label->text();
  return lines;
}

QStringList TShowInfoDialog::ShownButtons() const
{
  QStringList texts;
  // As in ShownStatus, only the buttons that Prepare left visible are counted, in the order they
  // are laid out.
  for (const QPushButton *button : {btShowList, btStart, btOpen, btClose})
    if (button->isVisibleTo(this))
      texts << button->text();
  return texts;
}

int ShowInfoDialog(const QString &Titel, const QString &InfoText, const QString &ButtonText,
                   QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                   std::function<void(QStringList &)> GetFileList)
{
  // The dialog lives on the stack for this one call, parented to MainForm.
  TShowInfoDialog dialog(MainForm());
  dialog.Prepare(Titel, InfoText, ButtonText, APos, ABottomRight, AShowDesktopBtn, AShowStat,
                 std::move(GetFileList));
  // During exec the event loop runs, and UpdateInfoStatus reaches this dialog through InfoDialog.
  // The pointer is cleared before the dialog goes.
  InfoDialog = &dialog;
  const int result = dialog.exec();
  InfoDialog = nullptr;
  // Closing the window or pressing Escape gives Rejected, which counts as InfoClosed; every other
  // result is the code of the button pressed.
  return result == QDialog::Rejected ? InfoClosed : result;
}

void UpdateInfoStatus(const QString &TimeStatus, const QString &FileStatus)
{
  // Does nothing when no info dialog is open.
  if (InfoDialog)
    InfoDialog->ShowStatus(TimeStatus, FileStatus);
}

TShowInfoDialog *OpenInfoDialog() { return InfoDialog; }

// ---- TShowFilterDialog ----------------------------------------------------------------------

TShowFilterDialog::TShowFilterDialog(QWidget *Parent) : QDialog(Parent)
{
  setWindowTitle(_("Selection for subdirectories and files"));
  auto *layout = new QVBoxLayout(this);
  auto *dirs = new QGroupBox(_("Monitor all subdirectories"), this);
  auto *dirLayout = new QGridLayout(dirs);
  laSubDirs = new QLabel(dirs);
  laDirFilt = new QLabel(dirs);
  lbSubDirs = new QListWidget(dirs);
  lbDirFilt = new QListWidget(dirs);
  dirLayout->addWidget(laSubDirs, 0, 0);
  dirLayout->addWidget(laDirFilt, 0, 1);
  dirLayout->addWidget(lbSubDirs, 1, 0);
  dirLayout->addWidget(lbDirFilt, 1, 1);
  layout->addWidget(dirs);
  auto *files = new QGroupBox(_("Monitor all files"), this);
  auto *fileLayout = new QGridLayout(files);
  auto *laFileFilt = new QLabel(_("matching these filter conditions"), files);
  laFileExt = new QLabel(files);
  laRegular = new QLabel(_("Use filter as regular expression"), files);
  lbFileFilt = new QListWidget(files);
  lbFileExt = new QListWidget(files);
  // Extensions run top to bottom and wrap into further columns when the list is full.
  lbFileExt->setFlow(QListView::TopToBottom);
  lbFileExt->setWrapping(true);
  fileLayout->addWidget(laFileFilt, 0, 0);
  fileLayout->addWidget(laFileExt, 0, 1);
  fileLayout->addWidget(lbFileFilt, 1, 0);
  fileLayout->addWidget(lbFileExt, 1, 1);
  fileLayout->addWidget(laRegular, 2, 0);
  layout->addWidget(files);
  auto *ok = new QDialogButtonBox(this);
  ok->addButton(D_("Close"), QDialogButtonBox::AcceptRole);
  connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(ok);
}

void TShowFilterDialog::Fill(const TMonFilter &Filter)
{
  // The captions say whether the listed subfolders and extensions are the only ones included or
  // the ones left out.
  laSubDirs->setText(Filter.IncludeSubDirs ? _("included in this list")
                                           : _("not included in this list"));
  laDirFilt->setText(Filter.IncludeSubDirs ? _("matching these filter conditions")
                                           : _("not matching these filter conditions"));
  lbSubDirs->clear();
  lbSubDirs->addItems(Filter.SubDirList.Items());
  lbDirFilt->clear();
  // The filter text is split at "|" with empty pieces dropped, one condition per row. For example,
  // "*.tmp|*.bak" gives two rows.
  lbDirFilt->addItems(Filter.SubDirFilter.Filter().split(u'|', Qt::SkipEmptyParts));
  laFileExt->setText(Filter.IncludeExts ? _("matching these file types")
                                        : _("not matching these file types"));
  lbFileExt->clear();
  lbFileExt->addItems(Filter.ExtList.Items());
  // The note about regular expressions shows only for a regular file filter.
  laRegular->setVisible(Filter.FileFilter.Regular());
  lbFileFilt->clear();
  switch (Filter.FileFilter.Mode()) {
    case fmOff:
      lbFileFilt->addItem(_("All files"));
      break;
    case fmInclude:
      // A heading row, with the colon filled into the translated text, comes before the conditions
      // of an include or exclude filter.
      lbFileFilt->addItem(TryFormat(_("only %s"), {QStringLiteral(":")}));
      lbFileFilt->addItems(Filter.FileFilter.Filter().split(u'|', Qt::SkipEmptyParts));
      break;
    case fmExclude:
      lbFileFilt->addItem(TryFormat(_("all except %s"), {QStringLiteral(":")}));
      lbFileFilt->addItems(Filter.FileFilter.Filter().split(u'|', Qt::SkipEmptyParts));
      break;
  }
}

namespace {

QStringList ListItems(const QListWidget *List)
{
  // The texts row by row, for the accessors below.
  QStringList items;
  for (int i = 0; i < List->count(); ++i)
    items << List->item(i)->text();
  return items;
}

}  // namespace

QString TShowFilterDialog::SubDirsCaption() const { return laSubDirs->text(); }
QString TShowFilterDialog::DirFilterCaption() const { return laDirFilt->text(); }
QString TShowFilterDialog::FileExtCaption() const { return laFileExt->text(); }
// isVisibleTo gives the right answer also while the dialog is not shown.
bool TShowFilterDialog::RegularNoteShown() const { return laRegular->isVisibleTo(this); }
QStringList TShowFilterDialog::SubDirs() const { return ListItems(lbSubDirs); }
QStringList TShowFilterDialog::DirFilters() const { return ListItems(lbDirFilt); }
QStringList TShowFilterDialog::FileFilters() const { return ListItems(lbFileFilt); }
QStringList TShowFilterDialog::FileExts() const { return ListItems(lbFileExt); }

void TShowFilterDialog::Execute(const TMonFilter &Filter)
{
  // The dialog only shows the filter, so the result of exec is not used.
  Fill(Filter);
  PlaceForm(this, QPoint(-1, 0));
  exec();
}

// ---- TSelectListItemDialog ------------------------------------------------------------------

TSelectListItemDialog::TSelectListItemDialog(QWidget *Parent) : QDialog(Parent)
{
  setWindowTitle(D_("Select item from list"));
  auto *layout = new QVBoxLayout(this);
  lbDesc = new QLabel(this);
  lbDesc->setWordWrap(true);
  lbxStringList = new QListWidget(this);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(D_("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(D_("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click accepts with the clicked row as the current row.
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(lbDesc);
  layout->addWidget(lbxStringList);
  layout->addWidget(buttons);
}

void TSelectListItemDialog::Prepare(QPoint APos, const QString &Titel, const QString &Desc,
                                    const QStringList &SList)
{
  setWindowTitle(Titel);
  lbDesc->setText(Desc);
  lbxStringList->clear();
  lbxStringList->addItems(SList);
  // The first row is preselected, so OK without a click returns 0; an empty list has no current
  // row.
  if (!SList.isEmpty())
    lbxStringList->setCurrentRow(0);
  adjustSize();
  PlaceForm(this, APos);
}

int TSelectListItemDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                   const QStringList &SList)
{
  Prepare(APos, Titel, Desc, SList);
  // Cancel, like an accepted dialog with no current item, gives -1.
  return exec() == QDialog::Accepted ? Selected() : -1;
}

int TSelectListItemDialog::Selected() const
{
  // Without a current item the result is -1, whatever currentRow would say.
  return lbxStringList->currentItem() ? lbxStringList->currentRow() : -1;
}
