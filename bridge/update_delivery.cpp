/*
 * Routes each update to one of three paths: FAST goes to the newest FastInk overlay if there is
 * one, other updates to the scene's cleanUpdate function, and scenes without that function get
 * their properties written. The root and view are tracked by QPointer, so either may be destroyed
 * between updates.
 */
#include "bridge/update_delivery.h"

#include <QMetaObject>
#include <QQmlProperty>
#include <QTimer>
#include <QVariant>

#include <cstdio>

#include "bridge/debug_picture.h"
#include "bridge/fast_ink.h"
#include "panel/swtfb_wire.h"

namespace {

// Long enough for the scene to have drawn the update before the grab.
constexpr int debugGrabDelayMs = 60;

// An untyped QML function takes a QVariant per parameter, so only one with exactly five parameters
// matches.
const char cleanUpdateSignature[] = "cleanUpdate(QVariant,QVariant,QVariant,QVariant,QVariant)";

}  // namespace

UpdateDelivery::UpdateDelivery(PanelFramebuffer &panel, bool debugTrace, QObject *parent)
    : QObject(parent), panel_(panel), debugTrace_(debugTrace)
{
}

void UpdateDelivery::deliverUpdate(int mode, QRect rect)
{
    if (!root_)
        return;
    // Writes by name through QML; a property the scene lacks is not written.
    QObject *root = root_;
    FastInk *ink = FastInk::instance();
    if (mode == swtfb::FAST && ink) {
        QQmlProperty::write(root, QStringLiteral("penActive"), true);
        ink->showFast(panel_, rect);
        trace("fast ", rect);
        return;
    }
    if (root->metaObject()->indexOfMethod(cleanUpdateSignature) >= 0) {
        // Ink over the refreshed area would hide the clean picture, so it is cleared before the
        // scene is told.
        if (ink && !ink->overlay().isNull() && ink->hasContent())
            ink->clearArea(rect);
        QMetaObject::invokeMethod(root, "cleanUpdate", Qt::DirectConnection, Q_ARG(QVariant, rect.left()),
                                  Q_ARG(QVariant, rect.top()), Q_ARG(QVariant, rect.width()),
                                  Q_ARG(QVariant, rect.height()), Q_ARG(QVariant, mode));
        trace("clean", rect);
        return;
    }
    QQmlProperty::write(root, QStringLiteral("penActive"), false);
    const int fastGen = QQmlProperty::read(root, QStringLiteral("fastGen")).toInt();
    QQmlProperty::write(root, QStringLiteral("fastGen"), fastGen + 1);
    QQmlProperty::write(root, QStringLiteral("waveform"), mode);
    // Comes last, so a handler watching seq sees the other values already updated.
    QQmlProperty::write(root, QStringLiteral("seq"), ++updateCounter_);
}

void UpdateDelivery::trace(const char *kind, const QRect &rect)
{
    if (!debugTrace_ || !view_)
        return;
    std::fprintf(stderr, "[display] %s %d,%d %dx%d\n", kind, rect.x(), rect.y(), rect.width(), rect.height());
    // With the view as context, the timer is dropped if the window goes first.
    QTimer::singleShot(debugGrabDelayMs, view_, [view = view_] {
        if (view)
            saveDebugPicture(view->grabWindow());
    });
}
