#pragma once
// Text on e-ink reads best strong: before a page is shown, the colour of
// every text object becomes black or one of four saturated colours. The
// change lives in the loaded page only and never reaches the file.
#include <QColor>

#include "platform/abi/pdf_engine_abi.h"

struct Pdfium;

// The strong colour for a text colour (alpha kept): near white stays, greys
// and dark colours turn black, the rest red, orange, green or blue by hue.
QColor strongTextColour(const QColor &colour);

// Recolours the text objects of a loaded page, also inside form objects
// down to depth 7, when the engine offers the page-object entry points.
// Runs under the caller's engine lock.
void strongPageText(const Pdfium &api, FPDF_PAGE page);
