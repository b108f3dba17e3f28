#pragma once
// Where a page's pictures are: addresses made absolute, the best candidate of
// a srcset, the picture and caption of an element. Internal to article.
#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>

namespace newsleaf::article {

// An absolute http(s) address of a picture we can show; nothing for inline
// data, other schemes, SVG and GIF files, or a relative text without a base.
std::optional<std::string> resolvePicture(std::string_view text, const std::optional<std::string> &base);
// The smallest width of at least 1200, else the largest; its address unresolved.
std::optional<std::string> bestCandidate(std::string_view srcset);
std::optional<std::string> pictureOf(const GumboNode *node, const std::optional<std::string> &base);
// The first non-empty figcaption's text, cut to 260 characters.
std::string captionOf(const GumboNode *node);

}  // namespace newsleaf::article
