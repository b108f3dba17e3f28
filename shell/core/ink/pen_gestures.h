#pragma once
// An overlay that lets the person draw gestures with the pen anywhere on the
// shell's pages, over buttons and lists, without taking taps away from them.
// It watches the mouse events of its window through an event filter, follows
// pen strokes that start on ordinary content, shows them as a trail and hands
// each finished stroke to the pages, which decide what it means. Ink
// surfaces and items that ask for it never start a gesture.
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class PenGestures : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY onChanged)
    Q_PROPERTY(bool eraserOnly READ eraserOnly WRITE setEraserOnly NOTIFY onChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    explicit PenGestures(QQuickItem *parent = nullptr);
    ~PenGestures() override;

    bool on() const { return on_; }
    void setOn(bool on);
    bool eraserOnly() const { return eraserOnly_; }
    void setEraserOnly(bool on);
    bool active() const { return active_; }

    // Delivers a recognised gesture to the item under info's "x", "y" or
    // the nearest ancestor whose penGesture(kind, info) reports it handled.
    Q_INVOKABLE bool dispatch(const QString &kind, const QVariantMap &info);
    // Saves the window area rect (scene coordinates) as a picture file.
    Q_INVOKABLE bool grab(const QRectF &rect, const QString &file);
    Q_INVOKABLE void clearTrail();
    Q_INVOKABLE bool excludedAt(double x, double y) const;

    // The topmost visible item under a scene point that takes mouse buttons
    // or draws something, searched from `from` downwards, skipping `skip`.
    static QQuickItem *itemAtScenePoint(QQuickItem *from, QPointF scenePoint, const QQuickItem *skip);

    void paint(QPainter *painter) override;

signals:
    void onChanged();
    void activeChanged();
    void stroke(const QVariantList &points, bool eraser, const QRectF &rect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    bool filterPress(QMouseEvent *event, QPointF position);
    bool filterMove(QMouseEvent *event, QPointF position);
    bool filterRelease(QPointF position);
    void setActive(bool active);
    void cancelItemPress();
    void finish();
    void watchWindow(QQuickWindow *window);

    bool on_ = true;
    bool eraserOnly_ = false;
    bool tracking_ = false;
    bool active_ = false;
    bool eraserStroke_ = false;
    bool synthesising_ = false;
    QPointF start_;
    QList<QPointF> trail_;
    QPointer<QQuickWindow> window_;
};
