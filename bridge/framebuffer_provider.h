#pragma once
// Offers the panel's pixels to the scene as "image://framebuffer/<id>".
#include <QQuickImageProvider>

#include <optional>

struct PanelFramebuffer;

// The rectangle named by an id "t/x/y/w/h", optionally followed by "?" and
// anything; a field that is not a decimal integer counts as 0. Nothing for
// any other id, which stands for the whole panel.
std::optional<QRect> parseTileId(const QString &id);

class FramebufferProvider : public QQuickImageProvider {
public:
    explicit FramebufferProvider(PanelFramebuffer &panel);

    // May run on the engine's image-loading thread. No scaling: the
    // requested size is ignored.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    PanelFramebuffer &panel_;
};
