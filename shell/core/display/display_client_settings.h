#pragma once
// How the shell's start-up sets up the display client of the bridge.
#include <QSize>

struct DisplayClientSettings {
    QSize panel{954, 1696};
    int colourBoost = 1;         // the posterised app table on (1) or off (0)
    bool traceRequests = false;  // "[bridge] " line per refresh request
    bool perf = false;           // "[perf] " lines of the frame rules
};
