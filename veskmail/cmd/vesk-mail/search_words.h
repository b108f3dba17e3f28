#pragma once
// Word matching of search and find: every word of the query, lower-cased,
// somewhere in the item's sender, address, subject or snippet.

#include <string>
#include <string_view>
#include <vector>

#include "veskmail/store/records.h"

namespace vesk::mail {

std::vector<std::string> queryWords(std::string_view query);
bool matches(const store::Item &item, const std::vector<std::string> &words);

}  // namespace vesk::mail
