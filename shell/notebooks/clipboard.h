#pragma once
// The drawing clipboard, shared by every drawing item of the process and
// kept until it ends; never written to a file. GUI thread only.
#include <QImage>
#include <QTransform>

namespace notebook {

struct Clip {
    QImage image;          // premultiplied ARGB; null while nothing was copied
    QTransform transform;  // the image's pixels to points of the page it came from
};

Clip &drawingClipboard();

}  // namespace notebook
