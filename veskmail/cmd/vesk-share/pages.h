#pragma once
// The three built-in pages.

#include <string>

namespace vesk::share {

std::string viewerPage(int width, int height, bool withBackups);
// Messages are plain text, escaped here; empty for none.
std::string pinPage(const std::string &message);
std::string restorePage(const std::string &message);

// The PIN page's message for the query: wrong, wait, locked, tested in that order.
std::string pinMessage(bool wrong, bool wait, bool locked);

}  // namespace vesk::share
