#pragma once
// The passes of the HTML cleaning, each a function of its input.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/msg/message.h"

namespace vesk::msg::internal {

// Blocks styled to stay hidden (preheaders and the like), removed.
std::string withoutHiddenBlocks(std::string_view html);
// Head, hidden, style and script blocks and comments, removed in that order.
std::string withoutUnseen(std::string_view html);

// Elements and attributes that would make the reader's view load something
// from the network, removed; picture tags are left to replacePictures.
std::string withoutRemoteReferences(std::string_view html);

// Every picture tag replaced by a local file, its alternative text in
// brackets, or nothing.
std::string replacePictures(std::string_view html, const std::vector<File> &files,
                            const std::map<std::string, WebImage> &images);
// A width or height of at most 3 pixels: a tracking pixel.
bool tiny(std::string_view tag);

// Tables nested deeper than limit become blocks, one per cell.
std::string flattenTables(std::string_view html, int limit);

struct Colour {
    int r, g, b;
};
std::optional<Colour> parseColour(std::string_view text);
// "#000000" for a text colour too pale for the panel, nothing for one that stays.
std::optional<std::string> inkFor(Colour colour);
std::string inkColours(std::string_view html);

}  // namespace vesk::msg::internal
