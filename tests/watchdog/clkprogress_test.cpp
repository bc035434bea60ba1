// The clock face: MulDiv's rounding, the hand moved by Position, and the painted sectors.
#include "watchdog/clkprogress.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(ClkProgress, MulDivRoundsHalvesAwayFromZero)
{
  const int cases[][4] = {{1, 1, 2, 1},     {3, 1, 2, 2},    {-3, 1, 2, -2},  {5, 360, 10, 180},
                          {7, 360, 9, 280}, {1, 360, 7, 51}, {9, 10, 360, 0}, {1, 1, 0, -1}};
  for (const auto &c : cases)
    EXPECT_EQ(TClkProgress::MulDiv(c[0], c[1], c[2]), c[3]) << c[0] << "*" << c[1] << "/" << c[2];
}

TEST(ClkProgress, HandFollowsPositionAndColoursSwapAfterATurn)
{
  TClkProgress clock;
  clock.resize(31, 31);
  clock.SetInterval(10);
  clock.SetForeColor(0x008000);  // green
  clock.SetBackColor(0xFFFFFF);
  auto paint = [&clock] {
    QImage image(31, 31, QImage::Format_RGB32);
    image.fill(Qt::black);
    clock.render(&image);
    return image;
  };
  const QRgb green = qRgb(0, 128, 0), white = qRgb(255, 255, 255);
  // Reset: one white disc.
  QImage face = paint();
  EXPECT_EQ(face.pixel(15, 15), white);
  EXPECT_EQ(face.pixel(20, 10), white);

  clock.SetPosition(3);  // 108 degrees: the upper right quarter is swept
  EXPECT_EQ(clock.Angle(), 108);
  EXPECT_EQ(clock.Position(), 3);
  face = paint();
  EXPECT_EQ(face.pixel(21, 8), green);  // between twelve and three o'clock
  EXPECT_EQ(face.pixel(8, 8), white);   // between nine and twelve
  EXPECT_EQ(face.pixel(9, 21), white);  // lower left

  clock.SetPosition(10);  // a full turn: the colours change roles
  face = paint();
  EXPECT_FALSE(clock.Toggle());
  EXPECT_EQ(clock.Angle(), 0);
  clock.SetPosition(3);
  face = paint();
  EXPECT_EQ(face.pixel(21, 8), white);
  EXPECT_EQ(face.pixel(8, 8), green);
  clock.Reset();
  EXPECT_TRUE(clock.Toggle());
  EXPECT_EQ(paint().pixel(8, 8), white);
}
