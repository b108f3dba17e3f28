// panelrelay itself on a small panel, inside the sandbox, so the fixed
// framebuffer, socket and picture paths are private to this test.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "panel/swtfb_wire.h"
#include "testing/child_program.h"
#include "bridge/testing/swtfb_test_client.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using swtfb::SwtfbUpdate;
using vesk::testing::ChildProgram;
using vesk::testing::SwtfbTestClient;
using vesk::testing::TempDir;
using vesk::testing::builtProgram;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::sourcePath;
using vesk::testing::writeFile;

// Small enough for quick pictures, with unequal sides so that swapped coordinates show. The
// framebuffer takes 64 * 48 * 2 = 6144 bytes.
constexpr int W = 64, H = 48;
const std::string picturePath = "/tmp/vesk-display-shown.png";
const std::string epaperLogPath = "/tmp/epaper-calls.log";

// Whether the e-paper stand-in, when the test has it, was asked for a
// screen mode (it logs "screenMode <number>").
bool screenModeSet(int number)
{
    if (!std::getenv("VESK_EPAPER_LIB"))
        return true;
    // The newline belongs to the search: without it "screenMode 2" would also match "screenMode
    // 20".
    return readFile(epaperLogPath).find("screenMode " + std::to_string(number) + "\n") != std::string::npos;
}

std::map<std::string, std::string> panelEnv(std::map<std::string, std::string> extra = {})
{
    // emplace leaves an existing key alone, so a value the caller put in extra wins over the
    // default here.
    extra.emplace("SWTFB_WIDTH", std::to_string(W));
    extra.emplace("SWTFB_HEIGHT", std::to_string(H));
    extra.emplace("VESK_DISPLAY_DEBUG", "");
    extra.emplace("VESK_EPAPER_LOG", epaperLogPath);
    return extra;
}

std::unique_ptr<ChildProgram> startRelay(const std::string &scene, std::map<std::string, std::string> extra = {})
{
    // The last list names variables to remove, so a tiles setting in the tester's own environment
    // does not reach the relay. One given in extra must still arrive, which
    // TiledUpdatesFollowTheSetting relies on.
    auto relay = std::make_unique<ChildProgram>(
        std::vector<std::string>{builtProgram("panelrelay"), sourcePath(scene)}, panelEnv(std::move(extra)),
        std::vector<std::string>{"VESK_DISPLAY_TILES"});
    // The relay prints this line after opening its socket and starting the thread, so a test may
    // connect as soon as startRelay returns.
    EXPECT_TRUE(relay->waitForError("[bridge] running — clients connect to /tmp/swtfb.ipc\n", 60s)) << relay->err();
    return relay;
}

// Draws one colour into a rectangle of the shared framebuffer, as a client does.
void drawIntoSharedFramebuffer(const QRect &rect, std::uint16_t value)
{
    // Must run after the relay is up: the relay replaces the file at start, and a descriptor
    // opened earlier would point to the old one.
    const int fd = ::open(swtfb::framebufferPath, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    std::string row;
    for (int x = 0; x < rect.width(); ++x)
        row.append(reinterpret_cast<const char *>(bytes), 2);
    // Rows go at their place in the unpadded file: (10, 5) starts at byte (5 * 64 + 10) * 2 = 660.
    // QRect::bottom is the last row itself, hence <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        ASSERT_EQ(::pwrite(fd, row.data(), row.size(), (y * W + rect.left()) * 2), ssize_t(row.size()));
    ::close(fd);
}

// Waits (bounded) for the debug picture to show colour at a point; the relay
// renames each new picture into place.
bool pictureShows(const QPoint &point, const QColor &colour)
{
    return vesk::testing::waitForFolderChange(
        std::filesystem::path(picturePath).parent_path(),
        [&] {
            // Loaded afresh at each check. A picture that does not exist yet loads as null and
            // simply means waiting on.
            const QImage picture(QString::fromStdString(picturePath));
            return !picture.isNull() && picture.pixelColor(point) == colour;
        },
        10s);
}

std::string ack(int count)
{
    // Each acknowledgement is a single zero byte.
    return std::string(std::size_t(count), '\0');
}

// A connection to the relay's socket that does not wait when the relay's
// listen queue is full; invalid then.
UniqueFd connectWithoutWaiting()
{
    // Non-blocking, so connect fails at once on a full queue. The socket stays non-blocking
    // afterwards, and callers have to poll before they read.
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", swtfb::socketPath);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return {};
    return socket;
}

// CPU time (user and system) a process has used so far.
std::chrono::milliseconds cpuTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself hold spaces or parentheses, so parsing starts
    // after the last one. Skipping ") " makes the first field read number 3, where the index below
    // begins.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14)
            utime = std::stoll(field);
        if (index == 15)
            stime = std::stoll(field);
    }
    // Fields 14 and 15 count clock ticks: at 100 ticks a second, 150 ticks become 1500 ms.
    return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in KiB.
long long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stoll skips the blanks before the number and stops at the unit. A process without this
        // line gives -1.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
}

std::size_t countOf(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    // Continues behind each match, so overlapping occurrences are not counted twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Follows requests through the whole program: files at start, fast ink into the picture, clean
// updates into the scene's properties, and a normal end.
TEST(PanelrelayProgram, ServesThePanelAndWritesTheSceneProperties)
{
    // Leftovers of an earlier run are replaced.
    writeFile(swtfb::framebufferPath, "stale");
    // A plain file at the socket's name would make bind fail unless the relay removes it first.
    writeFile(swtfb::socketPath, "stale");

    auto relay = startRelay("bridge/scene/relay.qml");
    EXPECT_NE(relay->err().find("[bridge] shm ready at /dev/shm/swtfb (6144 bytes, 64x48 RGB565)\n"), std::string::npos);
    EXPECT_EQ(readFile(swtfb::framebufferPath), std::string(W * H * 2, '\xFF'));
    struct stat info {};
    ASSERT_EQ(::stat(swtfb::framebufferPath, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    ASSERT_EQ(::stat(swtfb::socketPath, &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0666u);

    SwtfbTestClient client(swtfb::socketPath);
    ASSERT_TRUE(client.connected());
    drawIntoSharedFramebuffer(QRect(10, 5, 8, 4), 0xF800);
    // The wire order is y, x, width, height, so {5, 10, 8, 4} is the rectangle drawn at (10, 5)
    // above and logged as "10,5 8x4".
    const auto fast = swtfb::encodeUpdate({5, 10, 8, 4, swtfb::FAST, swtfb::wantAck});
    // The 24-byte request arrives in pieces of 10 and 14 bytes; the relay has to put it together
    // before it answers.
    ASSERT_TRUE(client.sendBytes(fast.data(), 10));
    ASSERT_TRUE(client.sendBytes(fast.data() + 10, 14));
    EXPECT_EQ(client.receive(1, 10000), ack(1));
    ASSERT_TRUE(relay->waitForError("[scene] penActive true\n", 20s)) << relay->err();
    ASSERT_TRUE(relay->waitForError("[display] fast  10,5 8x4\n", 20s)) << relay->err();
    // 0xF800 is full red in RGB565. (12, 6) lies inside the drawn rectangle, while (0, 0) lies
    // outside and must still be white.
    EXPECT_TRUE(pictureShows(QPoint(12, 6), QColor(255, 0, 0)));
    EXPECT_TRUE(pictureShows(QPoint(0, 0), QColor(255, 255, 255)));

    // Two requests in one send, each acknowledged once.
    const auto clean = swtfb::encodeUpdate({0, 0, 4, 4, swtfb::CLEAN, swtfb::wantAck});
    // A width of zero is still acknowledged and still counts as an update of its own.
    const auto color = swtfb::encodeUpdate({1, 1, 0, 2, swtfb::COLOR, swtfb::wantAck});
    // Two requests of 24 bytes, back to back.
    unsigned char both[48];
    std::copy(clean.begin(), clean.end(), both);
    std::copy(color.begin(), color.end(), both + 24);
    ASSERT_TRUE(client.sendBytes(both, sizeof both));
    EXPECT_EQ(client.receive(2, 10000), ack(2));
    // Waits 200 ms for a third acknowledgement, which must not come.
    EXPECT_EQ(client.receive(1, 200), "");
    // The second update is awaited first; the line of the first one must then be in the output
    // already.
    ASSERT_TRUE(relay->waitForError("[scene] update 2 waveform 2 fastGen 2 penActive false\n", 20s)) << relay->err();
    EXPECT_NE(relay->err().find("[scene] update 1 waveform 2 fastGen 1 penActive false\n"), std::string::npos);
    EXPECT_EQ(relay->err().find("[display] clean"), std::string::npos);
    EXPECT_TRUE(screenModeSet(2)) << readFile(epaperLogPath);

    // SIGTERM ends it normally, with the client still connected.
    relay->signal(SIGTERM);
    EXPECT_EQ(relay->waitForExit(30s), 0) << relay->err();
    bool closed = false;
    // Reads until the relay's end of the connection closes, or gives up after 5 seconds.
    client.receive(1, 5000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fileExists("/tmp/vesk-display-shown.tmp.png"));
    EXPECT_TRUE(fileExists(swtfb::socketPath));
}

// Uses the other scene, which has a cleanUpdate function; the relay must then call it instead of
// setting the properties the first scene watches.
TEST(PanelrelayProgram, ASceneWithCleanUpdateIsCalledForCleanUpdates)
{
    auto relay = startRelay("bridge/scene/relay-clean.qml");
    EXPECT_NE(relay->err().find("[scene] tiledUpdates true\n"), std::string::npos) << relay->err();
    SwtfbTestClient client(swtfb::socketPath);
    ASSERT_TRUE(client.connected());

    drawIntoSharedFramebuffer(QRect(10, 5, 8, 4), 0xF800);
    // Puts red ink on the overlay first, so that the later check can tell whether the overlay was
    // cleared.
    ASSERT_TRUE(client.sendRequest({5, 10, 8, 4, swtfb::FAST, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 10000), ack(1));
    EXPECT_TRUE(pictureShows(QPoint(12, 6), QColor(255, 0, 0)));

    // The same rectangle turns blue in the file. Red left on the overlay would hide it in the
    // picture.
    drawIntoSharedFramebuffer(QRect(10, 5, 8, 4), 0x001F);
    ASSERT_TRUE(client.sendRequest({5, 10, 8, 4, swtfb::COLOR, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 10000), ack(1));
    // The number is the requested mode, COLOR, passed on to the scene unchanged.
    ASSERT_TRUE(relay->waitForError("[scene] cleanUpdate 10,5 8x4 mode 3\n", 20s)) << relay->err();
    ASSERT_TRUE(relay->waitForError("[display] clean 10,5 8x4\n", 20s)) << relay->err();
    // The overlay was cleared there, so the refreshed tile shows through.
    EXPECT_TRUE(pictureShows(QPoint(12, 6), QColor(0, 0, 255)));
    EXPECT_TRUE(screenModeSet(3)) << readFile(epaperLogPath);

    // SIGINT must lead to the same normal end as SIGTERM in the test before.
    relay->signal(SIGINT);
    EXPECT_EQ(relay->waitForExit(30s), 0) << relay->err();
    EXPECT_NE(relay->err().find("[scene] penActive true\n"), std::string::npos);
    // These lines would show that the relay had set the properties as well as calling the
    // function.
    for (const char *untouched : {"[scene] fastGen", "[scene] waveform", "[scene] seq"})
        EXPECT_EQ(relay->err().find(untouched), std::string::npos) << untouched;
}

TEST(PanelrelayProgram, TiledUpdatesFollowTheSetting)
{
    // Only "0" is shown to switch tiles off; the word "false" leaves them on.
    const struct {
        const char *value;
        const char *line;
    } cases[] = {{"0", "tiledUpdates false"}, {"false", "tiledUpdates true"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        auto relay = startRelay("bridge/scene/relay-clean.qml", {{"VESK_DISPLAY_TILES", c.value}});
        EXPECT_NE(relay->err().find(c.line), std::string::npos) << relay->err();
        relay->signal(SIGTERM);
        // The paths are fixed, so each relay must be gone before the next one starts.
        EXPECT_EQ(relay->waitForExit(30s), 0);
    }
}

// Fills the relay with idle connections until it has no descriptors left, then checks three
// things: it stays quiet, it still serves the client it has, and it accepts new ones once
// descriptors are free.
TEST(PanelrelayProgram, RunningOutOfDescriptorsNeitherSpinsNorLocksClientsOutNorAborts)
{
    // A low descriptor limit stands in for a thousand idle connections.
    ChildProgram relay({"prlimit", "--nofile=160", "--", builtProgram("panelrelay"),
                        sourcePath("bridge/scene/relay.qml")},
                       panelEnv(), {"VESK_DISPLAY_TILES"});
    ASSERT_TRUE(relay.waitForError("[bridge] running — clients connect to /tmp/swtfb.ipc\n", 60s)) << relay.err();
    SwtfbTestClient early(swtfb::socketPath);
    ASSERT_TRUE(early.connected());
    ASSERT_TRUE(early.sendRequest({0, 0, 1, 1, swtfb::CLEAN, swtfb::wantAck}));
    // The acknowledgement proves that this client was accepted, and not just queued, before
    // descriptors run out.
    ASSERT_EQ(early.receive(1, 10000), ack(1));

    // Idle clients, more than the relay can hold, until the listen queue
    // stays full.
    std::vector<UniqueFd> idle;
    bool refused = false;
    // Each round tries 20 connections and ends the loop only if all 20 fail. The pause between
    // rounds gives the relay time to empty its queue, so one full moment is not taken for the end.
    // At most 60 * 20 = 1200 attempts are made.
    for (int round = 0; round < 60 && !refused; ++round) {
        refused = true;
        for (int i = 0; i < 20; ++i) {
            if (UniqueFd socket = connectWithoutWaiting(); socket.valid()) {
                idle.push_back(std::move(socket));
                refused = false;
            }
        }
        // A condition that is never true makes this a plain pause.
        relay.waitFor([] { return false; }, 50ms);
    }
    ASSERT_TRUE(refused) << idle.size() << " idle clients";
    std::fprintf(stderr, "%zu idle clients connected before the listen queue stayed full\n", idle.size());

    // prlimit replaces itself with the relay, so this process id is the relay's own.
    const std::chrono::milliseconds cpuBefore = cpuTime(relay.pid());
    const auto wallBefore = std::chrono::steady_clock::now();
    relay.waitFor([] { return false; }, 2s);
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallBefore);
    const std::chrono::milliseconds cpu = cpuTime(relay.pid()) - cpuBefore;
    std::fprintf(stderr, "relay CPU with descriptors exhausted: %lld ms in %lld ms\n", (long long)cpu.count(),
                 (long long)wall.count());
    // Less than a quarter of the time: over 2000 ms the relay may use just under 500 ms.
    EXPECT_LT(cpu.count() * 4, wall.count()) << "the relay is busy while nothing happens";
    // A relay that retried accept in a loop would log the error again and again.
    EXPECT_LE(countOf(relay.err(), "accept: "), 2u) << relay.err().substr(0, 2000);

    // The client it has is still served: the scene reloads its picture
    // for a clean update, and the window is grabbed after fast ink.
    ASSERT_TRUE(early.sendRequest({0, 0, 4, 4, swtfb::CLEAN, swtfb::wantAck}));
    EXPECT_EQ(early.receive(1, 10000), ack(1));
    // Number 2, because the early client's first clean request was update 1.
    EXPECT_TRUE(relay.waitForError("[scene] update 2 waveform 2", 20s)) << relay.err().substr(0, 2000);
    drawIntoSharedFramebuffer(QRect(0, 0, 4, 4), 0x001F);
    ASSERT_TRUE(early.sendRequest({0, 0, 4, 4, swtfb::FAST, swtfb::wantAck}));
    EXPECT_EQ(early.receive(1, 10000), ack(1));
    EXPECT_TRUE(pictureShows(QPoint(1, 1), QColor(0, 0, 255)));

    // Once descriptors are free again a new client is served.
    idle.clear();
    UniqueFd late;
    // Room in the queue appears only when the relay accepts again; this waits up to 100 * 50 ms =
    // 5 seconds for it.
    for (int i = 0; i < 100 && !late.valid(); ++i) {
        late = connectWithoutWaiting();
        if (!late.valid())
            relay.waitFor([] { return false; }, 50ms);
    }
    ASSERT_TRUE(late.valid());
    const auto request = swtfb::encodeUpdate({0, 0, 1, 1, swtfb::FAST, swtfb::wantAck});
    ASSERT_EQ(::send(late.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    pollfd entry{late.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    // Starts as 1, so the zero checked below must have come from the relay.
    char byte = 1;
    EXPECT_EQ(::recv(late.get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 0);

    relay.signal(SIGTERM);
    EXPECT_EQ(relay.waitForExit(30s), 0) << relay.err().substr(0, 2000);
}

// Sends requests faster than the scene can show them and watches two things: the relay's resident
// memory while the flood lasts, and the time it takes to stop afterwards.
TEST(PanelrelayProgram, AFloodingClientNeitherGrowsTheRelayNorDelaysItsEnd)
{
    // The sanitizer's quarantine keeps freed memory for a while; kept small,
    // resident memory shows what the relay itself holds on to. Its slow
    // stack traces on every allocation would make the relay crawl, and
    // without them the leak check cannot tell the libraries' own leaks from
    // ours; the other tests of the relay keep it.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    // Does not use panelEnv: display debugging is removed here, so that no picture is written for
    // each update of the flood.
    ChildProgram relay({builtProgram("panelrelay"), sourcePath("bridge/scene/relay.qml")},
                       {{"SWTFB_WIDTH", std::to_string(W)},
                        {"SWTFB_HEIGHT", std::to_string(H)},
                        {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=8:fast_unwind_on_malloc=1:detect_leaks=0"}},
                       {"VESK_DISPLAY_TILES", "VESK_DISPLAY_DEBUG"});
    ASSERT_TRUE(relay.waitForError("[bridge] running — clients connect to /tmp/swtfb.ipc\n", 60s)) << relay.err();
    SwtfbTestClient client(swtfb::socketPath);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendRequest({0, 0, 1, 1, swtfb::CLEAN, swtfb::wantAck}));
    ASSERT_EQ(client.receive(1, 10000), ack(1));
    // Lets start-up allocations settle before the baseline is taken.
    relay.waitFor([] { return false; }, 500ms);
    const long long before = residentKiB(relay.pid());

    // Clean one-pixel updates without acknowledgement, as fast as the relay
    // takes them, for a bounded count and time.
    std::string batch;
    // Flags of 0 ask for no acknowledgement, so the flooding side has nothing to read. A batch of
    // 1000 is 24,000 bytes.
    const auto one = swtfb::encodeUpdate({0, 0, 1, 1, swtfb::CLEAN, 0});
    for (int i = 0; i < 1000; ++i)
        batch.append(reinterpret_cast<const char *>(one.data()), one.size());
    const UniqueFd flood = connectWithoutWaiting();
    ASSERT_TRUE(flood.valid());
    long long sentBytes = 0, peak = before;
    const auto start = std::chrono::steady_clock::now();
    auto nextSample = start;
    // Stops after a million requests, which is 24,000,000 bytes, or after 8 seconds, whichever
    // comes first.
    while (sentBytes < 1'000'000LL * 24 && std::chrono::steady_clock::now() - start < 8s) {
        pollfd entry{flood.get(), POLLOUT, 0};
        // Waits at most 100 ms for room, so the time limit and the memory samples go on even when
        // the relay stops reading.
        if (::poll(&entry, 1, 100) == 1) {
            const ssize_t sent = ::send(flood.get(), batch.data(), batch.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ASSERT_TRUE(sent > 0 || errno == EAGAIN);
            // A send refused with EAGAIN returns -1, which must not lower the count.
            sentBytes += std::max<ssize_t>(sent, 0);
        }
        // The scene logs every update; its output is taken as it comes.
        relay.waitFor([] { return false; }, 1ms);
        if (std::chrono::steady_clock::now() >= nextSample) {
            // Memory can rise and fall between samples, so the highest value is kept, taken about
            // every 100 ms.
            peak = std::max(peak, residentKiB(relay.pid()));
            nextSample += 100ms;
        }
    }
    // The last sample has to come before the signal; once the process has ended there is nothing
    // to read.
    peak = std::max(peak, residentKiB(relay.pid()));
    const auto stopAsked = std::chrono::steady_clock::now();
    relay.signal(SIGTERM);
    const std::optional<int> status = relay.waitForExit(60s);
    const auto stopTook =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAsked);
    std::fprintf(stderr, "flood: %lld requests, resident %lld -> peak %lld KiB, stopped in %lld ms\n",
                 sentBytes / 24, before, peak, (long long)stopTook.count());
    EXPECT_EQ(status, 0);
    // Both values are in KiB, so the allowed growth is 32 MiB.
    EXPECT_LT(peak - before, 32 * 1024) << "the update queue grows with the flood";
    // Updates still waiting must not all be worked through before the relay ends.
    EXPECT_LT(stopTook, 3s);
}

// Covers starts that cannot succeed. Size errors and scene errors share status 2, so the message
// tells them apart.
TEST(PanelrelayProgram, AMissingPanelSizeOrABadSceneEndsWithStatusTwo)
{
    TempDir dir;
    // The property has no value, which is a syntax error in QML.
    writeFile(dir.file("broken.qml"), "import QtQuick\nItem { nonsense: }\n");
    const struct {
        const char *label;
        std::map<std::string, std::string> env;
        // Removed from the environment, so that a size set for the tester's own shell does not
        // fill the gap.
        std::vector<std::string> unset;
        std::string scene;
        std::string message;
    } cases[] = {
        {"no width", {{"SWTFB_HEIGHT", "48"}}, {"SWTFB_WIDTH"}, sourcePath("bridge/scene/relay.qml"),
         "panelrelay: SWTFB_WIDTH is unset/invalid — set SWTFB_WIDTH and SWTFB_HEIGHT to the panel size in pixels "
         "(e.g. 954 and 1696 for the reMarkable Paper Pro Move)\n"},
        {"zero height", {{"SWTFB_WIDTH", "64"}, {"SWTFB_HEIGHT", "0"}}, {}, sourcePath("bridge/scene/relay.qml"),
         "panelrelay: SWTFB_HEIGHT is unset/invalid"},
        {"width not a number", {{"SWTFB_WIDTH", "wide"}, {"SWTFB_HEIGHT", "48"}}, {},
         sourcePath("bridge/scene/relay.qml"), "panelrelay: SWTFB_WIDTH is unset/invalid"},
        {"framebuffer too large", {{"SWTFB_WIDTH", "100000"}, {"SWTFB_HEIGHT", "100000"}}, {},
         sourcePath("bridge/scene/relay.qml"),
         "panelrelay: a panel of 100000x100000 pixels is too large to make its framebuffer — set SWTFB_WIDTH"},
        {"broken scene", panelEnv(), {}, dir.file("broken.qml"), "[bridge] QML error: "},
        {"missing scene", panelEnv(), {}, dir.file("missing.qml"), "[bridge] QML error: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ChildProgram relay({builtProgram("panelrelay"), c.scene}, c.env, c.unset);
        EXPECT_EQ(relay.waitForExit(60s), 2);
        // Looks for a part of the output only, so most cases need just the start of their message.
        // The 100000x100000 case would need 20,000,000,000 bytes.
        EXPECT_NE(relay.err().find(c.message), std::string::npos) << relay.err();
    }
}

}  // namespace
