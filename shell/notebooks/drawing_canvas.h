#pragma once
// The layered drawing item of notebooks; not built yet, so it draws nothing.
#include <QPainter>
#include <QQuickPaintedItem>

class DrawingCanvas : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit DrawingCanvas(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    void paint(QPainter *) override {}
};
