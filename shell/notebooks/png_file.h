#pragma once
// Pictures of a notebook folder (layer caches, assets, covers) are written as
// PNG through a ".tmp" sibling, so that a reader never sees half a picture.
#include <QImage>
#include <QString>

namespace notebook {

// quality as the image writer takes it (-1: its default).
bool writePng(const QString &path, const QImage &image, int quality = -1);

}  // namespace notebook
