#pragma once
// Pictures, stories and articles for tests and benchmarks of the screens,
// made in memory; the pictures have a pattern that shows where a crop or a
// scale went wrong.
#include <map>
#include <memory>
#include <string>

#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui::fixtures {

// Red grows to the right and green downwards; blue marks the top left quarter.
inline PicturePtr gradient(int width, int height)
{
    auto picture = std::make_shared<imgcache::Image>();
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto *p = &picture->rgb[(std::size_t(y) * width + x) * 3];
            p[0] = std::uint8_t(width > 1 ? 255 * x / (width - 1) : 0);
            p[1] = std::uint8_t(height > 1 ? 255 * y / (height - 1) : 0);
            p[2] = (x < width / 2 && y < height / 2) ? 200 : 40;
        }
    return picture;
}

// Serves the pictures it holds by address and counts the requests.
struct PictureShelf {
    std::map<std::string, PicturePtr> pictures;
    std::map<std::string, int> asked;

    PictureSource source()
    {
        return [this](const std::string &address) -> PicturePtr {
            ++asked[address];
            const auto found = pictures.find(address);
            return found == pictures.end() ? nullptr : found->second;
        };
    }
};

// A front page's worth of stories: every one with a summary, some carried
// by several outlets, the first five with thumbnails "thumb0" to "thumb4".
inline std::vector<rank::Story> frontPage(Time now, int count)
{
    static const char *titles[] = {
        "Harbour council approves the long-debated waterfront plan after a night of votes",
        "Storm closes coastal roads as rivers rise; schools shut and ferries wait for calmer seas",
        "New rail line opens to passengers",
        "Scientists map the deep ocean floor with a fleet of small robot submarines",
        "Local bakery wins the national bread prize for the third year running",
        "Markets steady as central bank holds rates",
        "A quiet village prepares for its hundredth winter festival with lanterns and song",
    };
    static const char *outlets[] = {"Morning Ledger", "Coastal Times", "The Daily Planet", "Harbour Radio",
                                    "Northern Post"};
    std::vector<rank::Story> stories;
    for (int i = 0; i < count; ++i) {
        rank::Story s;
        s.Title = titles[i % std::size(titles)];
        s.Summary = "Officials said on Thursday that the decision followed months of consultation with "
                    "residents, shop owners and the port authority, and that work could begin in spring.";
        s.Published = now - std::chrono::minutes(17 + 53 * i);
        for (int k = 0; k < 1 + (i * 2) % 4; ++k)
            s.Refs.push_back({outlets[(i + k) % std::size(outlets)], "https://news.example/" + std::to_string(i)});
        s.Source = s.Refs.front().Source;
        if (i < 5)
            s.Thumb = "thumb" + std::to_string(i);
        stories.push_back(std::move(s));
    }
    return stories;
}

inline void addThumbnails(PictureShelf &shelf)
{
    for (int i = 0; i < 5; ++i)
        shelf.pictures["thumb" + std::to_string(i)] = gradient(600 + 100 * i, 400 + 50 * i);
}

// An article long enough for several pages: paragraphs, subheadings, and
// pictures "photo-wide" and "photo-tall" with captions.
inline std::vector<article::Block> longArticle()
{
    const std::string paragraph =
        "The plan, first proposed six years ago, sets aside the old warehouses on the north quay for housing "
        "and a public market, while the fishing fleet keeps its berths on the south side. Supporters say it "
        "brings life back to a part of town that has stood empty for a generation.";
    std::vector<article::Block> blocks;
    blocks.push_back({false, "", paragraph});
    blocks.push_back({false, "photo-wide", "The north quay at dawn, seen from the old lighthouse."});
    blocks.push_back({false, "", paragraph});
    blocks.push_back({true, "", "What changes for the fleet"});
    for (int i = 0; i < 3; ++i)
        blocks.push_back({false, "", paragraph});
    blocks.push_back({false, "photo-tall", "The harbour master, who has worked on the quay for thirty years."});
    blocks.push_back({true, "", "When the work begins"});
    for (int i = 0; i < 4; ++i)
        blocks.push_back({false, "", paragraph});
    return blocks;
}

inline void addPhotos(PictureShelf &shelf)
{
    shelf.pictures["photo-wide"] = gradient(1600, 900);
    shelf.pictures["photo-tall"] = gradient(600, 900);
}

}  // namespace newsleaf::ui::fixtures
