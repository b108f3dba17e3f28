#pragma once
// The handwritten notes of one PDF page as the export burns them in: the
// strokes of the notes file painted into a transparent image over the page
// as it was shown on the canvas, and where that image lands on the page in
// PDF space. Plain logic, no engine.
#include <QImage>
#include <QJsonArray>
#include <QSizeF>

namespace pdfnotes {

// The strokes drawn on a canvas of canvas pixels, over a page of page
// points shown fitted (centred horizontally, at the top), painted into an
// image of the page's area at up to twice the canvas's resolution and at
// most 3000 pixels on its longer side. Null when memory runs out.
QImage drawNotes(const QJsonArray &strokes, QSizeF canvas, QSizeF page);

// A page box in PDF units.
struct PageBox {
    double left = 0, bottom = 0, right = 0, top = 0;
};

// The matrix a, b, c, d, e, f that puts an image's unit square onto the
// displayed page, its top row at the displayed top, for a page of pw x ph
// points as displayed, its box, and its rotation in quarter turns.
struct Placement {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};
Placement placement(const PageBox &box, int rotation, double pw, double ph);

}  // namespace pdfnotes
