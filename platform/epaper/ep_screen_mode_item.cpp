#include "ep_screen_mode_item.h"

#include "call_log.h"

// The shell constructs this item in a zeroed block of this size, because the
// real plugin does not publish its item's size.
static_assert(sizeof(EPScreenModeItem) <= 1024, "EPScreenModeItem must fit the shell's 1024-byte block");

EPScreenModeItem::EPScreenModeItem(QQuickItem *parent) : QQuickItem(parent) {}

void EPScreenModeItem::setMode(Mode mode)
{
    epaper_standin::logCall("screenMode %d", static_cast<int>(mode));
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged();
}
