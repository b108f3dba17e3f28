#pragma once
// The simple ink surface for notes on PDF pages and drawings; not built yet.
#include <QPainter>
#include <QQuickPaintedItem>

class InkCanvas : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit InkCanvas(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    void paint(QPainter *) override {}
};
