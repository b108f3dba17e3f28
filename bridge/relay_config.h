#pragma once
// What panelrelay reads from its environment.
#include <optional>

struct PanelSize {
    int width = 0;
    int height = 0;
};

// A panel dimension: a decimal integer greater than 0 that fits an int.
std::optional<int> parsePanelDimension(const char *text);

// Reads SWTFB_WIDTH and SWTFB_HEIGHT; without a valid size the bridge cannot
// run at all, so it says which variable is wrong and exits with status 2.
PanelSize readPanelSizeOrExit();

// The scene's "tiledUpdates": off only for a VESK_DISPLAY_TILES of exactly "0".
bool tiledUpdatesEnabled(const char *value);
