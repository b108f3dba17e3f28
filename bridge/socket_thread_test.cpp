// The socket server in this process, on a private socket and framebuffer
// file, with the test as its clients.
#include "bridge/socket_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "bridge/panel_framebuffer.h"
#include "bridge/testing/swtfb_test_client.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using swtfb::SwtfbUpdate;
using vesk::testing::TempDir;
using vesk::testing::waitUntil;

// At two bytes per pixel the shared file's picture takes 64 * 48 * 2 = 6144 bytes. The sides
// differ, so swapping x and y changes a result.
constexpr int W = 64, H = 48;

// One received signal, kept whole so that a test can compare the list of updates, order included,
// with ==.
struct Update {
    int mode;
    QRect rect;
    bool operator==(const Update &) const = default;
};

using Client = vesk::testing::SwtfbTestClient;

class SocketThreadTest : public ::testing::Test {
protected:
    // The framebuffer file and the listening socket must exist before start(), because the running
    // thread uses both. Clients can connect as soon as openSocket() has returned, since the kernel
    // queues them until the thread accepts.
    void SetUp() override
    {
        std::string error;
        panel.sharedFile = createSharedFramebuffer(dir.file("swtfb"), W, H, error);
        ASSERT_TRUE(panel.sharedFile.valid()) << error;
        socketPath = dir.file("s.ipc");
        ASSERT_LT(socketPath.size(), sizeof(sockaddr_un::sun_path));
        thread = std::make_unique<SocketThread>(panel, socketPath);
        // The signal is emitted on the socket thread while receiver lives on the test's thread, so
        // the lambda runs here, and only while events are processed. That is why updates, held and
        // holdDeliveries need no lock.
        QObject::connect(thread.get(), &SocketThread::updateRequested, &receiver,
                         [this](int mode, QRect rect) {
                             updates.push_back({mode, rect});
                             // Without updateDelivered() the thread still counts the update as
                             // queued, although the lambda has already run.
                             if (holdDeliveries)
                                 ++held;
                             else
                                 thread->updateDelivered();
                         });
        ASSERT_TRUE(thread->openSocket());
        thread->start();
    }
    void TearDown() override
    {
        // Some tests have stopped the thread already; a second stop() is harmless and wait() on a
        // finished thread returns true at once.
        thread->stop();
        EXPECT_TRUE(thread->wait(5000));
    }

    // Draws value into a rectangle of the shared file, as a client does.
    void drawIntoSharedFile(const QRect &rect, std::uint16_t value)
    {
        // QRect's bottom() and right() are the last row and column inside, hence <=. QRect(10, 5,
        // 8, 4) covers x 10 to 17 and y 5 to 8.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // Low byte first: 0xF800 is written as 00 F8. Pixel (10, 5) lies at byte (5 * 64 +
                // 10) * 2 = 660.
                const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                                static_cast<unsigned char>(value >> 8)};
                ASSERT_EQ(::pwrite(panel.sharedFile.get(), bytes, 2, (y * W + x) * 2), 2);
            }
    }
    std::uint16_t pixel(int x, int y)
    {
        // Reads the panel's own image, not the shared file, so a drawn value shows here only after
        // a request has copied it. The socket thread may be writing the image, hence the lock.
        QMutexLocker lock(&panel.framebufferMutex);
        return reinterpret_cast<const std::uint16_t *>(panel.framebufferImage.constScanLine(y))[x];
    }

    TempDir dir;
    // Declared before thread, which keeps a reference to it, so that it is destroyed after the
    // thread object.
    PanelFramebuffer panel{W, H};
    std::string socketPath;
    QObject receiver;
    std::unique_ptr<SocketThread> thread;
    std::vector<Update> updates;
    // While set, handled updates are not reported back, as a GUI thread that
    // falls behind.
    bool holdDeliveries = false;
    // Updates handled but not yet reported; a test that wants reading to resume owes the thread
    // this many updateDelivered() calls.
    int held = 0;
};

// Many one-pixel requests, each asking for an acknowledgement.
std::string manyRequests(int count)
{
    const auto one = swtfb::encodeUpdate({0, 0, 1, 1, swtfb::FAST, swtfb::wantAck});
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(reinterpret_cast<const char *>(one.data()), one.size());
    return bytes;
}

TEST_F(SocketThreadTest, SocketFileIsOpenToEveryLocalClient)
{
    struct stat info {};
    ASSERT_EQ(::stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits. The process umask must not have narrowed the mode, or
    // clients of other users could not connect.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST_F(SocketThreadTest, AcknowledgesOnlyAfterThePixelsWereCopiedAndQueued)
{
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    drawIntoSharedFile(QRect(10, 5, 8, 4), 0xF800);
    // The fields go top, left, width, height, so 5, 10, 8, 4 means QRect(10, 5, 8, 4).
    ASSERT_TRUE(client.sendRequest({5, 10, 8, 4, swtfb::FAST, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 5000), std::string(1, '\0'));
    // The ack promises the copy is done and the update is already queued.
    EXPECT_EQ(pixel(10, 5), 0xF800);
    // (17, 8) is the last pixel inside the request. Its neighbour (18, 8) keeps the white the
    // image started with.
    EXPECT_EQ(pixel(17, 8), 0xF800);
    EXPECT_EQ(pixel(18, 8), 0xFFFF);
    // One pass is enough: the update was posted to this thread before the acknowledgement was
    // sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, (std::vector<Update>{{swtfb::FAST, QRect(10, 5, 8, 4)}}));
    EXPECT_EQ(client.receive(1, 100), "");
}

TEST_F(SocketThreadTest, ReassemblesSplitRequestsAndHandlesSeveralInOneSend)
{
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    const auto first = swtfb::encodeUpdate({1, 2, 3, 4, swtfb::FAST, swtfb::wantAck});
    ASSERT_TRUE(client.sendBytes(first.data(), 10));
    EXPECT_EQ(client.receive(1, 100), "");  // nothing happens for a partial request
    // 10 + 14 bytes complete the 24 of one request, and only now does the acknowledgement come.
    ASSERT_TRUE(client.sendBytes(first.data() + 10, 14));
    EXPECT_EQ(client.receive(1, 5000), std::string(1, '\0'));

    const auto second = swtfb::encodeUpdate({0, 0, 5, 5, swtfb::CLEAN, swtfb::wantAck});
    // A width of 0 asks for the whole panel: the position and height are ignored and the update
    // arrives as CLEAN, although COLOR was sent.
    const auto third = swtfb::encodeUpdate({7, 8, 0, 1, swtfb::COLOR, swtfb::wantAck});
    unsigned char both[48];
    std::copy(second.begin(), second.end(), both);
    std::copy(third.begin(), third.end(), both + 24);
    ASSERT_TRUE(client.sendBytes(both, sizeof both));
    // One zero byte per request, even when both arrived in a single read.
    EXPECT_EQ(client.receive(2, 5000), std::string(2, '\0'));
    EXPECT_EQ(client.receive(1, 100), "");

    ASSERT_TRUE(waitUntil([&] { return updates.size() == 3; }));
    EXPECT_EQ(updates, (std::vector<Update>{{swtfb::FAST, QRect(2, 1, 3, 4)},
                                            {swtfb::CLEAN, QRect(0, 0, 5, 5)},
                                            {swtfb::CLEAN, QRect(0, 0, W, H)}}));
}

TEST_F(SocketThreadTest, RequestsWithoutAckGetNoReply)
{
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendRequest({0, 0, 1, 1, swtfb::CLEAN, 0}));
    // All of the lower 31 bits are set and still no reply comes, so none of them asks for one.
    ASSERT_TRUE(client.sendRequest({0, 0, 1, 1, swtfb::CLEAN, 0x7FFFFFFF}));  // other bits are ignored
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2; }));
    // Checked after both updates have arrived, so silence means no acknowledgement was sent, not
    // that the requests are still waiting.
    EXPECT_EQ(client.receive(1, 100), "");
}

TEST_F(SocketThreadTest, ClampedRequestsCopyOnlyInsideThePanel)
{
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    drawIntoSharedFile(QRect(0, 0, W, H), 0x07E0);
    // Left 164 is past the last column, 63, so it is pulled back to 63, and the width of 10
    // shrinks to the 1 column that remains.
    ASSERT_TRUE(client.sendRequest({3, W + 100, 10, 2, swtfb::FAST, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 5000), std::string(1, '\0'));
    EXPECT_EQ(pixel(W - 1, 3), 0x07E0);
    // The shared file is green everywhere, so white here proves that column 62 was not copied.
    EXPECT_EQ(pixel(W - 2, 3), 0xFFFF);
    // The huge sizes are cut to 64 - 20 = 44 columns and 48 - 40 = 8 rows. A plain 32-bit sum of
    // left and width would wrap to 19.
    ASSERT_TRUE(client.sendRequest({40, 20, 0xFFFFFFFFu, 0xFFFFFFFFu, swtfb::COLOR, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 5000), std::string(1, '\0'));
    EXPECT_EQ(pixel(19, 47), 0xFFFF);
    EXPECT_EQ(pixel(20, 47), 0x07E0);
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2; }));
    EXPECT_EQ(updates[0], (Update{swtfb::FAST, QRect(W - 1, 3, 1, 2)}));
    EXPECT_EQ(updates[1], (Update{swtfb::COLOR, QRect(20, 40, W - 20, H - 40)}));
}

TEST_F(SocketThreadTest, AWholePanelRequestCopiesEveryRow)
{
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    drawIntoSharedFile(QRect(0, 0, W, H), 0x001F);
    // Width 0 again, now with the pixels checked: both opposite corners are copied, although the
    // request names row 20 and column 30.
    ASSERT_TRUE(client.sendRequest({20, 30, 0, 7, swtfb::COLOR, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 5000), std::string(1, '\0'));
    EXPECT_EQ(pixel(0, 0), 0x001F);
    EXPECT_EQ(pixel(W - 1, H - 1), 0x001F);
}

TEST_F(SocketThreadTest, ClientsComeAndGoWithoutDisturbingOthers)
{
    Client silent(socketPath);
    ASSERT_TRUE(silent.connected());
    Client partial(socketPath);
    ASSERT_TRUE(partial.connected());
    const auto request = swtfb::encodeUpdate({0, 0, 2, 2, swtfb::FAST, swtfb::wantAck});
    // Leaves 5 of 24 bytes pending when the connection closes. They must go with their client and
    // not shift the start of another client's request.
    ASSERT_TRUE(partial.sendBytes(request.data(), 5));
    silent.close();
    partial.close();

    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendRequest({1, 1, 1, 1, swtfb::CLEAN, swtfb::wantAck}));
    EXPECT_EQ(client.receive(1, 5000), std::string(1, '\0'));
    QCoreApplication::processEvents();
    // Exactly one update: neither the silent nor the partial client caused any.
    EXPECT_EQ(updates, (std::vector<Update>{{swtfb::CLEAN, QRect(1, 1, 1, 1)}}));
}

TEST_F(SocketThreadTest, StopClosesEveryConnectedClient)
{
    Client first(socketPath), second(socketPath);
    ASSERT_TRUE(first.connected() && second.connected());
    // Make sure both were accepted before stopping.
    ASSERT_TRUE(first.sendRequest({0, 0, 1, 1, swtfb::CLEAN, swtfb::wantAck}));
    ASSERT_TRUE(second.sendRequest({0, 0, 1, 1, swtfb::CLEAN, swtfb::wantAck}));
    // Takes the acknowledgement out of the stream. Left there, it would be the one byte read after
    // the stop, and receive() would return before noticing the close.
    ASSERT_EQ(first.receive(1, 5000).size(), 1u);
    ASSERT_EQ(second.receive(1, 5000).size(), 1u);

    thread->stop();
    // The thread object still exists after this, so the clients must have been closed by run()
    // ending and not by the destructor.
    ASSERT_TRUE(thread->wait(5000));
    for (Client *client : {&first, &second}) {
        bool closed = false;
        client->receive(1, 5000, &closed);
        EXPECT_TRUE(closed);
    }
}

TEST_F(SocketThreadTest, AClientIsNotReadWhileTheUpdateQueueIsFull)
{
    // Set before any request is sent, so that every update of this test keeps its place in the
    // queue.
    holdDeliveries = true;
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    const int extra = 16;
    const int sent = SocketThread::maxQueuedUpdates + extra;
    const std::string bytes = manyRequests(sent);
    // 64 + 16 = 80 requests are 1920 bytes, which the socket's buffer takes at once even though
    // the server stops reading partway.
    ASSERT_TRUE(client.sendBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
    // Only as many as the queue holds are taken (and acknowledged).
    EXPECT_EQ(client.receive(std::size_t(sent), 300).size(), std::size_t(SocketThread::maxQueuedUpdates));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == std::size_t(SocketThread::maxQueuedUpdates); }));

    // Once the GUI thread has caught up the rest follows.
    holdDeliveries = false;
    // Each call lowers the count that queueFull() compares with 64, so reading resumes. The lambda
    // runs on this thread too, so held cannot change during the loop.
    for (; held > 0; --held)
        thread->updateDelivered();
    EXPECT_EQ(client.receive(std::size_t(extra), 5000).size(), std::size_t(extra));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == std::size_t(sent); }));
}

TEST_F(SocketThreadTest, AFloodingClientDoesNotTakeEveryPlaceThatFreesUp)
{
    holdDeliveries = true;
    Client flooder(socketPath), other(socketPath);
    ASSERT_TRUE(flooder.connected() && other.connected());
    // 256 requests: 64 fill the queue and 192 are left waiting for every place that frees up.
    const std::string bytes = manyRequests(SocketThread::maxQueuedUpdates * 4);
    ASSERT_TRUE(flooder.sendBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
    EXPECT_EQ(flooder.receive(std::size_t(SocketThread::maxQueuedUpdates) * 4, 300).size(),
              std::size_t(SocketThread::maxQueuedUpdates));
    ASSERT_TRUE(other.sendRequest({1, 1, 1, 1, swtfb::CLEAN, swtfb::wantAck}));
    EXPECT_EQ(other.receive(1, 300), "");  // no room yet

    // Room for two: the other client gets one of them.
    ASSERT_TRUE(waitUntil([&] { return held == SocketThread::maxQueuedUpdates; }));
    // The count drops from 64 to 62. If one client's backlog were handled until the queue is full
    // again, the flooder would take both places and the next receive() would time out.
    thread->updateDelivered();
    thread->updateDelivered();
    EXPECT_EQ(other.receive(1, 5000), std::string(1, '\0'));
}

TEST_F(SocketThreadTest, AFullQueueDoesNotHoldUpStopping)
{
    holdDeliveries = true;
    Client client(socketPath);
    ASSERT_TRUE(client.connected());
    const std::string bytes = manyRequests(SocketThread::maxQueuedUpdates * 4);
    ASSERT_TRUE(client.sendBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
    EXPECT_EQ(client.receive(std::size_t(SocketThread::maxQueuedUpdates) * 4, 300).size(),
              std::size_t(SocketThread::maxQueuedUpdates));
    // The thread is reading no client at this point, so the stop event alone has to wake it.
    thread->stop();
    ASSERT_TRUE(thread->wait(5000));
    bool closed = false;
    // Requests may still be unread when the server closes, which Linux can report as a reset
    // instead of an end of stream; receive() counts either as closed.
    client.receive(1, 5000, &closed);
    EXPECT_TRUE(closed);
}

TEST(SocketThreadSetUp, ReplacesAStaleSocketFileAndFailsOnABadFolder)
{
    TempDir dir;
    PanelFramebuffer panel(4, 4);
    // An ordinary file stands where the socket belongs. Binding to an existing path fails, so
    // openSocket() has to remove it first.
    vesk::testing::writeFile(dir.file("s.ipc"), "stale");
    SocketThread replacing(panel, dir.file("s.ipc"));
    EXPECT_TRUE(replacing.openSocket());
    // The parent folder does not exist, so the socket file cannot be created and openSocket()
    // returns false.
    SocketThread failing(panel, dir.file("missing/s.ipc"));
    EXPECT_FALSE(failing.openSocket());
}

}  // namespace
