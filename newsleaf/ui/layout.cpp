/*
 * Derives the screen sizes from the panel and the orientation and keeps them in one process-wide
 * Layout. SetDevice and SetOrientation store their input and then recompute everything through
 * applyOrientation, while SetPerPage only stores. The reference from layout() therefore shows new
 * values after each recomputation.
 */
#include "newsleaf/ui/layout.h"

#include <cmath>

namespace newsleaf::ui {
namespace {

void computeMetrics(Layout &l)
{
    // Uses the Scale of l rather than scaled(), which reads state: this also runs while state is
    // still being initialised.
    const auto s = [&](double v) { return round(v * l.Scale); };
    l.margin = l.Narrow ? 52 : s(100);
    l.ArticleSide = l.Narrow ? 60 : s(130);
    l.thumbWidth = l.Narrow ? 150 : s(270);
    l.thumbHeight = l.Narrow ? 100 : s(180);
    l.thumbGap = l.Narrow ? 22 : s(36);
    l.listTop = s(290);
    l.listBottom = l.Height - (l.Landscape ? s(150) : s(170));
    // Integer division leaves any remainder below the last row: (1725 - 251) / 5 = 294 with 4
    // pixels over.
    l.rowHeight = (l.listBottom - l.listTop) / l.perScreen;
    l.textLeft = l.margin + s(110);
    l.articleTop = s(250);
    l.articleBottom = l.Height - s(160);
    // A wide screen reads better with a column of bounded width.
    if (s(1400) < l.Width - 2 * l.ArticleSide)
        l.ArticleSide = (l.Width - s(1400)) / 2;
    l.BackRect = {l.margin, s(64), l.margin + s(230), s(150)};
    const int actionWidth = l.Narrow ? 190 : s(300);
    l.ActionRect = {l.Width - actionWidth - l.margin, s(64), l.Width - l.margin, s(150)};
}

void applyOrientation(Layout &l, bool landscape)
{
    l.Landscape = landscape;
    l.Width = landscape ? l.DeviceHeight : l.DeviceWidth;
    l.Height = landscape ? l.DeviceWidth : l.DeviceHeight;
    // Narrow follows the current width, Small the portrait width: a 954 x 1696 panel in landscape
    // is Small but not Narrow.
    l.Narrow = l.Width < 1200;
    if (!l.Small) {
        l.perScreen = landscape ? 4 : 5;
        l.headLines = 2;
    } else {
        l.perScreen = landscape ? 3 : 4;
        l.headLines = landscape ? 2 : 3;
    }
    if (l.PerPage > 0 && !landscape)
        l.perScreen = l.PerPage;
    computeMetrics(l);
}

Layout initialLayout()
{
    Layout l;
    applyOrientation(l, false);
    return l;
}

Layout state = initialLayout();

}  // namespace

const Layout &layout() { return state; }

void SetDevice(int width, int height)
{
    state.DeviceWidth = width;
    state.DeviceHeight = height;
    state.Small = width < 1200;
    state.Scale = width >= 1200 ? double(width) / 1620 : 0.85;
    applyOrientation(state, state.Landscape);
}

void SetOrientation(bool landscape) { applyOrientation(state, landscape); }

void SetPerPage(int perPage) { state.PerPage = perPage; }

int round(double x) { return int(std::round(x)); }

int scaled(double value) { return round(value * state.Scale); }

int strokeWidth()
{
    const int t = scaled(4);
    return t < 4 ? 3 : t;
}

}  // namespace newsleaf::ui
