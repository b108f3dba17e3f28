#pragma once
// A page's handwriting as plain point lists, for reading it: what the pen
// drew on the visible layers, with the parts later erased cut away.
#include <QVariantList>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

// One list x0, y0, x1, y1, ... (page pixels) per stroke, visible layers
// bottom first, strokes in op order. An eraser op cuts only the strokes
// before it on its own layer; runs cut down to one point are left out.
// Symmetry copies, fills, pictures and cuts are not handwriting.
QVariantList pageStrokes(const NotebookPage &page);

}  // namespace notebook
