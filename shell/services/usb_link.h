#pragma once
// Whether a computer is linked over USB, and the re-plug that unsticks a
// gadget link that hangs.
#include <QString>

#include <functional>

// A controller in the state "configured" or a USB network link with carrier.
bool usbLinked(const QString &controllerFolder, const QString &netFolder);

struct GadgetReplug {
    // Told the controller state ("?" when empty) before each re-plug.
    std::function<void(const QString &state)> reportStuck;
    // The pause between unbinding and binding again.
    std::function<void(int ms)> pause;
};

// Re-plugs every gadget bound to a controller whose state looks stuck
// (neither "configured" nor "not attached"), or every bound gadget when
// force is set; true when at least one was re-plugged.
bool checkUsbGadgets(const QString &gadgetFolder, const QString &controllerFolder, bool force, const GadgetReplug &replug);
