// Light and dark styles, styled colours, and the system's colour mode read from a mock desktop
// portal on a private bus (never the session bus of the environment).
#include "core/gui/styles.h"
#include "support/testutil.h"

#include "support/privatebus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Each test here may switch the application to the dark style. TearDown names the start style as
// the dark style again and turns dark mode off, so the next test starts from the start style and
// its palette.
class StylesTest : public ::testing::Test {
 protected:
  void TearDown() override
  {
    SetDarkStyleName(StartStyleName());
    ApplyDarkMode(false);
  }
};

}  // namespace

// ApplyDarkMode returns true even when nothing changes. It only switches once a dark style name
// differs from the start style's name.
TEST_F(StylesTest, DarkModeSwitchesToFusionWithTheDarkPaletteAndBack)
{
  const QString start = StartStyleName();
  ASSERT_FALSE(start.isEmpty());
  // The window colour is recorded before any switch so that it can be compared after the start
  // style returns.
  const QColor startWindow = QApplication::palette().color(QPalette::Window);
  EXPECT_EQ(ActiveStyleName(), start);
  EXPECT_FALSE(IsCustomStyleActive());

  // Before a dark style is named, both names are the start style: nothing switches.
  EXPECT_TRUE(ApplyDarkMode(true));
  EXPECT_EQ(ActiveStyleName(), start);

  // Once this name is set, ApplyDarkMode(true) must activate the named style. It also installs
  // Fusion as the widget style and the colours of DarkPalette.
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  EXPECT_TRUE(ApplyDarkMode(true));
  EXPECT_EQ(ActiveStyleName(), QStringLiteral("Windows10 Dark"));
  EXPECT_TRUE(IsCustomStyleActive());
  // The widget style name is compared in lower case because the name's case can differ.
  EXPECT_EQ(WidgetStyleName().toLower(), QStringLiteral("fusion"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), DarkPalette().color(QPalette::Window));
  EXPECT_EQ(QApplication::palette().color(QPalette::Text), DarkPalette().color(QPalette::Text));

  // Turning dark mode off restores three things: the start style's name, its widget style
  // (compared without case), and the window colour recorded above.
  EXPECT_TRUE(ApplyDarkMode(false));
  EXPECT_EQ(ActiveStyleName(), start);
  EXPECT_FALSE(IsCustomStyleActive());
  EXPECT_EQ(QApplication::style()->name().toLower(), start.toLower());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), startWindow);
}

// The dark name differs from the start name only in case. ApplyDarkMode(true) therefore treats the
// two as the same style, and no custom style becomes active.
TEST_F(StylesTest, StyleNamesCompareWithoutCase)
{
  SetDarkStyleName(StartStyleName().toUpper());
  EXPECT_TRUE(ApplyDarkMode(true));
  EXPECT_FALSE(IsCustomStyleActive());
  EXPECT_EQ(ActiveStyleName(), StartStyleName());
}

TEST_F(StylesTest, StyledColoursAreTheDefaultsUnderTheStartStyleAndThePalettesUnderTheDark)
{
  // The TColor byte order is shown by ColorTest below: 0xA07000 becomes QColor(0x00, 0x70, 0xA0).
  // Under the start style the default passed in comes back unchanged, and a system colour stays a
  // system colour.
  const TColor blue = 0xA07000;
  EXPECT_EQ(GetStyledColor(scPanel, blue), blue);
  EXPECT_EQ(GetStyledFontColor(sfListItemTextNormal, blue), blue);
  EXPECT_EQ(GetStyledSystemColor(clWindow), clWindow);

  // Under the dark style each styled colour comes from one role of DarkPalette. Panels use Window,
  // combo boxes use Base, list text uses Text or HighlightedText, and clGrayText uses the disabled
  // Text colour.
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  ASSERT_TRUE(ApplyDarkMode(true));
  const QPalette dark = DarkPalette();
  EXPECT_EQ(GetStyledColor(scPanel, blue), QColorToTColor(dark.color(QPalette::Window)));
  EXPECT_EQ(GetStyledColor(scComboBox, blue), QColorToTColor(dark.color(QPalette::Base)));
  EXPECT_EQ(GetStyledFontColor(sfListItemTextNormal, blue), QColorToTColor(dark.color(QPalette::Text)));
  EXPECT_EQ(GetStyledFontColor(sfListItemTextSelected, blue),
            QColorToTColor(dark.color(QPalette::HighlightedText)));
  EXPECT_EQ(GetStyledSystemColor(clWindow), QColorToTColor(dark.color(QPalette::Base)));
  EXPECT_EQ(GetStyledSystemColor(clGrayText), QColorToTColor(dark.color(QPalette::Disabled, QPalette::Text)));
  EXPECT_EQ(GetStyledSystemColor(clHighlight), QColorToTColor(dark.color(QPalette::Highlight)));
  // Only system colours are mapped through the palette. A plain RGB value passes through
  // GetStyledSystemColor unchanged.
  EXPECT_EQ(GetStyledSystemColor(blue), blue) << "a plain colour stays";
}

namespace {

// The largest difference in lightness between a pixel of Area and Background.
int LargestContrast(const QImage &Image, const QRect &Area, const QColor &Background)
{
  // This returns 0 when the clipped area is empty. Lightness ranges from 0 to 255, so the result
  // stays within that range.
  int largest = 0;
  // Clipping to the image keeps pixelColor from reading outside the grabbed picture when the
  // indicator rectangle reaches past it.
  const QRect area = Area & Image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      largest =
          std::max(largest, std::abs(Image.pixelColor(x, y).lightness() - Background.lightness()));
  return largest;
}

// A black cross on a transparent ground, as the common icon sets draw their glyphs.
QIcon GlyphIcon()
{
  // The glyph is drawn in black on a transparent ground. This makes it nearly invisible on a dark
  // button unless the style lightens it.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(3, 3, 12, 12);
  painter.drawLine(12, 3, 3, 12);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

// Unchecked check boxes and radio buttons show an edge that stands out from the dark window.
TEST_F(StylesTest, DarkStyleIndicatorsStandOutFromTheWindow)
{
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  ASSERT_TRUE(ApplyDarkMode(true));
  const QColor window = DarkPalette().color(QPalette::Window);
  QCheckBox checkBox(QStringLiteral("Check"));
  QRadioButton radioButton(QStringLiteral("Radio"));
  const struct {
    QAbstractButton *Button;
    QStyle::SubElement Indicator;
  } cases[] = {{&checkBox, QStyle::SE_CheckBoxIndicator},
               {&radioButton, QStyle::SE_RadioButtonIndicator}};
  for (const auto &c : cases) {
    c.Button->resize(c.Button->sizeHint());
    QStyleOptionButton option;
    option.initFrom(c.Button);
    // The indicator rectangle comes from the widget's own style, using an option initialised from
    // the button. It therefore matches where the dark style paints the box or circle.
    const QRect indicator = c.Button->style()->subElementRect(c.Indicator, &option, c.Button);
    ASSERT_FALSE(indicator.isEmpty());
    const QImage image = c.Button->grab().toImage();
    // A lightness difference of at least 80 from the dark window colour anywhere inside the
    // indicator counts as a visible edge.
    EXPECT_GE(LargestContrast(image, indicator, window), 80) << c.Button->text().toStdString();
  }
}

// A dark glyph icon made under the light style is drawn light on the dark style's buttons; a
// coloured icon keeps its colours.
TEST_F(StylesTest, DarkStyleDrawsGlyphIconsLightAndKeepsColouredOnes)
{
  // The icon is built before the dark style is applied, matching an icon made under the light
  // style.
  const QIcon glyph = GlyphIcon();
  QPixmap red(16, 16);
  red.fill(Qt::red);
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  ASSERT_TRUE(ApplyDarkMode(true));
  const QColor button = DarkPalette().color(QPalette::Button);
  QPushButton pushButton;
  QToolButton toolButton;
  for (QAbstractButton *b :
       {static_cast<QAbstractButton *>(&pushButton), static_cast<QAbstractButton *>(&toolButton)}) {
    const char *kind = b->metaObject()->className();
    b->setIconSize(QSize(16, 16));
    b->setIcon(glyph);
    b->resize(b->sizeHint());
    // The 3-pixel inset keeps the button's own frame out of the measurement. The contrast found
    // there then comes from the icon.
    const QRect inside = b->rect().adjusted(3, 3, -3, -3);
    // A difference of 100 in lightness from the dark button colour shows that the black cross was
    // drawn light.
    EXPECT_GE(LargestContrast(b->grab().toImage(), inside, button), 100) << kind;

    b->setIcon(QIcon(red));
    const QImage image = b->grab().toImage();
    // The centre pixel must stay pure red. This means a coloured icon is drawn without the
    // lightening applied to glyphs.
    EXPECT_EQ(image.pixelColor(b->rect().center()), QColor(Qt::red)) << kind;
  }
}

TEST(ColorTest, ConversionsAndDistance)
{
  // A TColor keeps red in its low byte and blue in its high byte, so 0xA07000 is red 0x00, green
  // 0x70, blue 0xA0.
  EXPECT_EQ(TColorToQColor(0xA07000), QColor(0x00, 0x70, 0xA0));
  EXPECT_EQ(QColorToTColor(QColor(0x00, 0x70, 0xA0)), 0xA07000u);
  EXPECT_EQ(TColorToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
  // An index past the known system colours maps to black.
  EXPECT_EQ(TColorToQColor(clSystemColor | 25), QColor(Qt::black)) << "no such system colour";
  EXPECT_TRUE(IsSystemColor(clWindow));
  // 0x1000000 has a bit set above the 24 colour bits and counts as a system colour, while 0xFFFFFF
  // does not.
  EXPECT_TRUE(IsSystemColor(0x1000000));
  EXPECT_FALSE(IsSystemColor(0xFFFFFF));

  // The expected distances are the square root of the mean of the squared channel differences,
  // rounded to the nearest integer. For example, 0x000000 against 0x030303 gives sqrt(27 / 3) = 3.
  // A system colour against a plain one always gives 255.
  struct Case {
    TColor a, b;
    int expected;
  } cases[] = {
      {0x000000, 0x000000, 0},   {0x000000, 0xFFFFFF, 255}, {0xFFFFFF, 0x000000, 255},
      {0x123456, clWindow, 255}, {clBtnFace, 0x0F0F0F, 255}, {0x000000, 0x030303, 3},
      {0x0000FF, 0x000000, 147},  // sqrt(255^2 / 3) = 147.2
      {0x102030, 0x112233, 2},    // sqrt((1 + 4 + 9) / 3) = 2.16
      {clBtnFace, clBtnFace, 0},  {clWindow, clBtnFace, 6},  // both system: their bytes, sqrt(100 / 3)
  };
  for (const Case &c : cases)
    EXPECT_EQ(ColorDistance(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
}

// ---- The system's colour mode ---------------------------------------------------------------

namespace {

// These name the portal service, its object and its settings interface that the mock imitates on
// the private bus.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

class ColorModeTest : public ::testing::Test {
 protected:
  // One private bus and one mock portal serve the whole suite. The mock is only started if the bus
  // starts, and a failure is recorded in SkipReason or FailReason for SetUp to report.
  static void SetUpTestSuite()
  {
    Bus = std::make_unique<TPrivateBus>();
    if (Bus->Start())
      Bus->StartMock({kPortal, kPortalPath, kSettings}, kPortal);
  }

  // The portal address is cleared and the timeout restored before the bus is destroyed. Otherwise
  // later code would still point at a bus that no longer exists.
  static void TearDownTestSuite()
  {
    SetPortalBusAddress(QString());
    SetPortalTimeout(2000);
    Bus.reset();
  }

  // SetUp skips the test when a peer is missing and fails it on a start error. It points the
  // portal code at the private bus and restores the default timeout, which one test lowers. Reset
  // then removes methods an earlier test added to the mock.
  void SetUp() override
  {
    if (!Bus->SkipReason.empty())
      QY_MISSING_PEER(Bus->SkipReason);
    ASSERT_TRUE(Bus->FailReason.empty()) << Bus->FailReason;
    SetPortalBusAddress(Bus->Address());
    SetPortalTimeout(2000);
    Bus->Reset(kPortal, kPortalPath);
  }

  void TearDown() override
  {
    SetDarkStyleName(StartStyleName());
    ApplyDarkMode(false);
  }

  // Gives the mock portal a method with a Python body.
  static void AddMethod(const QString &name, const QString &code)
  {
    // The mock method takes two strings (namespace and key) and returns a variant.
    Bus->AddMethod(kPortal, kPortalPath, kSettings, name, QStringLiteral("ss"), QStringLiteral("v"), code);
  }

  // ReadOne answering the colour scheme for org.freedesktop.appearance only.
  static QString ReadOneAnswering(const QString &value)
  {
    // The body raises NotFound unless it is asked for exactly org.freedesktop.appearance and
    // color-scheme. A wrong namespace or key therefore reads as light.
    return QStringLiteral(
               "if args[0] != 'org.freedesktop.appearance' or args[1] != 'color-scheme':\n"
               "    raise dbus.exceptions.DBusException('no such setting', "
               "name='org.freedesktop.portal.Error.NotFound')\n"
               "ret = %1")
        .arg(value);
  }

  static inline std::unique_ptr<TPrivateBus> Bus;
};

}  // namespace

// Only the value 1 means dark, whether it is sent as an unsigned or signed 32-bit integer. Values
// 0 and 2 are light, and a string '1' is not accepted as dark.
TEST_F(ColorModeTest, ReadOneGivesTheColourScheme)
{
  struct Case {
    const char *value;
    bool dark;
  } cases[] = {
      {"dbus.UInt32(1)", true},  {"dbus.UInt32(0)", false}, {"dbus.UInt32(2)", false},
      {"dbus.Int32(1)", true},   {"dbus.String('1')", false},
  };
  for (const Case &c : cases) {
    // Each case replaces ReadOne with a new body before asking again.
    AddMethod(QStringLiteral("ReadOne"), ReadOneAnswering(QString::fromLatin1(c.value)));
    EXPECT_EQ(IsSystemDarkMode(), c.dark) << c.value;
  }
}

// The mock has no ReadOne here, so the answer can only come through Read. Read's extra variant
// level must be unwrapped before the value 1 is seen.
TEST_F(ColorModeTest, OlderPortalsAnswerThroughRead)
{
  // Read wraps the value in one more variant.
  AddMethod(QStringLiteral("Read"), QStringLiteral("ret = dbus.UInt32(1, variant_level=1)"));
  EXPECT_TRUE(IsSystemDarkMode());
  AddMethod(QStringLiteral("Read"), QStringLiteral("ret = dbus.UInt32(2, variant_level=1)"));
  EXPECT_FALSE(IsSystemDarkMode());
}

TEST_F(ColorModeTest, NoSettingNoPortalOrNoAnswerIsLight)
{
  AddMethod(QStringLiteral("ReadOne"),
            QStringLiteral("raise dbus.exceptions.DBusException('no such setting', "
                           "name='org.freedesktop.portal.Error.NotFound')"));
  // A NotFound error from the portal reads as light.
  EXPECT_FALSE(IsSystemDarkMode());

  // A portal without the interface's methods.
  Bus->Reset(kPortal, kPortalPath);
  // After Reset the mock has no ReadOne or Read, so both calls fail and the mode is light.
  EXPECT_FALSE(IsSystemDarkMode());

  // A bus without a portal, and no bus at all.
  TPrivateBus empty;
  // A second bus with no portal on it tests the case where the portal service is absent.
  ASSERT_TRUE(empty.Start()) << empty.FailReason;
  SetPortalBusAddress(empty.Address());
  EXPECT_FALSE(IsSystemDarkMode());
  // An address with no bus behind it must also give light rather than an error.
  SetPortalBusAddress(QStringLiteral("unix:path=/nonexistent/qy-test-bus"));
  EXPECT_FALSE(IsSystemDarkMode());
  // The suite's bus is pointed at again before the timeout case.
  SetPortalBusAddress(Bus->Address());

  // A portal that does not answer in time.
  AddMethod(QStringLiteral("ReadOne"), QStringLiteral("import time\ntime.sleep(1.5)\nret = dbus.UInt32(1)"));
  // The mock sleeps 1.5 s before answering, while the timeout is 300 ms.
  SetPortalTimeout(300);
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(IsSystemDarkMode());
  // Finishing under 1200 ms shows the call gives up at its timeout instead of waiting for the late
  // reply.
  EXPECT_LT(timer.elapsed(), 1200);
  // Wait until the mock is free again.
  Bus->ClearCalls(kPortal, kPortalPath);
}

// ApplySystemColorMode reads the portal and applies the result. Dark activates the named dark
// style, light returns to the start style, and both calls report success.
TEST_F(ColorModeTest, ApplySystemColorModeFollowsThePortal)
{
  SetDarkStyleName(QStringLiteral("Windows10 Dark"));
  AddMethod(QStringLiteral("ReadOne"), ReadOneAnswering(QStringLiteral("dbus.UInt32(1)")));
  EXPECT_TRUE(ApplySystemColorMode());
  EXPECT_EQ(ActiveStyleName(), QStringLiteral("Windows10 Dark"));
  AddMethod(QStringLiteral("ReadOne"), ReadOneAnswering(QStringLiteral("dbus.UInt32(0)")));
  EXPECT_TRUE(ApplySystemColorMode());
  EXPECT_EQ(ActiveStyleName(), StartStyleName());
}
