// Refreshing against the loopback news site: the brief written and kept,
// staleness at start, bodies fetched two at a time from the first reference
// that gives one, failures counted in the status, and opening a story while
// its text is on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "newsleaf/app/app_fixture.h"

namespace newsleaf::app {
namespace {

using namespace testing;

class RefreshTest : public AppFixture {};

TEST_F(RefreshTest, WritesTheBriefAndFetchesBodiesTwoAtATime)
{
    // The delay makes the fetches overlap, so that the peak of two at once can be seen.
    site.setStoryDelay(150ms);
    start(config());
    settle();
    const Snapshot s = app->snapshot();
    // Three feeds with three stories each.
    ASSERT_EQ(s.stories.size(), 9u);
    EXPECT_EQ(site.fetched().size(), 9u);
    EXPECT_EQ(site.mostAtOnce(), 2);
    EXPECT_EQ(s.status, "");
    EXPECT_FALSE(s.loading);
    // Exact equality works because the time comes from the test's clock.
    EXPECT_EQ(s.updated, clock.now());
    for (const auto &story : s.stories) {
        EXPECT_FALSE(story.Body.empty()) << story.Title;
        // Each first reference loads here, so the text comes from the story's main source.
        EXPECT_EQ(story.BodySource, story.Source) << story.Title;
    }
    // The file must hold the texts as well, which only the save after the fetches can put there.
    const auto stored = decodeBrief(briefText());
    ASSERT_TRUE(stored) << briefText();
    EXPECT_EQ(stored->Stories.size(), 9u);
    for (const auto &story : stored->Stories)
        EXPECT_FALSE(story.Body.empty()) << story.Title;
    EXPECT_NE(briefText().find(R"("Updated":"2026-12-17T10:00:00+01:00")"), std::string::npos);

    // Still ranked at the next refresh: kept, not fetched again.
    app->Refresh(context);
    settle();
    EXPECT_EQ(site.fetched().size(), 9u);
    for (const auto &story : app->snapshot().stories)
        EXPECT_FALSE(story.Body.empty()) << story.Title;
}

TEST_F(RefreshTest, CancellingEndsTheFetchesInFlight)
{
    // Held pages never answer by themselves, so the tasks can end in time only through the cancel.
    site.holdStories();
    start(config());
    ASSERT_TRUE(site.waitForHeldStory(30s));
    context.cancel();
    // Well inside the client's own 25 s limit, which would end them otherwise.
    EXPECT_TRUE(app->WaitForTasks(15s));
    // Released only after the wait, so that the release cannot be what ended the tasks.
    site.releaseStories();
    // No fetch starts once cancelled: only the two that were running got there.
    EXPECT_LE(site.fetched().size(), 2u);
}

TEST_F(RefreshTest, AtMostTheStoriesAskedFor)
{
    // Asking for 0 gives 50 stories, not none. The two feeds offer 60 items together, so both
    // limits really cut.
    const struct {
        int stories;
        std::size_t kept;
    } cases[] = {{0, 50}, {7, 7}};
    site.setItems("A", 30);
    site.setItems("B", 30);
    for (const auto &c : cases) {
        // The brief stored by the case before would still be fresh, and the next start would show
        // it without refreshing.
        std::filesystem::remove_all(dir.file("data"));
        Config cfg = config({"A", "B"});
        cfg.Stories = c.stories;
        start(cfg);
        settle();
        EXPECT_EQ(app->snapshot().stories.size(), c.kept) << c.stories;
        app.reset();
    }
}

TEST_F(RefreshTest, StalenessAtStart)
{
    // The ages of 20 and 31 minutes lie on either side of the staleness limit. A brief without
    // stories is refreshed however new it is.
    const struct {
        const char *name;
        std::optional<std::chrono::minutes> age;  // of the stored brief; none: no file
        bool withStories;
        bool refreshes;
    } cases[] = {
        {"no brief", std::nullopt, false, true},
        {"20 minutes old", 20min, true, false},
        {"31 minutes old", 31min, true, true},
        {"fresh but empty", 1min, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("data"));
        if (c.age) {
            Brief brief{clock.now() - *c.age, {}};
            if (c.withStories) {
                Story story;
                story.Title = "Kept";
                story.Refs = {{"A", "https://a.test/kept"}};
                brief.Stories.push_back(story);
            }
            ASSERT_TRUE(replaceFile(dir.file("data"), "brief.json", *encodeBrief(brief, nullptr)));
        }
        // The site's count runs on across the cases, so each one compares against its own starting
        // value.
        const int before = site.feedRequests();
        start(config());
        settle();
        // One refresh asks each of the three configured feeds once.
        EXPECT_EQ(site.feedRequests() - before, c.refreshes ? 3 : 0);
        if (!c.refreshes) {
            ASSERT_EQ(app->snapshot().stories.size(), 1u);
            EXPECT_EQ(app->snapshot().stories[0].Title, "Kept");
        }
        app.reset();
    }
}

TEST_F(RefreshTest, FailingSources)
{
    // Every feed gives three stories, so six working feeds out of eight make 18. The last case
    // shows the nine stored by an earlier start with all three feeds working.
    const struct {
        const char *name;
        int sources, failing;
        bool storedBrief;
        std::string status;
        std::size_t stories;
    } cases[] = {
        {"two of eight", 8, 2, false, "2 of 8 feeds unreachable", 18},
        {"all, nothing stored", 3, 3, false, "No connection — check Wi-Fi", 0},
        {"all, brief stored", 3, 3, true, "Offline — showing saved brief", 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("data"));
        std::vector<std::string> names;
        for (int i = 0; i < c.sources; ++i)
            names.push_back(std::string(1, char('A' + i)));
        // Failures set by an earlier case last in the site, so they are lifted before this case
        // sets its own.
        for (const auto &name : names)
            site.failFeed(name, false);
        std::string stored;
        if (c.storedBrief) {
            start(config(names));
            settle();
            stored = briefText();
            app.reset();
            // An hour on, the stored brief is stale, so the second start does try the feeds and
            // finds them failing.
            clock.set(clock.now() + 1h);
        }
        for (int i = 0; i < c.failing; ++i)
            site.failFeed(names[std::size_t(i)]);
        start(config(names));
        settle();
        const Snapshot s = app->snapshot();
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.stories.size(), c.stories);
        if (c.storedBrief) {
            // The failed refresh must not rewrite the file, not even with a new time.
            EXPECT_EQ(briefText(), stored);
        }
        if (c.stories == 0) {
            // Without items nothing is saved, so no empty brief appears on disk.
            EXPECT_FALSE(vesk::testing::fileExists(dir.file("data/brief.json")));
        }
        app.reset();
    }
}

TEST_F(RefreshTest, RefreshIsIgnoredWhileOneRuns)
{
    start(config());
    settle();
    const int before = site.feedRequests();
    // Slow feeds keep the refresh running while the tap and the second call arrive.
    site.setFeedDelay(500ms);
    app->Refresh(context);
    ASSERT_TRUE(app->snapshot().loading);
    // Tries both ways in, the button on the list and the direct call.
    tap(app->snapshot().lay.Refresh);
    app->Refresh(context);
    settle();
    // Three requests are one round of the three feeds; a second refresh let through would make
    // six.
    EXPECT_EQ(site.feedRequests() - before, 3);
    EXPECT_FALSE(app->snapshot().loading);
}

TEST_F(RefreshTest, TheSecondReferenceGivesTheText)
{
    // One event reported by A and B; A's page is gone.
    for (const char *name : {"A", "B"})
        site.setFeed(name, std::string("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item><title>Volcano "
                                       "erupts near the capital city</title><link>") +
                               site.storyUrl(name, 0) + "</link><description>Ash falls.</description></item>"
                               "</channel></rss>");
    // With the first reference failing, fetchBody moves on to B.
    site.failStory("/story/A/0.html");
    start(config({"A", "B"}));
    settle();
    const Snapshot s = app->snapshot();
    ASSERT_EQ(s.stories.size(), 1u);
    ASSERT_EQ(s.stories[0].Refs.size(), 2u);
    EXPECT_EQ(s.stories[0].Refs[0].Source, "A");
    EXPECT_EQ(s.stories[0].BodySource, "B");
    EXPECT_FALSE(s.stories[0].Body.empty());

    tap(s.lay.Rows.at(0));
    const std::string text = flat(app->snapshot().docText);
    // The byline names B, which gave the text, and A moves to the line of other outlets.
    EXPECT_NE(text.find("B  ·  "), std::string::npos) << text;
    EXPECT_NE(text.find("Also reported by A."), std::string::npos) << text;
}

TEST_F(RefreshTest, OtherOutletsLine)
{
    // Only the outlet that gave the text is left out; the others keep their order, and a repeated
    // A is named twice.
    const struct {
        std::vector<std::string> refs;
        std::string source;
        std::string line;
    } cases[] = {
        {{"A", "B", "A"}, "B", "Also reported by A, A."},
        {{"A"}, "A", ""},
        {{"A", "B", "C"}, "A", "Also reported by B, C."},
    };
    for (const auto &c : cases) {
        Story story;
        for (const auto &ref : c.refs)
            story.Refs.push_back({ref, "https://x.test/" + ref});
        EXPECT_EQ(othersLine(story, c.source), c.line);
    }
}

TEST_F(RefreshTest, OpeningAStoryWhileItsTextIsOnTheWay)
{
    site.setItems("A", 1);
    // Long enough to open the story after the brief is drawn but before its text arrives.
    site.setStoryDelay(1500ms);
    start(config({"A"}));
    // Waits for the stories alone, since settling would also wait for the text.
    ASSERT_TRUE(eventually([&] { return !app->snapshot().stories.empty(); }, 30000));
    tap(app->snapshot().lay.Rows.at(0));
    Snapshot s = app->snapshot();
    ASSERT_EQ(s.screen, Snapshot::Screen::Article);
    // Until the text arrives, the article shows the feed's summary with the loading note.
    EXPECT_NE(flat(s.docText).find("Loading the full article..."), std::string::npos) << s.docText;
    EXPECT_NE(flat(s.docText).find("Summary of A event 0."), std::string::npos) << s.docText;
    // The fetch rebuilds the open document when it ends, with no further tap.
    settle();
    s = app->snapshot();
    EXPECT_EQ(s.docPage, 0);
    EXPECT_EQ(flat(s.docText).find("Loading the full article..."), std::string::npos) << s.docText;
    EXPECT_NE(flat(s.docText).find("Paragraph 3 of"), std::string::npos) << s.docText;
    // Fetched once, by the refresh; the open found it in flight.
    EXPECT_EQ(site.fetched().size(), 1u);
}

TEST_F(RefreshTest, AFailedFetchShowsTheFailureUntilOpenedAgain)
{
    site.setItems("A", 1);
    site.failStory("/story/A/0.html");
    start(config({"A"}));
    settle();
    // The refresh itself has already tried the page once and recorded the failure.
    EXPECT_EQ(app->snapshot().failed.size(), 1u);
    tap(app->snapshot().lay.Rows.at(0));
    // Opening again is the retry: the fetch starts over and fails again.
    const std::string opened = flat(app->snapshot().docText);
    EXPECT_NE(opened.find("Loading the full article..."), std::string::npos) << opened;
    settle();
    const std::string failed = flat(app->snapshot().docText);
    EXPECT_NE(failed.find("The full text could not be loaded"), std::string::npos) << failed;
    // One request came from the refresh and one from opening the story.
    EXPECT_EQ(site.fetched().size(), 2u);
}

}  // namespace
}  // namespace newsleaf::app
