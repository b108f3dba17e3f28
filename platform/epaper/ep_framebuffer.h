#pragma once
// The plugin's framebuffer object: refreshes a rectangle of the panel in a
// screen mode and controls ghosting. EPFramebufferAcep2 is the colour-panel
// variant. Every call is written to the call log instead of a panel.
#include <QFlags>
#include <QRect>

// Numbers of EPScreenModeItem::Mode; fixed underlying type because the shell
// passes whatever number it looked up.
enum EPScreenMode : int {};

class EPFramebuffer {
public:
    enum UpdateFlag : int { NoUpdateFlags = 0 };
    enum GhostControlMode : int { GhostControlOff = 0, GhostControlOn = 1 };

    virtual ~EPFramebuffer();

    // The instance kind comes from VESK_EPAPER_INSTANCE, read on every call:
    // "acep2" for the colour-panel variant, "none" for no instance, anything
    // else (or unset) for the base class.
    static EPFramebuffer *instance();

    void swapBuffers(QRect rect, EPScreenMode mode, QFlags<EPFramebuffer::UpdateFlag> flags);
    virtual void ghostControl(EPFramebuffer::GhostControlMode mode);
};

class EPFramebufferAcep2 : public EPFramebuffer {
public:
    void ghostControl(EPFramebuffer::GhostControlMode mode) override;
};
