#pragma once
// What pugixml's strict reader lacks for feeds found in the wild, done as
// passes over the text before it parses: the declared Latin-family encoding
// turned into UTF-8, HTML named references turned into numeric ones (so they
// are decoded once, like the XML ones), stray ampersands and "<" kept as
// text, HTML void elements closed, and end tags that skip open elements
// supplied. A document cut short stays cut short, so its last, unfinished
// entry can still be told apart.
#include <string>
#include <string_view>

namespace newsleaf::feeds::internal {

// The document as UTF-8: latin1, us-ascii and iso-8859-1 byte for byte,
// windows-1252 by its own table, every other encoding passed on unchanged.
std::string decodeDeclaredEncoding(std::string_view document);

std::string repairMarkup(std::string_view utf8Document);

}  // namespace newsleaf::feeds::internal
