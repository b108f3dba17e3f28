#pragma once
// File-name extensions by media type, for attachments that come without a
// name: the system's table (/etc/mime.types) joined with a small built-in
// one, since the tablet may have no such file.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace vesk::msg::internal {

using ExtensionTable = std::map<std::string, std::set<std::string>>;  // type → ".ext", sorted

// Adds the lines of a mime.types text ("type ext ext ...", "#" comments).
void addMimeTypes(ExtensionTable &table, std::string_view text);
// The first extension in sorted order ("" when the type has none).
std::string firstExtension(const ExtensionTable &table, std::string_view type);
// The same in the process-wide table, read once.
std::string firstExtension(std::string_view type);

}  // namespace vesk::msg::internal
