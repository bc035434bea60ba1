/*
 * Builds a modal message box with an icon, a word-wrapped text and a Details button that shows or
 * hides a list of detail lines below the top panel. The constructor creates the widgets once.
 * Execute fills them, sizes the form and runs it modally. Arrange sets the height from the top
 * panel's size hint plus the list when it is shown, so the form's height changes only through the
 * Details button. ShowDetailInfo wraps one call on a dialog made for it.
 */
#include "restore/detailinfodlg.h"

#include "core/gui/windowutils.h"
#include "core/translation.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

TDetailInfoDialog::TDetailInfoDialog(QWidget *Parent) : QDialog(Parent)
{
  setObjectName(QStringLiteral("DetailInfoDialog"));
  setWindowTitle(D_("Information"));
  // Only a title bar, without the system buttons: the form is closed with OK, or with Escape
  // through QDialog's own handling.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  imIcon = new QLabel(pnTop);
  imIcon->setObjectName(QStringLiteral("imIcon"));
  imIcon->setFixedSize(32, 32);
  laInfo = new QLabel(pnTop);
  laInfo->setObjectName(QStringLiteral("laInfo"));
  laInfo->setWordWrap(true);
  laInfo->setMinimumWidth(ScaleForMonitor(280, nullptr));
  laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  btDetails = new QPushButton(D_("Details"), pnTop);
  btDetails->setObjectName(QStringLiteral("btDetails"));
  // Return closes the dialog whichever button has the focus; Space toggles the details
  btDetails->setAutoDefault(false);
  OKBtn = new QPushButton(D_("OK"), pnTop);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(btDetails);
  buttons->addWidget(OKBtn);
  buttons->addStretch();
  auto *top = new QHBoxLayout(pnTop);
  top->addWidget(imIcon, 0, Qt::AlignTop);
  top->addWidget(laInfo, 1);
  top->addLayout(buttons);
  lbDetails = new QListWidget(this);
  lbDetails->setObjectName(QStringLiteral("lbDetails"));
  auto *layout = new QVBoxLayout(this);
  // No margins or spacing, so the details list lies right against the bottom of the top panel.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnTop);
  layout->addWidget(lbDetails, 1);
  connect(btDetails, &QPushButton::clicked, this, &TDetailInfoDialog::btDetailsClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TDetailInfoDialog::Arrange()
{
  btDetails->setIcon(style()->standardIcon(ShowDetails ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
  lbDetails->setVisible(ShowDetails);
  // The height is fixed rather than resizable: with DetailsHeight 94 at 96 DPI, the form is the
  // panel's hinted height plus 94 scaled pixels when shown, and the panel alone when hidden.
  const int height = pnTop->sizeHint().height() +
                     (ShowDetails ? ScaleForForm(DetailsHeight, this) : 0);
  // The hidden list is also fixed at height 0, so the layout reserves no room for it.
  lbDetails->setFixedHeight(ShowDetails ? ScaleForForm(DetailsHeight, this) : 0);
  setFixedHeight(height);
}

void TDetailInfoDialog::btDetailsClick()
{
  ShowDetails = !ShowDetails;
  Arrange();
  // grown, the form stays on the work area of its screen
  AdjustFormPosition(this);
}

int TDetailInfoDialog::Execute(QPoint APos, const QString &Title, const QString &Info,
                               TInfoIcon InfoIcon, const QStringList &Details)
{
  imIcon->setPixmap(style()
                        ->standardIcon(InfoIcon == iiError ? QStyle::SP_MessageBoxCritical
                                                           : QStyle::SP_MessageBoxInformation)
                        .pixmap(32, 32));
  // A reused dialog always starts with the details collapsed, whatever the last call left.
  ShowDetails = false;
  if (!Title.isEmpty())
    setWindowTitle(Title);
  laInfo->setText(Info);
  lbDetails->clear();
  lbDetails->addItems(Details);
  // Without details the button cannot open an empty list.
  btDetails->setEnabled(!Details.isEmpty());
  Arrange();
  // Done before measuring, so width() holds the width the layout wants; the final width is never
  // less than that.
  adjustSize();
  // As wide as the longest detail line, as far as the work area of its screen allows.
  const QFontMetrics metrics(lbDetails->font());
  int longest = 0;
  for (const QString &line : Details)
    longest = qMax(longest, metrics.horizontalAdvance(line));
  // For example, a longest line of 400 pixels, a frame of 1, a scroll bar of 16 and 12 scaled to
  // 12 gives 430.
  const int wanted = longest + 2 * lbDetails->frameWidth() +
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent) + ScaleForForm(12, this);
  const QScreen *screen = QGuiApplication::screenAt(APos);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  // The screen's usable width less a scaled 20 pixels of margin; with no screen at all, the wanted
  // width is used unchecked.
  const int room = screen ? screen->availableGeometry().width() - ScaleForForm(20, this) : wanted;
  // With wanted 430 and room 1900, the form becomes 430 wide unless the layout already needs more.
  resize(qMax(width(), qMin(wanted, room)), height());
  PlaceForm(this, APos);
  // Placed before the window manager framed it: once shown, the frame is kept on the work area.
  QTimer::singleShot(0, this, [this] { AdjustFormPosition(this); });
  OKBtn->setFocus();
  return exec();
}

void ShowDetailInfo(QPoint APos, const QString &Title, const QString &Info, TInfoIcon InfoIcon,
                    const QStringList &Details)
{
  // The dialog lives on the stack, so it is destroyed once Execute returns.
  TDetailInfoDialog dialog(QApplication::activeWindow());
  dialog.Execute(APos, Title, Info, InfoIcon, Details);
}
