// Stories from feed items: the tokens, the clustering, the scores and the
// diversity of the picks.
#include <gtest/gtest.h>

#include <algorithm>

#include "newsleaf/rank/rank.h"

namespace newsleaf::rank {
namespace {

using namespace std::chrono;

// A fixed time in place of the clock, so that ages and scores come out the same on each run.
const Time kNow = Time(sys_days(year{2026} / 12 / 17) + 12h);
// Also the divisor of the recency part of the expected scores: 6 * (1 - age / 36 h).
constexpr auto kWindow = hours(36);

// The defaults give a current item without summary or image, so a case spells out just what it is
// about.
Item item(std::string source, std::string title, std::string link, Time published = kNow,
          std::string summary = "", std::string image = "")
{
    Item i;
    i.Source = std::move(source);
    i.Title = std::move(title);
    i.Link = std::move(link);
    i.Published = published;
    i.Summary = std::move(summary);
    i.Image = std::move(image);
    return i;
}

// A hash set has no fixed order, so the tokens are sorted before comparing. The order is by bytes:
// digits, then ASCII letters, then the UTF-8 words, which is how the expected lists are written.
std::vector<std::string> sorted(const std::unordered_set<std::string> &tokens)
{
    std::vector<std::string> out(tokens.begin(), tokens.end());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Tokens, LowerCasesSplitsDropsPluralsShortAndStopWords)
{
    struct Case {
        const char *text;
        std::vector<std::string> expected;
    };
    // The plural rule is purely mechanical: "towns" gives "town", but also "buses" gives "buse"
    // and "analysis" gives "analysi". "hits" and "bus" are kept as they are, and so are "glass"
    // and "class" with their double s. The first two titles share four tokens and differ in "hits"
    // and "hit"; they serve as the matching pair in the tests below.
    const std::vector<Case> cases{
        {"Storm hits coastal towns overnight", {"coastal", "hits", "overnight", "storm", "town"}},
        {"Coastal towns hit by overnight storm", {"coastal", "hit", "overnight", "storm", "town"}},
        {"The news: says WHO, photos and analysis", {"analysi", "photo"}},
        {"Glass class bus buses 2026 covid-19", {"2026", "bus", "buse", "class", "covid", "glass"}},
        {"ÉLYSÉE Straße Київ élections", {"straße", "élection", "élysée", "київ"}},
        {"a an of to 12", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorted(Tokens(c.text)), c.expected) << c.text;
}

TEST(Top, TheStormPairIsOneStoryWithTwoOutlets)
{
    const auto stories = Top({item("BBC", "Storm hits coastal towns overnight", "https://bbc.test/1", kNow - 6h),
                              item("NPR", "Coastal towns hit by overnight storm", "https://npr.test/1", kNow - 3h,
                                   "Winds of 100 km/h", "https://npr.test/1.jpg")},
                             {"BBC", "NPR"}, kNow, kWindow, 50);
    ASSERT_EQ(stories.size(), 1u);
    // BBC leads by its place in the source order although NPR is newer. Summary and image come
    // from NPR because the lead has none, and the time is that of the newest item.
    const Story &story = stories[0];
    EXPECT_EQ(story.Title, "Storm hits coastal towns overnight");
    EXPECT_EQ(story.Source, "BBC");
    EXPECT_EQ(story.Summary, "Winds of 100 km/h");
    EXPECT_EQ(story.Image, "https://npr.test/1.jpg");
    EXPECT_EQ(story.Published, kNow - 3h);
    ASSERT_EQ(story.Refs.size(), 2u);
    EXPECT_EQ(story.Refs[0].Source, "BBC");
    EXPECT_EQ(story.Refs[0].Link, "https://bbc.test/1");
    EXPECT_EQ(story.Refs[1].Source, "NPR");
    // Ten points for each of the two outlets and up to 6 for recency: the newest item is 3 hours
    // old, so 6 * 33/36 = 5.5 and the score is 25.5.
    EXPECT_DOUBLE_EQ(story.Score, 20 + 6 * (1 - 3.0 / 36));
}

TEST(Top, ItemsOutsideTheWindowOrRepeatedAreDroppedAndUndatedOnesAreNow)
{
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::vector<std::string> titles;
        std::vector<double> scores;
    };
    // At exactly 36 hours the recency part is 0 and the outlet's 10 points remain. With a repeated
    // link the first item stays: the title is BBC's and the score uses its age of 1 hour, not
    // NPR's newer time. A future item is held at now; otherwise 5 hours ahead would give more than
    // 16. The two scores of 16 are then ordered by title.
    const std::vector<Case> cases{
        {"empty input", {}, {}, {}},
        {"37 hours old with a 36-hour window", {item("BBC", "Old storm story", "https://b.test/1", kNow - 37h)}, {}, {}},
        {"dated two centuries back", {item("BBC", "Ancient story", "https://b.test/1", kNow - hours(24 * 365 * 200))}, {}, {}},
        {"36 hours old is still in", {item("BBC", "Edge story", "https://b.test/1", kNow - 36h)}, {"Edge story"}, {10}},
        {"the same link from two feeds",
         {item("BBC", "Storm hits coastal towns overnight", "https://wire.test/1", kNow - 1h),
          item("NPR", "Coastal towns hit by overnight storm", "https://wire.test/1", kNow)},
         {"Storm hits coastal towns overnight"},
         {10 + 6 * (1 - 1.0 / 36)}},
        {"undated and future items count as now",
         {item("BBC", "Undated item", "https://b.test/1", feeds::kZeroTime),
          item("DW", "Future item", "https://d.test/1", kNow + 5h)},
         {"Future item", "Undated item"},
         {16, 16}},
    };
    for (const auto &c : cases) {
        const auto stories = Top(c.items, {"BBC", "DW"}, kNow, kWindow, 50);
        std::vector<std::string> titles;
        std::vector<double> scores;
        for (const auto &s : stories) {
            titles.push_back(s.Title);
            scores.push_back(s.Score);
            EXPECT_LE(s.Published, kNow) << c.what;
        }
        EXPECT_EQ(titles, c.titles) << c.what;
        // Stops here on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(scores.size(), c.scores.size()) << c.what;
        for (std::size_t i = 0; i < scores.size(); ++i)
            EXPECT_DOUBLE_EQ(scores[i], c.scores[i]) << c.what;
    }
    // The replaced time also shows in the story itself: Published is now and not the zero time.
    const auto undated = Top({item("BBC", "Undated item", "https://b.test/1", feeds::kZeroTime)}, {}, kNow, kWindow, 5);
    ASSERT_EQ(undated.size(), 1u);
    EXPECT_EQ(undated[0].Published, kNow);
}

TEST(Top, ClusteringIsTransitiveAndTheLeadFollowsSourcePriority)
{
    // First and third share only two title words; the second links them.
    const std::vector<Item> items{
        item("CBC", "Volcano eruption forces island evacuation", "https://c.test/1", kNow - 2h),
        item("DW", "Island evacuation after volcano eruption grounds flights", "https://d.test/1", kNow - 1h),
        item("BBC", "Eruption grounds flights across region", "https://b.test/1", kNow - 4h,
             "Flights grounded across the region"),
        item("CBC", "Volcano eruption island evacuation update", "https://c.test/2", kNow),
        item("NPR", "Unrelated election result", "https://n.test/1", kNow),
    };
    // DW's title shares volcano, eruption, island and evacuation with the first item and eruption,
    // grounds and flights with the BBC one, so it joins them into one story. DW stands twice in
    // the order to show which position counts.
    const auto stories = Top(items, {"BBC", "DW", "CBC", "DW"}, kNow, kWindow, 50);
    ASSERT_EQ(stories.size(), 2u);
    const Story &volcano = stories[0];
    // BBC is first; DW's last position (3) puts it after CBC.
    EXPECT_EQ(volcano.Source, "BBC");
    EXPECT_EQ(volcano.Title, "Eruption grounds flights across region");
    // Four items but three outlets: the two from CBC give one ref between them.
    ASSERT_EQ(volcano.Refs.size(), 3u);
    EXPECT_EQ(volcano.Refs[0].Source, "BBC");
    EXPECT_EQ(volcano.Refs[1].Source, "CBC");
    // Within one outlet the newest item gives the link.
    EXPECT_EQ(volcano.Refs[1].Link, "https://c.test/2");
    EXPECT_EQ(volcano.Refs[2].Source, "DW");
    EXPECT_EQ(volcano.Published, kNow);
    // Three outlets give 30 points, and the CBC update, published now, adds the full 6.
    EXPECT_DOUBLE_EQ(volcano.Score, 36);
    EXPECT_EQ(stories[1].Title, "Unrelated election result");
}

TEST(Top, AnOutletMissingFromTheOrderCountsAsFirst)
{
    // Both items are equally old and DW has position 1, so the unlisted outlet can lead here just
    // by ranking ahead of it.
    const auto stories = Top({item("DW", "Storm hits coastal towns overnight", "https://d.test/1", kNow),
                              item("Local Paper", "Coastal towns hit by overnight storm", "https://l.test/1", kNow)},
                             {"BBC", "DW"}, kNow, kWindow, 50);
    ASSERT_EQ(stories.size(), 1u);
    EXPECT_EQ(stories[0].Source, "Local Paper");
}

// refs is the number of outlets carrying the story: the first ref is the story's own source, the
// rest are made-up others. With 1 it is a single-outlet story, the kind that can be penalised.
Story story(std::string title, std::string source, double score, std::size_t refs)
{
    Story s;
    s.Title = std::move(title);
    s.Source = source;
    s.Score = score;
    s.Refs.push_back({source, "https://" + s.Title + ".test/"});
    for (std::size_t i = 1; i < refs; ++i)
        s.Refs.push_back({"Other" + std::to_string(i), "https://other.test/" + std::to_string(i)});
    return s;
}

// Titles are enough to check an order, and a failure prints them readably.
std::vector<std::string> titlesOf(const std::vector<Story> &stories)
{
    std::vector<std::string> titles;
    for (const auto &s : stories)
        titles.push_back(s.Title);
    return titles;
}

TEST(PickDiverse, OneOutletCannotFillThePage)
{
    struct Case {
        const char *what;
        std::vector<Story> sorted;
        std::size_t n;
        std::vector<std::string> expected;
    };
    // In the first case 14 is picked before 15.9, so the penalty after one BBC pick has to exceed
    // 1.9; 15.9 and 15.8 then follow in their old order. In the third, 21 goes second although BBC
    // was just picked, as two outlets carry it, while the single-outlet 16 falls behind 14. An n
    // above the number of stories returns them all, reordered.
    const std::vector<Case> cases{
        {"16, 15.9, 15.8 of one outlet and 14 of two",
         {story("16", "BBC", 16, 1), story("15.9", "BBC", 15.9, 1), story("15.8", "BBC", 15.8, 1),
          story("14", "DW", 14, 2)},
         10,
         {"16", "14", "15.9", "15.8"}},
        {"n cuts the picks", {story("16", "BBC", 16, 1), story("15.9", "BBC", 15.9, 1), story("14", "DW", 14, 2)}, 2,
         {"16", "14"}},
        {"a story of several outlets is not penalised, but counts for its outlet",
         {story("30", "BBC", 30, 3), story("21", "BBC", 21, 2), story("16", "BBC", 16, 1), story("14", "DW", 14, 1)},
         10,
         {"30", "21", "14", "16"}},
        {"equal effective scores: the earlier one",
         {story("a", "BBC", 16, 1), story("b", "DW", 13.5, 1), story("c", "CBC", 13.5, 1)},
         10,
         {"a", "b", "c"}},
        {"nothing to pick", {}, 5, {}},
        {"n of zero", {story("a", "BBC", 16, 1)}, 0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titlesOf(PickDiverse(c.sorted, c.n)), c.expected) << c.what;
}

TEST(Top, PicksFromTheScoredStories)
{
    // Three BBC stories 0, 0.6 and 1.2 hours old, and one of DW a little older.
    const std::vector<Item> items{
        item("BBC", "Alpha dam collapse floods valley", "https://b.test/1", kNow),
        item("BBC", "Bravo rocket launch reaches orbit", "https://b.test/2", kNow - 36min),
        item("BBC", "Charlie museum reopens doors", "https://b.test/3", kNow - 72min),
        item("DW", "Delta harbour strike ends", "https://d.test/1", kNow - 6h),
    };
    // The scores are 16, 15.9 and 15.8 for BBC and 10 + 6 * 30/36 = 15 for DW. By score alone
    // Delta would come last; in second place it shows that Top() applies the diversity rule to its
    // result.
    EXPECT_EQ(titlesOf(Top(items, {"BBC", "DW"}, kNow, kWindow, 50)),
              (std::vector<std::string>{"Alpha dam collapse floods valley", "Delta harbour strike ends",
                                        "Bravo rocket launch reaches orbit", "Charlie museum reopens doors"}));
}

TEST(Top, EqualScoresAreOrderedByTitleBytes)
{
    // The three items are equally old and from different outlets, so each scores 16 and no penalty
    // applies; just the title can decide. The two words they share, "harbour" and "reopens", do
    // not join them into one story.
    const auto stories = Top({item("BBC", "Zulu harbour reopens", "https://b.test/1"),
                              item("DW", "Alpha harbour reopens", "https://d.test/1"),
                              item("CBC", "Mike harbour reopens", "https://c.test/1")},
                             {}, kNow, kWindow, 50);
    EXPECT_EQ(titlesOf(stories), (std::vector<std::string>{"Alpha harbour reopens", "Mike harbour reopens", "Zulu harbour reopens"}));
}

}  // namespace
}  // namespace newsleaf::rank
