#pragma once
// Paper templates drawn under a page's layers, and the marker the canvas
// shows for a perspective vanishing point.
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

namespace notebook {

// The names drawPaper draws something for ("blank" draws nothing).
QStringList paperNames();

// Draws the template into rect (painter coordinates) at scale s, output
// pixels per page pixel. Nothing is drawn for "blank", an empty or unknown
// name, or a scale that is not a positive finite number; the painter's state
// is restored afterwards.
void drawPaper(QPainter &painter, const QRectF &rect, const QString &name, double s);

// Sixteen rays of the given length from the point (page pixels, mapped by
// view) with the painter's pen, then a blue disc 28 pixels across over them.
void drawVanishingHandle(const QTransform &view, QPainter &painter, double length, QPointF point);

}  // namespace notebook
