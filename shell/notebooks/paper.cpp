/*
 * Draws the paper templates from a table that pairs each name with a function. drawPaper finds the
 * row, saves the painter and hands over the rectangle, the scale s and the base spacing b, which
 * is 54 * s. The templates then step across the area with every, apart from the music one, which
 * counts its staves itself. They set pens and brushes freely because drawPaper restores the
 * painter, and they rely on its check of s, since their loops end only with a positive step.
 * drawVanishingHandle stands apart from all this.
 */
#include "shell/notebooks/paper.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace notebook {

namespace {

const QColor kLineColour(150, 170, 200);

void setLinePen(QPainter &painter, const QColor &colour, double width)
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
}

// Calls draw(position) for first, first + step, ... while position < end.
// Counting the steps keeps long runs from drifting.
void every(double first, double step, double end, const std::function<void(double, qint64)> &draw)
{
    for (qint64 k = 0;; ++k) {
        const double position = first + k * step;
        // Written as a negation so that a position or end that is not a number stops the loop too.
        if (!(position < end))
            return;
        // The index goes along so that a template can treat some lines differently, as
        // drawSmallGrid does.
        draw(position, k);
    }
}

struct Area {
    double x0, y0, w, h;
    double right() const { return x0 + w; }
    double bottom() const { return y0 + h; }
};

void horizontalLines(QPainter &painter, const Area &a, double first, double step)
{
    every(first, step, a.bottom(), [&](double y, qint64) { painter.drawLine(QPointF(a.x0, y), QPointF(a.right(), y)); });
}

void verticalLines(QPainter &painter, const Area &a, double first, double step)
{
    every(first, step, a.right(), [&](double x, qint64) { painter.drawLine(QPointF(x, a.y0), QPointF(x, a.bottom())); });
}

void drawLines(QPainter &painter, const Area &a, double s, double b)
{
    // The width follows the scale but stays at least 1 pixel, so the lines don't fade out on small
    // renderings. The other templates set a floor in the same way.
    setLinePen(painter, kLineColour, std::max(1.4 * s, 1.0));
    // The first line leaves a head space of two spacings: at s = 1 the lines fall at 108, 162, 216
    // and so on.
    horizontalLines(painter, a, a.y0 + 2 * b, b);
}

void drawGrid(QPainter &painter, const Area &a, double s, double b)
{
    setLinePen(painter, kLineColour, std::max(s, 1.0));
    horizontalLines(painter, a, a.y0 + b, b);
    verticalLines(painter, a, a.x0 + b, b);
}

void drawNarrow(QPainter &painter, const Area &a, double s, double b)
{
    const double spacing = 0.72 * b;
    setLinePen(painter, kLineColour, std::max(1.2 * s, 1.0));
    horizontalLines(painter, a, a.y0 + 2.5 * spacing, spacing);
    setLinePen(painter, QColor(220, 120, 120), std::max(1.4 * s, 1.0));
    const double margin = a.x0 + 0.12 * a.w;
    painter.drawLine(QPointF(margin, a.y0), QPointF(margin, a.bottom()));
}

void drawSmallGrid(QPainter &painter, const Area &a, double s, double b)
{
    const QPen minor(kLineColour, std::max(0.8 * s, 1.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen major(QColor(120, 140, 175), std::max(1.3 * s, 1.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const double step = b / 2;
    every(a.y0 + step, step, a.bottom(), [&](double y, qint64 k) {
        // k counts from 0 and the first line is one step in, so k = 4 is the fifth line: at s = 1
        // the step is 27 and the major line falls at 135.
        painter.setPen(k % 5 == 4 ? major : minor);
        painter.drawLine(QPointF(a.x0, y), QPointF(a.right(), y));
    });
    every(a.x0 + step, step, a.right(), [&](double x, qint64 k) {
        painter.setPen(k % 5 == 4 ? major : minor);
        painter.drawLine(QPointF(x, a.y0), QPointF(x, a.bottom()));
    });
}

void drawCornell(QPainter &painter, const Area &a, double s, double b)
{
    const double cue = a.x0 + 0.28 * a.w;
    const double summary = a.y0 + 0.8 * a.h;
    const double top = a.y0 + 2 * b;
    setLinePen(painter, kLineColour, std::max(1.2 * s, 1.0));
    // Rules fill just the part right of the cue column, between the head line and the summary. On
    // a 1400 by 2100 page at s = 1 they start at x = 392 and run from y = 162 to short of 1680.
    every(top + b, b, summary, [&](double y, qint64) { painter.drawLine(QPointF(cue, y), QPointF(a.right(), y)); });
    // The heavier frame comes after the rules, so it covers their ends at the cue line.
    setLinePen(painter, QColor(110, 130, 170), std::max(2.2 * s, 1.5));
    painter.drawLine(QPointF(a.x0, top), QPointF(a.right(), top));
    painter.drawLine(QPointF(cue, top), QPointF(cue, summary));
    painter.drawLine(QPointF(a.x0, summary), QPointF(a.right(), summary));
}

void drawTodo(QPainter &painter, const Area &a, double s, double b)
{
    setLinePen(painter, kLineColour, std::max(1.3 * s, 1.0));
    // Keeps the boxes hollow even if the painter arrives with a brush set.
    painter.setBrush(Qt::NoBrush);
    const double box = b / 2;
    every(a.y0 + 2 * b, b, a.bottom(), [&](double y, qint64) {
        painter.drawLine(QPointF(a.x0 + 1.4 * b, y), QPointF(a.right(), y));
        // The box stands just above its line: at s = 1 and y = 108 it reaches from 74.52 to
        // 101.52, and from 27 to 54 across, clear of the line's start at 75.6.
        painter.drawRect(QRectF(a.x0 + b / 2, y - 0.12 * b - box, box, box));
    });
}

void drawIsometric(QPainter &painter, const Area &a, double s, double b)
{
    setLinePen(painter, kLineColour, std::max(0.9 * s, 1.0));
    // 0.866 is about cos 30°, so a slanted line rises or falls by half of b from one vertical to
    // the next.
    verticalLines(painter, a, a.x0, 0.866 * b);
    const double rise = a.w * 0.5773502691896257;  // w * tan 30°
    // Starting one rise above the top fills the corners: a line that begins there on the left edge
    // comes down to the top edge only at the right.
    every(a.y0 - rise, b, a.bottom() + rise, [&](double r, qint64) {
        painter.drawLine(QPointF(a.x0, r), QPointF(a.right(), r + rise));
        painter.drawLine(QPointF(a.x0, r + rise), QPointF(a.right(), r));
    });
}

void drawMusic(QPainter &painter, const Area &a, double s, double b)
{
    setLinePen(painter, QColor(110, 120, 140), std::max(1.2 * s, 1.0));
    const double gap = 0.3 * b;
    const double left = a.x0 + 0.6 * b;
    const double right = a.right() - 0.6 * b;
    // Staves are counted, not accumulated, for the same reason as lines.
    for (qint64 staff = 0;; ++staff) {
        const double top = a.y0 + 2 * b + staff * (4 * gap + 1.7 * b);
        // A stave is drawn whole or not at all: its fifth line must end more than b above the
        // bottom. At s = 1 the staves start 156.6 apart, the first at 108.
        if (!(top + 4 * gap < a.bottom() - b))
            return;
        for (int line = 0; line < 5; ++line)
            painter.drawLine(QPointF(left, top + line * gap), QPointF(right, top + line * gap));
    }
}

void drawDots(QPainter &painter, const Area &a, double s, double b)
{
    painter.setPen(Qt::NoPen);
    // With no pen, the brush alone makes the dot, so its size is exactly the radius.
    painter.setBrush(QColor(110, 120, 140));
    const double radius = std::max(2.2 * s, 1.2);
    every(a.y0 + b, b, a.bottom(), [&](double y, qint64) {
        every(a.x0 + b, b, a.right(), [&](double x, qint64) { painter.drawEllipse(QPointF(x, y), radius, radius); });
    });
}

using PaperDrawer = void (*)(QPainter &, const Area &, double, double);

struct Paper {
    const char *name;
    PaperDrawer draw;
};

// Both paperNames and drawPaper read this table, so a new template needs one row here. "blank" has
// no row, which is why it draws nothing.
constexpr Paper kPapers[] = {
    {"lines", drawLines},   {"grid", drawGrid},         {"narrow", drawNarrow}, {"smallgrid", drawSmallGrid},
    {"cornell", drawCornell}, {"todo", drawTodo},       {"isometric", drawIsometric}, {"music", drawMusic},
    {"dots", drawDots},
};

}  // namespace

QStringList paperNames()
{
    QStringList names{QStringLiteral("blank")};
    for (const Paper &paper : kPapers)
        names << QLatin1String(paper.name);
    return names;
}

void drawPaper(QPainter &painter, const QRectF &rect, const QString &name, double s)
{
    // Every template steps by a multiple of s: a scale of 0 or one that is
    // not a number would never reach the rectangle's edge.
    if (!(s > 0) || !std::isfinite(s))
        return;
    for (const Paper &paper : kPapers) {
        if (name != QLatin1String(paper.name))
            continue;
        painter.save();
        paper.draw(painter, Area{rect.x(), rect.y(), rect.width(), rect.height()}, s, 54 * s);
        painter.restore();
        return;
    }
}

void drawVanishingHandle(const QTransform &view, QPainter &painter, double length, QPointF point)
{
    const QPointF centre = view.map(point);
    for (int k = 0; k < 16; ++k) {
        const double angle = k * 22.5 * M_PI / 180;
        // The length is added after the mapping, so the rays keep their size in painter pixels
        // however far the view is zoomed. Sixteen steps of 22.5° make the full circle.
        painter.drawLine(centre, centre + length * QPointF(std::cos(angle), std::sin(angle)));
    }
    painter.setBrush(QColor(0, 0, 255));
    painter.drawEllipse(QRectF(centre.x() - 14, centre.y() - 14, 28, 28));
    // The painter is handed back with no brush, whatever the caller had set before.
    painter.setBrush(Qt::NoBrush);
}

}  // namespace notebook
