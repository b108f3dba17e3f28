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
