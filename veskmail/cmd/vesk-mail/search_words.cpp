/*
 * Splits a query into lower-case words and looks for each as a plain substring of an item's text,
 * so "lun" finds "Lunch". An empty word list matches every item.
 */
#include "veskmail/cmd/vesk-mail/search_words.h"

#include <algorithm>

#include "veskmail/base/text.h"

namespace vesk::mail {

std::vector<std::string> queryWords(std::string_view query) {
    const std::string lowered = base::toLower(base::trimSpace(query));
    std::vector<std::string> words;
    for (auto word : base::fields(lowered))
        words.emplace_back(word);
    return words;
}

bool matches(const store::Item &item, const std::vector<std::string> &words) {
    // The joining spaces keep a word from matching across the end of one field and the start of
    // the next.
    std::string text = base::toLower(item.from + " " + item.addr + " " + item.subject + " " + item.snippet);
    return std::all_of(words.begin(), words.end(), [&](const std::string &w) { return text.find(w) != std::string::npos; });
}

}  // namespace vesk::mail
