// The mail delivery-status window: its log buttons (the viewer through the replaceable
// function, deletion after a question) and its fit to the text.
#include "dialogs/mailtestdlg.h"
#include "dialogs/textviewer.h"

#include "modaldriver.h"
#include "support/testutil.h"

#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records one call to the log viewer: the title and file it received.
struct TViewerCall {
  QString Title, File;
};

TEST(MailTestDialog, ShowOpensTheLogInTheViewerAndIsDisabledWithoutOne)
{
  QTemporaryDir dir;
  const QString log = WriteFileIn(dir, QStringLiteral("SmtpLog.txt"), "S: 220 ready\n");
  QList<TViewerCall> calls;
  bool enabledWithoutViewer = true;
  {
    TMailTestDialog dialog;
    TModalDriver driver({On<TMailTestDialog>([&](TMailTestDialog &Form) {
      // Read before any viewer is set: without one, the Show button is disabled.
      enabledWithoutViewer = Form.btShow->isEnabled();
      // Replaces the viewer for this window, so clicking Show calls the lambda instead of opening
      // a viewer form.
      Form.SetLogViewer([&](const QString &Title, const QString &File) {
        calls.append({Title, File});
      });
      Form.btShow->click();
      Form.OKBtn->click();
    })});
    // Closing with OK makes Execute return true.
    EXPECT_TRUE(dialog.Execute(QStringLiteral("Test mail sent."), log, mtInformation));
  }
  EXPECT_FALSE(enabledWithoutViewer);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].Title, QStringLiteral("Mail delivery status"));
  EXPECT_EQ(calls[0].File, log);
}

TEST(MailTestDialog, DeleteAsksAndRemovesTheLogOnlyOnYes)
{
  QTemporaryDir dir;
  const QString log = WriteFileIn(dir, QStringLiteral("SmtpLog.txt"), "S: 220 ready\n");
  const struct {
    TModalResult Answer;
    bool Removed;
  } cases[] = {{mrNo, false}, {mrYes, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Answer);
    TMessageLog messages;
    // The answer the logged question receives, which decides whether the file is deleted.
    messages.Answer = c.Answer;
    TMailTestDialog dialog;
    TModalDriver driver({On<TMailTestDialog>([](TMailTestDialog &Form) {
      Form.btDelete->click();
      Form.OKBtn->click();
    })});
    dialog.Execute(QStringLiteral("Sent"), log, mtInformation);
    ASSERT_EQ(messages.Messages.size(), 1);
    EXPECT_EQ(messages.Messages[0].DlgType, mdtConfirm);
    // The question names the log file by its full path.
    EXPECT_EQ(messages.Messages[0].Text, QStringLiteral("Delete log file \"%1\"?").arg(log));
    EXPECT_EQ(QFile::exists(log), !c.Removed);
  }
  // Nothing to delete: no question.
  TMessageLog messages;
  TMailTestDialog dialog;
  TModalDriver driver({On<TMailTestDialog>([](TMailTestDialog &Form) {
    Form.btDelete->click();
    Form.OKBtn->click();
  })});
  // The same path as above, which the Yes case has already removed.
  dialog.Execute(QStringLiteral("Sent"), log, mtInformation);
  EXPECT_TRUE(messages.Messages.isEmpty());
}

TEST(MailTestDialog, WindowFitsTheTextAndShowsTheIconOfTheType)
{
  // Three lines, the last 150 'W' characters wide, which the text area must show whole.
  const QString text = QStringLiteral("The test mail could not be sent:\nAuthentication Failed\n") +
                       QString(150, QLatin1Char('W'));
  const struct {
    TMsgDlgType Type;
    bool Icon;
  } cases[] = {{mtError, true}, {mtCustom, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.Type));
    TMailTestDialog dialog;
    TModalDriver driver({On<TMailTestDialog>([&](TMailTestDialog &Form) {
      EXPECT_EQ(Form.imgIcon->isVisible(), c.Icon);
      const QFontMetrics metrics(Form.stInfo->font());
      const QRect info = Form.stInfo->geometry();
      // Wide enough for the 'W' line and tall enough for all three lines, so the long line is not
      // wrapped.
      EXPECT_GE(info.width(), metrics.horizontalAdvance(QString(150, QLatin1Char('W'))));
      EXPECT_GE(info.height(), 3 * metrics.height());
      EXPECT_LE(info.right(), Form.width());
      if (c.Icon) {
        // With an icon, the text starts to the right of it.
        EXPECT_GT(info.left(), Form.imgIcon->geometry().right());
      }
      // The log group and OK lie below the text and inside the window.
      EXPECT_GT(Form.gbLog->geometry().top(), info.bottom());
      EXPECT_GT(Form.OKBtn->geometry().top(), Form.gbLog->geometry().bottom());
      EXPECT_LE(Form.OKBtn->geometry().bottom(), Form.height());
      SaveArtefact(&Form, QStringLiteral("mailtestdlg-%1").arg(int(c.Type)));
      Form.OKBtn->click();
    })});
    // An empty log path.
    dialog.Execute(text, QString(), c.Type);
  }
}

TEST(MailTestDialog, ShowMailTestDialogKeepsOneWindowAndPassesTheViewer)
{
  QList<TViewerCall> calls;
  // the viewer is the process's: the tests after this one get the one it had
  const TMailLogViewer before = MailLogViewer();
  // The guard restores the viewer even when an assertion below ends the test early.
  const auto restore = qScopeGuard([&] { SetMailLogViewer(before); });
  SetMailLogViewer([&](const QString &Title, const QString &File) { calls.append({Title, File}); });
  TMailTestDialog *first = nullptr;
  for (int run = 0; run < 2; ++run) {
    TModalDriver driver({On<TMailTestDialog>([&](TMailTestDialog &Form) {
      if (!first)
        first = &Form;
      // Both runs get the same window object; ShowMailTestDialog reuses it.
      EXPECT_EQ(&Form, first);
      Form.btShow->click();
      Form.OKBtn->click();
    })});
    EXPECT_TRUE(ShowMailTestDialog(QStringLiteral("Sent"), QStringLiteral("/tmp/log%1").arg(run),
                                   mtInformation));
  }
  // MailTestDialog() returns that shared window after it has closed.
  EXPECT_EQ(MailTestDialog(), first);
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1].File, QStringLiteral("/tmp/log1"));
  SetMailLogViewer({});
  // Clearing the process viewer disables Show on the existing window as well.
  EXPECT_FALSE(MailTestDialog()->btShow->isEnabled());
}

TEST(MailTestDialog, ShowMailTestDialogShowsTheLogInTheSharedViewerByDefault)
{
  QTemporaryDir dir;
  const QString log = WriteFileIn(dir, QStringLiteral("SmtpLog.txt"), "S: 220 ready\r\nC: EHLO x\r\n");
  QString viewerTitle, viewerText;
  TModalDriver driver({On<TMailTestDialog>([&](TMailTestDialog &Form) {
                         EXPECT_TRUE(Form.btShow->isEnabled());
                         Form.btShow->click();
                         Form.OKBtn->click();
                       }),
                       On<TShowTextDialog>([&](TShowTextDialog &Viewer) {
                         viewerTitle = Viewer.windowTitle();
                         viewerText = Viewer.MemoText();
                         Viewer.EndeBtn->click();
                       })});
  EXPECT_TRUE(ShowMailTestDialog(QStringLiteral("Sent"), log, mtInformation));
  // By default the log opens in a TShowTextDialog whose title adds the path in brackets, and CR LF
  // becomes plain line breaks.
  EXPECT_EQ(viewerTitle, QStringLiteral("Mail delivery status [") + log + u']');
  EXPECT_EQ(viewerText, QStringLiteral("S: 220 ready\nC: EHLO x\n"));
}

}  // namespace
