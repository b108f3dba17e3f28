#include "bridge/relay_config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panel/swtfb_wire.h"

std::optional<int> parsePanelDimension(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    long long value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > INT_MAX)
            return std::nullopt;
    }
    if (value <= 0)
        return std::nullopt;
    return static_cast<int>(value);
}

PanelSize readPanelSizeOrExit()
{
    PanelSize size;
    for (const char *name : {swtfb::widthVariable, swtfb::heightVariable}) {
        const auto value = parsePanelDimension(std::getenv(name));
        if (!value) {
            std::fprintf(stderr,
                         "panelrelay: %s is unset/invalid — set SWTFB_WIDTH and SWTFB_HEIGHT to the panel size in "
                         "pixels (e.g. 954 and 1696 for the reMarkable Paper Pro Move)\n",
                         name);
            std::exit(2);
        }
        (name == swtfb::widthVariable ? size.width : size.height) = *value;
    }
    return size;
}

bool tiledUpdatesEnabled(const char *value)
{
    return !(value && std::strcmp(value, "0") == 0);
}
