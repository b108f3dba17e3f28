/*
 * Supplies the list of news feeds, either built in or read from a text file with one "name | URL"
 * per line. Sources from the file replace the built-in ones and are not added to them. LoadSources
 * falls back to builtinSources when the file can't be opened or has no usable line, so callers
 * never get an empty list.
 */
#include <fstream>

#include "newsleaf/feeds/feeds.h"
#include "newsleaf/feeds/text.h"

namespace newsleaf::feeds {

const std::vector<Source> &builtinSources()
{
    static const std::vector<Source> sources{
        {"BBC", "https://feeds.bbci.co.uk/news/world/rss.xml"},
        {"The Guardian", "https://www.theguardian.com/world/rss"},
        {"Al Jazeera", "https://www.aljazeera.com/xml/rss/all.xml"},
        {"NPR", "https://feeds.npr.org/1004/rss.xml"},
        {"DW", "https://rss.dw.com/rdf/rss-en-world"},
        {"France 24", "https://www.france24.com/en/rss"},
        {"CBC", "https://www.cbc.ca/webfeed/rss/rss-world"},
        {"NY Times", "https://rss.nytimes.com/services/xml/rss/nyt/World.xml"},
    };
    return sources;
}

std::vector<Source> LoadSources(const std::string &path)
{
    // Longer lines end the reading, as a line reader with a fixed buffer would.
    constexpr std::size_t maxLine = 64 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return builtinSources();
    std::vector<Source> sources;
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > maxLine)
            break;
        // The file is opened in binary mode, so a "\r" before the line's end is still there and
        // goes with this trimming.
        const std::string_view line = internal::trimSpace(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const auto bar = line.find('|');
        if (bar == std::string_view::npos)
            continue;
        Source source{std::string(internal::trimSpace(line.substr(0, bar))),
                      std::string(internal::trimSpace(line.substr(bar + 1)))};
        if (!source.Name.empty() && source.URL.size() > 3 && source.URL.starts_with("http"))
            sources.push_back(std::move(source));
    }
    return sources.empty() ? builtinSources() : sources;
}

}  // namespace newsleaf::feeds
