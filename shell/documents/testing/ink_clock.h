#pragma once
// A display client whose time since the last ink the test sets, for the
// PDF item's prefetch, which waits while ink is recent.
#include "shell/core/display/client_bridge.h"

class InkClock : public ClientBridge {
public:
    InkClock() : ClientBridge(settings()) {}
    qint64 msSinceInk() const override { return sinceInk; }
    qint64 sinceInk = 1000000000;  // as before any ink

private:
    static DisplayClientSettings settings()
    {
        DisplayClientSettings settings;
        settings.panel = QSize(300, 400);  // never connected, never drawn
        return settings;
    }
};
