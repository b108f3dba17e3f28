#include "shell/core/display/eink_display.h"

#include <QMetaEnum>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>


namespace {

// The smallest whole-pixel rectangle containing the given one, cut to the
// window. Coordinates that are not finite name no rectangle at all; the cut
// happens before the conversion to int so huge values cannot overflow it.
std::optional<QRect> clipToWindow(qreal x, qreal y, qreal width, qreal height, QSize window)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    const QRectF rect = QRectF(x, y, width, height).normalized();
    const double left = std::clamp(std::floor(rect.left()), 0.0, double(window.width()));
    const double top = std::clamp(std::floor(rect.top()), 0.0, double(window.height()));
    const double right = std::clamp(std::ceil(rect.left() + rect.width()), 0.0, double(window.width()));
    const double bottom = std::clamp(std::ceil(rect.top() + rect.height()), 0.0, double(window.height()));
    if (right <= left || bottom <= top)
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

}  // namespace

const epaper::Binding &EinkDisplay::binding() const
{
    // A library that cannot be loaded is reported by the screen-mode items, not here.
    static const epaper::Binding resolved = [this] {
        epaper::Binding result = epaper::resolve(settings_);
        if (result.state == epaper::Binding::State::Loaded)
            std::fprintf(stderr, "[vesk] e-ink direct refresh %s; ghost control %s\n",
                         result.directRefreshAvailable() ? "available" : "NOT available",
                         result.ghostControlAvailable() ? "available" : "not found");
        return result;
    }();
    return resolved;
}

bool EinkDisplay::available() const { return binding().directRefreshAvailable(); }

QString EinkDisplay::engineClass() const
{
    if (!available())
        return {};
    const void *framebuffer = binding().framebufferInstance();
    return framebuffer ? epaper::typeName(framebuffer) : QString();
}

bool EinkDisplay::refresh(qreal x, qreal y, qreal width, qreal height, const QString &mode)
{
    if (!available() || !window_)
        return false;
    const std::optional<QRect> rect = clipToWindow(x, y, width, height, window_->size());
    if (!rect)
        return false;

    // The panel must be refreshed after the scene graph has presented the
    // frame that holds the change; the timer covers a frame that never comes
    // (nothing changed, or the window is hidden). Whichever fires first swaps.
    auto done = std::make_shared<bool>(false);
    auto frameSwapped = std::make_shared<QMetaObject::Connection>();
    auto swapOnce = [this, done, frameSwapped, rect = *rect, mode] {
        if (*done)
            return;
        *done = true;
        QObject::disconnect(*frameSwapped);
        swap(rect, mode);
    };
    *frameSwapped = connect(window_, &QQuickWindow::frameSwapped, this, swapOnce, Qt::QueuedConnection);
    QTimer::singleShot(120, this, swapOnce);
    window_->update();
    return true;
}

bool EinkDisplay::refreshAll(const QString &mode)
{
    if (!window_)
        return false;
    return refresh(0, 0, window_->width(), window_->height(), mode);
}

void EinkDisplay::swap(QRect rect, const QString &mode)
{
    const epaper::Binding &plugin = binding();
    const QMetaObject *modes = plugin.screenModeItemMetaObject;
    const int enumerator = modes->indexOfEnumerator("Mode");
    bool known = false;
    const int number =
        enumerator < 0 ? -1 : modes->enumerator(enumerator).keyToValue(mode.toLatin1().constData(), &known);
    if (!known) {
        std::fprintf(stderr, "[vesk] direct refresh: unknown mode '%s'\n", mode.toUtf8().constData());
        return;
    }
    void *framebuffer = plugin.framebufferInstance();
    if (!framebuffer)
        return;
    std::fprintf(stderr, "[vesk] refresh %d,%d %dx%d mode %s(%d)\n", rect.x(), rect.y(), rect.width(),
                 rect.height(), mode.toUtf8().constData(), number);
    plugin.swapBuffers(framebuffer, rect, number, 0);
}

bool EinkDisplay::ghost(int mode)
{
    if (!available())
        return false;
    const epaper::Binding &plugin = binding();
    void *framebuffer = plugin.framebufferInstance();
    if (!framebuffer)
        return false;
    // The colour panel's class has a member of its own; neither member stands
    // in for the other when one of them is missing.
    const epaper::GhostControl member = epaper::hasVirtualTable(framebuffer, plugin.acep2VirtualTable)
                                            ? plugin.acep2GhostControl
                                            : plugin.ghostControl;
    if (!member)
        return false;
    std::fprintf(stderr, "[vesk] ghostControl(%d) on %s\n", mode, epaper::typeName(framebuffer).toUtf8().constData());
    member(framebuffer, mode);
    return true;
}
