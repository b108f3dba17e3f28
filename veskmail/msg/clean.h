#pragma once
// HTML mail rewritten for the e-ink reader: nothing hidden, scripted or
// remote, local files in place of pictures, deep layout tables flattened and
// pale text turned into ink. It all works on the HTML as text, so broken
// markup goes through the same rules as good markup.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/msg/message.h"

namespace vesk::msg {

// files still carry the inline pictures' "cid:<id>|<name>" names; images are
// the downloaded web pictures by URL (may be empty).
std::string cleanHTMLWeb(std::string_view html, const std::vector<File> &files,
                         const std::map<std::string, WebImage> &images);

// The web pictures worth downloading, without duplicates, in order of first appearance.
std::vector<std::string> WebImageURLs(std::string_view html);

std::string TextFromHTML(std::string_view html);

// True when cleaned HTML is too much for the shell to lay out at once.
bool Heavy(std::string_view html);

}  // namespace vesk::msg
