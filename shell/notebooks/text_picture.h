#pragma once
// Typed text as a picture to place on a page, and pictures read from files.
#include <QColor>
#include <QImage>
#include <QString>

namespace notebook {

// The ink a text is drawn with: near-white stays as given, greys and dark
// colours become black, other colours the nearest of red, orange, green and
// blue the panel shows well.
QColor textPenColour(const QColor &colour);

// Limits of a text picture: larger texts fail instead of asking for
// gigabytes of pixels.
constexpr int kMostTextPixelSize = 1000;
constexpr int kMostTextPictureHeight = 8192;

// The trimmed text word-wrapped at wrapWidth in the family ("DejaVu Sans"
// when empty) at px (at least 8) with a 4-pixel margin, on transparency.
// Null for empty text, a text that measures nothing, a px above
// kMostTextPixelSize (or not a number), or a picture taller than
// kMostTextPictureHeight.
QImage renderTextPicture(const QString &text, const QColor &colour, double px, const QString &family,
                         double wrapWidth);

// The largest picture read from a file, and the side it is brought down to.
constexpr qint64 kMostPicturePixels = 50000000;
constexpr int kPictureSide = 2400;

// The picture in the file, in the format its contents show, its orientation
// tag not applied, fitted into kPictureSide x kPictureSide, premultiplied
// ARGB. Null when the file cannot be read, or when its stated size is above
// kMostPicturePixels: that is found before anything is decoded.
QImage readPicture(const QString &path);

}  // namespace notebook
