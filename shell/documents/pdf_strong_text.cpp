/*
 * Replaces the colours of a page's text with a few strong ones. strongPageText hands each
 * top-level object to visit, which recolours text and descends into forms, and recolour passes
 * each colour it reads through strongTextColour. Nothing happens when the engine lacks the needed
 * calls.
 */
#include "shell/documents/pdf_strong_text.h"

#include "shell/documents/pdf_engine.h"

namespace {

// Bounds the recursion: page objects have depth 0, and a form at depth 8 is no longer opened.
constexpr int deepestForm = 7;

using GetColour = decltype(Pdfium::FPDFPageObj_GetFillColor);
using SetColour = decltype(Pdfium::FPDFPageObj_SetFillColor);

void recolour(FPDF_PAGEOBJECT object, GetColour get, SetColour set)
{
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (!get(object, &r, &g, &b, &a))
        return;
    // Only the colour changes; the alpha read above is written back as it was.
    const QColor strong = strongTextColour(QColor(int(r & 0xFF), int(g & 0xFF), int(b & 0xFF)));
    set(object, unsigned(strong.red()), unsigned(strong.green()), unsigned(strong.blue()), a);
}

void visit(const Pdfium &api, FPDF_PAGEOBJECT object, int depth)
{
    const int type = api.FPDFPageObj_GetType(object);
    if (type == PdfObjectText) {
        recolour(object, api.FPDFPageObj_GetFillColor, api.FPDFPageObj_SetFillColor);
        // The stroke calls are optional in the engine; without them only the fill changes.
        if (api.FPDFPageObj_GetStrokeColor && api.FPDFPageObj_SetStrokeColor)
            recolour(object, api.FPDFPageObj_GetStrokeColor, api.FPDFPageObj_SetStrokeColor);
    } else if (type == PdfObjectForm && api.FPDFFormObj_CountObjects && api.FPDFFormObj_GetObject &&
               depth <= deepestForm) {
        const int count = api.FPDFFormObj_CountObjects(object);
        for (int i = 0; i < count; ++i) {
            if (FPDF_PAGEOBJECT child = api.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)))
                visit(api, child, depth + 1);
        }
    }
}

}  // namespace

QColor strongTextColour(const QColor &colour)
{
    const int hue = colour.hsvHue();
    const int saturation = colour.hsvSaturation();
    const int value = colour.value();
    // Must come before the next test, which would turn near-white text black: (250, 250, 250) has
    // saturation 0 and stays, while mid grey becomes black.
    if (saturation <= 39 && value >= 245)
        return colour;
    if (saturation <= 49 || value <= 69)
        return QColor(0, 0, 0);
    if (hue < 15 || hue > 299)
        return QColor(224, 0, 0);
    if (hue <= 69)
        return QColor(224, 108, 0);
    if (hue <= 164)
        return QColor(0, 255, 0);
    return QColor(0, 0, 255);
}

void strongPageText(const Pdfium &api, FPDF_PAGE page)
{
    if (!api.hasStrongPageText())
        return;
    const int count = api.FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        if (FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i))
            visit(api, object, 0);
    }
}
