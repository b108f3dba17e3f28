// panelrelay itself on a small panel, inside the sandbox, so the fixed
// framebuffer, socket and picture paths are private to this test.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int W = 64, H = 48;
const std::string picturePath = "/tmp/vesk-display-shown.png";
const std::string epaperLogPath = "/tmp/epaper-calls.log";

// Whether the e-paper stand-in, when the test has it, was asked for a
// screen mode (it logs "screenMode <number>").
bool screenModeSet(int number)
{
    if (!std::getenv("VESK_EPAPER_LIB"))
        return true;
    return readFile(epaperLogPath).find("screenMode " + std::to_string(number) + "\n") != std::string::npos;
}

std::map<std::string, std::string> panelEnv(std::map<std::string, std::string> extra = {})
{
    extra.emplace("SWTFB_WIDTH", std::to_string(W));
    extra.emplace("SWTFB_HEIGHT", std::to_string(H));
    extra.emplace("VESK_DISPLAY_DEBUG", "");
    extra.emplace("VESK_EPAPER_LOG", epaperLogPath);
    return extra;
}

std::unique_ptr<ChildProgram> startRelay(const std::string &scene, std::map<std::string, std::string> extra = {})
{
    auto relay = std::make_unique<ChildProgram>(
        std::vector<std::string>{builtProgram("panelrelay"), sourcePath(scene)}, panelEnv(std::move(extra)),
        std::vector<std::string>{"VESK_DISPLAY_TILES"});
    EXPECT_TRUE(relay->waitForError("[bridge] running — clients connect to /tmp/swtfb.ipc\n", 60s)) << relay->err();
    return relay;
}

// Draws one colour into a rectangle of the shared framebuffer, as a client does.
void drawIntoSharedFramebuffer(const QRect &rect, std::uint16_t value)
{
    const int fd = ::open(swtfb::framebufferPath, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    std::string row;
    for (int x = 0; x < rect.width(); ++x)
        row.append(reinterpret_cast<const char *>(bytes), 2);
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
            const QImage picture(QString::fromStdString(picturePath));
            return !picture.isNull() && picture.pixelColor(point) == colour;
        },
        10s);
}

std::string ack(int count)
{
    return std::string(std::size_t(count), '\0');
}

TEST(PanelrelayProgram, ServesThePanelAndWritesTheSceneProperties)
{
    // Leftovers of an earlier run are replaced.
    writeFile(swtfb::framebufferPath, "stale");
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
    const auto fast = swtfb::encodeUpdate({5, 10, 8, 4, swtfb::FAST, swtfb::wantAck});
    ASSERT_TRUE(client.sendBytes(fast.data(), 10));
    ASSERT_TRUE(client.sendBytes(fast.data() + 10, 14));
    EXPECT_EQ(client.receive(1, 10000), ack(1));
    ASSERT_TRUE(relay->waitForError("[scene] penActive true\n", 20s)) << relay->err();
    ASSERT_TRUE(relay->waitForError("[display] fast  10,5 8x4\n", 20s)) << relay->err();
    EXPECT_TRUE(pictureShows(QPoint(12, 6), QColor(255, 0, 0)));
    EXPECT_TRUE(pictureShows(QPoint(0, 0), QColor(255, 255, 255)));

    // Two requests in one send, each acknowledged once.
    const auto clean = swtfb::encodeUpdate({0, 0, 4, 4, swtfb::CLEAN, swtfb::wantAck});
    const auto color = swtfb::encodeUpdate({1, 1, 0, 2, swtfb::COLOR, swtfb::wantAck});
    unsigned char both[48];
    std::copy(clean.begin(), clean.end(), both);
    std::copy(color.begin(), color.end(), both + 24);
    ASSERT_TRUE(client.sendBytes(both, sizeof both));
    EXPECT_EQ(client.receive(2, 10000), ack(2));
    EXPECT_EQ(client.receive(1, 200), "");
    ASSERT_TRUE(relay->waitForError("[scene] update 2 waveform 2 fastGen 2 penActive false\n", 20s)) << relay->err();
    EXPECT_NE(relay->err().find("[scene] update 1 waveform 2 fastGen 1 penActive false\n"), std::string::npos);
    EXPECT_EQ(relay->err().find("[display] clean"), std::string::npos);
    EXPECT_TRUE(screenModeSet(2)) << readFile(epaperLogPath);

    // SIGTERM ends it normally, with the client still connected.
    relay->signal(SIGTERM);
    EXPECT_EQ(relay->waitForExit(30s), 0) << relay->err();
    bool closed = false;
    client.receive(1, 5000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fileExists("/tmp/vesk-display-shown.tmp.png"));
    EXPECT_TRUE(fileExists(swtfb::socketPath));
}

TEST(PanelrelayProgram, ASceneWithCleanUpdateIsCalledForCleanUpdates)
{
    auto relay = startRelay("bridge/scene/relay-clean.qml");
    EXPECT_NE(relay->err().find("[scene] tiledUpdates true\n"), std::string::npos) << relay->err();
    SwtfbTestClient client(swtfb::socketPath);
    ASSERT_TRUE(client.connected());

    drawIntoSharedFramebuffer(QRect(10, 5, 8, 4), 0xF800);
    ASSERT_TRUE(client.sendRequest({5, 10, 8, 4, swtfb::FAST, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 10000), ack(1));
    EXPECT_TRUE(pictureShows(QPoint(12, 6), QColor(255, 0, 0)));

    drawIntoSharedFramebuffer(QRect(10, 5, 8, 4), 0x001F);
    ASSERT_TRUE(client.sendRequest({5, 10, 8, 4, swtfb::COLOR, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 10000), ack(1));
    ASSERT_TRUE(relay->waitForError("[scene] cleanUpdate 10,5 8x4 mode 3\n", 20s)) << relay->err();
    ASSERT_TRUE(relay->waitForError("[display] clean 10,5 8x4\n", 20s)) << relay->err();
    // The overlay was cleared there, so the refreshed tile shows through.
    EXPECT_TRUE(pictureShows(QPoint(12, 6), QColor(0, 0, 255)));
    EXPECT_TRUE(screenModeSet(3)) << readFile(epaperLogPath);

    relay->signal(SIGINT);
    EXPECT_EQ(relay->waitForExit(30s), 0) << relay->err();
    EXPECT_NE(relay->err().find("[scene] penActive true\n"), std::string::npos);
    for (const char *untouched : {"[scene] fastGen", "[scene] waveform", "[scene] seq"})
        EXPECT_EQ(relay->err().find(untouched), std::string::npos) << untouched;
}

TEST(PanelrelayProgram, TiledUpdatesFollowTheSetting)
{
    const struct {
        const char *value;
        const char *line;
    } cases[] = {{"0", "tiledUpdates false"}, {"false", "tiledUpdates true"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        auto relay = startRelay("bridge/scene/relay-clean.qml", {{"VESK_DISPLAY_TILES", c.value}});
        EXPECT_NE(relay->err().find(c.line), std::string::npos) << relay->err();
        relay->signal(SIGTERM);
        EXPECT_EQ(relay->waitForExit(30s), 0);
    }
}

TEST(PanelrelayProgram, AMissingPanelSizeOrABadSceneEndsWithStatusTwo)
{
    TempDir dir;
    writeFile(dir.file("broken.qml"), "import QtQuick\nItem { nonsense: }\n");
    const struct {
        const char *label;
        std::map<std::string, std::string> env;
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
        {"broken scene", panelEnv(), {}, dir.file("broken.qml"), "[bridge] QML error: "},
        {"missing scene", panelEnv(), {}, dir.file("missing.qml"), "[bridge] QML error: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ChildProgram relay({builtProgram("panelrelay"), c.scene}, c.env, c.unset);
        EXPECT_EQ(relay.waitForExit(60s), 2);
        EXPECT_NE(relay.err().find(c.message), std::string::npos) << relay.err();
    }
}

}  // namespace
