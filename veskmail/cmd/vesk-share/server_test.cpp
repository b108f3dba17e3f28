/*
 * Runs a real Server on a free port of the local machine and talks to it over HTTP, with a
 * temporary folder standing in for the framebuffer and the backups. The fixture starts the server
 * on its own thread, shortens its times and supplies a clock that the tests move by hand. Events
 * go to a locked list that a test can wait on. The stream tests add a Capture, whose passes they
 * trigger themselves, and either decode the packets or refuse to read them. A test must call
 * start() before it uses client_ or server_.
 */
#include "veskmail/cmd/vesk-share/capture.h"
#include "veskmail/cmd/vesk-share/server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vesk::share {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server's threads write here while the test reads, so both sides take the lock, and all()
// hands out a copy.
class Lines : public base::LineSink {
public:
    bool writeLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        return true;
    }
    void close() override {}
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Searches all lines so far on each round, so an event that came before the call is found too.
    // The whole line must match, not a part of it.
    bool waitFor(const std::string &line, std::chrono::milliseconds timeout = 5000ms) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const auto l = all();
            if (std::find(l.begin(), l.end(), line) != l.end()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

const Geometry kSmall{100, 64};  // 4 × 2 tiles, the last column 4 pixels wide

// Writes a new file and renames it over the path. Whoever has the old file open keeps seeing the
// old content, as when the framebuffer is replaced; pokePixel() and writeNoise() change the
// existing file instead.
void writeFrame(const std::string &path, uint8_t fill) {
    const std::string tmp = path + ".new";
    std::ofstream(tmp, std::ios::binary) << std::string(kSmall.frameBytes(), char(fill));
    fs::rename(tmp, path);
}

void pokePixel(const std::string &path, int x, int y, uint16_t v) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Two bytes per pixel, row after row: pixel (99, 63) is at (99 + 100 * 63) * 2 = 12798, the
    // last two bytes of the 12800-byte frame. The low byte goes first.
    f.seekp(std::streamoff((x + kSmall.width * y) * 2));
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    f.write(b, 2);
}

// Position, size and payload length of one packet; the payload itself isn't kept.
struct Decoded {
    int x, y, w, h;
    size_t length;
};

// The server holds a reference to events_ and reads now_ through its clock, so both are declared
// before server_ and destroyed after it.
class ServerTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vesk-share-server-XXXXXX";
        dir_ = mkdtemp(tmpl);
        shm_ = dir_ + "/swtfb";
        writeFrame(shm_, 0xFF);
    }
    void TearDown() override {
        // stop() has to come before join(), which would otherwise wait for serve() forever. The
        // thread may be missing if bind() failed. The folder goes last, when nothing is served
        // from it any more.
        if (server_) server_->stop();
        if (serving_.joinable()) serving_.join();
        fs::remove_all(dir_);
    }

    // An empty backups argument means a folder in the temporary directory, which doesn't exist
    // unless the test creates it. "-" turns the backup routes off.
    void start(const std::string &pin, std::string backups = "") {
        Options o;
        o.port = 0;
        o.pin = pin;
        o.geometry = kSmall;
        o.shm = shm_;
        o.backups = backups.empty() ? dir_ + "/backups" : backups;
        if (backups == "-") o.backups.clear();
        StreamTimes t;
        // Short enough that a test sees a keep-alive, or the end of a stalled stream, within a
        // fraction of a second.
        t.keepAlive = 300ms;
        t.writeDeadline = 300ms;
        t.loginPause = 0ms;
        // The PIN guard reads the time from now_, so a test gets past a waiting time by moving it,
        // without sleeping.
        server_ = std::make_unique<Server>(o, events_, t, [this] { return now_; });
        // Binding happens on this thread, so the chosen port is known before the client is made.
        const auto port = server_->bind();
        ASSERT_TRUE(port) << port.error().message();
        port_ = *port;
        serving_ = std::thread([this] { server_->serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(5, 0);
    }

    httplib::Headers withCookie() { return {{"Cookie", "vkshare=" + token_}}; }

    void logIn(const std::string &pin) {
        auto r = client_->Post("/login", "pin=" + pin, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->get_header_value("Location"), "/");
        const std::string cookie = r->get_header_value("Set-Cookie");
        // "vkshare=" takes the first 8 characters, and the token is the 32 after it.
        token_ = cookie.substr(8, 32);
    }

    std::string dir_, shm_;
    Lines events_;
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(1000s);
    std::unique_ptr<Server> server_;
    std::thread serving_;
    int port_ = 0;
    std::unique_ptr<httplib::Client> client_;
    std::string token_;
};

TEST_F(ServerTest, PinFlowFromWrongThroughWaitToAccess) {
    start("4821");
    // The clock stands still here. The fifth wrong PIN is still answered as wrong, but from then
    // on even the correct one is sent to the waiting page.
    const struct {
        std::string pin, location;
    } attempts[] = {
        {"1", "/?wrong=1"}, {"2", "/?wrong=1"}, {"3", "/?wrong=1"}, {"4", "/?wrong=1"}, {"5", "/?wrong=1"},
        {"4821", "/?wait=1"}, {"6", "/?wait=1"},
    };
    for (const auto &a : attempts) {
        auto r = client_->Post("/login", "pin=" + a.pin, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 303);
        EXPECT_EQ(r->get_header_value("Location"), a.location) << a.pin;
        EXPECT_FALSE(r->has_header("Set-Cookie"));
    }
    // One second is enough to end the first wait. The pluses around the PIN decode to spaces,
    // which the server trims.
    now_ += 1s;
    logIn("+4821+");
    EXPECT_EQ(token_.size(), 32u);
    auto page = client_->Get("/", withCookie());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("width=\"100\" height=\"64\""), std::string::npos);
    EXPECT_NE(page->body.find("/restore"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    auto shot = client_->Get("/shot.png", {{"Cookie", "vkshare=" + std::string(32, '0')}});
    EXPECT_EQ(shot->status, 403);
}

TEST_F(ServerTest, EveryRouteWithoutAccess) {
    start("4821");
    // Addresses that a script or image loads answer 403, while pages send the browser to the PIN
    // form. The client doesn't follow redirects by default, so the 303 itself is seen.
    const struct {
        const char *method, *path;
        int status;
        std::string body, location;
    } cases[] = {
        {"GET", "/patches", 403, "PIN needed\n", ""},
        {"GET", "/shot.png", 403, "PIN needed\n", ""},
        {"GET", "/backup", 303, "", "/"},
        {"POST", "/restore", 303, "", "/"},
        {"GET", "/login", 303, "", "/"},
        {"GET", "/nothing", 404, "404 page not found\n", ""},
        {"GET", "/?pin=", 200, "", ""},
        {"GET", "/?pin=%204821%20", 303, "", "/"},
        {"GET", "/?pin=1", 303, "", "/?wrong=1"},
    };
    for (const auto &c : cases) {
        auto r = std::string(c.method) == "GET" ? client_->Get(c.path) : client_->Post(c.path, "", "text/plain");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        // An empty body in the table means it isn't compared. Location is compared in each row, so
        // the rows without one expect no redirect.
        if (!c.body.empty()) EXPECT_EQ(r->body, c.body) << c.path;
        EXPECT_EQ(r->get_header_value("Location"), c.location) << c.path;
    }
    // When several marks are given, "wrong" wins over "locked". The apostrophe is expected in its
    // escaped form.
    const struct {
        const char *query, *message;
    } messages[] = {
        {"/?wrong=1&locked=1", "That PIN isn&#39;t right. Check the tablet."},
        {"/?wait=1", "Too many wrong PINs. Wait a minute, then try again."},
        {"/?locked=1", "Too many wrong PINs. On the tablet, stop sharing and start again for a new PIN."},
    };
    for (const auto &m : messages) {
        auto r = client_->Get(m.query);
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find(m.message), std::string::npos) << m.query;
        EXPECT_NE(r->body.find("Type the PIN shown on the tablet."), std::string::npos);
    }
}

TEST_F(ServerTest, WithoutPinEverythingIsOpenAndWithoutBackupsThereAreNoBackupRoutes) {
    start("", "-");
    auto page = client_->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("/backup"), std::string::npos);
    EXPECT_NE(page->body.find("Vellora screen"), std::string::npos);
    // 404 and not a redirect: without a backup folder the route doesn't exist.
    EXPECT_EQ(client_->Get("/backup")->status, 404);
    EXPECT_EQ(client_->Get("/restore")->body, "404 page not found\n");
    EXPECT_EQ(client_->Post("/login", "pin=1", "application/x-www-form-urlencoded")->get_header_value("Location"), "/");
}

TEST_F(ServerTest, TheThirtiethWrongLocksAndSaysSo) {
    start("4821");
    // 61 seconds outlast each waiting time, so all thirty attempts are really checked. After that
    // the right PIN doesn't help either, and the clock has no more say.
    for (int i = 1; i <= 30; ++i) {
        client_->Get("/?pin=0000");
        now_ += 61s;
    }
    auto r = client_->Get("/?pin=4821");
    EXPECT_EQ(r->get_header_value("Location"), "/?locked=1");
    EXPECT_TRUE(events_.waitFor(
        R"({"error":"Too many wrong PINs were tried. Stop sharing and start again for a new PIN."})"));
}

TEST_F(ServerTest, BackupDownloadWithTypesRangesAndDates) {
    const std::string backups = dir_ + "/backups";
    fs::create_directories(backups);
    start("");
    EXPECT_EQ(client_->Get("/backup")->body, "No backup yet. On the tablet: Settings › Storage & backup › Back up now.");
    std::ofstream(backups + "/old.tar.gz") << "gzip";
    // A quote, a backslash or a line break would damage the Content-Disposition header, so the
    // download must be offered as plain "new.vlb".
    std::ofstream(backups + "/n\"e\\w\r\n.vlb") << "0123456789";
    // The first entry sets the access time, the second the modification time. The times are set by
    // hand because the newest file is the one served, and the date header must be predictable.
    const timespec older[2] = {{1000, 0}, {1000, 0}}, newer[2] = {{784111777, 0}, {784111777, 0}};
    utimensat(AT_FDCWD, (backups + "/old.tar.gz").c_str(), older, 0);
    utimensat(AT_FDCWD, (backups + "/n\"e\\w\r\n.vlb").c_str(), newer, 0);
    auto whole = client_->Get("/backup");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "0123456789");
    EXPECT_EQ(whole->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(whole->get_header_value("Content-Disposition"), "attachment; filename=\"new.vlb\"");
    EXPECT_EQ(whole->get_header_value("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(whole->get_header_value("Cache-Control"), "no-store");
    // From offset 4 of ten bytes, six are left.
    auto part = client_->Get("/backup", {{"Range", "bytes=4-"}});
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");
    // The same second counts as unchanged; one second earlier means the browser's copy is older
    // than the file.
    EXPECT_EQ(client_->Get("/backup", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}})->status, 304);
    EXPECT_EQ(client_->Get("/backup", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:36 GMT"}})->status, 200);
    // Only the .tar.gz file is left now, so the other content type shows.
    fs::remove(backups + "/n\"e\\w\r\n.vlb");
    EXPECT_EQ(client_->Get("/backup")->get_header_value("Content-Type"), "application/gzip");
}

TEST_F(ServerTest, UploadsFollowTheOriginRuleAndAreAnnouncedOnce) {
    start("");
    // The name and type claim a picture, yet the upload is accepted, because it is the content
    // that decides. Further down, "x.vlb" with other content is refused.
    const httplib::MultipartFormDataItems form = {{"file", "VELLORA-BACKUP-1\nbody", "photo.jpg", "image/jpeg"}};
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    const struct {
        std::string origin;
        int status;
    } cases[] = {{"", 200}, {"null", 200}, {"http://" + host, 200}, {"http://evil.example", 403}};
    for (const auto &c : cases) {
        httplib::Headers h;
        if (!c.origin.empty()) h.emplace("Origin", c.origin);
        auto r = client_->Post("/restore", h, form);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.origin;
        if (c.status == 403) EXPECT_NE(r->body.find("Refused: the upload didn&#39;t come from this page."), std::string::npos);
    }
    auto bad = client_->Post("/restore", httplib::MultipartFormDataItems{{"file", "not a backup", "x.vlb", ""}});
    EXPECT_EQ(bad->status, 400);
    EXPECT_NE(bad->body.find("Couldn&#39;t take the backup: that isn&#39;t an Vellora backup"), std::string::npos);
    // A body that isn't multipart carries no file part, which must give a message and not an empty
    // backup.
    auto none = client_->Post("/restore", "pin=1", "application/x-www-form-urlencoded");
    EXPECT_NE(none->body.find("no file was sent"), std::string::npos);
    int uploaded = 0;
    for (const auto &l : events_.all()) uploaded += l.rfind("{\"uploaded\":\"Vellora backup ", 0) == 0;
    // Three of the four origins are accepted. The refused origin, the bad content and the missing
    // file must add no event.
    EXPECT_EQ(uploaded, 3);
}

// Reads /patches into decoded packets until stop says so.
struct StreamClient {
    // Guards packets and buffer, which the reading thread fills while the test looks through them.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Decoded> packets;
    std::string buffer;
    std::atomic<bool> stop{false};
    std::thread thread;

    void start(int port) {
        thread = std::thread([this, port] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(5, 0);
            c.Get("/patches", [this](const char *data, size_t n) {
                std::lock_guard lock(mutex);
                buffer.append(data, n);
                // Network chunks don't follow packet borders, so bytes collect until a packet is
                // complete. Its 13-byte header holds x, y, width and height in two bytes each, one
                // byte not used here, and a four-byte payload length, high byte first. With a
                // length of 6, 19 bytes must be there.
                while (buffer.size() >= 13) {
                    // char may be signed; without the step through uint8_t, 0xFF would turn into a
                    // huge size_t.
                    const auto u = [&](size_t i) { return size_t(uint8_t(buffer[i])); };
                    const size_t length = u(9) << 24 | u(10) << 16 | u(11) << 8 | u(12);
                    if (buffer.size() < 13 + length) break;
                    packets.push_back({int(u(0) << 8 | u(1)), int(u(2) << 8 | u(3)), int(u(4) << 8 | u(5)),
                                       int(u(6) << 8 | u(7)), length});
                    buffer.erase(0, 13 + length);
                }
                arrived.notify_all();
                // False cancels the request, but only when data arrives.
                return !stop;
            });
        });
    }
    // Waits for the next packet matching want.
    bool waitFor(size_t &seen, const std::function<bool(const Decoded &)> &want) {
        std::unique_lock lock(mutex);
        // seen belongs to the caller and ends up just past the match, so the next search can't
        // find the same packet again. Packets that don't match are passed over for good.
        return arrived.wait_for(lock, 5s, [&] {
            for (; seen < packets.size(); ++seen)
                if (want(packets[seen])) return ++seen, true;
            return false;
        });
    }
    // The thread notices stop at the next packet, which a keep-alive brings within about 300 ms
    // even if the screen is still.
    void finish() {
        stop = true;
        thread.join();
    }
};

TEST_F(ServerTest, StreamSendsWholeFrameThenChangedTilesKeepAlivesAndTheNewFramebuffer) {
    start("");
    Capture capture(shm_, server_->viewers(), {1ms, 1ms, 1ms});
    ASSERT_TRUE(capture.start());
    capture.pass();  // tick 0: the file check
    StreamClient stream;
    stream.start(port_);
    // The viewer must have joined before the screen changes, so that the change reaches it as a
    // tile.
    ASSERT_TRUE(events_.waitFor(R"({"viewers":1})"));
    size_t seen = 0;
    const auto is = [](int x, int y, int w, int h) {
        return [=](const Decoded &d) { return d.x == x && d.y == y && d.w == w && d.h == h && d.length > 0; };
    };
    ASSERT_TRUE(stream.waitFor(seen, is(0, 0, 100, 64))) << "the first whole frame";
    // The last pixel is in the tile that starts at 96, 32. Only 100 - 96 = 4 columns remain there,
    // hence the narrow tile.
    pokePixel(shm_, 99, 63, 0);
    capture.pass();
    ASSERT_TRUE(stream.waitFor(seen, is(96, 32, 4, 32))) << "the 4-pixel corner tile";
    ASSERT_TRUE(stream.waitFor(seen, [](const Decoded &d) { return d.length == 0 && d.w == 0; })) << "keep-alive";
    // The path now names a different file, which the capture only notices when it checks the file
    // again. Ticks 0 and 1 are done, so 19 more passes reach tick 20.
    writeFrame(shm_, 0x00);
    for (int i = 0; i < 19; ++i) capture.pass();  // the next file check is on the 20th pass
    ASSERT_TRUE(stream.waitFor(seen, is(0, 0, 100, 64))) << "the renamed-in framebuffer";
    stream.finish();
    EXPECT_TRUE(events_.waitFor(R"({"viewers":0})"));
    auto shot = client_->Get("/shot.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->get_header_value("Content-Type"), "image/png");
    // A PNG file starts with the byte 0x89, followed by these three letters.
    EXPECT_EQ(shot->body.substr(1, 3), "PNG");
    EXPECT_EQ(shot->get_header_value("Content-Disposition").rfind("attachment; filename=\"Vellora-", 0), 0u);
}

// Noise changes the whole picture and compresses badly, so the packets stay large. Each seed gives
// a different but repeatable frame. Opening for both reading and writing keeps the file from being
// truncated or replaced.
void writeNoise(const std::string &path, unsigned seed) {
    std::string frame(kSmall.frameBytes(), '\0');
    for (char &c : frame) c = char((seed = seed * 1103515245 + 12345) >> 16);
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << frame;
}

TEST_F(ServerTest, AReaderThatStallsIsClosedAfterTheWriteDeadline) {
    start("");
    Capture capture(shm_, server_->viewers(), {1ms, 1ms, 1ms});
    ASSERT_TRUE(capture.start());
    // A bare socket, because an HTTP client would read the answer. After the request nothing is
    // read from it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 2048;
    // Set before connecting. The small receive buffer fills quickly, after which data piles up on
    // the server's side until its write blocks and the 300 ms deadline runs out.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    const std::string request = "GET /patches HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    ASSERT_TRUE(events_.waitFor(R"({"viewers":1})"));
    // Changes of the whole screen until the stream gives up on the reader.
    bool closed = false;
    // At most 399 rounds of about 20 ms, so roughly 8 seconds before the test gives up.
    for (unsigned i = 1; i < 400 && !closed; ++i) {
        writeNoise(shm_, i);
        capture.pass();
        closed = events_.waitFor(R"({"viewers":0})", 20ms);
    }
    EXPECT_TRUE(closed);
    close(fd);
}

// SetUp has written a framebuffer file, but no Capture runs to read it, so the viewers have no
// picture to give.
TEST_F(ServerTest, ShotBeforeTheFirstFrame) {
    start("");
    auto r = client_->Get("/shot.png");
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "No picture yet\n");
}

}  // namespace
}  // namespace vesk::share
