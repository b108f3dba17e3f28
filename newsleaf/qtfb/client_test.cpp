// The client against the fake host on a private socket and screen folder:
// the Init exchange byte for byte, every way Connect fails (the refused
// format, a short reply, a screen file shorter than announced), the sends,
// and the reader's queues and end.
#include "newsleaf/qtfb/client.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <thread>

#include "newsleaf/qtfb/testkit/fake_host.h"
#include "testing/captured_stderr.h"
#include "testing/test_support.h"

namespace newsleaf::qtfb {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;
using Bytes = std::vector<unsigned char>;

// Turns the encoder's fixed array into a vector, the form the fake host's recorded messages are
// compared in.
template <std::size_t N>
Bytes bytesOf(const std::array<unsigned char, N> &array)
{
    return Bytes(array.begin(), array.end());
}

// A fake host whose socket and screen files lie in a temporary folder of its own, so that tests do
// not meet each other or a real shell.
struct Host {
    explicit Host(FakeHost::Reply reply = FakeHost::Reply::AsTheShell)
        : host({dir.file("qtfb.sock"), dir.file("qtfb_"), "", reply})
    {
    }
    Paths paths() const { return {dir.file("qtfb.sock"), dir.file("qtfb_")}; }
    // Reports a failed Connect and returns null, so each test has to check the pointer before it
    // uses it.
    std::unique_ptr<Client> connect(std::uint8_t format = 6)
    {
        auto client = Client::Connect(245209899, format, paths());
        EXPECT_TRUE(client) << client.error().message();
        return client ? std::move(*client) : nullptr;
    }

    // Must stay declared before host: members are built in this order and the host's paths come
    // from the folder. On the way out the host goes first, while its folder still exists.
    TempDir dir;
    FakeHost host;
};

// Signs, blanks and trailing letters make the whole text invalid instead of being skipped, and
// 4294967296 is one too many for 32 bits; these all give the lowest key, 245209899. The largest
// value that fits, 4294967295, comes out as -1.
TEST(QtfbKey, ReadsAnUnsignedDecimalOfAtMost32Bits)
{
    const struct {
        const char *value;
        std::int32_t expected;
    } cases[] = {
        {nullptr, 245209899},     {"", 245209899},           {"245210000", 245210000}, {"0", 0},
        {"4294967295", -1},       {"4294967296", 245209899}, {"-5", 245209899},        {"12ab", 245209899},
        {" 245210000", 245209899}, {"+1", 245209899},
    };
    for (const auto &c : cases) {
        ScopedEnv key("QTFB_KEY", c.value);
        EXPECT_EQ(KeyFromEnv(), c.expected) << (c.value ? c.value : "unset");
    }
}

// Both formats take two bytes a pixel: 954 x 1696 x 2 = 3235968 bytes for format 6, and 1620 x
// 2160 x 2 = 6998400 for format 3. White is 0xFF in every byte.
TEST(QtfbClient, ConnectSendsInitAndMapsTheWhiteScreen)
{
    const struct {
        std::uint8_t format;
        std::size_t bytes;
    } cases[] = {{6, 954 * 1696 * 2}, {3, 1620 * 2160 * 2}};
    for (const auto &c : cases) {
        Host fake;
        auto client = fake.connect(c.format);
        ASSERT_TRUE(client);
        const auto messages = fake.host.messages();
        ASSERT_GE(messages.size(), 1u);
        EXPECT_EQ(messages[0].bytes, bytesOf(::qtfb::encodeInit(245209899, c.format)));
        ASSERT_EQ(client->Shm().size(), c.bytes);
        EXPECT_EQ(std::count(client->Shm().begin(), client->Shm().end(), 0xFF), std::ptrdiff_t(c.bytes));

        // The mapping is the host's file itself.
        client->Shm()[3] = 0x12;
        ::msync(client->Shm().data(), 4096, MS_SYNC);
        // Reads the screen through its path and not through the client, so a private mapping would
        // fail here.
        EXPECT_EQ(testing::readScreen(fake.host.screenPath())[3], 0x12);
        EXPECT_EQ(fake.host.screenPath(), fake.dir.file("qtfb_245209899"));
    }
}

TEST(QtfbClient, TheInitOfTheProtocolsLowestKeyForTheMove)
{
    Host fake;
    auto client = fake.connect(6);
    ASSERT_TRUE(client);
    // Written out by hand, so the encoder is not merely compared with itself. The key 245209899 is
    // 0x0E9D9B2B, sent lowest byte first after four zero bytes; the format 6 follows, and zeros
    // fill the rest.
    const Bytes expected = {0, 0, 0, 0, 0x2B, 0x9B, 0x9D, 0x0E, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(fake.host.messages().at(0).bytes, expected);
}

// The message has to name the step that failed. A refused format shows only at the open, since the
// refusal is read as key 0 and so leads to qtfb_0. The short file holds half of what was
// announced, 1617984 of 3235968 bytes, and must be caught before it is mapped.
TEST(QtfbClient, ConnectFailsWithTheStepThatFailed)
{
    const struct {
        const char *what;
        FakeHost::Reply reply;
        std::uint8_t format;
        std::string expected;  // with DIR for the test's folder
    } cases[] = {
        {"refused format", FakeHost::Reply::AsTheShell, 0, "open DIR/qtfb_0: No such file or directory"},
        {"format 7", FakeHost::Reply::AsTheShell, 7, "open DIR/qtfb_0: No such file or directory"},
        {"31-byte reply", FakeHost::Reply::ShortReply, 6, "recv init response (n=31): short message"},
        {"short screen file", FakeHost::Reply::ShortFile, 6,
         "mmap: DIR/qtfb_245209899 holds 1617984 bytes, the host announced 3235968"},
        {"no size", FakeHost::Reply::ZeroSize, 6, "mmap: the host announced a screen of 0 bytes"},
    };
    for (const auto &c : cases) {
        Host fake(c.reply);
        auto client = Client::Connect(245209899, c.format, fake.paths());
        ASSERT_FALSE(client) << c.what;
        std::string expected = c.expected;
        // The folder's name is known only at run time, so it replaces the placeholder here.
        if (const auto at = expected.find("DIR"); at != std::string::npos)
            expected.replace(at, 3, fake.dir.path());
        EXPECT_EQ(client.error().message(), expected) << c.what;
        // Connect wraps each failure in the name of its step, and the underlying reason must stay
        // reachable as the cause.
        ASSERT_NE(client.error().cause(), nullptr) << c.what;
        // The socket is closed with the failure.
        EXPECT_TRUE(fake.host.waitForHangUp()) << c.what;
    }
}

TEST(QtfbClient, ConnectWithoutAServerNamesThePath)
{
    TempDir dir;
    // The key does not matter here, because connecting fails before any Init is sent.
    auto client = Client::Connect(1, 6, {dir.file("qtfb.sock"), dir.file("qtfb_")});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), "connect " + dir.file("qtfb.sock") + ": No such file or directory");
}

TEST(QtfbClient, EachSendIsOne24ByteMessage)
{
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->FullUpdate());
    ASSERT_TRUE(client->PartialUpdate(0, 10, 954, 17));
    ASSERT_TRUE(client->SetRefreshMode(3));
    ASSERT_TRUE(client->RequestFullRefresh());
    // The host receives on its own side of the socket, so the test waits for the Init and the four
    // sends, 1 + 4 = 5 messages, before it compares them. The Init is message 0.
    ASSERT_TRUE(fake.host.waitFor([](const auto &messages) { return messages.size() == 5; }));
    const auto messages = fake.host.messages();
    EXPECT_EQ(messages[1].bytes, bytesOf(::qtfb::encodeFullScreenUpdate()));
    EXPECT_EQ(messages[2].bytes, bytesOf(::qtfb::encodeScreenUpdate(0, 10, 954, 17)));
    EXPECT_EQ(messages[3].bytes, bytesOf(::qtfb::encodeSetRefreshMode(3)));
    EXPECT_EQ(messages[4].bytes, bytesOf(::qtfb::encodeRequestFullRefresh()));
}

TEST(QtfbClient, ASendAfterTheHostLeftIsAnErrorNotASignal)
{
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    fake.host.hangUp();
    EventQueue &events = client->events();
    // Waiting for the reader to notice the end makes sure that the send below comes after the
    // hang-up.
    ASSERT_EQ(events.next().kind, EventQueue::Event::Kind::Terminated);
    const auto sent = client->FullUpdate();
    ASSERT_FALSE(sent);
    // rfind at position 0 tests for a prefix; the system's reason after it is left open.
    EXPECT_EQ(sent.error().message().rfind("send: ", 0), 0u) << sent.error().message();
}

bool waitForInputs(Client &client, std::size_t count)
{
    for (int i = 0; i < 1000 && client.events().queuedInputs() < count; ++i)
        std::this_thread::sleep_for(5ms);
    return client.events().queuedInputs() >= count;
}

// The input queue holds 64 events, so the last of the 65 is refused and the oldest ones stay.
TEST(QtfbClient, TheReaderQueuesInputAndDropsWhatDoesNotFit)
{
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(fake.host.sendInput(::qtfb::TouchUpdate, i, 2 * i, 7));
    // A report after the flood shows the reader has seen all 65.
    ASSERT_TRUE(fake.host.sendOrientation(8, 0, 1));
    // Rotations have a queue of their own, so this report gets through although the input queue is
    // full.
    ASSERT_EQ(client->events().nextRotation(10s), 1);
    EXPECT_EQ(client->events().queuedInputs(), 64u);
    const auto first = client->events().next();
    // The zeros come from i = 0. Had the oldest event been dropped instead, the values 1 and 2 of
    // the second would stand here.
    EXPECT_EQ(first.input, (InputEvent{18, 0, 0, 0, 7}));
}

// The middle word decides: the report with 5 there is ignored, so the first rotation seen is 3
// although 2 was sent before it. The first word does not matter here, as 8 is accepted in the test
// above and 7 in this one.
TEST(QtfbClient, OrientationReportsNeedAZeroWordBeforeTheRotation)
{
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(fake.host.sendOrientation(8, 5, 2));
    ASSERT_TRUE(fake.host.sendOrientation(7, 0, 3));
    EXPECT_EQ(client->events().nextRotation(10s), 3);
    // A second wait that runs out shows that the ignored report left nothing in the queue.
    EXPECT_FALSE(client->events().nextRotation(50ms));
}

TEST(QtfbClient, TerminateIsLoggedThenEndsTheReader)
{
    CapturedStderr err;
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(fake.host.sendTerminate());
    ASSERT_EQ(client->events().next().kind, EventQueue::Event::Kind::Terminated);
    // Nothing after the Terminate is read any more.
    fake.host.sendInput(::qtfb::PenPress, 1, 1);
    // There is no signal for an event that is not queued, so a wrongly read one gets a moment to
    // show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(client->events().queuedInputs(), 0u);
    const std::string log = err.text();
    // The reader logs before it closes the queue, so the line is already written once next() has
    // returned.
    EXPECT_NE(log.find(" qtfb: server message type 3 (32 bytes)\n"), std::string::npos) << log;
}

// No Terminate message is sent here; the hang-up alone has to wake a caller waiting in next().
TEST(QtfbClient, TheEndOfTheStreamTerminates)
{
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    fake.host.hangUp();
    EXPECT_EQ(client->events().next().kind, EventQueue::Event::Kind::Terminated);
}

TEST(QtfbClient, CloseUnmapsAndHangsUp)
{
    Host fake;
    auto client = fake.connect();
    ASSERT_TRUE(client);
    client->Close();
    EXPECT_TRUE(client->Shm().empty());
    EXPECT_TRUE(fake.host.waitForHangUp());
    // Needs no waiting: Close joined the reader, and the reader marks the queue terminated before
    // it ends.
    EXPECT_TRUE(client->events().terminated());
    // A repeated Close, like the one the destructor makes later, has to return without touching
    // anything.
    client->Close();
}

}  // namespace
}  // namespace newsleaf::qtfb
