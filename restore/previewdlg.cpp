#include "restore/previewdlg.h"

#include "core/filemask.h"
#include "core/format.h"
#include "core/gui/styles.h"
#include "core/gui/windowutils.h"
#include "core/translation.h"
#include "dialogs/msgdialog.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>

#include <QVBoxLayout>
#include <algorithm>

// The owner-data model: rows are the visible lines of the caller's list.
class TPreviewModel : public QAbstractTableModel {
 public:
  explicit TPreviewModel(TShowFilePreview *Form) : QAbstractTableModel(Form), FForm(Form) {}

  void Reset()
  {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex &Parent) const override
  {
    return Parent.isValid() ? 0 : FForm->FileCount();
  }
  int columnCount(const QModelIndex &) const override { return 3; }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
  {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
      return QVariant();
    switch (Section) {
      case 0: return D_("Name");
      case 1: return FForm->ShowCrTm ? D_("Created") : D_("Modified");
      default: return D_("Size");
    }
  }
  QVariant data(const QModelIndex &Index, int Role) const override
  {
    if (!Index.isValid() || Index.row() >= FForm->FileCount() || !FForm->FFileList)
      return QVariant();
    const TPreviewLine &line = (*FForm->FFileList)[FForm->FileIndex[Index.row()]];
    const QChar kind = line.Text.isEmpty() ? QChar(u' ') : line.Text.front();
    const QString rest = line.Text.mid(1);
    if (Role == Qt::DecorationRole && Index.column() == 0) {
      const QStyle::StandardPixmap icon = kind == u'*'   ? QStyle::SP_DirIcon
                                          : kind == u'#' ? QStyle::SP_DialogDiscardButton
                                                         : QStyle::SP_FileIcon;
      return FForm->style()->standardIcon(icon);
    }
    if (Role == Qt::ForegroundRole) {
      // the styles have no text colour of their own for folder and marked rows
      if (kind == u'*')
        return TColorToQColor(0xA07000);
      if (kind == u'#')
        return TColorToQColor(0x0000FF);
      return QVariant();
    }
    if (Role == Qt::TextAlignmentRole && Index.column() == 2)
      return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole)
      return QVariant();
    const QStringList parts = rest.split(u'|');
    if (Index.column() == 0)
      return parts.value(0);
    if (kind == u'*')
      return Index.column() == 1
                 ? FormatCountText(D_("No files"), D_("1 file"), D_("%u files"), line.FileCount, true)
                 : QString();
    if (kind == u'#')
      return Index.column() == 1 ? (FForm->Exclude ? D_("not excluded") : D_("excluded"))
                                 : QString();
    return Index.column() == 1 ? parts.value(1) : parts.mid(2).join(u'|');
  }

 private:
  TShowFilePreview *FForm;
};

TShowFilePreview::TShowFilePreview(QWidget *Parent) : QDialog(Parent)
{
  setObjectName(QStringLiteral("ShowFilePreview"));
  setWindowTitle(D_("Backup selection preview"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  lblBase = new QLabel(this);
  lblBase->setObjectName(QStringLiteral("lblBase"));
  lblBase->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  FModel = new TPreviewModel(this);
  lvwFiles = new QTreeView(this);
  lvwFiles->setObjectName(QStringLiteral("lvwFiles"));
  lvwFiles->setRootIsDecorated(false);
  lvwFiles->setUniformRowHeights(true);
  lvwFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwFiles->setModel(FModel);
  lvwFiles->header()->setStretchLastSection(false);
  lvwFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lblHinweis1 = new QLabel(this);
  lblHinweis1->setObjectName(QStringLiteral("lblHinweis1"));
  QFont bold = lblHinweis1->font();
  bold.setBold(true);
  lblHinweis1->setFont(bold);
  lblHinweis1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblHinweis1->setAutoFillBackground(true);
  lblHinweis1->setWordWrap(true);
  rgDirs = new QGroupBox(D_("Show directories"), this);
  rgDirs->setObjectName(QStringLiteral("rgDirs"));
  rbAll = new QRadioButton(D_("All"), rgDirs);
  rbSelected = new QRadioButton(D_("Only selected"), rgDirs);
  rbNotEmpty = new QRadioButton(D_("Only not empty"), rgDirs);
  rbSelected->setChecked(true);
  auto *dirs = new QHBoxLayout(rgDirs);
  dirs->addWidget(rbAll);
  dirs->addWidget(rbSelected);
  dirs->addWidget(rbNotEmpty);
  lbSearch = new QLabel(D_("Search for matching file or directory"), this);
  lbSearch->setObjectName(QStringLiteral("lbSearch"));
  edSearch = new QLineEdit(this);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  edSearch->setMinimumWidth(ScaleForMonitor(150, nullptr));
  lbSearch->setBuddy(edSearch);
  btSearch = new QPushButton(D_("Find"), this);
  btSearch->setObjectName(QStringLiteral("btSearch"));
  btSearch->setToolTip(D_("Search for matching file or directory"));
  btSearchNext = new QPushButton(D_("Find next"), this);
  btSearchNext->setObjectName(QStringLiteral("btSearchNext"));
  btSearchNext->setToolTip(D_("Search for next matching file or directory"));
  OKBtn = new QPushButton(D_("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);

  auto *search = new QHBoxLayout;
  search->addWidget(edSearch, 1);
  search->addWidget(btSearch);
  search->addWidget(btSearchNext);
  auto *bottomRight = new QVBoxLayout;
  bottomRight->addWidget(lbSearch);
  bottomRight->addLayout(search);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(rgDirs);
  bottom->addLayout(bottomRight, 1);
  bottom->addWidget(OKBtn, 0, Qt::AlignBottom);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lblBase);
  layout->addWidget(lvwFiles, 1);
  layout->addWidget(lblHinweis1);
  layout->addLayout(bottom);
  resize(ScaleForMonitor(620, nullptr), ScaleForMonitor(440, nullptr));

  for (QRadioButton *button : {rbAll, rbSelected, rbNotEmpty})
    connect(button, &QRadioButton::toggled, this, [this](bool On) {
      if (On && isVisible())
        FillView(-1);
    });
  connect(btSearch, &QPushButton::clicked, this, &TShowFilePreview::btSearchClick);
  connect(btSearchNext, &QPushButton::clicked, this, &TShowFilePreview::btSearchNextClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TShowFilePreview::~TShowFilePreview() = default;

void TShowFilePreview::Execute(const QString &ATitle, const QString &Base, const QString &Hint,
                               TPreviewOptions AOptions, const TPreviewList &FileList)
{
  setWindowTitle(ATitle);
  FFileList = &FileList;
  lblBase->setText(Base.size() > 45 ? QStringLiteral("...") + Base.right(42) : Base);
  lblBase->setToolTip(Base);
  lblHinweis1->setText(Hint);
  Exclude = AOptions & PreviewOption(poExclude);
  ShowCrTm = AOptions & PreviewOption(poShowCrTm);
  FindIndex = 0;
  if (AOptions & PreviewOption(poNoDirSel)) {
    rgDirs->hide();
    rbNotEmpty->setChecked(true);
  } else {
    rgDirs->show();
    (AOptions & PreviewOption(poNotEmpty) ? rbNotEmpty : rbSelected)->setChecked(true);
  }
  FillView(0);
  PlaceForm(this, QPoint(-1, -1));
  exec();
  FFileList = nullptr;
  FileIndex.clear();
  FModel->Reset();
}

void TShowFilePreview::SetFolderFilter(int Index)
{
  (Index == 0 ? rbAll : Index == 1 ? rbSelected : rbNotEmpty)->setChecked(true);
  FillView(-1);
}

void TShowFilePreview::FillView(int ShowItem)
{
  FileIndex.clear();
  if (FFileList) {
    for (int i = 0; i < FFileList->size(); ++i) {
      const TPreviewLine &line = (*FFileList)[i];
      const bool marked = line.Text.startsWith(u'#');
      const bool folder = line.Text.startsWith(u'*');
      if (rbAll->isChecked() || (!marked && (rbSelected->isChecked() || !folder ||
                                             line.FileCount != 0)))
        FileIndex << i;
    }
  }
  FModel->Reset();
  AdjustColumnWidths();
  if (ShowItem >= 0 && ShowItem < FileCount())
    lvwFiles->scrollTo(FModel->index(ShowItem, 0));
}

int TShowFilePreview::CurrentRow() const
{
  const QModelIndex current = lvwFiles->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TShowFilePreview::btSearchClick()
{
  FindIndex = 0;
  btSearchNextClick();
}

void TShowFilePreview::btSearchNextClick()
{
  QString mask = edSearch->text();
  if (!mask.contains(u'*') && !mask.contains(u'?'))
    mask = QLatin1Char('*') + mask + QLatin1Char('*');
  const TFileMask matcher(mask);
  while (FindIndex < FileCount()) {
    const int row = FindIndex++;
    if (matcher.Matches((*FFileList)[FileIndex[row]].Text)) {
      const QModelIndex index = FModel->index(row, 0);
      lvwFiles->setCurrentIndex(index);
      lvwFiles->scrollTo(index);
      return;
    }
  }
  InfoDialogAt(TopRightPos(btSearchNext), D_("No more matches found!"));
}

void TShowFilePreview::resizeEvent(QResizeEvent *Event)
{
  QDialog::resizeEvent(Event);
  AdjustColumnWidths();
}

void TShowFilePreview::AdjustColumnWidths()
{
  // The date column as designed, or as wide as the dates shown need; "Name" takes the rest of
  // the list's width.
  // The dates all have one form: the first file's stands for them.
  int dateText = 0;
  for (int row = 0; row < FileCount() && dateText == 0; ++row)
    if (const QString text = FModel->index(row, 1).data().toString();
        (*FFileList)[FileIndex[row]].Text.startsWith(u' ') && !text.isEmpty())
      dateText = lvwFiles->fontMetrics().horizontalAdvance(text) + ScaleForForm(12, this);
  const int date =
      std::max({ScaleForForm(120, this), dateText, lvwFiles->header()->sectionSizeHint(1)});
  const int size = ScaleForForm(70, this);
  lvwFiles->setColumnWidth(1, date);
  lvwFiles->setColumnWidth(2, size);
}
