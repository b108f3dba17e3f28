/*
 * Turns raw environment strings into start-up settings. The functions that judge a value get it as
 * an argument, so they can be tested without touching the environment; readPanelSizeOrExit alone
 * calls getenv and can end the process.
 */
#include "bridge/relay_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::optional<swtfb::PanelSize> relayPanelSize(const char *width, const char *height, const char **wrongVariable)
{
    const std::optional<int> w = swtfb::panelDimension(width);
    const std::optional<int> h = swtfb::panelDimension(height);
    // On success wrongVariable stays untouched. When both values fail the width is named, so "0"
    // and "0" report SWTFB_WIDTH.
    if (w && h)
        return swtfb::PanelSize{*w, *h};
    *wrongVariable = w ? swtfb::heightVariable : swtfb::widthVariable;
    return std::nullopt;
}

swtfb::PanelSize readPanelSizeOrExit()
{
    const char *wrong = nullptr;
    const auto size = relayPanelSize(std::getenv(swtfb::widthVariable), std::getenv(swtfb::heightVariable), &wrong);
    if (!size) {
        std::fprintf(stderr,
                     "panelrelay: %s is unset/invalid — set SWTFB_WIDTH and SWTFB_HEIGHT to the panel size in "
                     "pixels (e.g. 954 and 1696 for the reMarkable Paper Pro Move)\n",
                     wrong);
        std::exit(2);
    }
    // Two dimensions that each parse can still be too large together, hence this second check on
    // the pair.
    if (!swtfb::panelSizeUsable(*size)) {
        std::fprintf(stderr,
                     "panelrelay: a panel of %dx%d pixels is too large to make its framebuffer — set SWTFB_WIDTH "
                     "and SWTFB_HEIGHT to the panel size in pixels (e.g. 954 and 1696 for the reMarkable Paper Pro "
                     "Move)\n",
                     size->width, size->height);
        std::exit(2);
    }
    return *size;
}

bool tiledUpdatesEnabled(const char *value)
{
    // The null test comes first because strcmp needs a real string.
    return !(value && std::strcmp(value, "0") == 0);
}

bool displayDebugEnabled(const char *value)
{
    return value != nullptr;
}
