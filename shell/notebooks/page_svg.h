#pragma once
// A page as an SVG drawing: layers of plain strokes as polylines, every other
// layer as one embedded PNG of its raster.
#include <QByteArray>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

// Whether every op of the layer is a stroke the SVG can draw as a polyline
// (no eraser, shade or brush strokes, no fills, pictures or cuts).
bool isVectorLayer(const PageLayer &layer);

// The whole document, UTF-8, one element a line; hidden layers are left out.
QByteArray pageSvg(const NotebookPage &page);

}  // namespace notebook
