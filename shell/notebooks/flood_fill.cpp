/*
 * Builds the fill mask in one byte-per-pixel buffer of the image's size: a stack-driven scanline
 * fill marks matching runs, two passes lay the ring around them, and the result is cropped. Bounds
 * gathered during the fill limit the later stages to the pixels that can change.
 */
#include "shell/notebooks/flood_fill.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace notebook {

namespace {

constexpr uchar kFilled = 255;
constexpr uchar kRing = 1;

// Compares with the seed's colour, not a neighbour's, so a gradual gradient stops the fill once it
// drifts beyond the tolerance.
struct Matcher {
    QRgb seed;
    int tolerance;
    bool operator()(QRgb pixel) const
    {
        return std::abs(qRed(pixel) - qRed(seed)) <= tolerance && std::abs(qGreen(pixel) - qGreen(seed)) <= tolerance
               && std::abs(qBlue(pixel) - qBlue(seed)) <= tolerance;
    }
};

}  // namespace

QImage floodFill(const QImage &image, QPoint seed, int tolerance, QRect *rect)
{
    const int width = image.width();
    const int height = image.height();
    if (!image.rect().contains(seed)) {
        if (rect)
            *rect = QRect();
        // A new QImage holds uninitialised pixels, so it must be cleared.
        QImage empty(image.size(), QImage::Format_Alpha8);
        empty.fill(0);
        return empty;
    }
    // One fixed 32-bit layout lets the scan lines be read as QRgb whatever format came in.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const auto pixel = [&source](int x, int y) { return reinterpret_cast<const QRgb *>(source.constScanLine(y))[x]; };
    const Matcher matches{pixel(seed.x(), seed.y()), tolerance};
    std::vector<uchar> mask(std::size_t(width) * height, 0);
    const auto at = [&mask, width](int x, int y) -> uchar & { return mask[std::size_t(y) * width + x]; };
    const auto open = [&](int x, int y) { return at(x, y) == 0 && matches(pixel(x, y)); };

    int minX = seed.x(), maxX = seed.x(), minY = seed.y(), maxY = seed.y();
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        // A start may have been filled by another run since it was pushed; such leftovers are
        // dropped here.
        if (!open(p.x(), y))
            continue;
        int left = p.x(), right = p.x();
        while (left > 0 && open(left - 1, y))
            --left;
        while (right < width - 1 && open(right + 1, y))
            ++right;
        std::fill(&at(left, y), &at(right, y) + 1, kFilled);
        for (const int row : {y - 1, y + 1}) {
            if (row < 0 || row >= height)
                continue;
            // One start per open stretch is enough, since popping it widens the run both ways. For
            // a run 3..9 with 3..5 and 8..9 open in the next row, only 3 and 8 are pushed.
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool isOpen = open(x, row);
                if (isOpen && !inRun)
                    stack.emplace_back(x, row);
                inRun = isOpen;
            }
        }
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }

    const QRect area = QRect(QPoint(minX - 2, minY - 2), QPoint(maxX + 2, maxY + 2)) & image.rect();
    // Each pass reads the state before it, so the ring grows by one pixel a
    // pass: two passes make it two pixels wide.
    for (int pass = 0; pass < 2; ++pass) {
        const int top = std::max(area.top() - 1, 0);
        const int bottom = std::min(area.bottom() + 1, height - 1);
        // The copy has one row more than the area above and below, where the image allows, because
        // those neighbours are read too.
        const std::vector<uchar> before(mask.begin() + std::size_t(top) * width,
                                        mask.begin() + (std::size_t(bottom) + 1) * width);
        const auto was = [&](int x, int y) { return before[std::size_t(y - top) * width + x] != 0; };
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (at(x, y) != 0)
                    continue;
                // At the top and bottom edges the clamped row is the pixel's own, known to be 0,
                // so it adds nothing.
                if ((x > 0 && was(x - 1, y)) || (x < width - 1 && was(x + 1, y)) || was(x, std::max(y - 1, 0))
                    || was(x, std::min(y + 1, height - 1)))
                    at(x, y) = kRing;
            }
        }
    }

    QImage result(area.size(), QImage::Format_Alpha8);
    // Copied row by row because QImage pads its scan lines and the buffer does not.
    for (int y = 0; y < area.height(); ++y)
        std::copy_n(&at(area.left(), area.top() + y), area.width(), result.scanLine(y));
    if (rect)
        *rect = area;
    return result;
}

}  // namespace notebook
