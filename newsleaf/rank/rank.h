#pragma once
// The front page from one refresh's feed items: items that report the same
// event gathered into stories, each scored by how many outlets carry it and
// how recent it is, and picked so that one outlet cannot fill the page.
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "newsleaf/feeds/feeds.h"

namespace newsleaf::rank {

using feeds::Item;
using feeds::Time;

struct Ref {
    std::string Source;
    std::string Link;
};


struct Story {
    std::string Title;
    std::string Summary;
    std::string Source;
    std::vector<Ref> Refs;
    Time Published{};
    double Score = 0;
    std::string Image;
    std::string Thumb;  // set by the application
};

// The significant words of a text: lower-cased letter and digit runs, a
// plural "s" dropped, short and stop words left out.
std::unordered_set<std::string> Tokens(std::string_view text);

// Up to n of the stories (sorted by score), each time the highest score
// after a penalty for single-outlet stories of outlets already picked.
std::vector<Story> PickDiverse(const std::vector<Story> &sorted, std::size_t n);

std::vector<Story> Top(const std::vector<Item> &items, const std::vector<std::string> &sourceOrder, Time now,
                       std::chrono::duration<double> window, std::size_t n);

}  // namespace newsleaf::rank
