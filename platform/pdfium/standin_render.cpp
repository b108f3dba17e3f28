// Bitmaps and rendering: cairo draws straight into the caller's memory.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/pdfium/standin.h"

namespace {

// Only the two four-byte layouts the shell uses are offered.
bool supported(int format) { return format == PdfBitmapBGRx || format == PdfBitmapBGRA; }

// The surface borrows the bitmap's pixels, so they must outlive it, and the caller destroys the
// surface. cairo's 32-bit formats are native-endian words, which on a little-endian machine lie in
// memory as B, G, R and the fourth byte.
cairo_surface_t *surfaceOver(FPDF_BITMAP bitmap)
{
    const cairo_format_t format = bitmap->format == PdfBitmapBGRA ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    // Width 10 needs a stride of at least 40: 36 is too short, and 42 is not a multiple of four.
    if (bitmap->stride < cairo_format_stride_for_width(format, bitmap->width) || bitmap->stride % 4)
        return nullptr;
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(bitmap->pixels, format, bitmap->width, bitmap->height, bitmap->stride);
    // cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// cairo leaves the fourth byte of an RGB24 pixel to chance; the engine's
// BGRx pixels, and the 32-bit RGB images they are shared with, keep it at
// 0xFF.
void makeOpaque(FPDF_BITMAP bitmap, int left, int top, int right, int bottom)
{
    if (bitmap->format != PdfBitmapBGRx)
        return;
    // Clamping lets callers pass areas that hang over the edges; one wholly outside leaves the
    // loops nothing to do.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bitmap->width);
    bottom = std::min(bottom, bitmap->height);
    for (int y = top; y < bottom; ++y) {
        unsigned char *row = bitmap->pixels + std::size_t(y) * std::size_t(bitmap->stride);
        for (int x = left; x < right; ++x)
            row[4 * x + 3] = 0xFF;
    }
}

void draw(FPDF_PAGE page, cairo_t *cairo, int flags)
{
    // Only the page itself is painted.
    cairo_rectangle(cairo, 0, 0, page->width, page->height);
    // Narrows whatever clip the caller set. The rectangle is in page units, so the caller's
    // transform must already be in place.
    cairo_clip(cairo);
    if (flags & PdfRenderForPrinting)
        poppler_page_render_for_printing(page->poppler, cairo);
    else
        poppler_page_render(page->poppler, cairo);
}

}  // namespace

extern "C" {

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *firstScan, int stride)
{
    if (width <= 0 || height <= 0 || !supported(format))
        return nullptr;
    auto *bitmap = new PdfEngineBitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->format = format;
    // Memory passed in stays the caller's and must outlive the bitmap. Otherwise the bitmap owns a
    // zeroed buffer and the stride argument is ignored.
    if (firstScan) {
        bitmap->pixels = static_cast<unsigned char *>(firstScan);
        bitmap->stride = stride;
    } else {
        bitmap->stride = width * 4;
        bitmap->own.assign(std::size_t(bitmap->stride) * std::size_t(height), 0);
        bitmap->pixels = bitmap->own.data();
    }
    return bitmap;
}

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD colour)
{
    const int right = std::min(bitmap->width, left + width), bottom = std::min(bitmap->height, top + height);
    // Lowest byte first, which is blue: 0xFF102030 is stored as 30 20 10 FF.
    const unsigned char pixel[4] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                    static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 24)};
    for (int y = std::max(top, 0); y < bottom; ++y) {
        unsigned char *row = bitmap->pixels + std::size_t(y) * std::size_t(bitmap->stride);
        for (int x = std::max(left, 0); x < right; ++x)
            std::copy(pixel, pixel + 4, row + 4 * x);
    }
    // On a BGRx bitmap the colour's top byte does not count: 0x00FFFFFF still ends as four bytes
    // of 0xFF.
    makeOpaque(bitmap, left, top, right, bottom);
    return 1;
}

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int x, int y, int w, int h, int rotate, int flags)
{
    if (!bitmap || !page || w <= 0 || h <= 0 || page->width <= 0 || page->height <= 0)
        return;
    cairo_surface_t *surface = surfaceOver(bitmap);
    if (!surface)
        return;
    cairo_t *cairo = cairo_create(surface);
    // Set before any transform, so the area is in bitmap pixels.
    cairo_rectangle(cairo, x, y, w, h);
    cairo_clip(cairo);
    // The page, turned by rotate quarter turns clockwise, fills the area.
    const bool quarter = rotate == 1 || rotate == 3;
    // After a quarter turn the page's width runs down the area: a 300 x 400 page turned once into
    // 800 x 600 gets sx = 600 / 300 = 2 and sy = 800 / 400 = 2.
    const double sx = quarter ? h / page->width : w / page->width;
    const double sy = quarter ? w / page->height : h / page->height;
    // The rotation below turns about the page's top left corner, so that corner is first moved to
    // where it ends up: top right for one turn, bottom right for two, bottom left for three. Any
    // other value draws upright.
    switch (rotate) {
    case 1: cairo_translate(cairo, x + w, y); break;
    case 2: cairo_translate(cairo, x + w, y + h); break;
    case 3: cairo_translate(cairo, x, y + h); break;
    default: cairo_translate(cairo, x, y); break;
    }
    // cairo applies the last transform to a point first: scale, then turn, then move. Positive
    // angles turn clockwise because y grows downwards.
    cairo_rotate(cairo, (rotate == 1 ? 0.5 : rotate == 2 ? 1.0 : rotate == 3 ? -0.5 : 0.0) * M_PI);
    cairo_scale(cairo, sx, sy);
    draw(page, cairo, flags);
    cairo_destroy(cairo);
    // Pending drawing must reach the pixels before makeOpaque writes to them directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    makeOpaque(bitmap, x, y, x + w, y + h);
}

void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *m, const FS_RECTF *clip,
                                     int flags)
{
    if (!bitmap || !page || !m)
        return;
    cairo_surface_t *surface = surfaceOver(bitmap);
    if (!surface)
        return;
    cairo_t *cairo = cairo_create(surface);
    if (clip) {
        cairo_rectangle(cairo, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(cairo);
    }
    cairo_matrix_t matrix;
    // Maps a page point to x' = a*x + c*y + e and y' = b*x + d*y + f, in bitmap pixels.
    cairo_matrix_init(&matrix, m->a, m->b, m->c, m->d, m->e, m->f);
    // A matrix that cannot be inverted paints nothing.
    cairo_matrix_t inverse = matrix;
    // The inversion overwrites its argument, hence the copy. Transforming by a singular matrix
    // would put the context into an error state.
    if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
        cairo_transform(cairo, &matrix);
        draw(page, cairo, flags);
    }
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Rounds outwards to cover partly touched pixels: a clip from 10.2 to 20.5 gives columns 10 up
    // to, but not including, 21.
    if (clip)
        makeOpaque(bitmap, int(std::floor(clip->left)), int(std::floor(clip->top)), int(std::ceil(clip->right)),
                   int(std::ceil(clip->bottom)));
    else
        makeOpaque(bitmap, 0, 0, bitmap->width, bitmap->height);
}

}  // extern "C"
