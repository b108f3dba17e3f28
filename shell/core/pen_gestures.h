#pragma once
// Overlay that turns pen strokes over the interface into gestures; not built yet.
#include <QQuickItem>

class PenGestures : public QQuickItem {
    Q_OBJECT
public:
    explicit PenGestures(QQuickItem *parent = nullptr) : QQuickItem(parent) {}
};
