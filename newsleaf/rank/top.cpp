/*
 * Groups news items that tell of the same event and ranks the groups as stories. Top drops old
 * items and repeated links, joins the remaining records in a union-find forest wherever their
 * words overlap enough, and has storyOf turn each group into one scored story. The sorted stories
 * then go through PickDiverse, which makes the final choice. Records point into the caller's items
 * and groups point into the records, so both vectors must stay unchanged until the stories are
 * built.
 */
#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>

#include "newsleaf/rank/rank.h"

namespace newsleaf::rank {
namespace {

using TokenSet = std::unordered_set<std::string>;

struct Record {
    const Item *item;
    Time time;
    // Words of the title alone; the next field adds those of the summary.
    TokenSet title;
    TokenSet full;
};

// Freshness spans 0 to 6 within the window, so another outlet outweighs it: a lone story from this
// moment scores 16, one from two outlets at the window's edge 20.
constexpr double kPerOutlet = 10;
constexpr double kFreshness = 6;
constexpr double kSameOutletPenalty = 2.5;

// Not symmetric: it looks up the words of a's title in b's title and summary together.
std::size_t sharedTitleTokens(const Record &a, const Record &b)
{
    return std::size_t(std::count_if(a.title.begin(), a.title.end(), [&](const std::string &t) { return b.full.contains(t); }));
}

// Either direction is enough. A title of six words needs three found in the other record, a title
// of seven needs four, as 2 * 3 is less than 7.
bool sameEvent(const Record &a, const Record &b)
{
    const std::size_t nA = sharedTitleTokens(a, b);
    const std::size_t nB = sharedTitleTokens(b, a);
    return (nA >= 3 && 2 * nA >= a.title.size()) || (nB >= 3 && 2 * nB >= b.title.size());
}

std::size_t findRoot(std::vector<std::size_t> &parent, std::size_t i)
{
    std::size_t root = i;
    while (parent[root] != root)
        root = parent[root];
    // Second pass points each node on the path straight at the root, which keeps later lookups
    // short.
    while (parent[i] != root)
        i = std::exchange(parent[i], root);
    return root;
}

// The group must not be empty, as its first record after sorting becomes the lead. It is taken by
// value so that it can be sorted here.
Story storyOf(std::vector<const Record *> group, const std::unordered_map<std::string, int> &priority, Time now,
              std::chrono::duration<double> window)
{
    const auto priorityOf = [&](const Record *r) {
        const auto found = priority.find(r->item->Source);
        return found == priority.end() ? 0 : found->second;
    };
    // Summary and picture fall back in the group's own order, before sorting.
    std::string summary, image;
    for (const Record *r : group) {
        if (summary.empty())
            summary = r->item->Summary;
        if (image.empty())
            image = r->item->Image;
    }
    // A lower place in the source order wins, then the newer record; full ties keep record order.
    std::stable_sort(group.begin(), group.end(), [&](const Record *a, const Record *b) {
        const int pa = priorityOf(a), pb = priorityOf(b);
        return pa != pb ? pa < pb : a->time > b->time;
    });
    const Record &lead = *group.front();
    Story story;
    story.Title = lead.item->Title;
    story.Source = lead.item->Source;
    story.Summary = lead.item->Summary.empty() ? summary : lead.item->Summary;
    story.Image = image;
    story.Published = lead.time;
    for (const Record *r : group) {
        story.Published = std::max(story.Published, r->time);
        // One reference per outlet. Records of one outlet are sorted newest first, so the link
        // kept is its newest.
        const bool listed = std::any_of(story.Refs.begin(), story.Refs.end(),
                                        [&](const Ref &ref) { return ref.Source == r->item->Source; });
        if (!listed)
            story.Refs.push_back({r->item->Source, r->item->Link});
    }
    const double ageHours = std::chrono::duration<double, std::ratio<3600>>(now - story.Published).count();
    const double windowHours = std::chrono::duration<double, std::ratio<3600>>(window).count();
    // Three outlets and an age of 6 hours in a 24 hour window give 30 + 6 * 0.75 = 34.5.
    story.Score = kPerOutlet * double(story.Refs.size()) + kFreshness * (1 - ageHours / windowHours);
    return story;
}

}  // namespace

std::vector<Story> Top(const std::vector<Item> &items, const std::vector<std::string> &sourceOrder, Time now,
                       std::chrono::duration<double> window, std::size_t n)
{
    std::unordered_map<std::string, int> priority;
    for (std::size_t i = 0; i < sourceOrder.size(); ++i)
        priority[sourceOrder[i]] = int(i);

    const Time oldest = now - std::chrono::duration_cast<Time::duration>(window);
    std::vector<Record> records;
    std::unordered_set<std::string> seenLinks;
    for (const Item &item : items) {
        // An item without a time, or dated in the future, counts as published now, so no age is
        // negative.
        const Time time = item.Published == feeds::kZeroTime || item.Published > now ? now : item.Published;
        // Compared as instants: the age of a very old item would not fit the clock.
        if (time < oldest)
            continue;
        // Checked after the age, so an item that is too old does not use up its link.
        if (!seenLinks.insert(item.Link).second)
            continue;
        records.push_back({&item, time, Tokens(item.Title), Tokens(item.Title + " " + item.Summary)});
    }

    std::vector<std::size_t> parent(records.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Grouping is transitive: if A matches B and B matches C, all three become one story even when
    // A and C share nothing. Pairs already under one root skip the word comparison.
    for (std::size_t j = 0; j < records.size(); ++j) {
        for (std::size_t k = j + 1; k < records.size(); ++k) {
            const std::size_t rootJ = findRoot(parent, j), rootK = findRoot(parent, k);
            if (rootJ != rootK && sameEvent(records[j], records[k]))
                parent[rootK] = rootJ;
        }
    }

    // Groups in the order of their first record, each in record order.
    std::vector<std::vector<const Record *>> groups;
    std::unordered_map<std::size_t, std::size_t> groupOfRoot;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The next free index is stored only for a root not met before, and the group is appended
        // right after to match it.
        const auto [at, added] = groupOfRoot.try_emplace(findRoot(parent, i), groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(&records[i]);
    }

    std::vector<Story> stories;
    stories.reserve(groups.size());
    for (auto &group : groups)
        stories.push_back(storyOf(std::move(group), priority, now, window));
    // Equal scores fall back to the title, so the order does not depend on how items arrived.
    std::stable_sort(stories.begin(), stories.end(), [](const Story &a, const Story &b) {
        return a.Score != b.Score ? a.Score > b.Score : a.Title < b.Title;
    });

    return PickDiverse(stories, n);
}

// Greedy choice: each round rescans the stories left, because every pick can lower the effective
// score of others from the same outlet.
std::vector<Story> PickDiverse(const std::vector<Story> &sorted, std::size_t n)
{
    std::vector<Story> picked;
    std::vector<bool> taken(sorted.size(), false);
    std::map<std::string, int> pickedPerOutlet;
    // The second bound guarantees that a story is left to find, so best is a valid index after the
    // scan.
    while (picked.size() < n && picked.size() < sorted.size()) {
        std::size_t best = sorted.size();
        double bestScore = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (taken[i])
                continue;
            double effective = sorted[i].Score;
            // Only stories with a single outlet pay. After two picks from its outlet, a score of
            // 15.5 counts as 10.5 and loses to an 11 from elsewhere.
            if (sorted[i].Refs.size() == 1)
                effective -= kSameOutletPenalty * pickedPerOutlet[sorted[i].Source];
            // The first story left is accepted whatever its score, even below zero. After that the
            // comparison is strict, so ties go to the earlier one in the sorted list.
            if (best == sorted.size() || effective > bestScore) {
                best = i;
                bestScore = effective;
            }
        }
        taken[best] = true;
        ++pickedPerOutlet[sorted[best].Source];
        picked.push_back(sorted[best]);
    }
    return picked;
}

}  // namespace newsleaf::rank
