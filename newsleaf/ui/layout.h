#pragma once
// The screen layout of the whole process: the panel, the orientation and
// every size the screens are drawn with, all derived from those two. Start-up
// sets the panel before anything draws; afterwards only the application
// changes it, under its own state lock, so nothing here locks.
namespace newsleaf::ui {

struct Rect {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

    // Half-open, so an all-zero rectangle (a button not shown) holds no point.
    bool In(int x, int y) const { return X0 <= x && x < X1 && Y0 <= y && y < Y1; }
    bool operator==(const Rect &) const = default;
};

struct Layout {
    int DeviceWidth = 1620;
    int DeviceHeight = 2160;
    bool Small = false;
    double Scale = 1.0;
    bool Landscape = false;
    int Width = 1620;
    int Height = 2160;
    bool Narrow = false;
    int PerPage = 0;  // stories per front-page screen asked for on the command line; 0: none
    int perScreen = 5;
    int headLines = 2;

    int margin = 0;
    int ArticleSide = 0;
    int thumbWidth = 0;
    int thumbHeight = 0;
    int thumbGap = 0;
    int listTop = 0;
    int listBottom = 0;
    int rowHeight = 0;
    int textLeft = 0;
    int articleTop = 0;
    int articleBottom = 0;
    Rect BackRect;
    Rect ActionRect;

    int columnWidth() const { return Width - 2 * ArticleSide; }
};

const Layout &layout();

// The panel in portrait; the orientation stays as it was.
void SetDevice(int width, int height);
void SetOrientation(bool landscape);
// Takes effect with the next SetOrientation.
void SetPerPage(int perPage);

// x rounded to the nearest integer, halves away from zero.
int round(double x);
// round(value x Scale): how every size of the screens follows the panel.
int scaled(double value);
// The width of button borders and rules: round(4 x Scale), 3 when that is below 4.
int strokeWidth();

}  // namespace newsleaf::ui
