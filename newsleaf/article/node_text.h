#pragma once
// Reading gumbo's tree: element names, attributes and the visible text of a
// subtree. Internal to article.
#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>

namespace newsleaf::article {

// Lower-case tag name of an element; empty for any other node.
std::string tagName(const GumboNode *node);
bool isElement(const GumboNode *node, std::string_view name);
// Elements whose whole subtree holds nothing worth reading.
bool inSkipSet(const GumboNode *node);
// The first attribute of that name, untrimmed.
std::optional<std::string_view> attribute(const GumboNode *node, const char *name);

std::string_view trimSpace(std::string_view text);
// Runs of white space made one space, both ends trimmed.
std::string collapseSpace(std::string_view text);
// The subtree's text without skipped elements, a space after every br.
std::string nodeText(const GumboNode *node);
// As nodeText, but of the children only, so a skipped element still gives its own.
std::string childrenText(const GumboNode *node);

}  // namespace newsleaf::article
