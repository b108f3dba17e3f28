// Web pictures fetched from a loopback server into a picture cache, under a
// test policy that lets loopback through (the engine's own refuses it).

#include "veskmail/pictures/pictures.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/http/testkit/local_server.h"
#include "veskmail/pictures/image.h"
#include "veskmail/pictures/test_pictures.h"

namespace vesk::pictures {
namespace {

using namespace std::chrono_literals;
using testing::gif;
using testing::solid;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;

mode_t modeOf(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string png(int w, int h) { return *encodePng(solid(w, h, {200, 100, 50, 255})); }
std::string jpeg(int w, int h) { return *encodeJpeg(solid(w, h, {200, 100, 50, 255}), 90); }
// A PNG grown to size by bytes after its end, which readers ignore.
std::string pngOfSize(std::size_t size) {
    std::string bytes = png(8, 8);
    bytes.resize(size, '\0');
    return bytes;
}

// A PNG whose header claims another size; only the header is read before
// the size is judged.
std::string withSize(std::string bytes, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = char(width >> (24 - 8 * i));
        bytes[20 + i] = char(height >> (24 - 8 * i));
    }
    return bytes;
}

TEST(PublicAddrTest, OnlyThePublicInternet) {
    struct Case {
        const char *address;
        bool isPublic;
    } cases[] = {
        {"93.184.216.34", true},  {"2606:2800:220:1::1", true}, {"172.32.0.1", true},  {"100.128.0.1", true},
        {"192.168.1.10", false},  {"10.1.2.3", false},          {"172.16.5.4", false}, {"172.31.255.255", false},
        {"100.64.0.1", false},    {"100.127.255.254", false},   {"127.0.0.1", false},  {"127.8.9.10", false},
        {"169.254.1.1", false},   {"224.0.0.1", false},         {"239.1.1.1", false},  {"0.0.0.0", false},
        {"::1", false},           {"::", false},                {"fe80::1", false},    {"fc00::1", false},
        {"fd12:3456::1", false},  {"ff02::1", false},           {"ff01::1", false},    {"::ffff:10.0.0.1", false},
        {"::ffff:93.184.216.34", true},
    };
    for (const auto &c : cases) {
        const auto ip = netaddr::parseIp(c.address);
        ASSERT_TRUE(ip) << c.address;
        EXPECT_EQ(publicAddr(*ip), c.isPublic) << c.address;
        const auto checked = publicOnly(*ip);
        EXPECT_EQ(bool(checked), c.isPublic) << c.address;
        if (!checked) {
            EXPECT_EQ(checked.error().message(), "web picture: " + ip->text() + " is not a public address");
        }
    }
}

TEST(WebNameTest, TwentyHexCharactersOfTheUrlAsWritten) {
    EXPECT_EQ(webName("https://example.com/a.png"), webName("https://example.com/a.png"));
    EXPECT_NE(webName("https://example.com/a.png"), webName("https://example.com/a.png?"));
    // SHA-1 of "abc" is a9993e364706816aba3e25717850c26c9cd0d89d.
    EXPECT_EQ(webName("abc"), "a9993e364706816aba3e");
}

class FetchTest : public ::testing::Test {
protected:
    FetchTest() : folder(dir.file("1.files/web")) {
        setClientSettings({2s, [](const netaddr::IpAddress &) { return base::Result<void>(); }});
        // The folder, as a message's first fetch makes it.
        fetchWebImages(base::Context(), folder, {}, {});
        server->routes().Get(R"(/p/(.+))", [this](const httplib::Request &request, httplib::Response &response) {
            ++hits;
            const std::string name = request.matches[1];
            if (name == "silent") {
                server->gate.hold();
                return;
            }
            if (name == "moved") {
                response.status = 302;
                response.set_header("Location", server->url("http", "/p/png960"));
                return;
            }
            if (name == "to-ftp") {
                response.status = 302;
                response.set_header("Location", "ftp://127.0.0.1/png960");
                return;
            }
            auto it = bodies.find(name);
            if (it == bodies.end()) {
                response.status = 404;
                response.set_content("no such picture here, but a long enough page", "text/plain");
                return;
            }
            EXPECT_EQ(request.get_header_value("User-Agent"), "Mozilla/5.0 (Linux; reMarkable) Vellora Mail");
            EXPECT_EQ(request.get_header_value("Accept"), "image/png,image/jpeg,image/gif;q=0.9,*/*;q=0.5");
            response.set_content(it->second, "image/whatever");
        });
    }
    ~FetchTest() override {
        server->gate.open();
        setClientSettings({});
    }

    std::string url(const std::string &name) const { return server->url("http", "/p/" + name); }
    std::string base(const std::string &name) const { return folder + "/" + webName(url(name)); }
    // The files of the cache, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    vesk::testing::TempDir dir;
    std::string folder;
    std::map<std::string, std::string> bodies = {
        {"png960", png(960, 20)},        {"jpeg960", jpeg(960, 20)},       {"png961", png(961, 20)},
        {"jpeg1920", jpeg(1920, 100)},   {"gif", gif(20, 10)},             {"wide-gif", gif(1200, 12)},
        {"1x1", png(1, 1)},              {"3x3", png(3, 3)},               {"4x4", png(4, 4)},
        {"39-bytes", pngOfSize(39)},     {"4mib", pngOfSize(kMaxBodyBytes)}, {"4mib+1", pngOfSize(kMaxBodyBytes + 1)},
        {"webp", std::string("RIFF\x40\0\0\0WEBPVP8 ", 16) + std::string(64, 'x')},
        {"too-many-pixels", withSize(png(8, 8), 8000, 5300)},
        {"broken-jpeg", std::string("\xFF\xD8\xFF\xC0\0\x11\x08\x07\xD0\x07\xD0\x03", 12) + std::string(100, '\x01')},
    };
    std::unique_ptr<http::testing::LocalServer> server = http::testing::httpServer();
    std::atomic<int> hits{0};
};

TEST_F(FetchTest, EachPictureIsStoredOrMarkedByWhatArrives) {
    enum class Outcome { AsItCame, Recoded, Skip, Nothing };
    struct Case {
        const char *name;
        Outcome outcome;
        const char *extension;
        int width, height;
    } cases[] = {
        {"png960", Outcome::AsItCame, ".png", 960, 20},
        {"jpeg960", Outcome::AsItCame, ".jpg", 960, 20},
        {"4x4", Outcome::AsItCame, ".png", 4, 4},
        {"4mib", Outcome::AsItCame, ".png", 8, 8},
        {"png961", Outcome::Recoded, ".png", 960, 19},
        {"jpeg1920", Outcome::Recoded, ".jpg", 960, 50},
        {"gif", Outcome::Recoded, ".png", 20, 10},
        {"wide-gif", Outcome::Recoded, ".png", 960, 9},
        {"moved", Outcome::AsItCame, ".png", 960, 20},
        {"1x1", Outcome::Skip, "", 0, 0},
        {"3x3", Outcome::Skip, "", 0, 0},
        {"39-bytes", Outcome::Skip, "", 0, 0},
        {"4mib+1", Outcome::Skip, "", 0, 0},
        {"webp", Outcome::Skip, "", 0, 0},
        {"too-many-pixels", Outcome::Skip, "", 0, 0},
        {"broken-jpeg", Outcome::Skip, "", 0, 0},
        {"missing", Outcome::Skip, "", 0, 0},
        // Only http and https are followed: no picture, nothing marked.
        {"to-ftp", Outcome::Nothing, "", 0, 0},
    };
    // A URL no request can be made of.
    EXPECT_FALSE(fetchWebImage(base::Context(), folder, "gopher://127.0.0.1/x.png"));
    EXPECT_TRUE(fileExists(folder + "/" + webName("gopher://127.0.0.1/x.png") + ".skip"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = fetchWebImage(base::Context(), folder, url(c.name));
        const std::string stem = base(c.name);
        switch (c.outcome) {
        case Outcome::AsItCame:
        case Outcome::Recoded: {
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->Path, stem + c.extension);
            EXPECT_EQ(stored->W, c.width);
            EXPECT_EQ(stored->H, c.height);
            EXPECT_EQ(modeOf(stored->Path), 0600u);
            const std::string source = std::string(c.name) == "moved" ? "png960" : c.name;
            EXPECT_EQ(readFile(stored->Path) == bodies[source], c.outcome == Outcome::AsItCame);
            const auto info = imageInfo(stored->Path);
            EXPECT_EQ(info.W, c.width);
            EXPECT_EQ(info.H, c.height);
            EXPECT_FALSE(fileExists(stem + ".skip"));
            break;
        }
        case Outcome::Skip:
            EXPECT_FALSE(stored);
            EXPECT_TRUE(fileExists(stem + ".skip"));
            EXPECT_EQ(readFile(stem + ".skip"), "");
            EXPECT_EQ(modeOf(stem + ".skip"), 0600u);
            break;
        case Outcome::Nothing:
            EXPECT_FALSE(stored);
            EXPECT_FALSE(fileExists(stem + ".skip"));
            break;
        }
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const auto &name : files())
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(FetchTest, TheEnginesPolicyRefusesLoopbackForGood) {
    setClientSettings({});
    EXPECT_FALSE(fetchWebImage(base::Context(), folder, url("png960")));
    EXPECT_TRUE(fileExists(base("png960") + ".skip"));
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(FetchTest, NoAnswerInTimeLeavesTheUrlForTheNextReading) {
    setClientSettings({300ms, [](const netaddr::IpAddress &) { return base::Result<void>(); }});
    EXPECT_FALSE(fetchWebImage(base::Context(), folder, url("silent")));
    EXPECT_EQ(files(), std::vector<std::string>{});

    // Canceled by the reader: the same.
    const base::Context canceled = base::Context().withCancel();
    canceled.cancel();
    EXPECT_FALSE(fetchWebImage(canceled, folder, url("png960")));
    EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(FetchTest, AtMostFortyPicturesOfAMessage) {
    std::vector<std::string> urls;
    for (int i = 0; i < 50; ++i) {
        bodies["n" + std::to_string(i)] = png(10 + i, 10);
        urls.push_back(url("n" + std::to_string(i)));
    }
    std::atomic<int> first{0}, second{0};
    const auto fetched = fetchWebImages(base::Context(), folder, urls, {[&] { ++first; }, [&] { ++second; }});
    EXPECT_EQ(fetched.size(), kMaxPictures);
    EXPECT_EQ(first.load(), 40);
    EXPECT_EQ(second.load(), 40);
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(fetched.count(urls[i]), i < 40 ? 1u : 0u) << i;
    EXPECT_EQ(fetched.at(urls[7]).W, 17);

    // What is cached now, and what is still to fetch.
    const auto lookup = webImageCache(folder, urls);
    EXPECT_EQ(lookup.cached.size(), 40u);
    EXPECT_EQ(lookup.missing, std::vector<std::string>(urls.begin() + 40, urls.end()));
}

TEST_F(FetchTest, ACanceledContextHandsOutNothing) {
    const base::Context canceled = base::Context().withCancel();
    canceled.cancel();
    int calls = 0;
    EXPECT_TRUE(fetchWebImages(canceled, folder, {url("png960"), url("4x4")}, {[&] { ++calls; }}).empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(FetchTest, TwoFetchesOfOnePictureAtOnceBothStoreIt) {
    std::vector<std::string> urls(2, url("jpeg1920"));
    auto first = std::async(std::launch::async, [&] { return fetchWebImage(base::Context(), folder, urls[0]); });
    const auto second = fetchWebImage(base::Context(), folder, urls[1]);
    auto other = first.get();
    ASSERT_TRUE(second);
    ASSERT_TRUE(other);
    EXPECT_EQ(files(), std::vector<std::string>{webName(urls[0]) + ".jpg"});
}

TEST(WebImageCacheTest, MarkersPicturesAndUnreadableFiles) {
    vesk::testing::TempDir dir;
    const std::string folder = dir.file("web");
    const std::vector<std::string> urls = {"https://a.example/skip", "https://a.example/png", "https://a.example/jpg",
                                           "https://a.example/broken", "https://a.example/new"};
    writeFile(folder + "/" + webName(urls[0]) + ".skip", "");
    writeFile(folder + "/" + webName(urls[0]) + ".png", png(5, 5));  // the marker wins
    writeFile(folder + "/" + webName(urls[1]) + ".png", png(7, 6));
    writeFile(folder + "/" + webName(urls[2]) + ".jpg", jpeg(9, 4));
    writeFile(folder + "/" + webName(urls[3]) + ".png", "not a picture");
    writeFile(folder + "/" + webName(urls[4]) + ".png.part", png(7, 6));  // not finished: not there

    const auto lookup = webImageCache(folder, urls);
    EXPECT_EQ(lookup.missing, std::vector<std::string>{urls[4]});
    ASSERT_EQ(lookup.cached.size(), 3u);
    EXPECT_EQ(lookup.cached.at(urls[1]).Path, folder + "/" + webName(urls[1]) + ".png");
    EXPECT_EQ(lookup.cached.at(urls[1]).W, 7);
    EXPECT_EQ(lookup.cached.at(urls[1]).H, 6);
    EXPECT_EQ(lookup.cached.at(urls[2]).W, 9);
    EXPECT_EQ(lookup.cached.at(urls[3]).Path, "");
    EXPECT_EQ(lookup.cached.at(urls[3]).W, 0);
}

}  // namespace
}  // namespace vesk::pictures
