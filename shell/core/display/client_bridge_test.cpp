// The display client's connection to the bridge and the commands the
// interface gives it, against a recording stand-in of the bridge.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/unique_fd.h"

#include "panel/swtfb_wire.h"
#include "testing/captured_stderr.h"
#include "shell/core/display/testing/client_harness.h"
#include "shell/core/startup/shell_config.h"

namespace {

using Strings = std::vector<std::string>;
constexpr int W = ClientHarness::W;
constexpr int H = ClientHarness::H;

// Covers the plain path from connecting to sending. The requests are compared as text, with "ack"
// at the end when an acknowledgement was asked for.
TEST(ClientBridge, ConnectsToTheBridgeAndSendsRequestsWithAcknowledgement)
{
    CapturedStderr err;
    ClientHarness client;
    ASSERT_TRUE(client.connected);
    EXPECT_TRUE(client.bridge->available());
    EXPECT_EQ(ClientBridge::instance, client.bridge.get());
    EXPECT_NE(err.text().find("[vesk] connected to display server\n"), std::string::npos);
    EXPECT_TRUE(client.timer("livenessTimer")->isActive());

    client.bridge->sendUpdate(QRect(3, 7, 10, 2), swtfb::COLOR, true);
    client.bridge->sendUpdate(QRect(0, 0, 1, 1), swtfb::FAST, false);
    // The empty rectangle must leave no trace, so only two requests are expected for three calls.
    client.bridge->sendUpdate(QRect(), swtfb::CLEAN, true);  // empty: nothing
    EXPECT_EQ(describe(client.server.requests()), (Strings{"COLOR 3,7 10x2 ack", "FAST 0,0 1x1"}));
}

// Time comes from a manual clock that moves on when it is asked to sleep, so twenty seconds of
// retries pass without real waiting.
TEST(ClientBridge, AnUnreachableBridgeIsRetriedEvery100MsUntilTheTimeOut)
{
    ManualClock clock;
    FakeSwtfbServer server(QSize(W, H));
    ClientBridge::Seams seams;
    // The socket path is valid and only the framebuffer is missing, which is enough to make each
    // attempt fail.
    seams.framebufferPath = server.framebufferPath() + ".missing";
    seams.socketPath = server.socketPath();
    seams.clock = &clock;
    CapturedStderr err;
    ClientBridge bridge(DisplayClientSettings{QSize(W, H)}, seams);
    EXPECT_FALSE(bridge.connectToServer(20000));
    EXPECT_FALSE(bridge.available());
    // 20000 ms at 100 ms a pause gives 200 sleeps, the last of which uses up the limit.
    EXPECT_EQ(clock.sleeps, std::vector<int>(200, 100));
    EXPECT_NE(err.text().find("[vesk] display server not reachable (" + seams.framebufferPath + ", "
                              + seams.socketPath + ")\n"),
              std::string::npos)
        << err.text();
}

// The limit is width times height times two bytes, 600000 for this 600 by 500 panel. One pixel
// less must fail, while extra bytes at the end do no harm.
TEST(ClientBridge, ASharedFramebufferShorterThanThePanelCountsAsUnreachable)
{
    const struct {
        const char *label;
        std::size_t bytes;
        bool connects;
    } cases[] = {
        {"one pixel short", std::size_t(W) * H * 2 - 2, false},
        {"a smaller panel", std::size_t(W / 2) * H * 2, false},
        {"exact", std::size_t(W) * H * 2, true},
        {"longer is harmless", std::size_t(W) * H * 2 + 4096, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ManualClock clock;
        FakeSwtfbServer server(QSize(W, H), c.bytes);
        ClientBridge::Seams seams;
        seams.framebufferPath = server.framebufferPath();
        seams.socketPath = server.socketPath();
        seams.clock = &clock;
        ClientBridge bridge(DisplayClientSettings{QSize(W, H)}, seams);
        // A short file is tried again like a missing one, since the bridge may still be setting it
        // up.
        EXPECT_EQ(bridge.connectToServer(500), c.connects);
        if (c.connects) {
            // Writing the last pixel must land in the file.
            QImage black(W, H, QImage::Format_RGB32);
            black.fill(Qt::black);
            // The bottom right pixel is the last one in the mapping, so it shows that the whole
            // panel is covered.
            bridge.writeRect(black, QRect(W - 1, H - 1, 1, 1));
            EXPECT_EQ(server.pixel(W - 1, H - 1), 0x0000);
        } else {
            // 500 ms of retries at 100 ms each.
            EXPECT_EQ(clock.sleeps.size(), 5u);
        }
    }
}

// A loss can be noticed in two ways, and both must end alike: socket closed, message written,
// timer stopped and one exit with code 3.
TEST(ClientBridge, ALostConnectionEndsTheShellWithCodeThree)
{
    const struct {
        const char *label;
        bool bySend;
    } cases[] = {{"found by the liveness check", false}, {"found by a failed send", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CapturedStderr err;
        ClientHarness client;
        ASSERT_TRUE(client.connected);
        client.server.closeClients();
        if (c.bySend) {
            // The first send may still be buffered; the bridge's reset fails the next.
            for (int i = 0; i < 3 && client.bridge->available(); ++i)
                client.bridge->sendUpdate(QRect(0, 0, 4, 4), swtfb::CLEAN, false);
        } else {
            // The timer is fired by hand, so the test does not wait for its two second interval.
            ASSERT_TRUE(client.fire("livenessTimer"));
        }
        EXPECT_FALSE(client.bridge->available());
        EXPECT_NE(err.text().find("[vesk] display server connection lost\n"), std::string::npos);
        // The exit comes from the event loop, not from inside the send.
        for (int i = 0; i < 50 && client.exitCodes.empty(); ++i)
            QCoreApplication::processEvents();
        // Comparing the whole list also proves that the exit was asked for only once.
        EXPECT_EQ(client.exitCodes, std::vector<int>{3});
        EXPECT_FALSE(client.timer("livenessTimer")->isActive());
        // Later operations do nothing.
        EXPECT_FALSE(client.bridge->refreshAll(QStringLiteral("UI")));
    }
}

// Writing to a mapped page beyond the file's end raises a bus error. Each write path must
// therefore notice the shorter file before it touches a pixel; here the file is cut down to a
// single row.
TEST(ClientBridge, AFramebufferCutShortUnderTheShellCountsAsALostBridge)
{
    QImage black(W, H, QImage::Format_RGB32);
    black.fill(Qt::black);
    const struct {
        const char *label;
        // The three entries reach the mapping by different routes: a converted image, a plain fill
        // and ink from the pen.
        std::function<void(ClientBridge &)> write;
    } cases[] = {
        {"a frame's rectangle", [&black](ClientBridge &bridge) { bridge.writeRect(black, QRect(0, 0, W, H)); }},
        {"a flash", [](ClientBridge &bridge) { bridge.flashRefresh(); }},
        {"pushed ink", [&black](ClientBridge &bridge) { bridge.pushInk(QRect(W - 8, H - 8, 8, 8), black, false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        CapturedStderr err;
        ClientHarness client;
        ASSERT_TRUE(client.connected);
        // The bridge restarting with a smaller panel, or going away.
        ASSERT_EQ(::truncate(client.server.framebufferPath().c_str(), off_t(W) * 2), 0);
        c.write(*client.bridge);
        EXPECT_FALSE(client.bridge->available());
        EXPECT_NE(err.text().find("[vesk] display server connection lost\n"), std::string::npos);
        for (int i = 0; i < 50 && client.exitCodes.empty(); ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(client.exitCodes, std::vector<int>{3});
        // With the connection closed by the failed write, the refresh that would have followed
        // must not go out either.
        EXPECT_TRUE(client.server.requests().empty());
    }
}

// A bridge that listens but never accepts, with its listen queue filled.
struct StuckBridge {
    // Fills the queue with connections that nobody accepts. If binding or listening fails, full
    // stays false and the test stops at its first check.
    explicit StuckBridge(const std::string &path) : listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const auto *where = reinterpret_cast<const sockaddr *>(&address);
        if (::bind(listener.get(), where, sizeof address) != 0 || ::listen(listener.get(), 0) != 0)
            return;
        // The limit of 64 ends the loop if the queue never reports itself full.
        for (int i = 0; i < 64 && !full; ++i) {
            // These sockets do not block, otherwise the connection that finds the queue full would
            // hang the test itself.
            UniqueFd waiting(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(waiting.get(), where, sizeof address) == 0)
                queued.push_back(std::move(waiting));
            else
                full = errno == EAGAIN;
        }
    }
    UniqueFd listener;
    // The connected sockets are kept open so that they go on occupying their places in the queue.
    std::vector<UniqueFd> queued;
    // True only when a connection was refused with EAGAIN, the answer to a full queue; other
    // errors do not count.
    bool full = false;
};

// Checks a single attempt first, then the retry loop built on it, and last that an ordinary bridge
// can still be reached.
TEST(ClientBridge, ABridgeWithAFullListenQueueIsNotWaitedFor)
{
    FakeSwtfbServer server(QSize(W, H));
    const std::string stuckPath = server.socketPath() + ".stuck";
    StuckBridge stuck(stuckPath);
    ASSERT_TRUE(stuck.full);
    // The framebuffer is a good one, so a failure can only come from the socket.
    const BridgeConnection::Paths paths{server.framebufferPath(), stuckPath};

    // One attempt, in a child that is killed if it hangs, so the test ends
    // either way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that it does not run the parent's exit handlers or flush
    // its copied output. Code 1 means that open returned null.
    if (child == 0)
        ::_exit(BridgeConnection::open(paths, QSize(W, H)) ? 0 : 1);
    int status = 0;
    bool ended = false;
    // Looks for the child's end every 10 ms, 500 times, which gives it about five seconds.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "connect waited for the stuck bridge";
    // A normal exit with code 1 tells a refused connection apart from a crash or a kill.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);

    // So the connection limit holds and its message comes.
    ManualClock clock;
    ClientBridge::Seams seams;
    seams.framebufferPath = paths.framebuffer;
    seams.socketPath = paths.socket;
    seams.clock = &clock;
    CapturedStderr err;
    ClientBridge bridge(DisplayClientSettings{QSize(W, H)}, seams);
    EXPECT_FALSE(bridge.connectToServer(1000));
    // Each attempt fails at once, so 1000 ms holds exactly ten pauses of 100 ms.
    EXPECT_EQ(clock.sleeps, std::vector<int>(10, 100));
    EXPECT_NE(err.text().find("[vesk] display server not reachable"), std::string::npos);

    // A bridge that accepts is reached as before.
    auto connection = BridgeConnection::open({server.framebufferPath(), server.socketPath()}, QSize(W, H));
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->send({0, 0, 1, 1, swtfb::CLEAN, 0}));
    EXPECT_EQ(server.requests().size(), 1u);
}

// A readable socket can mean waiting data or a closed connection. Only the second may end the
// shell.
TEST(ClientBridge, ALiveConnectionWithUnreadDataIsNotLost)
{
    ClientHarness client;
    ASSERT_TRUE(client.connected);
    // A late acknowledgement is waiting on the socket: readable, not closed.
    client.server.sendToClients(std::string(1, '\0'));
    // The check only peeks at the byte, so the second tick meets the same readable socket and must
    // come to the same answer.
    for (int tick = 0; tick < 2; ++tick) {
        ASSERT_TRUE(client.fire("livenessTimer"));
        client.timer("livenessTimer")->start();
    }
    EXPECT_TRUE(client.bridge->available());
    client.bridge->sendUpdate(QRect(0, 0, 2, 2), swtfb::CLEAN, false);
    EXPECT_EQ(client.server.requests().size(), 1u);
}

// Each case starts with a whole-panel refresh. A second one soon after is only scheduled, while a
// partial one is sent at once, so the outcome shows how the rectangle was classed.
TEST(ClientBridge, WholePanelAndPartialRefreshesAreToldApart)
{
    const struct {
        const char *label;
        QRectF rect;
        const char *mode;
        // Empty where the request was held back and only the timer was started.
        Strings requests;  // after a first whole-panel refresh
        bool scheduled;
    } cases[] = {
        {"within a pixel of every edge is the whole panel", {1, 1, W - 2, H - 2}, "UI", {}, true},
        {"two pixels in is partial", {2, 2, W - 4, H - 4}, "UI", {"COLOR 2,2 596x496 ack"}, false},
        {"fractions widen to whole pixels", {10.5, 20.2, 5, 5}, "UI", {"COLOR 10,20 6x6 ack"}, false},
        {"straddling the edge is clipped", {W - 5, H - 5, 50, 50}, "UI", {"COLOR 595,495 5x5 ack"}, false},
        {"force in lower case is an ordinary partial refresh", {2, 2, 10, 10}, "force", {"COLOR 2,2 10x10 ack"},
         false},
        {"Force flashes the whole panel", {2, 2, 10, 10}, "Force", {"COLOR 0,0 600x500 ack", "COLOR 0,0 600x500 ack"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ClientHarness client;
        // A new client has no earlier full refresh to wait for, so this one goes out immediately.
        EXPECT_TRUE(client.bridge->refreshAll(QStringLiteral("UI")));
        EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 0,0 600x500 ack"});
        // One second is well within the two minutes during which another whole-panel refresh is
        // held back.
        client.clock.advance(1000);

        EXPECT_TRUE(client.bridge->refresh(c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height(),
                                           QString::fromLatin1(c.mode)));
        EXPECT_EQ(describe(client.server.take()), c.requests);
        // A sent request must leave no frame waiting, and a held one must leave the timer running.
        EXPECT_EQ(client.timer("updateTimer")->isActive(), c.scheduled);
    }
}

// The small rectangle passed in does not matter: Force cleans the whole panel. The recorded pixels
// show what was in the framebuffer at each request.
TEST(ClientBridge, ForceWhitensThePanelThenShowsAFreshFrame)
{
    ClientHarness client;
    // A black band over the top ten rows makes the redrawn frame differ from the white one before
    // it.
    client.paint(QRect(0, 0, W, 10), Qt::black);
    EXPECT_TRUE(client.bridge->refresh(0, 0, 5, 5, QStringLiteral("Force")));
    const auto requests = client.server.take();
    ASSERT_EQ(describe(requests), (Strings{"COLOR 0,0 600x500 ack", "COLOR 0,0 600x500 ack"}));
    EXPECT_TRUE(requests[0].uniform(0xFFFF));
    EXPECT_EQ(requests[1].pixels[0], 0x0000);
    // The first pixel of row 20 lies below the band and must have stayed white.
    EXPECT_EQ(requests[1].pixels[std::size_t(W) * 20], 0xFFFF);
    EXPECT_EQ(client.clock.sleeps, std::vector<int>{140});
    // The picture is taken once, after the whitening, and not a second time for the white step.
    EXPECT_EQ(client.grabs, 1);

    // While the pen is down it waits for the next frame instead.
    client.bridge->setInking(true);
    EXPECT_TRUE(client.bridge->refresh(0, 0, 5, 5, QStringLiteral("Force")));
    client.bridge->setInking(false);
    // The call still reports success, but no whitening is sent, neither during the stroke nor
    // directly on lifting the pen.
    EXPECT_TRUE(client.server.take().empty());
}

// Two separate rules can hold a refresh back, and the rows test each at its edge. At 120000 ms
// after the last full refresh it still waits, at 120001 ms it is sent.
TEST(ClientBridge, WholePanelRefreshesAreHeldBackByRecentInkAndRecentFullRefreshes)
{
    const struct {
        const char *label;
        // A value of 1 lifts the two minute rule, so even 10 ms after the first refresh the next
        // one is sent.
        int cleanEvery;
        qint64 sinceFull;  // ms since the first full refresh
        bool inkJustLifted;
        bool sentAtOnce;
    } cases[] = {
        {"a full refresh less than two minutes ago", 6, 120000, false, false},
        {"more than two minutes ago", 6, 120001, false, true},
        {"clean every time", 1, 10, false, true},
        {"ink lifted less than 2 s ago", 1, 130000, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ClientHarness client;
        client.bridge->setCleanEvery(c.cleanEvery);
        EXPECT_TRUE(client.bridge->refreshAll(QStringLiteral("UI")));
        client.server.take();
        client.clock.advance(c.sinceFull);
        if (c.inkJustLifted) {
            client.bridge->setInking(true);
            client.bridge->setInking(false);
            // One millisecond short of two seconds. In this row the time since the full refresh is
            // long past, so only the ink can be holding it back.
            client.clock.advance(1999);
        }
        EXPECT_TRUE(client.bridge->refreshAll(QStringLiteral("UI")));
        EXPECT_EQ(client.server.take().size(), c.sentAtOnce ? 1u : 0u);
        // A refresh that is held back is not lost: the update timer must be running in its place.
        EXPECT_EQ(client.timer("updateTimer")->isActive(), !c.sentAtOnce);
    }
}

// The interface may call these in a mode where no bridge is ever connected, so they have to return
// quietly.
TEST(ClientBridge, CommandsDoNothingWithoutAConnection)
{
    ClientHarness client(false);
    EXPECT_FALSE(client.bridge->available());
    EXPECT_FALSE(client.bridge->refresh(0, 0, 10, 10, QStringLiteral("UI")));
    EXPECT_FALSE(client.bridge->refreshAll(QStringLiteral("Force")));
    EXPECT_FALSE(client.bridge->ghost(1));
    client.bridge->flashRefresh();
    client.bridge->panelSleep();
    client.bridge->fullClean(true);
    // Not even a picture of the window may be taken, as there would be nowhere to show it.
    EXPECT_EQ(client.grabs, 0);

    // And a refresh entirely outside the panel is refused when connected.
    ClientHarness connected;
    // The rectangle starts ten pixels to the right of the panel, so clipping leaves nothing.
    EXPECT_FALSE(connected.bridge->refresh(W + 10, 0, 10, 10, QStringLiteral("UI")));
    EXPECT_FALSE(connected.bridge->ghost(3));
    EXPECT_TRUE(connected.server.requests().empty());
}

// The changed square is sent first on its own. Then come three whole-panel refreshes: black, white
// and the restored picture.
TEST(ClientBridge, FlashShowsBlackThenWhiteThenTheFrame)
{
    ClientHarness client;
    client.paint(QRect(10, 10, 5, 5), Qt::black);
    client.bridge->flashRefresh();
    const auto requests = client.server.take();
    ASSERT_EQ(describe(requests), (Strings{"CLEAN 10,10 5x5 ack", "COLOR 0,0 600x500 ack", "COLOR 0,0 600x500 ack",
                                           "COLOR 0,0 600x500 ack"}));
    EXPECT_TRUE(requests[1].uniform(0x0000));
    EXPECT_TRUE(requests[2].uniform(0xFFFF));
    // Row 12, column 12 lies inside the black square that covers 10 to 14 both ways.
    EXPECT_EQ(requests[3].pixels[std::size_t(W) * 12 + 12], 0x0000);
    EXPECT_EQ(requests[3].pixels[0], 0xFFFF);
    // One pause after black and one after white; the final picture is followed by none.
    EXPECT_EQ(client.clock.sleeps, (std::vector<int>{250, 250}));
}

// The panel keeps showing its last picture while asleep, so a change that is still waiting has to
// go out before the sleep request.
TEST(ClientBridge, PanelSleepShowsTheLastFrameFirst)
{
    ClientHarness client;
    client.paint(QRect(0, 0, 4, 4), Qt::black);
    client.bridge->panelSleep();
    EXPECT_EQ(describe(client.server.take()), (Strings{"CLEAN 0,0 4x4 ack", "SLEEP 0,0 1x1 ack"}));
}

// Covers the limits of the settings and the three states of the ink clock: never used, pen down
// and pen lifted.
TEST(ClientBridge, SettersClampAndTheInkClockStartsAsNever)
{
    ClientHarness client;
    const struct {
        int settle;
        int expected;
    } settles[] = {{10, 1000}, {700000, 600000}, {5000, 5000}};
    for (const auto &s : settles) {
        client.bridge->setSettleDelay(s.settle);
        EXPECT_EQ(client.bridge->settleDelay(), s.expected) << s.settle;
    }
    // Zero and negative counts become 1, the smallest interval between cleans.
    client.bridge->setCleanEvery(0);
    EXPECT_EQ(client.bridge->cleanEvery(), 1);
    client.bridge->setCleanEvery(-5);
    EXPECT_EQ(client.bridge->cleanEvery(), 1);

    // Before any ink the answer is a very large number, so code that asks whether ink was recent
    // gets no.
    EXPECT_EQ(client.bridge->msSinceInk(), 1000000000);
    client.bridge->setInking(true);
    client.clock.advance(700);
    // The 700 ms spent with the pen down do not count; the clock starts from the moment it is
    // lifted.
    EXPECT_EQ(client.bridge->msSinceInk(), 0);
    client.bridge->setInking(false);
    client.clock.advance(250);
    EXPECT_EQ(client.bridge->msSinceInk(), 250);
    EXPECT_EQ(client.bridge->engineClass(), "vesk-display");
}

// A change must rebuild the tables, emit the signal and send the whole panel once. Setting the
// same value again must do none of these.
TEST(ClientBridge, ColourSettingsRebuildTheTablesAndResendOnlyWhenTheyChange)
{
    ClientHarness client;
    client.paint(QRect(0, 0, 10, 10), QColor(255, 120, 0));
    // The frame is shown first so that the client has an orange picture stored to send again.
    client.frame();
    client.server.take();
    QSignalSpy changed(client.bridge.get(), &ClientBridge::colourBoostChanged);

    ASSERT_EQ(client.bridge->colourBoost(), 1);
    // 5 is reduced to 1, which is what the setting already was.
    client.bridge->setColourBoost(5);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(client.server.take().empty());

    client.bridge->setColourBoost(0);
    EXPECT_EQ(changed.count(), 1);
    // Without the boost the flat table has nothing of its own and equals the panel table.
    EXPECT_EQ(client.bridge->flatTable(), client.bridge->panelTable());
    // The resend asks for COLOR because the stored picture contains orange.
    EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 0,0 600x500 ack"});

    const auto plain = client.bridge->panelTable();
    client.bridge->setVivid(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_NE(client.bridge->panelTable(), plain);
    const auto requests = client.server.take();
    ASSERT_EQ(describe(requests), Strings{"COLOR 0,0 600x500 ack"});
    // Pixel 0 lies in the orange square, so its value proves that the new table was used for the
    // resend, not the old one.
    EXPECT_EQ(requests[0].pixels[0], client.bridge->panelTable()[panelcolour::tableIndex(qRgb(255, 120, 0))]);
    client.bridge->setVivid(true);
    EXPECT_EQ(changed.count(), 2);
}

// Follows the setting from the environment through the shell's configuration to the client. A word
// that is not a number counts as off, and 2 is reduced to 1.
TEST(ClientBridge, ColourBoostStartsFromTheEnvironment)
{
    const struct {
        const char *value;
        int boost;
    } cases[] = {{"0", 0}, {"-3", 0}, {"none", 0}, {"2", 1}, {"", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VESK_COLOUR_BOOST"), QString::fromLatin1(c.value));
        // No connection is needed, because the value is fixed when the client is constructed.
        ClientHarness client(false, shellConfigFrom(environment, {}).display);
        EXPECT_EQ(client.bridge->colourBoost(), c.boost);
    }
}

// The manual clock and the timer's interval are enough to check the rules, so no frame has to be
// waited for.
TEST(ClientBridge, BurstsAreShownSoonAfterTheirFirstChange)
{
    ClientHarness client;
    QTimer *update = client.timer("updateTimer");
    client.bridge->scheduleUpdate(90);
    EXPECT_EQ(update->interval(), 90);
    client.clock.advance(150);
    client.bridge->scheduleUpdate(90);
    // A burst is capped at 200 ms from its first change: 150 ms have passed, so 50 remain even
    // though 90 were asked for.
    EXPECT_EQ(update->interval(), 50);
    client.clock.advance(100);
    client.bridge->scheduleUpdate(90);
    // At 250 ms the cap has been passed, so the frame is due immediately and the delay does not go
    // negative.
    EXPECT_EQ(update->interval(), 0);

    // While a finger or the pen is down: 350 ms, and a release shortens it.
    update->stop();
    client.press();
    client.bridge->scheduleUpdate(90);
    EXPECT_EQ(update->interval(), 350);
    client.clock.advance(300);
    client.bridge->scheduleUpdate(90);
    // The hold is counted from the first request too: 350 less the 300 ms gone by leaves 50.
    EXPECT_EQ(update->interval(), 50);
    client.release();
    EXPECT_EQ(update->interval(), 40);
    EXPECT_TRUE(update->isActive());

    // Typing asks for a frame in 10 ms and ends the hold of a press.
    update->stop();
    client.press();
    client.bridge->typing();
    EXPECT_EQ(update->interval(), 10);
    client.bridge->scheduleUpdate(90);
    // Back at the ordinary 90 ms, which shows that typing ended the hold although the button was
    // never released.
    EXPECT_EQ(update->interval(), 90);

    // Nothing is scheduled while the pen is down.
    update->stop();
    client.bridge->setInking(true);
    client.bridge->scheduleUpdate(90);
    client.bridge->typing();
    // Both ways of asking for a frame are tried, and neither may start the timer during a stroke.
    EXPECT_FALSE(update->isActive());
}

}  // namespace
