// The screen-reader flag of the settings: taken once by the start-up of the dialogs from the
// accessibility service, and read by the forms.
#include "core/gui/screenreader.h"
#include "core/gui/windowutils.h"
#include "core/quillory.h"
#include "core/qysettings.h"
#include "dialogs/msgdialog.h"
#include "dialogs/selectdlg.h"

#include "support/privatebus.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

namespace {

const QString kA11y = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");

// Resets the bus address to an empty string, the timeout to 500 and the flag to false, so later
// tests in the same process do not inherit the private bus; it is declared only after a possible
// skip.
struct TScreenReaderBus {
  ~TScreenReaderBus()
  {
    SetScreenReaderBusAddress(QString());
    SetScreenReaderTimeout(500);
    IsScreenReader = false;
  }
};

}  // namespace

TEST(ScreenReaderFlag, InitDialogsTakesItAndTheFormsReadIt)
{
  TPrivateBus bus;
  // If the private bus or the mock accessibility service cannot start, an empty FailReason means
  // the peer is missing and the test is skipped with SkipReason; any other reason fails the test.
  if (!bus.Start() || !bus.StartMock({kA11y, kA11yPath, kA11y}, kA11y)) {
    ASSERT_TRUE(bus.FailReason.empty()) << bus.FailReason;
    QY_MISSING_PEER(bus.SkipReason);
  }
  TScreenReaderBus restore;
  SetScreenReaderBusAddress(bus.Address());
  SetScreenReaderTimeout(2000);

  // Each pass expects the opposite of the previous one, so the EXPECT_NE before InitDialogs shows
  // the flag is taken again at every start-up.
  for (const bool active : {true, false, true}) {
    SCOPED_TRACE(active);
    // Reset clears the mock, then AddProperty gives it this pass's ScreenReaderEnabled value.
    bus.Reset(kA11y, kA11yPath);
    bus.AddProperty(kA11y, kA11yPath, QStringLiteral("org.a11y.Status"),
                    QStringLiteral("ScreenReaderEnabled"), active);
    EXPECT_NE(IsScreenReader, active) << "still the value of the previous start-up";
    InitDialogs();
    EXPECT_EQ(IsScreenReader, active);
    TSelectDialog dialog;
    EXPECT_EQ(dialog.ActiveScreenReader, active);
  }
  SetShutdownConfirmation(nullptr);
  SetVolumePromptEvent(nullptr);
  SetErrorMessageEvent(nullptr);

  // Without the service the flag is false.
  SetScreenReaderBusAddress(QStringLiteral("unix:path=/nonexistent/qy-test-a11y"));
  InitDialogs();
  EXPECT_FALSE(IsScreenReader);
  SetShutdownConfirmation(nullptr);
  SetVolumePromptEvent(nullptr);
  SetErrorMessageEvent(nullptr);
}
