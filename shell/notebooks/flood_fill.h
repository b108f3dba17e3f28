#pragma once
// The fill tool's mask: the region of similar colour around a pixel.
#include <QImage>
#include <QPoint>
#include <QRect>

namespace notebook {

// An 8-bit alpha mask cropped to the filled area grown by 2 pixels: 255 where
// filled, 1 on the two-pixel ring around it (where drawing the fill lays the
// old line edges back over it), 0 elsewhere. A pixel matches when each of its
// red, green and blue channels differs from the seed's by at most tolerance.
// rect receives the mask's place in the image; a seed outside the image gives
// a null rect and an all-zero mask of the image's size.
QImage floodFill(const QImage &image, QPoint seed, int tolerance, QRect *rect = nullptr);

}  // namespace notebook
