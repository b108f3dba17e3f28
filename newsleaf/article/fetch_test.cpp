// Story pages from a loopback server: the request's headers, redirects giving
// the base of relative pictures, refused statuses, short pages and pages cut
// at the size limit.
#include <gtest/gtest.h>

#include <mutex>

#include "newsleaf/article/article.h"
#include "veskmail/http/testkit/local_server.h"

namespace newsleaf::article {
namespace {

using vesk::base::Context;
using vesk::http::testing::httpServer;

// Gives one picture block plus one block per paragraph. A paragraph with a one-digit number has 67
// bytes, above the 40-byte minimum, so story(10) carries about 670 bytes of text and story(3)
// about 201, which is too little for Fetch.
std::string story(std::size_t paragraphs)
{
    std::string body = "<html><body><div><figure><img src=pics/lead.jpg><figcaption>Lead</figcaption></figure>";
    for (std::size_t i = 0; i < paragraphs; ++i)
        body += "<p>Paragraph " + std::to_string(i) + " of the story, long enough to count as text on the page.</p>";
    return body + "</div></body></html>";
}

// GoogleTest builds a new fixture for each test, so the server and the recorded headers start
// fresh every time.
class FetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &routes = server->routes();
        routes.Get("/news/story.html", [this](const httplib::Request &request, httplib::Response &response) {
            // The handler runs on a server thread while the test body reads the headers, hence the
            // lock on both sides.
            const std::lock_guard guard(lock);
            seen = request.headers;
            response.set_content(story(10), "text/html");
        });
        routes.Get("/moved", [](const httplib::Request &, httplib::Response &response) {
            response.set_redirect("/news/story.html");
        });
        routes.Get("/short", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(story(3), "text/html");
        });
        // Sends a full story with the 410, so a failure here can come from the status and not from
        // missing text.
        routes.Get("/gone", [](const httplib::Request &, httplib::Response &response) {
            response.status = 410;
            response.set_content(story(10), "text/html");
        });
        // Redirects into /news/, so that the picture's address reveals which request supplied the
        // base.
        routes.Get("/big", [](const httplib::Request &, httplib::Response &response) {
            response.set_redirect("/news/huge.html");
        });
        routes.Get("/news/huge.html", [](const httplib::Request &, httplib::Response &response) {
            // The story's close lies beyond the limit, followed by more text.
            std::string body = story(20);
            // Removes the closing tags so that the padding and the extra paragraph land inside the
            // same div as the story.
            body.resize(body.size() - std::string("</div></body></html>").size());
            // The padding alone is as long as the limit, so the z paragraph lies beyond the cut
            // however long the story is.
            body += std::string(kMaxPageBytes, ' ') + "<p>" + std::string(300, 'z') + "</p></div></body></html>";
            response.set_content(body, "text/html");
        });
    }

    std::unique_ptr<vesk::http::testing::LocalServer> server = httpServer();
    vesk::http::Client client;
    Context context;
    std::mutex lock;
    // Headers of the last request for /news/story.html; guarded by lock.
    httplib::Headers seen;
};

TEST_F(FetchTest, SendsHeadersAndResolvesPicturesAgainstThePage)
{
    const auto blocks = Fetch(context, client, server->url("http", "/news/story.html"), "TestAgent/2");
    ASSERT_TRUE(blocks) << blocks.error().message();
    // One picture and ten paragraphs.
    ASSERT_EQ(blocks->size(), 11u);
    EXPECT_EQ(blocks->front().Image, server->url("http", "/news/pics/lead.jpg"));
    EXPECT_EQ(blocks->front().Text, "Lead");
    const std::lock_guard guard(lock);
    // A missing header turns into a readable value in the failure message instead of a
    // dereferenced end iterator. The lookup ignores case, as httplib::Headers does.
    const auto header = [&](const char *name) {
        auto it = seen.find(name);
        return it == seen.end() ? std::string("(missing)") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "TestAgent/2");
    EXPECT_EQ(header("Accept"), "text/html,application/xhtml+xml");
    EXPECT_EQ(header("Accept-Language"), "en");
}

// Resolved against /moved, the picture would be /pics/lead.jpg; the /news/ in the result comes
// from the redirect's target.
TEST_F(FetchTest, RedirectedPageUsesItsFinalAddressAsBase)
{
    const auto blocks = Fetch(context, client, server->url("http", "/moved"), "TestAgent/2");
    ASSERT_TRUE(blocks) << blocks.error().message();
    EXPECT_EQ(blocks->front().Image, server->url("http", "/news/pics/lead.jpg"));
}

// The first two fail on their status, the second because no route matches. The third arrives with
// status 200 and is refused for its short text.
TEST_F(FetchTest, FailuresAsSentences)
{
    const struct {
        const char *path;
        const char *message;
    } cases[] = {
        {"/gone", "HTTP 410"},
        {"/nothing-here", "HTTP 404"},
        {"/short", "no readable article text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto blocks = Fetch(context, client, server->url("http", c.path), "TestAgent/2");
        ASSERT_FALSE(blocks);
        EXPECT_EQ(blocks.error().message(), c.message);
    }
}

// The body is cut while streaming, so the base must come from the redirected request.
TEST_F(FetchTest, PageCutAtSixMebibytesStillGivesItsStory)
{
    const auto blocks = Fetch(context, client, server->url("http", "/big"), "TestAgent/2");
    ASSERT_TRUE(blocks) << blocks.error().message();
    // One picture and twenty paragraphs; the text after the cut adds no block.
    EXPECT_EQ(blocks->size(), 21u);
    EXPECT_EQ(blocks->back().Text.find("zzz"), std::string::npos);
    EXPECT_EQ(blocks->front().Image, server->url("http", "/news/pics/lead.jpg"));
}

}  // namespace
}  // namespace newsleaf::article
