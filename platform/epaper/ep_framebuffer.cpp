/*
 * Turns panel refreshes and ghosting requests into log lines. Callers get a base pointer from
 * instance(), so ghostControl is dispatched virtually and its line shows which variant ran.
 */
#include "ep_framebuffer.h"

#include <cstdlib>
#include <strings.h>

#include "call_log.h"

EPFramebuffer::~EPFramebuffer() = default;

EPFramebuffer *EPFramebuffer::instance()
{
    // Both objects live until the program exits, so callers must not delete the pointer they get.
    static EPFramebuffer base;
    static EPFramebufferAcep2 acep2;
    const char *kind = std::getenv("VESK_EPAPER_INSTANCE");
    if (kind && strcasecmp(kind, "acep2") == 0)
        return &acep2;
    if (kind && strcasecmp(kind, "none") == 0)
        return nullptr;
    return &base;
}

void EPFramebuffer::swapBuffers(QRect rect, EPScreenMode mode, QFlags<EPFramebuffer::UpdateFlag> flags)
{
    epaper_standin::logCall("swapBuffers %d,%d %dx%d mode %d flags %d", rect.x(), rect.y(), rect.width(),
                            rect.height(), static_cast<int>(mode), static_cast<int>(flags.toInt()));
}

void EPFramebuffer::ghostControl(EPFramebuffer::GhostControlMode mode)
{
    epaper_standin::logCall("ghostControl base %d", static_cast<int>(mode));
}

void EPFramebufferAcep2::ghostControl(EPFramebuffer::GhostControlMode mode)
{
    epaper_standin::logCall("ghostControl acep2 %d", static_cast<int>(mode));
}
