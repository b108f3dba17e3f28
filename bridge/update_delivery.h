#pragma once
// Turns each refresh request, on the GUI thread, into either fast ink on the
// FastInk overlay or a clean update of the scene.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

struct PanelFramebuffer;

class UpdateDelivery : public QObject {
    Q_OBJECT
public:
    // debugTrace: print each fast or clean update and save a picture of the
    // window shortly after it.
    UpdateDelivery(PanelFramebuffer &panel, bool debugTrace, QObject *parent = nullptr);

    // Updates arriving without a root object are dropped.
    void setRootObject(QObject *root) { root_ = root; }
    void setView(QQuickWindow *view) { view_ = view; }

public slots:
    // rect is inclusive panel pixels.
    void deliverUpdate(int mode, QRect rect);

private:
    void trace(const char *kind, const QRect &rect);

    PanelFramebuffer &panel_;
    const bool debugTrace_;
    QPointer<QObject> root_;
    QPointer<QQuickWindow> view_;
    int updateCounter_ = 0;
};
