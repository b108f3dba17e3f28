/*
 * Creates the plugin's item as a child of each completed ScreenMode and keeps its size and mode in
 * step with the QML item. All items share one binding, resolved at the first call that needs it
 * from settings that useBinding must have stored earlier. Until completion, or when the
 * constructor was not found, engineItem_ is null and mode changes are only remembered.
 */
#include "panel/screen_mode.h"

#include <cstdio>
#include <cstring>
#include <new>


namespace {

// A function-local static, so the defaults exist whenever start-up code or the first item asks for
// them.
epaper::BindingSettings &settings()
{
    static epaper::BindingSettings chosen;
    return chosen;
}

// Resolved on first use and kept for the life of the process.
const epaper::Binding &binding()
{
    // The initialiser runs once, so its message is printed once per process and later changes to
    // settings() have no effect. Off prints nothing.
    static const epaper::Binding resolved = [] {
        epaper::Binding result = epaper::resolve(settings());
        if (result.state == epaper::Binding::State::LoadFailed)
            std::fprintf(stderr, "[vesk] e-ink engine not available (%s) — screen modes off\n",
                         result.loadError.toLocal8Bit().constData());
        else if (result.state == epaper::Binding::State::Loaded)
            std::fprintf(stderr, "[vesk] e-ink screen modes %s\n",
                         result.constructScreenModeItem ? "available" : "NOT found");
        return result;
    }();
    return resolved;
}

}  // namespace

ScreenMode::ScreenMode(QQuickItem *parent) : QQuickItem(parent) {}

void ScreenMode::useBinding(const epaper::BindingSettings &chosen) { settings() = chosen; }

bool ScreenMode::available() const { return binding().constructScreenModeItem != nullptr; }

void ScreenMode::setMode(const QString &mode)
{
    // Setting the same name again neither writes to the plugin's item nor emits the signal.
    if (mode == mode_)
        return;
    // The name is kept even if the plugin's item rejects it, and is applied at completion if there
    // is no item yet.
    mode_ = mode;
    applyMode();
    emit modeChanged();
}

void ScreenMode::componentComplete()
{
    QQuickItem::componentComplete();
    // Keeps a repeated completion from building a second plugin item.
    if (engineItem_)
        return;
    const epaper::ScreenModeItemConstructor construct = binding().constructScreenModeItem;
    if (!construct)
        return;
    // Plain operator new, so that the deleting destructor the QObject parent
    // runs frees the block the way it was allocated.
    void *block = ::operator new(epaper::screenModeItemBlockSize);
    std::memset(block, 0, epaper::screenModeItemBlockSize);
    construct(block, this);
    // The plugin's item derives from QQuickItem alone, so its QQuickItem part
    // starts at the block.
    engineItem_ = static_cast<QQuickItem *>(block);
    // The constructor's parent argument covers ownership; the visual parent is set here explicitly
    // so that the item is placed in this one's coordinates.
    engineItem_->setParentItem(this);
    engineItem_->setPosition(QPointF(0, 0));
    // Size changes made before completion found no item to forward to, so the current size is
    // copied once here.
    engineItem_->setSize(size());
    applyMode();
}

void ScreenMode::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (engineItem_)
        engineItem_->setSize(newGeometry.size());
}

void ScreenMode::applyMode()
{
    if (!engineItem_)
        return;
    switch (epaper::applyMode(engineItem_, mode_)) {
    case epaper::ModeResult::Applied:
        break;
    case epaper::ModeResult::NoModeProperty:
        std::fprintf(stderr, "[vesk] screen mode: engine item has no 'mode' property\n");
        break;
    case epaper::ModeResult::UnknownMode:
        std::fprintf(stderr, "[vesk] screen mode: unknown mode '%s'\n", mode_.toUtf8().constData());
        break;
    }
}
