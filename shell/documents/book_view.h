#pragma once
// Item showing an e-book page; the e-book engine is not driven yet.
#include <QPainter>
#include <QQuickPaintedItem>

class BookView : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit BookView(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    void paint(QPainter *) override {}
};
