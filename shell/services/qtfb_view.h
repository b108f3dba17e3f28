#pragma once
// Item that shows the hosted app's screen. Nothing is hosted yet, so it paints
// nothing.
#include <QPainter>
#include <QQuickPaintedItem>

class QtfbView : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit QtfbView(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    void paint(QPainter *) override {}
};
