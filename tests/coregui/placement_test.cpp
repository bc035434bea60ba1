// Placement arithmetic as functions of screen geometry: no widgets, no real screens.
#include "core/gui/placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

// Formats a point as "(x, y)" for failure messages.
std::string Str(QPoint p)
{
  return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
}

// Two screens side by side: a 1920 x 1080 one at 96 dpi with a 40-pixel panel at the bottom,
// and a 1280 x 1024 one at 144 dpi to its right with a 30-pixel panel at the top.
const QList<TScreenArea> kTwoScreens = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 96},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994), 144},
};

}  // namespace

// MulDiv gives n * num / den rounded to nearest with halves away from zero, and -1 for the failing
// cases below, den 0 and INT_MAX * 2 among them. Example: 30 * 120 / 96 = 37.5 rounds to 38, and
// -3 * 1 / -2 = 1.5 rounds to 2.
TEST(MulDivTest, RoundsHalvesAwayFromZeroAndFailsAsWindowsDoes)
{
  struct Case {
    int n, num, den, expected;
  } cases[] = {
      {20, 96, 96, 20},     {20, 144, 96, 30},    {30, 120, 96, 38},  // 37.5 -> 38
      {1, 3, 2, 2},         {-1, 3, 2, -2},       {-3, 1, -2, 2},     // halves away from zero
      {100, 110, 96, 115},  {100, 115, 96, 120},  {7, 0, 5, 0},
      {5, 1, 0, -1},        {INT_MAX, 2, 1, -1},  {INT_MIN, 1, 1, -1},
      {INT_MAX, 2, 2, INT_MAX},  // the 64-bit intermediate does not overflow
  };
  for (const Case &c : cases)
    EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << " * " << c.num << " / " << c.den;
}

// A rectangle moves only where it crosses the area: to the left or top edge plus 20, to the right
// edge minus width minus 20, or to the bottom edge minus height minus 30, with margins scaled by
// dpi / 96. Example: 900 + 200 = 1100 passes 1040, giving 1040 - 200 - 30 = 810, or 795 at 144 dpi
// with a 45 margin. One ending exactly on the border stays; one too big keeps its left or top
// edge.
TEST(PlacementTest, FitRectIntoWorkAreaKeepsScaledMargins)
{
  const QRect area(0, 0, 1920, 1040);
  struct Case {
    const char *what;
    QPoint pos;
    QSize size;
    QRect area;
    int dpi;
    QPoint expected;
  } cases[] = {
      {"inside: unchanged", {100, 100}, {300, 200}, area, 96, {100, 100}},
      {"left of the area at 96 dpi", {-50, 10}, {300, 200}, area, 96, {20, 10}},
      {"left of the area at 144 dpi", {-50, 10}, {300, 200}, area, 144, {30, 10}},
      {"beyond the right edge", {1800, 100}, {300, 200}, area, 96, {1600, 100}},
      {"right edge exactly on the border", {1620, 100}, {300, 200}, area, 96, {1620, 100}},
      {"below the bottom edge", {100, 900}, {300, 200}, area, 96, {100, 810}},
      {"below the bottom edge at 144 dpi", {100, 900}, {300, 200}, area, 144, {100, 795}},
      {"wider than the area keeps its left edge", {100, 100}, {2000, 200}, area, 96, {20, 100}},
      {"taller than the area keeps its top edge", {100, 0}, {300, 1100}, area, 96, {100, 20}},
      {"above a panel at the top", {100, 10}, {300, 200}, QRect(0, 32, 1920, 1048), 96, {100, 52}},
      {"area of a second screen", {1900, 500}, {300, 200}, QRect(1920, 0, 1280, 1024), 96, {1940, 500}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FitRectIntoWorkArea(c.pos, c.size, c.area, c.dpi), c.expected)
        << c.what << ": got " << Str(FitRectIntoWorkArea(c.pos, c.size, c.area, c.dpi));
}

// A point inside a screen picks that screen, with the right edge excluded; otherwise the closest
// screen is taken, and an empty list gives -1. Example: (2500, 1050) lies below the second
// screen's bottom at 1024 but far to the right of the first.
TEST(PlacementTest, NearestScreenContainsThePointOrIsClosest)
{
  struct Case {
    QPoint p;
    int expected;
  } cases[] = {
      {{100, 100}, 0},   {{2000, 100}, 1},  {{1919, 0}, 0},   {{1920, 0}, 1},  // right edge exclusive
      {{2500, 1050}, 1},                                                      // below the second only
      {{-500, 500}, 0},  {{1950, -10}, 1},  {{5000, 5000}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NearestScreenIndex(kTwoScreens, c.p), c.expected) << Str(c.p);
  EXPECT_EQ(NearestScreenIndex({}, QPoint(0, 0)), -1);
}

// On the second screen, 3100 + 300 passes 3200, so x = 3200 - 300 - 30 = 2870. Likewise 900 + 200
// passes 1024, so y = 1024 - 200 - 45 = 779.
TEST(PlacementTest, FitIntoScreensUsesTheNearestScreensWorkAreaAndDpi)
{
  // On the second screen (144 dpi): 30-pixel margins, 45 at the bottom.
  EXPECT_EQ(FitIntoScreens({3100, 900}, {300, 200}, kTwoScreens), QPoint(3200 - 300 - 30, 1024 - 200 - 45));
  EXPECT_EQ(FitIntoScreens({2000, 0}, {300, 200}, kTwoScreens), QPoint(2000, 30 + 30));
  // On the first screen its panel counts: the bottom of the work area is 1040.
  EXPECT_EQ(FitIntoScreens({10, 1000}, {300, 200}, kTwoScreens), QPoint(10, 1040 - 200 - 30));
  // With no screens the point comes back unchanged.
  EXPECT_EQ(FitIntoScreens({-40, -40}, {300, 200}, {}), QPoint(-40, -40));
}

// (-1, 0) alone means screen centre. The other points with a negative coordinate shown here mean
// main-form centre, while (0, 0) and (5, 9) are placed at the point.
TEST(PlacementTest, PlacementKindReadsThePoint)
{
  EXPECT_EQ(PlacementKind({-1, 0}), TPlacementKind::ScreenCentre);
  EXPECT_EQ(PlacementKind({-1, -1}), TPlacementKind::MainFormCentre);
  EXPECT_EQ(PlacementKind({5, -1}), TPlacementKind::MainFormCentre);
  EXPECT_EQ(PlacementKind({-7, 3}), TPlacementKind::MainFormCentre);
  EXPECT_EQ(PlacementKind({0, 0}), TPlacementKind::AtPoint);
  EXPECT_EQ(PlacementKind({5, 9}), TPlacementKind::AtPoint);
}

// Centring uses integer halves: on the screen (1920 - 300) / 2 = 810 and (1040 - 200) / 2 = 420,
// and on the main form 400 + (800 - 300) / 2 = 650. Placing above subtracts the height (250 - 200
// = 50), and placed points are fitted like FitIntoScreens, so 100 - 200 = -100 ends at 20. A
// centred form larger than its main form lands at (0, 0), not at the 20-pixel margin.
TEST(PlacementTest, FormPlacementCentresOrPlacesAndFits)
{
  const QRect centreArea = kTwoScreens[0].WorkArea;
  const QRect mainForm(400, 300, 800, 600);
  const QSize form(300, 200);
  struct Case {
    const char *what;
    QPoint pos;
    bool above;
    QSize size;
    std::optional<QRect> main;
    QPoint expected;
  } cases[] = {
      {"(-1, 0) centres on the screen", {-1, 0}, false, form, mainForm, {810, 420}},
      {"(-1, -1) centres on the main form", {-1, -1}, false, form, mainForm, {650, 500}},
      {"(5, -1) centres on the main form", {5, -1}, false, form, mainForm, {650, 500}},
      {"(-1, -1) without a main form centres on the screen", {-1, -1}, false, form, std::nullopt, {810, 420}},
      {"odd differences round towards zero", {-1, -1}, false, {301, 201}, mainForm, {649, 499}},
      {"a point inside the work area", {40, 50}, false, form, mainForm, {40, 50}},
      {"above the point", {40, 250}, true, form, mainForm, {40, 50}},
      {"above a point near the top is fitted", {40, 100}, true, form, mainForm, {40, 20}},
      {"at a point near the bottom right is fitted", {1800, 1000}, false, form, mainForm, {1600, 810}},
      {"a point on the second screen fits there", {3100, 500}, false, form, mainForm, {2870, 500}},
      {"centred on a small main form stays on the desktop", {-1, -1}, false, {900, 700},
       QRect(0, 0, 400, 300), {0, 0}},
  };
  for (const Case &c : cases) {
    const QPoint got = FormPlacement(c.pos, c.above, c.size, kTwoScreens, centreArea, c.main);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << Str(got);
  }
}

// Glyphs scale when newDpi * 100 / oldDpi, rounded, is at least 120, and never for a zero dpi.
// Example: 115 * 100 / 96 = 119.79 rounds to 120 and scales, while 114 gives 118.75, rounded to
// 119, and does not.
TEST(PlacementTest, GlyphsScaleFromA120PercentStepOn)
{
  struct Case {
    int oldDpi, newDpi;
    bool scales;
  } cases[] = {
      {96, 110, false},  // 114 percent
      {96, 114, false},  // 118.75 -> 119
      {96, 115, true},   // 119.79 rounds to 120
      {96, 120, true},   {96, 192, true},   {120, 96, false}, {144, 144, false},
      {0, 120, false},   {96, 0, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsGlyphScaleStep(c.oldDpi, c.newDpi), c.scales) << c.oldDpi << " -> " << c.newDpi;
  EXPECT_EQ(ScaleSizeForDpi({16, 15}, 96, 120), QSize(20, 19));  // 18.75 -> 19
  EXPECT_EQ(ScaleSizeForDpi({24, 24}, 96, 144), QSize(36, 36));
}
