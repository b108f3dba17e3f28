#pragma once
// Where news comes from and how feeds become plain records: the source list,
// fetching every feed at once, tolerant reading of RSS 2.0, RSS 1.0 and Atom,
// and the cleaning and shortening of their text for the e-ink page. Nothing
// here keeps state between calls.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/http/http.h"

namespace newsleaf::feeds {

using Time = std::chrono::system_clock::time_point;
// The time of an item whose date could not be read.
inline constexpr Time kZeroTime{};

struct Source {
    std::string Name;
    std::string URL;
};

struct Item {
    std::string Source;
    std::string Title;
    std::string Summary;
    std::string Link;
    Time Published = kZeroTime;
    std::string Image;
};

// The eight outlets used when feeds.txt names none, in priority order.
const std::vector<Source> &builtinSources();

// "Name|URL" lines of the file; the built-in sources when it gives none.
std::vector<Source> LoadSources(const std::string &path);

// Bodies beyond this are cut; the document then ends early.
inline constexpr std::size_t kMaxFeedBytes = 8u << 20;
inline constexpr const char *kUserAgent = "Mozilla/5.0 (X11; Linux aarch64) NewsLeaf/1.0 (reMarkable news reader)";
inline constexpr const char *kAccept = "application/rss+xml, application/atom+xml, application/xml, text/xml, */*";

struct FetchResult {
    std::vector<Item> items;
    std::map<std::string, vesk::base::Error> errors;  // by source name
};

// Every source at once, one task each; returns when all have finished.
FetchResult FetchAll(const vesk::base::Context &context, const vesk::http::Client &client,
                     const std::vector<Source> &sources);

// One feed document; the items read before a reading error are kept.
vesk::base::Result<std::vector<Item>> Parse(std::string_view document, const std::string &source);

// A feed's date in any of the ten accepted forms; nothing when none matches.
std::optional<Time> ParseDate(std::string_view text);

// Text of a feed field as plain words: references decoded, tags dropped,
// white space collapsed, the "read more" trailer removed.
std::string Clean(std::string_view text);
// At most n code points, ended at a sentence mark or a word with "…".
std::string Shorten(std::string_view text, std::size_t n);

}  // namespace newsleaf::feeds
