// A list of images of one size, addressed by index: the glyphs of tool buttons, list views and
// owner-drawn lists. The images keep their transparency (alpha channel).
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

class QPainter;

class TImageList {
 public:
  explicit TImageList(int Width = 16, int Height = 16);

  int Width() const { return FSize.width(); }
  int Height() const { return FSize.height(); }
  QSize Size() const { return FSize; }
  // A new size empties the list (the images are not of that size).
  void SetSize(int Width, int Height);

  int Count() const { return int(FImages.size()); }
  // Adds an image, stretched to the list's size when it has another size; gives its index, or
  // -1 for a null image or when stretching fails (nothing is added).
  int Add(const QPixmap &Image);
  void Clear() { FImages.clear(); }

  // The image at Index; a null pixmap for an index outside the list.
  QPixmap Image(int Index) const;
  // The image as an icon (with Qt's disabled form); a null icon for an index outside the list.
  QIcon Icon(int Index) const;
  // Draws the image at Index with its top-left corner at (X, Y); disabled images are drawn in
  // the style's disabled form. Nothing for an index outside the list.
  void Draw(QPainter &Painter, int X, int Y, int Index, bool Enabled = true) const;

 private:
  QSize FSize;
  QList<QPixmap> FImages;
};
