/*
 * Runs the mail delivery-status window as a single dialog kept for the whole run.
 * ShowMailTestDialog makes it on first use, hands it the current log viewer and calls Execute.
 * Execute sizes the icon, text, log group and OK from the measured caption, then runs the dialog
 * modally. The viewer lives in a function-local static that SetMailLogViewer replaces and also
 * passes to a kept dialog. The log path stored by Execute is what Show and Delete act on while the
 * dialog is open.
 */
#include "dialogs/mailtestdlg.h"

#include "core/format.h"
#include "core/gui/windowutils.h"
#include "core/qysettings.h"
#include "core/translation.h"
#include "dialogs/formparts.h"
#include "dialogs/hintbox.h"
#include "dialogs/msgdialog.h"
#include "dialogs/textviewer.h"
#include "platform/diskfiles.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

// The shared text viewer, modal over the status window, from the log's first line.
void ShowInTextViewer(const QString &Title, const QString &LogFile)
{
  ShowLogFile(Title, LogFile, DefaultPos, stModal, AllButtonsButErase, QySettings.PrinterSettings,
              false, 0);
}

// Initialised with ShowInTextViewer on first use and replaced only by SetMailLogViewer.
TMailLogViewer &DefaultViewer()
{
  static TMailLogViewer viewer = ShowInTextViewer;
  return viewer;
}

// A QPointer turns null once the dialog is deleted, so after the deleteLater at quit
// ShowMailTestDialog would build a new one rather than use a dangling pointer.
QPointer<TMailTestDialog> &KeptDialog()
{
  static QPointer<TMailTestDialog> dialog;
  return dialog;
}

}  // namespace

TMailTestDialog::TMailTestDialog(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
  setObjectName(QStringLiteral("MailTestDialog"));
  setWindowTitle(D_("Mail delivery status"));
  AddMessageTypeIcons(ilIcons, this);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));

  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  stInfo->setTextFormat(Qt::PlainText);
  stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);

  gbLog = new QGroupBox(D_("SMTP communication log"), this);
  gbLog->setObjectName(QStringLiteral("gbLog"));
  btShow = MakeGlyphButton(gbLog, "btShow", D_("Show"), QStyle::SP_FileDialogContentsView);
  btDelete = MakeGlyphButton(gbLog, "btDelete", D_("Delete"), QStyle::SP_TrashIcon);
  connect(btShow, &QPushButton::clicked, this, &TMailTestDialog::ShowClick);
  connect(btDelete, &QPushButton::clicked, this, &TMailTestDialog::DeleteClick);

  OKBtn = new QPushButton(D_("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  ScaleButtonGlyphs(this, 96, FormPixelsPerInch(this));
  SetReadOnlyTabStops(this, IsScreenReader);
  InstallHintKey(this);
  // Stays disabled until SetLogViewer hands over a non-empty viewer.
  btShow->setEnabled(false);
}

void TMailTestDialog::SetLogViewer(TMailLogViewer Viewer)
{
  FLogViewer = std::move(Viewer);
  btShow->setEnabled(bool(FLogViewer));
}

bool TMailTestDialog::Execute(const QString &ACaption, const QString &ALogFile, TMsgDlgType DlgType)
{
  const auto scaled = [this](int Value) { return ScaleForForm(Value, this); };
  const int top = scaled(TextTop);
  const int iconLeft = scaled(IconLeft);
  const bool withIcon = DlgType != mtCustom;
  imgIcon->setVisible(withIcon);
  int textLeft = iconLeft;
  if (withIcon) {
    imgIcon->setPixmap(ilIcons.Image(int(DlgType)));
    imgIcon->setGeometry(iconLeft, top, ilIcons.Width(), ilIcons.Height());
    textLeft = iconLeft + ilIcons.Width() + scaled(TextGap);
  }

  QString text = ACaption;
  // Makes each CR LF a single line break before the text is measured and counted in lines.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  stInfo->setText(text);
  const QFontMetrics metrics(stInfo->font());
  const int textWidth = GetMaxTextWidth(text, stInfo->font());
  const int textHeight = CountLines(text) * metrics.lineSpacing();
  // The label gets 10 % more than the widest line plus one pixel as slack. With a 200-pixel text
  // this is 221.
  stInfo->setGeometry(textLeft, top, textWidth * 110 / 100 + 1, textHeight);

  // The log group and OK below the text (or the icon, when that is taller).
  const int buttonHeight = qMax(OKBtn->sizeHint().height(), scaled(28));
  const int buttonWidth =
      std::max({btShow->sizeHint().width(), btDelete->sizeHint().width(), scaled(90)});
  const int groupHeight = qMax(scaled(GroupHeight), buttonHeight + scaled(28));
  // The two log buttons, their 10-pixel gap and margins must fit even under a short caption.
  const int minWidth = 2 * iconLeft + 2 * buttonWidth + scaled(40);
  // At 96 pixels per inch, with a 32-pixel icon and 200-pixel text: textLeft is 10 + 32 + 10 = 52.
  // The width is max(220 + 52 + 20, 20 + 2 * 90 + 40) = 292.
  const int clientWidth = qMax(textWidth * 110 / 100 + textLeft + scaled(RightGap), minWidth);
  const int bodyHeight = qMax(textHeight, withIcon ? ilIcons.Height() : 0);
  // One top margin above the text and one between the text (or taller icon) and the group.
  const int groupTop = 2 * top + bodyHeight;
  gbLog->setGeometry(iconLeft, groupTop, clientWidth - 2 * iconLeft, groupHeight);
  const int inner = gbLog->width();
  const int buttonTop = groupHeight - buttonHeight - scaled(10);
  // Show and Delete sit side by side, centred in the group with a 10-pixel gap. They are 10 pixels
  // above its lower edge.
  btShow->setGeometry(inner / 2 - buttonWidth - scaled(5), buttonTop, buttonWidth, buttonHeight);
  btDelete->setGeometry(inner / 2 + scaled(5), buttonTop, buttonWidth, buttonHeight);
  const int okWidth = qMax(OKBtn->sizeHint().width(), scaled(90));
  OKBtn->setGeometry((clientWidth - okWidth) / 2, groupTop + groupHeight + top, okWidth,
                     buttonHeight);
  setFixedSize(clientWidth, groupTop + groupHeight + 2 * top + buttonHeight);

  // Stored before exec so that Show and Delete during this modal run act on this log.
  FLogFile = ALogFile;
  PlaceForm(this, DefaultPos);
  OKBtn->setFocus();
  exec();
  // The result of exec is not used, so Cancel and OK both give true.
  return true;
}

void TMailTestDialog::ShowClick()
{
  // The dialog's window title becomes the viewer's title.
  if (FLogViewer)
    FLogViewer(windowTitle(), FLogFile);
}

void TMailTestDialog::DeleteClick()
{
  // Nothing is asked when there is no log name or the file does not exist.
  if (FLogFile.isEmpty() || !platform::Exists(FLogFile))
    return;
  if (ConfirmDialogAt(BottomRightPos(btDelete),
                      TryFormat(D_("Delete log file \"%s\"?"), {FLogFile}), mbYes))
    platform::RemoveFile(FLogFile);
}

void SetMailLogViewer(TMailLogViewer Viewer)
{
  DefaultViewer() = std::move(Viewer);
  // Passes the new viewer to a dialog that already exists, so its Show button follows at once.
  if (TMailTestDialog *dialog = KeptDialog())
    dialog->SetLogViewer(DefaultViewer());
}

TMailLogViewer MailLogViewer() { return DefaultViewer(); }

TMailTestDialog *MailTestDialog() { return KeptDialog(); }

bool ShowMailTestDialog(const QString &ACaption, const QString &ALogFile, TMsgDlgType DlgType)
{
  QPointer<TMailTestDialog> &dialog = KeptDialog();
  if (!dialog) {
    dialog = new TMailTestDialog;
    // Kept for the rest of the run, freed with the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog, &QObject::deleteLater);
  }
  // Passed again at every call, so the dialog always uses the viewer set at this moment.
  dialog->SetLogViewer(DefaultViewer());
  return dialog->Execute(ACaption, ALogFile, DlgType);
}
