#pragma once
// Strokes of one character drawn into the 28 x 28 picture the network reads.
#include <array>
#include <vector>

namespace ink {

// x0, y0, x1, y1, ... in any one unit; only strokes of two or more numbers
// are kept, and a lone last number is ignored.
using Stroke = std::vector<float>;
using Strokes = std::vector<Stroke>;

// Row-major, 0 is no ink and 1 full ink.
using Raster = std::array<float, 28 * 28>;

// Drops the strokes the reader cannot use; an empty answer means there is
// nothing to read.
Strokes usableStrokes(Strokes strokes);

// The drawing, scaled so its larger side spans 21.5 pixels around the centre
// of the grid, with a pen 2.1 pixels in radius.
Raster rasterise(const Strokes &strokes);

}  // namespace ink
