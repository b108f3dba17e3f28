/*
 * Keeps the process-wide instance pointer, which the newest bridge takes and gives up on
 * destruction only if it is still its own; connecting fails, and pushed frames and ink are
 * dropped.
 */
#include "shell/core/client_bridge.h"

#include <cstdio>

ClientBridge *ClientBridge::instance = nullptr;

ClientBridge::ClientBridge()
{
    instance = this;
}

ClientBridge::~ClientBridge()
{
    if (instance == this)
        instance = nullptr;
}

bool ClientBridge::connectToServer(int)
{
    std::fprintf(stderr, "[bridge] display server not reachable\n");
    return false;
}

void ClientBridge::pushAppFrame(const QImage &, const QRect &) {}

void ClientBridge::pushInk(const QRect &, const QImage &, bool) {}

void ClientBridge::setInking(bool) {}

qint64 ClientBridge::msSinceInk() const
{
    return 1000000000;
}
