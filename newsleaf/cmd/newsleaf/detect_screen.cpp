/*
 * Finds the panel size by trying sources in order: the two model files, then the display modes,
 * then a fixed default. A source that cannot be read or is not recognised is passed over, so
 * detectScreen always returns a size, with a description of where it came from. The format is
 * chosen separately from the width and height.
 */
#include "newsleaf/cmd/newsleaf/detect_screen.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "veskmail/base/regular_file.h"

namespace newsleaf {
namespace {

constexpr std::size_t maxFileBytes = 65536;

std::optional<std::string> readSmallFile(const std::string &path)
{
    auto content = vesk::base::readRegularFile(path, maxFileBytes);
    if (!content)
        return std::nullopt;
    return std::move(*content);
}

// tolower takes an unsigned char value; a negative char would be outside its range.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A pattern without matches makes glob return an error, which gives an empty list. The sort puts
// the paths in byte order, whatever the locale.
std::vector<std::string> globSorted(const std::string &pattern)
{
    std::vector<std::string> paths;
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
        paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    ::globfree(&found);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view trimSpace(std::string_view text)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<PanelSize> parseSize(std::string_view text)
{
    int width = 0, height = 0;
    const char *end = text.data() + text.size();
    auto [afterWidth, widthError] = std::from_chars(text.data(), end, width);
    // The end is checked before the character is read: "954" stops there, and "954X1696" fails on
    // the capital letter.
    if (widthError != std::errc() || afterWidth == end || *afterWidth != 'x')
        return std::nullopt;
    auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
    // A number too large for int ends as an error. "0x1696" gets this far, with width 0, and is
    // refused here.
    if (heightError != std::errc() || width <= 0 || height <= 0)
        return std::nullopt;
    return PanelSize{width, height, ""};
}

PanelSize detectScreen(const std::string &root)
{
    for (const char *model : {"/proc/device-tree/model", "/sys/firmware/devicetree/base/model"}) {
        const auto text = readSmallFile(root + model);
        if (!text)
            continue;
        std::string shown = *text;
        // A device tree string ends in a zero byte; it is cut off, with newlines, so the
        // description prints cleanly.
        while (!shown.empty() && (shown.back() == '\0' || shown.back() == '\n'))
            shown.pop_back();
        const std::string name = lower(*text);
        // Looks for the words anywhere in the lowercased text, and before "ferrari", so a model
        // holding both gets the smaller panel.
        if (name.find("chiappa") != std::string::npos || name.find("move") != std::string::npos)
            return {954, 1696, "model " + shown};
        if (name.find("ferrari") != std::string::npos)
            return {1620, 2160, "model " + shown};
    }
    // The pattern needs a hyphen, so it matches connectors such as card0-DSI-1 but not card0
    // itself.
    for (const auto &path : globSorted(root + "/sys/class/drm/card*-*/modes")) {
        const auto text = readSmallFile(path);
        if (!text)
            continue;
        // Only the first mode counts: "  2160x1620\n1080x1920\n" becomes "2160x1620". The view
        // points into text, which lives until the end of this round.
        std::string_view first = trimSpace(*text);
        first = first.substr(0, first.find('\n'));
        const auto size = parseSize(first);
        if (!size)
            continue;
        // Accepts the size either way round. The result is upright all the same, while the
        // description keeps the mode as it was read.
        const auto is = [&](int a, int b) {
            return (size->width == a && size->height == b) || (size->width == b && size->height == a);
        };
        if (is(954, 1696))
            return {954, 1696, "display mode " + std::string(first)};
        if (is(1620, 2160))
            return {1620, 2160, "display mode " + std::string(first)};
    }
    return {1620, 2160, "default"};
}

// Unlike the mode check, this depends on the order of the sides: 1696 by 954 falls through to 3.
std::uint8_t screenFormatFor(int width, int height)
{
    if (width == 954 && height == 1696)
        return 6;
    if (width == 1404 && height == 1872)
        return 0;
    return 3;
}

}  // namespace newsleaf
