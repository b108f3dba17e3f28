#pragma once
// The geometry between the portrait panel and the screen as drawn: points
// of a gesture turned onto the screen, the shell's orientation reports as
// rotations, and drawn pictures turned back onto the panel.
#include <cstdint>
#include <vector>

namespace newsleaf::app {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

// A panel point (panel w x h, portrait) in the coordinates of the screen
// drawn with the rotation: 0 as the panel, 1 and 3 landscape, 2 upside down.
Point panelToScreen(Point p, int rotation, int w, int h);

// A gesture from press to release in screen pixels is a horizontal swipe
// when it travels more than 160 across and over twice as far across as down.
bool isSwipe(int dx, int dy);

// The shell's report 0..3 as a rotation; flip swaps the two landscape ones.
int reportRotation(int report, bool flip);

// The drawn w x h picture turned for the panel; four bytes a pixel.
std::vector<std::uint8_t> turnPicture(const std::vector<std::uint8_t> &rgba, int w, int h, int rotation);

}  // namespace newsleaf::app
