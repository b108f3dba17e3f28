#pragma once
// What panelrelay takes from its environment, read once by its start-up.
#include <optional>

#include "panel/swtfb_wire.h"

// The panel size from the raw values of SWTFB_WIDTH and SWTFB_HEIGHT (null
// when unset). The bridge needs both; without them it names the first
// variable that does not count.
std::optional<swtfb::PanelSize> relayPanelSize(const char *width, const char *height, const char **wrongVariable);

// Reads the panel size; without a valid one the bridge cannot run at all, so
// it says which variable is wrong, or that the panel is too large to make
// its framebuffer, and exits with status 2.
swtfb::PanelSize readPanelSizeOrExit();

// The scene's "tiledUpdates": off only for a VESK_DISPLAY_TILES of exactly "0".
bool tiledUpdatesEnabled(const char *value);

// The trace of delivered updates: on when VESK_DISPLAY_DEBUG is set, even to
// an empty value.
bool displayDebugEnabled(const char *value);
