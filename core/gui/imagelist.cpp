/*
 * Holds same-sized pixmaps by index. Add resizes each image to the list's size, and lookups and
 * drawing do nothing for an index outside the list.
 */
#include "core/gui/imagelist.h"

#include <QPainter>

// Negative dimensions are clamped to 0.
TImageList::TImageList(int Width, int Height) : FSize(qMax(Width, 0), qMax(Height, 0)) {}

void TImageList::SetSize(int Width, int Height)
{
  FSize = QSize(qMax(Width, 0), qMax(Height, 0));
  FImages.clear();
}

int TImageList::Add(const QPixmap &Image)
{
  if (Image.isNull())
    return -1;
  QPixmap image = Image;
  // The device-independent size is compared, so a high-DPI pixmap counts by its logical size. For
  // example, 32×32 physical pixels at ratio 2 count as 16×16 and are kept as they are.
  if (image.deviceIndependentSize().toSize() != FSize) {
    const qreal ratio = image.devicePixelRatio();
    // The image is scaled to FSize times the pixel ratio, and the ratio is set again on the
    // result. For a 16×16 list, a 64×64 image at ratio 2 becomes 32×32 pixels at ratio 2.
    image = Image.scaled(FSize * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
      return -1;
    image.setDevicePixelRatio(ratio);
  }
  FImages.append(image);
  return int(FImages.size()) - 1;
}

QPixmap TImageList::Image(int Index) const
{
  if (Index < 0 || Index >= FImages.size())
    return {};
  return FImages[Index];
}

QIcon TImageList::Icon(int Index) const
{
  const QPixmap image = Image(Index);
  return image.isNull() ? QIcon() : QIcon(image);
}

void TImageList::Draw(QPainter &Painter, int X, int Y, int Index, bool Enabled) const
{
  if (Index < 0 || Index >= FImages.size())
    return;
  if (Enabled)
    Painter.drawPixmap(X, Y, FImages[Index]);
  else
    Icon(Index).paint(&Painter, QRect(QPoint(X, Y), FSize), Qt::AlignCenter, QIcon::Disabled);
}
