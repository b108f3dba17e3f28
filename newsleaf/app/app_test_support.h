/*
 * Test doubles for a NewsApp: their setters and getters go through a mutex or an atomic, so a test
 * can steer and inspect them while other threads call in. NewsSite answers three routes: a feed
 * lists links built by storyUrl, the story route serves those links, and its pages can point at
 * the picture route. The handlers look up delays, failures and contents while a request is being
 * served, so a setter also works on a site already in use. They sleep outside the lock, which lets
 * requests overlap and be counted.
 */
#pragma once
// For the application's tests: a display that keeps what it is shown, a
// clock the test moves, and a loopback news site whose feeds and story pages
// can be slowed down, made to fail and watched for fetches running at once.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "newsleaf/app/news_app.h"
#include "newsleaf/ui/layout.h"
#include "testing/test_support.h"
#include "veskmail/http/testkit/local_server.h"

namespace newsleaf::app::testing {

using namespace std::chrono_literals;

// Counts presents and deep refreshes apart, but keeps the pixels and size of the last picture
// only. The counters are never reset, so a test compares values taken before and after a step.
class RecordingDisplay : public Display {
public:
    void DeepRefresh() override
    {
        std::lock_guard lock(mu_);
        deep_ += 1;
    }
    void Present(const Picture &picture) override
    {
        std::lock_guard lock(mu_);
        presents_ += 1;
        // Assigning copies the bytes, so last() stays valid after the caller's picture is gone.
        last_.assign(picture.rgba.begin(), picture.rgba.end());
        width_ = picture.width;
        height_ = picture.height;
    }
    int deepRefreshes()
    {
        std::lock_guard lock(mu_);
        return deep_;
    }
    int presents()
    {
        std::lock_guard lock(mu_);
        return presents_;
    }
    // Width and height are 0 and 0 until the first Present.
    std::pair<int, int> lastSize()
    {
        std::lock_guard lock(mu_);
        return {width_, height_};
    }
    std::vector<std::uint8_t> last()
    {
        // The copy is made under the lock, so a Present on another thread cannot change it
        // halfway.
        std::lock_guard lock(mu_);
        return last_;
    }

private:
    std::mutex mu_;
    int deep_ = 0, presents_ = 0, width_ = 0, height_ = 0;
    std::vector<std::uint8_t> last_;
};

class FakeClock {
public:
    // Starts at 09:00 UTC, which is 10:00 in the Berlin zone the fixture configures.
    FakeClock() : now_(std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + 9h) {}
    Time now() const
    {
        std::lock_guard lock(mu_);
        return now_;
    }
    void set(Time at)
    {
        std::lock_guard lock(mu_);
        now_ = at;
    }
    std::function<Time()> function()
    {
        // Captures this, so the clock has to outlive the configuration and the application that
        // hold the function.
        return [this] { return now(); };
    }

private:
    // Mutable because the const now() has to lock it.
    mutable std::mutex mu_;
    Time now_;
};

// A story page with enough text to count as an article.
inline std::string storyPage(const std::string &headline)
{
    std::string page = "<html><body><article><h1>" + headline + "</h1>";
    // Eight paragraphs, each carrying the headline, so the texts of two stories differ as well as
    // their titles.
    for (int i = 0; i < 8; ++i)
        page += fmt::format("<p>Paragraph {} of {}, long enough to be read as the text of the article itself.</p>", i,
                            headline);
    return page + "</article></body></html>";
}

// Feeds at /feed/<source>.xml with stories at /story/<source>/<n>.html.
class NewsSite {
public:
    // The handlers registered here capture this and read the members at request time.
    NewsSite() : server_(vesk::http::testing::httpServer())
    {
        server_->routes().Get(R"(/feed/(\w+)\.xml)", [this](const httplib::Request &request, httplib::Response &response) {
            const std::string source = request.matches[1];
            std::string items;
            int count = 0;
            std::chrono::milliseconds delay{};
            {
                std::lock_guard lock(mu_);
                // Counted before the delay, so feedRequests() rises on arrival and failed requests
                // count too.
                feedRequests_ += 1;
                delay = feedDelay_;
            }
            // Sleeping without the lock keeps other requests and the setters going.
            std::this_thread::sleep_for(delay);
            {
                std::lock_guard lock(mu_);
                // Looked up after the delay, so failFeed still affects a request that is already
                // waiting. Failure wins over a feed given by setFeed, and that wins over the
                // generated one.
                if (failingFeeds_.count(source)) {
                    response.status = 500;
                    return;
                }
                if (const auto own = feeds_.find(source); own != feeds_.end()) {
                    response.set_content(own->second, "application/rss+xml");
                    return;
                }
                // Three items unless setItems gave a number; a given 0 is kept and yields a
                // channel without items.
                count = feedItems_.count(source) ? feedItems_[source] : 3;
            }
            // The items carry no publication date.
            for (int n = 0; n < count; ++n)
                items += fmt::format("<item><title>{}</title><link>{}</link>"
                                     "<description>Summary of {} event {}.</description></item>",
                                     words(source, n), storyUrl(source, n), source, n);
            response.set_content("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + items + "</channel></rss>",
                                 "application/rss+xml");
        });
        server_->routes().Get(R"(/story/(\w+)/(\d+)\.html)", [this](const httplib::Request &request,
                                                                    httplib::Response &response) {
            // The path alone, such as /story/A/0.html, is what failStory takes and fetched()
            // returns.
            const std::string path = request.path;
            std::chrono::milliseconds delay{};
            bool fail = false;
            {
                // One lock covers all of this, so whether the story fails is settled on arrival:
                // failStory called during the delay affects the next fetch, not this one.
                std::lock_guard lock(mu_);
                fetched_.push_back(path);
                running_ += 1;
                // The peak only rises: with three requests overlapping it becomes 3 and stays 3
                // after they finish.
                mostAtOnce_ = std::max(mostAtOnce_, running_);
                delay = storyDelay_;
                fail = failingStories_.count(path) > 0;
            }
            std::this_thread::sleep_for(delay);
            // A held story still counts as running, because running_ goes down only after the gate
            // lets it through.
            if (holdStories_)
                server_->gate.hold();
            {
                std::lock_guard lock(mu_);
                running_ -= 1;
            }
            if (fail) {
                response.status = 404;
                return;
            }
            // The path is part of the headline, so a test can tell from the text which story it
            // has.
            std::string page = storyPage("Story at " + path);
            if (pictures_)
                page.insert(page.find("<h1>"), "<figure><img src=\"" + url("/pics" + path + ".jpg") +
                                                   "\"><figcaption>Picture</figcaption></figure>");
            response.set_content(page, "text/html");
        });
        // All picture addresses get the same bytes; only the addresses differ between stories.
        server_->routes().Get(R"(/pics/.*)", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard lock(mu_);
            response.set_content(picture_, "image/jpeg");
        });
    }

    // Titles with words of their own, so no two stories are taken for one.
    static std::string words(const std::string &source, int n)
    {
        // Story 0 of source A is "alphaA hotelA delta0". The word table repeats after 16 stories,
        // but the number at the end still tells 0 from 16.
        static const char *const w[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                        "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
        return fmt::format("{}{} {}{} {}{}", w[n % 16], source, w[(n + 7) % 16], source, w[(n + 3) % 16], n);
    }

    std::string url(const std::string &path) const { return server_->url("http", path); }
    std::string storyUrl(const std::string &source, int n) const
    {
        return url(fmt::format("/story/{}/{}.html", source, n));
    }
    // The name doubles as the feed's path, so it must consist of word characters to match the feed
    // route.
    feeds::Source source(const std::string &name) const { return {name, url("/feed/" + name + ".xml")}; }

    void failFeed(const std::string &source, bool fail = true)
    {
        std::lock_guard lock(mu_);
        if (fail)
            failingFeeds_.insert(source);
        else
            failingFeeds_.erase(source);
    }
    // Takes the path without scheme and host; passing false makes the story succeed again.
    void failStory(const std::string &path, bool fail = true)
    {
        std::lock_guard lock(mu_);
        if (fail)
            failingStories_.insert(path);
        else
            failingStories_.erase(path);
    }
    // Has no effect on a source with a feed from setFeed, which the handler looks up first.
    void setItems(const std::string &source, int count)
    {
        std::lock_guard lock(mu_);
        feedItems_[source] = count;
    }
    // Story pages wait until released (at the latest when the site stops).
    void holdStories() { holdStories_ = true; }
    bool waitForHeldStory(std::chrono::milliseconds timeout) { return server_->gate.waitForHeld(timeout); }
    // Opens the gate but leaves holdStories_ set, so later stories still go by way of the gate.
    void releaseStories() { server_->gate.open(); }

    // Every story page leads with a picture of its own address.
    void withPictures()
    {
        imgcache::Image image{480, 320, {}};
        // The casts wrap at 256, so the colour ramps start again within the 480 by 320 picture.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.rgb.insert(image.rgb.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)});
        std::lock_guard lock(mu_);
        // Stored before the flag is raised, so a page that names a picture never comes ahead of
        // its bytes.
        picture_ = *imgcache::encodeJpeg(image, 85);
        pictures_ = true;
    }
    // A feed of the test's own in place of the made-up one.
    void setFeed(const std::string &source, const std::string &xml)
    {
        std::lock_guard lock(mu_);
        feeds_[source] = xml;
    }
    void setFeedDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mu_);
        feedDelay_ = delay;
    }
    int feedRequests()
    {
        std::lock_guard lock(mu_);
        return feedRequests_;
    }
    void setStoryDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mu_);
        storyDelay_ = delay;
    }
    // In order of arrival, with failed and repeated fetches included.
    std::vector<std::string> fetched()
    {
        std::lock_guard lock(mu_);
        return fetched_;
    }
    int mostAtOnce()
    {
        std::lock_guard lock(mu_);
        return mostAtOnce_;
    }
    httplib::Server &routes() { return server_->routes(); }

private:
    std::mutex mu_;
    std::set<std::string> failingFeeds_, failingStories_;
    std::map<std::string, int> feedItems_;
    std::map<std::string, std::string> feeds_;
    std::chrono::milliseconds storyDelay_{0}, feedDelay_{0};
    int feedRequests_ = 0;
    // Atomic, as the story handler reads this flag and the next without taking mu_.
    std::atomic<bool> pictures_{false};
    std::atomic<bool> holdStories_{false};
    std::string picture_;
    // Last: stopped before the state its handlers use goes away.
    std::unique_ptr<vesk::http::testing::LocalServer> server_;
    std::vector<std::string> fetched_;
    int running_ = 0, mostAtOnce_ = 0;
};

// Polls until done holds; false when it still does not after the limit.
inline bool eventually(const std::function<bool()> &done, int limitMs = 30000)
{
    // Only the sleeps are counted, so a slow done() stretches the limit. The default allows 3000
    // polls.
    for (int waited = 0; waited < limitMs && !done(); waited += 10)
        std::this_thread::sleep_for(10ms);
    // Asks once more to catch a change during the last sleep. After a success done() has therefore
    // run twice and must bear repeating.
    return done();
}

// The centre of a rectangle, where a tap surely hits it.
inline std::pair<int, int> centre(const ui::Rect &rect) { return {(rect.X0 + rect.X1) / 2, (rect.Y0 + rect.Y1) / 2}; }

}  // namespace newsleaf::app::testing
