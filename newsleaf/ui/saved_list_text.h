#pragma once
// The texts of the saved list's header and rows.
#include <string>

#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui::internal {

// "1 article", "15 articles"
std::string articleCount(std::size_t count);
// "Outlet  ·  saved Dec 17  ·  3 pages", the pages only when known.
std::string savedMeta(const SavedItem &item);

}  // namespace newsleaf::ui::internal
